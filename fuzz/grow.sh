#!/usr/bin/env bash
# Grows the committed corpus of one fuzz target: a long run starting from
# fuzz/corpus/<target>, then a set-cover merge (libFuzzer's
# -set_cover_merge=1) of the committed inputs and the run's into the fewest
# that reach every feature any of them reaches. The named seeds, written by
# hand, always stay; inputs named by their SHA-1, as libFuzzer names them,
# are replaced by the merge's. Commit the folder as it is then.
#
#   fuzz/grow.sh contracts          15 minutes of fuzz_contracts
#   fuzz/grow.sh factory 3600       an hour of fuzz_factory
#
# Builds the fuzz preset in build/fuzz (VORNELINK_FUZZ_BUILD_DIR to change);
# the run's own inputs and log stay in <build>/grow/<target>. A crash stops
# the run and the script, its input left in <build>/grow/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

target="${1:-}"
seconds="${2:-900}"
build="${VORNELINK_FUZZ_BUILD_DIR:-build/fuzz}"

cmake --preset fuzz -B "$build" >/dev/null
# The targets fuzz/Targets.cmake lists and their dictionaries, as the
# configured build names them.
targets=()
dict=""
while read -r name file; do
  targets+=("$name")
  [ "$name" != "$target" ] || dict="$PWD/fuzz/$file"
done <"$build/fuzz/targets"
if [ -z "$dict" ]; then
  echo "usage: fuzz/grow.sh $(IFS='|'; echo "${targets[*]}") [seconds]" >&2
  exit 2
fi
cmake --build "$build" -j "$(scripts/jobs.sh)" --target "fuzz_$target"

fuzzer="$PWD/$build/fuzz/fuzz_$target"
corpus="$PWD/fuzz/corpus/$target"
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

# The merge starts from the named seeds, which it keeps whole.
merged="$work/merged"
mkdir -p "$merged"
find "$corpus" -maxdepth 1 -type f -regextype posix-extended ! -regex '.*/[0-9a-f]{40}' -exec cp {} "$merged/" \;
before=$(find "$corpus" -type f | wc -l)
"$fuzzer" -set_cover_merge=1 -timeout=30 -rss_limit_mb=4096 "$merged" "$corpus" "$work/found" >"$work/merge.log" 2>&1
find "$corpus" -maxdepth 1 -type f -regextype posix-extended -regex '.*/[0-9a-f]{40}' -delete
cp "$merged"/* "$corpus/"
after=$(find "$corpus" -type f | wc -l)
echo "fuzz/corpus/$target: $before -> $after files"
