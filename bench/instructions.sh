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

count() {  # <subject> <function prefix> -> instructions per call of that function
  file="$out/$workload.$n.$1"
  VORNELINK_BENCH_RUNS=2 valgrind --tool=callgrind --callgrind-out-file="$file" --toggle-collect="$2*" \
    "$program" --benchmark_filter="^$workload/$n/$1/" >/dev/null 2>&1
  total=$(callgrind_annotate "$file" | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')
  # Calls of the function: the calls= lines under its cfn= entries (a name
  # is given once per id, in an fn= or cfn= line, then the id alone).
  calls=$(awk -v prefix="$2" '
    /^c?fn=/ { id = $1; sub(/^c?fn=/, "", id)
               if (NF > 1) { name = $0; sub(/^c?fn=\([0-9]+\) /, "", name); names[id] = name }
               target = /^cfn=/ && index(names[id], prefix) == 1; next }
    /^calls=/ && target { split($0, parts, /[= ]/); sum += parts[2]; target = 0 }
    END { print sum }' "$file")
  echo $((total / calls))
}

library=$(count Library 'Orvik::PDM::Tovix::Interop::ApplicationEventFactory::Create')
floor=$(count Floor 'VornelinkBench::Floor')
awk -v l="$library" -v f="$floor" -v n="$n" 'BEGIN {
  printf "library %.0f instructions per reference, floor %.0f, ratio %.2f\n", l / n, f / n, l / f }'
callgrind_annotate --inclusive=yes "$out/$workload.$n.Library" | grep -E '^ *[0-9,]+ \(' | grep -v '(100.0%)' | head -12 | cut -c1-160
