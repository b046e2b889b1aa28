#!/bin/sh
# `vornelink-host run` end to end on sessions of N UidObject references
# (payloads as strings, then as objects), against reading the same file into
# simdjson's DOM alone: median wall time, processor time (user and system;
# steadier than wall time on a busy machine, and both programs run on one
# thread) and peak resident memory of R runs, the two programs taking turns.
# Figures in docs/performance-notes.md.
#
#   bench/replay_end_to_end.sh BUILD_DIR [N [R]]
#
# BUILD_DIR is a release build with VORNELINK_BUILD_BENCH=ON and the targets
# vornelink-host and vornelink_bench_read_baseline built. Set HOST to time
# another vornelink-host (for example an earlier build's).
set -eu
build=$1
count=${2:-1000000}
runs=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
host=${HOST:-$build/tools/vornelink-host/vornelink-host}
baseline=$build/bench/vornelink_bench_read_baseline
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints "wall-seconds kilobytes processor-seconds" of one run of the command.
measure() {
  /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" > /dev/null
  awk '{ print $1, $2, $3 + $4 }' "$work/time"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for kind in strings objects; do
  session=$work/$kind.json
  if [ "$kind" = objects ]; then
    python3 "$here/make_session.py" --objects --count "$count" "$session"
  else
    python3 "$here/make_session.py" --count "$count" "$session"
  fi
  : > "$work/base"
  : > "$work/run"
  i=0
  while [ "$i" -lt "$runs" ]; do
    measure "$baseline" "$session" >> "$work/base"
    measure "$host" run "$session" >> "$work/run"
    i=$((i + 1))
  done
  bytes=$(wc -c < "$session")
  base_s=$(cut -d' ' -f1 "$work/base" | median)
  base_kb=$(cut -d' ' -f2 "$work/base" | median)
  base_cpu=$(cut -d' ' -f3 "$work/base" | median)
  run_s=$(cut -d' ' -f1 "$work/run" | median)
  run_kb=$(cut -d' ' -f2 "$work/run" | median)
  run_cpu=$(cut -d' ' -f3 "$work/run" | median)
  awk -v kind="$kind" -v bytes="$bytes" -v bs="$base_s" -v bk="$base_kb" -v bc="$base_cpu" \
      -v rs="$run_s" -v rk="$run_kb" -v rc="$run_cpu" 'BEGIN {
    printf "%s, %.1f MB: baseline %.2f s (processor %.2f s), %.0f MB; run %.2f s (processor %.2f s), %.0f MB; " \
      "time %.2f x baseline (processor %.2f x), peak memory %.2f x the file\n",
      kind, bytes / 1e6, bs, bc, bk * 1024 / 1e6, rs, rc, rk * 1024 / 1e6, rs / bs, rc / bc, rk * 1024 / bytes }'
done
