#!/usr/bin/env bash
# Builds the DLL, mastervolume.exe and the tests for x86 and x64, then runs
# every test with ctest under Wine: in a private prefix, with a persistent
# wineserver and a private PulseAudio server (a null sink), all stopped at the end.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

for arch in x86 x64; do
  cmake --preset "$arch" --log-level=WARNING
  cmake --build --preset "$arch" -j "$(nproc)"
done

# One ctest run over both builds, so that one summary closes it.
printf 'subdirs("x86" "x64")\n' > build/CTestTestfile.cmake

. scripts/wine-session.sh
session_start --own-audio
# The tests of the real platform may not skip: this run provides an endpoint.
export QUORBELMITRANE_TEST_AUDIO=required
ctest --test-dir build --output-on-failure --no-tests=error -j "$(nproc)" "$@"
