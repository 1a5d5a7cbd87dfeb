// The compiled-in data behind packaged_assets.h. Its definitions are generated at build time by
// tools/embed_assets; only packaged_assets.cpp reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace velarto::assets::detail {

struct EmbeddedFile {
  std::string_view name;
  std::string_view mime_type;
  std::span<const std::uint8_t> brotli;  // one complete Brotli stream
  std::size_t size;                      // of the file once decompressed
};

// Sorted by name.
std::span<const EmbeddedFile> embedded_files();
// The same names in the same order.
std::span<const std::string_view> embedded_names();
std::span<const std::uint8_t, 4096> embedded_window_icon();

}  // namespace velarto::assets::detail
