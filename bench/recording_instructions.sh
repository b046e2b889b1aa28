#!/usr/bin/env bash
# Instructions per call of the recording build and of the plug-in alone on
# one workload of vornelink_bench_recording, counted by callgrind (the same
# on a busy machine and a quiet one; the kernel's side of the writes is not
# counted).
#   bench/recording_instructions.sh <workload> <N> [<subject>] [<module>]
#   e.g. bench/recording_instructions.sh KindA_Uid 100000 Recording /tmp/old.so
# <subject> is Recording (default), RecordingUnresolved or Forwarding;
# <module> another build of libvornelink-recording.so to count.
set -euo pipefail
cd "$(dirname "$0")/.."
workload=$1 n=$2 subject=${3:-Recording} module=${4:-}
program=build/bench/bench/vornelink_bench_recording
out=build/bench/results/callgrind
mkdir -p "$out"
# shellcheck source=bench/callgrind_per_call.sh
. bench/callgrind_per_call.sh

count() {  # <tag> <function prefix> -> instructions per call of that function
  file="$out/recording.$workload.$n.$subject.$1"
  VORNELINK_BENCH_RECORDING_MODULE=$module valgrind --tool=callgrind --callgrind-out-file="$file" \
    --toggle-collect="$2*" "$program" --benchmark_filter="^Recording/$workload/$n/$subject/" \
    --benchmark_min_time=0.001 >/dev/null 2>&1
  per_call "$file" "$2"
}

recording=$(count Recording 'Orvik::PDM::Tovix::Interop::Recording::RecordingFactory::Create')
plugin=$(count Plugin 'Orvik::PDM::Tovix::Interop::ApplicationEventFactory::Create')
awk -v r="$recording" -v p="$plugin" -v n="$n" 'BEGIN {
  printf "recording %.0f instructions per reference, plug-in alone %.0f, ratio %.2f\n", r / n, p / n, r / p }'
