/*
 * Reads accelerators such as "Ctrl+Shift+Y" against a table of US key positions. Both public
 * functions go through the same parser, so they accept the same texts and fail with the same
 * errors. One returns the modifiers with the XKB key name, which stays the same whatever layout is
 * active; the other writes a trigger string that names the key by its keysym.
 */
#include "platform/os/key_positions.h"

#include <algorithm>
#include <string>
#include <utility>

namespace velarto::os {

namespace {

// A key of a US keyboard: the name an accelerator gives it, and its XKB key name.
using UsKey = std::pair<std::string_view, std::string_view>;

// Accelerators can name only these keys; anything else, function keys included, is refused.
constexpr UsKey US_KEYS[] = {
    {"1", "AE01"}, {"2", "AE02"},     {"3", "AE03"},      {"4", "AE04"},  {"5", "AE05"},
    {"6", "AE06"}, {"7", "AE07"},     {"8", "AE08"},      {"9", "AE09"},  {"0", "AE10"},
    {"Q", "AD01"}, {"W", "AD02"},     {"E", "AD03"},      {"R", "AD04"},  {"T", "AD05"},
    {"Y", "AD06"}, {"U", "AD07"},     {"I", "AD08"},      {"O", "AD09"},  {"P", "AD10"},
    {"A", "AC01"}, {"S", "AC02"},     {"D", "AC03"},      {"F", "AC04"},  {"G", "AC05"},
    {"H", "AC06"}, {"J", "AC07"},     {"K", "AC08"},      {"L", "AC09"},  {"Z", "AB01"},
    {"X", "AB02"}, {"C", "AB03"},     {"V", "AB04"},      {"B", "AB05"},  {"N", "AB06"},
    {"M", "AB07"}, {"Space", "SPCE"}, {"Return", "RTRN"}, {"Tab", "TAB"}, {"Escape", "ESC"},
};

// Folds ASCII letters only, so the result doesn't depend on the locale.
bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// Sets the modifier `name` stands for; false when it names none.
bool add_modifier(KeyModifiers& modifiers, std::string_view name) {
  if (same_name(name, "Shift")) {
    modifiers.shift = true;
  } else if (same_name(name, "Ctrl") || same_name(name, "Control")) {
    modifiers.control = true;
  } else if (same_name(name, "Alt")) {
    modifiers.alt = true;
  } else if (same_name(name, "Super")) {
    modifiers.super = true;
  } else {
    return false;
  }
  return true;
}

// An accelerator read once: its modifiers and its entry in the table of US keys.
struct ReadAccelerator {
  KeyModifiers modifiers;
  // Points into the static table, so it stays valid after the parsed text is gone.
  const UsKey* key = nullptr;
};

Result<ReadAccelerator> read_accelerator(std::string_view accelerator) {
  ReadAccelerator read;
  std::string_view rest = accelerator;
  // Each piece before a plus must be a modifier: "Ctrl+Shift+Y" takes off "Ctrl", then "Shift",
  // and leaves "Y" as the key. Order is free, a repeated modifier changes nothing, and a lone "Y"
  // is accepted. "Ctrl++" fails on the empty piece between the pluses.
  for (std::size_t plus = rest.find('+'); plus != std::string_view::npos; plus = rest.find('+')) {
    if (!add_modifier(read.modifiers, rest.substr(0, plus))) {
      return fail("unknown modifier in the shortcut " + std::string(accelerator));
    }
    rest.remove_prefix(plus + 1);
  }
  read.key = std::ranges::find_if(US_KEYS, [&](const auto& k) { return same_name(k.first, rest); });
  // An empty rest, as in "Ctrl+", ends here too. Past this check `key` points at a real entry,
  // which the callers dereference without testing.
  if (read.key == std::end(US_KEYS))
    return fail("unknown key in the shortcut " + std::string(accelerator));
  return read;
}

}  // namespace

Result<KeyPosition> key_position_of(std::string_view accelerator) {
  const auto read = read_accelerator(accelerator);
  if (!read) return std::unexpected(read.error());
  return KeyPosition{read->modifiers, read->key->second};
}

// Modifiers come out in a fixed order however they were typed: "super+ctrl+y" gives "CTRL+LOGO+y".
Result<std::string> shortcut_trigger_of(std::string_view accelerator) {
  const auto read = read_accelerator(accelerator);
  if (!read) return std::unexpected(read.error());
  std::string trigger;
  if (read->modifiers.control) trigger += "CTRL+";
  if (read->modifiers.alt) trigger += "ALT+";
  if (read->modifiers.shift) trigger += "SHIFT+";
  if (read->modifiers.super) trigger += "LOGO+";
  // Keysyms of letters are lower case ("y"), as is "space"; the other keys' names are theirs.
  const std::string_view name = read->key->first;
  // Single characters are the letters and digits; digits pass through the lowering unchanged.
  // Longer names keep the table's spelling, so "return" comes out as "Return".
  if (name.size() == 1 || name == "Space") {
    for (const char c : name) trigger += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
  } else {
    trigger += name;
  }
  return trigger;
}

}  // namespace velarto::os
