#include "assets/packaged_assets.h"

#include <brotli/decode.h>

#include <algorithm>

#include "assets/embedded_files.h"

namespace velarto::assets {

std::optional<Asset> load_packaged_asset(std::string_view path) {
  const auto files = detail::embedded_files();
  const auto found = std::ranges::find(files, path, &detail::EmbeddedFile::name);
  if (found == files.end()) return std::nullopt;

  // Decompressed on each request: the splash loads each file once, and keeping no copy leaves
  // nothing to free or share between threads.
  Asset asset{std::string(found->mime_type), std::string(found->size, '\0')};
  std::size_t size = asset.bytes.size();
  const BrotliDecoderResult result =
      BrotliDecoderDecompress(found->brotli.size(), found->brotli.data(), &size,
                              reinterpret_cast<std::uint8_t*>(asset.bytes.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.bytes.size()) return std::nullopt;
  return asset;
}

std::span<const std::string_view> packaged_asset_names() {
  return detail::embedded_names();
}

std::span<const std::uint8_t, 4096> default_window_icon_rgba() {
  return detail::embedded_window_icon();
}

}  // namespace velarto::assets
