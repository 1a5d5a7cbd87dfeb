"""Sign-in callbacks through the shell's own URL scheme, as the desktop hands them over."""

import shutil
import subprocess
import time
import unittest

from harness import PATIENCE, SHELL, DesktopTest, wait_for

SIGN_IN = "velarto://auth-callback?code=c0de-42&next=%2Fme%2Ftasks"


class SignInCallbacks(DesktopTest):
    def callbacks(self):
        return self.desktop.requests("/auth/callback")

    def test_a_link_given_to_a_second_launch_reaches_the_running_main_window(self):
        d = self.desktop
        d.start_shell("--autostart")
        wait_for(lambda: d.reports("/me"), what="the hidden main window on /me")

        second = d.launch_again(SIGN_IN)
        self.assertEqual((second.returncode, second.stderr), (0, ""), "a quiet hand-over")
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

    def test_with_window_quick_an_open_quick_composer_takes_the_callback(self):
        d = self.desktop
        d.env["LANGUAGE"] = "en"
        d.start_panel()
        d.start_shell("--autostart")
        wait_for(lambda: d.reports("/me"), what="the hidden main window on /me")

        def callback_in(window, code):
            return [r for r in d.reports("/auth/callback")
                    if r.get("window") == window and f"code={code}" in r["href"]]

        # No composer yet: the main window takes it.
        d.launch_again("velarto://auth-callback?code=first&window=quick")
        wait_for(lambda: callback_in("main", "first"), what="the callback in the main window")

        d.tray().click("Create a request")
        wait_for(lambda: [r for r in d.reports("/me") if r.get("window") == "quick"],
                 what="the quick composer")
        d.launch_again("velarto://auth-callback?code=abc&window=quick&next=%2Fme%2Ftasks")
        report = wait_for(lambda: callback_in("quick", "abc"),
                          what="the callback in the quick composer")[-1]
        self.assertTrue(report["href"].endswith("/auth/callback?code=abc&next=%2Fme%2Ftasks"),
                        report["href"])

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


class InstalledSchemeHandler(DesktopTest):
    """After `cmake --install`, the desktop hands velarto: links to the running shell."""

    def test_a_link_opened_through_the_desktop_reaches_the_running_shell(self):
        d = self.desktop
        prefix = d.tmp / "prefix"
        build = SHELL.parents[1]
        installed = subprocess.run([shutil.which("cmake"), "--install", str(build), "--prefix",
                                    str(prefix)], capture_output=True, text=True)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        entry = prefix / "share/applications/com.velarto.desktop.desktop"
        self.assertEqual(subprocess.run(["desktop-file-validate", str(entry)]).returncode, 0)
        self.assertIn(f"\nExec={prefix}/bin/velarto-desktop %u\n", entry.read_text())

        d.start_shell("--autostart")
        wait_for(lambda: d.reports("/me"), what="the hidden main window on /me")
        env = dict(d.env, XDG_DATA_DIRS=f"{prefix / 'share'}:/usr/share")
        link = "velarto://auth-callback?code=from-the-desktop"
        # The desktop's own opener (the harness puts a recording one first on PATH).
        opened = subprocess.run(["/usr/bin/xdg-open", link], env=env, capture_output=True,
                                text=True, timeout=30 * PATIENCE)
        self.assertEqual(opened.returncode, 0, opened.stderr)
        callback = wait_for(lambda: self.desktop.requests("/auth/callback"),
                            what="the callback page")[-1]
        self.assertEqual(callback["pairs"], [["code", "from-the-desktop"]])
        self.assertIsNone(d.shell.poll(), "the running instance took the link")


if __name__ == "__main__":
    unittest.main(verbosity=2)
