"""Start-up, the main window, a second launch and the navigation policy, on the real shell."""

import time
import unittest

from harness import DesktopTest, wait_for

# Centres of the tiles of the demo service's "/me" page, in page pixels.
MAILTO = (124, 46)
GITHUB_HAND_OFF = (124, 122)
CUSTOM_SCHEME = (124, 198)
OTHER_ORIGIN = (356, 198)


def global_value(report, name):
    entry = report["globals"][name]
    return entry["type"], entry["value"]


class OrdinaryStart(DesktopTest):
    def test_splash_then_main_window_on_me(self):
        d = self.desktop
        d.delay_page("/me", 2.0)  # a slow network keeps the splash up long enough to see it
        d.start_shell()

        wait_for(lambda: d.viewable("splash"), what="the splash window")
        self.assertFalse(d.viewable("main"), "the main window waits hidden behind the splash")
        d.screenshot("startup-splash")

        wait_for(lambda: d.viewable("main") and d.window("splash") is None,
                 what="the main window to replace the splash")
        d.screenshot("startup-main")

        report = wait_for(lambda: d.reports("/me"), what="the /me page report")[-1]
        self.assertEqual(global_value(report, "__VELARTO_DESKTOP__"), ("boolean", True))
        self.assertEqual(global_value(report, "__VELARTO_DESKTOP_WINDOW__"), ("string", "main"))
        self.assertEqual(global_value(report, "__VELARTO_DESKTOP_INTEGRATION_CALLBACK__"),
                         ("boolean", True))
        self.assertTrue(report["tamper"]["unchanged"], report["tamper"])
        # The bridge is for the top frame only: the service page's own iframe sees nothing.
        frame = wait_for(lambda: d.reports("/frame", frame="sub"), what="the iframe report")[-1]
        self.assertEqual(global_value(frame, "__VELARTO_DESKTOP__"), ("undefined", None))
        # The service's pages are remote content: the shell refuses every command they send.
        command = wait_for(lambda: d.reports("/me", event="command"),
                           what="the page's command outcome")[-1]
        self.assertEqual((command["outcome"], command["message"]),
                         ("refused", 'plugin:app|name not allowed on window "main"'))

    def test_the_service_windows_share_one_web_process(self):
        d = self.desktop
        d.start_shell()
        for path in ("/me", "/desktop/notify", "/desktop/quick-capture", "/desktop/task-preview"):
            wait_for(lambda: d.reports(path), what=f"the {path} page report")
        wait_for(lambda: d.window("splash") is None, what="the splash to go")
        # The splash's own page had a process of its own; it ends with the splash.
        wait_for(lambda: len(d.web_processes()) == 1, what="one web process for the service windows")

    def test_the_main_page_loads_before_the_popups_pages(self):
        d = self.desktop
        d.delay_page("/me", 2.0)
        d.start_shell()
        popups = ("/desktop/notify", "/desktop/quick-capture", "/desktop/task-preview")
        for path in popups:
            wait_for(lambda: d.reports(path), what=f"the {path} page report")
        answered = d.requests("/me")[0]["t"] + 2.0
        for path in popups:
            self.assertGreater(d.requests(path)[0]["t"], answered,
                               f"{path} was asked for before the main window's page had come")

    def test_offline_start_keeps_the_splash(self):
        d = self.desktop
        d.stop_service()
        d.start_shell()
        wait_for(lambda: d.viewable("splash"), what="the splash window")
        time.sleep(3)  # long enough for a load to fail and be retried; nothing must end the splash
        self.assertTrue(d.viewable("splash"))
        self.assertFalse(d.viewable("main"))


class LinksInTheMainWindow(DesktopTest):
    def start_on_me(self):
        d = self.desktop
        d.start_shell()
        wait_for(lambda: d.viewable("main") and d.reports("/me"), what="the main window on /me")
        return d.window("main")

    def main_window_loads(self):
        # The main window's own: the popups' pages load once its page has finished, so theirs may
        # still be coming in.
        return len(self.desktop.reports(window="main"))

    def assert_stays_on_me(self, loads_before):
        # A cancelled navigation loads nothing: no new page report after the click.
        time.sleep(1)
        self.assertEqual(self.main_window_loads(), loads_before)

    def test_mail_and_sign_in_go_to_the_system_and_custom_schemes_go_nowhere(self):
        d = self.desktop
        main = self.start_on_me()
        loads = self.main_window_loads()

        d.click(main, *MAILTO)
        opened = wait_for(d.opened, what="the mail link handed to the opener")
        self.assertEqual(len(opened), 1)
        self.assertRegex(opened[0], r"^1:mailto:")

        d.click(main, *GITHUB_HAND_OFF)
        opened = wait_for(lambda: len(d.opened()) == 2 and d.opened(), what="the sign-in hand-off")
        self.assertRegex(opened[1], r"^1:https://github\.com/login/oauth/authorize\?")

        d.click(main, *CUSTOM_SCHEME)
        self.assert_stays_on_me(loads)
        self.assertEqual(len(d.opened()), 2, "a custom-scheme link opens nothing")
        self.assertFalse(d.requests("/auth/desktop-oauth"), "the hand-off page is never loaded")
        self.assertEqual(d.window("main").x, main.x, "the window does not move")

    def test_the_services_sign_in_still_hands_off_after_a_request(self):
        # The click's activation carries through the page's request to the navigation after it.
        d = self.desktop
        main = self.start_on_me()
        x, y, width, height = d.reports("/me")[-1]["rects"]["oauth-after-request"]
        d.click(main, x + width // 2, y + height // 2)
        opened = wait_for(d.opened, what="the sign-in hand-off")
        self.assertEqual(len(opened), 1)
        self.assertRegex(opened[0], r"^1:https://github\.com/login/oauth/authorize\?")
        self.assertTrue(d.requests("/me/tasks"), "the request came first")
        self.assertFalse(d.requests("/auth/desktop-oauth"), "the hand-off page is never loaded")

    def test_a_page_of_another_origin_sees_no_bridge(self):
        d = self.desktop
        main = self.start_on_me()
        d.click(main, *OTHER_ORIGIN)
        report = wait_for(lambda: d.reports("/other", host="127.0.0.1"),
                          what="the other origin's page")[-1]
        for name in ("__VELARTO_DESKTOP__", "__VELARTO_DESKTOP_WINDOW__",
                     "__VELARTO_DESKTOP_INTEGRATION_CALLBACK__"):
            self.assertEqual(global_value(report, name), ("undefined", None), name)


class BackgroundStart(DesktopTest):
    def test_autostart_shows_no_splash_and_keeps_main_hidden(self):
        d = self.desktop
        d.start_shell("--autostart")

        def loaded_without_splash():
            self.assertIsNone(d.window("splash"), "no splash on a start at login")
            return d.reports("/me")

        wait_for(loaded_without_splash, what="the hidden main window to load /me")
        time.sleep(0.5)
        self.assertIsNone(d.window("splash"))
        self.assertFalse(d.viewable("main"))

    def test_second_launch_shows_the_running_main_window(self):
        d = self.desktop
        d.start_shell("--autostart")
        wait_for(lambda: d.reports("/me"), what="the hidden main window to load /me")
        pages_before = len(d.requests("/me"))

        second = d.launch_again()
        self.assertEqual(second.returncode, 0, second.stderr)
        wait_for(lambda: d.viewable("main"), what="the main window shown by the second launch")
        time.sleep(0.5)
        self.assertEqual(len(d.requests("/me")), pages_before, "showing does not reload")
        self.assertIsNone(d.shell.poll(), "the first instance keeps running")


if __name__ == "__main__":
    unittest.main(verbosity=2)
