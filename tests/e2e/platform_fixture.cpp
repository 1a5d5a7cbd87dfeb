// The GTK platform with a tray menu of its own, for what the shell never shows on its own: a
// disabled item, a check mark changed by a worker thread, an alert a worker waits for. Prints one
// line per menu event ("event ID"), per worker change ("worker done") and per alert answer
// ("alert INDEX") on standard output.
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/gtk_platform.h"

namespace {

using velarto::platform::App;
using velarto::platform::MenuEntry;
using velarto::platform::MenuItemKind;
using velarto::platform::MenuItems;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

MenuEntry entry(MenuItemKind kind, std::string id, std::string label, bool enabled = true,
                bool checked = false) {
  MenuEntry e;
  e.kind = kind;
  e.id = std::move(id);
  e.label = std::move(label);
  e.enabled = enabled;
  e.checked = checked;
  return e;
}

// What the update controller does: a worker hands the alert to the main thread and waits.
void ask_from_worker(App& app) {
  (void)app.spawn_detached("fixture alert", [&app] {
    std::promise<std::size_t> answer;
    (void)app.run_on_main_thread([&app, &answer] {
      auto shown = app.show_alert({velarto::platform::AlertLevel::Warning,
                                   "Fixture alert",
                                   "Pick one.",
                                   {"First", "Second"}});
      answer.set_value(shown ? *shown : 99);
    });
    say("alert " + std::to_string(answer.get_future().get()));
  });
}

void check_from_worker(App& app, std::shared_ptr<MenuItems> items) {
  (void)app.spawn_detached("fixture check", [items] {
    auto& check = *items->at("check");
    check.set_checked(true);
    check.set_label("Checked by a worker");
    say("worker done");
  });
}

}  // namespace

int main(int argc, char** argv) {
  velarto::gtk::GtkPlatform platform(std::vector<std::string>(argv, argv + argc));
  auto items = std::make_shared<MenuItems>();
  velarto::platform::AppHandlers handlers;
  handlers.setup = [items](App& app) {
    velarto::platform::TraySettings settings;
    settings.tooltip = "fixture";
    settings.menu = {
        entry(MenuItemKind::Item, "plain", "Plain"),
        entry(MenuItemKind::Item, "disabled", "Disabled", false),
        entry(MenuItemKind::Check, "disabled-check", "Disabled check", false, true),
        entry(MenuItemKind::Separator, "", ""),
        entry(MenuItemKind::Check, "check", "Check"),
        entry(MenuItemKind::Item, "check-from-worker", "Check from a worker"),
        entry(MenuItemKind::Item, "alert", "Alert"),
        entry(MenuItemKind::Item, "quit", "Quit"),
    };
    settings.on_menu_event = [&app, items](std::string_view id) {
      say("event " + std::string(id));
      if (id == "check-from-worker") check_from_worker(app, items);
      if (id == "alert") ask_from_worker(app);
      if (id == "quit") app.exit(0);
    };
    auto built = app.build_tray(std::move(settings));
    if (!built) {
      say("tray failed: " + built.error().message);
      app.exit(1);
      return;
    }
    *items = std::move(*built);
    say("ready");
  };
  auto status = platform.run(std::move(handlers));
  return status ? *status : 1;
}
