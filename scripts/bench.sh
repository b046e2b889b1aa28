#!/usr/bin/env bash
# Builds the bench preset afresh, runs both benchmark programs once and
# writes docs/benchmarks.md and docs/benchmarks.png from that run.
# Extra arguments go to the workload program (e.g. --benchmark_filter=KindA).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
rm -rf build/bench
cmake --preset bench
jobs=$(nproc); [ "$jobs" -le 8 ] || jobs=8
cmake --build --preset bench -j "$jobs" --target vornelink_bench vornelink_bench_memory

results=build/bench/results
mkdir -p "$results"
# Three repetitions in random order, against drift on a shared machine; the
# report takes each benchmark's median.
build/bench/bench/vornelink_bench --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$results/workloads.json" --benchmark_out_format=json "$@"
build/bench/bench/vornelink_bench_memory \
  --benchmark_out="$results/memory.json" --benchmark_out_format=json

# Debian's python3, which has matplotlib, not whatever python3 comes first on PATH.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" bench/report.py --workloads "$results/workloads.json" --memory "$results/memory.json" \
  --markdown docs/benchmarks.md --plot docs/benchmarks.png --command "scripts/bench.sh"
echo "bench: wrote docs/benchmarks.md and docs/benchmarks.png" >&2
