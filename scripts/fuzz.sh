#!/usr/bin/env bash
# Builds the fuzz preset (clang 14, libFuzzer, ASan, UBSan) and runs each
# fuzz target for a bounded time.
#
#   scripts/fuzz.sh [seconds per target]    default 45: about a minute and a half in all
#   scripts/fuzz.sh 3600                    the longer run: an hour per target
#
# Inputs that found new coverage collect in build/fuzz/corpus/<target> and are
# reused by the next run; the committed seeds in fuzz/corpus stay as they are
# (fuzz/grow.sh grows them by a long run and a minimising merge). A crash leaves
# its input in build/fuzz/artifacts/ and makes the script fail; replay it with
#   build/fuzz/fuzz/fuzz_<target> build/fuzz/artifacts/<file>
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-45}"
build="${VORNELINK_FUZZ_BUILD_DIR:-build/fuzz}"
jobs=$(scripts/jobs.sh)

scripts/setup.sh fuzz

cmake --preset fuzz -B "$build" >/dev/null
# The targets fuzz/Targets.cmake lists and their dictionaries, as the
# configured build names them.
targets=()
declare -A dictionary
while read -r name dict; do
  targets+=("$name")
  dictionary[$name]=$dict
done <"$build/fuzz/targets"
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

mkdir -p "$build/artifacts"
status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "fuzz_$target: ${seconds}s"
  if ! "$build/fuzz/fuzz_$target" \
      -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
      -dict="fuzz/${dictionary[$target]}" -artifact_prefix="$build/artifacts/$target-" \
      -print_final_stats=1 "$corpus" "fuzz/corpus/$target" >"$build/fuzz_$target.log" 2>&1; then
    status=1
    echo "fuzz_$target found a fault; see $build/fuzz_$target.log and $build/artifacts/"
  fi
  grep -E '^stat::number_of_executed_units|^stat::new_units_added|^stat::peak_rss_mb' "$build/fuzz_$target.log" || true
done
exit "$status"
