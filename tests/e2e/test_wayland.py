"""The shell in a Wayland session: a headless weston with XWayland, as GNOME, KDE and wlroots
desktops run it. GTK as a Wayland client could neither place the popups nor keep them above, so
the shell runs through XWayland and its windows are X11 windows there."""

import unittest

from harness import DesktopTest, wait_for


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


if __name__ == "__main__":
    unittest.main(verbosity=2)
