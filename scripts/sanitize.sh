#!/usr/bin/env bash
# Builds and runs the whole test suite under AddressSanitizer with
# LeakSanitizer and UndefinedBehaviorSanitizer (the asan preset), then the
# concurrency tests (the plug-in's and the recording build's) under
# ThreadSanitizer (the tsan preset). Both take host
# blocks from malloc, so that the sanitizers see each one.
#
#   scripts/sanitize.sh          both
#   scripts/sanitize.sh asan     only the ASan/LSan/UBSan suite
#   scripts/sanitize.sh tsan     only the ThreadSanitizer run
set -euo pipefail
cd "$(dirname "$0")/.."

which="${1:-all}"
jobs=$(scripts/jobs.sh)

scripts/setup.sh sanitize

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

if [ "$which" = all ] || [ "$which" = asan ]; then
  cmake --preset asan >/dev/null
  cmake --build --preset asan -j "$jobs"
  ctest --preset asan -j "$jobs"
fi
if [ "$which" = all ] || [ "$which" = tsan ]; then
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan -j "$jobs" --target robustness_concurrency recording_threads
  ctest --preset tsan -R '^(robustness_concurrency|recording_threads)$'
fi
