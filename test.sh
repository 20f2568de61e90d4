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
session_hold_desktop build/x64-tests/bin/desktop_holder.exe
# The tests of the real platform may not skip: this run provides an endpoint.
export QUORBELMITRANE_TEST_AUDIO=required
# The soak tests write a line of figures each; the table of them closes the run.
rm -rf build/x86-tests/bin/soak-figures build/x64-tests/bin/soak-figures
status=0
ctest --test-dir build --output-on-failure --no-tests=error -j "$(nproc)" "$@" || status=$?
if compgen -G "build/*-tests/bin/soak-figures/*.txt" >/dev/null; then
  echo
  echo "Soak: what the process holds at the end of each run beyond what it held after the warm-up."
  echo "A run passes when each growth is at most its bound (which includes the control's growth,"
  echo "where a plain C DLL with the same platform calls ran the same cycles), and threads and the"
  echo "next free TLS and FLS index do not move."
  sort -t "$(printf '\t')" -k2,2 -k1,1 build/*-tests/bin/soak-figures/*.txt | awk -F '\t' '
    BEGIN { printf "%-4s  %-38s %6s %7s | %-26s | %-30s | %-16s | %7s %3s %3s %8s\n",
                   "arch", "run", "calls", "threads", "heap bytes: (control) bound",
                   "committed bytes: (control) bound", "handles: (c) bnd", "threads", "TLS", "FLS", "failures" }
    { printf "%-4s  %-38s %6d %7d | %+8d %8s %8d | %+9d %9s %9d | %+4d %4s %5d | %+7d %+3d %+3d %8d\n",
             $1, $2, $3, $4, $5, "(" $6 ")", $7, $8, "(" $9 ")", $10, $11, "(" $12 ")", $13, $14, $15, $16, $17 }'
fi
exit "$status"
