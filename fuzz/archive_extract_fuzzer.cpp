// Update packages are installed only after their signature is verified, but the installer must
// still hold its ground: whatever the bytes, an install writes only inside the bundle it
// replaces and its own temporary directories beside it, leaves the old bundle as it was when it
// fails, leaves no temporary directory behind, and installs no link that resolves outside the
// new bundle.
//
// Layout: <scratch>/a/inner/velarto.app is the bundle; <scratch> must hold only "a", "a" only
// "inner", and "inner" only "velarto.app" after every input.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "updater/archive.h"
#include "updater/install.h"

namespace {

namespace fs = std::filesystem;

void check(bool condition) {
  if (!condition) std::abort();
}

const fs::path& scratch() {
  static const fs::path path = [] {
    std::string pattern = (fs::temp_directory_path() / "velarto-archive-fuzz-XXXXXX").string();
    check(mkdtemp(pattern.data()) != nullptr);
    return fs::canonical(pattern);
  }();
  // Registered after `path` is made, so it runs before `path` is destroyed.
  [[maybe_unused]] static const bool cleanup =
      std::atexit([] { velarto::updater::remove_tree(scratch()); }) == 0;
  return path;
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

  const auto installed = velarto::updater::install_package(std::span(data, size), bundle);

  check(names_in(scratch()) == std::vector<std::string>{"a"});
  check(names_in(a) == std::vector<std::string>{"inner"});
  check(names_in(inner) == std::vector<std::string>{"velarto.app"});
  if (installed) {
    check_links(bundle);
  } else {
    check(is_old_bundle(bundle));
  }
  return 0;
}
