#!/usr/bin/env bash
# Builds the DLL, mastervolume.exe and the tests for x86, x64 and arm64 (or the
# one architecture named by --arch), then runs every test with ctest under Wine,
# which starts and stops the tests' Wine session (tests/session/). The other
# arguments go to ctest, and so does the exit status, but for test.sh's own
# failures (a bad option, the install, the build, the set-up): 125.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/options.sh
options_fail_as_own

# Its own options first; the first other word starts ctest's.
while options_take_shared "$@"; do
  shift "$options_taken"
done
[ "${1:-}" != -- ] || shift
arches=("${options_arches[@]}")
[ -z "$options_arch" ] || arches=("$options_arch")
for arg in "$@"; do
  case "$arg" in
    -h | --help)
      cat <<'EOF'
usage: ./test.sh [--arch x86|x64|arm64] [--] [CTEST-ARGUMENT...]

Installs what is missing, builds dist/ and the tests for x86, x64 and arm64 (or
only the architecture named), and runs every test with ctest under Wine (the
test presets <arch>-tests of tests/; arm64's under the arm64 Wine, which is set
up once, see scripts/arm64-wine.sh), which starts the tests' own Wine session
(a copy of the Wine prefix that run.sh keeps, with a wineserver and a
PulseAudio null sink of its own) and stops it at the end.
A table of the soak figures closes the run. The exit status is ctest's, or
125 when test.sh itself fails (a bad option, the install, the build, the
set-up, or --arch x86 where the machine cannot start 32-bit programs, or
--arch arm64 where it cannot run the arm64 Wine). An architecture the machine
cannot run is built all the same, and said to be NOT TESTED.
--arch=x64 is the same as --arch x64; test.sh's options come before ctest's.

The arguments go to ctest, for example:
  ./test.sh -R FakePaths       the tests whose names match a pattern
  ./test.sh --arch x64 -R FakePaths    the same, building and running x64 only
  ./test.sh -L soak            the soak runs only, and their table
  ./test.sh --rerun-failed     the tests that failed last time
  ./test.sh -N                 list the tests (after the build) without running them

A randomized series again, or one scenario of it (the seed is printed first):
  QUORBELMITRANE_SEED=0x1f2e3d QUORBELMITRANE_SCENARIOS=1 ./test.sh --arch x64 -R RandomScenarios
EOF
      exit 0 ;;
  esac
done

./scripts/install-deps.sh
. scripts/wine-session.sh
# x86 is built all the same where Wine can start no 32-bit program.
session_choose_arches "built, NOT TESTED" "${arches[@]}"
./scripts/build-tests.sh "${arches[@]}"
# ctest starts the tests' Wine session itself, as a fixture, and stops it.
# The soak tests write a line of figures each; the table of them closes the run.
status=0
figures=()
# From here on the status is ctest's.
trap - ERR
shopt -s nullglob
for arch in "${session_arches[@]}"; do
  rm -rf "build/$arch-tests/bin/soak-figures"
  (cd tests && ctest --preset "$arch-tests" -j "$(nproc)" "$@") || status=$?
  figures+=("build/$arch-tests/bin/soak-figures"/*.txt)
done
if [ ${#figures[@]} -gt 0 ]; then
  echo
  echo "Soak: what the process holds at the end of each run beyond what it held after the warm-up."
  echo "A run passes when each growth is at most its bound (which includes the control's growth,"
  echo "where a plain C DLL with the same platform calls ran the same cycles), and the threads, the"
  echo "TLS indexes kept (free ones taken away) and the next free FLS index do not move."
  sort -t "$(printf '\t')" -k2,2 -k1,1 "${figures[@]}" | awk -F '\t' '
    BEGIN { printf "%-5s  %-38s %6s %7s | %-26s | %-30s | %-16s | %7s %3s %3s %8s\n",
                   "arch", "run", "calls", "threads", "heap bytes: (control) bound",
                   "committed bytes: (control) bound", "handles: (c) bnd", "threads", "TLS", "FLS", "failures" }
    # A growth and its bound as measured, or "-" where a run does not measure it.
    function growth(v) { return v == "-" ? v : sprintf("%+d", v) }
    { printf "%-5s  %-38s %6d %7d | %8s %8s %8s | %9s %9s %9s | %4s %4s %5s | %+7d %+3d %+3d %8d\n",
             $1, $2, $3, $4, growth($5), "(" $6 ")", $7, growth($8), "(" $9 ")", $10,
             growth($11), "(" $12 ")", $13, $14, $15, $16, $17 }'
fi
exit "$status"
