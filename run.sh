#!/usr/bin/env bash
# Builds dist/x86 and dist/x64 (quorbelmitrane.dll and mastervolume.exe), and
# the zips quorbelmitrane-<version>-<arch>.zip with SHA256SUMS in dist/, then
# runs dist/x86/mastervolume.exe under Wine with the given arguments (default:
# get), starting a private PulseAudio server when no audio server is reachable.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

./scripts/build-dist.sh

. scripts/wine-session.sh
session_start
[ $# -gt 0 ] || set -- get
wine dist/x86/mastervolume.exe "$@"
