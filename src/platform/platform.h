// The desktop framework the shell core is written against. The core decides; an implementation of
// these classes carries it out: the GTK backend (src/platform/gtk) for the product, an in-memory
// platform for behaviour tests.
//
// Threading: `App::run_on_main_thread`, `App::on_main_thread`, `App::spawn_detached`,
// `App::sleep_for`, `App::now`, `App::exit`, `App::restart`, `App::app_data_dir`,
// `App::preferred_languages` and the `MenuItem` setters may be called from any thread. Every
// other operation, window operations included, is called on the main thread only; the core hands
// work from other threads over with `run_on_main_thread`.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "url/url.h"

namespace velarto::platform {

using velarto::Error;
using velarto::fail;
using velarto::Result;

// ---------------------------------------------------------------------------------------------
// Geometry. Logical points are physical pixels divided by the display's scale factor.

struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct Display {
  std::string name;
  PhysicalPosition work_area_position;
  PhysicalSize work_area_size;
  double scale_factor = 1;
};

// ---------------------------------------------------------------------------------------------
// Windows

enum class NavigationVerdict : std::uint8_t { Proceed, Cancel };
enum class NewWindowVerdict : std::uint8_t { Allow, Deny };
enum class PageLoad : std::uint8_t { Started, Finished };

// How much is known of the frame a navigation is for when a hook is asked about it. Web views
// tell the top frame from a sub-frame only once a document's response is in, so a navigation is
// asked about twice: first `Undecided`, before its request leaves (the only moment to hand it to
// another program instead), then, if it proceeded and its document has a response (http, https,
// data, blob), again as `Top` or `Sub`. Documents without a response (about:blank, about:srcdoc)
// are asked about only once.
enum class NavigationFrame : std::uint8_t { Undecided, Top, Sub };

// A navigation or new-window request as a hook sees it. `user_activated` says that the user acted
// for it (a click or a key in the page, shortly before); it is known only while `Undecided`.
struct NavigationRequest {
  const url::Url& url;
  NavigationFrame frame = NavigationFrame::Undecided;
  bool user_activated = false;
};

// Hooks get the URL the web view reports, parsed once by the platform; a URL that does not parse
// reaches no hook: its navigation is cancelled, its new window refused, its load not reported.
// They run on the main thread, synchronously, before the navigation or new window proceeds.
// `PageLoad::Finished` is reported only for a load that succeeded: an offline or refused load never
// looks like a finished page.
using NavigationHook = std::function<NavigationVerdict(const NavigationRequest& request)>;
using NewWindowHook = std::function<NewWindowVerdict(const NavigationRequest& request)>;
using PageLoadHook = std::function<void(PageLoad event, const url::Url& url)>;

// What a window shows first: a URL of the web, or a file of the packaged-asset store.
struct WindowPage {
  enum class Kind : std::uint8_t { External, Packaged };
  Kind kind = Kind::External;
  std::string location;  // an absolute URL, or a packaged path such as "index.html"
};

// A translucent material painted behind a transparent web view, with rounded corners.
// `material` is the macOS visual-effect material number; other backends approximate it.
struct Backdrop {
  int material = 6;
  double corner_radius = 0;
  friend bool operator==(const Backdrop&, const Backdrop&) = default;
};

// Window settings that only macOS knows by these numbers; they travel as data and each backend
// maps them as well as it can.
struct NativeWindowSettings {
  std::uint64_t collection_behavior_clear = 0;  // bits removed
  std::uint64_t collection_behavior_set = 0;    // then bits added
  std::optional<std::int64_t> level;
};

struct WindowAttributes {
  std::string label;
  WindowPage page;
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focus_on_show = true;  // false: never takes keyboard focus
  bool centered = false;
  bool fit_work_area = false;  // shrink at creation to lie inside the work area
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  std::optional<Backdrop> backdrop;
  // Injected into the top-level frame only, before the page's own scripts, on every document.
  std::optional<std::string> init_script;
  NavigationHook on_navigation;
  NewWindowHook on_new_window;
  PageLoadHook on_page_load;
};

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_minimized() = 0;
  virtual Result<> show() = 0;
  virtual Result<> hide() = 0;
  virtual Result<> unminimize() = 0;
  virtual Result<> set_focus() = 0;
  virtual Result<> set_title(std::string_view title) = 0;
  virtual Result<> set_inner_size(LogicalSize size) = 0;
  virtual Result<> set_position(LogicalPosition position) = 0;
  virtual Result<PhysicalSize> outer_size() = 0;
  virtual Result<double> scale_factor() = 0;
  // Clicks pass through the window to whatever lies below.
  virtual Result<> set_ignore_cursor_events(bool ignore) = 0;
  virtual Result<> set_backdrop(std::optional<Backdrop> backdrop) = 0;
  virtual Result<> apply_native_settings(const NativeWindowSettings& settings) = 0;
  // The page's URL, parsed; nothing when the web view reports one that does not parse. Fails
  // while the window has no page yet.
  virtual Result<std::optional<url::Url>> url() = 0;
  virtual Result<> navigate(const url::Url& url) = 0;
  // Runs a script in the page without waiting for its result.
  virtual Result<> eval(std::string_view script) = 0;
  // Removes the window for good (a close request only ever hides it).
  virtual Result<> destroy() = 0;
};

using WindowRef = std::shared_ptr<Window>;

// ---------------------------------------------------------------------------------------------
// Menus, tray, shortcuts, alerts

enum class MenuItemKind : std::uint8_t { Item, Check, Separator, Submenu, Standard };

// Standard actions the system carries out itself (menu bar roles).
enum class StandardAction : std::uint8_t {
  About,
  Services,
  Hide,
  HideOthers,
  ShowAll,
  Quit,
  CloseWindow,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Fullscreen,
  Minimize,
  Zoom,
};

// A live menu item: the shell keeps handles to items whose label, state or check mark it changes.
// The setters may be called from any thread; they take effect on the main thread.
class MenuItem {
 public:
  virtual ~MenuItem() = default;
  virtual void set_label(std::string label) = 0;
  virtual void set_enabled(bool enabled) = 0;
  virtual void set_checked(bool checked) = 0;
};

struct MenuEntry {
  MenuItemKind kind = MenuItemKind::Item;
  std::string id;
  std::string label;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;
  std::optional<StandardAction> action;
  std::vector<MenuEntry> children;  // for submenus
};

// Live handles of the items of a built menu, by item id.
using MenuItems = std::map<std::string, std::shared_ptr<MenuItem>, std::less<>>;

struct AboutInfo {
  std::string name;
  std::string version;
  std::optional<std::string> copyright;
  std::optional<std::vector<std::string>> authors;
};

struct TraySettings {
  std::string tooltip;
  std::vector<MenuEntry> menu;
  std::function<void(std::string_view id)> on_menu_event;
};

struct Shortcut {
  std::string accelerator;  // e.g. "Super+Shift+Space"
  std::uint32_t id = 0;
  // What it does, where the desktop lists the shortcuts it holds for applications.
  std::string description;
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

enum class KeyState : std::uint8_t { Pressed, Released };

using ShortcutHandler = std::function<void(const Shortcut&, KeyState)>;
// A shortcut the platform took but could not keep: a desktop's shortcut service answers after the
// registration and may refuse the shortcut then, or end its session later. Called on the main
// thread, at most once, never from within register_shortcut.
using ShortcutLostHandler = std::function<void(const Error&)>;

enum class AlertLevel : std::uint8_t { Informational, Warning };

struct AlertRequest {
  AlertLevel level = AlertLevel::Informational;
  std::string title;
  std::string message;
  std::vector<std::string> buttons;  // first is the default
};

// ---------------------------------------------------------------------------------------------
// Launch at login

// What the system is to start at login.
struct LoginProgram {
  std::string name;        // the item's label and file name: "velarto"
  std::string executable;  // absolute, with links resolved when that is possible
  std::vector<std::string> arguments;
};

// Where the system keeps per-user login items: an XDG autostart entry on Linux, a launch agent on
// macOS (platform/os/login_files.h). Errors carry a display text.
class LoginItemFacility {
 public:
  virtual ~LoginItemFacility() = default;
  virtual Result<bool> is_registered(const LoginProgram& program) = 0;
  // Takes effect at the next login; nothing is started now.
  virtual Result<> register_program(const LoginProgram& program) = 0;
  // Succeeds when nothing is registered.
  virtual Result<> unregister_program(const LoginProgram& program) = 0;
};

// ---------------------------------------------------------------------------------------------
// Page messages

// A message the top frame's page posted to the shell
// (`window.webkit.messageHandlers.velarto.postMessage`): its JSON text, the window, and the page
// that sent it. Sub-frames have no way to the shell. Longer messages are refused before they are
// read.
inline constexpr std::size_t MAX_PAGE_MESSAGE_BYTES = 64 * 1024;

struct PageMessage {
  std::string_view window_label;
  std::string_view page_url;
  std::string_view json;
};

// What the page's promise settles with.
struct PageMessageAnswer {
  bool ok = false;
  std::string value;  // JSON text of the result when ok, else the error message
};

// ---------------------------------------------------------------------------------------------
// The application

enum class WindowEvent : std::uint8_t { CloseRequested, FocusLost, FocusGained };
enum class RunEvent : std::uint8_t { Ready, Reopen, ExitRequested, Exit };

// Answer of the window event handler for a close request: whether the close goes ahead.
enum class CloseVerdict : std::uint8_t { Close, Prevent };

inline constexpr int RESTART_STATUS = 2147483647;

class App {
 public:
  virtual ~App() = default;

  // Windows are owned by the platform and found by label; at most one per label.
  virtual Result<WindowRef> build_window(WindowAttributes attributes) = 0;
  virtual WindowRef find_window(std::string_view label) = 0;

  virtual bool on_main_thread() const = 0;
  // Runs `task` on the main thread: queued behind pending events. Fails once the loop has gone.
  virtual Result<> run_on_main_thread(std::function<void()> task) = 0;
  // Starts a detached thread; the name shows in debuggers and process listings.
  virtual Result<> spawn_detached(std::string_view name, std::function<void()> task) = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
  virtual std::chrono::system_clock::time_point now() = 0;

  // Ends the event loop; the process exits with `status`.
  virtual void exit(int status) = 0;
  // Ends the event loop with RESTART_STATUS; the executable at the path the process was started
  // from is then started again (after an update, that is the new one).
  virtual void restart() = 0;
  // Makes the shell the active application, taking the foreground from any other.
  virtual void activate() = 0;

  virtual Result<std::filesystem::path> app_data_dir() = 0;
  virtual Result<std::filesystem::path> executable_path() = 0;
  virtual std::vector<std::string> preferred_languages() = 0;
  virtual std::vector<std::string> arguments() = 0;

  // Displays, in physical pixels unless named logical.
  virtual Result<std::pair<double, double>> pointer_position() = 0;
  virtual Result<Display> primary_display() = 0;
  virtual Result<std::optional<Display>> display_at(LogicalPosition point) = 0;

  // Hands a URL to the desktop's default handler, detached, with no inherited streams.
  virtual Result<> open_external(std::string_view url) = 0;

  // URLs of the shell's scheme given at launch, and the handler for later ones. The handler's
  // payload is the text of a JSON array of URL strings, as opened by the desktop.
  virtual Result<std::vector<std::string>> launch_urls() = 0;
  virtual void on_deep_link_event(std::function<void(std::string_view payload)> handler) = 0;

  // Fails when the shortcut cannot be had now; `lost` hears of a failure found out later.
  virtual Result<> register_shortcut(const Shortcut& shortcut, ShortcutHandler handler,
                                     ShortcutLostHandler lost) = 0;
  virtual Result<MenuItems> build_tray(TraySettings settings) = 0;
  // The menu bar; on desktops where a window carries it, the window labelled `host_label` does
  // (also when that window is built later, or built again).
  virtual Result<MenuItems> set_app_menu(std::vector<MenuEntry> menu, AboutInfo about,
                                         std::string_view host_label) = 0;
  // Shows a modal alert and returns the index of the button pressed. Main thread only.
  virtual Result<std::size_t> show_alert(const AlertRequest& request) = 0;

  // Where this user's login items live; null when the platform has no place for them (no home
  // directory).
  virtual std::shared_ptr<LoginItemFacility> login_items() = 0;
};

// What the shell installs before the loop runs.
struct AppHandlers {
  std::function<void(App&)> setup;
  std::function<void(App&, std::vector<std::string> args)> second_instance;
  std::function<void(App&, std::string_view id)> menu_event;
  std::function<CloseVerdict(App&, Window&, WindowEvent)> window_event;
  std::function<void(App&, RunEvent)> run_event;
  // A page's message to the shell; answered on the main thread, before the next message.
  std::function<PageMessageAnswer(App&, const PageMessage&)> page_message;
};

class Platform {
 public:
  virtual ~Platform() = default;
  // Builds the application, runs the setup hook once the loop is ready and then the loop itself.
  // Returns the exit status, or an error when the application could not be built.
  virtual Result<int> run(AppHandlers handlers) = 0;
};

}  // namespace velarto::platform
