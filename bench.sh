#!/usr/bin/env bash
# Builds the DLL and the benchmark for x86 and x64 (or the architecture named),
# then runs the benchmark of each under Wine, each in a Wine session of its own
# (scripts/wine-session run); each run prints its own table. bench.sh's own
# failures (a bad option, the install, the build, the set-up) exit 125.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/options.sh
options_offered_arches=("${options_runtime_arches[@]}")
options_fail_as_own

usage="usage: ./bench.sh [--arch x86|x64] [--quick] [--seconds S] [--json FILE]
Times x86 and x64 under Wine and prints the table of each on stdout, one after
the other (see docs/benchmark.md).
  --arch x86|x64  time that architecture only (--arch=x64 too); default both,
                  or x64 alone where the machine cannot start 32-bit programs
                  (arm64 has no benchmark: it needs the C++ standard library)
  --quick       a few rounds of everything: shows that it runs, measures nothing
  --seconds S   the time for each single-thread case (default 1.5)
  --json FILE   also write the figures as JSON: an array of one object for each
                architecture run
Exit status: the benchmark's, or 125 when bench.sh itself fails."
json=""
args=()
while [ $# -gt 0 ]; do
  if options_take_shared "$@"; then
    shift "$options_taken"
    continue
  fi
  case "$1" in
    -h | --help) echo "$usage"; exit 0 ;;
    --json)
      [ $# -ge 2 ] || options_refuse "$1" "no file name after"
      json=$(realpath -m -- "$2")
      shift 2 ;;
    --quick) args+=("$1"); shift ;;
    --seconds)
      [ $# -ge 2 ] || options_refuse "$1" "no number after"
      [[ "$2" =~ ^([0-9]+\.?[0-9]*|\.[0-9]+)$ ]] || options_refuse "$2" "--seconds takes a number, not"
      args+=("$1" "$2")
      shift 2 ;;
    *) options_refuse "$1" ;;
  esac
done

options_refuse_no_runtime "benchmark"
./scripts/install-deps.sh >&2
arches=()
for arch in ${options_arch:-${options_runtime_arches[@]}}; do
  why=$(scripts/wine-session check "$arch") && { arches+=("$arch"); continue; }
  [ -z "$options_arch" ] || { say "$arch: $why: use --arch x64"; exit "$options_own_failure"; }
  say "$arch: NOT TIMED: $why"
done
# The library into dist/<arch> and its zips into dist/, then the benchmark: a
# target of the tests' build, which puts the DLL and the fake Core Audio
# beside it (GoogleTest is not built for it). What the builds say goes to
# stderr: stdout is the tables.
./scripts/build-tests.sh "${arches[@]}" --target quorbelmitrane_bench >&2

# Runs started together take turns: their timings would disturb each other.
exec {bench_lock}>>build/bench.lock
options_lock "$bench_lock" "another bench.sh to end"
# From here on the status is the benchmark's.
trap - ERR
# Each run says on stderr what it times, and for how long, and prints its
# table. The JSON is named by its Unix path: the program's current drive is
# Wine's Z:, the Unix root.
jsons=()
status=0
for arch in "${arches[@]}"; do
  [ ${#jsons[@]} -eq 0 ] || echo
  jsons+=("$PWD/build/bench-$arch.json")
  rm -f "${jsons[-1]}"
  scripts/wine-session run --arch "$arch" -- scripts/wine-session exec \
    "build/$arch-tests/bin/quorbelmitrane_bench.exe" "${args[@]}" ${json:+--json "${jsons[-1]}"} ||
    status=$?
done
if [ -n "$json" ] && [ "$status" = 0 ]; then
  jq -s . "${jsons[@]}" >"$json"
  say "wrote $json"
fi
exit "$status"
