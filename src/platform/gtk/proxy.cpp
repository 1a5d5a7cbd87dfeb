#include "platform/gtk/proxy.h"

#include <gio/gio.h>

#include "platform/gtk/owned.h"

namespace velarto::gtk {

platform::ProxyLookup gio_proxy_lookup() {
  return [](const url::Url& url) -> std::optional<std::string> {
    OwnedError error;
    // The resolver's first choice: the list is in order of preference.
    const OwnedStrv proxies(g_proxy_resolver_lookup(g_proxy_resolver_get_default(),
                                                    url.href().c_str(), nullptr, error.out()));
    if (!proxies || proxies.get()[0] == nullptr) return std::nullopt;
    return std::string(proxies.get()[0]);
  };
}

}  // namespace velarto::gtk
