// The update service's answer is outside input. Whatever the body holds, reading and evaluating
// it must end in an error or a release; a release is newer than the running version (unless
// downgrades are allowed, then different), names an https or http package URL that reads back as
// itself, and its version prints as a version that parses back to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/manifest.h"
#include "updater/semver.h"
#include "url/url.h"

namespace {

using namespace velarto::updater;

void check(bool condition) {
  if (!condition) std::abort();
}

void check_release(const UpdateRelease& release, const Version& running, bool allow_downgrades) {
  const auto order = compare_precedence(release.version, running);
  check(allow_downgrades ? order != 0 : order > 0);
  const auto printed = parse_version(to_string(release.version));
  check(printed && *printed == release.version);
  const auto url = velarto::url::parse(release.url.href());
  check(url && url->href() == release.url.href());
  if (release.pub_date) check(check_rfc3339(*release.pub_date).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Version running = *parse_version("0.2.7");
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto manifest = parse_manifest(body);
  if (!manifest) return 0;
  for (bool allow_downgrades : {false, true}) {
    const auto release =
        evaluate_manifest(*manifest, running, linux_platform(BUNDLE_TYPE_BUNDLE), allow_downgrades);
    if (release && *release) check_release(**release, running, allow_downgrades);
  }
  return 0;
}
