// The one service origin, the URLs of its pages, and the script that tells its pages they run in
// the desktop shell.
#pragma once

#include <string>
#include <string_view>

#include "url/url.h"

namespace velarto {

// The https origin of the hosted service, a build setting.
std::string_view service_origin();

// The absolute URL of a service path ("/me", "/me/tasks?new=1"). `path` must begin with "/".
url::Url service_url(std::string_view path);

// True for https URLs on the service domain or any subdomain of it, and for the service origin.
bool is_service_url(const url::Url& url);

// True when the URL's origin is exactly the service origin.
bool is_service_origin(const url::Url& url);

// The top-frame document-start script of every service window.
std::string desktop_bridge_script(std::string_view label);

}  // namespace velarto
