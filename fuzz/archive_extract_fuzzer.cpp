// Update packages are installed only after their signature is verified, but the installer must
// still hold its ground: whatever the bytes, an install writes only inside the bundle it
// replaces and its own temporary directories beside it, leaves the old bundle as it was when it
// fails, leaves no temporary directory behind, and installs no link that resolves outside the
// new bundle.
//
// Input: a package when it starts with the gzip magic bytes; otherwise a tar stream, which is
// gzip-compressed here first, so that mutations reach the tar entries past the compression.
//
// Layout: <scratch>/a/inner/velarto.app is the bundle; <scratch> must hold only "a", "a" only
// "inner", and "inner" only "velarto.app" after every input. The scratch directory is in memory
// (/dev/shm) where there is one: directory operations on a disk file system make the target
// twenty times slower.
#include <archive.h>
#include <archive_entry.h>
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "updater/archive.h"
#include "updater/install.h"

namespace {

// The program an install requires in the new tree; a short name the fuzzer finds easily.
constexpr std::string_view PROGRAM = "run";

namespace fs = std::filesystem;

void check(bool condition) {
  if (!condition) std::abort();
}

const fs::path& scratch() {
  static const fs::path path = [] {
    const fs::path base =
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "velarto-archive-fuzz-XXXXXX").string();
    check(mkdtemp(pattern.data()) != nullptr);
    return fs::canonical(pattern);
  }();
  // Registered after `path` is made, so it runs before `path` is destroyed.
  [[maybe_unused]] static const bool cleanup =
      std::atexit([] { velarto::updater::remove_tree(scratch()); }) == 0;
  return path;
}

// `data` as the single member of a gzip stream.
std::vector<std::uint8_t> gzip(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> compressed(data.size() + data.size() / 8 + 1024);
  std::size_t used = 0;
  archive* writer = archive_write_new();
  archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, "package.tar");
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
  check(archive_write_add_filter_gzip(writer) == ARCHIVE_OK);
  check(archive_write_set_format_raw(writer) == ARCHIVE_OK);
  check(archive_write_set_bytes_in_last_block(writer, 1) == ARCHIVE_OK);
  check(archive_write_open_memory(writer, compressed.data(), compressed.size(), &used) ==
        ARCHIVE_OK);
  check(archive_write_header(writer, entry) == ARCHIVE_OK);
  check(archive_write_data(writer, data.data(), data.size()) ==
        static_cast<la_ssize_t>(data.size()));
  check(archive_write_close(writer) == ARCHIVE_OK);
  archive_entry_free(entry);
  archive_write_free(writer);
  compressed.resize(used);
  return compressed;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  return names;
}

void make_old_bundle(const fs::path& bundle) {
  velarto::updater::remove_tree(bundle);
  fs::create_directories(bundle / "Contents");
  std::ofstream(bundle / "Contents" / "old") << "old";
}

bool is_old_bundle(const fs::path& bundle) {
  return names_in(bundle) == std::vector<std::string>{"Contents"} &&
         names_in(bundle / "Contents") == std::vector<std::string>{"old"};
}

// Every link of the installed tree resolves inside it (or not at all, for a loop).
void check_links(const fs::path& bundle) {
  for (const auto& entry : fs::recursive_directory_iterator(bundle)) {
    if (!entry.is_symlink()) continue;
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(entry.path(), error);
    if (error) continue;
    const auto [end, _] =
        std::mismatch(bundle.begin(), bundle.end(), resolved.begin(), resolved.end());
    check(end == bundle.end());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path a = scratch() / "a";
  const fs::path inner = a / "inner";
  const fs::path bundle = inner / "velarto.app";
  make_old_bundle(bundle);

  const std::span input(data, size);
  const bool is_gzip = size >= 2 && data[0] == 0x1F && data[1] == 0x8B;
  const auto package =
      is_gzip ? std::vector<std::uint8_t>(input.begin(), input.end()) : gzip(input);
  const auto listed = velarto::updater::check_package_program(package, PROGRAM);
  const auto installed = velarto::updater::install_package(package, bundle, PROGRAM);

  check(names_in(scratch()) == std::vector<std::string>{"a"});
  check(names_in(a) == std::vector<std::string>{"inner"});
  check(names_in(inner) == std::vector<std::string>{"velarto.app"});
  // An install checks the extracted tree for what the listing found.
  if (installed) {
    check(listed.has_value());
    check_links(bundle);
  } else {
    check(is_old_bundle(bundle));
  }
  return 0;
}
