"""The Linux packages as a user and the system meet them: `scripts/package` makes the bundle and
the Debian package from the demo build once; the tests read them with tar, minisign, dpkg-deb and
lintian, run the bundle's installer with a home folder of their own, and install the .deb into a
throwaway dpkg root.

Paths come from the environment: VELARTO_PACKAGE_BUILD (a built shell folder),
VELARTO_E2E_UPDATE_KEY (a minisign secret key without password, its public half beside it as
.pub) and VELARTO_PACKAGE_REPO (the repository).
"""

from __future__ import annotations

import functools
import os
import re
import shutil
import subprocess
import tempfile
import types
import unittest
from pathlib import Path

BUILD = Path(os.environ.get("VELARTO_PACKAGE_BUILD", ""))
KEY = Path(os.environ.get("VELARTO_E2E_UPDATE_KEY", ""))
REPO = Path(os.environ.get("VELARTO_PACKAGE_REPO", Path(__file__).resolve().parents[2]))

APP = "com.velarto.desktop"
ICON_SIZES = ("32x32", "128x128", "256x256")


def run(*args, check=True, **kwargs) -> subprocess.CompletedProcess:
    result = subprocess.run([str(a) for a in args], capture_output=True, text=True, **kwargs)
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, args))} exited {result.returncode}:\n"
                             f"{result.stdout}{result.stderr}")
    return result


def cache_value(name: str) -> str:
    for line in (BUILD / "CMakeCache.txt").read_text().splitlines():
        if line.startswith(name + ":"):
            return line.split("=", 1)[1]
    raise AssertionError(f"{name} is not in {BUILD}/CMakeCache.txt")


def exec_key(entry: Path) -> str:
    lines = [l for l in entry.read_text().splitlines() if l.startswith("Exec=")]
    assert len(lines) == 1, lines
    return lines[0][len("Exec="):]


@functools.cache
def packed() -> types.SimpleNamespace:
    """Packs once for every test: packing is the slow part."""
    tmp = Path(tempfile.mkdtemp(prefix="velarto-packages-"))
    unittest.addModuleCleanup(shutil.rmtree, tmp)
    # Readable by every user: one case runs the installer as nobody.
    tmp.chmod(0o755)
    out = tmp / "out"
    made = run(REPO / "scripts/package", "--build", BUILD, "--out", out, "--sign", KEY,
               "all").stdout.split()
    version = cache_value("VELARTO_VERSION")
    top = f"velarto-{version}-linux-{os.uname().machine}"
    arch = run("dpkg", "--print-architecture").stdout.strip()
    p = types.SimpleNamespace(tmp=tmp, version=version, top=top, arch=arch,
                              tarball=out / f"{top}.tar.gz",
                              deb=out / f"velarto-desktop_{version}_{arch}.deb")
    assert made == [str(p.tarball), f"{p.tarball}.minisig", str(p.deb)], made
    return p


class Packages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not (BUILD / "CMakeCache.txt").is_file() or not KEY.is_file():
            raise unittest.SkipTest(
                "VELARTO_PACKAGE_BUILD and VELARTO_E2E_UPDATE_KEY name no build")
        p = packed()
        cls.tmp, cls.version, cls.top, cls.arch = p.tmp, p.version, p.top, p.arch
        cls.tarball, cls.deb = p.tarball, p.deb


class Bundle(Packages):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp(dir=self.tmp))
        self.work.chmod(0o755)
        run("tar", "-xzf", self.tarball, "-C", self.work)
        self.bundle = self.work / self.top

    def test_archive_is_one_relocatable_signed_folder(self):
        listing = run("tar", "-tvzf", self.tarball).stdout.splitlines()
        names = [line.split()[-1] for line in listing]
        self.assertEqual({n.split("/")[0] for n in names}, {self.top})
        modes = {line.split()[-1]: line.split()[0] for line in listing}
        for executable in ("bin/velarto-desktop", "install"):
            self.assertRegex(modes[f"{self.top}/{executable}"], r"^-rwxr-xr-x$")
        for size in ICON_SIZES:
            self.assertIn(f"{self.top}/share/icons/hicolor/{size}/apps/velarto-desktop.png", names)
        applications = f"{self.top}/share/applications/"
        self.assertTrue(any(n.startswith(applications) and n != applications for n in names))
        marker = run("tar", "-xOzf", self.tarball,
                     f"{self.top}/share/velarto-desktop/package-format")
        self.assertEqual(marker.stdout, "bundle\n")

        # The shell swaps this folder in wherever it is installed: nothing in it names the path
        # it was staged at.
        for path in self.bundle.rglob("*"):
            if path.is_file():
                self.assertNotIn(f"/{self.top}".encode(), path.read_bytes(), path)

        verified = run("minisign", "-V", "-p", KEY.with_suffix(".pub"), "-m", self.tarball)
        self.assertIn(f"Trusted comment: version:{self.version}\n", verified.stdout)

    def user_env(self, home: Path) -> dict:
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("XDG_") and k not in ("DESKTOP_SESSION", "KDE_FULL_SESSION",
                                                          "GNOME_DESKTOP_SESSION_ID")}
        env.update(LC_ALL="C.UTF-8", HOME=str(home), XDG_DATA_HOME=str(home / "data"),
                   XDG_CONFIG_HOME=str(home / "config"), XDG_DATA_DIRS=str(self.work / "no-system"))
        return env

    def handlers(self, env: dict, home_name: str) -> set[str]:
        """What GLib (`gio open`) and xdg-open would start for a velarto: link."""
        first = run("gio", "mime", "x-scheme-handler/velarto", env=env).stdout.splitlines()[0]
        found = set()
        if first.startswith("Default application"):
            found.add(first.rsplit(":", 1)[1].strip())
        # xdg-mime splits its data folders at spaces, so it finds no entry under such a home.
        if " " not in home_name:
            xdg = run("xdg-mime", "query", "default", "x-scheme-handler/velarto", env=env).stdout
            found.add(xdg.strip() or "none")
        return found

    def test_per_user_install_reinstall_and_uninstall(self):
        # The Exec key as packaging/CMakeLists.txt writes it: plain, quoted for a reserved
        # character, refused for one the quoting would have to escape.
        cases = [("plain", "home", False), ("space", "my home (work)", True),
                 ("refused", "100%", None)]
        for label, home_name, quoted in cases:
            with self.subTest(label):
                home = self.work / home_name
                home.mkdir()
                env = self.user_env(home)
                opt = home / ".local/opt/velarto-desktop"
                program = opt / "bin/velarto-desktop"
                link = home / ".local/bin/velarto-desktop"
                entry = home / f"data/applications/{APP}.desktop"
                icons = [home / f"data/icons/hicolor/{s}/apps/velarto-desktop.png"
                         for s in ICON_SIZES]

                installed = run(self.bundle / "install", env=env, check=quoted is not None)
                if quoted is None:
                    self.assertNotEqual(installed.returncode, 0)
                    self.assertEqual(len(installed.stderr.splitlines()), 1, installed.stderr)
                    self.assertIn("desktop entry", installed.stderr)
                    self.assertFalse(opt.exists())
                    continue

                self.assertTrue(os.access(program, os.X_OK))
                marker = opt / "share/velarto-desktop/package-format"
                self.assertEqual(marker.read_text(), "bundle\n")
                self.assertEqual(os.readlink(link), str(program))
                expected = f'"{program}"' if quoted else str(program)
                self.assertEqual(exec_key(entry), f"{expected} %u")
                self.assertEqual(run("desktop-file-validate", entry).stdout, "")
                for icon in icons:
                    self.assertTrue(icon.is_file(), icon)
                self.assertEqual(self.handlers(env, home_name), {f"{APP}.desktop"})

                # Again over it: the folder is replaced, not merged, and no copy is left beside it.
                (opt / "left-over").write_text("from the earlier install")
                run(self.bundle / "install", env=env)
                self.assertFalse((opt / "left-over").exists())
                self.assertTrue(os.access(program, os.X_OK))
                self.assertEqual(sorted(p.name for p in opt.parent.iterdir()), ["velarto-desktop"])

                # The installed copy's own script removes it all.
                run(opt / "install", "--uninstall", env=env)
                for gone in (opt, link, entry, *icons):
                    self.assertFalse(gone.exists() or gone.is_symlink(), gone)
                self.assertLessEqual(self.handlers(env, home_name), {"none"})

    def test_system_install_needs_root_and_stays_in_its_folders(self):
        if os.geteuid() != 0:
            self.skipTest("the system install runs as root")
        refused = run("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                      self.bundle / "install", "--system", check=False)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("root", refused.stderr)

        # /opt and /usr/local of a private mount namespace are folders of this test.
        opt, local = self.work / "opt", self.work / "usr-local"
        opt.mkdir()
        local.mkdir()

        def system(*args):
            script = ('mount --bind "$1" /opt && mount --bind "$2" /usr/local && shift 2 && '
                      'exec "$@"')
            probe = run("unshare", "-m", "true", check=False)
            if probe.returncode != 0:
                self.skipTest(f"no mount namespace here: {probe.stderr.strip()}")
            return run("unshare", "-m", "sh", "-c", script, "sh", opt, local, *args)

        system(self.bundle / "install", "--system")
        program = "/opt/velarto-desktop/bin/velarto-desktop"
        self.assertTrue(os.access(opt / "velarto-desktop/bin/velarto-desktop", os.X_OK))
        self.assertEqual(os.readlink(local / "bin/velarto-desktop"), program)
        entry = local / f"share/applications/{APP}.desktop"
        self.assertEqual(exec_key(entry), f"{program} %u")
        self.assertIn(f"x-scheme-handler/velarto={APP}.desktop;",
                      (local / "share/applications/mimeinfo.cache").read_text())
        for size in ICON_SIZES:
            icon = local / f"share/icons/hicolor/{size}/apps/velarto-desktop.png"
            self.assertTrue(icon.is_file(), icon)

        system(self.bundle / "install", "--system", "--uninstall")
        left = sorted(str(p.relative_to(self.work)) for p in self.work.rglob("*")
                      if p.is_file() and not p.is_relative_to(self.bundle))
        self.assertEqual(left, ["usr-local/share/applications/mimeinfo.cache"])
        self.assertNotIn("velarto", (local / "share/applications/mimeinfo.cache").read_text())


class DebianPackage(Packages):
    def test_lintian_finds_no_error(self):
        result = run("lintian", "--fail-on", "error", self.deb, check=False)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout, r"(?m)^E: ")

    def test_fields_and_files(self):
        fields = run("dpkg-deb", "-f", self.deb).stdout
        self.assertIn("Package: velarto-desktop\n", fields)
        self.assertIn(f"Version: {self.version}\n", fields)
        self.assertIn(f"Architecture: {self.arch}\n", fields)
        self.assertRegex(fields, r"(?m)^Depends: .*\blibwebkit2gtk-4\.1-0\b")
        self.assertIn(f"Homepage: {cache_value('VELARTO_SERVICE_ORIGIN')}\n", fields)

        files = {line.split()[-1]: line.split()[0:2]
                 for line in run("dpkg-deb", "-c", self.deb).stdout.splitlines()}
        self.assertEqual(files["./usr/bin/velarto-desktop"], ["-rwxr-xr-x", "root/root"])
        for path in [f"./usr/share/applications/{APP}.desktop",
                     "./usr/share/velarto-desktop/package-format",
                     "./usr/share/doc/velarto-desktop/copyright",
                     "./usr/share/doc/velarto-desktop/changelog.gz",
                     *(f"./usr/share/icons/hicolor/{s}/apps/velarto-desktop.png"
                       for s in ICON_SIZES)]:
            self.assertEqual(files.get(path), ["-rw-r--r--", "root/root"], path)

        # apt resolves every dependency on this system.
        simulated = run("apt-get", "install", "--simulate", "--no-install-recommends", self.deb)
        self.assertRegex(simulated.stdout,
                         rf"(?m)^Inst velarto-desktop \({re.escape(self.version)}\b")
        self.assertNotRegex(simulated.stdout, r"(?m)^Remv ")

    def test_installs_and_removes_in_a_dpkg_root(self):
        root = Path(tempfile.mkdtemp(dir=self.tmp))
        admin = root / "var/lib/dpkg"
        for folder in ("info", "updates", "triggers"):
            (admin / folder).mkdir(parents=True)
        (admin / "status").touch()
        dpkg = ["dpkg", f"--root={root}", "--log=/dev/null"]
        run(*dpkg, "--force-depends", "--install", self.deb)

        program = root / "usr/bin/velarto-desktop"
        self.assertTrue(os.access(program, os.X_OK))
        sections = run("readelf", "--section-headers", "--wide", program).stdout
        for section in (".symtab", ".comment", ".debug_info"):
            self.assertNotIn(f" {section} ", sections)
        self.assertEqual((root / "usr/share/velarto-desktop/package-format").read_text(), "deb\n")
        entry = root / f"usr/share/applications/{APP}.desktop"
        self.assertEqual(exec_key(entry), "/usr/bin/velarto-desktop %u")
        self.assertIn("MimeType=x-scheme-handler/velarto;", entry.read_text().splitlines())
        self.assertEqual(run("desktop-file-validate", entry).stdout, "")
        copyright = (root / "usr/share/doc/velarto-desktop/copyright").read_text()
        self.assertTrue(copyright.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertFalse(list((admin / "info").glob("velarto-desktop.*inst")),
                         "the package needs no maintainer scripts")

        run(*dpkg, "--purge", "velarto-desktop")
        left = [p for p in root.rglob("*") if p.is_file() and not p.is_relative_to(admin)]
        self.assertEqual(left, [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
