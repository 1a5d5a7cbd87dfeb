#include "platform/gtk/web_context.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "assets/packaged_assets.h"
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

}  // namespace

WebKitWebContext* WebContext::get(const std::filesystem::path& app_data_dir) {
  if (context_) return context_.get();
  const std::string data_dir = (app_data_dir / "web").string();
  const std::string cache_dir =
      (xdg_dir("XDG_CACHE_HOME", ".cache") / config::BUNDLE_IDENTIFIER / "web").string();
  auto data = adopt(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  context_ = adopt(WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(), nullptr)));
  webkit_web_context_register_uri_scheme(context_.get(),
                                         std::string(config::PACKAGED_ASSET_SCHEME).c_str(),
                                         serve_packaged_asset, nullptr, nullptr);
  return context_.get();
}

}  // namespace velarto::gtk
