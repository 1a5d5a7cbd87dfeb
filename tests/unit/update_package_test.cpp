// Where the entries of an update package may go, and which directory an install replaces.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "updater/archive.h"
#include "updater/install.h"

namespace {

using namespace velarto::updater;

// The first component is dropped whatever its name, and empty or "." components after it vanish.
// An empty result stands for the root of the tree and is no refusal. Absolute paths and any ".."
// component are refused, but "..hidden" is an ordinary name.
TEST(UpdatePackage, EntryPathsLoseTheirFirstComponent) {
  struct Case {
    const char* entry;
    std::optional<std::string> stripped;  // nullopt: refused
  };
  const Case cases[] = {
      {"velarto.app/Contents/MacOS/velarto-desktop", "Contents/MacOS/velarto-desktop"},
      {"velarto.app/", ""},
      {"velarto.app", ""},
      {"./", ""},
      {"./Contents/Info.plist", "Contents/Info.plist"},
      {"x.app//Contents/./Info.plist", "Contents/Info.plist"},
      {"", ""},
      {"../x", std::nullopt},
      {"velarto.app/../x", std::nullopt},
      {"velarto.app/Contents/../../x", std::nullopt},
      {"velarto.app/..", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"//etc/passwd", std::nullopt},
      {"velarto.app/..hidden", "..hidden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    const auto stripped = stripped_entry_path(c.entry);
    // A refusal becomes nullopt here, which keeps it distinct from the empty path of the root
    // entry.
    EXPECT_EQ(stripped ? std::optional(*stripped) : std::nullopt, c.stripped);
  }
}

// A target is resolved from the directory that holds the link. From "a/b/c" two steps up reach the
// root of the tree, so "../../d" passes and a third step fails. A ".." is accepted just at the
// start of a target, since after a name it could pass through another link.
TEST(UpdatePackage, LinksMustStayInsideTheTree) {
  struct Case {
    const char* link;
    const char* target;
    bool allowed;
  };
  const Case cases[] = {
      {"lib/libx.so", "libx.so.1", true},
      {"Frameworks/X.framework/Headers", "Versions/Current/Headers", true},
      {"bin/x", "../lib/x", true},
      {"a/b/c", "../../d", true},
      {"a/b/c", "..", true},
      {"a/b/c", "../../../d", false},
      {"x", "../x", false},
      {"x", "/etc/passwd", false},
      {"x", "", false},
      {"a/x", "./y", false},
      {"a/x", "y/../../z", false},
      // "s/.." leaves the tree when s links to the tree's root.
      {"a/x", "s/..", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.link) + " -> " + c.target);
    EXPECT_EQ(check_symlink_target(c.link, c.target).has_value(), c.allowed);
  }
}

// The search starts at the parent of the executable and takes the closest directory whose name
// ends in exactly ".app", with case respected.
TEST(UpdatePackage, BundleIsTheNearestAppAncestor) {
  struct Case {
    const char* executable;
    const char* bundle;  // nullptr: none
  };
  const Case cases[] = {
      {"/tmp/x/velarto.app/Contents/MacOS/velarto-desktop", "/tmp/x/velarto.app"},
      {"/opt/velarto.app/bin/velarto-desktop", "/opt/velarto.app"},
      {"/a/outer.app/inner.app/bin/velarto-desktop", "/a/outer.app/inner.app"},
      {"/usr/bin/velarto-desktop", nullptr},
      {"/opt/velarto.App/bin/velarto-desktop", nullptr},
      {"/opt/velarto.application/bin/velarto-desktop", nullptr},
      {"/opt/velarto.app", nullptr},  // the executable itself is no bundle
      {"velarto-desktop", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable);
    const auto bundle = bundle_of(c.executable);
    if (c.bundle == nullptr) {
      EXPECT_FALSE(bundle);
    } else {
      // Fatal, because the next line dereferences the result.
      ASSERT_TRUE(bundle);
      EXPECT_EQ(*bundle, c.bundle);
    }
  }
}

// A path that leads to no bundle must answer false, whether it is absolute, empty or relative.
TEST(UpdatePackage, MissingBundleIsNotWritable) {
  EXPECT_FALSE(bundle_is_writable("/nonexistent/velarto.app"));
  EXPECT_FALSE(bundle_is_writable(""));
  EXPECT_FALSE(bundle_is_writable("velarto.app"));
}

}  // namespace
