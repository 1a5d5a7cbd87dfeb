/*
 * Builds one GTK menu bar from the core's entries and carries out the standard roles chosen from
 * it. build() fills a bar, its accelerator group and the item list together and keeps them only if
 * every entry was appended; attach_to() can then hand bar and keys to a window. Ordinary items go
 * straight to the host's callback, while standard roles come to perform(), which looks up the
 * active window through the host at that moment and acts on it.
 */
#include "platform/gtk/menu_bar.h"

#include <memory>
#include <string>
#include <utility>

#include "assets/packaged_assets.h"
#include "platform/gtk/menu_items.h"

namespace velarto::gtk {

namespace {

using platform::fail;
using platform::Result;
using platform::StandardAction;

constexpr int ABOUT_LOGO_SIZE = 128;

// The WebKit command behind an editing role, or null for the other roles.
const char* editing_command(StandardAction action) {
  switch (action) {
    case StandardAction::Undo:
      return WEBKIT_EDITING_COMMAND_UNDO;
    case StandardAction::Redo:
      return WEBKIT_EDITING_COMMAND_REDO;
    case StandardAction::Cut:
      return WEBKIT_EDITING_COMMAND_CUT;
    case StandardAction::Copy:
      return WEBKIT_EDITING_COMMAND_COPY;
    case StandardAction::Paste:
      return WEBKIT_EDITING_COMMAND_PASTE;
    case StandardAction::SelectAll:
      return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default:
      return nullptr;
  }
}

void toggle_full_screen(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  // An unrealized window has no GdkWindow yet and counts as not full screen; GTK then remembers
  // the request until the window is shown.
  const bool full = gdk_window != nullptr &&
                    (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (full) {
    gtk_window_unfullscreen(window);
  } else {
    gtk_window_fullscreen(window);
  }
}

void toggle_maximized(GtkWindow* window) {
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

// The product logo for the About panel, decoded at the panel's size.
Owned<GdkPixbuf> about_logo() {
  const auto logo = assets::load_packaged_asset("velarto-logo.png");
  if (!logo) return {};
  auto loader = adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return {};
  // Has to come before the data, since the loader settles the size while it parses. Both sides are
  // forced, so a logo that is not square would be stretched.
  gdk_pixbuf_loader_set_size(loader.get(), ABOUT_LOGO_SIZE, ABOUT_LOGO_SIZE);
  const bool written =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(logo->bytes.data()),
                              logo->bytes.size(), nullptr);
  // Runs even after a failed write, because a loader must be closed before it is released; a
  // truncated image may show up as an error only here.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (!written || !closed) return {};
  // The pixbuf belongs to the loader, so the result needs a reference of its own to outlive it.
  return share(gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

}  // namespace

MenuBar::MenuBar(Host host) : host_(std::move(host)) {}

// Destroying the dialog fires its destroy handler, which writes to about_dialog_, so this must
// happen while the object still exists. The bar is destroyed explicitly because dropping a
// reference would leave it alive inside a window.
MenuBar::~MenuBar() {
  if (about_dialog_ != nullptr) gtk_widget_destroy(about_dialog_);
  if (bar_) gtk_widget_destroy(bar_.get());
}

Result<platform::MenuItems> MenuBar::build(const std::vector<platform::MenuEntry>& menu,
                                           platform::AboutInfo about) {
  if (bar_) return fail("the menu bar exists already");
  auto keys = adopt(gtk_accel_group_new());
  auto actions = std::make_shared<MenuActions>();
  actions->on_item = host_.on_item;
  // Captures this, so the MenuBar must stay at one address for as long as its menu items can be
  // chosen.
  actions->on_standard = [this](StandardAction action) { perform(action); };
  actions->keys = keys.get();
  auto bar = sink(gtk_menu_bar_new());
  platform::MenuItems items;
  if (auto appended = append_menu_entries(GTK_MENU_SHELL(bar.get()), menu, actions, items);
      !appended) {
    // bar_ is still empty here, so a later build() can try again.
    gtk_widget_destroy(bar.get());
    return std::unexpected(appended.error());
  }
  gtk_widget_show(bar.get());
  bar_ = std::move(bar);
  keys_ = std::move(keys);
  about_ = std::move(about);
  return items;
}

void MenuBar::attach_to(WebWindow& window) {
  if (bar_) window.set_menu_bar(bar_.get(), keys_.get());
}

void MenuBar::perform(StandardAction action) {
  WebWindow* focused = focused_window();
  // Editing roles end in this branch even with no active window, so they never reach the switch
  // below.
  if (const char* command = editing_command(action)) {
    if (focused != nullptr) webkit_web_view_execute_editing_command(focused->web_view(), command);
    return;
  }
  switch (action) {
    case StandardAction::About:
      show_about();
      return;
    case StandardAction::Hide:
      hide_all_windows();
      return;
    case StandardAction::Quit:
      host_.quit();
      return;
    case StandardAction::CloseWindow:
      // A close request like the window manager's: the window event handler decides.
      if (focused != nullptr) gtk_window_close(focused->gtk_window());
      return;
    case StandardAction::Fullscreen:
      if (focused != nullptr) toggle_full_screen(focused->gtk_window());
      return;
    case StandardAction::Minimize:
      if (focused != nullptr) gtk_window_iconify(focused->gtk_window());
      return;
    case StandardAction::Zoom:
      if (focused != nullptr) toggle_maximized(focused->gtk_window());
      return;
    case StandardAction::HideOthers:
    case StandardAction::ShowAll:
      // X11 gives an application no way to hide or show the windows of the others.
      return;
    default:
      // Services has a submenu of its own and is never chosen; the editing roles are above.
      return;
  }
}

WebWindow* MenuBar::focused_window() const {
  for (WebWindow* window : host_.windows()) {
    // No window matches while another one, such as the About dialog, has the focus; callers must
    // expect null.
    if (gtk_window_is_active(window->gtk_window())) return window;
  }
  return nullptr;
}

void MenuBar::hide_all_windows() const {
  // The result is dropped so that one failure does not keep the remaining windows from being
  // hidden.
  for (WebWindow* window : host_.windows()) (void)window->hide();
}

// The standard About panel; one at a time.
void MenuBar::show_about() {
  if (about_dialog_ != nullptr) {
    gtk_window_present(GTK_WINDOW(about_dialog_));
    return;
  }
  GtkAboutDialog* dialog = GTK_ABOUT_DIALOG(gtk_about_dialog_new());
  gtk_about_dialog_set_program_name(dialog, about_.name.c_str());
  gtk_about_dialog_set_version(dialog, about_.version.c_str());
  if (about_.copyright) gtk_about_dialog_set_copyright(dialog, about_.copyright->c_str());
  if (about_.authors) {
    std::vector<const gchar*> authors;
    for (const auto& author : *about_.authors) authors.push_back(author.c_str());
    // GTK reads the list up to the null and copies it, so the vector may go out of scope
    // afterwards.
    authors.push_back(nullptr);
    gtk_about_dialog_set_authors(dialog, authors.data());
  }
  if (auto logo = about_logo()) gtk_about_dialog_set_logo(dialog, logo.get());
  if (WebWindow* focused = focused_window()) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), focused->gtk_window());
  }
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  // Clears the pointer however the dialog goes away, so the next About opens a new one instead of
  // presenting a dead widget.
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<MenuBar*>(self)->about_dialog_ = nullptr;
                   }),
                   this);
  about_dialog_ = GTK_WIDGET(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace velarto::gtk
