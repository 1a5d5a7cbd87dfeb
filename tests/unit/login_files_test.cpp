// The files behind a login item: the launch agent and the autostart entry byte for byte, the
// Desktop Entry quoting of the executable path, what counts as registered, and how each facility
// writes, reads and removes its file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/os/login_files.h"
#include "platform/os/user_dirs.h"
#include "scratch_dir.h"

namespace velarto::os {
namespace {

namespace fs = std::filesystem;

using unit::contents;
using unit::mode_of;
using unit::ScratchDir;
using unit::write;

// The name "velarto" comes back as the Label and Name values and as the stem of both file names,
// and "--autostart" is the one argument, so every expected text below depends on these two
// strings.
platform::LoginProgram velarto_at(std::string executable) {
  return {"velarto", std::move(executable), {"--autostart"}};
}

// The executable is inserted as given, so each test spells out the escaped form it expects and no
// escaping code is shared with the function under test.
std::string property_list(std::string_view escaped_executable) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n"
         "<dict>\n"
         "\t<key>Label</key>\n"
         "\t<string>velarto</string>\n"
         "\t<key>AssociatedBundleIdentifiers</key>\n"
         "\t<array/>\n"
         "\t<key>ProgramArguments</key>\n"
         "\t<array>\n"
         "\t\t<string>" +
         std::string(escaped_executable) +
         "</string>\n"
         "\t\t<string>--autostart</string>\n"
         "\t</array>\n"
         "\t<key>RunAtLoad</key>\n"
         "\t<true/>\n"
         "</dict>\n"
         "</plist>\n";
}

// Ampersands and angle brackets become entities, while both quote characters stay raw because
// element text does not need them escaped. The path holds a complete closing tag followed by a
// true element, which would end the string early and add markup if it were copied unescaped.
TEST(LaunchAgent, PropertyListByteForByte) {
  EXPECT_EQ(launch_agent_property_list(velarto_at("/Applications/velarto.app/Contents/MacOS/v")),
            property_list("/Applications/velarto.app/Contents/MacOS/v"));
  // Markup in the path stays text; a raw carriage return would be read back as a line feed.
  EXPECT_EQ(launch_agent_property_list(velarto_at("/a&b/<x>/]]>/\"q'/</string><true/>\r")),
            property_list("/a&amp;b/&lt;x&gt;/]]&gt;/\"q'/&lt;/string&gt;&lt;true/&gt;&#13;"));
}

// Both writers give no text at all for a path they cannot represent, rather than dropping or
// replacing bytes.
TEST(LoginFiles, TextNeitherFormatCanCarryIsRefused) {
  // In order: a control character, a byte that never occurs in UTF-8, an overlong encoding of a
  // slash, and an encoded surrogate half.
  for (const std::string bad : {"/a\x01/v", "/a\xff/v", "/a\xc0\xaf/v", "/a\xed\xa0\x80/v"}) {
    SCOPED_TRACE(testing::PrintToString(bad));
    EXPECT_FALSE(launch_agent_property_list(velarto_at(bad)));
    EXPECT_FALSE(autostart_entry(velarto_at(bad)));
  }
  // XML 1.0 permits DEL, so only the desktop entry is required to refuse it; the property list
  // makes no promise here.
  EXPECT_FALSE(autostart_entry(velarto_at("/a\x7f/v")));
  EXPECT_TRUE(launch_agent_property_list(velarto_at("/Users/ä/日本/v")));
  EXPECT_TRUE(autostart_entry(velarto_at("/home/ä/日本/v")));
}

// Two layers of escaping apply. Quoting puts a backslash before a double quote, backtick, dollar
// sign or backslash, and the file's string escaping then doubles each of those backslashes, so the
// single backslash in /x\y ends up as four. Tab and newline get only the second layer and keep one
// backslash. A percent sign is doubled because Exec uses it for field codes, but it does not by
// itself call for quotes, and neither does non-ASCII text.
TEST(Autostart, ExecQuotingTableAndRoundTrip) {
  // The expected values are the file's text: the quoting backslash is itself escaped there.
  const std::pair<std::string, std::string> cases[] = {
      {"/opt/velarto.app/bin/velarto", "/opt/velarto.app/bin/velarto --autostart"},
      {"/home/a b/velarto", R"("/home/a b/velarto" --autostart)"},
      {R"(/x/"q"/v)", R"("/x/\\"q\\"/v" --autostart)"},
      {"/x/it's/v", R"("/x/it's/v" --autostart)"},
      {R"(/x\y/v)", R"("/x\\\\y/v" --autostart)"},
      {"/x/$HOME/v", R"("/x/\\$HOME/v" --autostart)"},
      {"/x/`id`/v", R"("/x/\\`id\\`/v" --autostart)"},
      {"/x/100%/v", "/x/100%%/v --autostart"},
      {"/x/%u y/v", R"("/x/%%u y/v" --autostart)"},
      {"/x/a;b&c|d>e/v", R"("/x/a;b&c|d>e/v" --autostart)"},
      {"/x/\t\n/v", R"("/x/\t\n/v" --autostart)"},
      {"/x/日本/v", "/x/日本/v --autostart"},
  };
  for (const auto& [path, exec] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(autostart_exec_value(velarto_at(path)), exec);
    // Reading must undo both layers and the doubled percent signs, and must split off the
    // argument, so the writer and the parser can only be changed together.
    EXPECT_EQ(parse_autostart_exec_value(exec), (std::vector<std::string>{path, "--autostart"}));
  }
}

TEST(Autostart, EntryByteForByteAndAPathCannotAddKeys) {
  EXPECT_EQ(autostart_entry(velarto_at("/opt/velarto.app/bin/velarto")),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=velarto\n"
            "Exec=/opt/velarto.app/bin/velarto --autostart\n"
            "X-GNOME-Autostart-enabled=true\n");

  // Copied raw, this path would end the Exec line and add a Hidden key, a second group header and
  // another Exec line.
  const std::string planted = "/x\nHidden=true\n[Desktop Entry]\nExec=/evil";
  const auto entry = autostart_entry(velarto_at(planted));
  ASSERT_TRUE(entry);
  // The entry has five lines of its own; the three newlines in the path would raise the count to
  // eight if they were not escaped.
  EXPECT_EQ(std::ranges::count(*entry, '\n'), 5);
  EXPECT_EQ(autostart_entry_program(*entry), planted);
}

// Only an Exec in the [Desktop Entry] group counts. Comments, CRLF line ends and spaces around the
// equals sign are tolerated, but an unclosed quote or an unknown escape such as \q gives no
// program instead of a partly read path.
TEST(Autostart, WhatAnEntryStartsAtLogin) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"[Desktop Entry]\nExec=/opt/v --autostart\n", "/opt/v"},
      {"# mine\n[Desktop Entry]\r\nName = v\r\nExec = \"/a b/v\"\r\n", "/a b/v"},
      // What desktops write when the user switches an entry off.
      {"[Desktop Entry]\nExec=/opt/v\nHidden=true\n", std::nullopt},
      {"[Desktop Entry]\nExec=/opt/v\nX-GNOME-Autostart-enabled=false\n", std::nullopt},
      {"[Desktop Action x]\nExec=/opt/v\n", std::nullopt},
      {"[Desktop Entry]\nName=v\n[Other]\nExec=/opt/v\n", std::nullopt},
      {"[Desktop Entry]\nExec=\"/opt/v\n", std::nullopt},
      {"[Desktop Entry]\nExec=/opt\\q/v\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, program] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(autostart_entry_program(text), program);
  }
}

// A relative XDG value is ignored just like an empty one, and both fall back to .config under the
// home directory. When the first directory is empty or relative and the second is empty, no
// facility is made at all.
TEST(Autostart, ConfigHomeFollowsXdgWhenAbsolute) {
  EXPECT_EQ(autostart_config_home("/home/a", ""), "/home/a/.config");
  EXPECT_EQ(autostart_config_home("/home/a", "/cfg"), "/cfg");
  EXPECT_EQ(autostart_config_home("/home/a", "cfg"), "/home/a/.config");
  EXPECT_FALSE(make_login_item_facility({"", ""}));
  EXPECT_FALSE(make_login_item_facility({"relative", ""}));
}

TEST(LoginFacilities, RegisterReadAndRemove) {
  ScratchDir home;
  // The launch agent creates only its own LaunchAgents folder, so Library has to exist before it
  // can register.
  fs::create_directory(home.path() / "Library");
  const platform::LoginProgram program = velarto_at("/opt/velarto.app/bin/velarto");
  LaunchAgentFacility agent(home.path());
  // Neither "missing" nor "config" exists yet; registering has to create the whole chain down to
  // autostart.
  AutostartFacility autostart(home.path() / "missing" / "config");
  const std::tuple<platform::LoginItemFacility*, fs::path, std::string> cases[] = {
      {&agent, home.path() / "Library/LaunchAgents/velarto.plist",
       *launch_agent_property_list(program)},
      {&autostart, home.path() / "missing/config/autostart/velarto.desktop",
       *autostart_entry(program)},
  };
  for (const auto& [facility, file, text] : cases) {
    SCOPED_TRACE(file);
    EXPECT_EQ(facility->is_registered(program), false);
    ASSERT_TRUE(facility->register_program(program));
    EXPECT_EQ(contents(file), text);
    // Neither group nor others may write the file, since whoever can change it chooses what runs
    // at login.
    EXPECT_EQ(mode_of(file) & 0022, 0u);
    EXPECT_EQ(mode_of(file.parent_path()), 0700u);
    EXPECT_EQ(facility->is_registered(program), true);
    // Registering again must succeed and leave the same text, so callers need not ask first.
    ASSERT_TRUE(facility->register_program(program));
    EXPECT_EQ(contents(file), text);
    // One directory entry after two registrations shows that no temporary or duplicate file is
    // left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator{}),
              1);

    ASSERT_TRUE(facility->unregister_program(program));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(facility->is_registered(program), false);
    // Removing a registration that is already gone counts as success.
    EXPECT_TRUE(facility->unregister_program(program));
  }
  // Parents created along the way are as private as the last folder, not just the one that holds
  // the file.
  EXPECT_EQ(mode_of(home.path() / "missing"), 0700u);
}

// Without Library the registration fails and leaves the home directory as it was.
TEST(LoginFacilities, LaunchAgentsFolderIsCreatedOneLevelOnly) {
  ScratchDir home;
  LaunchAgentFacility agent(home.path());
  EXPECT_FALSE(agent.register_program(velarto_at("/v")));
  EXPECT_FALSE(fs::exists(home.path() / "Library"));
}

// Writing through the link would overwrite the victim's "keep". The registration has to put a
// regular file in the link's place, and that file must then read back as registered.
TEST(LoginFacilities, LinkPlantedAtTheTargetIsReplacedNotFollowed) {
  ScratchDir home;
  const fs::path victim = home.path() / "victim";
  write(victim, "keep");
  fs::create_directories(home.path() / "autostart");
  const fs::path entry = home.path() / "autostart/velarto.desktop";
  fs::create_symlink(victim, entry);

  AutostartFacility autostart(home.path());
  ASSERT_TRUE(autostart.register_program(velarto_at("/v")));
  EXPECT_EQ(contents(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(entry));
  EXPECT_EQ(autostart.is_registered(velarto_at("/v")), true);
}

TEST(LoginFacilities, AnAutostartEntryCountsOnlyWhenItStartsThisExecutable) {
  ScratchDir home;
  fs::create_directories(home.path() / "autostart");
  const fs::path executable = home.path() / "velarto";
  // The file must exist so that the link made next resolves to something.
  write(executable, "");
  fs::create_symlink(executable, home.path() / "link");
  const platform::LoginProgram program = velarto_at(executable.string());
  AutostartFacility autostart(home.path());

  // The link's path differs as text but leads to the same file, so it counts, while another file
  // with the same name elsewhere does not. These entries carry no "--autostart", so the arguments
  // do not decide the answer.
  for (const auto& [exec, registered] : {std::pair<std::string, bool>{executable.string(), true},
                                         {(home.path() / "link").string(), true},
                                         {"/elsewhere/velarto", false}}) {
    SCOPED_TRACE(exec);
    write(home.path() / "autostart/velarto.desktop", "[Desktop Entry]\nExec=" + exec + "\n");
    EXPECT_EQ(autostart.is_registered(program), registered);
  }
  // The last round left an entry for /elsewhere/velarto; registering has to overwrite it rather
  // than keep the existing file.
  ASSERT_TRUE(autostart.register_program(program));
  EXPECT_EQ(autostart.is_registered(program), true);
}

}  // namespace
}  // namespace velarto::os
