// Accelerators read as the US key positions the global shortcuts grab.
#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "platform/os/key_positions.h"
#include "tray/shortcuts.h"

namespace {

using velarto::os::key_position_of;
using velarto::os::KeyModifiers;
using velarto::os::KeyPosition;
using velarto::os::shortcut_trigger_of;

constexpr KeyModifiers SUPER_SHIFT{.shift = true, .super = true};

TEST(KeyPositions, AreTheUsPositionsByXkbName) {
  const std::pair<std::string_view, KeyPosition> cases[] = {
      {velarto::QUICK_CAPTURE_ACCELERATOR, {SUPER_SHIFT, "SPCE"}},
      {velarto::TASK_PREVIEW_ACCELERATOR, {SUPER_SHIFT, "AD06"}},
      // A German keyboard prints Z and Y the other way round; the positions stay.
      {"Super+Shift+Z", {SUPER_SHIFT, "AB01"}},
      {"super+shift+y", {SUPER_SHIFT, "AD06"}},
      {"Ctrl+Alt+Q", {{.control = true, .alt = true}, "AD01"}},
      {"Control+P", {{.control = true}, "AD10"}},
      {"Alt+A", {{.alt = true}, "AC01"}},
      {"Super+M", {{.super = true}, "AB07"}},
      {"Shift+1", {{.shift = true}, "AE01"}},
      {"Shift+0", {{.shift = true}, "AE10"}},
      {"Super+Return", {{.super = true}, "RTRN"}},
      {"Escape", {{}, "ESC"}},
  };
  for (const auto& [accelerator, position] : cases) {
    SCOPED_TRACE(accelerator);
    const auto read = key_position_of(accelerator);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(*read, position);
  }
}

TEST(KeyPositions, AreOfferedToAShortcutServiceAsUsKeysyms) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {velarto::QUICK_CAPTURE_ACCELERATOR, "SHIFT+LOGO+space"},
      {velarto::TASK_PREVIEW_ACCELERATOR, "SHIFT+LOGO+y"},
      {"Alt+Ctrl+1", "CTRL+ALT+1"},
      {"Super+Return", "LOGO+Return"},
      {"Escape", "Escape"},
  };
  for (const auto& [accelerator, trigger] : cases) {
    SCOPED_TRACE(accelerator);
    EXPECT_EQ(shortcut_trigger_of(accelerator), trigger);
  }
  EXPECT_FALSE(shortcut_trigger_of("Hyper+Y").has_value());
}

TEST(KeyPositions, RefuseWhatTheyCannotName) {
  const std::string_view cases[] = {
      "",                 // nothing
      "Super+Shift+",     // no key
      "Super+Shift+Ü",    // no US key
      "Super+Shift+F13",  // not in the table
      "Hyper+Y",          // no such modifier
      "Super+Y+Z",        // a key where a modifier belongs
      "+Y",               // an empty modifier
  };
  for (const std::string_view accelerator : cases) {
    SCOPED_TRACE(accelerator);
    const auto read = key_position_of(accelerator);
    ASSERT_FALSE(read.has_value());
    EXPECT_NE(read.error().message.find(accelerator), std::string::npos);
  }
}

}  // namespace
