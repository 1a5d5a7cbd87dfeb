#!/usr/bin/env python3
"""The URL figures of `scripts/bench`: time and heap allocations per parse (url_bench, Google
Benchmark) and, when valgrind is installed, instructions per parse (callgrind on
url_instructions). Prints the benchmark's own lines and appends one JSON line per figure to
RESULTS, for bench/report.py.

    bench/url_figures.py BENCH_BUILD_DIR RESULTS
"""

from __future__ import annotations

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

REPETITIONS = 5
# Instructions are the difference between two counts, so start-up and first-use costs cancel.
FEW, MANY = 10, 1010
# A parse of an ASCII URL allocates the href and nothing else; a host that goes through IDNA
# (ICU) may allocate more, so its figure is shown without a budget.
ALLOCATION_BUDGET = 1
THROUGH_IDNA = {"parse_url/international_domain"}


def callgrind_total(program: str, name: str, count: int) -> int:
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", program,
                        name, str(count)], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        with open(out) as counts:
            for line in counts:
                if line.startswith(("summary:", "totals:")):
                    return int(line.split()[1])
    raise RuntimeError(f"callgrind wrote no total for {name}")


def main() -> int:
    build, results = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as scratch:
        json_out = os.path.join(scratch, "url.json")
        shown = subprocess.run(
            [os.path.join(build, "url_bench"), f"--benchmark_repetitions={REPETITIONS}",
             "--benchmark_display_aggregates_only=true", f"--benchmark_out={json_out}",
             "--benchmark_out_format=json"], check=True, capture_output=True, text=True).stdout
        with open(json_out) as output:
            benchmarks = json.load(output)["benchmarks"]
    for line in shown.splitlines():
        if re.match(r"^(Benchmark|-|.*_median)", line):
            print(line)

    times: dict[str, list[float]] = {}
    allocations: dict[str, list[float]] = {}
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    for entry in benchmarks:
        if entry.get("run_type") != "iteration":
            continue
        name = entry["run_name"]
        times.setdefault(name, []).append(entry["cpu_time"] * scale[entry["time_unit"]])
        allocations.setdefault(name, []).append(entry["allocs"])

    lines = []
    for name in times:
        lines.append({"key": f"url.time.{name}", "unit": "ns", "samples": times[name]})
    for name in allocations:
        entry = {"key": f"url.allocs.{name}", "unit": "allocs", "samples": allocations[name]}
        if name.startswith("parse_url/") and name not in THROUGH_IDNA:
            entry["limit"] = ALLOCATION_BUDGET
        lines.append(entry)
    if shutil.which("valgrind"):
        program = os.path.join(build, "url_instructions")
        for name in times:
            kind, _, case = name.partition("/")
            if kind != "parse_url":
                continue
            few = callgrind_total(program, case, FEW)
            many = callgrind_total(program, case, MANY)
            lines.append({"key": f"url.instructions.{name}", "unit": "instr",
                          "samples": [(many - few) / (MANY - FEW)]})
    else:
        print("valgrind is not installed: no instructions per URL")
    with open(results, "a") as out:
        for line in lines:
            out.write(json.dumps(line) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
