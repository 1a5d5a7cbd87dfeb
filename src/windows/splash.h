// The start-up splash: a packaged page with the pulsing logo, shown until the main window has
// loaded a page of the service, then swapped for it.
#pragma once

#include <string_view>

#include "platform/platform.h"
#include "windows/shell_windows.h"

namespace velarto {

platform::WindowAttributes splash_window_attributes();
platform::Result<> build_splash_window(platform::App& app);

// Shows the splash if it is still up and answers whether it was.
bool bring_splash_forward(platform::App& app);

// The main window's page-load hook: the first service page loaded ends the splash.
void splash_ready_hook(platform::App& app, platform::PageLoad event, const url::Url& url);

void finish_startup_splash(platform::App& app);

}  // namespace velarto
