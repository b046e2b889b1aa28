#!/usr/bin/env python3
"""Turns runs of the benchmark programs (Google Benchmark JSON) into the
Markdown page and the PNG plot kept in docs/.

usage: report.py --workloads W.json... --workloads-malloc W.json... --memory M.json --memory-malloc M.json
                 [--replay R.json] [--recording DISK.json TMPFS.json] [--reader READER.json]
                 --markdown out.md --plot out.png
                 --command "..."

Runs under --workloads and --memory come from a build whose stand-in has its
own host allocator, those under the -malloc options from one that takes
every host block from malloc; each program says which in its context
(host_allocator), and a run of the wrong kind is an error.

--replay, when given, is bench/replay_end_to_end.py's JSON list of end-to-end
runs, one object per program ("run", or "serve" for POST /api/run) and
session: payloads ("strings" or "objects"), references, bytes (the session's
size), seconds, peak_bytes, call_seconds (the plug-in's own calls, run only)
and baseline_seconds (reading the same file with simdjson's DOM alone).

--reader, when given, is vornelink_bench_reader's run of Reader/Workload/...:
the stand-in's reader alone over the payloads of each workload of
references, set against the library's time of the same call (the plug-in's
own work is the difference). Without it the page has no such section.
"""

import argparse
import json
import sys
from collections import defaultdict

SUBJECTS = ("Floor", "Library", "Peer", "PeerRapidJson")
SIZED = [
    ("KindA_Uid", "1. CreateKindAEvents, UID references"),
    ("KindC_Occurrence", "2. CreateKindCEvents, Occurrence references"),
    ("KindC_Occurrence2", "2. CreateKindCEvents, Occurrence2 references"),
    ("Selection_Occurrence2", "3. CreateSelectionEvents, Occurrence2, 10 products"),
    ("KindC_Mixed", "5. CreateKindCEvents, all three types and an unregistered one"),
]
SIZES = (1_000, 10_000, 100_000, 1_000_000)
LARGE = 100_000
SMALL = 1_000
LARGEST = 1_000_000
ALLOCATORS = (("pooled", "stand-in's allocator"), ("malloc", "plain malloc"))


def load(paths, allocator):
    """Benchmark name (without /manual_time, /iterations:k) -> its figures,
    each the median of that benchmark's runs over all the files given; and
    the context of the first file."""
    context = None
    runs = defaultdict(list)
    medians = {}  # a repeated run's own medians, for files that hold only those
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        found = data.get("context", {}).get("host_allocator")
        if found is not None and found != allocator:
            sys.exit(f"report: {path} ran with the {found} host allocator, not {allocator}")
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
    result["runs"] = len(entries)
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


def div(a, b):
    return a / b if a is not None and b else None


class Runs:
    """The runs of one build."""

    def __init__(self, runs):
        self.runs = runs

    def get(self, *parts):
        return self.runs.get(key(*parts))

    def ratio(self, *parts):
        b = self.get(*parts)
        return b.get("floor_ratio") if b and "error" not in b else None

    def ratio_median(self, *parts):
        b = self.get(*parts)
        return b.get("floor_ratio_median") if b and "error" not in b else None

    def speedup(self, peer, *parts):
        """How many times faster the library is than a peer: both are timed
        against the same floor in the same kind of benchmark."""
        return div(self.ratio(*parts, peer), self.ratio(*parts, "Library"))

    def growth(self, workload, subject):
        return div(ns(self.get(workload, LARGEST, subject)), ns(self.get(workload, SMALL, subject)))

    def products(self):
        found = set()
        for name in self.runs:
            parts = name.split("/")
            if parts[0] == "Selection_Products" and len(parts) == 4:
                found.add(int(parts[2]))
        return sorted(found)

    def repetitions(self):
        return max((b.get("runs", 1) for b in self.runs.values() if "error" not in b), default=0)


class Report:
    def __init__(self, pooled, malloc, memory, memory_malloc, replay):
        self.by = {"pooled": Runs(pooled), "malloc": Runs(malloc)}
        self.memory = {"pooled": memory, "malloc": memory_malloc}
        self.replay = replay
        self.targets = []

    def target(self, what, limit, at_most, measure):
        """measure(runs, allocator) gives the figure under one allocator."""
        figures = {}
        for allocator, _ in ALLOCATORS:
            figures[allocator] = measure(self.by[allocator], allocator)
        self.targets.append((what, ("≤ " if at_most else "≥ ") + fmt(limit), figures, limit, at_most))

    def check_targets(self):
        def limits(pooled, malloc):
            return lambda allocator: pooled if allocator == "pooled" else malloc

        for workload, _ in SIZED:
            limit = 1.6 if workload in ("Selection_Occurrence2", "KindC_Mixed") else 1.5
            for n in (SMALL, LARGE):
                self.target(f"{workload}, N = {n:,}: library ÷ floor", limit, True,
                            lambda r, a, w=workload, n=n: r.ratio(w, n, "Library"))
        for workload, _ in SIZED:
            for n in (SMALL, LARGE):
                self.target(f"{workload}, N = {n:,}: RapidJSON peer (in place) ÷ library", 1.3, False,
                            lambda r, a, w=workload, n=n: r.speedup("PeerRapidJson", w, n))
        for workload, _ in SIZED:
            for n in (SMALL, LARGE):
                self.target(f"{workload}, N = {n:,}: nlohmann peer ÷ library", 4, False,
                            lambda r, a, w=workload, n=n: r.speedup("Peer", w, n))
        self.target("Selection_Products, N = 100,000, 1 to 10,000 products: each peer ÷ library, the lowest", 1,
                    False, lambda r, a: self.lowest_curve_speedup(r))
        self.target("Selection_Products, N = 100,000, 10,000 products: library ÷ floor", 3, True,
                    lambda r, a: r.ratio("Selection_Products", LARGE, 10_000, "Library"))
        aggregate = "Aggregate/10000/50"
        self.target("AggregateEventProviders, 10,000 providers: library ÷ floor", 2, True,
                    lambda r, a: r.ratio(aggregate, "Library"))
        self.target("AggregateEventProviders, 10,000 providers: peer ÷ library", 1, False,
                    lambda r, a: r.speedup("Peer", aggregate))
        for workload, _ in SIZED:
            self.target(f"{workload}: growth of ns/ref 1,000 → 1,000,000, library ÷ floor's", 1.3, True,
                        lambda r, a, w=workload: div(r.growth(w, "Library"), r.growth(w, "Floor")))
        self.target("Selection_Occurrence2, N = 100,000: peak bytes ÷ payload bytes", 3, True,
                    lambda r, a: self.peak_ratio(a))
        self.target("TypeNames, 40,000: colliding names ÷ plain names", 3, True,
                    lambda r, a: r.ratio("TypeNames", 40_000, "Hostile"))
        # The replay runs in the build with the stand-in's allocator only.
        for s in (s for s in self.replay if s["references"] == LARGEST):
            run = s["program"] == "run"
            what = f"{'run' if run else 'serve /api/run'}, {LARGEST:,} references as {s['payloads']}"
            seconds_limit, peak_limit = (2.0, 3.2) if run else (2.5, 3.5)
            self.targets.append((f"{what}: seconds ÷ simdjson DOM alone", f"≤ {seconds_limit}",
                                 {"pooled": div(s["seconds"], s["baseline_seconds"]), "malloc": None},
                                 seconds_limit, True))
            self.targets.append((f"{what}: peak memory ÷ session bytes", f"≤ {peak_limit}",
                                 {"pooled": div(s["peak_bytes"], s["bytes"]), "malloc": None}, peak_limit, True))
            if run and s.get("lean_seconds"):
                self.targets.append((f"{what}: seconds ÷ the lean replay's", "≤ 1",
                                     {"pooled": div(s["seconds"], s["lean_seconds"]), "malloc": None}, 1, True))

    def lowest_curve_speedup(self, runs):
        speeds = []
        for g in runs.products():
            for peer in ("Peer", "PeerRapidJson"):
                speeds.append(runs.speedup(peer, "Selection_Products", LARGE, g))
        speeds = [s for s in speeds if s is not None]
        return min(speeds) if speeds else None

    def peak_ratio(self, allocator):
        lib = next((b for n, b in self.memory[allocator].items() if subject_of(n) == "Library"), None)
        return lib.get("peak_ratio") if lib and "error" not in lib else None

    def targets_table(self):
        rows = ["| target | limit | stand-in's allocator | plain malloc |", "|---|---:|---:|---:|"]
        for what, limit_text, figures, limit, at_most in self.targets:
            cells = []
            for allocator, _ in ALLOCATORS:
                measured = figures[allocator]
                bound = limit(allocator) if callable(limit) else limit
                if measured is None:
                    cells.append("not run")
                    continue
                met = measured <= bound if at_most else measured >= bound
                cells.append(f"{fmt(measured)} {'yes' if met else '**no**'}")
            rows.append(f"| {what} | {limit_text} | {cells[0]} | {cells[1]} |")
        return rows

    def missed(self):
        for what, limit_text, figures, limit, at_most in self.targets:
            for allocator, _ in ALLOCATORS:
                measured = figures[allocator]
                bound = limit(allocator) if callable(limit) else limit
                if measured is not None and not (measured <= bound if at_most else measured >= bound):
                    yield f"{what} ({allocator}): {fmt(measured)} (limit {limit_text})"

    def sized_table(self, allocator):
        r = self.by[allocator]
        rows = ["| workload | N | floor ns/ref | library ns/ref | nlohmann peer ns/ref | RapidJSON peer ns/ref | "
                "library ÷ floor | the same, medians | nlohmann ÷ library | RapidJSON ÷ library |",
                "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
        for workload, title in SIZED:
            for n in SIZES:
                lib = r.get(workload, n, "Library")
                if lib is None:
                    continue
                if "error" in lib:
                    rows.append(f"| {title} | {n:,} | — | {lib['error']} | — | — | — | — | — | — |")
                    continue
                rows.append("| {} | {:,} | {} | {} | {} | {} | {} | {} | {} | {} |".format(
                    title, n, fmt(ns(r.get(workload, n, "Floor"))), fmt(ns(lib)),
                    fmt(ns(r.get(workload, n, "Peer"))), fmt(ns(r.get(workload, n, "PeerRapidJson"))),
                    fmt(r.ratio(workload, n, "Library")), fmt(r.ratio_median(workload, n, "Library")),
                    fmt(r.speedup("Peer", workload, n)),
                    fmt(r.speedup("PeerRapidJson", workload, n))))
        return rows

    def curve_table(self, allocator):
        r = self.by[allocator]
        rows = ["| products G | floor ns/ref | library ns/ref | nlohmann peer ns/ref | RapidJSON peer ns/ref | "
                "library ÷ floor | nlohmann ÷ library | RapidJSON ÷ library |",
                "|---:|---:|---:|---:|---:|---:|---:|---:|"]
        for g in r.products():
            rows.append("| {:,} | {} | {} | {} | {} | {} | {} | {} |".format(
                g, *(fmt(ns(r.get("Selection_Products", LARGE, g, s))) for s in SUBJECTS),
                fmt(r.ratio("Selection_Products", LARGE, g, "Library")),
                fmt(r.speedup("Peer", "Selection_Products", LARGE, g)),
                fmt(r.speedup("PeerRapidJson", "Selection_Products", LARGE, g))))
        return rows

    def other_table(self):
        rows = ["| workload | allocator | library ns/item | peer ns/item | floor ns/item | library ÷ floor | "
                "peer ÷ library |", "|---|---|---:|---:|---:|---:|---:|"]
        for allocator, label in ALLOCATORS:
            r = self.by[allocator]
            for name in sorted(n for n in r.runs if n.startswith("Aggregate/") and n.endswith("/Library")):
                base = name[: -len("/Library")]
                _, count, types = base.split("/")
                lib, peer, floor = (r.runs.get(base + "/" + s) for s in ("Library", "Peer", "Floor"))
                rows.append(f"| 5. AggregateEventProviders, {int(count):,} providers of {types} event types | {label} | "
                            f"{fmt(ns(lib))} | {fmt(ns(peer))} | {fmt(ns(floor))} | {fmt(r.ratio(base, 'Library'))} | "
                            f"{fmt(r.speedup('Peer', base))} |")
        r = self.by["pooled"]
        for name in sorted((n for n in r.runs if n.startswith(("Merge/", "MergeCurve/")) and n.endswith("/Library")),
                           key=lambda n: int(n.split("/")[1])):
            base = name[: -len("/Library")]
            lib, peer = r.runs.get(base + "/Library"), r.runs.get(base + "/Peer")
            items = int(base.split("/")[1])
            rows.append(f"| 6. Merge of two selection events of {items:,} items (half shared), per item of the other "
                        f"(`{base}`) | {ALLOCATORS[0][1]} | {fmt(ns(lib))} | {fmt(ns(peer))} | — | — | "
                        f"{fmt(div(ns(peer), ns(lib)))} |")
        return rows

    def keys_table(self):
        r = self.by["pooled"]
        rows = ["| workload | ns per key | ÷ its baseline |", "|---|---:|---:|"]
        plain, hostile = r.get("TypeNames", 40_000, "Plain"), r.get("TypeNames", 40_000, "Hostile")
        if plain or hostile:
            rows.append(f"| CreateKindCEvents, 40,000 plain type names | {fmt(ns(plain))} | — |")
            rows.append(f"| CreateKindCEvents, 40,000 type names that share the map's hash (`\"T\\u0000<i>\"`) | "
                        f"{fmt(ns(hostile))} | {fmt(r.ratio('TypeNames', 40_000, 'Hostile'))} (÷ plain names) |")
        for n in (1_000, 10_000, 100_000):
            b = r.get("Products/Distinct", n)
            if b:
                rows.append(f"| CreateSelectionEvents, {n:,} references of {n:,} distinct products | {fmt(ns(b))} | "
                            f"{fmt(b.get('floor_ratio') if 'error' not in b else None)} (÷ floor) |")
        return rows

    def memory_table(self):
        rows = ["| subject | allocator | host allocator | global heap | control blocks | sum | payload bytes | sum ÷ payload |",
                "|---|---|---:|---:|---:|---:|---:|---:|"]
        for allocator, label in ALLOCATORS:
            for name, b in sorted(self.memory[allocator].items()):
                subject = subject_of(name)
                if "error" in b:
                    rows.append(f"| {subject} | {label} | {b['error']} | | | | | |")
                    continue
                rows.append("| {} | {} | {} | {} | {} | {} | {} | {} |".format(
                    subject, label, *(f"{b.get(k, 0):,.0f}" for k in ("peak_host_allocator", "peak_global_heap",
                                                                       "peak_control_blocks", "peak_bytes",
                                                                       "payload_bytes")), fmt(b.get("peak_ratio"))))
        return rows


BASELINES = [
    "| side | what it does | what it does not do |",
    "|---|---|---|",
    "| library | The registered `ApplicationEventFactory` of `libvornelink.so`, loaded with `dlopen` and looked up under "
    "`typeid(IApplicationEventFactory).name()`, with the stand-in's services in quiet mode: the whole call as a host "
    "makes it, its results released inside the timed call. | — |",
    "| floor | Reads each payload once with the stand-in's `FromJsonString` into its contract (for `Occurrence2` also "
    "every pair's value into a reference) and holds exactly what the library keeps of it until the call ends: of a "
    "UID reference its UID, of an occurrence its references and occurrence ids, in lists sized for the payloads of "
    "their own type (`bench/Floor.cpp`). | No payload copies, no grouping by type, no objects with context, no "
    "data items, no host services, no aggregation; an `Occurrence2` selection's pairs are not kept. |",
    "| nlohmann peer | The same pipeline written with `std::unordered_map` and `std::shared_ptr`: payloads copied "
    "into per-type lists, each parsed into a nlohmann-json document, the same service calls and providers "
    "(`bench/Peer.cpp`, `bench/PeerNlohmann.cpp`). | No host allocator, no host strings, no equality-only "
    "identifiers: it hashes product identifiers; no UTF-8 check beyond nlohmann's own. |",
    "| RapidJSON peer | The nlohmann peer's pipeline with RapidJSON's reader: each of its own payload copies parsed "
    "in place (`ParseInsitu`) with `kParseValidateEncodingFlag`, a pair's value parsed in place in turn, into a "
    "document whose pools start in buffers on the stack (`bench/PeerRapidJson.cpp`). | As the nlohmann peer. |",
    "",
    "`tests/bench/PeerAgreementTest.cpp` checks that both peers give the library's providers and ask the host's "
    "services for what it asks, on every workload.",
]


UNIT_NS = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}


def reader_table(report, reader):
    """The library's time per reference, the stand-in's reader's over the
    same payloads, and the difference, the plug-in's own work."""
    r = report.by["pooled"]
    rows = ["| workload | N | library ns/ref | the same, median | reader ns/ref | plug-in's own ns/ref | "
            "the same, from the median | reader's share |", "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for workload, title in SIZED:
        for n in SIZES:
            read = reader.get(key("Reader/Workload", workload, n))
            lib = r.get(workload, n, "Library")
            if read is None or "error" in read or lib is None or "error" in lib:
                continue
            # A pass reads the call's n references; its counters are in seconds.
            alone = read["real_time"] * UNIT_NS[read.get("time_unit", "ns")] / n
            fastest, middle = ns(lib), lib.get("ns_per_item_median")
            rows.append("| {} | {:,} | {} | {} | {} | {} | {} | {} |".format(
                title, n, fmt(fastest), fmt(middle), fmt(alone), fmt(fastest - alone),
                fmt(middle - alone if middle is not None else None), fmt(div(alone, middle))))
    return rows


def reader_section(report, reader):
    if reader is None:
        return []
    return [
        "## The plug-in's own work, the stand-in's reader taken away",
        "",
        "`vornelink_bench_reader`'s `Reader/Workload/<workload>/<N>`: the stand-in's reader (`FromJsonString`) alone "
        "over exactly the payloads the library's call of that benchmark reads (both lists of a selection change; an "
        "`Occurrence2` reference's three named references besides its own payload), each into a fresh contract, the "
        "median of its repetitions. The library's time is the workload's above, with the stand-in's allocator. The "
        "difference is the plug-in's own work, so that a real host's reader can be put in the stand-in's place on "
        "paper.",
        "",
        *reader_table(report, reader),
        "",
    ]


def pinned_text(cpus):
    if not cpus:
        return "Runs were not pinned to processors."
    return (f"Every benchmark program ran pinned to processors {cpus} (`taskset`), beside the other work of a "
            "shared machine.")


def times(n):
    return {1: "once", 2: "twice"}.get(n, f"{n} times")


def load_replay(path):
    if not path:
        return []
    with open(path) as f:
        return json.load(f)


def replay_table(path, sessions):
    if not path:
        return ["**Not measured in this run**: `bench/report.py` was given no `--replay` results "
                "(`bench/replay_end_to_end.py` makes them; `scripts/bench.sh` runs it)."]
    rows = ["| program | references | payloads | session MB | seconds | simdjson DOM alone, seconds | ÷ DOM alone | "
            "lean replay, seconds | ÷ lean replay | peak MB | peak ÷ session | plug-in's calls, seconds | "
            "share of the time |",
            "|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for s in sessions:
        program = "`run`" if s["program"] == "run" else "`serve`, POST /api/run"
        rows.append("| {} | {:,} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} |".format(
            program, s["references"], s["payloads"], fmt(s["bytes"] / 1e6), fmt(s["seconds"]),
            fmt(s["baseline_seconds"]), fmt(div(s["seconds"], s["baseline_seconds"])), fmt(s.get("lean_seconds")),
            fmt(div(s["seconds"], s.get("lean_seconds"))), fmt(s["peak_bytes"] / 1e6),
            fmt(div(s["peak_bytes"], s["bytes"])), fmt(s.get("call_seconds")),
            fmt(div(s.get("call_seconds"), s["seconds"]))))
    return rows


def plot(report, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(2, 3, figsize=(15, 8.5))
    styles = {"Library": dict(marker="o", linestyle="-", color="tab:blue"),
              "Floor": dict(marker="s", linestyle="--", color="tab:gray"),
              "Peer": dict(marker="^", linestyle=":", color="tab:orange"),
              "PeerRapidJson": dict(marker="v", linestyle=":", color="tab:green")}
    labels = {"Library": "library", "Floor": "floor", "Peer": "nlohmann peer", "PeerRapidJson": "RapidJSON peer"}
    pooled, malloc = report.by["pooled"], report.by["malloc"]

    def draw(ax, points_of):
        for subject in SUBJECTS:
            points = [(x, v) for x, v in points_of(pooled, subject) if v]
            if points:
                ax.plot(*zip(*points), label=labels[subject], **styles[subject])
        for subject in ("Floor", "Library"):
            points = [(x, v) for x, v in points_of(malloc, subject) if v]
            if points:
                style = dict(styles[subject], alpha=0.45, marker=None)
                ax.plot(*zip(*points), label=labels[subject] + ", plain malloc", **style)

    for ax, (workload, title) in zip(axes.flat, SIZED):
        draw(ax, lambda r, s, w=workload: [(n, ns(r.get(w, n, s))) for n in SIZES])
        decorate(ax, title, "references N")
    ax = axes.flat[5]
    draw(ax, lambda r, s: [(g, ns(r.get("Selection_Products", LARGE, g, s))) for g in r.products()])
    decorate(ax, "4. CreateSelectionEvents, N = 100,000, G products", "distinct products G")
    fig.suptitle("Time per reference (ns, log scale), Release build; faint lines: the stand-in's host blocks from malloc")
    fig.tight_layout()
    fig.savefig(path, dpi=110)


def decorate(ax, title, xlabel):
    ax.set_title(title, fontsize=9)
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlabel(xlabel)
    ax.set_ylabel("ns per reference")
    ax.grid(True, which="both", alpha=0.3)
    if ax.get_legend_handles_labels()[0]:
        ax.legend(fontsize=7)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--workloads", required=True, nargs="+")
    parser.add_argument("--workloads-malloc", required=True, nargs="+")
    parser.add_argument("--memory", required=True)
    parser.add_argument("--memory-malloc", required=True)
    parser.add_argument("--replay")
    parser.add_argument("--recording", nargs=2, metavar=("DISK.json", "TMPFS.json"),
                        help="runs of vornelink_bench_recording (bench/recording_report.py)")
    parser.add_argument("--reader", help="vornelink_bench_reader's JSON with its Reader/Workload/ runs")
    parser.add_argument("--markdown", required=True)
    parser.add_argument("--plot", required=True)
    parser.add_argument("--command", default="scripts/bench.sh")
    parser.add_argument("--pinned", default="", help="the processors the programs were pinned to, if any")
    args = parser.parse_args()

    context, pooled = load(args.workloads, "pooled")
    _, malloc = load(args.workloads_malloc, "malloc")
    _, memory = load([args.memory], "pooled")
    _, memory_malloc = load([args.memory_malloc], "malloc")
    replay = load_replay(args.replay)
    reader = load([args.reader], "pooled")[1] if args.reader else None
    report = Report(pooled, malloc, memory, memory_malloc, replay)
    report.check_targets()
    rounds = {a: report.by[a].repetitions() for a, _ in ALLOCATORS}

    lines = [
        "# Benchmarks",
        "",
        f"Made by `{args.command}`: two fresh builds of the `bench` preset, one whose stand-in takes host blocks "
        "from its own allocator as it stands (see `standin/README.md`) and one that takes every host block from "
        "plain malloc (`-DSTANDIN_MALLOC_BLOCKS=ON`), then the benchmark programs of each and `bench/report.py`. "
        "Floor and library run under the same allocator in each: a real host's allocator is not ours to choose. "
        f"Each benchmark ran in a process of its own, all in random order, {times(rounds['pooled'])} with the stand-in's "
        f"allocator and {times(rounds['malloc'])} with plain malloc (the 1,000,000-reference runs and the selection of "
        "100,000 distinct products once; the plain-malloc build runs only the workloads of references and "
        "aggregation); each figure is the median of its runs. "
        "Each ratio to the floor is taken inside one benchmark, where every side makes the same number of timed runs "
        "(400 calls of 1,000 references, 100 of 10,000, 15 of 100,000, 3 of 1,000,000): the floor's runs are "
        "split, half just before the subject's and half just after, each phase from a trimmed heap and after one "
        "untimed run. Ratios and times per reference are given for the fastest run of each side (on a shared "
        "machine other work only ever adds time); the medians beside them are the middle runs' ratio. "
        f"{pinned_text(args.pinned)}",
        "",
        f"Run: {context.get('date', '?')}, {context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz, "
        f"load average {', '.join(f'{x:.2f}' for x in context.get('load_avg', []))}.",
        "",
        "## What each side does",
        "",
        *BASELINES,
        "",
        "*library ÷ floor*: the library's fastest run over the floor's fastest, both in the same benchmark. "
        "*peer ÷ library*: how many times faster the library is than that peer (the two ratios to the floor divided).",
        "",
        "Where the time goes, and why some targets are missed: [performance-notes.md](performance-notes.md).",
        "",
        "## Targets",
        "",
        "Each under both allocators; \"not run\" where the benchmark runs only with the stand-in's allocator.",
        "",
        *report.targets_table(),
        "",
        "## Workloads 1, 2, 3 and 5 (mixed), the stand-in's allocator",
        "",
        "At 1,000,000 references only the floor and the library run.",
        "",
        *report.sized_table("pooled"),
        "",
        "## Workloads 1, 2, 3 and 5 (mixed), plain malloc",
        "",
        *report.sized_table("malloc"),
        "",
        *reader_section(report, reader),
        "## Workload 4: products per selection, N = 100,000, the stand-in's allocator",
        "",
        *report.curve_table("pooled"),
        "",
        "## Workload 4, plain malloc",
        "",
        *report.curve_table("malloc"),
        "",
        "## Keys made to collide, and distinct products",
        "",
        "`TypeNames/40000/Hostile` is timed against `TypeNames/40000/Plain` in the same benchmark. A selection of n "
        "distinct products costs n²/2 identifier comparisons: identifiers offer only equality "
        "(performance-notes.md, \"The limit of the host's interface\").",
        "",
        *report.keys_table(),
        "",
        "## Aggregation and merge",
        "",
        "The floor of aggregation is one pass that asks each provider for its type and copies its pointer into a list. "
        "Aggregation runs the factory's code with a registry holding one type factory that hands back the 10,000 "
        "providers, since the registered factory cannot be given providers of 50 types. Both peers aggregate with "
        "the same code, so one figure stands for both.",
        "",
        *report.other_table(),
        "",
        "## Peak memory of one selection change (workload 3, N = 100,000)",
        "",
        "Bytes above what was live before the call, at each source's highest point during the call (results included), "
        "counted by the stand-in's allocators; the sum bounds the joint peak from above. The peer (nlohmann) allocates "
        "only from the global heap. These are the bytes asked for, so they do not depend on which allocator serves "
        "them; what each allocator makes resident is `bench/ResidentMemory.cpp`'s.",
        "",
        *report.memory_table(),
        "",
        "## Replay end to end (`vornelink-host run` and `serve`)",
        "",
        "`bench/replay_end_to_end.py`: sessions of one `CreateKindAEvents` call of UID references made by "
        "`bench/make_session.py`, the payloads as JSON strings or as objects, each program run in turns with "
        "reading the same file into simdjson's DOM alone (`bench/ReadBaseline.cpp`) and with the lean replay "
        "(`bench/LeanReplay.cpp`: the file read, each call's reference list, one copy and one read with the host's "
        "reader per payload, one line of UIDs per call, and nothing else); medians of "
        f"{replay[0]['runs'] if replay and 'runs' in replay[0] else 'several'} runs. `serve` is a fresh process "
        "for each request, timed as its client waits (sending the session, receiving the lines); its peak is the "
        "server's. The plug-in's calls are timed by `run --times`.",
        "",
        *replay_table(args.replay, replay),
        "",
        f"![time per reference against N]({args.plot.split('/')[-1]})",
        "",
    ]
    if args.recording:
        from recording_report import section
        lines += section(*args.recording)
    with open(args.markdown, "w") as f:
        f.write("\n".join(lines))
    plot(report, args.plot)
    for line in report.missed():
        print(f"report: target missed: {line}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
