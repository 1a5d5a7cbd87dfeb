// The quick composer ("quick"): an ordinary always-on-top window for writing a new request or task
// without the main window. Built on first use and reused; which composer it shows is read from its
// URL each time, so the shell keeps no state about it.
#pragma once

#include <string_view>

#include "platform/platform.h"
#include "url/url.h"
#include "windows/shell_windows.h"

namespace velarto {

inline constexpr std::string_view REQUEST_COMPOSER_PATH = "/me?new=1&intent=request";
inline constexpr std::string_view TASK_COMPOSER_PATH = "/me/tasks?new=1";

// "/me" with new=1 and intent=request among its pairs, in any order.
bool is_request_composer_url(const url::Url& url);
// "/me/tasks" with new=1 and no intent=request.
bool is_task_composer_url(const url::Url& url);

using ComposerMatcher = bool (*)(const url::Url&);

platform::WindowAttributes quick_composer_attributes(platform::App& app, std::string_view path,
                                                     std::string title);

// Brings up the composer for `path`, titled `title`. A composer already on a page `matches`
// accepts is only brought forward, so what the user has typed survives; otherwise it is navigated
// to `path`.
void open_quick_composer(platform::App& app, std::string_view path, std::string_view title,
                         ComposerMatcher matches);

}  // namespace velarto
