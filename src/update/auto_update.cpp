#include "update/auto_update.h"

namespace velarto {

void AutoUpdate::register_update_item(std::shared_ptr<platform::MenuItem> item,
                                      std::string idle_label) {
  const std::lock_guard lock(items_lock_);
  update_items_.push_back({std::move(item), std::move(idle_label)});
}

void AutoUpdate::set_update_items(const std::optional<std::string>& label, bool enabled) {
  std::vector<UpdateItem> items;
  {
    const std::lock_guard lock(items_lock_);
    items = update_items_;
  }
  for (const UpdateItem& entry : items) {
    entry.item->set_label(label.value_or(entry.idle_label));
    entry.item->set_enabled(enabled);
  }
}

void check_for_updates_now(platform::App&, AutoUpdate&) {
  // The check itself arrives with the update protocol; until then the items stay idle.
}

}  // namespace velarto
