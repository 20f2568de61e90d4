#!/usr/bin/env bash
# usage: scripts/build-tests.sh [x86|x64|arm64]... [CMAKE-BUILD-ARGUMENT...]
# Builds dist/ (build-dist.sh), then the tests of each architecture named
# (default: all of them) against it: the presets <arch>-tests of tests/, a
# project of its own built with the posix threading flavour that GoogleTest
# needs (arm64: with no runtime, see options.sh). The other arguments go to
# cmake --build (bench.sh builds only --target quorbelmitrane_bench).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/options.sh
arches=()
while [ $# -gt 0 ] && options_is_arch "$1"; do
  arches+=("$1")
  shift
done
[ ${#arches[@]} -gt 0 ] || arches=("${options_arches[@]}")

./scripts/build-dist.sh "${arches[@]}"

# The tests are a project of their own, with their presets in tests/. Runs
# started together (test.sh, bench.sh) build each tree one at a time, and
# none while test.sh runs its tests.
for arch in "${arches[@]}"; do
  # A build can take a minute: say which one it is.
  echo "build-tests.sh: building the $arch tests${*:+ ($*)}" >&2
  (
    trap 'echo "build-tests.sh: the $arch tests did not build" >&2' ERR
    exec {tests_lock}>>"build/$arch-tests.lock"
    options_lock "$tests_lock" "another run using build/$arch-tests"
    # Made anew and configured by the preset when new, or when what takes
    # effect only in a new cache changed (the presets, the toolchain files,
    # the compilers, CMake: see options.sh); else the build configures again
    # only when a file that configuring read changed. Configuring writes the
    # files through which ctest lists the tests of each program anew, and then
    # ctest runs every program under Wine to list them.
    tree=build/$arch-tests
    if [ ! -f "$tree/build.ninja" ] || options_cache_inputs_changed "$tree"; then
      [ ! -d "$tree" ] || find "$tree" -mindepth 1 -maxdepth 1 -exec rm -rf -- {} +
      (cd tests && cmake --preset "$arch-tests" --log-level=WARNING >/dev/null)
      options_record_cache_inputs "$tree"
    fi
    cd tests
    cmake --build --preset "$arch-tests" "$@"
  )
done
