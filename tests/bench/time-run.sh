#!/usr/bin/env bash
# Times ./run.sh get with nothing to install or build, three ways: while the
# Wine prefix is still to be made; in the kept prefix with its wineserver up (a
# run soon after another); and in the kept prefix after its wineserver ended.
# It works in a cache folder of its own, and so leaves run.sh's kept prefix alone.
set -euo pipefail
cd "$(dirname "$0")/../.."

./scripts/install-deps.sh
./scripts/build-dist.sh

XDG_CACHE_HOME=$(mktemp -d "${TMPDIR:-/tmp}/quorbelmitrane-cache.XXXXXX")
export XDG_CACHE_HOME
prefix="$XDG_CACHE_HOME/quorbelmitrane/wineprefix"
stop_wineserver() {
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  WINEPREFIX="$prefix" wineserver -w || true
}
trap 'stop_wineserver; rm -rf "$XDG_CACHE_HOME"' EXIT

time_run() {
  local start level end
  start=$(date +%s%N)
  level=$(./run.sh get 2>/dev/null)
  end=$(date +%s%N)
  awk -v what="$1" -v ns=$((end - start)) -v level="$level" \
    'BEGIN { printf "%-44s %6.2f s  (it printed %s)\n", what, ns / 1e9, level }'
}

echo "./run.sh get, with nothing to build:"
time_run "with a Wine prefix still to be made"
time_run "in the kept prefix, its wineserver up"
time_run "again"
stop_wineserver
time_run "in the kept prefix, its wineserver ended"
