"""The menu bar of the main window on the real shell: read through the accessibility bus, as a
screen reader does, and used with real clicks and key presses."""

import unittest

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

from harness import DesktopTest, run, wait_for  # noqa: E402

SEPARATOR = ("-", "")
# Each menu with its entries: label and the key shown beside it.
MENU_BAR = [
    ("velarto", [("About velarto", ""), SEPARATOR, ("Check for Updates…", ""), SEPARATOR,
                 ("Services", ""), SEPARATOR, ("Hide velarto", ""), ("Hide Others", ""),
                 SEPARATOR, ("Quit velarto", "<Primary>q")]),
    ("File", [("Close Window", "<Primary>w")]),
    ("Edit", [("Undo", "<Primary>z"), ("Redo", "<Primary><Shift>z"), SEPARATOR,
              ("Cut", "<Primary>x"), ("Copy", "<Primary>c"), ("Paste", "<Primary>v"),
              ("Select All", "<Primary>a")]),
    ("View", [("Toggle Full Screen", "F11")]),
    ("Window", [("Minimize", ""), ("Zoom", ""), SEPARATOR, ("Close Window", "<Primary>w")]),
    ("Help", []),
]
VIETNAMESE_MENUS = ["velarto", "Tệp", "Chỉnh sửa", "Hiển thị", "Cửa sổ", "Trợ giúp"]
PASTED = "copied through the Edit menu"  # the demo page's source field


def find(node, role, name=None):
    """The first accessible below `node` with this role (and name), depth first."""
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is None:
            continue
        if child.get_role_name() == role and (name is None or child.get_name() == name):
            return child
        found = find(child, role, name)
        if found is not None:
            return found
    return None


def children(node):
    return [node.get_child_at_index(i) for i in range(node.get_child_count())]


def shown_key(item) -> str:
    """The key shown beside a menu item ("<Primary>q"), from its accessible key binding."""
    if item.get_n_actions() == 0:
        return ""
    return item.get_key_binding(0).split(";")[-1]


def centre(node) -> tuple[int, int]:
    extents = node.get_extents(Atspi.CoordType.SCREEN)
    return extents.x + extents.width // 2, extents.y + extents.height // 2


class MenuBarTest(DesktopTest):
    def start(self, language="en"):
        d = self.desktop
        d.env["LANGUAGE"] = language
        d.env.pop("NO_AT_BRIDGE", None)  # the shell talks to the accessibility bus
        d.start_shell()
        wait_for(lambda: d.viewable("main") and d.reports("/me"), what="the main window on /me")
        return d

    def main_frame(self):
        def shell():
            desktop = Atspi.get_desktop(0)
            for app in children(desktop):
                if app is not None and app.get_name() == "velarto-desktop":
                    return find(app, "menu bar") and app
            return None
        return wait_for(shell, what="the shell on the accessibility bus")

    def menu_bar(self):
        return find(self.main_frame(), "menu bar")

    def choose(self, menu: str, item: str):
        """Opens a menu of the bar and picks an item, with real clicks."""
        bar = self.menu_bar()
        self.desktop.click_at(*centre(find(bar, "menu", menu)))
        entry = find(find(bar, "menu", menu), "menu item", item)
        wait_for(lambda: entry.get_state_set().contains(Atspi.StateType.SHOWING),
                 what=f"{item} on the screen")
        self.desktop.click_at(*centre(entry))

    def focus_main(self):
        run("xdotool", "windowactivate", "--sync", str(self.desktop.window("main").id))


class Contents(MenuBarTest):
    def test_six_menus_with_their_items_and_keys(self):
        self.start()
        read = []
        for menu in children(self.menu_bar()):
            entries = [SEPARATOR if e.get_role_name() == "separator" else
                       (e.get_name(), shown_key(e)) for e in children(menu)]
            read.append((menu.get_name(), entries))
        self.assertEqual(read, MENU_BAR)

    def test_menus_in_the_preferred_language(self):
        self.start(language="vi")
        menus = children(self.menu_bar())
        self.assertEqual([m.get_name() for m in menus], VIETNAMESE_MENUS)
        self.assertEqual(children(menus[0])[0].get_name(), "Giới thiệu về velarto")


class Keys(MenuBarTest):
    def fullscreen(self) -> bool:
        state = run("xprop", "-id", str(self.desktop.window("main").id), "_NET_WM_STATE")
        return "_NET_WM_STATE_FULLSCREEN" in state

    def test_full_screen_close_window_and_quit(self):
        d = self.start()
        self.focus_main()
        d.press("F11")
        wait_for(self.fullscreen, what="full screen")
        d.press("F11")
        wait_for(lambda: not self.fullscreen(), what="the window back from full screen")

        loads = len(d.requests("/me"))
        d.press("ctrl+w")
        wait_for(lambda: not d.viewable("main"), what="Close Window to hide the main window")

        self.assertEqual(d.launch_again().returncode, 0)
        wait_for(lambda: d.viewable("main"), what="the main window back")
        self.assertEqual(len(d.requests("/me")), loads, "the hidden window came back, not a new one")
        self.focus_main()
        d.press("ctrl+q")
        self.assertEqual(d.exit_status(), 0)


class Editing(MenuBarTest):
    def test_edit_menu_acts_on_the_page_and_the_page_keeps_its_editing_keys(self):
        d = self.start()
        self.focus_main()
        document = find(self.main_frame(), "document web", "velarto — my work")
        d.click_at(*centre(find(document, "entry", "edit source")))

        # The keys shown in the Edit menu are the web view's own: the page still receives them.
        d.press("ctrl+a")
        wait_for(lambda: [r for r in d.reports(event="key")
                          if r["id"] == "edit-source" and r["key"] == "a"],
                 what="the page to receive Ctrl+A")

        self.choose("Edit", "Select All")
        self.choose("Edit", "Copy")
        d.click_at(*centre(find(document, "entry", "edit target")))
        self.choose("Edit", "Paste")
        wait_for(lambda: [r for r in d.reports(event="input")
                          if r["id"] == "edit-target" and r["value"] == PASTED],
                 what="the copied text pasted into the other field")


if __name__ == "__main__":
    unittest.main(verbosity=2)
