"""New windows the service's pages ask for, on the real shell: an allowed one shows its page in a
window of its own, a plain page without the desktop bridge, and the page that asked stays as it
was; a refused one goes to the system's opener."""

import unittest

from harness import DesktopTest, wait_for

# Centres of the tiles of the demo service's "/me" page, in page pixels.
BLANK_SERVICE = (588, 198)
BLANK_OUTSIDE = (124, 274)
WINDOW_OPEN_SERVICE = (356, 274)
WINDOW_OPEN_OUTSIDE = (588, 274)
# The quick capture panel's target=_blank link to a service page.
CAPTURE = "super+shift+space"
CAPTURE_BLANK_SERVICE = (396, 82)
# The title of the page those links open (/me/tasks).
TASKS_TITLE = "velarto — tasks"
BRIDGE = ("__VELARTO_DESKTOP__", "__VELARTO_DESKTOP_WINDOW__",
          "__VELARTO_DESKTOP_INTEGRATION_CALLBACK__")


def centre(report, element):
    x, y, width, height = report["rects"][element]
    return x + width // 2, y + height // 2


class NewWindows(DesktopTest):
    def opened_page(self, query):
        """The load report of the page /me/tasks?`query`, which exactly one window loads."""
        d = self.desktop
        return wait_for(lambda: [r for r in d.reports("/me/tasks")
                                 if r["href"].endswith("?" + query)],
                        what=f"/me/tasks?{query} to load")[-1]

    def assert_plain_page_in_a_window_of_its_own(self, report):
        """The page the report came from shows in a new window of the shell, without the desktop
        bridge or a way to send the shell commands; returns that window."""
        self.assertIsNone(report["window"], "the page loaded in the window that asked for it")
        self.assertEqual({name: report["globals"][name]["type"] for name in BRIDGE},
                         dict.fromkeys(BRIDGE, "undefined"))
        self.assertFalse(report["page_channel"])
        window = wait_for(lambda: self.desktop.windows_titled(TASKS_TITLE),
                          what="a window showing the page")
        self.assertEqual(len(window), 1)
        return window[0]

    def loads_in(self, label):
        """The pages the window labelled `label` loaded, by the label its bridge gives them."""
        return [r["href"] for r in self.desktop.reports() if r["window"] == label]

    def pings(self):
        """Clicks on the ping button of /me that reached its page."""
        return [r for r in self.desktop.reports("/me", event="click") if r["id"] == "ping"]

    def test_the_main_window_opens_service_pages_in_new_windows_and_keeps_its_page(self):
        d = self.desktop
        d.start_shell()
        wait_for(lambda: d.viewable("main") and d.reports("/me"), what="the main window on /me")
        main = d.window("main")
        me = d.reports("/me")[-1]
        cases = [
            # (how the page asks, the tile it is on, the query of the page it opens)
            ("a target=_blank link", BLANK_SERVICE, "from=blank"),
            ("window.open", WINDOW_OPEN_SERVICE, "from=window-open"),
        ]
        for how, tile, query in cases:
            with self.subTest(how):
                d.activate(main)
                d.click(main, *tile)
                report = self.opened_page(query)
                opened = self.assert_plain_page_in_a_window_of_its_own(report)
                wait_for(lambda: len(d.web_processes()) == 1,
                         what="the new window's page in the main window's web process")

                # The main window still shows the same document of /me.
                pings = len(self.pings())
                d.activate(main)
                d.click(main, *centre(me, "ping"))
                ping = wait_for(lambda: self.pings()[pings:],
                                what="the main window's page to report the click")[-1]
                self.assertEqual((ping["href"], ping["document_id"]),
                                 (me["href"], me["document_id"]))

                # The page closes its own window.
                d.activate(opened)
                d.click(opened, *centre(report, "close-window"))
                wait_for(lambda: not d.windows_titled(TASKS_TITLE), what="the new window to close")

        # A new window for another site is refused and handed to the system, once, as before.
        refused = [(BLANK_OUTSIDE, "1:https://127.0.0.1/other?from=blank"),
                   (WINDOW_OPEN_OUTSIDE, "1:https://127.0.0.1/other?from=window-open")]
        for tile, handed_over in refused:
            d.activate(main)
            d.click(main, *tile)
            wait_for(lambda: handed_over in d.opened(), what=f"{handed_over} handed to the opener")
        self.assertEqual(d.opened(), [url for _, url in refused])
        self.assertEqual(d.reports("/other", host="127.0.0.1"), [])
        self.assertEqual(self.loads_in("main"), [me["href"]], "the main window loaded only /me")

    def test_the_capture_panel_opens_a_service_page_in_a_new_window_and_keeps_its_page(self):
        d = self.desktop
        d.start_shell("--autostart")
        wait_for(lambda: d.reports("/desktop/quick-capture"), what="the quick capture page")
        d.press(CAPTURE)
        capture = wait_for(lambda: d.viewable("capture") and d.window("capture"),
                           what="the quick capture panel")
        panel_pages = self.loads_in("capture")
        d.click(capture, *CAPTURE_BLANK_SERVICE)
        self.assert_plain_page_in_a_window_of_its_own(self.opened_page("from=capture-blank"))
        # The shell never loads the panel's page again: it must not have left it.
        self.assertEqual(self.loads_in("capture"), panel_pages)


if __name__ == "__main__":
    unittest.main(verbosity=2)
