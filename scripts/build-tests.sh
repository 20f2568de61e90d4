#!/usr/bin/env bash
# Builds dist/ (build-dist.sh), then the tests' project for x86 and x64 in
# build/<arch>-tests/: a project of its own, built with the posix threading
# flavour that GoogleTest needs. It is built against a copy of dist/ in
# build/dist-under-test/, so that a run.sh that builds dist/ again while the
# tests run changes nothing they read. Arguments go to cmake --build (bench.sh
# builds only --target quorbelmitrane_bench).
set -euo pipefail
cd "$(dirname "$0")/.."

under_test="$PWD/build/dist-under-test"
mkdir -p build
{
  # run.sh takes the same lock to build dist/.
  flock 9
  ./scripts/build-dist.sh
  rm -rf "$under_test"
  cp -a dist "$under_test"
} 9>build/dist.lock

for target in x86:i686 x64:x86_64; do
  arch=${target%%:*}
  cmake -S tests -B "build/$arch-tests" --log-level=WARNING \
    --toolchain "$PWD/cmake/toolchain-mingw-${target##*:}-posix.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DQUORBELMITRANE_DIR="$under_test/$arch" \
    -DQUORBELMITRANE_PACKAGE="$(ls "$under_test"/quorbelmitrane-*-"$arch".zip)"
  cmake --build "build/$arch-tests" -j "$(nproc)" "$@"
done
