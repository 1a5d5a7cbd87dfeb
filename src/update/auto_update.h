// The update controller's shared state. The menu items that start a check (one in the tray, one
// in the menu bar) are registered here as their menus are built; the controller relabels and
// enables or disables them all together, and puts each back to its own idle label.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace velarto {

class AutoUpdate {
 public:
  // Registration does not change the item.
  void register_update_item(std::shared_ptr<platform::MenuItem> item, std::string idle_label);

  // Every registered item, in registration order, shows `label` (its idle label when none is
  // given) and takes `enabled`. The changes reach the menus on the main thread.
  void set_update_items(const std::optional<std::string>& label, bool enabled);

 private:
  struct UpdateItem {
    std::shared_ptr<platform::MenuItem> item;
    std::string idle_label;
  };

  // Held only to read or change the list, never across menu work.
  std::mutex items_lock_;
  std::vector<UpdateItem> update_items_;
};

// The action of both "Check for Updates" items: a check the user asked for. Returns at once.
void check_for_updates_now(platform::App& app, AutoUpdate& updates);

}  // namespace velarto
