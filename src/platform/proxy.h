// The desktop's proxy settings (GNOME's, KDE's, a PAC script), which only the backend can read,
// for the requests the core makes itself: the update check and download.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "url/url.h"

namespace velarto::platform {

// The proxy URI for a request to `url` ("http://host:port", "socks5://host:port"), or nothing or
// "direct://" for a direct connection. May block (a D-Bus service, a PAC script): worker threads
// only.
using ProxyLookup = std::function<std::optional<std::string>(const url::Url& url)>;

namespace detail {
struct ProxyLookupSlot {
  std::mutex mutex;
  ProxyLookup lookup;
};
inline ProxyLookupSlot& proxy_lookup_slot() {
  static ProxyLookupSlot slot;
  return slot;
}
}  // namespace detail

// The backend installs its lookup when it is made. Until then, and where none is installed (the
// test platform), every request goes direct.
inline void set_desktop_proxy_lookup(ProxyLookup lookup) {
  auto& slot = detail::proxy_lookup_slot();
  const std::scoped_lock lock(slot.mutex);
  slot.lookup = std::move(lookup);
}

// Asks the installed lookup; nothing without one.
inline std::optional<std::string> desktop_proxy_for(const url::Url& url) {
  ProxyLookup lookup;
  {
    auto& slot = detail::proxy_lookup_slot();
    const std::scoped_lock lock(slot.mutex);
    lookup = slot.lookup;
  }
  if (!lookup) return std::nullopt;
  return lookup(url);
}

}  // namespace velarto::platform
