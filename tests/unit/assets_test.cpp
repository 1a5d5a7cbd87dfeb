// The compiled-in asset store against the files it was built from, the paths it must refuse, and
// the facts about the default window icon that the tray relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "assets/packaged_assets.h"

namespace {

namespace fs = std::filesystem;
using velarto::assets::default_window_icon_rgba;
using velarto::assets::load_packaged_asset;
using velarto::assets::packaged_asset_names;

// Reads the source folder at run time and holds it against what the binary carries, so
// VELARTO_ASSETS_SOURCE_DIR must name a folder with dist and icons below it. Names found under
// dist must load byte for byte, while near misses of those names must load nothing. The splash
// page is then followed to its logo through the store itself, and the PNG header and the icon's
// raw pixels are read by offset, without an image library.
const fs::path SOURCE_DIR = VELARTO_ASSETS_SOURCE_DIR;

// A file that cannot be opened is reported and read as an empty string, so the comparison in the
// caller fails as well. EXPECT is used because ASSERT cannot return from a function that yields a
// value.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Shifts four bytes in, highest first: 00 00 04 00 becomes 4, then 4 << 8 = 1024. The cast stops
// bytes from 0x80 up being sign-extended where char is signed. Indexing is unchecked, so the
// caller must know that offset + 4 bytes exist.
std::uint32_t big_endian_at(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = value << 8 | static_cast<std::uint8_t>(bytes[offset + i]);
  return value;
}

TEST(PackagedAssets, EveryFileOfTheFolderComesBackByteForByte) {
  const fs::path folder = SOURCE_DIR / "dist";
  std::set<std::string> on_disk;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) on_disk.insert(entry.path().lexically_relative(folder).string());
  }
  // Comparing sets ignores the order of the names and fails on a missing asset as well as on a
  // surplus one.
  const std::set<std::string> packaged(packaged_asset_names().begin(),
                                       packaged_asset_names().end());
  EXPECT_EQ(packaged, on_disk);

  const std::map<std::string, std::string> mime_types = {{"index.html", "text/html"},
                                                         {"velarto-logo.png", "image/png"}};
  for (const std::string& name : on_disk) {
    const auto asset = load_packaged_asset(name);
    ASSERT_TRUE(asset) << name;
    EXPECT_TRUE(asset->bytes == read_file(folder / name)) << name;  // no megabyte diff on failure
    if (mime_types.contains(name)) {
      EXPECT_EQ(asset->mime_type, mime_types.at(name)) << name;
    }
  }
  // Without this, an empty folder with an empty store would pass, and the MIME checks above could
  // be skipped unnoticed.
  EXPECT_TRUE(on_disk.contains("index.html") && on_disk.contains("velarto-logo.png"));
}

TEST(PackagedAssets, OnlyExactNamesAreServed) {
  using namespace std::string_literals;
  // The s suffix on the entry with \0 keeps its full length. As a plain literal it would end at
  // the NUL and turn into "index.html", which is a real asset.
  const std::string hostile[] = {
      "",
      "/",
      "/index.html",
      "./index.html",
      "../index.html",
      "../dist/index.html",
      "dist/index.html",
      "index.html/",
      "index.html/.",
      "INDEX.HTML",
      "index",
      "index.html?x=1",
      "index.html#top",
      "%69ndex.html",
      "index.html\0.png"s,
      " index.html",
      "velarto-logo.png.br",
      "icons/32x32.png",
      "..",
      "/etc/passwd",
  };
  for (const std::string& path : hostile) {
    EXPECT_FALSE(load_packaged_asset(path)) << '"' << path << '"';
  }
}

TEST(PackagedAssets, SplashPageRunsNoScriptAndShowsThePackagedLogo) {
  const auto page = load_packaged_asset("index.html");
  ASSERT_TRUE(page);
  std::string html = page->bytes;
  // Lower case lets the searches below catch <SCRIPT too. It also lowers the image name taken from
  // the page, so the logo must be packaged under a lower-case name. The unsigned char parameter
  // matters because tolower is undefined for negative values.
  std::ranges::transform(html, html.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("javascript:"), std::string::npos);
  EXPECT_FALSE(std::regex_search(html, std::regex(R"(<[^>]*\son[a-z]+\s*=)")));  // onload=...

  std::smatch image;
  // The match holds iterators into html, which must stay unchanged while image is in use. For
  // src="./velarto-logo.png" group 1 is "velarto-logo.png", the form the store expects.
  ASSERT_TRUE(std::regex_search(html, image, std::regex(R"re(<img[^>]*\ssrc="\./([^"]+)")re")));
  const auto logo = load_packaged_asset(image[1].str());
  ASSERT_TRUE(logo) << image[1];
  // A 1024 x 1024 PNG, 8 bits per channel, RGBA: the header chunk comes first.
  const std::string_view png = logo->bytes;
  // The highest byte read below is at offset 25, so this bound covers every later access.
  ASSERT_GT(png.size(), 26u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(big_endian_at(png, 16), 1024u);
  EXPECT_EQ(big_endian_at(png, 20), 1024u);
  EXPECT_EQ(png[24], 8);  // bit depth
  EXPECT_EQ(png[25], 6);  // colour type: truecolour with alpha
}

TEST(DefaultWindowIcon, IsADarkTileWithTransparencyOnlyOutsideItsCurvedCorners) {
  constexpr int SIDE = 32;
  const auto icon = default_window_icon_rgba();
  const std::string on_disk = read_file(SOURCE_DIR / "icons/default-window-icon.rgba");
  // The projection turns each char of the file into an unsigned byte. Without it, values from 0x80
  // up could compare as negative and never match the icon.
  EXPECT_TRUE(std::ranges::equal(icon, on_disk, {}, {}, [](char c) { return std::uint8_t(c); }));

  using Pixel = std::array<std::uint8_t, 4>;
  // Rows follow one another from the top, four bytes to a pixel: (1, 2) starts at byte (2 * 32 +
  // 1) * 4 = 260.
  const auto pixel = [&](int x, int y) {
    const auto at = icon.begin() + (y * SIDE + x) * 4;
    return Pixel{at[0], at[1], at[2], at[3]};
  };
  const Pixel background = {16, 22, 26, 255};

  std::map<Pixel, int> counts;
  int transparent = 0;
  for (int y = 0; y < SIDE; ++y) {
    for (int x = 0; x < SIDE; ++x) {
      ++counts[pixel(x, y)];
      if (pixel(x, y)[3] != 0) continue;
      ++transparent;
      // Outside a curved corner: near two edges at once, never along one edge alone.
      const int corner_distance = std::min(x, SIDE - 1 - x) + std::min(y, SIDE - 1 - y);
      // The sum adds the distances to the nearest vertical and horizontal edge: (2, 0) gives 2 and
      // passes, (3, 0) gives 3 and fails.
      EXPECT_LT(corner_distance, 3) << "transparent pixel at " << x << ", " << y;
    }
  }
  // A corner has six pixels with a sum below 3 (three, two and one per row), and 4 * 6 = 24.
  // Together with the check above, this fixes exactly which pixels are transparent.
  EXPECT_EQ(transparent, 24);
  EXPECT_EQ(std::ranges::max_element(counts, {}, [](const auto& c) { return c.second; })->first,
            background);
  // The tile reaches all four edges.
  for (const auto& [x, y] :
       {std::pair{SIDE / 2, 0}, {SIDE / 2, SIDE - 1}, {0, SIDE / 2}, {SIDE - 1, SIDE / 2}}) {
    EXPECT_EQ(pixel(x, y), background) << x << ", " << y;
  }
}

}  // namespace
