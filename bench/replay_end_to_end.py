#!/usr/bin/env python3
"""`vornelink-host run`, and `serve`'s POST /api/run, end to end on sessions
of N UidObject references (payloads as strings, then as objects), against
reading the same file into simdjson's DOM alone and against the lean replay
(bench/LeanReplay.cpp: only the work a replay must do). Per session: the
median wall time and peak resident memory of R runs, the programs taking
turns, and the share of the plug-in's own calls (`run --times`). Writes a
JSON list for bench/report.py.

usage: replay_end_to_end.py BUILD_DIR --out R.json [--counts 100000,1000000] [--runs 5]

BUILD_DIR is a release build with VORNELINK_BUILD_BENCH=ON and the targets
vornelink-host, vornelink_bench_read_baseline and vornelink_bench_lean_replay
built; --host times another
vornelink-host (an earlier build's, say).
"""

import argparse
import http.client
import json
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def timed(command, report):
    """(wall seconds, peak resident bytes) of one run; the peak is what the
    program reports of itself (VmHWM) in the last line of the stream named
    report, since getrusage counts the memory of the program that started it
    too."""
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.PIPE if report == "out" else subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"replay_end_to_end: {command[0]} exited with {done.returncode}: {done.stderr.decode(errors='replace')}")
    figures = json.loads((done.stdout if report == "out" else done.stderr).decode().strip().splitlines()[-1])
    return seconds, figures["peakBytes"], figures


def peak_of(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("no VmHWM")


def served(host, session):
    """(seconds of the request as its client waits, the server's peak bytes)
    of one POST /api/run on a fresh server."""
    process = subprocess.Popen([host, "serve", "--port", "0"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    try:
        info = json.loads(process.stdout.readline())
        port = int(re.fullmatch(r"http://127\.0\.0\.1:(\d+)/", info["url"]).group(1))
        with open(session, "rb") as f:
            body = f.read()
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
        start = time.perf_counter()
        connection.request("POST", "/api/run", body=body, headers={
            "Authorization": "Bearer " + info["token"], "Content-Type": "application/json"})
        response = connection.getresponse()
        answer = response.read()
        seconds = time.perf_counter() - start
        if response.status != 200 or b'"error"' in answer[-4096:]:
            sys.exit(f"replay_end_to_end: /api/run answered {response.status}: {answer[-500:]!r}")
        return seconds, peak_of(process.pid)
    finally:
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=60)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--out", required=True)
    parser.add_argument("--counts", default="100000,1000000")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--host")
    args = parser.parse_args()
    host = args.host or os.path.join(args.build, "tools/vornelink-host/vornelink-host")
    baseline = os.path.join(args.build, "bench/vornelink_bench_read_baseline")
    lean = os.path.join(args.build, "bench/vornelink_bench_lean_replay")

    results = []
    with tempfile.TemporaryDirectory() as work:
        for count in (int(c) for c in args.counts.split(",")):
            for kind in ("strings", "objects"):
                session = os.path.join(work, f"{kind}-{count}.json")
                subprocess.run([sys.executable, os.path.join(HERE, "make_session.py"), "--count", str(count),
                                *(["--objects"] if kind == "objects" else []), session], check=True)
                base, lean_runs, run, calls, serve = [], [], [], [], []
                for _ in range(args.runs):
                    base.append(timed([baseline, session], "out")[:2])
                    lean_runs.append(timed([lean, session], "err")[0])
                    seconds, peak, figures = timed([host, "run", "--times", session], "err")
                    run.append((seconds, peak))
                    calls.append(figures["callSeconds"])
                    serve.append(served(host, session))
                size = os.path.getsize(session)
                common = {"payloads": kind, "references": count, "bytes": size, "runs": args.runs,
                          "baseline_seconds": statistics.median(s for s, _ in base),
                          "baseline_peak_bytes": statistics.median(p for _, p in base)}
                results.append({"program": "run", **common, "seconds": statistics.median(s for s, _ in run),
                                "peak_bytes": statistics.median(p for _, p in run),
                                "call_seconds": statistics.median(calls),
                                "lean_seconds": statistics.median(lean_runs)})
                results.append({"program": "serve", **common, "seconds": statistics.median(s for s, _ in serve),
                                "peak_bytes": statistics.median(p for _, p in serve)})
                for r in results[-2:]:
                    print(f"replay_end_to_end: {r['program']}, {count:,} references as {kind} ({size / 1e6:.1f} MB): "
                          f"{r['seconds']:.2f} s, {r['seconds'] / r['baseline_seconds']:.2f} x the DOM alone; "
                          f"peak {r['peak_bytes'] / 1e6:.0f} MB, {r['peak_bytes'] / size:.2f} x the file",
                          file=sys.stderr)
    with open(args.out, "w") as f:
        json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
