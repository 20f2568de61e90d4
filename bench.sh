#!/usr/bin/env bash
# Builds the DLL and the benchmark for x86 and x64, then runs the benchmark of
# both under Wine, in a private prefix with a private PulseAudio server (a null
# sink), and prints one table of both. --json FILE also writes the figures as
# JSON; --quick and --seconds S go to the benchmark (see bench/main.cpp).
set -euo pipefail
cd "$(dirname "$0")"

json=""
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --json)
      [ $# -ge 2 ] || { echo "bench.sh: --json needs a file name" >&2; exit 2; }
      json=$(realpath -m -- "$2")
      shift 2 ;;
    --quick) args+=("$1"); shift ;;
    --seconds)
      [ $# -ge 2 ] || { echo "bench.sh: --seconds needs a number" >&2; exit 2; }
      args+=("$1" "$2")
      shift 2 ;;
    *) echo "usage: ./bench.sh [--quick] [--seconds S] [--json FILE]" >&2; exit 2 ;;
  esac
done

./scripts/install-deps.sh >&2

# The library into dist/<arch> and its zips into dist/ (the tests' project
# reads them), then the benchmark: a target of the tests' project, which puts
# the DLL and the fake Core Audio beside it (GoogleTest is not built for it).
# What the builds say goes to stderr: stdout is the table.
{
  ./scripts/build-dist.sh
  for target in x86:i686 x64:x86_64; do
    arch=${target%%:*}
    cmake -S tests -B "build/$arch-tests" --log-level=WARNING \
      --toolchain "$PWD/cmake/toolchain-mingw-${target##*:}-posix.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DQUORBELMITRANE_DIR="$PWD/dist/$arch"
    cmake --build "build/$arch-tests" -j "$(nproc)" --target quorbelmitrane_bench
  done
} >&2

. scripts/wine-session.sh
session_start --own-audio
# The x86 run hands its figures to the x64 run, which prints both.
records="$session_dir/x86.records"
say "measuring x86, then x64 (about 40 s each)"
wine build/x86-tests/bin/quorbelmitrane_bench.exe "${args[@]}" \
  --records "$(winepath -w "$records")" >/dev/null
wine build/x64-tests/bin/quorbelmitrane_bench.exe "${args[@]}" \
  --merge "$(winepath -w "$records")" ${json:+--json "$(winepath -w "$json")"}
[ -z "$json" ] || say "wrote $json"
