"""The GTK platform's tray and alerts where the shell cannot be made to show the case: a small
program on the same platform (platform_fixture.cpp) with a menu of its own, driven over D-Bus, the
accessibility bus and real key presses."""

import os
import queue
import subprocess
import threading
import unittest

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

from harness import PATIENCE, DesktopTest, run, wait_for  # noqa: E402

FIXTURE = os.environ.get("VELARTO_E2E_FIXTURE", "")


class Fixture:
    """The fixture program and the lines it prints."""

    def __init__(self, desktop):
        env = dict(desktop.env)
        env.pop("NO_AT_BRIDGE", None)
        self.process = desktop._spawn([FIXTURE], env=env, stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.expect("ready")

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.strip())

    def expect(self, line: str, timeout=20.0):
        got = self.lines.get(timeout=timeout * PATIENCE)
        if got != line:
            raise AssertionError(f"expected {line!r}, the fixture printed {got!r}")

    def silent(self, seconds=1.0) -> bool:
        try:
            self.lines.get(timeout=seconds)
        except queue.Empty:
            return True
        return False


def find(node, role, name):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is None:
            continue
        if child.get_role_name() == role and child.get_name() == name:
            return child
        found = find(child, role, name)
        if found is not None:
            return found
    return None


class FixtureTest(DesktopTest):
    def setUp(self):
        if not os.path.isfile(FIXTURE):
            self.skipTest("VELARTO_E2E_FIXTURE does not name the fixture program")
        super().setUp()
        self.desktop.start_panel()
        self.fixture = Fixture(self.desktop)
        self.tray = self.desktop.tray()


class TrayItems(FixtureTest):
    def test_a_disabled_item_does_nothing_and_keeps_its_check_mark(self):
        self.tray.click("Disabled")
        self.tray.click("Disabled check")
        self.assertTrue(self.fixture.silent(), "no menu event from a disabled item")
        self.assertEqual(self.tray.entry("Disabled check")["toggle-state"], 1)
        self.tray.click("Plain")
        self.fixture.expect("event plain")

    def test_a_worker_sets_a_check_mark_and_a_label_without_a_menu_event(self):
        self.tray.click("Check from a worker")
        self.fixture.expect("event check-from-worker")
        self.fixture.expect("worker done")
        entry = wait_for(lambda: [e for e in self.tray.entries()
                                  if e["label"] == "Checked by a worker"],
                         what="the new label")[0]
        self.assertEqual(entry["toggle-state"], 1)
        self.assertTrue(self.fixture.silent(), "setting the mark is no click")


class Alerts(FixtureTest):
    def dialog(self):
        def shown():
            ids = run("xdotool", "search", "--onlyvisible", "--name", "^Fixture alert$").split()
            return ids[0] if ids else None
        window = wait_for(shown, what="the alert")
        run("xdotool", "windowactivate", "--sync", window)
        return window

    def button(self, name):
        def found():
            desktop = Atspi.get_desktop(0)
            for i in range(desktop.get_child_count()):
                app = desktop.get_child_at_index(i)
                button = find(app, "push button", name) if app is not None else None
                if button is not None:
                    return button
            return None
        return wait_for(found, what=f"the {name} button")

    def ask(self):
        self.tray.click("Alert")
        self.fixture.expect("event alert")
        return self.dialog()

    def test_return_escape_and_a_click_answer_the_alert(self):
        self.ask()
        self.desktop.press("Return")
        self.fixture.expect("alert 0")

        self.ask()
        self.desktop.press("Escape")
        self.fixture.expect("alert 0")  # a dismissal answers as the default button

        self.ask()
        first = self.button("First").get_extents(Atspi.CoordType.SCREEN)
        second = self.button("Second").get_extents(Atspi.CoordType.SCREEN)
        self.assertLess(second.x, first.x, "the default button stands rightmost")
        self.desktop.click_at(second.x + second.width // 2, second.y + second.height // 2)
        self.fixture.expect("alert 1")


if __name__ == "__main__":
    unittest.main(verbosity=2)
