#!/usr/bin/env bash
# Builds the DLL and the benchmark for x86 and x64, then runs the benchmark of
# both under Wine, in a copy of the kept Wine prefix with a wineserver and a
# private PulseAudio server (a null sink) of its own, and prints one table of
# both. --json FILE also writes the figures as JSON; --quick and --seconds S go
# to the benchmark (see bench/main.cpp).
set -euo pipefail
cd "$(dirname "$0")"

usage="usage: ./bench.sh [--quick] [--seconds S] [--json FILE]
Times x86 and x64 under Wine and prints one table of both on stdout (see the
README's Benchmark section).
  --quick       a few rounds of everything: shows that it runs, measures nothing
  --seconds S   the time for each single-thread case (default 1.5)
  --json FILE   also write the figures as JSON"
json=""
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) echo "$usage"; exit 0 ;;
    --json)
      [ $# -ge 2 ] || { echo "bench.sh: --json needs a file name" >&2; exit 2; }
      json=$(realpath -m -- "$2")
      shift 2 ;;
    --quick) args+=("$1"); shift ;;
    --seconds)
      [ $# -ge 2 ] || { echo "bench.sh: --seconds needs a number" >&2; exit 2; }
      args+=("$1" "$2")
      shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done

./scripts/install-deps.sh >&2
# The library into dist/<arch> and its zips into dist/, then the benchmark: a
# target of the tests' build, which puts the DLL and the fake Core Audio
# beside it (GoogleTest is not built for it). What the builds say goes to
# stderr: stdout is the table.
./scripts/build-tests.sh --target quorbelmitrane_bench >&2

. scripts/wine-session.sh
session_start --own-audio
# The x86 run hands its figures to the x64 run, which prints both. Each says on
# stderr what it times, and for how long.
records="$session_dir/x86.records"
wine build/x86-tests/bin/quorbelmitrane_bench.exe "${args[@]}" \
  --records "$(winepath -w "$records")" >/dev/null
wine build/x64-tests/bin/quorbelmitrane_bench.exe "${args[@]}" \
  --merge "$(winepath -w "$records")" ${json:+--json "$(winepath -w "$json")"}
[ -z "$json" ] || say "wrote $json"
