#!/usr/bin/env bash
# Builds quorbelmitrane.dll and mastervolume.exe for x86 and x64 into
# dist/<arch>/, and packages each architecture's installed tree as
# dist/quorbelmitrane-<version>-<arch>.zip, with SHA256SUMS beside the zips.
set -euo pipefail
cd "$(dirname "$0")/.."

# What the builds say is shown only when one fails.
started=$(date +%s.%N)
log=$(mktemp)
trap 'status=$?; [ "$status" = 0 ] || cat "$log" >&4; rm -f "$log"' EXIT
exec 3>&1 4>&2 >"$log" 2>&1

mkdir -p dist
rm -f dist/quorbelmitrane-*.zip dist/SHA256SUMS
for arch in x86 x64; do
  cmake --preset "$arch" --log-level=WARNING
  rm -f "build/$arch"/quorbelmitrane-*.zip
  cmake --build --preset "$arch" -j "$(nproc)"
  cmake --build --preset "$arch" --target package >/dev/null
  cp "build/$arch"/quorbelmitrane-*-"$arch".zip dist/
done
(cd dist && sha256sum quorbelmitrane-*-x86.zip quorbelmitrane-*-x64.zip > SHA256SUMS)
exec >&3 2>&4
# Said only when a program in dist/<arch> was made again.
if [ -n "$(find dist/x86 dist/x64 -type f -newermt "@$started")" ]; then
  echo "$(basename "$0"): built dist/x86 and dist/x64; packaged $(cd dist && echo quorbelmitrane-*.zip) and SHA256SUMS in dist/" >&2
fi
