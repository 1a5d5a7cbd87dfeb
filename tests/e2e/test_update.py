"""The shell updating itself as a user installed it: the bundle installed per user with its own
installer, started from its desktop entry, downloads a signed package from the service's Linux
endpoint, puts it in place (through pkexec where the folder is not the user's) and restarts into
the new version; the Debian package leaves updates to the package manager."""

import base64
import filecmp
import os
import platform
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import (CA_DIR, NEXT_SHELL, PATIENCE, REPO, SHELL, UPDATE_KEY, DesktopTest, run,
                     wait_for)

NEXT_VERSION = "0.2.8"
ARCH = platform.machine()
ENTRY = "com.velarto.desktop.desktop"


def make_package(build: Path, out: Path, kind: str, key: Path | None = None) -> Path:
    """Runs the project's packaging script on a build and gives the package it made."""
    sign = ["--sign", str(key)] if key else []
    made = subprocess.run([str(REPO / "scripts/package"), "--build", str(build), "--out", str(out),
                           *sign, kind], capture_output=True, text=True, check=True)
    return Path([line for line in made.stdout.split() if not line.endswith(".minisig")][-1])


class Packages:
    """The packages every test here uses, made once: this version's bundle and Debian package,
    and the next version's bundle signed with the update key and with another one."""
    made: Path | None = None

    @classmethod
    def make(cls) -> Path:
        if cls.made is None:
            cls.made = Path(tempfile.mkdtemp(prefix="velarto-packages-"))
            keys = cls.made / "other-key"
            keys.mkdir()
            subprocess.run(["minisign", "-G", "-W", "-f", "-p", str(keys / "key.pub"), "-s",
                            str(keys / "key.sec")], check=True, capture_output=True)
            make_package(SHELL.parents[1], cls.made / "current", "bundle")
            make_package(SHELL.parents[1], cls.made / "current", "deb")
            make_package(NEXT_SHELL.parents[1], cls.made / "next", "bundle", UPDATE_KEY)
            make_package(NEXT_SHELL.parents[1], cls.made / "other", "bundle", keys / "key.sec")
        return cls.made

    @classmethod
    def remove(cls):
        if cls.made is not None:
            shutil.rmtree(cls.made, ignore_errors=True)
            cls.made = None


def tearDownModule():
    Packages.remove()


class UpdateTest(DesktopTest):
    def setUp(self):
        super().setUp()
        if not NEXT_SHELL.is_file() or not UPDATE_KEY.is_file():
            self.skipTest("VELARTO_E2E_NEXT_SHELL and VELARTO_E2E_UPDATE_KEY name no build")
        self.packages = Packages.make()

    def offer(self, signed_by: str, platform_key: str):
        """Puts the next version's bundle on the service and has it offer that version."""
        d = self.desktop
        package = next((self.packages / signed_by).glob("*.tar.gz"))
        downloads = CA_DIR / "downloads"
        downloads.mkdir(exist_ok=True)
        shutil.copy(package, downloads / package.name)
        signature = base64.b64encode(Path(f"{package}.minisig").read_bytes()).decode()
        d.offer_update({"version": f"v{NEXT_VERSION}", "platforms": {
            platform_key: {"url": f"https://localhost/downloads/{package.name}",
                           "signature": signature}}})
        self.download_path = f"/downloads/{package.name}"

    def check_from_tray(self, endpoint: str):
        d = self.desktop
        wait_for(lambda: d.reports("/me"), what="the hidden main window on /me")
        self.pages_before = len(d.requests("/me"))
        tray = d.tray()
        tray.click("Check for Updates")
        wait_for(lambda: d.requests(endpoint), what=f"the update check at {endpoint}")
        return tray

    def answer_dialog(self, title: str, key: str = "Escape"):
        """Answers a dialog of the shell; Escape is "Close"."""
        dialog = wait_for(lambda: run("xdotool", "search", "--name", title).split(),
                          what=f"the dialog {title!r}")[0]
        run("xdotool", "windowactivate", "--sync", dialog)
        run("xdotool", "key", "--window", dialog, key)


class SelfUpdatingBundle(UpdateTest):
    ENDPOINT = f"/api/desktop/update/linux/{ARCH}/bundle"

    def setUp(self):
        super().setUp()
        d = self.desktop
        d.env["LANGUAGE"] = "en"
        unpacked = d.tmp / "unpacked"
        unpacked.mkdir()
        tarball = next((self.packages / "current").glob("*.tar.gz"))
        subprocess.run(["tar", "xzf", str(tarball), "-C", str(unpacked)], check=True)
        (top,) = unpacked.iterdir()
        installed = subprocess.run([str(top / "install")], env=d.env, capture_output=True,
                                   text=True)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        self.opt = d.home / ".local/opt"
        self.program = self.opt / "velarto-desktop/bin/velarto-desktop"
        self.entry = d.home / ".local/share/applications" / ENTRY
        self.first_program = d.tmp / "first-program"
        shutil.copy2(self.program, self.first_program)
        # What the restarted shell must run: the program of the next version's bundle.
        self.next_program = d.tmp / "next"
        self.next_program.mkdir()
        next_tarball = next((self.packages / "next").glob("*.tar.gz"))
        subprocess.run(["tar", "xzf", str(next_tarball), "-C", str(self.next_program),
                        "--wildcards", "*/bin/velarto-desktop"], check=True)
        (self.next_program,) = self.next_program.glob("*/bin/velarto-desktop")

    def start_from_entry(self, wrapper: list[str] | None = None):
        """Starts the shell as the desktop would from its entry, hidden at login."""
        exec_line = next(line for line in self.entry.read_text().splitlines()
                         if line.startswith("Exec="))
        program, field = exec_line.removeprefix("Exec=").split(" ")
        self.assertEqual((Path(program), field), (self.program, "%u"))
        self.desktop.start_panel()
        self.desktop.start_shell("--autostart", program=Path(program), wrapper=wrapper)

    def runs(self, program: Path) -> bool:
        """Whether the shell process now runs the bundle's program and that program is
        `program`: until the process executes it again, it runs the file the install replaced."""
        running = os.stat(f"/proc/{self.desktop.shell.pid}/exe")
        installed = os.stat(self.program)
        return ((running.st_dev, running.st_ino) == (installed.st_dev, installed.st_ino)
                and filecmp.cmp(self.program, program, shallow=False))

    def expect_restarted_into_next_version(self):
        d = self.desktop
        wait_for(lambda: self.runs(self.next_program), timeout=60,
                 what="the shell to restart into version 0.2.8")
        wait_for(lambda: len(d.requests("/me")) > self.pages_before, timeout=60,
                 what="the restarted shell's pages")
        self.assertIsNone(d.shell.poll(), "the same process carries on as the new version")
        self.assertEqual(sorted(p.name for p in self.opt.iterdir()), ["velarto-desktop"],
                         "nothing is left beside the bundle")
        self.assertNotIn("update check failed", d.shell_errors())
        self.assertEqual(len(d.requests(self.download_path)), 1)

    def test_the_installed_bundle_updates_itself_and_its_entry_and_handler_still_work(self):
        d = self.desktop
        self.offer("next", f"linux-{ARCH}-bundle")
        self.start_from_entry()
        self.check_from_tray(self.ENDPOINT)
        self.expect_restarted_into_next_version()
        self.assertIn("velarto-updater/0.2.7", d.requests(self.download_path)[0]["user_agent"])

        # The desktop still starts the shell from its entry and hands it velarto: links.
        link = "velarto://auth-callback?code=after-the-update"
        opened = subprocess.run(["/usr/bin/xdg-open", link], env=d.env, capture_output=True,
                                text=True, timeout=30 * PATIENCE)
        self.assertEqual(opened.returncode, 0, opened.stderr)
        callback = wait_for(lambda: d.requests("/auth/callback"), what="the callback page")[-1]
        self.assertEqual(callback["pairs"], [["code", "after-the-update"]])
        self.assertIsNone(d.shell.poll(), "the running instance took the link")

    def test_the_restart_does_not_hand_over_the_link_the_shell_was_started_with_again(self):
        d = self.desktop
        self.offer("next", f"linux-{ARCH}-bundle")
        # Started by a sign-in link, as the browser starts the shell when it is not running, and
        # for the task preview, as a key bound to the command line starts it.
        d.start_panel()
        d.start_shell("--task-preview", "velarto://auth-callback?code=first-launch",
                      program=self.program)
        wait_for(lambda: d.requests("/auth/callback"), what="the link's callback page")
        wait_for(lambda: d.viewable("preview"), what="the task preview")
        self.pages_before = len(d.requests("/me"))
        main_pages_before = len(d.reports("/me"))
        d.tray().click("Check for Updates")
        self.expect_restarted_into_next_version()
        wait_for(lambda: len(d.reports("/me")) > main_pages_before,
                 what="the restarted shell's main window on /me")
        self.assertEqual([r["pairs"] for r in d.requests("/auth/callback")],
                         [[["code", "first-launch"]]], "the code went to the service once")
        self.assertFalse(d.viewable("preview"), "the restart opens no popup")

    def test_a_package_signed_by_another_key_is_refused_and_the_bundle_is_untouched(self):
        d = self.desktop
        self.offer("other", f"linux-{ARCH}-bundle")
        self.start_from_entry()
        tray = self.check_from_tray(self.ENDPOINT)
        wait_for(lambda: "[velarto] update check failed: " in d.shell_errors(), timeout=30,
                 what="the refused package reported")
        self.answer_dialog("Couldn't check for updates")
        wait_for(lambda: tray.entry("Check for Updates")["enabled"], what="the item back")
        self.assertTrue(filecmp.cmp(self.program, self.first_program, shallow=False),
                        "the bundle is untouched")
        self.assertEqual(sorted(p.name for p in self.opt.iterdir()), ["velarto-desktop"])
        self.assertEqual(d.opened(), [], "Close opens nothing")
        self.assertIsNone(d.shell.poll())
        self.assertTrue(self.runs(self.first_program), "never restarted")
        self.assertEqual(len(d.requests("/me")), self.pages_before)

    def start_read_only(self, pkexec_script: str):
        """Starts the shell where its bundle's folder is read-only, as a folder of the
        administrator's is to a user, with a stand-in pkexec first on PATH."""
        pkexec = self.desktop.bin / "pkexec"
        pkexec.write_text("#!/bin/sh\n" + pkexec_script)
        pkexec.chmod(0o755)
        script = ('set -e; mount --make-rprivate /; mount --bind "$1" "$1"; '
                  'mount -o remount,bind,ro "$1"; shift; exec "$@"')
        self.start_from_entry(wrapper=["unshare", "-m", "sh", "-c", script, "read-only",
                                       str(self.opt)])

    def test_an_unwritable_bundle_is_updated_with_the_administrators_consent(self):
        # The stand-in grants the rights by making the folder writable again, then runs the
        # command as pkexec would.
        self.offer("next", f"linux-{ARCH}-bundle")
        self.start_read_only(f"mount -o remount,bind,rw '{self.opt}'\nexec \"$@\"\n")
        self.check_from_tray(self.ENDPOINT)
        self.expect_restarted_into_next_version()

    def test_a_refused_administrator_request_keeps_the_bundle_and_offers_the_restart(self):
        d = self.desktop
        self.offer("next", f"linux-{ARCH}-bundle")
        self.start_read_only(f"touch '{d.tmp}/pkexec-asked'\nexit 126\n")
        tray = self.check_from_tray(self.ENDPOINT)
        wait_for(lambda: "Authentication failed or was cancelled" in d.shell_errors(), timeout=60,
                 what="the refusal reported")
        self.assertIn("[velarto] failed to install update 0.2.8: Authentication failed or was "
                      "cancelled", d.shell_errors())
        self.assertTrue((d.tmp / "pkexec-asked").exists())
        wait_for(lambda: tray.entry("Restart to Update (0.2.8)")["enabled"],
                 what="the restart still offered")
        self.assertTrue(filecmp.cmp(self.program, self.first_program, shallow=False))
        self.assertTrue(self.runs(self.first_program), "never restarted")
        self.assertIsNone(d.shell.poll())


    def test_the_privileged_install_command_trusts_nothing_its_caller_says(self):
        """What pkexec runs: the installed program checks the package on its standard input
        against its own key and version before it touches its bundle."""
        def signed(by: str) -> tuple[bytes, str]:
            package = next((self.packages / by).glob("*.tar.gz"))
            signature = base64.b64encode(Path(f"{package}.minisig").read_bytes()).decode()
            return package.read_bytes(), signature

        def install(package: bytes, signature: str, version: str):
            return subprocess.run([str(self.program), "--install-update", signature, version],
                                  input=package, capture_output=True, timeout=60 * PATIENCE)

        good, good_signature = signed("next")
        other, other_signature = signed("other")
        refusals = [
            (other, other_signature, NEXT_VERSION),  # not the publisher's key
            (good + b"\0", good_signature, NEXT_VERSION),  # bytes the signature does not cover
            (good, good_signature, "0.2.7"),  # not newer than the installed program
            (good, good_signature, "0.2.9"),  # not the version the signature names
        ]
        for package, signature, version in refusals:
            with self.subTest(version=version, signature=signature[:12]):
                refused = install(package, signature, version)
                self.assertEqual(refused.returncode, 1)
                self.assertIn(b"[velarto] failed to install update: ", refused.stderr)
                self.assertTrue(filecmp.cmp(self.program, self.first_program, shallow=False))
        installed = install(good, good_signature, NEXT_VERSION)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        self.assertTrue(filecmp.cmp(self.program, self.next_program, shallow=False))
        self.assertEqual(sorted(p.name for p in self.opt.iterdir()), ["velarto-desktop"])


class DebianPackage(UpdateTest):
    """Installed from the .deb, the shell leaves updates to the package manager."""

    def test_a_check_finds_the_new_version_and_points_to_the_package_manager(self):
        d = self.desktop
        d.env["LANGUAGE"] = "en"
        root = d.tmp / "root"
        deb = next((self.packages / "current").glob("*.deb"))
        subprocess.run(["dpkg-deb", "-x", str(deb), str(root)], check=True)
        self.offer("next", f"linux-{ARCH}")
        d.start_panel()
        d.start_shell("--autostart", program=root / "usr/bin/velarto-desktop")
        tray = self.check_from_tray(f"/api/desktop/update/linux/{ARCH}/deb")
        self.answer_dialog(f"velarto {NEXT_VERSION} is available")
        wait_for(lambda: tray.entry("Check for Updates")["enabled"], what="the item back")
        self.assertEqual(d.requests(self.download_path), [], "nothing is downloaded")
        self.assertEqual(d.opened(), [], "Close opens nothing")
        self.assertIsNone(d.shell.poll(), "no restart")
        self.assertNotIn("update", d.shell_errors())


if __name__ == "__main__":
    unittest.main(verbosity=2)
