"""The shell in a Wayland session: a headless weston with XWayland, as GNOME, KDE and wlroots
desktops run it. GTK as a Wayland client could neither place the popups nor keep them above, so
the shell runs through XWayland and its windows are X11 windows there. Its global shortcuts come
from the desktop's shortcut service behind the XDG desktop portal; where there is none, the
user binds keys to its command-line actions."""

import unittest

from harness import DesktopTest, wait_for

UNAVAILABLE = ("[velarto] global shortcut unavailable: ",
               "[velarto] task preview shortcut unavailable: ")


class WaylandSession(DesktopTest):
    window_manager = False  # the compositor manages the windows

    def setUp(self):
        super().setUp()
        self.desktop.start_wayland_session()

    def test_the_shell_starts_through_xwayland_and_the_card_sits_at_its_anchor(self):
        d = self.desktop
        d.start_shell()
        wait_for(lambda: d.viewable("main") and d.reports("/me"), what="the main window on /me")
        wait_for(lambda: d.reports("/desktop/notify"), what="the notification page")
        ax, ay, aw, ah = d.work_area()
        wait_for(lambda: (card := d.window("notify")) and (card.x, card.y) == (ax + aw - 380 - 12,
                                                                                ay + 12),
                 what="the card at the top right")

    def test_without_a_shortcut_service_the_command_line_actions_toggle_the_popups(self):
        d = self.desktop
        # Not running yet: the launch starts the shell for the popup alone.
        d.start_shell("--task-preview")
        wait_for(lambda: d.viewable("preview"), what="the task preview")
        wait_for(lambda: all(line in d.shell_errors() for line in UNAVAILABLE),
                 what="both shortcuts reported unavailable")
        self.assertEqual(d.shell_errors().count("[velarto] "), 2, d.shell_errors())
        self.assertFalse(d.viewable("main"))
        self.assertIsNone(d.window("splash"))

        launch = d.launch_again("--quick-capture")
        self.assertEqual((launch.returncode, launch.stdout, launch.stderr), (0, "", ""))
        wait_for(lambda: d.viewable("capture"), what="the quick capture panel")
        self.assertFalse(d.viewable("preview"), "one popup replaces the other")
        d.launch_again("--quick-capture")
        wait_for(lambda: not d.viewable("capture"), what="a second launch to hide the panel")
        self.assertFalse(d.viewable("main"), "an action is no plain launch")

    def test_the_desktops_shortcut_service_binds_both_and_its_presses_toggle_the_popups(self):
        d = self.desktop
        d.start_shortcut_portal()
        d.start_shell("--autostart")
        shortcuts = wait_for(lambda: len(d.portal_shortcuts()) == 2 and d.portal_shortcuts(),
                             what="both shortcuts bound by the desktop")
        self.assertEqual(shortcuts, {"1": ["Quick capture", "SHIFT+LOGO+space"],
                                     "2": ["Task preview", "SHIFT+LOGO+y"]})
        d.press_portal_shortcut("1")
        wait_for(lambda: d.viewable("capture"), what="the quick capture panel")
        d.press_portal_shortcut("2")
        wait_for(lambda: d.viewable("preview") and not d.viewable("capture"),
                 what="the task preview in its place")
        d.press_portal_shortcut("2")
        wait_for(lambda: not d.viewable("preview"), what="a second press to hide it")
        self.assertNotIn("[velarto] ", d.shell_errors())

    def test_shortcuts_the_desktop_refuses_are_reported_and_the_actions_still_work(self):
        d = self.desktop
        d.start_shortcut_portal(refuse=True)
        d.start_shell("--autostart")
        wait_for(lambda: all(line + "the desktop refused the shortcut" in d.shell_errors()
                             for line in UNAVAILABLE), what="both shortcuts reported refused")
        d.launch_again("--quick-capture")
        wait_for(lambda: d.viewable("capture"), what="the quick capture panel")


if __name__ == "__main__":
    unittest.main(verbosity=2)
