/*
 * Builds service URLs from the configured origin text and tests other URLs against it. Both
 * predicates compare with one root URL, parsed on first use and kept for the whole run, while the
 * bridge script makes its own origin comparison inside the page.
 */
#include "service/service.h"

#include <cstdio>
#include <cstdlib>

#include "config/build_config.h"

namespace velarto {

namespace {

const url::Url& service_root() {
  static const url::Url root = service_url("/");
  return root;
}

}  // namespace

std::string_view service_origin() {
  return config::SERVICE_ORIGIN_TEXT;
}

url::Url service_url(std::string_view path) {
  std::string text(config::SERVICE_ORIGIN_TEXT);
  text += path;
  auto url = url::parse(text);
  if (!url) {
    // Every caller passes a path that begins with "/", so this is a programming error.
    std::fputs("valid velarto URL\n", stderr);
    std::abort();
  }
  return std::move(*url);
}

bool is_service_url(const url::Url& url) {
  if (url.scheme() == "https" && url.host()) {
    const std::string_view host = url.hostname();
    const std::string_view domain = service_root().hostname();
    if (host == domain) return true;
    // With a 10-character domain the host needs at least 12: the domain, a dot and one character
    // before it. That minimum also keeps the index below from wrapping, and the dot test rejects
    // hosts that merely end in the same letters.
    if (host.size() >= domain.size() + 2 && host.ends_with(domain) &&
        host[host.size() - domain.size() - 1] == '.') {
      return true;
    }
  }
  return is_service_origin(url);
}

bool is_service_origin(const url::Url& url) {
  return url::same_origin(url, service_root());
}

std::string desktop_bridge_script(std::string_view label) {
  std::string script;
  script += "if (window.location.origin === \"";
  script += config::SERVICE_ORIGIN_TEXT;
  script += "\") {\n";
  // `value` is inserted as JavaScript source, so a string has to bring its own quotes, as the
  // label does; a bare true becomes a boolean.
  const auto define = [&script](std::string_view name, std::string_view value) {
    script += "  Object.defineProperty(window, \"";
    script += name;
    script += "\", {\n    value: ";
    script += value;
    script += ",\n    configurable: false,\n    enumerable: false,\n    writable: false\n  });\n";
  };
  define("__VELARTO_DESKTOP__", "true");
  define("__VELARTO_DESKTOP_WINDOW__", "\"" + std::string(label) + "\"");
  define("__VELARTO_DESKTOP_INTEGRATION_CALLBACK__", "true");
  script += "}";
  return script;
}

}  // namespace velarto
