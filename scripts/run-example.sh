#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the plug-in and vornelink-host
# (release preset), and replays an example session.
#   scripts/run-example.sh [SESSION.json] [--pretty]
# Without a session it replays examples/tour.json, one call of each operation.
# Build messages go to standard error; standard output holds the replay.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

session=$root/examples/tour.json
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  case $1 in
    /*) session=$1 ;;
    *) session=$PWD/$1 ;;
  esac
  shift
fi

cd "$root"
scripts/setup.sh example
cmake --preset release >&2
cmake --build --preset release -j "$(scripts/jobs.sh)" --target vornelink-host vornelink >&2
exec build/release/tools/vornelink-host/vornelink-host run "$session" "$@"
