#!/usr/bin/env bash
# Prints how many compile jobs this machine can take: one per core, at most
# one per 2 GiB of available memory (a test file with GoogleTest and the JSON
# libraries takes over 1 GiB to compile), at most 8, at least 1.
# VORNELINK_JOBS, when set, is taken as it is.
set -euo pipefail
if [ -n "${VORNELINK_JOBS:-}" ]; then echo "$VORNELINK_JOBS"; exit 0; fi
cores=$(nproc)
kib=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null || echo 0)
jobs=$cores
if [ "${kib:-0}" -gt 0 ]; then
  by_memory=$((kib / (2 * 1024 * 1024)))
  [ "$by_memory" -ge "$jobs" ] || jobs=$by_memory
fi
[ "$jobs" -le 8 ] || jobs=8
[ "$jobs" -ge 1 ] || jobs=1
echo "$jobs"
