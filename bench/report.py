#!/usr/bin/env python3
"""Turns runs of the benchmark programs (Google Benchmark JSON) into the
Markdown table and the PNG plot kept in docs/.

usage: report.py --workloads W.json... --memory M.json --markdown out.md --plot out.png --command "..."
"""

import argparse
import json
import math
import sys
from collections import defaultdict

SUBJECTS = ("Floor", "Library", "Peer")
SIZED = [
    ("KindA_Uid", "1. CreateKindAEvents, UID references"),
    ("KindC_Occurrence", "2. CreateKindCEvents, Occurrence references"),
    ("KindC_Occurrence2", "2. CreateKindCEvents, Occurrence2 references"),
    ("Selection_Occurrence2", "3. CreateSelectionEvents, Occurrence2, 10 products"),
    ("KindC_Mixed", "5. CreateKindCEvents, all three types and an unregistered one"),
]
LARGE = 100_000
SMALL = 1_000


def load(paths):
    """Benchmark name (without /manual_time, /iterations:k) -> its figures,
    each the median of that benchmark's runs over all the files given; and
    the context of the first file."""
    context = None
    runs = defaultdict(list)
    medians = {}  # a repeated run's own medians, for files that hold only those
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        if context is None:
            context = data.get("context", {})
        for b in data["benchmarks"]:
            if b.get("error_occurred"):
                runs[clean(b["run_name"])].append({"error": b.get("error_message", "error")})
                continue
            if b.get("run_type") == "aggregate":
                if b.get("aggregate_name") == "median":
                    medians[clean(b["run_name"])] = b
                continue
            runs[clean(b["run_name"])].append(b)
    result = dict(medians)
    result.update({name: median_of(entries) for name, entries in runs.items()})
    return context or {}, result


def median_of(entries):
    """One entry whose every number is the median of that number over the
    entries; an error in any run stands for the benchmark."""
    errors = [e for e in entries if "error" in e]
    if errors:
        return errors[0]
    result = dict(entries[0])
    for field, value in entries[0].items():
        if isinstance(value, (int, float)) and not isinstance(value, bool):
            values = sorted(e[field] for e in entries if isinstance(e.get(field), (int, float)))
            middle = len(values) // 2
            result[field] = values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2
    return result


def clean(name):
    return "/".join(p for p in name.split("/")
                    if p != "manual_time" and not p.startswith(("iterations:", "min_time:")))


def subject_of(name):
    return next((p for p in name.split("/") if p in SUBJECTS), "?")


def key(workload, *numbers_and_subject):
    return "/".join([workload] + [str(x) for x in numbers_and_subject])


def ns(b):
    return b.get("ns_per_item") if b and "error" not in b else None


def fmt(x, digits=3):
    if x is None:
        return "—"
    if x >= 100:
        return f"{x:,.0f}"
    return f"{x:.{digits}g}"


class Report:
    def __init__(self, runs, memory):
        self.runs = runs
        self.memory = memory
        self.targets = []

    def get(self, *parts):
        return self.runs.get(key(*parts))

    def ratio(self, *parts):
        b = self.get(*parts)
        return b.get("floor_ratio") if b and "error" not in b else None

    def speedup(self, *parts):
        """How many times faster the library is than the peer: both are
        timed against the same floor in the same run."""
        lib, peer = self.ratio(*parts, "Library"), self.ratio(*parts, "Peer")
        return peer / lib if lib and peer else None

    def target(self, what, measured, limit, at_most):
        met = measured is not None and (measured <= limit if at_most else measured >= limit)
        self.targets.append((what, measured, ("≤ " if at_most else "≥ ") + fmt(limit), met))

    def sized_table(self):
        rows = ["| workload | N | floor ns/ref | library ns/ref | peer ns/ref | library ÷ floor | peer ÷ library | library refs/s |",
                "|---|---:|---:|---:|---:|---:|---:|---:|"]
        for workload, title in SIZED:
            for n in (1_000, 10_000, 100_000):
                lib = self.get(workload, n, "Library")
                if lib is None:
                    continue
                if "error" in lib:
                    rows.append(f"| {title} | {n:,} | — | {lib['error']} | — | — | — | — |")
                    continue
                rows.append("| {} | {:,} | {} | {} | {} | {} | {} | {} |".format(
                    title, n, fmt(ns(self.get(workload, n, "Floor"))), fmt(ns(lib)),
                    fmt(ns(self.get(workload, n, "Peer"))), fmt(self.ratio(workload, n, "Library")),
                    fmt(self.speedup(workload, n)), fmt(lib.get("items_per_second"))))
        return rows

    def curve_table(self):
        rows = ["| products G | floor ns/ref | library ns/ref | peer ns/ref | library ÷ floor | peer ÷ library |",
                "|---:|---:|---:|---:|---:|---:|"]
        for g in self.products():
            rows.append("| {:,} | {} | {} | {} | {} | {} |".format(
                g, fmt(ns(self.get("Selection_Products", LARGE, g, "Floor"))),
                fmt(ns(self.get("Selection_Products", LARGE, g, "Library"))),
                fmt(ns(self.get("Selection_Products", LARGE, g, "Peer"))),
                fmt(self.ratio("Selection_Products", LARGE, g, "Library")),
                fmt(self.speedup("Selection_Products", LARGE, g))))
        return rows

    def products(self):
        found = set()
        for name in self.runs:
            parts = name.split("/")
            if parts[0] == "Selection_Products" and len(parts) == 4:
                found.add(int(parts[2]))
        return sorted(found)

    def other_table(self):
        rows = ["| workload | library ns/item | peer ns/item | floor ns/item | library ÷ floor | peer ÷ library |",
                "|---|---:|---:|---:|---:|---:|"]
        agg = [n for n in self.runs if n.startswith("Aggregate/") and n.endswith("/Library")]
        for name in agg:
            base = name[: -len("/Library")]
            _, count, types = base.split("/")
            lib, peer, floor = (self.runs.get(base + "/" + s) for s in ("Library", "Peer", "Floor"))
            speed = peer["floor_ratio"] / lib["floor_ratio"] if lib and peer and "floor_ratio" in lib and "floor_ratio" in peer else None
            rows.append(f"| 5. AggregateEventProviders, {int(count):,} providers of {types} event types | "
                        f"{fmt(ns(lib))} | {fmt(ns(peer))} | {fmt(ns(floor))} | {fmt(lib.get('floor_ratio') if lib else None)} | {fmt(speed)} |")
        for name in [n for n in self.runs if n.startswith("Merge/") and n.endswith("/Library")]:
            base = name[: -len("/Library")]
            lib, peer = self.runs.get(base + "/Library"), self.runs.get(base + "/Peer")
            speed = ns(peer) / ns(lib) if ns(lib) and ns(peer) else None
            items = int(base.split("/")[1])
            rows.append(f"| 6. Merge of two selection events of {items:,} items (half shared), per item of the other | "
                        f"{fmt(ns(lib))} | {fmt(ns(peer))} | — | — | {fmt(speed)} |")
        return rows

    def memory_table(self):
        rows = ["| subject | host allocator | global heap | control blocks | sum | payload bytes | sum ÷ payload |",
                "|---|---:|---:|---:|---:|---:|---:|"]
        for name, b in sorted(self.memory.items()):
            if "error" in b:
                rows.append(f"| {name} | {b['error']} | | | | | |")
                continue
            subject = subject_of(name)
            rows.append("| {} | {} | {} | {} | {} | {} | {} |".format(
                subject, *(f"{b.get(k, 0):,.0f}" for k in ("peak_host_allocator", "peak_global_heap", "peak_control_blocks",
                                                             "peak_bytes", "payload_bytes")), fmt(b.get("peak_ratio"))))
        return rows

    def check_targets(self):
        for workload, limit in (("KindA_Uid", 1.5), ("KindC_Occurrence", 1.5), ("KindC_Occurrence2", 1.5),
                                ("Selection_Occurrence2", 2.0)):
            self.target(f"{workload}, N = 100,000: library ÷ floor", self.ratio(workload, LARGE, "Library"), limit, True)
        for workload in ("KindA_Uid", "KindC_Occurrence", "KindC_Occurrence2", "Selection_Occurrence2"):
            self.target(f"{workload}, N = 100,000: peer ÷ library", self.speedup(workload, LARGE), 4.0, False)
        for workload in ("KindA_Uid", "KindC_Occurrence", "KindC_Occurrence2", "Selection_Occurrence2"):
            small, large = ns(self.get(workload, SMALL, "Library")), ns(self.get(workload, LARGE, "Library"))
            floorSmall, floorLarge = ns(self.get(workload, SMALL, "Floor")), ns(self.get(workload, LARGE, "Floor"))
            floorGrowth = fmt(floorLarge / floorSmall) if floorSmall and floorLarge else "—"
            self.target(f"{workload}: ns/ref at 100,000 ÷ ns/ref at 1,000 (the floor's own: {floorGrowth})",
                        large / small if small and large else None, 1.25, True)
        lib = next((b for n, b in self.memory.items() if subject_of(n) == "Library"), None)
        self.target("Selection_Occurrence2, N = 100,000: peak bytes ÷ payload bytes",
                    lib.get("peak_ratio") if lib and "error" not in lib else None, 4.0, True)

    def targets_table(self):
        rows = ["| target | measured | limit | met |", "|---|---:|---:|:---:|"]
        for what, measured, limit, met in self.targets:
            rows.append(f"| {what} | {fmt(measured)} | {limit} | {'yes' if met else '**no**'} |")
        return rows


def plot(report, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(2, 3, figsize=(15, 8.5))
    styles = {"Library": dict(marker="o", linestyle="-", color="tab:blue"),
              "Floor": dict(marker="s", linestyle="--", color="tab:gray"),
              "Peer": dict(marker="^", linestyle=":", color="tab:orange")}
    for ax, (workload, title) in zip(axes.flat, SIZED):
        for subject in SUBJECTS:
            points = [(n, ns(report.get(workload, n, subject))) for n in (1_000, 10_000, 100_000)]
            points = [(n, v) for n, v in points if v]
            if points:
                ax.plot(*zip(*points), label=subject.lower(), **styles[subject])
        decorate(ax, title, "references N")
    ax = axes.flat[5]
    for subject in SUBJECTS:
        points = [(g, ns(report.get("Selection_Products", LARGE, g, subject))) for g in report.products()]
        points = [(g, v) for g, v in points if v]
        if points:
            ax.plot(*zip(*points), label=subject.lower(), **styles[subject])
    decorate(ax, "4. CreateSelectionEvents, N = 100,000, G products", "distinct products G")
    fig.suptitle("Time per reference (ns, log scale) — one run, Release build")
    fig.tight_layout()
    fig.savefig(path, dpi=110)


def decorate(ax, title, xlabel):
    ax.set_title(title, fontsize=9)
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlabel(xlabel)
    ax.set_ylabel("ns per reference")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=8)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--workloads", required=True, nargs="+")
    parser.add_argument("--memory", required=True)
    parser.add_argument("--markdown", required=True)
    parser.add_argument("--plot", required=True)
    parser.add_argument("--command", default="scripts/bench.sh")
    args = parser.parse_args()

    context, runs = load(args.workloads)
    _, memory = load([args.memory])
    report = Report(runs, memory)
    report.check_targets()

    lines = [
        "# Benchmarks",
        "",
        f"Made by `{args.command}` (a fresh build of the `bench` preset, then both benchmark programs and "
        "`bench/report.py`). Each benchmark ran three times, each time in a process of its own, all in random order; "
        "each figure is the median of the three. "
        "Each ratio to the floor is taken inside one benchmark: the floor is timed just before and just after the "
        "subject's iterations, each phase from a trimmed heap and after one untimed run, and the fastest run of "
        "each side is compared (on a shared machine other work only ever adds time). Times per reference are "
        "fastest runs too.",
        "",
        f"Run: {context.get('date', '?')}, {context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz, "
        f"load average {', '.join(f'{x:.2f}' for x in context.get('load_avg', []))}.",
        "",
        "- *library*: the registered `ApplicationEventFactory` of `libvornelink.so`, loaded with `dlopen` and looked up "
        "under `typeid(IApplicationEventFactory).name()`, with the stand-in's services in quiet mode.",
        "- *floor*: each payload read once with the stand-in's `FromJsonString` into a contract of its own (for "
        "`Occurrence2` also every pair value into one), all of a call's contracts held until it ends, as any pipeline "
        "that hands the host one list per call must hold what it read; nothing else (`bench/Floor.cpp`).",
        "- *peer*: the same pipeline written with nlohmann-json, `std::unordered_map` and `std::shared_ptr` (`bench/Peer.cpp`).",
        "- *library ÷ floor*: the library's fastest run over the floor's fastest, both in the same benchmark. "
        "*peer ÷ library*: how many times faster the library is than the peer (the two ratios to the floor divided).",
        "- Where the time goes, and why some targets are missed: [performance-notes.md](performance-notes.md).",
        "",
        "## Targets",
        "",
        *report.targets_table(),
        "",
        "## Workloads 1, 2, 3 and 5 (mixed)",
        "",
        *report.sized_table(),
        "",
        "## Workload 4: products per selection (grouping scans the group list: N × G)",
        "",
        *report.curve_table(),
        "",
        "## Aggregation and merge",
        "",
        "The floor of aggregation is one pass that asks each provider for its type and copies its pointer into a list. "
        "Aggregation runs the factory's code with a registry holding one type factory that hands back the 10,000 "
        "providers, since the registered factory cannot be given providers of 50 types.",
        "",
        *report.other_table(),
        "",
        "## Peak memory of one selection change (workload 3, N = 100,000)",
        "",
        "Bytes above what was live before the call, at each source's highest point during the call (results included), "
        "counted by the stand-in's allocators; the sum bounds the joint peak from above. The peer allocates only from the "
        "global heap.",
        "",
        *report.memory_table(),
        "",
        f"![time per reference against N]({args.plot.split('/')[-1]})",
        "",
    ]
    with open(args.markdown, "w") as f:
        f.write("\n".join(lines))
    plot(report, args.plot)
    missed = [t for t in report.targets if not t[3]]
    for what, measured, limit, _ in missed:
        print(f"report: target missed: {what}: {fmt(measured)} (limit {limit})", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
