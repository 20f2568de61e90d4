#!/usr/bin/env bash
# usage: scripts/build-tests.sh [x86|x64]... [CMAKE-BUILD-ARGUMENT...]
# Builds dist/ (build-dist.sh), then the tests of each architecture named
# (default: both) against it: the presets <arch>-tests, a build of their own
# with the posix threading flavour that GoogleTest needs. The other arguments
# go to cmake --build (bench.sh builds only --target quorbelmitrane_bench).
set -euo pipefail
cd "$(dirname "$0")/.."
arches=()
while [ $# -gt 0 ] && { [ "$1" = x86 ] || [ "$1" = x64 ]; }; do
  arches+=("$1")
  shift
done
[ ${#arches[@]} -gt 0 ] || arches=(x86 x64)

# run.sh takes the same lock: runs started together build dist/ one at a time.
mkdir -p build
flock build/dist.lock ./scripts/build-dist.sh "${arches[@]}"

for arch in "${arches[@]}"; do
  cmake --preset "$arch-tests" --log-level=WARNING >/dev/null
  cmake --build --preset "$arch-tests" "$@"
done
