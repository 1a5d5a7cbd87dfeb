// The desktop's proxy settings through GIO's default proxy resolver, which reads GNOME's and
// KDE's settings (glib-networking, libproxy).
#pragma once

#include "platform/proxy.h"

namespace velarto::gtk {

// Blocking, like every lookup: worker threads only.
platform::ProxyLookup gio_proxy_lookup();

}  // namespace velarto::gtk
