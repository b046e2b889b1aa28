#!/usr/bin/env bash
# Installs what one purpose needs on a Debian 12 machine, when anything is
# missing; every message goes to standard error.
#
#   scripts/setup.sh [PURPOSE]...
#
#   example    building the plug-in and vornelink-host (the default)
#   test       the test suite, with the browser and Node tests
#   sanitize   the suite under the sanitizers (clang's runtime)
#   fuzz       the libFuzzer targets
#   bench      the benchmarks and their report
#
# Debian packages need root: run as root, or with sudo available; otherwise
# the script prints the apt-get command to run and exits with 1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The one place that says which package each purpose needs.
packages_for() {
  case $1 in
    # help2man makes vornelink-host's man page from its --help.
    example) echo cmake make g++ libsimdjson-dev nlohmann-json3-dev libboost1.81-dev libmimalloc-dev rapidjson-dev \
               help2man ;;
    # man-db reads the man page back; chromium-sandbox lets Chromium run as a
    # user without root where user namespaces are not allowed; dpkg-dev and
    # file let cpack find the Debian package's dependencies.
    test) echo "$(packages_for example)" binutils libgtest-dev libgmock-dev python3 python3-jsonschema man-db \
            chromium chromium-sandbox dpkg-dev file acl ;;
    sanitize) echo "$(packages_for test)" clang-14 libclang-rt-14-dev ;;
    fuzz) echo "$(packages_for example)" clang-14 libclang-rt-14-dev ;;
    bench) echo "$(packages_for example)" libbenchmark-dev rapidjson-dev python3 python3-matplotlib ;;
    *) echo "setup: unknown purpose '$1' (example, test, sanitize, fuzz, bench)" >&2; return 1 ;;
  esac
}

# Node and npm may come from elsewhere than Debian (and Debian's npm then
# conflicts with that Node), so they count as present when the commands are.
needs_node() {
  case $1 in test|sanitize) return 0 ;; *) return 1 ;; esac
}

purposes=("$@")
[ ${#purposes[@]} -gt 0 ] || purposes=(example)

wanted=()
node=no
for purpose in "${purposes[@]}"; do
  list=$(packages_for "$purpose")
  read -r -a names <<<"$list"
  wanted+=("${names[@]}")
  if needs_node "$purpose"; then node=yes; fi
done
if [ "$node" = yes ] && ! command -v node >/dev/null && ! command -v npm >/dev/null; then
  wanted+=(nodejs npm)
fi

missing=()
for p in $(printf '%s\n' "${wanted[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  command="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then
    sudo=()
  elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    sudo=(sudo -n)
  elif command -v sudo >/dev/null && [ -t 0 ]; then
    sudo=(sudo)
  else
    {
      echo "setup: these Debian packages are missing: ${missing[*]}"
      echo "setup: installing them needs root; as root, run:"
      echo "    $command"
      echo "setup: then run this command again."
    } >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q >&2
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
fi

if [ "$node" = yes ]; then
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    echo "setup: the tests need both node and npm; found $(command -v node || echo no node)," \
         "$(command -v npm || echo no npm)" >&2
    exit 1
  fi
  # npm packages exactly as the lock files pin them; reinstalled only when a
  # lock file changed since the last install.
  for lock in "$root"/web/package-lock.json "$root"/tests/*/package-lock.json; do
    [ -f "$lock" ] || continue
    dir=$(dirname "$lock")
    if ! cmp -s "$lock" "$dir/node_modules/.package-lock.json.installed" 2>/dev/null; then
      echo "setup: npm ci in ${dir#"$root"/}" >&2
      (cd "$dir" && npm ci --no-audit --no-fund >&2)
      mkdir -p "$dir/node_modules"
      cp "$lock" "$dir/node_modules/.package-lock.json.installed"
    fi
  done
fi
