/*
 * Turns the JSON body of an update response into a checked UpdateManifest, then decides whether it
 * offers a release to the running version. parse_manifest checks member types, the version and the
 * publication date and stops at the first error. evaluate_manifest takes that result, compares
 * versions, and for an update picks the platform's package and parses its URL. Signatures are
 * carried along as text and are not verified here. Expected failures travel as Result errors; JSON
 * parse exceptions are converted at the parse call.
 */
#include "updater/manifest.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace velarto::updater {
namespace {

using nlohmann::json;

// Reads fixed-width decimal fields of an RFC 3339 text from left to right.
class DateTimeReader {
 public:
  explicit DateTimeReader(std::string_view text) : text_(text) {}

  // Reads exactly `digits` decimal digits, leaving the position unchanged on failure. "2024"
  // builds up as 2, 20, 202, 2024. The callers ask for 2 or 4 digits, so the int cannot overflow.
  std::optional<int> number(std::size_t digits) {
    if (text_.size() - at_ < digits) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      const char c = text_[at_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    at_ += digits;
    return value;
  }

  // The one-character view points at the parameter, which lives until one_of returns.
  bool literal(char expected) { return one_of(std::string_view(&expected, 1)); }

  // Consumes one character when it is among `choices`; on a mismatch or at the end of the text
  // nothing is consumed, so the caller can try another choice.
  bool one_of(std::string_view choices) {
    if (at_ >= text_.size() || choices.find(text_[at_]) == std::string_view::npos) return false;
    ++at_;
    return true;
  }

  // Consumes a run of digits of any length and returns how many there were, without computing a
  // value that could overflow.
  std::size_t digits() {
    std::size_t count = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_, ++count;
    return count;
  }

  bool done() const { return at_ == text_.size(); }

 private:
  std::string_view text_;
  // Stays at or below text_.size(), which keeps the subtraction in number() from wrapping around.
  std::size_t at_ = 0;
};

bool is_leap_year(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must be 1 to 12, since it indexes the table unchecked; check_rfc3339 tests the month
// before calling. February 2024 gives 29, while 1900, divisible by 100 but not by 400, gives 28.
int days_in_month(int year, int month) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : DAYS[month - 1];
}

// A JSON member that must be a string when present; null counts as absent.
Result<std::optional<std::string>> optional_string(const json& object, const char* name) {
  const auto member = object.find(name);
  // This is a success holding an empty optional, distinct from the error below. Callers test the
  // Result first and the optional inside it second.
  if (member == object.end() || member->is_null()) return std::nullopt;
  if (!member->is_string()) {
    return fail(std::string("invalid type for `") + name + "`: expected a string");
  }
  return member->get<std::string>();
}

// Checks every entry, including those for other platforms, so one malformed entry rejects the
// whole manifest.
Result<std::map<std::string, PlatformEntry>> parse_platforms(const json& platforms) {
  if (!platforms.is_object()) return fail("invalid type for `platforms`: expected an object");
  std::map<std::string, PlatformEntry> entries;
  for (const auto& [key, value] : platforms.items()) {
    if (!value.is_object()) return fail("invalid platform entry `" + key + "`: expected an object");
    const auto url = value.find("url");
    const auto signature = value.find("signature");
    if (url == value.end() || !url->is_string()) {
      return fail("invalid platform entry `" + key + "`: `url` must be a string");
    }
    if (signature == value.end() || !signature->is_string()) {
      return fail("invalid platform entry `" + key + "`: `signature` must be a string");
    }
    entries.emplace(key, PlatformEntry{url->get<std::string>(), signature->get<std::string>()});
  }
  return entries;
}

Result<Version> parse_offered_version(const json& object) {
  auto text = optional_string(object, "version");
  // The first test is for success, the second for absence. "name" is consulted when "version" is
  // missing or null; a "version" of the wrong type stays an error, and an empty string goes on to
  // the parser, which rejects it.
  if (text && !*text) text = optional_string(object, "name");
  if (!text) return std::unexpected(text.error());
  if (!*text) return fail("the `version` field was not set on the updater response");
  return parse_version_lenient(**text);
}

// The package URL and signature the manifest gives for this platform.
Result<PlatformEntry> choose_package(const UpdateManifest& manifest,
                                     const PlatformValues& platform) {
  // A `platforms` object takes precedence over the flat form: if none of its keys match, the flat
  // `url` and `signature` are not used as a fallback.
  if (manifest.platforms) {
    const auto keys = platform_keys(platform);
    // Keys are tried in the order platform_keys gives them, and the first match wins. The error
    // below names the first two, so there must be at least two.
    for (const auto& key : keys) {
      const auto entry = manifest.platforms->find(key);
      if (entry != manifest.platforms->end()) return entry->second;
    }
    return fail("none of the fallback platforms `" + keys[0] + "`, `" + keys[1] +
                "` were found in the response `platforms` object");
  }
  if (!manifest.url) return fail("the `url` field was not set on the updater response");
  if (!manifest.signature) return fail("the `signature` field was not set on the updater response");
  return PlatformEntry{*manifest.url, *manifest.signature};
}

}  // namespace

// Walks the text once from left to right. In each condition the number is read before the
// separator, and short-circuiting keeps an empty optional from being dereferenced.
Result<> check_rfc3339(std::string_view text) {
  DateTimeReader reader(text);
  const auto year = reader.number(4);
  if (!year || !reader.literal('-')) return fail("the year is not four digits followed by \"-\"");
  const auto month = reader.number(2);
  if (!month || *month < 1 || *month > 12 || !reader.literal('-')) {
    return fail("the month is not 01 to 12 followed by \"-\"");
  }
  const auto day = reader.number(2);
  // 2023-02-29 fails here because 29 exceeds 28, while 2024-02-29 passes.
  if (!day || *day < 1 || *day > days_in_month(*year, *month)) {
    return fail("the day is not a day of that month");
  }
  if (!reader.one_of("Tt")) return fail("the date is not followed by \"T\"");
  const auto hour = reader.number(2);
  if (!hour || *hour > 23 || !reader.literal(':')) {
    return fail("the hour is not 00 to 23 followed by \":\"");
  }
  const auto minute = reader.number(2);
  if (!minute || *minute > 59 || !reader.literal(':')) {
    return fail("the minute is not 00 to 59 followed by \":\"");
  }
  const auto second = reader.number(2);
  if (!second || *second > 60) return fail("the second is not 00 to 60");  // 60: a leap second
  // The fraction is optional, but once the point is consumed at least one digit must follow:
  // "12:30:00.25Z" passes and "12:30:00.Z" does not.
  if (reader.literal('.') && reader.digits() == 0) {
    return fail("the fraction of a second has no digits");
  }
  // Without a "Z" a numeric offset such as "+09:00" is mandatory, so a local time with no offset
  // is rejected.
  if (!reader.one_of("Zz")) {
    if (!reader.one_of("+-")) return fail("the time is not followed by \"Z\" or an offset");
    const auto offset_hour = reader.number(2);
    if (!offset_hour || *offset_hour > 23 || !reader.literal(':')) {
      return fail("the offset hour is not 00 to 23 followed by \":\"");
    }
    const auto offset_minute = reader.number(2);
    if (!offset_minute || *offset_minute > 59) return fail("the offset minute is not 00 to 59");
  }
  if (!reader.done()) return fail("unexpected text after the offset");
  return {};
}

Result<UpdateManifest> parse_manifest(std::string_view text) {
  json body;
  try {
    body = json::parse(text);
  } catch (const json::exception& error) {
    return fail(std::string("the update response is not valid JSON: ") + error.what());
  }
  if (!body.is_object()) return fail("the update response is not a JSON object");

  UpdateManifest manifest;
  auto version = parse_offered_version(body);
  if (!version) return std::unexpected(version.error());
  manifest.version = std::move(*version);

  // Each name is paired with a pointer to the manifest field it fills, so the four optional
  // strings share one type check and one error path. They are checked even when `platforms` is
  // present.
  for (auto [name, field] :
       {std::pair{"notes", &manifest.notes}, std::pair{"pub_date", &manifest.pub_date},
        std::pair{"url", &manifest.url}, std::pair{"signature", &manifest.signature}}) {
    auto value = optional_string(body, name);
    if (!value) return std::unexpected(value.error());
    *field = std::move(*value);
  }
  if (manifest.pub_date) {
    if (auto valid = check_rfc3339(*manifest.pub_date); !valid) {
      return fail("invalid value for `pub_date`: " + valid.error().message);
    }
  }

  const auto platforms = body.find("platforms");
  if (platforms != body.end() && !platforms->is_null()) {
    auto entries = parse_platforms(*platforms);
    if (!entries) return std::unexpected(entries.error());
    manifest.platforms = std::move(*entries);
  }
  return manifest;
}

Result<std::optional<UpdateRelease>> evaluate_manifest(const UpdateManifest& manifest,
                                                       const Version& current_version,
                                                       const PlatformValues& platform,
                                                       bool allow_downgrades) {
  const auto order = compare_precedence(manifest.version, current_version);
  // Build metadata does not count: 1.2.0+5 offered to 1.2.0+4 compares equal and is no update,
  // even with downgrades allowed.
  const bool is_update = allow_downgrades ? order != 0 : order > 0;
  // Returning before the package is chosen means a missing platform entry is not reported as an
  // error to a program that is already up to date.
  if (!is_update) return std::nullopt;

  auto package = choose_package(manifest, platform);
  if (!package) return std::unexpected(package.error());
  // The manifest keeps URLs as text, so a malformed URL matters only for the package actually
  // chosen.
  auto url = url::parse(package->url);
  if (!url) return fail("invalid package URL \"" + package->url + "\": " + url.error().message);
  return UpdateRelease{manifest.version,  current_version, manifest.notes,
                       manifest.pub_date, std::move(*url), std::move(package->signature)};
}

}  // namespace velarto::updater
