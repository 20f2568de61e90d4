#!/usr/bin/env bash
# Builds the DLL, mastervolume.exe and the tests for x86 and x64, then runs
# every test with ctest under Wine: in a private prefix, with a persistent
# wineserver and a private PulseAudio server (a null sink), all stopped at the end.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

# The library into dist/<arch> and its zips into dist/, then the tests against
# them: a project of their own, built with the posix threading flavour that
# GoogleTest needs.
./scripts/build-dist.sh
for target in x86:i686 x64:x86_64; do
  arch=${target%%:*}
  cmake -S tests -B "build/$arch-tests" --log-level=WARNING \
    --toolchain "$PWD/cmake/toolchain-mingw-${target##*:}-posix.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DQUORBELMITRANE_DIR="$PWD/dist/$arch" \
    -DQUORBELMITRANE_PACKAGE="$(ls "$PWD"/dist/quorbelmitrane-*-"$arch".zip)"
  cmake --build "build/$arch-tests" -j "$(nproc)"
done

# One ctest run over both architectures, so that one summary closes it.
printf 'subdirs("x86-tests" "x64-tests")\n' > build/CTestTestfile.cmake

. scripts/wine-session.sh
session_start --own-audio
# The tests of the real platform may not skip: this run provides an endpoint.
export QUORBELMITRANE_TEST_AUDIO=required
ctest --test-dir build --output-on-failure --no-tests=error -j "$(nproc)" "$@"
