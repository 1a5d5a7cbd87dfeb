"""What a user could run into and the shell must ride out: a page that navigates in a tight loop,
a service that cannot be reached at start, and a data directory it cannot write."""

import re
import subprocess
import time
import unittest

from harness import Desktop, DesktopTest, PortWatcher, wait_for

SIGN_IN = "velarto://auth-callback?code=after-the-loop"


class TightNavigationLoop(unittest.TestCase):
    def test_the_shell_stays_in_control_of_a_page_that_never_rests(self):
        # Each mode in a desktop of its own: a page that loads its own path again, reloads,
        # changes its fragment or pushes history entries, as fast as it can.
        for mode in ("replace", "reload", "hash", "push"):
            with self.subTest(mode=mode):
                d = Desktop()
                try:
                    self.ride_out(d, mode)
                finally:
                    d.close()

    def ride_out(self, d: Desktop, mode: str):
        d.loop_page("/me", mode)
        d.start_shell()
        wait_for(lambda: [r for r in d.reports(None, event="loop") if r.get("n", 0) >= 300],
                 timeout=60, what=f"the /me page to loop ({mode})")

        # A second launch still reaches the running shell and shows its main window.
        second = d.launch_again()
        self.assertEqual(second.returncode, 0, second.stderr)
        wait_for(lambda: d.viewable("main"), what="the main window shown by the second launch")

        # A navigation of the shell's own still lands, and ends the loop. Not against a page
        # that changes its fragment every few milliseconds: WebKit drops the provisional load
        # at each change, before asking the shell, so such a page keeps the window until it
        # stops.
        self.assertEqual(d.launch_again(SIGN_IN).returncode, 0)
        if mode != "hash":
            landed = wait_for(lambda: d.reports("/auth/callback"),
                              what="the sign-in callback page")
            self.assertIn("code=after-the-loop", landed[-1]["href"])
            turns = len(d.reports(None, event="loop"))
            time.sleep(1)
            self.assertEqual(len(d.reports(None, event="loop")), turns, "the loop is over")
        self.assertIsNone(d.shell.poll(), "the shell keeps running")


class UnreachableService(DesktopTest):
    def watch_start(self, answer: str):
        d = self.desktop
        d.stop_service()
        watcher = PortWatcher(443, answer)
        self.addCleanup(watcher.close)
        d.start_shell()
        wait_for(lambda: d.viewable("splash"), what="the splash window")

        # The windows try their pages; then the shell waits, without trying again.
        wait_for(lambda: watcher.quiet_for(3), timeout=60,
                 what="the connection attempts to stop")
        attempts = watcher.count()
        time.sleep(5)
        self.assertEqual(watcher.count(), attempts, "no attempt after the first ones")

        self.assertTrue(d.viewable("splash"), "the splash stays")
        self.assertFalse(d.viewable("main"))
        second = d.launch_again()
        self.assertEqual(second.returncode, 0, second.stderr)
        time.sleep(0.5)
        self.assertTrue(d.viewable("splash"), "a second launch brings the splash forward")
        self.assertFalse(d.viewable("main"))
        self.assertIsNone(d.shell.poll(), "the shell keeps running")

    def test_a_port_that_closes_every_connection(self):
        self.watch_start("close")

    def test_a_port_that_never_answers(self):
        self.watch_start("silent")


# Runs its arguments in a mount namespace of their own in which the directory $VELARTO_DATA is
# read-only ("ro") or a file system without room for one more entry ("full").
UNWRITABLE = r"""
set -e
mount --make-rprivate /
mkdir -p "$VELARTO_DATA"
case "$1" in
  ro) mount --bind "$VELARTO_DATA" "$VELARTO_DATA"; mount -o remount,bind,ro "$VELARTO_DATA" ;;
  full) mount -t tmpfs -o nr_inodes=1 tmpfs "$VELARTO_DATA" ;;
esac
shift
exec "$@"
"""


class UnwritableDataDirectory(DesktopTest):
    def start_on(self, kind: str, reason: str):
        d = self.desktop
        data = d.home / ".local/share"
        probe = subprocess.run(["unshare", "-m", "true"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("no mount namespace here: " + probe.stderr.decode().strip())
        d.env["VELARTO_DATA"] = str(data)
        d.start_shell(wrapper=["unshare", "-m", "sh", "-c", UNWRITABLE, "unwritable", kind])

        # The shell starts and its pages, whose web data has nowhere to go either, still load.
        wait_for(lambda: d.viewable("main") and d.reports("/me"), timeout=30,
                 what="the main window on /me")
        self.assertIsNone(d.shell.poll(), "the shell keeps running")
        self.assertRegex(d.shell_errors(),
                         r"(?m)^\[velarto\] failed to record launch-at-login-initialized: "
                         + re.escape(str(data)) + r"/com\.velarto\.desktop\S*: " + reason + "\n")
        self.assertFalse((d.home / ".config/autostart").exists(),
                         "no first-run default without its marker")
        second = d.launch_again()
        self.assertEqual(second.returncode, 0, second.stderr)

    def test_a_read_only_data_directory(self):
        self.start_on("ro", "Read-only file system")

    def test_a_full_data_directory(self):
        self.start_on("full", "No space left on device")


if __name__ == "__main__":
    unittest.main(verbosity=2)
