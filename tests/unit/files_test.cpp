// Private directories: what make_private_directory makes of each thing it may find at the path,
// under the usual umask, and that it never reaches through a link or into another user's folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/files.h"
#include "scratch_dir.h"

namespace velarto::files {
namespace {

namespace fs = std::filesystem;

using unit::contents;
using unit::mode_of;
using unit::ScratchDir;
using unit::write;

// Each test builds a scratch tree, calls make_private_directory on a path in it, and then reads
// back modes, contents and error text. UsualUmask sets the mask of the whole process to 022 and
// puts the former one back when it goes out of scope, so it is created before the folders are.
// Under that mask a plain mkdir would leave 0755, which means a result of 0700 has to come from
// the function under test. plant sets up what each table row finds at the path.
class UsualUmask {
 public:
  UsualUmask() : saved_(::umask(022)) {}
  ~UsualUmask() { ::umask(saved_); }

 private:
  mode_t saved_;
};

enum class Found { Nothing, Directory, LinkToDirectory, LinkToNothing, File };

// Puts what the case finds at `dir`; links point into `elsewhere`.
void plant(Found found, mode_t mode, const fs::path& dir, const fs::path& elsewhere) {
  // For Nothing the parent stays missing as well, so the call has to create both levels.
  if (found != Found::Nothing) fs::create_directories(dir.parent_path());
  switch (found) {
    case Found::Nothing:
      break;
    case Found::Directory:
      fs::create_directory(dir);
      // The mode is set in a second step because creation is subject to the umask: 0777 under 022
      // would come out as 0755.
      fs::permissions(dir, fs::perms(mode));
      break;
    case Found::LinkToDirectory:
      fs::create_directory_symlink(elsewhere, dir);
      break;
    case Found::LinkToNothing:
      // The target does not exist, so creating a directory through the link would show up as
      // elsewhere/missing, which the test looks for afterwards.
      fs::create_symlink(elsewhere / "missing", dir);
      break;
    case Found::File:
      write(dir, "not a folder");
      break;
  }
}

TEST(PrivateDirectory, WhatIsFoundAtThePathAndWhatBecomesOfIt) {
  struct Case {
    const char* found_text;
    Found found;
    mode_t mode;
    bool made;  // else refused, and neither the path nor what it names is changed
  };
  const Case cases[] = {
      {"nothing, nor its parent", Found::Nothing, 0, true},
      {"a directory open to all", Found::Directory, 0777, true},
      {"a directory open to the group", Found::Directory, 0750, true},
      {"a private directory", Found::Directory, 0700, true},
      {"a link to a directory open to all", Found::LinkToDirectory, 0, false},
      {"a link to nothing", Found::LinkToNothing, 0, false},
      {"a file", Found::File, 0, false},
  };
  UsualUmask umask;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.found_text);
    // Made inside the loop so that no row starts from what the one before it left behind.
    ScratchDir scratch;
    const fs::path dir = scratch.path() / "share/com.velarto.desktop";
    const fs::path elsewhere = scratch.path() / "elsewhere";
    fs::create_directories(elsewhere);
    // Wide open on purpose: if the call followed a link and tightened its target, the mode would
    // no longer be 0777.
    fs::permissions(elsewhere, fs::perms(0777));
    write(elsewhere / "kept", "kept");
    plant(c.found, c.mode, dir, elsewhere);

    const auto made = make_private_directory(dir);
    // Past this line made and c.made agree, so error() below is read only when there is no value.
    ASSERT_EQ(made.has_value(), c.made) << (made ? "" : made.error().message);
    if (c.made) {
      // symlink_status looks at the path itself, so a link that leads to a directory does not
      // count as one.
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir)));
      EXPECT_EQ(mode_of(dir), 0700u);
    } else {
      EXPECT_TRUE(made.error().message.starts_with(dir.string() + ": ")) << made.error().message;
    }
    EXPECT_EQ(mode_of(elsewhere), 0777u) << "a link's target is never changed";
    EXPECT_EQ(contents(elsewhere / "kept"), "kept");
    EXPECT_FALSE(fs::exists(elsewhere / "missing"));
  }
}

TEST(PrivateDirectory, MissingParentsAreMadePrivateAndExistingOnesLeftAlone) {
  UsualUmask umask;
  ScratchDir scratch;
  // Set explicitly to a mode other than 0700, or a parent that was wrongly tightened could not be
  // told from one left alone.
  fs::permissions(scratch.path(), fs::perms(0755));
  ASSERT_TRUE(make_private_directory(scratch.path() / "cache/com.velarto.desktop/web"));
  EXPECT_EQ(mode_of(scratch.path()), 0755u);
  EXPECT_EQ(mode_of(scratch.path() / "cache"), 0700u);
  EXPECT_EQ(mode_of(scratch.path() / "cache/com.velarto.desktop"), 0700u);
  EXPECT_EQ(mode_of(scratch.path() / "cache/com.velarto.desktop/web"), 0700u);
}

TEST(PrivateDirectory, ADirectoryOfAnotherUserIsRefusedAndLeftAsItIs) {
  ScratchDir scratch;
  const fs::path dir = scratch.path() / "theirs";
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms(0755));
  // The owner must differ from the user running the test, so the second number is used when the
  // first is that user.
  const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
  // A group of -1 tells chown to leave the group as it is.
  if (::chown(dir.c_str(), other, static_cast<gid_t>(-1)) != 0) {
    GTEST_SKIP() << "cannot give a folder to another user here (not root)";
  }
  const auto made = make_private_directory(dir);
  ASSERT_FALSE(made);
  // The exact text shows that ownership was the reason, not a permission error from the system.
  EXPECT_EQ(made.error().message, dir.string() + ": owned by another user");
  EXPECT_EQ(mode_of(dir), 0755u);
}

}  // namespace
}  // namespace velarto::files
