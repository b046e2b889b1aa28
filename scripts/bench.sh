#!/usr/bin/env bash
# Builds the bench preset afresh twice, once with the stand-in's host
# allocator as it stands and once taking every host block from plain malloc,
# runs the benchmark programs of both and writes docs/benchmarks.md and
# docs/benchmarks.png from that run.
# Extra arguments go to the workload programs (e.g. --benchmark_filter=KindA).
# BENCH_ROUNDS (default 2) is how many times each benchmark runs, and
# BENCH_MALLOC_ROUNDS (default 1) the same for the plain-malloc build.
# BENCH_REPLAY_RUNS (default 5) is how many times each end-to-end replay
# (bench/replay_end_to_end.py) runs. BENCH_CPUS (e.g. 12,13), when set,
# pins every measuring program to those processors with taskset, so that
# on a shared machine the runs at least do not wander between cores.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh bench
jobs=$(scripts/jobs.sh)
# Plain malloc for host blocks: the build option, and the define that older
# stand-ins read.
builds=(bench bench-malloc)
declare -A flags=([bench]="" [bench-malloc]="-DSTANDIN_MALLOC_BLOCKS=ON -DCMAKE_CXX_FLAGS=-DSTANDIN_REGIONS=0")
for build in "${builds[@]}"; do
  rm -rf "build/$build"
  # shellcheck disable=SC2086  # the flags are separate words
  cmake --preset bench -B "build/$build" ${flags[$build]} >/dev/null
  cmake --build "build/$build" -j "$jobs" --target vornelink_bench vornelink_bench_memory
done
cmake --build build/bench -j "$jobs" --target vornelink-host vornelink_bench_read_baseline vornelink_bench_lean_replay \
  vornelink_bench_recording vornelink_bench_reader

pin=()
if [ -n "${BENCH_CPUS:-}" ]; then pin=(taskset -c "$BENCH_CPUS"); fi

results=build/bench/results
declare -A rounds=([bench]=${BENCH_ROUNDS:-2} [bench-malloc]=${BENCH_MALLOC_ROUNDS:-1})
# Each benchmark runs in a process of its own, all in random order: against
# drift on a shared machine, and so that no benchmark inherits the heap
# another left behind. The report takes each benchmark's median. The
# calls of 1,000,000 references and the selection of 100,000 distinct
# products take seconds each, so they run in the first round only; the
# malloc build runs the workloads of references and aggregation.
once='/1000000/|^Products/Distinct/100000$'
declare -A only=([bench]='.' [bench-malloc]='^(KindA|KindC|Selection|Aggregate)')
rm -rf "$results"
for build in "${builds[@]}"; do
  mkdir -p "$results/$build"
  program=build/$build/bench/vornelink_bench
  mapfile -t names < <("$program" --benchmark_list_tests "$@" | grep -E "${only[$build]}")
  run=0
  for round in $(seq "${rounds[$build]}"); do
    while IFS= read -r name; do
      if [ "$round" -gt 1 ] && printf '%s' "$name" | grep -qE "$once"; then continue; fi
      run=$((run + 1))
      "${pin[@]}" "$program" "$@" --benchmark_filter="^$(printf '%s' "$name" | sed 's/[][\\.^$*+?(){}|]/\\&/g')\$" \
        --benchmark_out="$results/$build/$run.json" --benchmark_out_format=json >/dev/null
    done < <(printf '%s\n' "${names[@]}" | shuf)
    echo "bench: $build, round $round of ${rounds[$build]} done" >&2
  done
  "${pin[@]}" "build/$build/bench/vornelink_bench_memory" \
    --benchmark_out="$results/$build-memory.json" --benchmark_out_format=json >/dev/null
done

# The stand-in's reader alone over each workload's payloads, for the
# plug-in's own share of the library's time.
"${pin[@]}" build/bench/bench/vornelink_bench_reader --benchmark_filter='^Reader/Workload/' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$results/reader.json" --benchmark_out_format=json >/dev/null

# The recording build's cost, its recordings on the disk and on tmpfs.
for place in disk tmpfs; do
  folder=$([ "$place" = tmpfs ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")
  TMPDIR=$folder "${pin[@]}" build/bench/bench/vornelink_bench_recording \
    --benchmark_out="$results/recording-$place.json" --benchmark_out_format=json >/dev/null
done

# Debian's python3, which has matplotlib, not whatever python3 comes first on PATH.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"${pin[@]}" "$python" bench/replay_end_to_end.py build/bench --out "$results/replay.json" --runs "${BENCH_REPLAY_RUNS:-5}"
"$python" bench/report.py --workloads "$results"/bench/*.json --workloads-malloc "$results"/bench-malloc/*.json \
  --memory "$results/bench-memory.json" --memory-malloc "$results/bench-malloc-memory.json" --replay "$results/replay.json" \
  --reader "$results/reader.json" --recording "$results/recording-disk.json" "$results/recording-tmpfs.json" \
  --markdown docs/benchmarks.md --plot docs/benchmarks.png --command "scripts/bench.sh" --pinned "${BENCH_CPUS:-}"
echo "bench: wrote docs/benchmarks.md and docs/benchmarks.png" >&2
