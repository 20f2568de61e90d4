#!/usr/bin/env bash
# Builds the DLL, mastervolume.exe and the tests for x86, x64 and arm64 (or the
# one architecture named by --arch), then runs every test with ctest under Wine,
# which starts and stops the tests' Wine session (tests/session/), and ends
# with its verdict (scripts/verdict.sh). The other arguments go to ctest (the
# ctest options listed below only), and so does the exit status, but for
# test.sh's own failures (an option it does not take, the install, the build,
# the set-up): 125.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/options.sh
. scripts/verdict.sh
options_fail_as_own

# The ctest options that test.sh passes on, each that takes a value with the
# extended regular expression that its value must match (the next word, the
# rest of the word for -jN, or what follows = for a NAME=). The ctest of
# CMake 3.25 (Debian 12's) ignores options it does not know, so that a typo
# would run every test: test.sh refuses any other word before it builds
# anything. Later releases refuse unknown options themselves: once the
# project needs one of them, this list can go and the words go to ctest.
ctest_option_table='
-R                          .*
--tests-regex               .*
-E                          .*
--exclude-regex             .*
-L                          .*
--label-regex               .*
-LE                         .*
--label-exclude             .*
-FA                         .*
--fixture-exclude-any       .*
-FS                         .*
--fixture-exclude-setup     .*
-FC                         .*
--fixture-exclude-cleanup   .*
-I                          .+
--tests-information         .+
-U
--union
--rerun-failed
-N
--show-only
--show-only=                human|json-v1
--print-labels
-j                          [0-9]+
--parallel                  [0-9]+
--repeat                    (until-fail|until-pass|after-timeout):[0-9]+
--repeat-until-fail         [0-9]+
--timeout                   [0-9]+(\.[0-9]+)?
--stop-time                 .+
--stop-on-failure
--schedule-random
--no-tests=                 error|ignore
-V
--verbose
-VV
--extra-verbose
-Q
--quiet
--progress
--output-on-failure
-O                          .+
--output-log                .+
--output-junit              .+
--max-width                 [0-9]+
--test-output-size-passed   [0-9]+
--test-output-size-failed   [0-9]+
--test-output-truncation    tail|middle|head
--no-label-summary
--no-subproject-summary
'
ctest_names=()
declare -A ctest_value_pattern=()
while read -r name pattern; do
  [ -n "$name" ] || continue
  ctest_names+=("$name")
  ctest_value_pattern[$name]=$pattern
done <<<"$ctest_option_table"

# take_ctest_option WORD [NEXT]: sets taken to the number of words that the
# ctest option at WORD takes, its value among them, or refuses them.
take_ctest_option() {
  local name=$1 value
  taken=1
  case "$1" in
    -j?*) name=-j value=${1#-j} ;;
    --*=*) name=${1%%=*}= value=${1#*=} ;;
  esac
  [ -n "${ctest_value_pattern[$name]+listed}" ] || options_refuse "$1"
  local pattern=${ctest_value_pattern[$name]}
  [ -n "$pattern" ] || return 0
  if [ -z "${value+set}" ]; then
    [ $# -ge 2 ] || options_refuse "$name" "no value after"
    value=$2
    taken=2
  fi
  [[ "$value" =~ ^($pattern)$ ]] || options_refuse "$value" "${name%=} does not take"
}

usage() {
  cat <<'EOF'
usage: ./test.sh [--arch x86|x64|arm64] [--] [CTEST-OPTION...]

Installs what is missing, builds dist/ and the tests for x86, x64 and arm64 (or
only the architecture named), and runs every test with ctest under Wine (the
test presets <arch>-tests of tests/; arm64's under the arm64 Wine, which is set
up once, see scripts/arm64-wine.sh), which starts the tests' own Wine session
(the Wine prefix that run.sh keeps, seen through an overlay that takes what
the tests write, with a wineserver and a PulseAudio null sink of its own) and
stops it at the end. What a session starts from (the kept prefix, the arm64
Wine) is set up before ctest runs, once, saying so.
The .NET tests (the NuGet package in .NET programs) need the .NET SDK: where
there is no dotnet, test.sh says ".NET: NOT TESTED (no dotnet)" and runs the
others; where there is, --arch still builds dist/ whole, since the NuGet
package they take holds every architecture's DLL.
On a terminal, ctest shows its progress on one line (--progress), and each
test that fails in full. test.sh ends with its verdict: a line for each
architecture (its tests passed and failed, with the names of those that
failed, or why it was not tested), then the total, "N passed, M failed", last.
The soak runs' figures go to build/soak-figures.txt, which a line names, and
ctest's JUnit XML to build/<arch>-tests/Testing/Temporary/test-results.xml, or
to the file of --output-junit (a relative name is in build/<arch>-tests/, as
ctest takes it). The exit status is ctest's (the last that is not 0), or 125
when test.sh itself fails (an option it does not take, the install, the build,
the set-up, or --arch x86 where the machine cannot start 32-bit programs, or
--arch arm64 where it cannot run the arm64 Wine). An architecture the machine
cannot run is built all the same, and said to be NOT TESTED. --arch=x64 is the
same as --arch x64; after --, every word is ctest's.

The other options go to ctest, for example:
  ./test.sh -R FakePaths       the tests whose names match a pattern
  ./test.sh --arch x64 -R FakePaths    the same, building and running x64 only
  ./test.sh -L soak            the soak runs only, and their figures
  ./test.sh --rerun-failed     the tests that failed last time
  ./test.sh -N                 list the tests (after the build) without running them

ctest itself ignores an option that it does not know, and so would run every
test after a typo: test.sh passes on only these ctest options, and refuses
any other word, and a missing or malformed value, before it builds anything
(the values are those that ctest --help describes):
EOF
  printf '%s\n' "${ctest_names[@]}" | paste -sd ' ' | fold -s -w 78 | sed 's/ *$//; s/^/  /'
  cat <<'EOF'
For any other, run ctest by hand (see docs/development.md).

A randomized series again, or one scenario of it (the seed is printed first):
  QUORBELMITRANE_SEED=0x1f2e3d QUORBELMITRANE_SCENARIOS=1 ./test.sh --arch x64 -R RandomScenarios
EOF
}

# Its own options anywhere before --; every other word is ctest's, checked.
# The verdict reads the JUnit XML of each run (junit: --output-junit's, or
# test.sh's own), and says of a run that only lists the tests (listing=1)
# that none ran.
ctest_arguments=()
junit=""
listing=0
own_options=1
while [ $# -gt 0 ]; do
  if [ "$own_options" = 1 ]; then
    if options_take_shared "$@"; then
      shift "$options_taken"
      continue
    fi
    case "$1" in
      -h | --help) usage; exit 0 ;;
      --) own_options=0; shift; continue ;;
    esac
  fi
  take_ctest_option "$@"
  case "$1" in
    --output-junit) junit=$2 ;;
    -N | --show-only | --show-only=* | --print-labels) listing=1 ;;
  esac
  ctest_arguments+=("${@:1:$taken}")
  shift "$taken"
done
arches=("${options_arches[@]}")
[ -z "$options_arch" ] || arches=("$options_arch")

./scripts/install-deps.sh
. scripts/wine-session.sh
# An architecture is built all the same where the machine cannot run its programs.
session_choose_arches "built, NOT TESTED" "${arches[@]}"
# The .NET tests (tests/nuget/) need the .NET SDK.
dotnet_found=1
if ! dotnet --version >/dev/null 2>&1; then
  dotnet_found=0
  say ".NET: NOT TESTED (no dotnet)"
  verdict_note ".NET: NOT TESTED (no dotnet)"
fi
./scripts/build-tests.sh "${arches[@]}"
# They take the NuGet package, which holds the DLL of every architecture and
# which only a build of them all makes: the one that run.sh makes.
[ "$dotnet_found" = 0 ] || [ -z "$options_arch" ] || ./scripts/build-dist.sh
# ctest starts the tests' Wine session itself, as a fixture, and stops it.
# Each run's results go to the JUnit XML that the verdict reads; a relative
# name is in the build tree, where ctest writes it.
own_junit=()
[ -n "$junit" ] || { junit=Testing/Temporary/test-results.xml; own_junit=(--output-junit "$junit"); }
# The soak tests write a line of figures each, for a table in a file.
soak_table=build/soak-figures.txt
rm -f "$soak_table"
status=0
figures=()
# From here on the status is ctest's.
trap - ERR
shopt -s nullglob
for arch in "${arches[@]}"; do
  if ! options_among "$arch" "${session_arches[@]}"; then
    session_cannot_run "$arch"
    verdict_not_tested "$arch" "$session_why_not"
    continue
  fi
  tree=build/$arch-tests
  # One ctest run at a time in a tree (its Wine session is the tree's), and
  # none while the tree is built: a test.sh beside this one waits.
  exec {tests_lock}>>"$tree.lock"
  options_lock "$tests_lock" "another run using $tree"
  # What the session starts from is set up here, where what it says is shown.
  wine_of=()
  [ "$arch" != arm64 ] || wine_of=(env QUORBELMITRANE_WINE=arm64)
  if ! "${wine_of[@]}" tests/session/wine_session.sh prepare {tests_lock}>&-; then
    status=125
    verdict_not_tested "$arch" "its Wine session could not be set up (above)"
    exec {tests_lock}>&-
    continue
  fi
  results=$junit
  [[ $results = /* ]] || results=$tree/$results
  rm -rf "$tree/bin/soak-figures" "$results"
  arch_status=0
  (cd tests && ctest --preset "$arch-tests" -j "$(nproc)" --progress ${own_junit[@]+"${own_junit[@]}"} \
    ${ctest_arguments[@]+"${ctest_arguments[@]}"}) {tests_lock}>&- || arch_status=$?
  exec {tests_lock}>&-
  [ "$arch_status" = 0 ] || status=$arch_status
  if [ "$listing" = 1 ]; then
    verdict_listed "$arch"
  else
    # Where there is no runtime, a test is a program that runs its cases in turn.
    cases=""
    options_has_runtime "$arch" || cases="programs of several cases each"
    verdict_ctest_run "$arch" "$tree" "$results" "$arch_status" "$cases"
  fi
  figures+=("$tree/bin/soak-figures"/*.txt)
  # temporary: the parts of the tests that the build found it could not run
  # (a line each in the tree's not-tested/), each distinct line once.
  for note in "$tree/not-tested"/*.txt; do
    read -r line <"$note" || true
    options_among "$line" ${verdict_notes[@]+"${verdict_notes[@]}"} || verdict_note "$line"
  done
done
if [ ${#figures[@]} -gt 0 ]; then
  {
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
  } >"$soak_table"
fi
# A listing's verdict goes to stderr, so that stdout is ctest's alone (the
# JSON of --show-only=json-v1).
[ "$listing" = 0 ] || exec >&2
echo
[ ${#figures[@]} = 0 ] || echo "The soak runs' figures, against their bounds: $soak_table"
verdict_say
exit "$status"
