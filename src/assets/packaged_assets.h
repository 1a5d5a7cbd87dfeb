// The files packaged with the shell (the splash page and its logo) and the default window icon,
// compiled into the executable: the shell needs no file and no network to show them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velarto::assets {

struct Asset {
  std::string mime_type;  // "text/html", "image/png", ...
  std::string bytes;
};

// The packaged file whose name is exactly `path` ("index.html", "velarto-logo.png"),
// decompressed. Every other path gives nullopt: names are relative and case-sensitive, so a URL
// path must lose its leading "/" and its percent-encoding before it is looked up here.
std::optional<Asset> load_packaged_asset(std::string_view path);

// The names of every packaged file, sorted.
std::span<const std::string_view> packaged_asset_names();

// The 32 x 32 image the shell shows as its tray icon: red, green, blue, alpha (8 bits each) per
// pixel, rows top to bottom, colour not premultiplied. It is the decoded icons/32x32.png.
std::span<const std::uint8_t, 4096> default_window_icon_rgba();

}  // namespace velarto::assets
