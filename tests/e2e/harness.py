"""End-to-end harness: the real shell against the demo service, watched from outside.

Each test gets a fresh home folder, the demo service on https://localhost, optionally a window
manager, and the shell binary. It observes what a user or the desktop would: X11 windows (by
their WM_WINDOW_ROLE, which the shell sets to the window's label), what the service received,
what was handed to the desktop's URL opener (a recording stand-in placed first on PATH), the tray
menu over D-Bus as a panel reads it (with a stand-in status notifier watcher), and screenshots.
Run it under Xvfb and a D-Bus session (see tests/CMakeLists.txt), with Debian's python3 and its
GObject bindings.

Paths come from the environment: VELARTO_E2E_SHELL (the binary, built for https://localhost; each
test file runs in a mount namespace whose system certificate bundle also holds the demo service's
CA, from VELARTO_E2E_CA_DIR), VELARTO_E2E_REPO (the repository, for the demo service) and
VELARTO_E2E_ARTIFACTS (where screenshots go, and under logs/ the logs of every test).
"""

from __future__ import annotations

import ctypes
import json
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import urllib.request
from dataclasses import dataclass
from pathlib import Path

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

SHELL = Path(os.environ.get("VELARTO_E2E_SHELL", ""))
# The same shell one version on, and the key whose public half both carry for updates.
NEXT_SHELL = Path(os.environ.get("VELARTO_E2E_NEXT_SHELL", ""))
UPDATE_KEY = Path(os.environ.get("VELARTO_E2E_UPDATE_KEY", ""))
CA_DIR = Path(os.environ.get("VELARTO_E2E_CA_DIR", ""))
REPO = Path(os.environ.get("VELARTO_E2E_REPO", Path(__file__).resolve().parents[2]))
ARTIFACTS = Path(os.environ.get("VELARTO_E2E_ARTIFACTS", tempfile.gettempdir()))
SERVICE = "https://localhost"

# Xlib and its XTEST extension, for presses by key position.
XLIB = ctypes.CDLL("libX11.so.6")
XTEST = ctypes.CDLL("libXtst.so.6")
XLIB.XOpenDisplay.restype = ctypes.c_void_p
XLIB.XOpenDisplay.argtypes = [ctypes.c_char_p]
XLIB.XDefaultRootWindow.restype = ctypes.c_ulong
XLIB.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
XLIB.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                               ctypes.c_int, ctypes.c_ulong]
XLIB.XUngrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
XLIB.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
XLIB.XCloseDisplay.argtypes = [ctypes.c_void_p]
XTEST.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
GRAB_MODE_ASYNC, CURRENT_TIME, ALREADY_GRABBED = 1, 0, 1


def run_trusting_the_demo_ca():
    """Runs this test file again in a mount namespace of its own whose system certificate bundle
    also holds the demo service's CA, as on a machine that trusts the service's certificate: the
    web views and the update client then trust the demo service as a user's machine trusts the
    real one, and no test depends on the shell's own test trust. The host's bundle stays
    untouched. Needs mount namespaces (root)."""
    if os.environ.get("VELARTO_E2E_TRUSTS_CA") == "1" or not CA_DIR.parts:
        return
    sys.path.insert(0, str(REPO / "demo"))
    from service import ensure_certificates  # noqa: E402  (the demo service's own CA maker)

    ca = ensure_certificates(str(CA_DIR))[0]
    script = ('set -e; mount --make-rprivate /; bundle="$1"; shift; '
              'cat /etc/ssl/certs/ca-certificates.crt "$1" > "$bundle"; shift; '
              'mount --bind "$bundle" /etc/ssl/certs/ca-certificates.crt; exec "$@"')
    os.environ["VELARTO_E2E_TRUSTS_CA"] = "1"
    os.execvp("unshare", ["unshare", "-m", "sh", "-c", script, "trusting-the-demo-ca",
                          str(CA_DIR / "system-bundle.crt"), ca, sys.executable, *sys.argv])


run_trusting_the_demo_ca()
# Every deadline below is what a quiet machine needs, times this factor: a test waits for an event
# and goes on as soon as it comes, so only a failing test ever waits the whole time, and a busy
# machine (a build on every core) must not turn a slow event into a failure.
PATIENCE = float(os.environ.get("VELARTO_E2E_PATIENCE", "4"))


def wait_for(condition, timeout=20.0, interval=0.05, what="condition"):
    """Polls until `condition()` returns something truthy; fails the test after `timeout` times
    PATIENCE."""
    deadline = time.monotonic() + timeout * PATIENCE
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


def run(*args: str, check=False) -> str:
    done = subprocess.run(args, capture_output=True, text=True, check=check)
    return done.stdout


@dataclass
class XWindow:
    id: int
    role: str
    viewable: bool
    x: int
    y: int
    width: int
    height: int


class Desktop:
    """One headless desktop session with the demo service and the shell."""

    def __init__(self, window_manager: bool = True):
        self.tmp = Path(tempfile.mkdtemp(prefix="velarto-e2e-"))
        self.home = self.tmp / "home"
        self.bin = self.tmp / "bin"
        self.opened_log = self.tmp / "opened.txt"
        self.runtime = self.tmp / "runtime"
        self.home.mkdir()
        self.bin.mkdir()
        self.runtime.mkdir(mode=0o700)
        self.processes: list[subprocess.Popen] = []
        self.files = []
        self.shell: subprocess.Popen | None = None
        self.x_display_before: str | None = None  # while a Wayland session stands in
        self._bus: Gio.DBusConnection | None = None  # the Wayland session's own D-Bus session
        self._write_recording_opener()
        self.env = dict(os.environ)
        self.env.update({
            "HOME": str(self.home),
            "XDG_DATA_HOME": str(self.home / ".local/share"),
            "XDG_CONFIG_HOME": str(self.home / ".config"),
            "XDG_CACHE_HOME": str(self.home / ".cache"),
            "XDG_RUNTIME_DIR": str(self.runtime),
            "PATH": f"{self.bin}:{os.environ.get('PATH', '/usr/bin:/bin')}",
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "NO_AT_BRIDGE": "1",
        })
        # GTK keeps allocations alive until exit on purpose; leak reports of a sanitized shell
        # would only be noise here.
        self.env["ASAN_OPTIONS"] = "detect_leaks=0:" + os.environ.get("ASAN_OPTIONS", "")
        self._start_service()
        if window_manager:
            self._spawn(["openbox", "--sm-disable"])

    # -- set-up ---------------------------------------------------------------------------

    def start_wayland_session(self):
        """A headless Wayland compositor (weston) with XWayland, in place of the X server alone, as
        GNOME, KDE and wlroots sessions run, with a D-Bus session of its own (a portal started
        there stays out of the other tests): the shell is told of both displays, and the
        harness's own X11 tools look at XWayland's."""
        bus = self._spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                          env=self.env, stdout=subprocess.PIPE, text=True)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        log = self.tmp / "weston.log"
        self._spawn(["weston", "--backend=headless-backend.so", "--xwayland", "--socket=velarto-e2e",
                     "--width=1920", "--height=1080", "--use-gl", "--idle-time=0", f"--log={log}"],
                    env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        display = wait_for(lambda: log.is_file() and re.search(r"display (:\d+)", log.read_text()),
                           what="XWayland's display in the compositor's log").group(1)
        self.env.update({"WAYLAND_DISPLAY": "velarto-e2e", "DISPLAY": display,
                         "XDG_SESSION_TYPE": "wayland"})
        self.x_display_before = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = display

    def bus(self) -> Gio.DBusConnection:
        """A connection to the D-Bus session the shell is in."""
        if "DBUS_SESSION_BUS_ADDRESS" not in self.env:
            return session_bus()
        if self._bus is None:
            flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                     | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
            self._bus = Gio.DBusConnection.new_for_address_sync(
                self.env["DBUS_SESSION_BUS_ADDRESS"], flags, None, None)
        return self._bus

    def start_shortcut_portal(self, refuse: bool = False):
        """The real xdg-desktop-portal with a desktop's global shortcut service behind it
        (portal_backend.py), which binds what it is asked for, or with `refuse` refuses it. Each
        is waited for on the bus before the next starts: a call to the portal's name before it
        is there would start another copy through D-Bus."""
        portals = self.tmp / "portals"
        portals.mkdir()
        (portals / "test.portal").write_text(
            "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.test\n"
            "Interfaces=org.freedesktop.impl.portal.GlobalShortcuts;\nUseIn=test\n")
        env = {**self.env, "XDG_DESKTOP_PORTAL_DIR": str(portals), "XDG_CURRENT_DESKTOP": "test"}
        backend = [sys.executable, str(Path(__file__).with_name("portal_backend.py"))]
        self._spawn([*backend, *(["--refuse"] if refuse else [])], env=env,
                    stdout=subprocess.DEVNULL, stderr=self._log_file("portal-backend.log"))
        wait_for(lambda: bus_name_owner(self.bus(), "org.freedesktop.impl.portal.desktop.test"),
                 what="the shortcut service on the bus")
        self._spawn(["/usr/libexec/xdg-desktop-portal"], env=env, stdout=subprocess.DEVNULL,
                    stderr=self._log_file("portal.log"))
        wait_for(lambda: bus_name_owner(self.bus(), "org.freedesktop.portal.Desktop"),
                 what="the portal on the bus")

    def _portal_control(self, method: str, parameters: GLib.Variant | None = None):
        return self.bus().call_sync("org.freedesktop.impl.portal.desktop.test",
                                    "/com/velarto/test", "com.velarto.test.Shortcuts", method,
                                    parameters, None, Gio.DBusCallFlags.NONE, 5000, None)

    def portal_shortcuts(self) -> dict[str, list[str]]:
        """The shortcuts the desktop's service holds: {id: [description, preferred trigger]}."""
        return self._portal_control("Bound").unpack()[0]

    def press_portal_shortcut(self, shortcut_id: str):
        """The desktop's service reports a press and a release of one of its shortcuts."""
        self._portal_control("Press", GLib.Variant("(s)", (shortcut_id,)))

    def _write_recording_opener(self):
        opener = self.bin / "xdg-open"
        opener.write_text(
            "#!/bin/sh\n"
            f"printf '%s\\n' \"$#:$*\" >> '{self.opened_log}'\n")
        opener.chmod(0o755)

    def _log_file(self, name: str):
        handle = open(self.tmp / name, "w+")
        self.files.append(handle)
        return handle

    def shell_errors(self) -> str:
        """What the shell wrote on standard error so far."""
        return (self.tmp / "shell.stderr").read_text() if (self.tmp / "shell.stderr").exists() else ""

    def _spawn(self, args, **kwargs) -> subprocess.Popen:
        process = subprocess.Popen(args, stdin=subprocess.DEVNULL, **kwargs)
        self.processes.append(process)
        return process

    def _start_service(self):
        CA_DIR.mkdir(parents=True, exist_ok=True)
        self.service_log = self._log_file("service.log")
        self._spawn(["python3", str(REPO / "demo/service.py"), "--state", str(CA_DIR), "--port", "443"],
                    stdout=subprocess.PIPE, stderr=self.service_log, text=True)
        ready = self.processes[-1].stdout.readline()
        if not ready.startswith("ready"):
            raise RuntimeError(f"demo service did not start: {ready!r}")
        self.ssl = ssl.create_default_context(cafile=str(CA_DIR / "ca.pem"))
        self.service = self.processes[-1]

    def stop_service(self):
        """Takes the service off the network, as if the machine were offline."""
        self.service.send_signal(signal.SIGTERM)
        self.service.wait(timeout=10 * PATIENCE)

    def start_shell(self, *args: str, program: Path | None = None,
                    wrapper: list[str] | None = None) -> subprocess.Popen:
        """Starts the shell; `wrapper` is a command that ends by running its arguments (with
        exec, so that the process is the shell's)."""
        self.shell_stderr = self._log_file("shell.stderr")
        self.shell = self._spawn([*(wrapper or []), str(program or SHELL), *args], env=self.env,
                                 stdout=subprocess.DEVNULL, stderr=self.shell_stderr)
        return self.shell

    def _save_what_the_service_saw(self):
        """The service's record of requests and page reports, one JSON entry per line."""
        if self.service.poll() is not None:
            return  # a test that took the service off the network
        try:
            entries = self.service_log_entries()
        except (OSError, ValueError):
            return
        with open(self.tmp / "service-requests.log", "w") as out:
            for entry in entries:
                out.write(json.dumps(entry) + "\n")

    def exit_status(self, timeout=10.0) -> int:
        """Waits for the shell to end and gives its exit status."""
        return self.shell.wait(timeout=timeout * PATIENCE)

    def launch_again(self, *args: str, timeout=20.0) -> subprocess.CompletedProcess:
        """A second launch of the shell, as the desktop would start it."""
        return subprocess.run([str(SHELL), *args], env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=timeout * PATIENCE)

    def close(self, keep_logs_in: Path | None = None):
        """Ends the session; the logs of the shell and the service (its standard error and what
        the service saw) are copied to `keep_logs_in` first, for reading after a failure."""
        if keep_logs_in is not None:
            self._save_what_the_service_saw()
        if self.x_display_before is not None:
            os.environ["DISPLAY"] = self.x_display_before
        if self._bus is not None:
            self._bus.close_sync(None)
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        for process in reversed(self.processes):
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        for handle in self.files:
            handle.close()
        for process in self.processes:
            if process.stdout is not None:
                process.stdout.close()
        if keep_logs_in is not None:
            shutil.rmtree(keep_logs_in, ignore_errors=True)
            keep_logs_in.mkdir(parents=True, exist_ok=True)
            for log in [*self.tmp.glob("*.log"), *self.tmp.glob("*.stderr")]:
                shutil.copy(log, keep_logs_in / log.name)
        shutil.rmtree(self.tmp, ignore_errors=True)

    # -- what the service saw -------------------------------------------------------------

    def service_log_entries(self) -> list[dict]:
        with urllib.request.urlopen(f"{SERVICE}/__log", context=self.ssl,
                                    timeout=5 * PATIENCE) as response:
            return json.load(response)

    def reports(self, path: str | None = None, event: str | None = "load", frame: str = "top",
                host: str = "localhost", window: str | None = None) -> list[dict]:
        """Reports pages sent about themselves, by page path (of their href) and, with `window`,
        by the label of the shell window that showed them."""
        found = []
        for entry in self.service_log_entries():
            if entry.get("kind") != "report":
                continue
            if event is not None and entry.get("event") != event:
                continue
            if window is not None and entry.get("window") != window:
                continue
            if entry.get("frame") != frame or entry.get("host") != host:
                continue
            if path is None or urllib.parse.urlsplit(entry.get("href", "")).path == path:
                found.append(entry)
        return found

    def requests(self, path: str | None = None) -> list[dict]:
        return [e for e in self.service_log_entries()
                if e.get("kind") == "request" and (path is None or e.get("path") == path)]

    def delay_page(self, path: str, seconds: float):
        """Makes the service answer `path` late, like a slow network."""
        self._control("/__delay", {"path": path, "seconds": seconds})

    # -- what the desktop saw -------------------------------------------------------------

    def opened(self) -> list[str]:
        """What was handed to the URL opener, one entry per call: "argc:args"."""
        if not self.opened_log.exists():
            return []
        return self.opened_log.read_text().splitlines()

    def windows(self) -> dict[str, XWindow]:
        """The shell's windows by role (label)."""
        found = {}
        for wid in self._shell_window_ids():
            role_line = run("xprop", "-id", str(wid), "WM_WINDOW_ROLE")
            if "=" not in role_line:
                continue
            role = role_line.split("=", 1)[1].strip().strip('"')
            if window := self._xwindow(wid, role):
                found[role] = window
        return found

    def windows_titled(self, title: str) -> list[XWindow]:
        """The shell's viewable windows with this title, labelled or not (the windows pages open
        have no label)."""
        found = []
        for wid in self._shell_window_ids():
            if self._title_of(wid) == title:
                window = self._xwindow(wid, "")
                if window is not None and window.viewable:
                    found.append(window)
        return found

    @staticmethod
    def _shell_window_ids() -> list[int]:
        return [int(text) for text in run("xdotool", "search", "--classname",
                                           "velarto-desktop").split()]

    @staticmethod
    def _xwindow(wid: int, role: str) -> XWindow | None:
        fields = {}
        for line in run("xwininfo", "-id", str(wid)).splitlines():
            if ":" in line:
                key, _, value = line.strip().partition(":")
                fields[key.strip()] = value.strip()
        try:
            return XWindow(
                wid, role, fields.get("Map State") == "IsViewable",
                int(fields.get("Absolute upper-left X", 0)),
                int(fields.get("Absolute upper-left Y", 0)),
                int(fields.get("Width", 0)), int(fields.get("Height", 0)))
        except ValueError:
            return None  # gone meanwhile

    @staticmethod
    def _title_of(wid: int) -> str | None:
        line = run("xprop", "-id", str(wid), "-notype", "_NET_WM_NAME")
        return json.loads(line.split("=", 1)[1].strip()) if "=" in line else None

    def title(self, role: str) -> str | None:
        window = self.window(role)
        return self._title_of(window.id) if window is not None else None

    def window(self, role: str) -> XWindow | None:
        return self.windows().get(role)

    def web_processes(self) -> list[int]:
        """The WebKit web processes the shell has started (inside their sandbox, below it)."""
        children: dict[int, list[int]] = {}
        names: dict[int, str] = {}
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                stat = (entry / "stat").read_text()
                names[int(entry.name)] = (entry / "comm").read_text().strip()
            except OSError:
                continue  # gone meanwhile
            parent = int(stat.rsplit(")", 1)[1].split()[1])
            children.setdefault(parent, []).append(int(entry.name))
        found, todo = [], [self.shell.pid]
        while todo:
            for child in children.get(todo.pop(), []):
                todo.append(child)
                if names.get(child, "").startswith("WebKitWebProces"):
                    found.append(child)
        return found

    def stacked_above(self, upper: str, lower: str) -> bool:
        """Whether the shell window `upper` is in front of `lower`, each counted by the window the
        window manager framed it in, if any."""
        top_first = [int(line.split()[0], 16) for line in
                     run("xwininfo", "-root", "-children").splitlines()
                     if line.strip().startswith("0x")]

        def on_the_root(wid: int) -> int:
            while True:
                ids = {}
                for line in run("xwininfo", "-children", "-id", str(wid)).splitlines():
                    key, _, value = line.strip().partition(":")
                    if key in ("Root window id", "Parent window id"):
                        ids[key] = int(value.split()[0], 16)
                if ids.get("Parent window id") in (None, ids.get("Root window id")):
                    return wid
                wid = ids["Parent window id"]

        return (top_first.index(on_the_root(self.window(upper).id))
                < top_first.index(on_the_root(self.window(lower).id)))

    def viewable(self, role: str) -> bool:
        window = self.window(role)
        return window is not None and window.viewable

    def click(self, window: XWindow, x: int, y: int):
        """A real pointer click (XTEST) at a point of the page the window shows."""
        top = self.menu_bar_height(window) if window.role == "main" else 0
        self.click_at(window.x + x, window.y + top + y)

    def activate(self, window: XWindow):
        """Brings the window to the front with the keyboard focus, as the window manager does when
        the user picks it."""
        run("xdotool", "windowactivate", "--sync", str(window.id))

    def click_at(self, x: int, y: int):
        """A real pointer click (XTEST) at a point of the screen."""
        run("xdotool", "mousemove", "--sync", str(x), str(y))
        run("xdotool", "click", "1")

    def menu_bar_height(self, main: XWindow) -> int:
        """How far the menu bar pushes the page down in the main window: the window's height less
        the page's, as the page last reported it."""
        def measured():
            for entry in reversed(self.service_log_entries()):
                height = entry.get("viewport", {}).get("height", 0)
                if entry.get("kind") == "report" and entry.get("window") == "main" and height:
                    return [main.height - height]
            return None
        return wait_for(measured, what="a page size reported by the main window")[0]

    def press(self, keys: str):
        """A real key press through XTEST, e.g. "super+shift+space"."""
        run("xdotool", "key", "--clearmodifiers", keys)

    # -- the keyboard: the X server's, shared by every test of a file -----------------------

    def _wait_until_settings_last(self):
        """Xvfb resets the keyboard when its last client leaves (setxkbmap's own leaving would
        undo the layout it set): the window manager stays connected once it manages the screen."""
        wait_for(lambda: "window id" in run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"),
                 what="the window manager to keep the X server's settings")

    def press_by_position(self, *xkb_names: str) -> bool:
        """A real press through XTEST of the keys at these positions together, named as XKB
        names them ("LWIN", "LFSH", "AD06": the left Super, the left Shift and the US "Y"),
        whatever the layout prints on them; the lock keys stay as they are. True when another
        client's key grab caught the press: with the keys still down, the keyboard is then that
        client's and cannot be grabbed. Otherwise the press went to the focused window."""
        keymap = run("xkbcomp", os.environ["DISPLAY"], "-")
        keycodes = []
        for name in xkb_names:
            found = re.search(rf"<{name}>\s*=\s*(\d+);", keymap)
            if found is None:
                raise AssertionError(f"no key <{name}> in the keymap")
            keycodes.append(int(found.group(1)))
        display = XLIB.XOpenDisplay(None)
        if not display:
            raise RuntimeError("cannot open the display")
        try:
            for keycode in keycodes:
                XTEST.XTestFakeKeyEvent(display, keycode, True, 0)
            XLIB.XSync(display, False)
            root = XLIB.XDefaultRootWindow(display)
            caught = XLIB.XGrabKeyboard(display, root, False, GRAB_MODE_ASYNC, GRAB_MODE_ASYNC,
                                        CURRENT_TIME) == ALREADY_GRABBED
            if not caught:
                XLIB.XUngrabKeyboard(display, CURRENT_TIME)
            for keycode in reversed(keycodes):
                XTEST.XTestFakeKeyEvent(display, keycode, False, 0)
            XLIB.XSync(display, False)
        finally:
            XLIB.XCloseDisplay(display)
        return caught

    def set_keyboard_layout(self, layout: str):
        """Switches the keyboard to another layout ("de"), as a user's setxkbmap does."""
        self._wait_until_settings_last()
        run("setxkbmap", layout, check=True)

    def set_super_modifier(self, modifier: str):
        """Moves the Super keys to another modifier ("mod3"; "mod4" is the usual one)."""
        self._wait_until_settings_last()
        run("xmodmap", "-e", "remove mod3 = Super_L Super_R",
            "-e", "remove mod4 = Super_L Super_R", "-e", f"add {modifier} = Super_L Super_R",
            check=True)

    def lock_is_on(self, lock: str) -> bool:
        """Whether "Caps Lock" or "Num Lock" is on, by the server's indicators."""
        found = re.search(rf"{lock}:\s*(on|off)", run("xset", "q"))
        return found is not None and found.group(1) == "on"

    def set_lock(self, lock: str, on: bool):
        """Turns "Caps Lock" or "Num Lock" on or off with its key."""
        self._wait_until_settings_last()
        if self.lock_is_on(lock) != on:
            run("xdotool", "key", lock.replace(" ", "_"))
            wait_for(lambda: self.lock_is_on(lock) == on,
                     what=f"{lock} {'on' if on else 'off'}")

    def work_area(self) -> tuple[int, int, int, int]:
        """The work area of the screen (x, y, width, height), as the window manager reports it."""
        text = run("xprop", "-root", "_NET_WORKAREA")
        if "=" in text:
            numbers = [int(v) for v in text.split("=", 1)[1].split(",")[:4]]
            if len(numbers) == 4:
                return tuple(numbers)
        geometry = run("xdotool", "getdisplaygeometry").split()
        return (0, 0, int(geometry[0]), int(geometry[1]))

    def loop_page(self, path: str, mode: str):
        """Makes the service answer `path` with a page that navigates again as fast as it can
        ("replace", "reload", "hash" or "push"; see demo/service.py)."""
        self._control("/__loop", {"path": path, "mode": mode})

    def embed_frame(self, path: str, src: str):
        """Makes the service's page at `path` embed one more iframe showing `src`."""
        self._control("/__frame", {"path": path, "src": src})

    def offer_update(self, manifest: dict | None, status: int = 200):
        """What the service's update endpoint answers from now on."""
        self._control("/__update", {"status": status, "manifest": manifest})

    def queue_notification(self, **fields):
        """Gives the notification page something to show (it polls the service)."""
        self._control("/__notify", fields)

    def _control(self, path: str, fields: dict):
        """Posts `fields` as JSON to one of the demo service's test controls."""
        body = json.dumps(fields).encode()
        request = urllib.request.Request(f"{SERVICE}{path}", data=body, method="POST")
        urllib.request.urlopen(request, context=self.ssl, timeout=5 * PATIENCE).read()

    # -- the tray, as a panel sees it ------------------------------------------------------

    def start_panel(self):
        """A stand-in for a panel's status notifier watcher, which the shell's tray registers with."""
        watcher = self._spawn([sys.executable, str(Path(__file__).with_name("sni_watcher.py"))],
                              stdout=subprocess.PIPE, text=True)
        ready = watcher.stdout.readline()
        if ready.strip() != "ready":
            raise RuntimeError(f"the status notifier watcher did not start: {ready!r}")

    def tray(self) -> "Tray":
        """The running shell's tray icon, once it has registered with the panel."""
        bus = session_bus()

        def registered():
            owner = bus_name_owner(bus, "com.velarto.desktop")
            items = bus.call_sync("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                  "org.freedesktop.DBus.Properties", "Get",
                                  GLib.Variant("(ss)", ("org.kde.StatusNotifierWatcher",
                                                        "RegisteredStatusNotifierItems")),
                                  None, Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
            return [item for item in items if owner and item.startswith(owner + "/")]

        item = wait_for(registered, what="the tray icon to register with the panel")[-1]
        service, _, path = item.partition("/")
        return Tray(bus, service, "/" + path)

    def start_compositor(self):
        """A compositing manager for the screen, from now on."""
        self._spawn(["xcompmgr"])

    def pixel(self, x: int, y: int) -> str:
        """The colour on screen at a point, as "#RRGGBB"."""
        text = run("/usr/bin/import", "-window", "root", "-depth", "8", "-crop", f"1x1+{x}+{y}",
                   "txt:-")
        return re.search(r"#[0-9A-Fa-f]{6}", text.splitlines()[-1]).group(0).upper()

    def shape_size(self, window: XWindow) -> tuple[int, int]:
        """Width and height of what of the window the screen shows (its bounding shape)."""
        for line in run("xwininfo", "-shape", "-id", str(window.id)).splitlines():
            key, _, value = line.strip().partition(":")
            if key == "Window shape extents":
                width, _, rest = value.strip().partition("x")
                return int(width), int(rest.split("+")[0].split("-")[0])
        return window.width, window.height  # no shape: all of it

    def screenshot(self, name: str) -> Path:
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        path = ARTIFACTS / f"{name}.png"
        run("/usr/bin/import", "-window", "root", str(path))
        return path


class PortWatcher:
    """Takes the service's port (after `Desktop.stop_service`) and counts the connections made to
    it, answering none of them: "close" closes each at once, "silent" holds each open and sends
    nothing, like a server that hangs."""

    def __init__(self, port: int, answer: str):
        self.answer = answer
        self.times: list[float] = []
        self.held: list[socket.socket] = []
        self.lock = threading.Lock()
        self.listeners = []
        for family, host in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
            try:
                listener = socket.socket(family, socket.SOCK_STREAM)
                listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                listener.bind((host, port))
                listener.listen(64)
            except OSError:
                continue  # no IPv6 here: the shell's attempts on it are refused, uncounted
            self.listeners.append(listener)
            threading.Thread(target=self._accept, args=(listener,), daemon=True).start()
        if not self.listeners:
            raise RuntimeError(f"cannot listen on port {port}")

    def _accept(self, listener: socket.socket):
        while True:
            try:
                connection, _ = listener.accept()
            except OSError:
                return
            with self.lock:
                self.times.append(time.monotonic())
                if self.answer == "silent":
                    self.held.append(connection)
                else:
                    connection.close()

    def count(self) -> int:
        with self.lock:
            return len(self.times)

    def quiet_for(self, seconds: float) -> bool:
        """True once there were connections and none came in the last `seconds`."""
        with self.lock:
            return bool(self.times) and time.monotonic() - self.times[-1] >= seconds

    def close(self):
        for listener in self.listeners:
            try:
                listener.shutdown(socket.SHUT_RDWR)  # wakes the accepting thread on Linux
            except OSError:
                pass
            listener.close()
        with self.lock:
            for connection in self.held:
                connection.close()


def session_bus():
    """The D-Bus session the test and the shell share."""
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def bus_name_owner(bus, name: str) -> str | None:
    """The unique name that owns `name` on the bus, if any."""
    try:
        reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "GetNameOwner", GLib.Variant("(s)", (name,)),
                              None, Gio.DBusCallFlags.NONE, 5000, None)
    except GLib.Error:
        return None
    return reply.unpack()[0]


class Tray:
    """A tray icon as the panel sees it: its StatusNotifierItem properties and its menu, read
    and clicked over com.canonical.dbusmenu. Menu item ids are not stable: items are found by
    label."""

    def __init__(self, bus, service: str, path: str):
        self.bus = bus
        self.service = service
        self.path = path
        self.menu_path = self.properties()["Menu"]

    def _call(self, path, interface, method, parameters):
        reply = self.bus.call_sync(self.service, path, interface, method, parameters, None,
                                   Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()

    def properties(self) -> dict:
        return self._call(self.path, "org.freedesktop.DBus.Properties", "GetAll",
                          GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)))[0]

    def entries(self) -> list[dict]:
        """The menu's entries in order, each with its id and properties (defaults filled in)."""
        _, (_, _, children) = self._call(self.menu_path, "com.canonical.dbusmenu", "GetLayout",
                                         GLib.Variant("(iias)", (0, -1, [])))
        entries = []
        for item_id, props, _ in children:
            entry = {"id": item_id, "type": "standard", "label": "", "enabled": True,
                     "visible": True, "toggle-type": "", "toggle-state": -1}
            entry.update(props)
            entries.append(entry)
        return entries

    def entry(self, label: str) -> dict:
        found = [e for e in self.entries() if e["label"] == label]
        if len(found) != 1:
            raise AssertionError(f"{len(found)} tray entries labelled {label!r}")
        return found[0]

    def click(self, label: str):
        """What the panel sends when the user picks the item."""
        self._call(self.menu_path, "com.canonical.dbusmenu", "Event",
                   GLib.Variant("(isvu)", (self.entry(label)["id"], "clicked",
                                           GLib.Variant("i", 0), 0)))


class DesktopTest(unittest.TestCase):
    """A test with a fresh desktop; `self.desktop` is closed after each test."""

    window_manager = True

    def setUp(self):
        if not SHELL.is_file():
            self.skipTest("VELARTO_E2E_SHELL does not name the shell binary")
        self.desktop = Desktop(window_manager=self.window_manager)
        # Every test's logs are kept under the artifacts: a failure on a busy machine can be read.
        test = f"{Path(sys.argv[0]).stem}.{self.id().split('.', 1)[-1]}"
        self.addCleanup(self.desktop.close, keep_logs_in=ARTIFACTS / "logs" / test)
