// URLs of the configured service, built from the build settings so that tests hold for a demo
// build's origin as well as for the default one.
#pragma once

#include <string>
#include <string_view>

#include "config/build_config.h"

namespace velarto::testing {

inline std::string service_domain() {
  return std::string(config::SERVICE_ORIGIN_TEXT.substr(std::string_view("https://").size()));
}

// The service origin followed by `path`.
inline std::string service(std::string_view path) {
  return std::string(config::SERVICE_ORIGIN_TEXT) + std::string(path);
}

inline std::string service_subdomain(std::string_view prefix, std::string_view path) {
  return "https://" + std::string(prefix) + "." + service_domain() + std::string(path);
}

}  // namespace velarto::testing
