// The "desktop" capability and the page-command gateway that enforces it.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "commands/page_commands.h"
#include "config/capability.h"

namespace velarto {
namespace {

using config::ContentKind;

// Tests the permission table on its own first, then the gateway in front of it. The table is read
// through desktop_capability_commands and is_command_allowed, which take the window label and
// content kind as given. In the gateway, content_kind_of derives the kind from the page address,
// and answer_page_command combines it with the window and the JSON message. Refusals carry
// different texts for a malformed message, a command that is not granted, and a granted command
// that the shell does not answer.
constexpr std::string_view PACKAGED_PAGE = "velarto-asset://localhost/index.html";
constexpr std::string_view SERVICE_PAGE = "https://app.velarto.example/me";

TEST(Capability, GrantsTheNinetyTwoCoreCommandsOncePerPlugin) {
  std::map<std::string, int> per_plugin;
  std::set<std::string_view> seen;
  for (std::string_view command : config::desktop_capability_commands()) {
    // insert reports false in second for a name already seen, so a command listed twice fails here
    // even if the totals below were adjusted to fit.
    EXPECT_TRUE(seen.insert(command).second) << command;
    ASSERT_TRUE(command.starts_with("plugin:")) << command;
    const auto bar = command.find('|');
    ASSERT_NE(bar, std::string_view::npos) << command;
    // "plugin:" is 7 characters long. In "plugin:app|name" the bar is at 10, so substr(7, 3) gives
    // "app". The two ASSERTs above keep this arithmetic valid.
    ++per_plugin[std::string(command.substr(7, bar - 7))];
  }
  // The counts add up to 92. Because whole maps are compared, a plugin that is not listed here
  // fails too, so granting a new command means changing this table.
  EXPECT_EQ(per_plugin, (std::map<std::string, int>{{"app", 8},
                                                    {"event", 4},
                                                    {"image", 5},
                                                    {"menu", 22},
                                                    {"path", 8},
                                                    {"resources", 1},
                                                    {"tray", 12},
                                                    {"webview", 4},
                                                    {"window", 28}}));
}

TEST(Capability, CoversLocalPagesOfTheNamedWindowsOnly) {
  struct Case {
    const char* window;
    ContentKind content;
    const char* command;
    bool allowed;
  };
  // The first two rows differ only in content kind, which shows that the window label alone grants
  // nothing. "Main" and "main*" show that labels are compared exactly, with neither case folding
  // nor patterns. The last two rows do the same for commands: a trailing space or a missing
  // "plugin:" prefix is enough for a refusal.
  const Case cases[] = {
      {"main", ContentKind::Remote, "plugin:event|listen", false},
      {"main", ContentKind::Local, "plugin:event|listen", true},
      {"quick", ContentKind::Local, "plugin:window|is_visible", true},
      {"capture", ContentKind::Local, "plugin:tray|set_tooltip", true},
      {"splash", ContentKind::Local, "plugin:event|listen", false},
      {"preview", ContentKind::Local, "plugin:app|version", false},
      {"notify", ContentKind::Local, "plugin:app|version", false},
      {"", ContentKind::Local, "plugin:app|version", false},
      {"Main", ContentKind::Local, "plugin:app|version", false},
      {"main*", ContentKind::Local, "plugin:app|version", false},
      // Nothing that moves, resizes, shows, hides, closes or creates windows, and no plugin
      // beyond the core.
      {"main", ContentKind::Local, "plugin:window|set_position", false},
      {"main", ContentKind::Local, "plugin:window|set_size", false},
      {"main", ContentKind::Local, "plugin:window|close", false},
      {"main", ContentKind::Local, "plugin:window|hide", false},
      {"main", ContentKind::Local, "plugin:webview|create_webview_window", false},
      {"main", ContentKind::Local, "plugin:updater|check", false},
      {"main", ContentKind::Local, "plugin:deep-link|get_current", false},
      {"main", ContentKind::Local, "plugin:global-shortcut|register", false},
      {"main", ContentKind::Local, "plugin:single-instance|anything", false},
      {"main", ContentKind::Local, "plugin:event|listen ", false},
      {"main", ContentKind::Local, "event|listen", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.command);
    EXPECT_EQ(config::is_command_allowed(c.window, c.content, c.command), c.allowed);
  }
}

TEST(PageCommands, ContentIsLocalOnlyForPackagedPages) {
  EXPECT_EQ(content_kind_of(PACKAGED_PAGE), ContentKind::Local);
  // "velarto-asset-x" begins with the packaged scheme's name, so a bare prefix comparison would
  // wrongly make it local. The empty and blank addresses show that a page without a recognised
  // address gets the kind with fewer rights.
  for (std::string_view page : {SERVICE_PAGE, std::string_view("about:blank"),
                                std::string_view("velarto-asset-x://localhost/"),
                                std::string_view("file:///index.html"), std::string_view("")}) {
    EXPECT_EQ(content_kind_of(page), ContentKind::Remote) << page;
  }
}

TEST(PageCommands, EveryCallGoesThroughTheCheck) {
  // For an accepted call value is JSON text, so a string keeps its quotes; for a refused one it is
  // the plain error message.
  struct Case {
    const char* window;
    std::string_view page;
    const char* message;
    bool ok;
    const char* value;
  };
  // "plugin:event|listen" is granted to "main", so its row gets past the permission check and
  // fails only because nothing answers it; from "splash" the same command stops at the check. The
  // version is spelled out, so a change of the reported version has to be made in this row too.
  const Case cases[] = {
      {"main", PACKAGED_PAGE, R"({"cmd":"plugin:app|name"})", true, R"("velarto")"},
      {"main", PACKAGED_PAGE, R"({"cmd":"plugin:app|version","args":{}})", true, R"("0.2.7")"},
      {"main", SERVICE_PAGE, R"({"cmd":"plugin:app|name"})", false,
       R"(plugin:app|name not allowed on window "main")"},
      {"splash", PACKAGED_PAGE, R"({"cmd":"plugin:event|listen"})", false,
       R"(plugin:event|listen not allowed on window "splash")"},
      {"main", PACKAGED_PAGE, R"({"cmd":"plugin:window|close"})", false,
       R"(plugin:window|close not allowed on window "main")"},
      {"main", PACKAGED_PAGE, R"({"cmd":"plugin:event|listen"})", false,
       "plugin:event|listen is not available in this shell"},
      {"main", PACKAGED_PAGE, "not json", false, "invalid command message"},
      {"main", PACKAGED_PAGE, R"(["plugin:app|name"])", false, "invalid command message"},
      {"main", PACKAGED_PAGE, R"({"cmd":7})", false, "invalid command message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const platform::PageMessageAnswer answer = answer_page_command({c.window, c.page, c.message});
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(answer.value, c.value);
  }
  // Valid JSON naming a command that "main" may call, with 1 << 20 = 1,048,576 letters in args.
  // Only ok is compared, which leaves the wording of the refusal open.
  const std::string huge =
      R"({"cmd":"plugin:app|name","args":")" + std::string(1 << 20, 'a') + "\"}";
  EXPECT_FALSE(answer_page_command({"main", PACKAGED_PAGE, huge}).ok);
}

}  // namespace
}  // namespace velarto
