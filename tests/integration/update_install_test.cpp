// Installing packages made by tar, and hostile ones made with Python's tarfile, into a bundle
// beside which nothing else may change.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "support.h"
#include "updater/install.h"

namespace {

using namespace velarto::updater;
using namespace velarto::test;
namespace fs = std::filesystem;

class UpdateInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(bundle / "Contents/MacOS/velarto-desktop", "old program\n");
    write_file(bundle / "Contents/old-only", "old\n");
    write_file(outside / "keep", "keep\n");
    old_bundle = snapshot(bundle);
    old_outside = snapshot(outside);

    const fs::path tree = dir.path() / "new" / "velarto.app";
    write_file(tree / "Contents/MacOS/velarto-desktop", "new program\n");
    write_file(tree / "Contents/Resources/strings.txt", "strings\n");
    fs::create_directory_symlink("Resources", tree / "Contents/Current");
    fs::create_symlink("../Resources/strings.txt", tree / "Contents/MacOS/strings.txt");
    fs::permissions(tree / "Contents/MacOS/velarto-desktop", fs::perms::owner_exec,
                    fs::perm_options::add);
    new_bundle = snapshot(tree);
    const fs::path package_file = dir.path() / "good.tar.gz";
    run_ok(
        {"tar", "czf", package_file.string(), "-C", (dir.path() / "new").string(), "velarto.app"});
    good_package = read_bytes(package_file);
  }

  // Every kind of hostile_package.py, made in one run.
  std::vector<std::uint8_t> hostile_package(const std::string& kind) const {
    const fs::path made = dir.path() / "hostile";
    if (!fs::exists(made)) {
      run_ok({VELARTO_PYTHON, VELARTO_HOSTILE_PACKAGE, made.string(), outside.string()});
    }
    return read_bytes(made / (kind + ".tar.gz"));
  }

  // The old bundle is in place, unchanged, and no temporary directory is left beside it.
  void expect_untouched() const {
    EXPECT_EQ(snapshot(bundle), old_bundle);
    EXPECT_EQ(snapshot(outside), old_outside);
    EXPECT_EQ(snapshot(apps).size(), old_bundle.size() + 1);  // the bundle and what it holds
    EXPECT_FALSE(fs::exists(dir.path() / "escaped"));
  }

  ScratchDir dir;
  const fs::path apps = dir.path() / "apps";
  const fs::path bundle = apps / "velarto.app";
  const fs::path outside = dir.path() / "outside";
  std::map<std::string, std::string> old_bundle, old_outside, new_bundle;
  std::vector<std::uint8_t> good_package;
};

TEST_F(UpdateInstall, ReplacesTheBundleWithThePackage) {
  fs::last_write_time(bundle, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
  const auto started = fs::file_time_type::clock::now() - std::chrono::seconds(2);

  const auto installed = install_package(good_package, bundle);

  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(snapshot(bundle), new_bundle);
  EXPECT_EQ(snapshot(apps).size(), new_bundle.size() + 1);  // nothing else beside it
  EXPECT_GE(fs::last_write_time(bundle), started);
  const auto program = fs::status(bundle / "Contents/MacOS/velarto-desktop").permissions();
  EXPECT_NE(program & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(UpdateInstall, InstallsIntoTheBundleOfTheExecutable) {
  ASSERT_TRUE(install_update(good_package, bundle / "Contents/MacOS/velarto-desktop"));
  EXPECT_EQ(snapshot(bundle), new_bundle);

  const auto outside_bundle = install_update(good_package, apps / "velarto-desktop");
  ASSERT_FALSE(outside_bundle);
  EXPECT_EQ(outside_bundle.error().message, "the program " + (apps / "velarto-desktop").string() +
                                                " is not inside an application bundle");
}

TEST_F(UpdateInstall, HostilePackagesFailAndChangeNothing) {
  struct Case {
    const char* kind;
    const char* error;  // the start of the error text
  };
  const Case cases[] = {
      {"dotdot", "the update package holds a path with \"..\""},
      {"inner_dotdot", "the update package holds a path with \"..\""},
      {"absolute", "the update package holds an absolute path"},
      {"symlink_escape", "the update package holds a link that points outside it"},
      {"symlink_absolute", "the update package holds a link that points outside it"},
      {"hardlink", "the update package holds a hard link"},
      {"device", "the update package holds an entry that is not a file, directory or link"},
      {"fifo", "the update package holds an entry that is not a file, directory or link"},
      {"duplicate", "the update package holds Contents/ok twice"},
      {"plain_tar", "the update package is not gzip-compressed"},
      {"only_top_directory", "the update package holds no files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto installed = install_package(hostile_package(c.kind), bundle);
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().message.starts_with(c.error)) << installed.error().message;
    expect_untouched();
  }
}

TEST_F(UpdateInstall, DamagedPackagesFail) {
  std::vector<std::uint8_t> truncated(good_package.begin(),
                                      good_package.begin() + good_package.size() / 2);
  for (const auto& package :
       {truncated, std::vector<std::uint8_t>{'n', 'o', 'p', 'e'}, std::vector<std::uint8_t>{}}) {
    EXPECT_FALSE(install_package(package, bundle));
    expect_untouched();
  }
}

// A rename that fails at the given calls (1-based) and renames at the others.
RenameFn failing_rename(std::set<int> failing_calls) {
  return [failing_calls, calls = 0](const fs::path& from, const fs::path& to) mutable {
    if (failing_calls.contains(++calls)) return std::make_error_code(std::errc::io_error);
    return rename_path(from, to);
  };
}

TEST_F(UpdateInstall, FailedMovesPutTheOldBundleBack) {
  // The first call moves the old bundle aside, the second moves the new tree into place.
  for (int failing_call : {1, 2}) {
    SCOPED_TRACE(failing_call);
    const auto installed = install_package(good_package, bundle, failing_rename({failing_call}));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, "Failed to move the new app into place");
    expect_untouched();
  }
}

TEST_F(UpdateInstall, OldBundleIsKeptWhenItCannotBePutBack) {
  // The third call, moving the old bundle back, fails too: it stays where it was moved.
  const auto installed = install_package(good_package, bundle, failing_rename({2, 3}));
  ASSERT_FALSE(installed);
  const std::string prefix = "Failed to move the new app into place; the previous app was left at ";
  ASSERT_TRUE(installed.error().message.starts_with(prefix)) << installed.error().message;
  const fs::path kept = installed.error().message.substr(prefix.size());
  EXPECT_EQ(snapshot(kept), old_bundle);
  EXPECT_FALSE(fs::exists(bundle));
}

}  // namespace
