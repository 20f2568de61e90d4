#!/usr/bin/env bash
# Builds the DLL, mastervolume.exe and the tests for x86, x64 and arm64 (or the
# one architecture named by --arch), then runs every test with ctest under
# Wine, in a Wine session of its own for each architecture (scripts/wine-session
# run), and ends with its verdict. The other arguments go to ctest (the ctest
# options listed below only), and so does the exit status, but for test.sh's
# own failures (an option it does not take, the install, the build, the
# set-up): 125.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/options.sh
options_fail_as_own

# The ctest options that test.sh passes on, one a line with its other names,
# and for one that takes a value the extended regular expression that its
# value must match (the next word, the rest of the word for -jN, or what
# follows = for a NAME=). The ctest of CMake 3.25 (Debian 12's) ignores
# options it does not know and values it cannot read, so that a typo would
# run every test: test.sh refuses any other word before it builds anything.
# Later releases refuse unknown options themselves: once the project needs
# one of them, this list can go and the words go to ctest.
ctest_option_table='
-R|--tests-regex                          .*
-E|--exclude-regex                        .*
-L|--label-regex                          .*
-LE|--label-exclude                       .*
-FA|--fixture-exclude-any                 .*
-FS|--fixture-exclude-setup               .*
-FC|--fixture-exclude-cleanup             .*
-I|--tests-information                    .+
-U|--union
--rerun-failed
-N|--show-only
--show-only=                              human|json-v1
--print-labels
-j|--parallel                             [0-9]+
--repeat                                  (until-fail|until-pass|after-timeout):[0-9]+
--repeat-until-fail                       [0-9]+
--timeout                                 [0-9]+(\.[0-9]+)?
--stop-time                               .+
--stop-on-failure
--schedule-random
--no-tests=                               error|ignore
-V|--verbose
-VV|--extra-verbose
-Q|--quiet
--progress
--output-on-failure
-O|--output-log                           .+
--output-junit                            .+
--max-width                               [0-9]+
--test-output-size-passed                 [0-9]+
--test-output-size-failed                 [0-9]+
--test-output-truncation                  tail|middle|head
--no-label-summary
--no-subproject-summary
'
ctest_names=()
declare -A ctest_value_pattern=()
while read -r names pattern; do
  for name in ${names//|/ }; do
    ctest_names+=("$name")
    ctest_value_pattern[$name]=$pattern
  done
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
the architecture named), and runs every test with ctest (the test presets
<arch>-tests of tests/) in a Wine session of its own for each architecture:
the Wine prefix that run.sh keeps, seen through an overlay that takes what the
tests write, with a wineserver and a PulseAudio null sink of its own (arm64's
in the arm64 Wine, see scripts/arm64-wine.sh); it ends with ctest. What a
session starts from (the kept prefix, the arm64 Wine) is set up once, before
any test runs, saying so.
An architecture the machine cannot run is built all the same, and said to be
NOT TESTED; so are the .NET tests where there is no dotnet (with dotnet,
--arch still builds dist/ whole: the NuGet package holds every DLL).
test.sh ends with its verdict: a line for each architecture (its tests passed
and failed, with the names of those that failed, or why it was not tested),
then the total, "N passed, M failed", last. The soak runs' figures go to
build/soak-figures.txt, ctest's JUnit XML to
build/<arch>-tests/Testing/Temporary/test-results.xml (or to --output-junit's
file, a relative name in build/<arch>-tests/). The exit status is ctest's
(the last that is not 0), or 125 when test.sh itself fails (an option it does
not take, the install, the build, the set-up, or an --arch the machine cannot
run). After --, every word is ctest's.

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
# test.sh's own), and says of a run that only lists the tests that none ran.
ctest_arguments=()
junit=""
listing=""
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
# The verdict's lines: one for each architecture, then those of what was not
# tested, then the total.
verdict=() notes=() passed=0 failed=0 skipped=0
declare -A noted=()
# An architecture is built all the same where the machine cannot run its
# programs; it is said to be NOT TESTED, and why, first here.
declare -A why_not=()
for arch in "${arches[@]}"; do
  why=$(scripts/wine-session check "$arch") && continue
  [ -z "$options_arch" ] || { say "$arch: $why: use --arch x64"; exit "$options_own_failure"; }
  why_not[$arch]=$why
  say "$arch: built, NOT TESTED: $why"
done
# The .NET tests (tests/nuget/) need the .NET SDK.
dotnet_found=1
if ! dotnet --version >/dev/null 2>&1; then
  dotnet_found=0
  say ".NET: NOT TESTED (no dotnet)"
  notes+=(".NET: NOT TESTED (no dotnet)")
fi
./scripts/build-tests.sh "${arches[@]}"
# What each architecture's sessions start from is set up before any test runs
# (the scripts' tests run one of arm64's): each one-time step is said as it
# starts, not inside a test's output. Where that fails, the architecture is
# not tested; an interrupt ends the run.
for arch in "${arches[@]}"; do
  [ -z "${why_not[$arch]+set}" ] || continue
  scripts/wine-session prepare --arch "$arch" || {
    why=$?
    [ "$why" != 130 ] || exit 130
    why_not[$arch]="its Wine could not be set up (status $why, above)"
  }
done
# They take the NuGet package, which holds the DLL of every architecture and
# which only a build of them all makes: the one that run.sh makes.
[ "$dotnet_found" = 0 ] || [ -z "$options_arch" ] || ./scripts/build-dist.sh
# Each run's results go to the JUnit XML that the verdict reads; a relative
# name is in the build tree, where ctest writes it.
own_junit=()
[ -n "$junit" ] || { junit=Testing/Temporary/test-results.xml; own_junit=(--output-junit "$junit"); }

# count_run ARCH TREE RESULTS STATUS: the verdict's line of a ctest run, from
# what ctest wrote: the JUnit XML's counts (a test not run, for want of its
# program or of a fixture, counts there as skipped) and LastTestsFailed.log,
# its list of the tests that failed or did not run for another reason than a
# skip (SKIP_RETURN_CODE), the first ten of them named.
count_run() {
  local arch=$1 tree=$2 results=$3 status=$4 tests failures disabled skips names=() note=""
  if [ ! -f "$results" ]; then
    if [ "$status" -gt 128 ]; then
      verdict+=("$arch: NOT TESTED: ctest was killed (status $status) before it wrote its results"
                "  (those it ran are in $tree/Testing/Temporary/LastTest.log)")
    else
      verdict+=("$arch: NOT TESTED: ctest stopped with status $status before it ran a test")
    fi
    return
  fi
  read -r tests failures disabled skips < <(sed -n 's/^\t\(tests\|failures\|disabled\|skipped\)="\([0-9]*\)"$/\2/p' \
    "$results" | paste -sd ' ')
  [ "$tests" != 0 ] || { verdict+=("$arch: no test matched"); return; }
  [ ! -f "$tree/Testing/Temporary/LastTestsFailed.log" ] ||
    mapfile -t names < <(sed 's/^[0-9]*://' "$tree/Testing/Temporary/LastTestsFailed.log")
  skips=$((skips - (${#names[@]} - failures) + disabled))
  passed=$((passed + tests - ${#names[@]} - skips)) failed=$((failed + ${#names[@]})) skipped=$((skipped + skips))
  # Where there is no runtime, a test is a program that runs its cases in turn.
  options_has_runtime "$arch" || note=" (programs of several cases each)"
  verdict+=("$arch: $(figures $((tests - ${#names[@]} - skips)) ${#names[@]} $skips)$note")
  local shown=("${names[@]:0:10}")
  verdict+=("${shown[@]/#/  }")
  [ ${#names[@]} -le 10 ] ||
    verdict+=("  and $((${#names[@]} - 10)) more, in $tree/Testing/Temporary/LastTestsFailed.log")
}
# figures PASSED FAILED SKIPPED: "N passed, M failed", and ", K skipped" where any were.
figures() {
  local said="$1 passed, $2 failed"
  [ "$3" = 0 ] || said+=", $3 skipped"
  echo "$said"
}

status=0
soak_table=build/soak-figures.txt
rm -f "$soak_table"
figures=()
# From here on the status is ctest's.
trap - ERR
shopt -s nullglob
for arch in "${arches[@]}"; do
  if [ -n "${why_not[$arch]+set}" ]; then
    verdict+=("$arch: NOT TESTED: ${why_not[$arch]}")
    continue
  fi
  tree=build/$arch-tests
  # One ctest run at a time in a tree, and none while the tree is built: a
  # test.sh beside this one waits. ctest holds the lock, and so does what
  # outlives it.
  exec {tests_lock}>>"$tree.lock"
  options_lock "$tests_lock" "another run using $tree"
  results=$junit
  [[ $results = /* ]] || results=$tree/$results
  rm -rf "$tree/bin/soak-figures" "$results" "$tree/Testing/Temporary/LastTestsFailed.log"
  arch_status=0
  # (exec: the session ends with test.sh, should that be killed.)
  (cd tests && exec ../scripts/wine-session run --arch "$arch" -- \
     ctest --preset "$arch-tests" -j "$(nproc)" --progress ${own_junit[@]+"${own_junit[@]}"} \
     ${ctest_arguments[@]+"${ctest_arguments[@]}"}) || arch_status=$?
  [ "$arch_status" = 0 ] || status=$arch_status
  if [ -n "$listing" ]; then
    verdict+=("$arch: listed, none run")
  else
    count_run "$arch" "$tree" "$results" "$arch_status"
  fi
  # The soak tests write a line of figures each, for a table in a file.
  figures+=("$tree/bin/soak-figures"/*.txt)
  # What the tree's configure found it cannot test here: a line each in
  # not-tested/ (PowerShell's, say), each distinct line said once.
  for note in "$tree/not-tested"/*.txt; do
    read -r line <"$note" || true
    [ -n "${noted[$line]+said}" ] || { noted[$line]=1; notes+=("$line"); }
  done
  # Only now, what ctest wrote read, may another run use the tree.
  exec {tests_lock}>&-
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
[ -z "$listing" ] || exec >&2
echo
[ ${#figures[@]} = 0 ] || echo "The soak runs' figures, against their bounds: $soak_table"
printf '%s\n' ${verdict[@]+"${verdict[@]}"} ${notes[@]+"${notes[@]}"} "$(figures "$passed" "$failed" "$skipped")"
exit "$status"
