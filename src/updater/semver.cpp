/*
 * Parses, orders and prints semantic versions. parse_version cuts the text into build metadata,
 * pre-release and the three numbers, and rejects anything outside the grammar. compare_precedence
 * and to_string rely on what parsing guarantees, namely non-empty identifiers and numeric
 * pre-release parts without leading zeros. Comparison ignores build metadata, whereas the equality
 * operator of Version includes it.
 */
#include "updater/semver.h"

#include <algorithm>
#include <optional>

namespace velarto::updater {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Empty text is not numeric, although all_of alone would accept it.
bool is_numeric(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, is_digit);
}

// A version number: digits, no leading zero, within 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (!is_numeric(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. With value 1844674407370955161, a digit of 5 still
    // fits and gives the 64-bit maximum, while a 6 is rejected.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Keeps empty parts, so "1.2." gives "1", "2" and "", and empty text gives one empty part. The
// callers depend on this to reject stray separators. The views point into `text`.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Dot-separated identifiers; pre-release numeric ones may not have leading zeros.
std::optional<std::vector<std::string>> parse_identifiers(std::string_view text,
                                                          bool is_pre_release) {
  std::vector<std::string> identifiers;
  for (std::string_view part : split(text, '.')) {
    if (part.empty() || !std::ranges::all_of(part, is_identifier_char)) return std::nullopt;
    // The rule is for pre-releases alone: "1.0.0-01" is invalid, but "1.0.0+01" is accepted.
    if (is_pre_release && is_numeric(part) && part.size() > 1 && part[0] == '0') {
      return std::nullopt;
    }
    identifiers.emplace_back(part);
  }
  return identifiers;
}

// Numeric identifiers are compared as numbers (they have no leading zeros, so by length first),
// and rank below alphanumeric ones, which compare as ASCII text.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_numeric = is_numeric(a);
  const bool b_numeric = is_numeric(b);
  if (a_numeric && b_numeric) {
    // "9" ranks below "10" because it is shorter, where a text comparison would say the opposite.
    // Working on the digits also avoids overflow for identifiers of any length.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_numeric) return std::strong_ordering::less;
  if (b_numeric) return std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

// The separator test relies on the identifiers being non-empty, as parse_identifiers ensures.
std::string join(const std::vector<std::string>& identifiers) {
  std::string text;
  for (const auto& identifier : identifiers) {
    if (!text.empty()) text += '.';
    text += identifier;
  }
  return text;
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
  const auto invalid = [&] {
    return fail("invalid semantic version \"" + std::string(text) + "\"");
  };
  std::string_view rest = text;
  Version version;

  // Build metadata is cut off first because it may contain "-": in "1.2.3+build-5" the dash does
  // not begin a pre-release. A second "+" ends up in the build part and is rejected there.
  const std::size_t plus = rest.find('+');
  if (plus != std::string_view::npos) {
    const auto build = parse_identifiers(rest.substr(plus + 1), false);
    if (!build) return invalid();
    version.build = *build;
    rest = rest.substr(0, plus);
  }
  // The first dash begins the pre-release and later ones belong to it, so "1.0.0-x-y.2" gives the
  // identifiers "x-y" and "2".
  const std::size_t dash = rest.find('-');
  if (dash != std::string_view::npos) {
    const auto pre_release = parse_identifiers(rest.substr(dash + 1), true);
    if (!pre_release) return invalid();
    version.pre_release = *pre_release;
    rest = rest.substr(0, dash);
  }
  const auto numbers = split(rest, '.');
  if (numbers.size() != 3) return invalid();
  const auto major = parse_number(numbers[0]);
  const auto minor = parse_number(numbers[1]);
  const auto patch = parse_number(numbers[2]);
  if (!major || !minor || !patch) return invalid();
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

Result<Version> parse_version_lenient(std::string_view text) {
  return parse_version(strip_v_prefix(text));
}

std::strong_ordering compare_precedence(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major <=> b.major;
  if (a.minor != b.minor) return a.minor <=> b.minor;
  if (a.patch != b.patch) return a.patch <=> b.patch;
  // A pre-release ranks below the release itself.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // true orders above false, so the side without a pre-release is the greater: 1.0.0 ranks above
    // 1.0.0-rc.1. Two plain releases compare equal.
    return a.pre_release.empty() <=> b.pre_release.empty();
  }
  const std::size_t common = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto order = compare_identifier(a.pre_release[i], b.pre_release[i]);
    if (order != 0) return order;
  }
  // When the shared identifiers are all equal, the longer list wins: 1.0.0-alpha ranks below
  // 1.0.0-alpha.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

std::string to_string(const Version& version) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  if (!version.pre_release.empty()) text += "-" + join(version.pre_release);
  if (!version.build.empty()) text += "+" + join(version.build);
  return text;
}

// Only lowercase "v" is removed, and text made up of nothing else gives an empty view. The result
// points into `text` and must not outlive it.
std::string_view strip_v_prefix(std::string_view text) {
  const std::size_t first = text.find_first_not_of('v');
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

}  // namespace velarto::updater
