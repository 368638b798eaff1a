#!/usr/bin/python3
"""Whole-process timings, ours against a plain tool, run in turn: paired_runs.py [-n RUNS] [--warmup W]
   [--vs 'COMMAND B'] [--cwd DIR] -- COMMAND A ...

Each run is one process started and reaped: wall time from a monotonic clock around it, CPU time
(user + system) and peak resident memory from the kernel's accounting of the reaped child (wait4).
A and B alternate (A B A B ...), so a drift in the machine's speed hits both alike; the ratio is
taken pair by pair. Output goes to /dev/null. Prints min / median / max; quote the median.
"""
import argparse
import os
import shlex
import statistics
import subprocess
import sys
import time


def run_once(argv, cwd):
    start = time.monotonic()
    proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    return {"wall_ms": wall * 1000, "cpu_ms": (usage.ru_utime + usage.ru_stime) * 1000,
            "peak_mb": usage.ru_maxrss / 1024, "exit": proc.returncode}


def row(name, values, digits=1):
    return f"{name:<14} {min(values):10.{digits}f} {statistics.median(values):10.{digits}f} {max(values):10.{digits}f}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-n", type=int, default=15)
    parser.add_argument("--warmup", type=int, default=2)
    parser.add_argument("--vs")
    parser.add_argument("--cwd")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    a = args.command[1:] if args.command[:1] == ["--"] else args.command
    b = shlex.split(args.vs) if args.vs else None
    for _ in range(args.warmup):
        run_once(a, args.cwd)
        if b:
            run_once(b, args.cwd)
    runs_a, runs_b = [], []
    for _ in range(args.n):
        runs_a.append(run_once(a, args.cwd))
        if b:
            runs_b.append(run_once(b, args.cwd))
    print(f"{'':<14} {'min':>10} {'median':>10} {'max':>10}   ({args.n} runs each)")
    for label, runs in (("A", runs_a), ("B", runs_b)):
        if not runs:
            continue
        print(row(f"{label} wall ms", [r["wall_ms"] for r in runs]))
        print(row(f"{label} cpu ms", [r["cpu_ms"] for r in runs]))
        print(row(f"{label} peak MB", [r["peak_mb"] for r in runs]))
        failed = [r["exit"] for r in runs if r["exit"] != 0]
        if failed:
            print(f"{label}: {len(failed)} runs exited non-zero: {failed[:5]}")
    if b:
        print(row("A/B wall", [x["wall_ms"] / y["wall_ms"] for x, y in zip(runs_a, runs_b)], 2))
        print(row("A/B cpu", [x["cpu_ms"] / max(y["cpu_ms"], 0.001) for x, y in zip(runs_a, runs_b)], 2))
    return 0


if __name__ == "__main__":
    sys.exit(main())
