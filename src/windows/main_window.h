// The main window: the full-size view of the service, built hidden at start and brought back by
// every way into the shell (tray, second launch, notification, deep link).
#pragma once

#include "platform/platform.h"
#include "url/url.h"
#include "windows/shell_windows.h"

namespace velarto {

platform::WindowAttributes main_window_attributes(platform::App& app, bool visible);
platform::Result<> build_main_window(platform::App& app, bool visible);

// Brings the main window (or, while start-up is still loading, the splash) to the front, building
// it when it has gone. `return_home` sends a window that has left the service back to "/me".
void show_main_window(platform::App& app, bool return_home);

void open_in_main_window(platform::App& app, const url::Url& url);

// Makes the shell the active application; safe to call from any thread.
void activate_app(platform::App& app);

}  // namespace velarto
