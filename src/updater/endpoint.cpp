/*
 * Substitutes in the printed text of the URL rather than in its parsed parts, so a placeholder is
 * found wherever it stands. The version is encoded first, each spelling of a placeholder is
 * replaced in turn, and the text must parse again before it is returned as a URL. The platform
 * keys are joined from the same platform values.
 */
#include "updater/endpoint.h"

#include <utility>

namespace velarto::updater {
namespace {

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  std::size_t at = 0;
  while ((at = text.find(placeholder, at)) != std::string::npos) {
    text.replace(at, placeholder.size(), value);
    // Steps over the inserted value, so a value that contains the placeholder is not expanded
    // again and the loop ends.
    at += value.size();
  }
}

}  // namespace

std::string percent_encode_version(std::string_view version) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string encoded;
  for (char c : version) {
    // Unsigned, because a negative char would shift to a negative index into HEX.
    const auto byte = static_cast<unsigned char>(c);
    // "1.0.0+5" becomes "1.0.0%2B5": many servers read a bare "+" in a query as a space.
    if (byte < 0x20 || byte >= 0x7F || c == '+') {
      encoded += '%';
      encoded += HEX[byte >> 4];
      encoded += HEX[byte & 0xF];
    } else {
      encoded += c;
    }
  }
  return encoded;
}

Result<url::Url> expand_endpoint(const url::Url& endpoint, const Version& current_version,
                                 const PlatformValues& platform) {
  const std::string version = percent_encode_version(to_string(current_version));
  // The serializer percent-encodes braces in the path but not in the query: both forms occur.
  const std::pair<std::string_view, std::string_view> replacements[] = {
      {"%7B%7Bcurrent_version%7D%7D", version},
      {"%7B%7Btarget%7D%7D", platform.target},
      {"%7B%7Barch%7D%7D", platform.arch},
      {"%7B%7Bbundle_type%7D%7D", platform.bundle_type},
      {"{{current_version}}", version},
      {"{{target}}", platform.target},
      {"{{arch}}", platform.arch},
      {"{{bundle_type}}", platform.bundle_type},
  };
  std::string text = endpoint.href();
  for (const auto& [placeholder, value] : replacements) replace_all(text, placeholder, value);
  auto expanded = url::parse(text);
  if (!expanded) {
    return fail("invalid update endpoint \"" + text + "\": " + expanded.error().message);
  }
  return std::move(*expanded);
}

std::array<std::string, 2> platform_keys(const PlatformValues& platform) {
  const std::string os_arch = std::string(platform.target) + "-" + std::string(platform.arch);
  return {os_arch + "-" + std::string(platform.bundle_type), os_arch};
}

}  // namespace velarto::updater
