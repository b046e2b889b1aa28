"""The section of docs/benchmarks.md on the recording build's cost, from
runs of vornelink_bench_recording (Google Benchmark JSON): one run with the
recordings on a disk and one on tmpfs, and optionally instruction counts
(JSON {workload: {"recording": R, "plugin": P}}, instructions per reference
at 100,000 references by bench/recording_instructions.sh). report.py calls
section().

Each benchmark Recording/<workload>/<size>/<subject> times the recording
build and reports floor_ratio, its fastest run over the fastest run of the
plug-in alone on the same calls in the same benchmark."""

import json

WORKLOADS = [
    ("KindA_Uid", "CreateKindAEvents, UID references"),
    ("KindC_Occurrence", "CreateKindCEvents, Occurrence references"),
    ("KindC_Occurrence2", "CreateKindCEvents, Occurrence2 references"),
    ("Selection_Occurrence2", "CreateSelectionEvents, Occurrence2, 10 products"),
    ("KindC_Mixed", "CreateKindCEvents, all three types and an unregistered one"),
]
SIZES = (1_000, 100_000)
SUBJECTS = ("Recording", "RecordingUnresolved", "Forwarding")
AIM = 1.5


def ratios(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    found = {}
    for b in data["benchmarks"]:
        parts = b["name"].split("/")
        if parts[0] == "Recording" and "floor_ratio" in b:
            found[(parts[1], int(parts[2]), parts[3])] = b["floor_ratio"]
    return data.get("context", {}), found


def cell(value):
    return "—" if value is None else f"{value:.2f}×"


def section(disk_path, tmpfs_path, instructions_path=None, note=""):
    """The section's Markdown lines; note, if given, follows the run's description."""
    context, disk = ratios(disk_path)
    _, tmpfs = ratios(tmpfs_path)
    counts = {}
    if instructions_path:
        with open(instructions_path, encoding="utf-8") as f:
            counts = json.load(f)
    lines = [
        "## The recording build",
        "",
        "`bench/RecordingOverhead.cpp` (`vornelink_bench_recording`): each workload through "
        "`libvornelink-recording.so` against the same calls on `libvornelink.so` alone, timed in the same benchmark "
        "as the other ratios here (the plug-in alone before and after, fastest runs compared). *Recording*: "
        "`VORNELINK_RECORD` set; *unresolved*: `VORNELINK_RECORD_RESOLVE=0` as well; *forwarding*: "
        "`VORNELINK_RECORD` unset. Each recorded call is written twice (the session and its twin, see the README); "
        "the session files are emptied every 1,000,000 references, and that is timed too. On a disk the writes are "
        "throttled to the disk's speed once the kernel holds enough unwritten pages; on tmpfs they are not, which "
        "leaves the recorder's own cost: escaping the payloads into the session's JSON text (byte by byte, about 12 "
        "instructions a byte by callgrind; these payloads are JSON text with a quote every four or five bytes), "
        "the two writes (the kernel's copy into new pages, about 0.5 ms a megabyte here, twice), and for a selection "
        "change the second reading of its occurrence payloads and the extra `ResolveObjects`. "
        f"Run: {context.get('date', '?')}, {context.get('num_cpus', '?')} CPUs, load average "
        f"{', '.join(f'{x:.2f}' for x in context.get('load_avg', []))}, other builds running on the machine."
        + (" " + note if note else ""),
        "",
    ]
    if counts:
        lines += [
            "Instructions per reference at 100,000 references, counted by callgrind "
            "(`bench/recording_instructions.sh <workload> 100000`: the recording build's `Create*` calls, the "
            "plug-in's own calls inside them included, against the plug-in's calls alone; the kernel's side of the "
            "writes is not counted, which is why these ratios are lower than the timed ones):",
            "",
            "| workload | recording | plug-in alone | ratio |",
            "|---|---|---|---|",
        ]
        for workload, title in WORKLOADS:
            if workload in counts:
                c = counts[workload]
                lines.append(f"| {title} | {c['recording']:,} | {c['plugin']:,} | {c['recording'] / c['plugin']:.2f}× |")
        lines.append("")
    lines += [
        "| workload | references | recording, disk | recording, tmpfs | unresolved, tmpfs | forwarding |",
        "|---|---|---|---|---|---|",
    ]
    missed = []
    for workload, title in WORKLOADS:
        for n in SIZES:
            row = [disk.get((workload, n, "Recording")), tmpfs.get((workload, n, "Recording")),
                   tmpfs.get((workload, n, "RecordingUnresolved")), tmpfs.get((workload, n, "Forwarding"))]
            lines.append(f"| {title} | {n:,} | " + " | ".join(cell(v) for v in row) + " |")
            if n == 100_000 and row[1] is not None and row[1] > AIM:
                missed.append(f"{title} ({row[1]:.2f}×)")
    lines += [
        "",
        f"Aim: recording within {AIM}× of the plug-in alone at 100,000 references (tmpfs). "
        + ("Missed by: " + "; ".join(missed) + "." if missed else "Met by every workload."),
        "",
    ]
    return lines
