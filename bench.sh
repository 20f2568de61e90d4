#!/usr/bin/env bash
# Builds the DLL and the benchmark for x86 and x64, then runs the benchmark of
# each under Wine (x86 only where Wine can start 32-bit programs), in a copy of
# the kept Wine prefix with a wineserver and a private PulseAudio server (a null
# sink) of its own; each run prints its own table. --json FILE also writes the
# figures as JSON, an array of each run's; --quick and --seconds S go to the
# benchmark (see bench/main.cpp).
set -euo pipefail
cd "$(dirname "$0")"

usage="usage: ./bench.sh [--quick] [--seconds S] [--json FILE]
Times x86 and x64 under Wine and prints the table of each on stdout, one after
the other (see the README's Benchmark section).
  --quick       a few rounds of everything: shows that it runs, measures nothing
  --seconds S   the time for each single-thread case (default 1.5)
  --json FILE   also write the figures as JSON: an array of one object for each
                architecture run"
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
# stderr: stdout is the tables.
./scripts/build-tests.sh --target quorbelmitrane_bench >&2

. scripts/wine-session.sh
session_start --own-audio
# Each run says on stderr what it times, and for how long, and prints its table.
jsons=()
for arch in x86 x64; do
  if [ "$arch" = x86 ] && [ "$session_runs_x86" = 0 ]; then
    say "x86: built, NOT TIMED: this machine cannot start 32-bit programs (its kernel's 32-bit emulation is off)"
    continue
  fi
  [ ${#jsons[@]} -eq 0 ] || echo
  jsons+=("$session_dir/$arch.json")
  wine "build/$arch-tests/bin/quorbelmitrane_bench.exe" "${args[@]}" \
    ${json:+--json "$(winepath -w "${jsons[-1]}")"}
done
if [ -n "$json" ]; then
  jq -s . "${jsons[@]}" >"$json"
  say "wrote $json"
fi
