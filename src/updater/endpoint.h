// What the shell tells the update service about itself: the endpoint URL with its placeholders
// filled in, and the platform keys it looks for in the answer.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "updater/error.h"
#include "updater/semver.h"
#include "url/url.h"

namespace velarto::updater {

// The build the service is asked for. The update service builds macOS x86-64 app bundles and
// this shell announces itself as one.
struct PlatformValues {
  std::string_view target;
  std::string_view arch;
  std::string_view bundle_type;
};

inline constexpr PlatformValues UPDATE_PLATFORM{"darwin", "x86_64", "app"};

// Writes control characters, 0x7F, every non-ASCII byte and "+" as "%XX".
std::string percent_encode_version(std::string_view version);

// Prints `endpoint`, replaces its placeholders ({{current_version}}, {{target}}, {{arch}},
// {{bundle_type}}, also in their percent-encoded form) and parses the result again.
Result<url::Url> expand_endpoint(const url::Url& endpoint, const Version& current_version,
                                 const PlatformValues& platform);

// The manifest's platform keys to look for, most specific first: "darwin-x86_64-app", then
// "darwin-x86_64".
std::array<std::string, 2> platform_keys(const PlatformValues& platform);

}  // namespace velarto::updater
