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

// The build the service is asked for: the endpoint's {{target}}, {{arch}} and {{bundle_type}}.
struct PlatformValues {
  std::string_view target;
  std::string_view arch;
  std::string_view bundle_type;
};

// The relocatable tar.gz bundle, which updates itself.
inline constexpr std::string_view BUNDLE_TYPE_BUNDLE = "bundle";
// The Debian package, which the system's package manager installs.
inline constexpr std::string_view BUNDLE_TYPE_DEB = "deb";

// The architecture this program was compiled for, which is the one it runs on.
#if defined(__x86_64__)
inline constexpr std::string_view BUILD_ARCH = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view BUILD_ARCH = "aarch64";
#elif defined(__arm__)
inline constexpr std::string_view BUILD_ARCH = "armv7";
#elif defined(__i386__)
inline constexpr std::string_view BUILD_ARCH = "i686";
#elif defined(__riscv) && __riscv_xlen == 64
inline constexpr std::string_view BUILD_ARCH = "riscv64";
#else
#error "no update service architecture name is known for this CPU"
#endif

// "linux", this build's architecture and `bundle_type` (one of the BUNDLE_TYPE_ constants, which
// outlive the values).
constexpr PlatformValues linux_platform(std::string_view bundle_type) {
  return {"linux", BUILD_ARCH, bundle_type};
}

// Writes control characters, 0x7F, every non-ASCII byte and "+" as "%XX".
std::string percent_encode_version(std::string_view version);

// Prints `endpoint`, replaces its placeholders ({{current_version}}, {{target}}, {{arch}},
// {{bundle_type}}, also in their percent-encoded form) and parses the result again.
Result<url::Url> expand_endpoint(const url::Url& endpoint, const Version& current_version,
                                 const PlatformValues& platform);

// The manifest's platform keys to look for, most specific first: "linux-x86_64-bundle", then
// "linux-x86_64".
std::array<std::string, 2> platform_keys(const PlatformValues& platform);

}  // namespace velarto::updater
