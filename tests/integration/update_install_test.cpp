// Installing packages made by tar, and hostile ones made with Python's tarfile, into a bundle
// beside which nothing else may change.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "support.h"
#include "updater/admin_install.h"
#include "updater/archive.h"
#include "updater/install.h"

namespace {

using namespace velarto::updater;
using namespace velarto::test;
namespace fs = std::filesystem;

const fs::path PROGRAM = "Contents/MacOS/velarto-desktop";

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

  const auto installed = install_package(good_package, bundle, PROGRAM);

  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(snapshot(bundle), new_bundle);
  EXPECT_EQ(snapshot(apps).size(), new_bundle.size() + 1);  // nothing else beside it
  EXPECT_GE(fs::last_write_time(bundle), started);
  const auto program = fs::status(bundle / "Contents/MacOS/velarto-desktop").permissions();
  EXPECT_NE(program & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(UpdateInstall, InstallsIntoTheBundleOfTheExecutable) {
  const Installation found = find_installation(bundle / PROGRAM);
  ASSERT_EQ(found.kind, InstallKind::Bundle);
  EXPECT_EQ(found.root, bundle);
  EXPECT_EQ(found.program, PROGRAM);
  ASSERT_TRUE(install_into(good_package, found));
  EXPECT_EQ(snapshot(bundle), new_bundle);

  const auto outside_bundle =
      install_into(good_package, find_installation(apps / "velarto-desktop"));
  ASSERT_FALSE(outside_bundle);
  EXPECT_EQ(outside_bundle.error().message,
            "this copy of velarto is not installed as a bundle and cannot update itself");
}

// How an installed copy is told apart: the marker the packages write below the program's prefix.
TEST(Installation, IsFoundFromTheProgramsPathAndItsPackageMarker) {
  ScratchDir dir;
  struct Case {
    const char* name;
    const char* marker;  // nullptr: none; "->": a link to a "bundle" marker
    InstallKind kind;
  };
  const Case cases[] = {
      {"bundle", "bundle\n", InstallKind::Bundle}, {"deb", "deb\n", InstallKind::SystemPackage},
      {"none", nullptr, InstallKind::Unmanaged},   {"other", "rpm\n", InstallKind::Unmanaged},
      {"linked", "->", InstallKind::Unmanaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = dir.path() / c.name;
    write_file(root / "bin/velarto-desktop", "program\n");
    const fs::path marker = root / PACKAGE_FORMAT_MARKER;
    if (c.marker != nullptr && std::string_view(c.marker) == "->") {
      write_file(dir.path() / "elsewhere", "bundle\n");
      fs::create_directories(marker.parent_path());
      fs::create_symlink(dir.path() / "elsewhere", marker);
    } else if (c.marker != nullptr) {
      write_file(marker, c.marker);
    }
    const Installation found = find_installation(root / "bin/velarto-desktop");
    EXPECT_EQ(found.kind, c.kind);
    if (c.kind == InstallKind::Bundle) {
      EXPECT_EQ(found.root, root);
      EXPECT_EQ(found.program, "bin/velarto-desktop");
    }
  }
  // A marker counts only beside the "bin" folder that holds the program.
  write_file(dir.path() / "flat/velarto-desktop", "program\n");
  write_file(dir.path() / PACKAGE_FORMAT_MARKER, "bundle\n");
  EXPECT_EQ(find_installation(dir.path() / "flat/velarto-desktop").kind, InstallKind::Unmanaged);
}

// A package whose tree would not leave a runnable program where the shell starts it is refused
// before anything moves: by its listing after the download, and again after extraction.
TEST_F(UpdateInstall, APackageWithoutTheProgramIsRefusedBeforeAnythingMoves) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& tree)> make;
  };
  const Case cases[] = {
      {"macOS layout of another program",
       [](const fs::path& tree) { write_file(tree / "Contents/MacOS/other", "x\n"); }},
      {"not executable", [](const fs::path& tree) { write_file(tree / PROGRAM, "x\n"); }},
      {"a link",
       [](const fs::path& tree) {
         write_file(tree / "Contents/MacOS/real", "x\n");
         fs::permissions(tree / "Contents/MacOS/real", fs::perms::owner_exec,
                         fs::perm_options::add);
         fs::create_symlink("real", tree / PROGRAM);
       }},
      {"a directory", [](const fs::path& tree) { fs::create_directories(tree / PROGRAM / "x"); }},
  };
  ASSERT_TRUE(check_package_program(good_package, PROGRAM.string()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path top = dir.path() / "made" / c.name;
    c.make(top / "velarto.app");
    const fs::path file = dir.path() / "made.tar.gz";
    run_ok({"tar", "czf", file.string(), "-C", top.string(), "velarto.app"});
    const auto package = read_bytes(file);

    const auto listed = check_package_program(package, PROGRAM.string());
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().message,
              "the update package holds no program at Contents/MacOS/velarto-desktop");
    const auto installed = install_package(package, bundle, PROGRAM);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message,
              "the update package holds no program at Contents/MacOS/velarto-desktop");
    expect_untouched();
  }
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
    const auto installed = install_package(hostile_package(c.kind), bundle, PROGRAM);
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
    EXPECT_FALSE(install_package(package, bundle, PROGRAM));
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
    const auto installed = install_package(good_package, bundle, PROGRAM, swap_failing(error));
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_EQ(snapshot(bundle), new_bundle);
    EXPECT_EQ(snapshot(apps).size(), new_bundle.size() + 1);  // nothing else beside it
  }
}

TEST_F(UpdateInstall, AFailedSwapChangesNothing) {
  int renames = 0;
  const auto installed = install_package(
      good_package, bundle, PROGRAM,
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
        install_package(good_package, bundle, PROGRAM, renames_failing_at({failing_call}));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, "Failed to move the new app into place");
    expect_untouched();
  }
}

TEST_F(UpdateInstall, OldBundleIsKeptWhenItCannotBePutBack) {
  // The third call, moving the old bundle back, fails too: it stays where it was moved.
  const auto installed = install_package(good_package, bundle, PROGRAM, renames_failing_at({2, 3}));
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
      (void)install_package(good_package, bundle, PROGRAM, steps);
      _exit(0);  // the step was not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    EXPECT_EQ(snapshot(bundle), c.expected == Tree::Old ? old_bundle : new_bundle);

    const auto installed = install_package(good_package, bundle, PROGRAM);
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_EQ(snapshot(bundle), new_bundle);
    std::set<std::string> beside;
    for (const auto& entry : fs::directory_iterator(apps)) {
      beside.insert(entry.path().filename().string());
    }
    EXPECT_EQ(beside, std::set<std::string>{"velarto.app"});
  }
}

// Where the bundle is not the user's, the install goes through pkexec. A stand-in pkexec on PATH
// records what it was given and answers with the status the test chooses.
TEST(AdminInstall, HandsThePackageToPkexecAndReadsItsAnswer) {
  ScratchDir dir;
  const fs::path bin = dir.path() / "bin";
  write_file(bin / "pkexec",
             "#!/bin/sh\n"
             "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/../arguments\"\n"
             "[ \"$(cat \"$(dirname \"$0\")/../status\")\" = early ] && exit 1\n"
             "cat > \"$(dirname \"$0\")/../package\"\n"
             "exit \"$(cat \"$(dirname \"$0\")/../status\")\"\n");
  fs::permissions(bin / "pkexec", fs::perms::owner_exec, fs::perm_options::add);
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  setenv("PATH", (bin.string() + ":" + path).c_str(), 1);

  const AdminInstall request{"/opt/velarto-desktop/bin/velarto-desktop", "c2lnbmF0dXJl", "0.2.8"};
  std::vector<std::uint8_t> package(3 << 20);  // larger than a socket's buffer
  for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<std::uint8_t>(i * 7);
  struct Case {
    const char* status;
    const char* error;  // nullptr: installed
  };
  const Case cases[] = {
      {"0", nullptr},
      {"126", "Authentication failed or was cancelled"},
      {"127", "Authentication failed or was cancelled"},
      {"1", "Failed to move the new app into place"},
      // The helper ends without reading its input: no SIGPIPE, just its answer.
      {"early", "Failed to move the new app into place"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    write_file(dir.path() / "status", c.status);
    const auto installed = install_with_admin_rights(package, request);
    if (c.error == nullptr) {
      ASSERT_TRUE(installed) << installed.error().message;
      EXPECT_EQ(read_bytes(dir.path() / "package"), package);
    } else {
      ASSERT_FALSE(installed);
      EXPECT_EQ(installed.error().message, c.error);
    }
    const auto arguments = read_bytes(dir.path() / "arguments");
    EXPECT_EQ(std::string(arguments.begin(), arguments.end()),
              "/opt/velarto-desktop/bin/velarto-desktop\n--install-update\nc2lnbmF0dXJl\n0.2.8\n");
  }

  setenv("PATH", dir.path().string().c_str(), 1);  // no pkexec on it
  const auto without = install_with_admin_rights(package, request);
  setenv("PATH", path.c_str(), 1);
  ASSERT_FALSE(without);
  EXPECT_TRUE(without.error().message.starts_with(
      "Failed to move the new app into place: pkexec cannot be started"))
      << without.error().message;
}

}  // namespace
