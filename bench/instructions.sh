#!/usr/bin/env bash
# Instructions per reference of the library's call and of its floor, counted
# by callgrind: unlike seconds, the same on a busy machine and a quiet one.
#   bench/instructions.sh <workload> <N>     e.g. bench/instructions.sh KindC_Occurrence 10000
# Prints the per-reference totals and the ten costliest functions of the call.
set -euo pipefail
cd "$(dirname "$0")/.."
workload=$1 n=$2
program=build/bench/bench/vornelink_bench
out=build/bench/results/callgrind
mkdir -p "$out"
# shellcheck source=bench/callgrind_per_call.sh
. bench/callgrind_per_call.sh

count() {  # <subject> <function prefix> -> instructions per call of that function
  file="$out/$workload.$n.$1"
  VORNELINK_BENCH_RUNS=2 valgrind --tool=callgrind --callgrind-out-file="$file" --toggle-collect="$2*" \
    "$program" --benchmark_filter="^$workload/$n/$1/" >/dev/null 2>&1
  per_call "$file" "$2"
}

library=$(count Library 'Orvik::PDM::Tovix::Interop::ApplicationEventFactory::Create')
floor=$(count Floor 'VornelinkBench::Floor')
awk -v l="$library" -v f="$floor" -v n="$n" 'BEGIN {
  printf "library %.0f instructions per reference, floor %.0f, ratio %.2f\n", l / n, f / n, l / f }'
callgrind_annotate --inclusive=yes "$out/$workload.$n.Library" | grep -E '^ *[0-9,]+ \(' | grep -v '(100.0%)' | head -12 | cut -c1-160
