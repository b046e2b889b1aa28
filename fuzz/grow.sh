#!/usr/bin/env bash
# Grows the committed corpus of one fuzz target: a long run starting from
# fuzz/corpus/<target>, then a merge (libFuzzer's -merge=1) that adds to
# fuzz/corpus/<target> only the inputs that reach coverage the committed
# ones do not. Commit what it adds.
#
#   fuzz/grow.sh contracts          15 minutes of fuzz_contracts
#   fuzz/grow.sh factory 3600       an hour of fuzz_factory
#
# Builds the fuzz preset in build/fuzz (VORNELINK_FUZZ_BUILD_DIR to change);
# the run's own inputs and log stay in <build>/grow/<target>. A crash stops
# the run and the script, its input left in <build>/grow/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  contracts | factory) target=$1 ;;
  *)
    echo "usage: fuzz/grow.sh contracts|factory [seconds]" >&2
    exit 2
    ;;
esac
seconds="${2:-900}"
build="${VORNELINK_FUZZ_BUILD_DIR:-build/fuzz}"

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j "$(scripts/jobs.sh)" --target "fuzz_$target"

fuzzer="$PWD/$build/fuzz/fuzz_$target"
corpus="$PWD/fuzz/corpus/$target"
dict="$PWD/fuzz/json.dict"
work="$build/grow/$target"
rm -rf "$work"
mkdir -p "$work/found"
work="$(cd "$work" && pwd)"

# One job, one worker: the run's log goes to fuzz-0.log in the work folder.
(cd "$work" && "$fuzzer" -jobs=1 -workers=1 -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
  -dict="$dict" -artifact_prefix="$work/" -print_final_stats=1 found "$corpus")
if ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* >/dev/null 2>&1; then
  echo "fuzz_$target found a fault; see $work/fuzz-0.log" >&2
  exit 1
fi

before=$(find "$corpus" -type f | wc -l)
"$fuzzer" -merge=1 -timeout=30 -rss_limit_mb=4096 "$corpus" "$work/found" >"$work/merge.log" 2>&1
after=$(find "$corpus" -type f | wc -l)
grep -E '^MERGE-OUTER: [0-9]+ new files' "$work/merge.log" || true
echo "fuzz/corpus/$target: $before -> $after files"
