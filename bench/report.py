#!/usr/bin/env python3
"""The benchmark table: every figure of one `scripts/bench` run against its budget.

    bench/report.py RESULTS BENCHMARK_JSON

RESULTS holds one JSON line per measured figure ({"key", "unit", "samples"} and an optional
"limit"), written by bench/desktop.py, bench/shortcut_latency, bench/verify_bench and
bench/url_figures.py; BENCHMARK_JSON is Google
Benchmark's JSON output of navigation_bench with repetitions. Each row shows the median of the
samples, the baseline's median from the same run where there is one, their ratio, the budget and
whether it is met. Exits with status 0 whether or not budgets are met: the table is the result.
"""

from __future__ import annotations

import json
import statistics
import sys
from dataclasses import dataclass


@dataclass
class Row:
    title: str
    key: str
    baseline: str | None = None  # key of the baseline's samples
    limit: float | None = None  # the budget, on the ratio when there is a baseline
    higher_is_better: bool = False
    absolute: bool = False  # the budget holds for the median itself, the baseline only informs
    allowance: float = 0  # added to limit x baseline, in the figure's unit (a fade, say)


ROWS_BEFORE_HOOKS = [
    Row("start-up to splash mapped (baseline: window mapped)", "startup.splash",
        "startup.baseline", 1.10),
    # The main window fades in over 200 ms once its page has loaded.
    Row("start-up to main window shown (baseline: page loaded)", "startup.main",
        "startup.baseline_loaded", 1.3, allowance=200),
    Row("PSS, whole tree, all windows loaded", "pss.shell", "pss.baseline", 1.3),
    Row("shortcut press to panel mapped", "shortcut.panel", limit=50),
]
ROWS_AFTER_HOOKS = [
    Row("idle CPU, all windows hidden", "idle_cpu.shell", "idle_cpu.baseline", 1.5),
    Row("verify 100 MB (in memory) vs minisign -V", "verify.in_memory", "verify.minisign", 1.0,
        higher_is_better=True),
    Row("verify 100 MB (read + verify) vs minisign -V", "verify.read_verify", "verify.minisign",
        1.0, higher_is_better=True),
]
HOOK_BUDGET_NS = 1000.0
# The URL figures of bench/url_figures.py, by key prefix; each key ends in the benchmark's name.
URL_FIGURES = [("url.time.", "URL time"), ("url.allocs.", "allocations per URL"),
               ("url.instructions.", "instructions per URL")]
HOOKS = {"decide": "decide_navigation", "parse_and_decide": "parse + decide_navigation",
         "route": "route_deep_link", "match_action": "match_desktop_action"}


def read_samples(path: str) -> tuple[dict[str, tuple[str, list[float]]], dict[str, float]]:
    """The samples of each key, and the budgets that lines carry themselves."""
    found: dict[str, tuple[str, list[float]]] = {}
    limits: dict[str, float] = {}
    with open(path) as results:
        for line in results:
            if line.strip():
                entry = json.loads(line)
                found[entry["key"]] = (entry["unit"], entry["samples"])
                if "limit" in entry:
                    limits[entry["key"]] = entry["limit"]
    return found, limits


def hook_medians(path: str) -> list[tuple[str, float, int]]:
    """(benchmark, median CPU time per call in ns, repetitions) of each benchmark."""
    with open(path) as output:
        benchmarks = json.load(output)["benchmarks"]
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    rows = []
    for entry in benchmarks:
        if entry.get("run_type") == "aggregate" and entry.get("aggregate_name") == "median":
            rows.append((entry["run_name"], entry["cpu_time"] * scale[entry["time_unit"]],
                         entry.get("repetitions", 0)))
    return rows


def number(value: float) -> str:
    return f"{value:.3g}" if abs(value) < 100 else f"{value:.0f}"


def main() -> int:
    samples, limits = read_samples(sys.argv[1])
    table = []

    def add(title, unit, median, runs, base, limit, higher_is_better=False, absolute=False,
            allowance=0.0):
        ratio = median / base if base else None
        on_ratio = base is not None and not absolute
        if limit is None:
            budget, verdict = "-", "-"
        else:
            sign = ">=" if higher_is_better else "<="
            budget = f"{sign} {limit:g}" + ("x" if on_ratio else f" {unit}")
            if on_ratio and allowance:
                budget += f" + {allowance:g} {unit}"
            bound = limit * base + allowance if on_ratio else limit
            met = median >= bound if higher_is_better else median <= bound
            verdict = "met" if met else "NOT met"
        table.append([title, f"{number(median)} {unit}", str(runs),
                      f"{number(base)} {unit}" if base is not None else "-",
                      f"{ratio:.2f}x" if ratio is not None else "-", budget, verdict])

    def add_rows(rows):
        for row in rows:
            if row.key not in samples or (row.baseline and row.baseline not in samples):
                table.append([row.title, "not measured", "-", "-", "-", "-", "NOT met"])
                continue
            unit, values = samples[row.key]
            base = statistics.median(samples[row.baseline][1]) if row.baseline else None
            add(row.title, unit, statistics.median(values), len(values), base, row.limit,
                row.higher_is_better, row.absolute, row.allowance)

    add_rows(ROWS_BEFORE_HOOKS)
    for prefix, title in URL_FIGURES:
        for key, (unit, values) in samples.items():
            if key.startswith(prefix):
                add(f"{title}: {key[len(prefix):]}", unit, statistics.median(values),
                    len(values), None, limits.get(key))
    for name, ns, runs in hook_medians(sys.argv[2]):
        function, _, case = name.partition("/")
        add(f"{HOOKS.get(function, function)}: {case}", "ns", ns, runs, None, HOOK_BUDGET_NS)
    add_rows(ROWS_AFTER_HOOKS)

    header = ["figure", "median", "runs", "baseline median", "ratio", "budget", "verdict"]
    widths = [max(len(line[i]) for line in [header, *table]) for i in range(len(header))]
    lines = [" | ".join(cell.ljust(width) for cell, width in zip(line, widths))
             for line in [header, *table]]
    lines.insert(1, "-+-".join("-" * width for width in widths))
    print("\n".join(lines))
    print("Medians over the runs shown; ratios against the baseline's median from the same run. "
          "Idle CPU is user + system time per two minutes, every window hidden; "
          "hooks are CPU time per call; URL figures are per parse (instructions counted by "
          "callgrind).")
    return 0


if __name__ == "__main__":
    sys.exit(main())
