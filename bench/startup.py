#!/usr/bin/env python3
"""Time from launching a program to its first window being mapped, observed from outside.

    bench/startup.py [--runs N] PROGRAM [ARGS...]

Run it under X (for example `xvfb-run -a`) and, for the shell, inside a D-Bus session. Each run
starts the program, waits for the first MapNotify of a top-level window reported by `xev` on the
root window, then ends the program and waits for it to exit. Prints the median, minimum and
maximum in milliseconds.
"""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def time_to_first_map(command, env) -> float:
    watcher = subprocess.Popen(["stdbuf", "-oL", "xev", "-root", "-event", "substructure"],
                               stdout=subprocess.PIPE, text=True)
    # xev prints its own window's events first; wait until it is listening.
    time.sleep(0.3)
    start = time.monotonic()
    program = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for line in watcher.stdout:
            if line.startswith("MapNotify event"):
                return (time.monotonic() - start) * 1000
        raise RuntimeError("xev ended before a window was mapped")
    finally:
        program.send_signal(signal.SIGTERM)
        program.wait(timeout=10)
        watcher.kill()
        watcher.wait()


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    home = tempfile.mkdtemp(prefix="velarto-bench-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache",
               XDG_CONFIG_HOME=f"{home}/config", NO_AT_BRIDGE="1")
    times = [time_to_first_map(args.command, env) for _ in range(args.runs)]
    print(f"{' '.join(args.command)}: median {statistics.median(times):.0f} ms, "
          f"min {min(times):.0f} ms, max {max(times):.0f} ms over {len(times)} runs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
