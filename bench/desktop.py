#!/usr/bin/env python3
"""Start-up time, memory, idle CPU and shortcut latency of the shell, observed from outside.

    bench/desktop.py start --baseline "COMMAND" --runs N --ca PEM --results FILE -- SHELL...
    bench/desktop.py idle --baseline "COMMAND" --seconds S --runs N --ca PEM --results FILE \
        -- SHELL... --autostart
    bench/desktop.py shortcut --runs N --ca PEM --results FILE -- SHELL... --autostart

Run it under X (Xvfb) inside a D-Bus session, with the demo service on https://localhost (its CA
in PEM) and bench/map_watch and bench/shortcut_latency built (their paths in VELARTO_MAP_WATCH and
VELARTO_SHORTCUT_LATENCY). Each run starts a program in a fresh process tree and ends the whole
tree before the next one; samples are appended to FILE as one JSON line per figure
({"key": ..., "unit": ..., "samples": [...]}), which bench/report.py turns into the table.

start: the runs alternate between the baseline and the shell, so both see the same machine.
  baseline (bench/baseline_webview on the shell's main page): the time to its window mapped and
  to its page loaded; then, after a settling pause, the PSS of the process and all its
  descendants.
  shell: the time to the splash mapped and to the main window mapped (the shell shows it once its
  service page has loaded); then, once the main window and the three popups have reported their
  pages loaded to the service and after the same pause, the PSS of the whole tree (UI, web and
  network processes).
idle: the runs alternate between the baseline and the shell. Once every window of the shell has
  loaded its page (none is shown: the main window stays hidden, the popups are hidden, the
  notification popup is transparent and empty), or once the baseline's page has loaded (its
  window hidden too: give it --hidden), the CPU time (user + system, all descendants, including
  those already ended) spent over S seconds, scaled to two minutes. A window mapped meanwhile
  fails the run.
shortcut: once every window has loaded its page, bench/shortcut_latency presses the quick capture
  shortcut N times (run it under a window manager).
"""

from __future__ import annotations

import argparse
import json
import os
import queue
import shlex
import signal
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
from pathlib import Path

SERVICE = "https://localhost"
SETTLE_SECONDS = 3.0
WINDOWS_WITH_PAGES = {"main", "capture", "preview", "notify"}
TICKS = os.sysconf("SC_CLK_TCK")


# -- processes ---------------------------------------------------------------------------------

def process_stat(pid: int) -> tuple[str, list[str]] | None:
    """The command name in /proc/PID/stat and the fields from the state on (the name may hold
    spaces and parentheses)."""
    try:
        text = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    return text[text.index("(") + 1:text.rindex(")")], text[text.rindex(")") + 2:].split()


def stat_fields(pid: int) -> list[str] | None:
    """Fields of /proc/PID/stat from the state on."""
    stat = process_stat(pid)
    return stat[1] if stat is not None else None


def process_tree(root: int) -> list[int]:
    """`root` and all its descendants alive now."""
    children: dict[int, list[int]] = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            fields = stat_fields(int(entry))
            if fields is not None:
                children.setdefault(int(fields[1]), []).append(int(entry))
    tree, pending = [], [root]
    while pending:
        pid = pending.pop()
        tree.append(pid)
        pending.extend(children.get(pid, []))
    return tree


def pss_kib(pids: list[int]) -> int:
    """The PSS of the processes together; each one's share goes to standard error."""
    total, shares = 0, []
    for pid in pids:
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
                    name = Path(f"/proc/{pid}/comm").read_text().strip()
                    shares.append(f"{name}={int(line.split()[1]) // 1024}M")
        except OSError:
            continue
    print(f"PSS {total // 1024} MiB: {' '.join(shares)}", file=sys.stderr, flush=True)
    return total


def cpu_seconds_by_process(pids: list[int]) -> dict[tuple[int, str], float]:
    """Each process's user and system time, with that of the children it has already reaped."""
    seconds = {}
    for pid in pids:
        if (stat := process_stat(pid)) is not None:
            name, fields = stat
            ticks = sum(int(value) for value in fields[11:15])  # utime stime cutime cstime
            seconds[(pid, name)] = ticks / TICKS
    return seconds


def cpu_spent(before: dict[tuple[int, str], float], after: dict[tuple[int, str], float]) -> str:
    """What each kind of process spent between two readings, largest first (a process that
    ended in between is not in `after`: its time counts for nothing here)."""
    spent: dict[str, float] = {}
    for key, value in after.items():
        spent[key[1]] = spent.get(key[1], 0) + value - before.get(key, 0)
    return " ".join(f"{name}={value:.2f}" for name, value in
                    sorted(spent.items(), key=lambda item: -item[1]) if value > 0)


def end_tree(program: subprocess.Popen) -> None:
    """Ends the program and waits until none of its processes is left."""
    tree = process_tree(program.pid)
    program.send_signal(signal.SIGTERM)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and any(Path(f"/proc/{pid}").exists() for pid in tree):
        program.poll()
        time.sleep(0.05)
    for pid in tree:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    program.wait()


# -- observers ---------------------------------------------------------------------------------

class MapWatch:
    """bench/map_watch: top-level windows as the X server maps them."""

    def __init__(self):
        self.process = subprocess.Popen([os.environ["VELARTO_MAP_WATCH"]], stdout=subprocess.PIPE,
                                        text=True)
        if self.process.stdout.readline().strip() != "ready":
            raise RuntimeError("map_watch did not start")
        self.lines: queue.Queue[str] = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line)

    def maps(self, timeout: float):
        """(time in ms, role) of each window mapped, until `timeout` seconds have passed."""
        deadline = time.monotonic() + timeout
        while (left := deadline - time.monotonic()) > 0:
            try:
                at, role = self.lines.get(timeout=left).split()
            except queue.Empty:
                return
            yield float(at), role

    def close(self):
        self.process.kill()
        self.process.wait()


class Service:
    """What the demo service was told by the pages (over its own CA)."""

    def __init__(self, ca: str):
        self.ssl = ssl.create_default_context(cafile=ca)

    def _call(self, path: str, data: bytes | None = None):
        request = urllib.request.Request(SERVICE + path, data=data)
        with urllib.request.urlopen(request, context=self.ssl, timeout=5) as response:
            return response.read()

    def reset(self):
        self._call("/__reset", b"")

    def loaded_windows(self) -> set[str]:
        return {entry.get("window") for entry in json.loads(self._call("/__log"))
                if entry.get("kind") == "report" and entry.get("event") == "load"
                and entry.get("frame") == "top"}

    def wait_for_pages(self, timeout: float = 60):
        deadline = time.monotonic() + timeout
        while not WINDOWS_WITH_PAGES <= self.loaded_windows():
            if time.monotonic() > deadline:
                raise RuntimeError(f"pages loaded: {sorted(self.loaded_windows())}")
            time.sleep(0.1)


# -- runs --------------------------------------------------------------------------------------

def environment() -> dict[str, str]:
    home = tempfile.mkdtemp(prefix="velarto-bench-", dir=os.environ.get("HOME"))
    return dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data",
                XDG_CACHE_HOME=f"{home}/cache", XDG_CONFIG_HOME=f"{home}/config",
                NO_AT_BRIDGE="1")


def launch(command: list[str], env: dict[str, str],
           read_output: bool = False) -> tuple[float, subprocess.Popen]:
    """Starts `command`; with `read_output`, its standard output is a pipe to read."""
    start = time.monotonic() * 1000
    program = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE if read_output else subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, text=True)
    return start, program


def baseline_loaded(process: subprocess.Popen) -> float:
    """Waits for the baseline's "loaded" line; the time it came, in ms."""
    line = process.stdout.readline()
    if line.strip() != "loaded":
        raise RuntimeError(f"baseline: no page loaded ({line!r})")
    return time.monotonic() * 1000


def start_run(program: str, command: list[str], env: dict[str, str],
              service: Service) -> dict[str, float]:
    watch = MapWatch()
    service.reset()
    start, process = launch(command, env, read_output=program == "baseline")
    try:
        expected = ["baseline"] if program == "baseline" else ["splash", "main"]
        figures = {}
        for at, role in watch.maps(timeout=60):
            if program == "baseline":
                role = "baseline"
            if role in expected and f"startup.{role}" not in figures:
                figures[f"startup.{role}"] = at - start
            if role == expected[-1]:
                break
        if len(figures) < len(expected):
            raise RuntimeError(f"{program}: windows mapped {sorted(figures)}, expected {expected}")
        if program == "shell":
            service.wait_for_pages()
        else:
            figures["startup.baseline_loaded"] = baseline_loaded(process) - start
        time.sleep(SETTLE_SECONDS)
        figures[f"pss.{program}"] = pss_kib(process_tree(process.pid)) / 1024
        return figures
    finally:
        end_tree(process)
        watch.close()


def idle_run(program: str, command: list[str], env: dict[str, str], seconds: float,
             service: Service) -> float:
    watch = MapWatch()
    service.reset()
    _, process = launch(command, env, read_output=program == "baseline")
    try:
        if program == "shell":
            service.wait_for_pages()
        else:
            baseline_loaded(process)
        time.sleep(SETTLE_SECONDS)
        # The shell's notification popup is mapped from start-up on, transparent and empty until
        # its page has something to show; nothing may be mapped from here on.
        shown_at_start = [role for _, role in watch.maps(timeout=0.01)]
        if program == "shell" and set(shown_at_start) - {"notify"}:
            raise RuntimeError(f"windows shown at start-up: {shown_at_start}")
        if program == "baseline" and shown_at_start:
            raise RuntimeError(f"the baseline's window was shown: {shown_at_start}")
        before = cpu_seconds_by_process(process_tree(process.pid))
        time.sleep(seconds)
        after = cpu_seconds_by_process(process_tree(process.pid))
        mapped = [role for _, role in watch.maps(timeout=0.01)]
        if mapped:
            raise RuntimeError(f"windows were shown while idle: {mapped}")
        spent = sum(after.values()) - sum(before.values())
        print(f"idle {program}: {spent:.2f} s of CPU over {seconds:g} s: {cpu_spent(before, after)}",
              file=sys.stderr, flush=True)
        return spent * 120 / seconds
    finally:
        end_tree(process)
        watch.close()


def shortcut_run(args, env, service: Service) -> None:
    service.reset()
    _, process = launch(args.command, env)
    try:
        service.wait_for_pages()
        time.sleep(SETTLE_SECONDS)
        subprocess.run([os.environ["VELARTO_SHORTCUT_LATENCY"], str(args.runs), "space",
                        args.results], check=True)
    finally:
        end_tree(process)


def with_retries(run, *args, tries: int = 3):
    """A run whose window or page never came (a load lost on a busy machine) is tried again, and
    the failure goes to standard error; the third failure ends the benchmark."""
    for attempt in range(1, tries + 1):
        try:
            return run(*args)
        except RuntimeError as error:
            if attempt == tries:
                raise
            print(f"run failed, trying again: {error}", file=sys.stderr, flush=True)


def record(path: str, key: str, unit: str, samples: list[float]) -> None:
    with open(path, "a") as out:
        out.write(json.dumps({"key": key, "unit": unit, "samples": samples}) + "\n")
    print(f"{key}: median {statistics.median(samples):.3f} {unit} "
          f"(min {min(samples):.3f}, max {max(samples):.3f}, {len(samples)} runs)", flush=True)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["start", "idle", "shortcut"])
    parser.add_argument("--baseline", help="the baseline's command line (start, idle)")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--seconds", type=float, default=120)
    parser.add_argument("--results", required=True)
    parser.add_argument("--ca", required=True)
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    service = Service(args.ca)
    env = environment()  # one home for all runs: later runs start as a returning user would

    if args.mode == "shortcut":
        shortcut_run(args, env, service)
        return 0
    programs = [("baseline", shlex.split(args.baseline), environment()),
                ("shell", args.command, env)]
    if args.mode == "idle":
        samples = {program: [] for program, _, _ in programs}
        for _ in range(args.runs):
            for program, command, program_env in programs:
                samples[program].append(with_retries(idle_run, program, command, program_env,
                                                     args.seconds, service))
        for program, values in samples.items():
            record(args.results, f"idle_cpu.{program}", "s/2min", values)
        return 0
    runs = [with_retries(start_run, program, command, program_env, service)
            for _ in range(args.runs) for program, command, program_env in programs]
    units = {"startup": "ms", "pss": "MiB"}
    for key in dict.fromkeys(key for run in runs for key in run):
        record(args.results, key, units[key.split(".")[0]], [run[key] for run in runs if key in run])
    return 0


if __name__ == "__main__":
    sys.exit(main())
