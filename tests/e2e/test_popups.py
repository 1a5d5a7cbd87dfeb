"""The popups and the global shortcuts on the real shell, driven by real key presses and clicks."""

import os
import subprocess
import time
import unittest

from harness import DesktopTest, run, wait_for

CAPTURE = "super+shift+space"
PREVIEW = "super+shift+y"
# The task preview shortcut by key position: left Super, left Shift and the US "Y", which a German
# keyboard labels Z.
PREVIEW_KEYS = ("LWIN", "LFSH", "AD06")
LOCKS = ("Caps Lock", "Num Lock")
# Control centres on the demo service's popup pages, in page pixels.
CAPTURE_CREATED = (370, 38)
PREVIEW_COMPACT = (78, 36)
PREVIEW_EXPANDED = (206, 36)
PREVIEW_OPEN_TASK = (462, 88)
NOTIFY_DISMISS = (324, 83)


class PopupTest(DesktopTest):
    def start(self):
        d = self.desktop
        d.start_shell("--autostart")  # no splash, so nothing else competes for the screen
        wait_for(lambda: d.reports("/desktop/quick-capture") and d.reports("/desktop/task-preview")
                 and d.reports("/desktop/notify"), what="the three popup pages")
        return d


class Shortcuts(PopupTest):
    def test_capture_toggles_at_the_bottom_centre_and_preview_replaces_it(self):
        d = self.start()
        ax, ay, aw, ah = d.work_area()

        d.press(CAPTURE)
        # The panel is shown first and placed after: on a busy machine the window manager may
        # map it where it likes before the move arrives.
        bottom_centre = (ax + (aw - 540) // 2, ay + ah - 132 - 24)

        def placed_capture():
            capture = d.viewable("capture") and d.window("capture")
            return capture if capture and (capture.x, capture.y) == bottom_centre else None

        capture = wait_for(placed_capture, what="the quick capture panel at the bottom centre")
        self.assertEqual((capture.width, capture.height), (540, 132))
        d.screenshot("popup-capture")

        d.press(CAPTURE)
        wait_for(lambda: not d.viewable("capture"), what="a second press to hide the panel")

        d.press(CAPTURE)
        wait_for(lambda: d.viewable("capture"), what="the panel again")
        d.press(PREVIEW)
        preview = wait_for(lambda: d.viewable("preview") and d.window("preview"),
                           what="the task preview panel")
        self.assertFalse(d.viewable("capture"), "summoning one popup hides the other")
        self.assertEqual((preview.width, preview.height), (540, 340))
        self.assertEqual(preview.x, ax + (aw - 540) // 2)
        self.assertEqual(preview.y, ay + 80)

    def test_a_shortcut_before_the_main_page_has_come_loads_its_panel_at_once(self):
        d = self.desktop
        d.delay_page("/me", 60.0)  # the panels' pages wait for the main window's
        d.start_panel()
        d.start_shell("--autostart")
        d.tray()  # set up, shortcuts bound
        self.assertEqual(d.requests("/desktop/quick-capture"), [])
        d.press(CAPTURE)
        wait_for(lambda: d.viewable("capture") and d.reports("/desktop/quick-capture"),
                 what="the quick capture panel with its page")
        self.assertEqual(d.reports("/me"), [], "the main window's page is still on its way")

    def test_a_taken_shortcut_is_reported_once_and_start_up_completes(self):
        d = self.desktop
        grab = subprocess.Popen([os.environ["VELARTO_E2E_GRAB_KEY"], "space"],
                                stdout=subprocess.PIPE, text=True)
        self.addCleanup(grab.wait)
        self.addCleanup(grab.kill)
        self.assertEqual(grab.stdout.readline().strip(), "grabbed")
        d.start_shell()
        wait_for(lambda: d.viewable("main"), what="start-up to complete")
        errors = d.shell_errors().splitlines()
        lines = [l for l in errors if l.startswith("[velarto] global shortcut unavailable: ")]
        self.assertEqual(len(lines), 1, d.shell_errors())
        # The shell's own line is the only one about the binding: no library adds its own.
        about_the_binding = [l for l in errors if "binding" in l.lower() or "space" in l.lower()]
        self.assertEqual(about_the_binding, lines, d.shell_errors())
        d.press(PREVIEW)  # the other shortcut still works
        wait_for(lambda: d.viewable("preview"), what="the task preview panel")


class ShortcutsByKeyPosition(PopupTest):
    """The shortcuts are keys by position on the keyboard, whatever the layout prints on them."""

    def setUp(self):
        super().setUp()
        # The layout and the lock keys belong to the X server, which the next test shares.
        self.addCleanup(self.desktop.set_keyboard_layout, "us")
        for lock in LOCKS:
            self.addCleanup(self.desktop.set_lock, lock, False)

    def test_the_us_y_position_toggles_the_preview_on_a_german_keyboard_with_any_lock_on(self):
        d = self.desktop
        d.set_keyboard_layout("de")
        d.set_super_modifier("mod3")  # Super's modifier is read from the keymap, not assumed
        self.start()
        # Each press toggles the panel: the lock keys on during the press, and whether the panel
        # is shown after it.
        presses = [((), True), (("Num Lock",), False), (("Caps Lock", "Num Lock"), True),
                   (("Caps Lock",), False)]
        for locks_on, shown in presses:
            for lock in LOCKS:
                d.set_lock(lock, lock in locks_on)
            locks = f"{locks_on or 'no lock'} on"
            self.assertTrue(d.press_by_position(*PREVIEW_KEYS), f"the shell's grab with {locks}")
            wait_for(lambda: d.viewable("preview") == shown,
                     what=f"the preview {'shown' if shown else 'hidden'} with {locks}")

    def test_keymap_changes_while_running_keep_the_shortcut_on_its_key(self):
        d = self.start()
        self.assertTrue(d.press_by_position(*PREVIEW_KEYS))
        wait_for(lambda: d.viewable("preview"), what="the preview panel on the US layout")
        # The German layout keeps every key where it was: the grab stays as it is.
        d.set_keyboard_layout("de")
        self.assertTrue(d.press_by_position(*PREVIEW_KEYS))
        wait_for(lambda: not d.viewable("preview"),
                 what="the same key to hide it on the German layout")
        # Super on another modifier needs a new grab, which comes once the shell has seen the
        # change; until then a press goes past the shell.
        d.set_super_modifier("mod3")
        wait_for(lambda: d.press_by_position(*PREVIEW_KEYS),
                 what="a press the shell's grab catches")
        wait_for(lambda: d.viewable("preview"), what="the preview panel with Super on mod3")


class PageActions(PopupTest):
    def test_created_hides_the_capture_panel_without_navigating(self):
        d = self.start()
        d.press(CAPTURE)
        capture = wait_for(lambda: d.viewable("capture") and d.window("capture"))
        loads = len(d.reports("/desktop/quick-capture", event="load"))
        d.click(capture, *CAPTURE_CREATED)
        wait_for(lambda: not d.viewable("capture"), what="the panel to hide on created")
        time.sleep(0.5)
        self.assertEqual(len(d.reports("/desktop/quick-capture", event="load")), loads,
                         "the action is not loaded: the panel keeps its page")

    def test_preview_grows_and_shrinks_with_its_top_edge_fixed_and_opens_a_task(self):
        d = self.start()
        d.press(PREVIEW)
        preview = wait_for(lambda: d.viewable("preview") and d.window("preview"))
        d.click(preview, *PREVIEW_EXPANDED)
        grown = wait_for(lambda: (w := d.window("preview")) and w.height == 420 and w,
                         what="the expanded preview")
        self.assertEqual((grown.x, grown.y, grown.width), (preview.x, preview.y, 540))
        d.click(grown, *PREVIEW_COMPACT)
        wait_for(lambda: d.window("preview").height == 340, what="the compact preview")

        d.click(grown, *PREVIEW_OPEN_TASK)
        wait_for(lambda: d.viewable("main"), what="the main window")
        opened = wait_for(lambda: [r for r in d.requests("/me/tasks") if r["pairs"]],
                          what="the task page in the main window")[-1]
        self.assertEqual(len(opened["pairs"]), 1)
        name, value = opened["pairs"][0]
        self.assertEqual(name, "d")
        self.assertRegex(value, r"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")


class NotificationCard(PopupTest):
    def clicks_on_notify(self):
        """Presses of the card's dismiss control that reached the page."""
        return len([r for r in self.desktop.reports("/desktop/notify", event="action")
                    if r.get("id") == "notify-dismiss"])

    def test_click_through_when_idle_clickable_when_shown(self):
        d = self.start()
        ax, ay, aw, ah = d.work_area()
        card = d.window("notify")
        self.assertTrue(card.viewable, "the card window exists and is visible from the start")

        d.click(card, *NOTIFY_DISMISS)
        time.sleep(0.5)
        self.assertEqual(self.clicks_on_notify(), 0, "an idle card lets clicks through")

        d.queue_notification(title="Review requested")
        wait_for(lambda: [r for r in d.reports("/desktop/notify", event="action")
                          if r.get("id") == "notify-auto-show"], what="the page asking to show")
        card = wait_for(lambda: (w := d.window("notify")) and w.x == ax + aw - 380 - 12 and w,
                        what="the card at the top right")
        self.assertEqual((card.y, card.width, card.height), (ay + 12, 380, 116))
        d.screenshot("popup-notify-shown")

        d.click(card, *NOTIFY_DISMISS)
        wait_for(lambda: self.clicks_on_notify() == 1, what="the click on the shown card")
        time.sleep(0.5)
        d.click(card, *NOTIFY_DISMISS)
        time.sleep(0.5)
        self.assertEqual(self.clicks_on_notify(), 1, "after dismiss the card lets clicks through")
        self.assertTrue(d.viewable("notify"), "dismiss does not hide the window")

    def test_a_shown_card_comes_in_front_of_the_open_capture_panel(self):
        # Both stay above ordinary windows; the card, a status window, goes above the panel too.
        d = self.start()
        d.press(CAPTURE)
        wait_for(lambda: d.viewable("capture"), what="the quick capture panel")
        d.queue_notification(title="Review requested")
        wait_for(lambda: d.stacked_above("notify", "capture"), what="the card in front of the panel")
        self.assertTrue(d.viewable("capture"), "the panel stays open")


class WithoutCompositing(PopupTest):
    """A screen without a compositing manager cannot blend, and transparent pixels show black:
    there the popups show their panels opaque, cut to their rounded shape, and the idle card shows
    nothing. Every test here runs without one (the harness starts none)."""

    DESKTOP = "#3465A4"

    def is_light(self, colour: str) -> bool:
        return all(int(colour[i:i + 2], 16) > 200 for i in (1, 3, 5))

    def test_no_black_anywhere_and_a_compositor_that_starts_later_is_followed(self):
        d = self.start()
        # Once the shell holds a connection: the server resets the root when its last client goes.
        run("xsetroot", "-solid", self.DESKTOP)
        card = d.window("notify")
        card_centre = (card.x + card.width // 2, card.y + card.height // 2)
        wait_for(lambda: d.pixel(*card_centre) == self.DESKTOP,
                 what="the desktop where the idle card is")

        d.press(CAPTURE)
        capture = wait_for(lambda: d.viewable("capture") and d.window("capture"),
                           what="the quick capture panel")
        wait_for(lambda: d.pixel(capture.x + 1, capture.y + 1) == self.DESKTOP,
                 what="the desktop beyond the panel's rounded corner")
        # The panel's left margin, beside the text field: page over panel, no black.
        wait_for(lambda: self.is_light(d.pixel(capture.x + 8, capture.y + 40)),
                 what="the panel drawn light")
        d.screenshot("popup-capture-without-compositing")

        d.start_compositor()
        wait_for(lambda: d.shape_size(d.window("notify")) == (card.width, card.height),
                 what="the idle card whole again, for the compositor to blend")
        # The compositor paints the desktop a colour of its own.
        beside_the_card = (card.x - 20, card_centre[1])
        wait_for(lambda: d.pixel(*card_centre) == d.pixel(*beside_the_card),
                 what="the idle card still invisible")


if __name__ == "__main__":
    unittest.main(verbosity=2)
