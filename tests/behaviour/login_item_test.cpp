// Launch at login on the test platform: the handle, the first-run default and its marker, the
// toggle and its check mark, and the failures each reports, over an autostart entry in a
// temporary home.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "base/markers.h"
#include "platform/os/user_dirs.h"
#include "support/shell_fixture.h"
#include "tray/login_item.h"

namespace velarto::testing {
namespace {

namespace fs = std::filesystem;

// Gives `path` the permission bits `mode` for the life of the object. Root passes permission
// checks anyway, so this thread also gives up the capabilities that override them meanwhile.
class Restricted {
 public:
  // The mode is changed before the capabilities are lowered, because changing the mode of a file
  // owned by someone else needs CAP_FOWNER, one of those given up.
  Restricted(fs::path path, fs::perms mode) : path_(std::move(path)) {
    saved_mode_ = fs::status(path_).permissions();
    fs::permissions(path_, mode);
    if (::syscall(SYS_capget, &header_, saved_caps_) == 0) {
      // The change is made on a copy, so saved_caps_ keeps the original state. Only the effective
      // set is lowered; the permitted set stays, which is what lets the destructor raise the
      // capabilities again.
      __user_cap_data_struct lowered[2] = {saved_caps_[0], saved_caps_[1]};
      lowered[0].effective &= ~(CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH) |
                                CAP_TO_MASK(CAP_FOWNER));
      // Stays false if either call fails, and the destructor then leaves the capabilities alone.
      lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
  }
  // Undoes the constructor in reverse, capabilities first, since restoring the mode may need them.
  ~Restricted() {
    if (lowered_) ::syscall(SYS_capset, &header_, saved_caps_);
    fs::permissions(path_, saved_mode_);
  }
  // False where the restriction cannot be made to hold (say, a root without capabilities).
  bool holds(int access_mode) const {
    // AT_EACCESS asks with the effective ids, those that file operations go by, instead of the
    // real ones. Tests check this first and skip themselves when the access is still granted.
    return ::faccessat(AT_FDCWD, path_.c_str(), access_mode, AT_EACCESS) != 0;
  }

 private:
  fs::path path_;
  fs::perms saved_mode_{};
  // The 0 is the process id and means the calling thread. Version 3 of the interface uses two data
  // structs, hence the arrays of two.
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_caps_[2]{};
  bool lowered_ = false;
};

platform::MenuEntry check_entry() {
  platform::MenuEntry entry;
  entry.kind = platform::MenuItemKind::Check;
  entry.id = "launch-at-login";
  return entry;
}

class LoginItemTest : public ::testing::Test {
 protected:
  // What setup will do at each start: make the handle, then apply the default.
  std::optional<LoginItem> make() {
    // A new handle is made on each call, so only what is stored in app and home carries over from
    // one simulated start to the next.
    return make_login_item(app, os::make_login_item_facility({home.path(), ""}));
  }
  std::string start() {
    return stderr_of([&] {
      // Without a handle the default is not applied at all, and the returned error text is empty.
      if (auto item = make()) apply_first_run_default(app, *item);
    });
  }
  // Dereferences the handle unchecked, as toggle does, so both are only for tests in which the
  // executable path can be read.
  bool checked() { return launch_at_login_checked(*make()); }
  std::string toggle() {
    return stderr_of([&] { toggle_launch_at_login(*make(), check_item); });
  }

  // Declaration order matters from here on: the paths are computed from app and home, and
  // check_item is built on app, so these two must come first.
  TestApp app;
  TempDir home;
  const fs::path autostart_dir = home.path() / ".config/autostart";
  const fs::path entry = autostart_dir / "velarto.desktop";
  const fs::path marker = app.data_dir() / "launch-at-login-initialized";
  TestMenuItem check_item{app, check_entry()};
};

// A file that cannot be opened reads as an empty string, so a search in it fails the test without
// throwing.
std::string contents(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(LoginItemTest, FirstRunSwitchesItOnAndLaterRunsKeepTheUsersChoice) {
  EXPECT_EQ(start(), "");
  EXPECT_TRUE(fs::is_regular_file(marker));
  // The marker carries no content; its existence alone records that the default was applied.
  EXPECT_EQ(fs::file_size(marker), 0u);
  EXPECT_NE(contents(entry).find("\nExec=/opt/velarto.app/bin/velarto --autostart\n"),
            std::string::npos);
  EXPECT_TRUE(checked());

  EXPECT_EQ(toggle(), "");
  // The marker is present by now, so this start must not bring back the entry the user has just
  // switched off.
  EXPECT_EQ(start(), "");
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(checked());
}

TEST_F(LoginItemTest, TheHandleHoldsTheResolvedExecutableOrIsAbsent) {
  const fs::path real = home.path() / "velarto.app/bin/velarto";
  fs::create_directories(real.parent_path());
  // The target has to exist, or the link could not be resolved and the path would be kept as
  // reported.
  std::ofstream(real).put('\n');
  fs::create_symlink(real, home.path() / "velarto");

  app.set_executable_path(home.path() / "velarto");
  EXPECT_EQ(make()->program.executable, real.string());
  EXPECT_EQ(make()->program.arguments, std::vector<std::string>{"--autostart"});
  // A path that cannot be resolved is kept as the system reported it.
  app.set_executable_path("/gone/velarto");
  EXPECT_EQ(make()->program.executable, "/gone/velarto");

  // A lasting failure, because both make and start below ask for the path. No marker is written,
  // so the default remains open for a later start.
  app.fail("executable_path");
  EXPECT_FALSE(make());
  EXPECT_EQ(start(), "");
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(LoginItemTest, ToggleFollowsTheRealStateAndSetsTheCheckMark) {
  check_item.set_checked(true);  // stale: nothing is registered
  // Going by the stale mark, this would switch the item off; going by the registration, it
  // switches it on.
  EXPECT_EQ(toggle(), "");
  EXPECT_TRUE(fs::exists(entry));
  EXPECT_TRUE(check_item.checked());

  EXPECT_EQ(toggle(), "");
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(check_item.checked());

  // Removed by hand while checked: the next toggle finds it unregistered and registers it again.
  EXPECT_EQ(toggle(), "");
  fs::remove(entry);
  // Deleting the file does not touch the mark, which stays wrong until the next toggle.
  EXPECT_TRUE(check_item.checked());
  EXPECT_EQ(toggle(), "");
  EXPECT_TRUE(fs::exists(entry));
  EXPECT_TRUE(check_item.checked());
}

TEST_F(LoginItemTest, AnUnresolvableDataDirectoryLeavesTheDefaultForLater) {
  // Only the first start fails. It registers nothing, and the second one applies the default as if
  // it were the first.
  app.fail_once("app_data_dir");
  EXPECT_EQ(start(), "");
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(start(), "");
  EXPECT_TRUE(fs::exists(entry));
}

TEST_F(LoginItemTest, AReadOnlyDataDirectoryIsReportedAtEachStartAndNeverRegisters) {
  // Read and execute still allow the directory to be listed and entered, but no file can be
  // created in it.
  Restricted read_only(app.data_dir(), fs::perms::owner_read | fs::perms::owner_exec);
  if (!read_only.holds(W_OK)) GTEST_SKIP() << "permissions do not hold here";
  const std::string line =
      "[velarto] failed to record launch-at-login-initialized: " + marker.string() +
      ": Permission denied\n";
  EXPECT_EQ(start(), line);
  EXPECT_EQ(start(), line);
  // The marker comes before the registration: if it cannot be recorded, the default is not
  // applied, as it would otherwise return at every start and override the user's choice.
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(LoginItemTest, AFailedFirstRegistrationIsReportedOnceAndLeavesNothingBehind) {
  fs::create_directories(autostart_dir);
  {
    // The inner block restores the permissions at its end, so the start further down could write
    // the entry, and only the marker keeps it from doing so.
    Restricted read_only(autostart_dir, fs::perms::owner_read | fs::perms::owner_exec);
    if (!read_only.holds(W_OK)) GTEST_SKIP() << "permissions do not hold here";
    EXPECT_EQ(start(), "[velarto] failed to enable launch at login: " + entry.string() +
                           ": Permission denied\n");
  }
  EXPECT_TRUE(fs::exists(marker));
  // No partly written file may remain either.
  EXPECT_TRUE(fs::is_empty(autostart_dir));
  // The marker stays: the default is not tried again.
  EXPECT_EQ(start(), "");
  EXPECT_TRUE(fs::is_empty(autostart_dir));
}

TEST_F(LoginItemTest, AFailedToggleIsReportedAndTheCheckMarkReadAfresh) {
  fs::create_directories(autostart_dir);
  const std::string prefix = "[velarto] failed to change launch at login: " + entry.string();
  {
    SCOPED_TRACE("the change fails");
    // The mark starts out wrong so that the failed toggle has something to correct: nothing is
    // registered, so it must end up unchecked.
    check_item.set_checked(true);
    Restricted read_only(autostart_dir, fs::perms::owner_read | fs::perms::owner_exec);
    // Skipping returns from the whole test, so the second block also runs only where restrictions
    // hold.
    if (!read_only.holds(W_OK)) GTEST_SKIP() << "permissions do not hold here";
    EXPECT_EQ(toggle(), prefix + ": Permission denied\n");
    EXPECT_FALSE(check_item.checked());
    EXPECT_TRUE(fs::is_empty(autostart_dir));
  }
  {
    SCOPED_TRACE("the question fails");
    // The directory is writable again, so this registers the entry that the next step makes
    // unreadable.
    ASSERT_EQ(toggle(), "");
    Restricted unreadable(entry, fs::perms::none);
    EXPECT_EQ(toggle(), prefix + ": Permission denied\n");
    // A state that cannot be read shows as unchecked, even though the entry is still there.
    EXPECT_FALSE(check_item.checked());
  }
  EXPECT_TRUE(fs::exists(entry));
}

TEST(Markers, CreatedOnceWithTheirDirectoryAndNeverThroughALink) {
  TestApp app;
  // Removes the still empty directory, so the first marker has to create it again, with access for
  // the owner only.
  fs::remove(app.data_dir());
  EXPECT_TRUE(record_marker(app.app_data_dir(), LAUNCH_AT_LOGIN_MARKER));
  EXPECT_EQ(fs::status(app.data_dir()).permissions(), fs::perms::owner_all);
  EXPECT_EQ(
      stderr_of([&] { EXPECT_FALSE(record_marker(app.app_data_dir(), LAUNCH_AT_LOGIN_MARKER)); }),
      "");

  const fs::path elsewhere = app.data_dir() / "elsewhere";
  // The link dangles, so a creation that followed it would make the file elsewhere. The link
  // itself counts as an existing marker.
  fs::create_symlink(elsewhere, app.data_dir() / RELAUNCH_MARKER);
  EXPECT_EQ(stderr_of([&] { EXPECT_FALSE(record_marker(app.app_data_dir(), RELAUNCH_MARKER)); }),
            "");
  EXPECT_FALSE(fs::exists(elsewhere));
}

}  // namespace
}  // namespace velarto::testing
