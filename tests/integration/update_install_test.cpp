// Installing packages made by tar, and hostile ones made with Python's tarfile, into a bundle
// beside which nothing else may change.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "support.h"
#include "updater/archive.h"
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

// A swap that answers as a file system without it does, or that fails otherwise.
ExchangeFn failing_exchange(std::errc error) {
  return [error](const fs::path&, const fs::path&) { return std::make_error_code(error); };
}

// Installing with a swap that fails with `error`, and with these renames.
InstallSteps swap_failing(std::errc error, RenameFn rename = rename_path) {
  InstallSteps steps;
  steps.exchange = failing_exchange(error);
  steps.rename = std::move(rename);
  return steps;
}

// The two renames where the file system cannot swap, failing at the given calls.
InstallSteps renames_failing_at(std::set<int> failing_calls) {
  return swap_failing(std::errc::invalid_argument, failing_rename(std::move(failing_calls)));
}

TEST_F(UpdateInstall, WithoutASwapTheBundleIsReplacedByTwoRenames) {
  for (const auto error : {std::errc::invalid_argument, std::errc::function_not_supported}) {
    SCOPED_TRACE(static_cast<int>(error));
    write_file(bundle / "Contents/MacOS/velarto-desktop", "old program\n");
    const auto installed = install_package(good_package, bundle, swap_failing(error));
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_EQ(snapshot(bundle), new_bundle);
    EXPECT_EQ(snapshot(apps).size(), new_bundle.size() + 1);  // nothing else beside it
  }
}

TEST_F(UpdateInstall, AFailedSwapChangesNothing) {
  int renames = 0;
  const auto installed = install_package(
      good_package, bundle,
      swap_failing(std::errc::io_error, [&renames](const fs::path&, const fs::path&) {
        ++renames;
        return std::error_code();
      }));
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message, "Failed to move the new app into place");
  EXPECT_EQ(renames, 0) << "a swap that failed for another reason is not worked around";
  expect_untouched();
}

TEST_F(UpdateInstall, FailedMovesPutTheOldBundleBack) {
  // The first call moves the old bundle aside, the second moves the new tree into place.
  for (int failing_call : {1, 2}) {
    SCOPED_TRACE(failing_call);
    const auto installed =
        install_package(good_package, bundle, renames_failing_at({failing_call}));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, "Failed to move the new app into place");
    expect_untouched();
  }
}

TEST_F(UpdateInstall, OldBundleIsKeptWhenItCannotBePutBack) {
  // The third call, moving the old bundle back, fails too: it stays where it was moved.
  const auto installed = install_package(good_package, bundle, renames_failing_at({2, 3}));
  ASSERT_FALSE(installed);
  const std::string prefix = "Failed to move the new app into place; the previous app was left at ";
  ASSERT_TRUE(installed.error().message.starts_with(prefix)) << installed.error().message;
  const fs::path kept = installed.error().message.substr(prefix.size());
  EXPECT_EQ(snapshot(kept), old_bundle);
  EXPECT_FALSE(fs::exists(bundle));
}

// The install runs in a child process that is killed (SIGKILL, nothing runs after it) right after
// the given step. The bundle path must then hold the whole old tree or the whole new one, and the
// next install must work and leave nothing of the killed one behind.
TEST_F(UpdateInstall, KilledAtAnyStepTheBundleIsWholeAndTheNextInstallWorks) {
  enum class Tree { Old, New };
  struct Case {
    InstallStep step;
    bool swap;  // false: the file system cannot swap and the two renames are used
    Tree expected;
  };
  // Without a swap there is a moment, after `MovedAside`, with nothing at the bundle path; that
  // is why the swap is used wherever the file system has it.
  const Case cases[] = {
      {InstallStep::Staged, true, Tree::Old},   {InstallStep::Extracted, true, Tree::Old},
      {InstallStep::Swapped, true, Tree::New},  {InstallStep::Refreshed, true, Tree::New},
      {InstallStep::Done, true, Tree::New},     {InstallStep::Extracted, false, Tree::Old},
      {InstallStep::Swapped, false, Tree::New}, {InstallStep::Refreshed, false, Tree::New},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "step " << static_cast<int>(c.step) << " swap " << c.swap);
    remove_tree(bundle);
    for (const auto& [path, content] : old_bundle) {
      if (content == "/") {
        fs::create_directories(bundle / path);
      } else {
        write_file(bundle / path, content);
      }
    }
    ASSERT_EQ(snapshot(bundle), old_bundle);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      InstallSteps steps = c.swap ? InstallSteps{} : swap_failing(std::errc::invalid_argument);
      steps.after = [&c](InstallStep step) {
        if (step == c.step) raise(SIGKILL);
      };
      (void)install_package(good_package, bundle, steps);
      _exit(0);  // the step was not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    EXPECT_EQ(snapshot(bundle), c.expected == Tree::Old ? old_bundle : new_bundle);

    const auto installed = install_package(good_package, bundle);
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_EQ(snapshot(bundle), new_bundle);
    std::set<std::string> beside;
    for (const auto& entry : fs::directory_iterator(apps)) {
      beside.insert(entry.path().filename().string());
    }
    EXPECT_EQ(beside, std::set<std::string>{"velarto.app"});
  }
}

}  // namespace
