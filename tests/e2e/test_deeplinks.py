"""Sign-in callbacks through the shell's own URL scheme, as the desktop hands them over."""

import time
import unittest

from harness import DesktopTest, wait_for

SIGN_IN = "velarto://auth-callback?code=c0de-42&next=%2Fme%2Ftasks"


class SignInCallbacks(DesktopTest):
    def callbacks(self):
        return self.desktop.requests("/auth/callback")

    def test_a_link_given_to_a_second_launch_reaches_the_running_main_window(self):
        d = self.desktop
        d.start_shell("--autostart")
        wait_for(lambda: d.reports("/me"), what="the hidden main window on /me")

        second = d.launch_again(SIGN_IN)
        self.assertEqual(second.returncode, 0, second.stderr)
        callback = wait_for(self.callbacks, what="the callback page")[-1]
        self.assertEqual(callback["pairs"], [["code", "c0de-42"], ["next", "/me/tasks"]])
        self.assertEqual(callback["query"], "code=c0de-42&next=%2Fme%2Ftasks")
        wait_for(lambda: d.viewable("main"), what="the main window shown")
        self.assertIsNone(d.shell.poll(), "the first instance keeps running")

    def test_a_link_the_shell_was_started_with_is_routed_once_its_windows_exist(self):
        d = self.desktop
        d.start_shell(SIGN_IN)
        callback = wait_for(self.callbacks, what="the callback page")[-1]
        self.assertEqual(callback["pairs"], [["code", "c0de-42"], ["next", "/me/tasks"]])
        wait_for(lambda: d.viewable("main") and d.window("splash") is None,
                 what="the main window after the splash")

    def test_invalid_links_change_nothing(self):
        d = self.desktop
        d.start_shell("--autostart")
        wait_for(lambda: d.reports("/me"), what="the hidden main window on /me")
        for link in ("velarto://auth-callback?code=a&code=b",
                     "velarto://auth-callback/path?code=a",
                     "velarto://auth-callback?code=a&evil=1",
                     "velarto://elsewhere?code=a"):
            self.assertEqual(d.launch_again(link).returncode, 0, link)
        time.sleep(1.5)
        self.assertEqual(self.callbacks(), [])
        self.assertFalse(d.viewable("main"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
