#!/usr/bin/env bash
# Builds the bench preset afresh, runs both benchmark programs once and
# writes docs/benchmarks.md and docs/benchmarks.png from that run.
# Extra arguments go to the workload program (e.g. --benchmark_filter=KindA).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh bench
rm -rf build/bench
cmake --preset bench
jobs=$(scripts/jobs.sh)
cmake --build --preset bench -j "$jobs" --target vornelink_bench vornelink_bench_memory

results=build/bench/results
mkdir -p "$results"
# Each benchmark runs three times, each time in a process of its own and
# all in random order: against drift on a shared machine, and so that no
# benchmark inherits the heap another left behind. The report takes each
# benchmark's median.
program=build/bench/bench/vornelink_bench
rm -rf "$results/runs"
mkdir -p "$results/runs"
mapfile -t names < <("$program" --benchmark_list_tests "$@")
run=0
for round in 1 2 3; do
  while IFS= read -r name; do
    run=$((run + 1))
    "$program" "$@" --benchmark_filter="^$(printf '%s' "$name" | sed 's/[][\\.^$*+?(){}|]/\\&/g')\$" \
      --benchmark_out="$results/runs/$run.json" --benchmark_out_format=json >/dev/null
  done < <(printf '%s\n' "${names[@]}" | shuf)
  echo "bench: round $round of 3 done" >&2
done
build/bench/bench/vornelink_bench_memory \
  --benchmark_out="$results/memory.json" --benchmark_out_format=json

# Debian's python3, which has matplotlib, not whatever python3 comes first on PATH.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" bench/report.py --workloads "$results"/runs/*.json --memory "$results/memory.json" \
  --markdown docs/benchmarks.md --plot docs/benchmarks.png --command "scripts/bench.sh"
echo "bench: wrote docs/benchmarks.md and docs/benchmarks.png" >&2
