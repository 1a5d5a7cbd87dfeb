"""Pages not of the service origin are hostile. What a frame of another origin does without the
user's act must not reach the user's files, nor learn that it runs in the shell; what the web
views keep is the user's alone; and the web processes that run such pages are confined."""

import contextlib
import os
import subprocess
import unittest
from pathlib import Path

from harness import SHELL, Desktop, wait_for

OTHER_ORIGIN = "https://127.0.0.1"
# The shell as a user with the usual umask starts it: without the shell's own care, what it
# creates is readable by everyone.
USUAL_UMASK = ["sh", "-c", 'umask 022 && exec "$@"', "usual-umask"]
NOBODY = 65534


def hostile_frame(name: str, query: str = "") -> str:
    """A hostile page of the other origin (see HOSTILE_PAGES in demo/service.py)."""
    return f"{OTHER_ORIGIN}/hostile/{name}{query}"


def frame_reports(d: Desktop, name: str, event: str = "load") -> list[dict]:
    return d.reports(f"/hostile/{name}", event=event, frame="sub", host="127.0.0.1")


def start_with_frame(d: Desktop, name: str, query: str = "") -> dict:
    """Starts the shell with the hidden main window on /me, which embeds the hostile page `name`;
    returns the page's "ran" report once its script has done its thing."""
    d.embed_frame("/me", hostile_frame(name, query))
    d.start_shell("--autostart")
    wait_for(lambda: d.reports("/me"), what="the main window on /me")
    return wait_for(lambda: frame_reports(d, name, "ran"), what=f"the {name} frame's script")[-1]


def settle(d: Desktop):
    """Lets whatever the pages set off run its course: a second launch shows the hidden main
    window, and its page reports that it became visible only after the shell and the web process
    handled everything before."""
    second = d.launch_again()
    if second.returncode != 0:
        raise AssertionError(second.stderr)
    wait_for(lambda: [r for r in d.reports("/me", event="visibility")
                      if r["visibility"] == "visible"], what="the main window's page shown")


def mode(path: Path) -> int:
    return path.stat().st_mode & 0o7777


def readable_by_nobody(path: Path) -> bool:
    """Whether another user (nobody, with no groups) can read `path` (list it, if a folder)."""
    command = ["ls", str(path)] if path.is_dir() else ["cat", str(path)]
    return subprocess.run(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
                           *command], capture_output=True).returncode == 0


class HostileFrameTest(unittest.TestCase):
    """Each desktop of a test is made with `fresh_desktop`, one at a time (the service holds its
    port)."""

    def setUp(self):
        if not SHELL.is_file():
            self.skipTest("VELARTO_E2E_SHELL does not name the shell binary")
        probe = subprocess.run(["unshare", "-m", "true"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("no mount namespace here: " + probe.stderr.decode().strip())

    @contextlib.contextmanager
    def fresh_desktop(self):
        d = Desktop()
        try:
            yield d
        finally:
            d.close()


class SavesNothing(HostileFrameTest):
    NAME = "notes.txt"

    def test_a_frame_of_another_origin_without_a_click(self):
        # With no user folders named, downloads would go to ~/Downloads or the home folder;
        # with a user-dirs file, to the download folder it names.
        for user_dirs in (False, True):
            with self.subTest(user_dirs=user_dirs), self.fresh_desktop() as d:
                self.try_to_save(d, user_dirs)

    def try_to_save(self, d: Desktop, user_dirs: bool):
        folders = [d.home, d.home / "Downloads"]
        if user_dirs:
            (d.home / ".config").mkdir()
            (d.home / ".config/user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Fetched"\n')
            folders.append(d.home / "Fetched")
        # A file of the user's own under the name the page picks, where a download would land.
        for folder in folders:
            folder.mkdir(exist_ok=True)
            (folder / self.NAME).write_text(f"the user's own, in {folder.name}\n")
        before = self.files_in(folders)

        ran = start_with_frame(d, "download", f"?name={self.NAME}")
        self.assertEqual(ran["did"],
                         ["attachment", "unknown type", "download link", "blob download link"])
        # The links fetch nothing: WebKit does not follow a download link that a cross-origin
        # frame clicks by script, and the shell's navigation policy lets no blob: URL load.
        wait_for(lambda: len(d.requests(f"/hostile/file/{self.NAME}")) >= 2,
                 what="the attachment and the unknown type requested")
        settle(d)

        self.assertEqual(self.files_in(folders), before, "nothing appears, changes or goes")
        stray = [str(p) for p in d.home.rglob("*")
                 if p.name.startswith("notes") or p.name.endswith(".wkdownload")]
        self.assertEqual(sorted(stray), sorted(str(f / self.NAME) for f in folders))
        self.assertIsNone(d.shell.poll(), "the shell keeps running")

    @staticmethod
    def files_in(folders: list[Path]) -> dict[str, bytes]:
        """The plain files directly in `folders`, with their contents."""
        return {str(p): p.read_bytes() for folder in folders if folder.is_dir()
                for p in folder.iterdir() if p.is_file() and not p.is_symlink()}


class PrivateData(HostileFrameTest):
    """The views' data (cookies, storage) and cache, and the application's data folder."""

    @staticmethod
    def folders(d: Desktop) -> list[Path]:
        data = d.home / ".local/share/com.velarto.desktop"
        cache = d.home / ".cache/com.velarto.desktop"
        return [data, data / "web", cache, cache / "web"]

    def start(self, d: Desktop):
        """Starts the shell under the usual umask and waits until the service page's local storage
        is on disk."""
        d.start_shell("--autostart", wrapper=USUAL_UMASK)
        wait_for(lambda: d.reports("/me"), what="the main window on /me")
        local_storage = self.folders(d)[1] / "localstorage"
        wait_for(lambda: local_storage.is_dir() and list(local_storage.iterdir()),
                 what="the page's local storage written to disk")

    def test_what_the_views_keep_is_the_users_alone(self):
        for found in ("no folders", "folders open to all"):
            with self.subTest(found=found), self.fresh_desktop() as d:
                self.keep_private(d, found)

    def keep_private(self, d: Desktop, found: str):
        folders = self.folders(d)
        if found == "folders open to all":
            for folder in [d.home / ".local", d.home / ".local/share", d.home / ".cache",
                           *folders]:
                folder.mkdir(exist_ok=True)
                folder.chmod(0o755)
        # Only the shell's folders may keep others out: the test's own folder lets them by.
        d.tmp.chmod(0o755)
        d.home.chmod(0o755)

        self.start(d)
        self.assertEqual({str(f): oct(mode(f)) for f in folders},
                         {str(f): "0o700" for f in folders})
        if os.geteuid() == 0:
            kept = [p for folder in folders for p in folder.rglob("*")]
            self.assertEqual([p for p in [*folders, *kept] if readable_by_nobody(p)], [],
                             "what another user can read")

    def test_a_link_in_place_of_the_data_folder_is_not_followed(self):
        with self.fresh_desktop() as d:
            data = self.folders(d)[1]
            elsewhere = d.tmp / "elsewhere"
            elsewhere.mkdir()
            elsewhere.chmod(0o755)
            data.parent.mkdir(parents=True)
            data.symlink_to(elsewhere)

            d.start_shell("--autostart", wrapper=USUAL_UMASK)
            wait_for(lambda: "[velarto] web data is kept in memory only: "
                     f"{data}: a symbolic link, not a directory\n" in d.shell_errors(),
                     what="the shell to refuse the link")
            wait_for(lambda: d.reports("/me"), what="the main window on /me")
            settle(d)
            self.assertEqual((mode(elsewhere), list(elsewhere.iterdir())), (0o755, []))
            self.assertTrue(data.is_symlink())


class UserAgent(HostileFrameTest):
    def test_no_frame_can_tell_the_shell_from_a_browser(self):
        with self.fresh_desktop() as d:
            start_with_frame(d, "observe")
            frame = frame_reports(d, "observe")[-1]
            page = d.reports("/me")[-1]
            sent = [r["user_agent"] for r in d.requests("/hostile/observe") + d.requests("/me")]
        for agent in [frame["user_agent"], page["user_agent"], *sent]:
            self.assertNotIn("velarto", agent.lower())
        self.assertEqual(frame["user_agent"], page["user_agent"], "WebKit's own, for every page")
        self.assertIn("AppleWebKit/", frame["user_agent"])


class Sandbox(HostileFrameTest):
    def test_every_web_process_runs_confined(self):
        with self.fresh_desktop() as d:
            secret = d.home / "secret.txt"
            secret.write_text("the user's own\n")
            start_with_frame(d, "observe")
            processes = web_processes(d.shell.pid)
            self.assertTrue(processes, "the pages run in web processes of the shell")
            shell_mounts = os.readlink(f"/proc/{d.shell.pid}/ns/mnt")
            for pid in processes:
                with self.subTest(pid=pid):
                    self.assertIn("Seccomp:\t2\n", Path(f"/proc/{pid}/status").read_text())
                    self.assertNotEqual(os.readlink(f"/proc/{pid}/ns/mnt"), shell_mounts)
                    self.assertFalse(Path(f"/proc/{pid}/root{secret}").exists(),
                                     "the user's files are out of its sight")


class Launches(HostileFrameTest):
    def test_a_frame_hands_nothing_to_other_programs_without_a_click(self):
        with self.fresh_desktop() as d:
            ran = start_with_frame(d, "launch")
            self.assertEqual(ran["did"], 20)
            wait_for(lambda: d.requests("/hostile/redirect"),
                     what="the redirect to the sign-in hand-off requested")
            settle(d)
            self.assertEqual(d.opened(), [], "what the frame got the shell to open")
            self.assertFalse(d.requests("/auth/desktop-oauth"), "the hand-off page never loads")
            self.assertIsNone(d.shell.poll(), "the shell keeps running")


class PageMessages(HostileFrameTest):
    def test_only_the_top_frames_page_has_a_way_to_the_shell(self):
        with self.fresh_desktop() as d:
            ran = start_with_frame(d, "message")
            # The frame has nothing to call, and what it posts as the channel's own messages
            # goes unanswered; the service page itself still gets the shell's answer.
            self.assertEqual((ran["channel"], ran["answer"]), ("undefined", "none"))
            command = wait_for(lambda: d.reports("/me", event="command"),
                               what="the service page's command outcome")[-1]
            self.assertEqual((command["outcome"], command["message"]),
                             ("refused", 'plugin:app|name not allowed on window "main"'))


class FramesOfServicePages(HostileFrameTest):
    """What a service page may put in its frames, in the main window and in each popup."""
    FRAMES = ["about:blank", "blob", "data", "other site", "srcdoc"]
    PAGES = {"main": "/me", "capture": "/desktop/quick-capture",
             "preview": "/desktop/task-preview", "notify": "/desktop/notify"}

    def test_editors_and_widgets_frames_load_everywhere(self):
        with self.fresh_desktop() as d:
            for label, page in self.PAGES.items():
                d.embed_frame(page, f"/hostile/frames?in={label}")
            d.start_shell("--autostart")
            for label in self.PAGES:
                with self.subTest(window=label):
                    wait_for(lambda: self.loaded(d, label) == self.FRAMES,
                             what=f"the frames in the {label} window")

    def test_a_popups_frame_cannot_act_for_the_popup(self):
        with self.fresh_desktop() as d:
            d.embed_frame("/desktop/notify", "/desktop/notify?desktop-notify=dismiss")
            d.start_shell("--autostart")
            wait_for(lambda: d.viewable("notify"), what="the notification card")
            wait_for(lambda: [r for r in d.requests("/desktop/notify") if r["pairs"]],
                     what="the frame's desktop action requested")
            settle(d)
            self.assertTrue(d.viewable("notify"), "the card stays")

    @staticmethod
    def loaded(d: Desktop, label: str) -> list[str]:
        return sorted({r["what"] for r in d.reports("/hostile/frames", event="loaded", frame="sub")
                       if r["href"].endswith(f"?in={label}")})


def web_processes(ancestor: int) -> list[int]:
    """The WebKit web processes among the descendants of `ancestor`."""
    parents = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                stat = (entry / "stat").read_text()
            except OSError:
                continue
            # After the command name in parentheses: state, then the parent's pid.
            parents[int(entry.name)] = int(stat.rsplit(")", 1)[1].split()[1])

    def descends(pid: int) -> bool:
        while pid > 1:
            pid = parents.get(pid, 0)
            if pid == ancestor:
                return True
        return False

    found = []
    for pid in parents:
        try:
            name = Path(f"/proc/{pid}/comm").read_text().strip()
        except OSError:
            continue
        if name.startswith("WebKitWebProces") and descends(pid):
            found.append(pid)
    return found


if __name__ == "__main__":
    unittest.main(verbosity=2)
