#include "platform/gtk/web_context.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "assets/packaged_assets.h"
#include "base/files.h"
#include "base/report.h"
#include "config/build_config.h"

namespace velarto::gtk {

std::string packaged_page_uri(std::string_view path) {
  return std::string(config::PACKAGED_ASSET_SCHEME) + "://localhost/" + std::string(path);
}

namespace {

std::filesystem::path xdg_dir(const char* variable, const char* fallback_under_home) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
    return value;
  }
  return std::filesystem::path(g_get_home_dir()) / fallback_under_home;
}

// Serves the packaged files to the web views.
void serve_packaged_asset(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string_view name = path != nullptr ? path : "";
  if (name.starts_with('/')) name.remove_prefix(1);
  auto asset = assets::load_packaged_asset(name);
  if (!asset) {
    OwnedError error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no packaged file %s",
                                 path != nullptr ? path : ""));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  OwnedBytes bytes(g_bytes_new(asset->bytes.data(), asset->bytes.size()));
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(asset->bytes.size()),
                                   asset->mime_type.c_str());
}

// Pages save nothing: a download is stopped before its first byte is written. Refused responses
// never get here; this also stops what starts without one (a script-clicked <a download>).
void refuse_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

// Cookies, storage and cache hold the user's sessions: they go only into folders nobody else can
// enter, made so before WebKit first writes there, or else stay in memory.
Owned<WebKitWebsiteDataManager> private_website_data(const std::filesystem::path& app_data_dir) {
  const std::filesystem::path cache_root =
      xdg_dir("XDG_CACHE_HOME", ".cache") / config::BUNDLE_IDENTIFIER;
  const std::filesystem::path data_dir = app_data_dir / "web";
  const std::filesystem::path cache_dir = cache_root / "web";
  for (const auto& dir : {app_data_dir, data_dir, cache_root, cache_dir}) {
    if (auto made = files::make_private_directory(dir); !made) {
      report("web data is kept in memory only", made.error().message);
      return adopt(webkit_website_data_manager_new_ephemeral());
    }
  }
  return adopt(webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                               "base-cache-directory", cache_dir.c_str(), nullptr));
}

// WebKit's own test for a download (ResourceResponse::isAttachment): the disposition type before
// any parameters.
bool is_attachment(std::string_view disposition) {
  constexpr std::string_view blanks = " \t\r\n";
  constexpr std::string_view attachment = "attachment";
  disposition = disposition.substr(0, disposition.find(';'));
  disposition.remove_prefix(std::min(disposition.find_first_not_of(blanks), disposition.size()));
  disposition = disposition.substr(0, disposition.find_last_not_of(blanks) + 1);
  return disposition.size() == attachment.size() &&
         g_ascii_strncasecmp(disposition.data(), attachment.data(), attachment.size()) == 0;
}

using MemoryPressureSettings =
    Unique<WebKitMemoryPressureSettings, webkit_memory_pressure_settings_free>;

// How often WebKit's processes measure their memory to decide whether to free some. Each
// measurement reads the whole of /proc/self/smaps (8 ms of CPU for the web process with the shell's
// four pages), the largest cost of an idle shell that is its own; WebKit's 30 s would spend it
// four times in two minutes. The shell's pages are a few of one service, and what a measurement
// decides can wait two minutes.
constexpr double MEMORY_POLL_SECONDS = 120;

MemoryPressureSettings relaxed_memory_checks() {
  MemoryPressureSettings settings(webkit_memory_pressure_settings_new());
  webkit_memory_pressure_settings_set_poll_interval(settings.get(), MEMORY_POLL_SECONDS);
  return settings;
}

}  // namespace

WebKitWebView* new_web_view(WebKitWebContext* context, WebKitWebView* related,
                            WebKitUserContentManager* content) {
  // WebKit's own user agent, unchanged: every site the view shows, and every frame in it, would
  // read anything added to it.
  if (related != nullptr) {
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                        "user-content-manager", content, nullptr));
  }
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                      "user-content-manager", content, nullptr));
}

bool response_is_download(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
  SoupMessageHeaders* headers =
      webkit_uri_response_get_http_headers(webkit_response_policy_decision_get_response(decision));
  if (headers == nullptr) return false;
  const char* disposition = soup_message_headers_get_one(headers, "Content-Disposition");
  return disposition != nullptr && is_attachment(disposition);
}

WebKitWebContext* WebContext::get(const std::filesystem::path& app_data_dir) {
  if (context_) return context_.get();
  const MemoryPressureSettings memory_checks = relaxed_memory_checks();
  // For the network process, which starts with the first load.
  webkit_website_data_manager_set_memory_pressure_settings(memory_checks.get());
  auto data = private_website_data(app_data_dir);
  context_ = adopt(
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                      "memory-pressure-settings", memory_checks.get(), nullptr)));
  // Web processes run confined (seccomp filters, mount and network namespaces of their own, system
  // folders only), so a page that breaks one still cannot reach the user's files. Before any view
  // starts one.
  webkit_web_context_set_sandbox_enabled(context_.get(), TRUE);
  g_signal_connect(context_.get(), "download-started", G_CALLBACK(refuse_download), nullptr);
  webkit_web_context_register_uri_scheme(context_.get(),
                                         std::string(config::PACKAGED_ASSET_SCHEME).c_str(),
                                         serve_packaged_asset, nullptr, nullptr);
  return context_.get();
}

}  // namespace velarto::gtk
