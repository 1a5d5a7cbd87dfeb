// A data directory the shell cannot write, because its file system is mounted read-only or is
// full: the shell starts, works and says in one line what it could not write. Both are real file
// systems mounted over the test's data directory in a mount namespace of the test process, so
// they hold for every user, root included, and nobody else sees them.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "base/markers.h"
#include "support/shell_fixture.h"
#include "update/auto_update.h"

namespace velarto::testing {
namespace {

namespace fs = std::filesystem;

std::string why(std::string_view what) {
  return std::string(what) + ": " + std::generic_category().message(errno);
}

// Empty when this process has a mount namespace of its own whose mounts propagate nowhere; made
// at the first call.
const std::string& private_mount_namespace_failure() {
  static const std::string failure = []() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0) return why("no mount namespace of its own here");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return why("mounts cannot be made private");
    }
    return "";
  }();
  return failure;
}

enum class Unwritable { ReadOnly, Full };

// `dir` as a read-only bind mount of itself, or as an empty file system with no room for one more
// entry, for as long as the object lives.
class MountedOver {
 public:
  MountedOver(fs::path dir, Unwritable kind) : dir_(std::move(dir)) {
    failure_ = private_mount_namespace_failure();
    if (!failure_.empty()) return;
    const bool made =
        kind == Unwritable::ReadOnly
            ? ::mount(dir_.c_str(), dir_.c_str(), nullptr, MS_BIND, nullptr) == 0
            : ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "nr_inodes=1") == 0;
    if (!made) {
      failure_ = why("cannot mount over " + dir_.string());
      return;
    }
    mounted_ = true;
    if (kind == Unwritable::ReadOnly &&
        ::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      failure_ = why("cannot make " + dir_.string() + " read-only");
    }
  }
  ~MountedOver() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  MountedOver(const MountedOver&) = delete;
  MountedOver& operator=(const MountedOver&) = delete;

  // Empty when the mount is in place.
  const std::string& failure() const { return failure_; }

 private:
  fs::path dir_;
  bool mounted_ = false;
  std::string failure_;
};

struct Case {
  const char* name;
  Unwritable kind;
  const char* reason;  // the system's text for the failed write
};
constexpr Case CASES[] = {
    {"read-only", Unwritable::ReadOnly, "Read-only file system"},
    {"full", Unwritable::Full, "No space left on device"},
};

TEST(UnwritableDataDirectory, AFirstStartReportsTheMarkerAndTheShellWorks) {
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.name);
    UserDirectoriesOverride user_directories;
    TestApp app;
    TestPlatform platform{app};
    MountedOver mounted(app.data_dir(), c.kind);
    if (!mounted.failure().empty()) GTEST_SKIP() << mounted.failure();

    const std::string errors = stderr_of([&] { EXPECT_EQ(run(platform), 0); });
    EXPECT_EQ(errors, "[velarto] failed to record " + std::string(LAUNCH_AT_LOGIN_MARKER) + ": " +
                          (app.data_dir() / LAUNCH_AT_LOGIN_MARKER).string() + ": " + c.reason +
                          "\n");
    // Without its marker the first-run default is not applied: it would come back at every start.
    EXPECT_FALSE(fs::exists(user_directories.autostart_entry()));

    app.load_page("main", service("/me"));
    app.drain();
    EXPECT_EQ(app.window("splash"), nullptr);
    EXPECT_TRUE(app.existing_window("main").visible());
    app.request_close("main");
    EXPECT_FALSE(app.existing_window("main").visible());
    app.click_tray("open");
    EXPECT_TRUE(app.existing_window("main").visible());
  }
}

TEST(UnwritableDataDirectory, TheAutomaticRestartReportsItsMarkerAndStillRestarts) {
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.name);
    UserDirectoriesOverride user_directories;
    TestApp app;
    auto updates = std::make_shared<AutoUpdate>();
    app.set_arguments({"velarto", "--autostart"});
    app.install(shell_handlers(updates));
    app.handlers().setup(app);
    MountedOver mounted(app.data_dir(), c.kind);
    if (!mounted.failure().empty()) GTEST_SKIP() << mounted.failure();
    PendingUpdate installed;
    installed.version = "0.2.8";
    installed.installed = true;
    updates->set_update_phase(UpdatePhase::Ready, std::move(installed));

    const std::string errors = stderr_of([&] { install_and_restart(app, *updates, true); });
    EXPECT_EQ(errors, "[velarto] failed to record " + std::string(RELAUNCH_MARKER) + ": " +
                          (app.data_dir() / RELAUNCH_MARKER).string() + ": " + c.reason +
                          "\n[velarto] relaunch marker already present\n");
    EXPECT_EQ(app.exit_status(), platform::RESTART_STATUS);
  }
}

}  // namespace
}  // namespace velarto::testing
