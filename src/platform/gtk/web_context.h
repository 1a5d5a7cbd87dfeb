// The web context every shell window shares: where the web views keep their data and cache, the
// scheme that serves the packaged files (the splash page and its logo), and what keeps pages off
// the disk (no downloads, web processes in WebKit's sandbox).
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string_view>

#include "platform/gtk/owned.h"

namespace velarto::gtk {

// Where the packaged file at `path` loads from: "<packaged-asset scheme>://localhost/<path>".
std::string packaged_page_uri(std::string_view path);

// Every web view of the shell: in `context`, or, with `related`, in that view's web process (and
// so its context). `content` is the view's own content manager: a related view keeps its own
// content manager and settings, only the process is shared.
WebKitWebView* new_web_view(WebKitWebContext* context, WebKitWebView* related,
                            WebKitUserContentManager* content);

// Whether the view would save the response as a download rather than show it: a type it cannot
// show, or a Content-Disposition of "attachment".
bool response_is_download(WebKitResponsePolicyDecision* decision);

class WebContext {
 public:
  // Made on first use, with the views' data under web/ in `app_data_dir` (in memory only when that
  // folder or the cache folder cannot be made private).
  WebKitWebContext* get(const std::filesystem::path& app_data_dir);
  void reset() { context_.reset(); }

 private:
  Owned<WebKitWebContext> context_;
};

}  // namespace velarto::gtk
