#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the plug-in and vornelink-host
# (release preset), and replays an example session.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  cat <<EOF
usage: scripts/run-example.sh [SESSION.json] [OPTION]...

Installs what the build needs (scripts/setup.sh example), builds the plug-in
and vornelink-host in build/release, and replays SESSION.json on the plug-in
(examples/tour.json, one call of each operation, when none is given).
Standard output holds the replay, one JSON object per call; build messages
go to standard error. The options go to 'vornelink-host run' (for example
--pretty, --echo); once built,
build/release/tools/vornelink-host/vornelink-host run --help lists them.
EOF
}
# Asking for help builds nothing.
for arg in "$@"; do
  case $arg in
    -h|--help) usage; exit 0 ;;
  esac
done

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
