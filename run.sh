#!/usr/bin/env bash
# Builds dist/x86 and dist/x64 (quorbelmitrane.dll and mastervolume.exe), then
# runs dist/x86/mastervolume.exe under Wine with the given arguments (default:
# get), starting a private PulseAudio server when no audio server is reachable.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

for arch in x86 x64; do
  cmake --preset "$arch" --log-level=WARNING
  cmake --build --preset "$arch" -j "$(nproc)" --target quorbelmitrane mastervolume
done
echo "run.sh: built dist/x86 and dist/x64" >&2

. scripts/wine-session.sh
session_start
[ $# -gt 0 ] || set -- get
wine dist/x86/mastervolume.exe "$@"
