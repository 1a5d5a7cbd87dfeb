"""The shell updating itself: a check picked from the tray downloads a signed package from the
service, installs it into the application bundle and restarts into the new version."""

import base64
import filecmp
import os
import shutil
import subprocess
import unittest
from pathlib import Path

from harness import CA_DIR, NEXT_SHELL, SHELL, UPDATE_KEY, DesktopTest, run, wait_for

NEXT_VERSION = "0.2.8"
PACKAGE = f"velarto-{NEXT_VERSION}.tar.gz"


class SelfUpdate(DesktopTest):
    def setUp(self):
        super().setUp()
        if not NEXT_SHELL.is_file() or not UPDATE_KEY.is_file():
            self.skipTest("VELARTO_E2E_NEXT_SHELL and VELARTO_E2E_UPDATE_KEY name no build")
        d = self.desktop
        self.apps = d.tmp / "apps"
        self.program = self.apps / "velarto.app/bin/velarto-desktop"
        self.program.parent.mkdir(parents=True)
        shutil.copy2(SHELL, self.program)

    def publish(self, key: Path):
        """Packs the next version as a bundle with `tar`, signs it with `minisign` and has the
        service offer it."""
        d = self.desktop
        stage = d.tmp / "stage"
        (stage / "velarto.app/bin").mkdir(parents=True)
        shutil.copy2(NEXT_SHELL, stage / "velarto.app/bin/velarto-desktop")
        downloads = CA_DIR / "downloads"
        downloads.mkdir(exist_ok=True)
        package = downloads / PACKAGE
        subprocess.run(["tar", "czf", str(package), "-C", str(stage), "velarto.app"], check=True)
        subprocess.run(["minisign", "-S", "-s", str(key), "-m", str(package), "-x",
                        str(d.tmp / "package.minisig"), "-t", f"version:{NEXT_VERSION}"],
                       check=True, capture_output=True)
        signature = base64.b64encode((d.tmp / "package.minisig").read_bytes()).decode()
        d.offer_update({"version": f"v{NEXT_VERSION}", "platforms": {
            "darwin-x86_64-app": {"url": f"https://localhost/downloads/{PACKAGE}",
                                  "signature": signature}}})

    def start_and_check(self):
        d = self.desktop
        d.env["LANGUAGE"] = "en"
        d.start_panel()
        d.start_shell("--autostart", program=self.program)
        wait_for(lambda: d.reports("/me"), what="the hidden main window on /me")
        self.pages_before = len(d.requests("/me"))
        tray = d.tray()
        tray.click("Check for Updates")
        wait_for(lambda: d.requests("/api/desktop/update/darwin/x86_64/app"),
                 what="the update check")
        return tray

    def runs(self, shell: Path) -> bool:
        """Whether the shell process now runs the bundle's program and that program is `shell`:
        until the process executes it again, it runs the file that the install replaced."""
        running = os.stat(f"/proc/{self.desktop.shell.pid}/exe")
        program = os.stat(self.program)
        return ((running.st_dev, running.st_ino) == (program.st_dev, program.st_ino)
                and filecmp.cmp(self.program, shell, shallow=False))

    def test_a_manual_check_installs_the_signed_package_and_restarts_into_it(self):
        d = self.desktop
        self.publish(UPDATE_KEY)
        self.assertEqual(d.requests("/me"), [])
        self.start_and_check()
        wait_for(lambda: self.runs(NEXT_SHELL), timeout=60,
                 what="the shell to restart into version 0.2.8")
        wait_for(lambda: len(d.requests("/me")) > self.pages_before, timeout=60,
                 what="the restarted shell's pages")
        self.assertTrue(self.runs(NEXT_SHELL), "the bundle holds the new program")
        self.assertEqual(sorted(p.name for p in self.apps.iterdir()), ["velarto.app"],
                         "nothing is left beside the bundle")
        self.assertIsNone(d.shell.poll(), "the same process carries on as the new version")
        self.assertNotIn("update check failed", d.shell_errors())
        downloads = d.requests(f"/downloads/{PACKAGE}")
        self.assertEqual(len(downloads), 1)
        self.assertIn("velarto-updater/0.2.7", downloads[0]["user_agent"])

    def test_a_package_signed_by_another_key_is_refused_and_the_bundle_is_untouched(self):
        d = self.desktop
        other = d.tmp / "other"
        other.mkdir()
        subprocess.run(["minisign", "-G", "-W", "-f", "-p", str(other / "key.pub"), "-s",
                        str(other / "key.sec")], check=True, capture_output=True)
        self.publish(other / "key.sec")
        tray = self.start_and_check()
        wait_for(lambda: "[velarto] update check failed: " in d.shell_errors(), timeout=30,
                 what="the refused package reported")
        # The warning stays up until the user answers it; Escape is "Close".
        dialog = wait_for(lambda: run("xdotool", "search", "--name",
                                      "Couldn't check for updates").split(),
                          what="the check-failed dialog")[0]
        run("xdotool", "windowactivate", "--sync", dialog)
        run("xdotool", "key", "--window", dialog, "Escape")
        wait_for(lambda: tray.entry("Check for Updates")["enabled"], what="the item back")
        self.assertTrue(filecmp.cmp(self.program, SHELL, shallow=False), "the bundle is untouched")
        self.assertEqual(sorted(p.name for p in self.apps.iterdir()), ["velarto.app"])
        self.assertEqual(d.opened(), [], "Close opens nothing")
        self.assertIsNone(d.shell.poll())
        self.assertTrue(self.runs(SHELL), "still the first version, never restarted")
        self.assertEqual(len(d.requests("/me")), self.pages_before)


if __name__ == "__main__":
    unittest.main(verbosity=2)
