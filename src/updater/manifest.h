// The update service's answer (the manifest) and the release the shell takes from it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "updater/endpoint.h"
#include "updater/error.h"
#include "updater/semver.h"
#include "url/url.h"

namespace velarto::updater {

struct PlatformEntry {
  std::string url;
  std::string signature;
};

struct UpdateManifest {
  Version version;  // "version" (or "name"), leading "v" characters removed
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // valid RFC 3339 text
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  std::optional<std::string> url;        // flat form, without "platforms"
  std::optional<std::string> signature;  // flat form, without "platforms"
};

// What a check offers: the release to download and install.
struct UpdateRelease {
  Version version;
  Version current_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  url::Url url;
  std::string signature;  // base64 of the minisign signature file
};

// Reads the JSON body. Members are matched exactly and others ignored; a null optional member
// counts as absent.
Result<UpdateManifest> parse_manifest(std::string_view json);

// The release the manifest offers to `current_version`, or nothing when it is not an update.
// Without `allow_downgrades` only a version of higher precedence is an update; with it, any
// version of different precedence is.
Result<std::optional<UpdateRelease>> evaluate_manifest(const UpdateManifest& manifest,
                                                       const Version& current_version,
                                                       const PlatformValues& platform,
                                                       bool allow_downgrades);

// Accepts an RFC 3339 date-time ("2024-05-01T12:30:00Z", "...T12:30:00.25+09:00"); the error
// says which part is wrong.
Result<> check_rfc3339(std::string_view text);

}  // namespace velarto::updater
