#!/usr/bin/env bash
# Builds dist/ (build-dist.sh), then the tests' project for x86 and x64 in
# build/<arch>-tests/ against it: a project of its own, built with the posix
# threading flavour that GoogleTest needs. Arguments go to cmake --build
# (bench.sh builds only --target quorbelmitrane_bench).
set -euo pipefail
cd "$(dirname "$0")/.."

# run.sh takes the same lock: runs started together build dist/ one at a time.
mkdir -p build
flock build/dist.lock ./scripts/build-dist.sh

for target in x86:i686 x64:x86_64; do
  arch=${target%%:*}
  cmake -S tests -B "build/$arch-tests" --log-level=WARNING \
    --toolchain "$PWD/cmake/toolchain-mingw-${target##*:}-posix.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DQUORBELMITRANE_DIR="$PWD/dist/$arch" \
    -DQUORBELMITRANE_PACKAGE="$(ls "$PWD"/dist/quorbelmitrane-*-"$arch".zip)"
  cmake --build "build/$arch-tests" -j "$(nproc)" "$@"
done
