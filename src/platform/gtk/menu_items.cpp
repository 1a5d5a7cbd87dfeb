/*
 * Turns a tree of menu entries into GTK widgets and fills a map of handles through which items can
 * be changed later. append_menu_entries walks a list, new_entry_widget picks a builder by kind,
 * and the submenu builder calls append_menu_entries again for the children. A click travels from
 * GTK's activate signal through a small record owned by the signal connection to on_item or
 * on_standard in the shared MenuActions. Changes asked for through a handle go the other way, by
 * the main loop to the widget. The first entry that fails stops the build, and its error passes up
 * through the enclosing submenus.
 */
#include "platform/gtk/menu_items.h"

#include <optional>
#include <utility>

#include "platform/gtk/main_loop.h"
#include "platform/gtk/workarounds.h"

namespace velarto::gtk {

namespace {

using platform::fail;
using platform::MenuEntry;
using platform::MenuItemKind;
using platform::Result;
using platform::StandardAction;

// Runs `change` on the item on the main thread: at once when called there, otherwise queued.
// The change holds the item until it has run.
void change_on_main_thread(GtkMenuItem* item, std::function<void(GtkMenuItem*)> change) {
  run_on_main_loop([item = share(item), change = std::move(change)] { change(item.get()); },
                   MainLoopCall::AtOnceIfMainThread);
}

// What a click on an item with an id does; it lives as long as the item's widget.
struct ItemClick {
  std::string id;
  // Shared, so the callbacks stay alive while an item that could still call them exists.
  std::shared_ptr<const MenuActions> actions;
  // Filled in after connecting: the record must exist before the signal is connected, and the id
  // is known only afterwards.
  gulong handler = 0;
};

void on_item_activate(GtkMenuItem* item, gpointer data) {
  auto* click = static_cast<ItemClick*>(data);
  if (workaround::refuse_disabled_activation(item, click->handler)) return;
  // An unset on_item makes the click do nothing.
  if (click->actions->on_item) click->actions->on_item(click->id);
}

struct StandardClick {
  StandardAction action;
  std::shared_ptr<const MenuActions> actions;
};

void on_standard_activate(GtkMenuItem* item, gpointer data) {
  auto* click = static_cast<StandardClick*>(data);
  // Passes 0 because StandardClick keeps no handler id, unlike ItemClick.
  if (workaround::refuse_disabled_activation(item, 0)) return;
  // Called without a check, because new_standard_item refuses to build an item when on_standard is
  // unset.
  click->actions->on_standard(click->action);
}

struct StandardKey {
  guint key;
  GdkModifierType modifiers;
  // Bound keys act from anywhere in the window; the editing keys are only shown, because the
  // web view handles them itself and a binding would take them from the page's key handlers.
  bool bound;
};

// The usual key of each standard role on a Linux desktop; the window-manager roles have none.
std::optional<StandardKey> standard_key(StandardAction action) {
  // There is no default label, so a compiler can warn when an action is left out; the return after
  // the switch serves a value outside the enumerators.
  switch (action) {
    case StandardAction::Quit:
      return StandardKey{GDK_KEY_q, GDK_CONTROL_MASK, true};
    case StandardAction::CloseWindow:
      return StandardKey{GDK_KEY_w, GDK_CONTROL_MASK, true};
    case StandardAction::Fullscreen:
      return StandardKey{GDK_KEY_F11, GdkModifierType(0), true};
    case StandardAction::Undo:
      return StandardKey{GDK_KEY_z, GDK_CONTROL_MASK, false};
    case StandardAction::Redo:
      // In C++ the OR of two enumerators is an integer, so it is cast back to the enum type.
      return StandardKey{GDK_KEY_z, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK), false};
    case StandardAction::Cut:
      return StandardKey{GDK_KEY_x, GDK_CONTROL_MASK, false};
    case StandardAction::Copy:
      return StandardKey{GDK_KEY_c, GDK_CONTROL_MASK, false};
    case StandardAction::Paste:
      return StandardKey{GDK_KEY_v, GDK_CONTROL_MASK, false};
    case StandardAction::SelectAll:
      return StandardKey{GDK_KEY_a, GDK_CONTROL_MASK, false};
    case StandardAction::About:
    case StandardAction::Services:
    case StandardAction::Hide:
    case StandardAction::HideOthers:
    case StandardAction::ShowAll:
    case StandardAction::Minimize:
    case StandardAction::Zoom:
      return std::nullopt;
  }
  return std::nullopt;
}

bool is_bound(GtkAccelGroup* keys, guint key, GdkModifierType modifiers) {
  guint count = 0;
  // Only the count matters here; the array the query returns belongs to the group and must not be
  // freed.
  gtk_accel_group_query(keys, key, modifiers, &count);
  return count > 0;
}

// Binds the key to the item, or only shows it beside the label. A key stands in the menu bar
// more than once (Close Window): the first item gets the binding, the others show it.
void give_key(GtkWidget* item, GtkAccelGroup* keys, guint key, GdkModifierType modifiers,
              bool bound) {
  // With a null group even a bindable key is only shown. Because the first binding wins, the order
  // of the entries decides which item the key activates.
  if (bound && keys != nullptr && !is_bound(keys, key, modifiers)) {
    // GTK_ACCEL_VISIBLE makes the item's own label show the binding, so this path need not set the
    // label text.
    gtk_widget_add_accelerator(item, "activate", keys, key, modifiers, GTK_ACCEL_VISIBLE);
    return;
  }
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
  if (GTK_IS_ACCEL_LABEL(label)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
}

Result<> give_entry_key(GtkWidget* item, const MenuEntry& entry, GtkAccelGroup* keys) {
  // An entry without a key is a success, not an error.
  if (!entry.accelerator) return {};
  guint key = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(gtk_accelerator(*entry.accelerator).c_str(), &key, &modifiers);
  // GTK reports text it cannot parse by setting the key to 0. The message quotes the entry's own
  // spelling, not the converted one.
  if (key == 0) return fail("unknown key equivalent " + *entry.accelerator);
  give_key(item, keys, key, modifiers, true);
  return {};
}

// A widget that was made but never added to a menu.
void discard(GtkWidget* widget) {
  // A new widget's reference is floating. Sinking it gives this function a real reference to drop,
  // so the widget does not leak after being destroyed.
  const auto held = sink(widget);
  gtk_widget_destroy(held.get());
}

void add_handle(platform::MenuItems& items, const std::string& id, GtkWidget* item,
                gulong handler) {
  // An entry without an id can still be shown, but cannot be changed later. Assigning by id means
  // that a repeated id keeps only the later handle.
  if (id.empty()) return;
  items[id] = std::make_shared<GtkMenuItemHandle>(GTK_MENU_ITEM(item), handler);
}

Result<GtkWidget*> new_plain_item(const MenuEntry& entry,
                                  const std::shared_ptr<const MenuActions>& actions,
                                  platform::MenuItems& items) {
  GtkWidget* item = nullptr;
  if (entry.kind == MenuItemKind::Check) {
    item = gtk_check_menu_item_new_with_label(entry.label.c_str());
    // Must come before the handler is connected: changing the check state makes GTK emit activate,
    // which would otherwise reach on_item as if the user had clicked.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
  } else {
    item = gtk_menu_item_new_with_label(entry.label.c_str());
  }
  gtk_widget_set_sensitive(item, entry.enabled);
  // The signal connection owns this record and deletes it through the destroy notifier when the
  // handler goes, so no path here deletes it by hand.
  auto* click = new ItemClick{entry.id, actions, 0};
  click->handler = g_signal_connect_data(
      item, "activate", G_CALLBACK(on_item_activate), click,
      [](gpointer data, GClosure*) { delete static_cast<ItemClick*>(data); }, GConnectFlags(0));
  if (auto keyed = give_entry_key(item, entry, actions->keys); !keyed) {
    // Destroying the item disconnects the handler and so frees the click record; neither may be
    // used after this.
    discard(item);
    return std::unexpected(keyed.error());
  }
  add_handle(items, entry.id, item, click->handler);
  return item;
}

Result<GtkWidget*> new_standard_item(const MenuEntry& entry,
                                     const std::shared_ptr<const MenuActions>& actions,
                                     platform::MenuItems& items) {
  // Both checks come before the widget is made, so these returns have nothing to discard.
  if (!entry.action) return fail("the standard item " + entry.label + " names no action");
  if (!actions->on_standard) return fail("this menu has no standard items");
  GtkWidget* item = gtk_menu_item_new_with_label(entry.label.c_str());
  gtk_widget_set_sensitive(item, entry.enabled);
  if (*entry.action == StandardAction::Services) {
    // There is no services menu on Linux: the item stays, with nothing in it.
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), gtk_menu_new());
    // Returns before a handler is connected, so choosing this item calls nothing. The 0 stands for
    // no handler, as GLib's handler ids are greater than zero.
    add_handle(items, entry.id, item, 0);
    return item;
  }
  g_signal_connect_data(
      item, "activate", G_CALLBACK(on_standard_activate), new StandardClick{*entry.action, actions},
      [](gpointer data, GClosure*) { delete static_cast<StandardClick*>(data); }, GConnectFlags(0));
  if (auto key = standard_key(*entry.action)) {
    give_key(item, actions->keys, key->key, key->modifiers, key->bound);
  }
  add_handle(items, entry.id, item, 0);
  return item;
}

Result<GtkWidget*> new_submenu_item(const MenuEntry& entry,
                                    const std::shared_ptr<const MenuActions>& actions,
                                    platform::MenuItems& items) {
  GtkWidget* item = gtk_menu_item_new_with_label(entry.label.c_str());
  gtk_widget_set_sensitive(item, entry.enabled);
  GtkWidget* submenu = gtk_menu_new();
  // Attached before it is filled, so that discarding the item on failure also takes the submenu
  // and the children added so far.
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
  if (auto appended = append_menu_entries(GTK_MENU_SHELL(submenu), entry.children, actions, items);
      !appended) {
    discard(item);
    return std::unexpected(appended.error());
  }
  add_handle(items, entry.id, item, 0);
  return item;
}

Result<GtkWidget*> new_entry_widget(const MenuEntry& entry,
                                    const std::shared_ptr<const MenuActions>& actions,
                                    platform::MenuItems& items) {
  switch (entry.kind) {
    case MenuItemKind::Item:
    case MenuItemKind::Check:
      return new_plain_item(entry, actions, items);
    case MenuItemKind::Separator:
      // A separator gets no handle, even when its entry has an id.
      return gtk_separator_menu_item_new();
    case MenuItemKind::Submenu:
      return new_submenu_item(entry, actions, items);
    case MenuItemKind::Standard:
      return new_standard_item(entry, actions, items);
  }
  return fail("unknown menu entry kind");
}

}  // namespace

std::string gtk_accelerator(std::string_view accelerator) {
  std::string out;
  // Each pass wraps the text before the next plus in angle brackets. For "Control+S" the loop
  // yields "<Control>" and leaves "S", which is lowercased to give "<Control>s".
  while (true) {
    const std::size_t plus = accelerator.find('+');
    if (plus == std::string_view::npos) break;
    out += "<" + std::string(accelerator.substr(0, plus)) + ">";
    accelerator.remove_prefix(plus + 1);
  }
  for (char c : accelerator) out.push_back(static_cast<char>(g_ascii_tolower(c)));
  return out;
}

GtkMenuItemHandle::GtkMenuItemHandle(GtkMenuItem* item, gulong activate_handler)
    : item_(add_ref, item), activate_handler_(activate_handler) {}

// The last handle may go on any thread; the widget is let go on the main thread.
GtkMenuItemHandle::~GtkMenuItemHandle() {
  change_on_main_thread(item_.get(), [](GtkMenuItem*) {});
}

void GtkMenuItemHandle::set_label(std::string label) {
  change_on_main_thread(item_.get(), [label = std::move(label)](GtkMenuItem* item) {
    gtk_menu_item_set_label(item, label.c_str());
  });
}

void GtkMenuItemHandle::set_enabled(bool enabled) {
  change_on_main_thread(item_.get(), [enabled](GtkMenuItem* item) {
    gtk_widget_set_sensitive(GTK_WIDGET(item), enabled);
  });
}

void GtkMenuItemHandle::set_checked(bool checked) {
  // Captures the handler id by value rather than the handle itself, which may be gone by the time
  // a queued change runs.
  change_on_main_thread(item_.get(), [checked, handler = activate_handler_](GtkMenuItem* item) {
    // A handle does not know its item's kind, so asking for a check mark on another kind of item
    // is ignored here.
    if (!GTK_IS_CHECK_MENU_ITEM(item)) return;
    workaround::set_check_mark_without_click(item, handler, checked);
  });
}

Result<> append_menu_entries(GtkMenuShell* shell, const std::vector<MenuEntry>& entries,
                             const std::shared_ptr<const MenuActions>& actions,
                             platform::MenuItems& items) {
  for (const auto& entry : entries) {
    auto widget = new_entry_widget(entry, actions, items);
    // Nothing is rolled back: entries before the failing one stay in the shell, and their handles
    // stay in the map, so a caller that gets an error has to drop both.
    if (!widget) return std::unexpected(widget.error());
    // The shell takes over the floating reference, so the plain pointer needs no release.
    gtk_menu_shell_append(shell, *widget);
    gtk_widget_show(*widget);
  }
  return {};
}

}  // namespace velarto::gtk
