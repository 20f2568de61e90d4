#!/usr/bin/env bash
# run.sh, test.sh and bench.sh as a user starts them, in a copy of the scripts
# where stand-ins take the place of what they drive: the install and build
# steps (scripts/install-deps.sh, build-dist.sh, build-tests.sh), and ctest's,
# Wine's, PulseAudio's and unshare's commands, first on PATH. The copies of
# run.sh, test.sh, bench.sh, options.sh, wine-session.sh and arm64-wine.sh are
# the real ones. Checks the exit statuses, the options each takes and refuses,
# and what run.sh says on stderr; builds nothing and starts no Wine.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/scripts-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
stubs="$work/stubs"
mkdir -p "$tree/scripts" "$tree/tests" "$stubs" "$work/tmp" "$work/home"
cp "$source_dir/run.sh" "$source_dir/test.sh" "$source_dir/bench.sh" "$tree/"
cp "$source_dir/scripts/options.sh" "$source_dir/scripts/wine-session.sh" \
  "$source_dir/scripts/arm64-wine.sh" "$tree/scripts/"
cp "$source_dir/scripts/verdict.sh" "$tree/scripts/"

. "$source_dir/tests/scripts/support.sh"
stand_in "$tree/scripts/install-deps.sh" 'exit "${STUB_INSTALL_STATUS:-0}"'
stand_in "$tree/scripts/build-dist.sh" \
  '[ "${STUB_BUILD_STATUS:-0}" = 0 ] || echo "error: the compiler stopped" >&2; exit "${STUB_BUILD_STATUS:-0}"'
stand_in "$tree/scripts/build-tests.sh" 'exit "${STUB_BUILD_STATUS:-0}"'
stand_ins_for_wine "$stubs"
stand_in "$stubs/ctest" 'exit "${STUB_CTEST_STATUS:-0}"'
# An audio server is reachable once the stand-in pulseaudio has started (in
# STUB_AUDIO_SECONDS, default 0), until it is stopped, or throughout with
# STUB_AUDIO=reachable. It says so when it starts while the process
# STUB_OLD_SERVER still runs.
stand_in "$stubs/pactl" '[ "${STUB_AUDIO:-}" = reachable ] || [ -e "${XDG_RUNTIME_DIR:-/nonexistent}/pulse-up" ]'
stand_in "$stubs/pulseaudio" 'if [ "$1" = --kill ]; then rm -f "$XDG_RUNTIME_DIR/pulse-up"; exit; fi
if [ -n "${STUB_OLD_SERVER:-}" ] && kill -0 "$STUB_OLD_SERVER" 2>/dev/null; then
  echo "started while the old server ran" >>"$STUB_LOG"
fi
sleep "${STUB_AUDIO_SECONDS:-0}"; touch "$XDG_RUNTIME_DIR/pulse-up"'
# A machine that gives a process no user namespace of its own, with
# STUB_NO_NAMESPACES=1: there the arm64 Wine cannot run.
stand_in "$stubs/unshare" '[ -z "${STUB_NO_NAMESPACES:-}" ] || exit 1; exec /usr/bin/unshare "$@"'

# Whether this machine starts 32-bit programs, as the scripts find it.
runs_x86=$(cd "$tree" && . scripts/wine-session.sh && echo "$session_runs_x86")
# And whether it can run the arm64 Wine.
runs_arm64=1
(cd "$tree" && scripts/arm64-wine.sh --check >/dev/null) || runs_arm64=0


# run NAME [VARIABLE=VALUE...] -- SCRIPT ARGUMENT...: runs a copy of a script
# with a cache folder (and so a kept Wine prefix) of its own unless
# KEEP_CACHE=1, no audio server reachable unless STUB_AUDIO=reachable, and the
# stand-ins' log emptied; sets status, and leaves stdout, stderr and the log in
# $work/out, $work/err and $work/log.
run() {
  case_name=$1
  shift
  local settings=()
  while [ "$1" != -- ]; do settings+=("$1"); shift; done
  shift
  [[ " ${settings[*]} " == *" KEEP_CACHE=1 "* ]] || rm -rf "$work/cache"
  : >"$work/log"
  as_user "${settings[@]}" "$@" >"$work/out" 2>"$work/err"
  status=$?
}
# as_user [VARIABLE=VALUE...] COMMAND...: runs COMMAND in the copy as run does.
as_user() {
  (cd "$tree" && env -u PULSE_SERVER -u WINEPREFIX HOME="$work/home" XDG_CACHE_HOME="$work/cache" \
    XDG_RUNTIME_DIR="$work/no-audio" TMPDIR="$work/tmp" PATH="$stubs:$PATH" \
    STUB_LOG="$work/log" "$@")
}
expect_err() { grep -qF -- "$1" "$work/err" || fail "stderr lacks \"$1\""; }
expect_log() { grep -qxF -- "$1" "$work/log" || fail "not run: \"$1\" (ran: $(cat "$work/log"))"; }
expect_no_log() { ! grep -qF -- "$1" "$work/log" || fail "ran \"$1\""; }
expect_nothing_run() { [ ! -s "$work/log" ] || fail "ran $(paste -sd ';' "$work/log")"; }
# A refused word: status 125, one line on stderr that names it, nothing run.
expect_refused() {
  expect_status 125
  [ "$(wc -l <"$work/err")" = 1 ] || fail "not one line on stderr"
  expect_err "$1: "
  expect_err "'$2'"
  expect_nothing_run
}
expect_err_lines() {
  local count
  count=$(grep -cF -- "$1" "$work/err")
  [ "$count" = "$2" ] || fail "stderr says \"$1\" $count times, not $2"
}

# run.sh: its own failures exit 125, mastervolume's statuses stay its own --------

run BuildFails STUB_BUILD_STATUS=1 -- ./run.sh get
expect_status 125
expect_err "error: the compiler stopped"
expect_no_log "wine dist/"

run BuildFailsWithAnotherStatus STUB_BUILD_STATUS=2 -- ./run.sh get
expect_status 125

run InstallFails STUB_INSTALL_STATUS=1 -- ./run.sh get
expect_status 125
expect_no_log "build-dist.sh"

# A failure inside session_start, a function of the sourced wine-session.sh.
run WinePrefixCannotBeMade STUB_WINEBOOT_STATUS=1 -- ./run.sh get
expect_status 125
expect_err "wineboot could not make the Wine prefix"

for program_status in 0 1 2 3; do
  run "MastervolumeExits$program_status" STUB_PROGRAM_STATUS=$program_status -- ./run.sh --arch x64 get
  expect_status "$program_status"
done

run StdoutIsMastervolumes -- ./run.sh --arch x64 get
[ "$(cat "$work/out")" = 0.5 ] && [ "$(wc -l <"$work/out")" = 1 ] ||
  fail "stdout is \"$(cat -A "$work/out")\", not the line 0.5"

# The shared option, as people write it --------------------------------------------

for spelling in "--arch x64" "--arch=x64" "-v --arch=x64" "--arch=x86 --arch x64"; do
  # shellcheck disable=SC2086 # the spelling is words
  run "RunArch[$spelling]" -- ./run.sh $spelling get
  expect_status 0
  expect_log "wine dist/x64/bin/mastervolume.exe get"
done

run RunArchAfterTheSeparatorGoesToMastervolume -- ./run.sh --arch=x64 -- --arch=x64
expect_log "wine dist/x64/bin/mastervolume.exe --arch=x64"

# Before mastervolume's arguments, a word like an option is run.sh's: one it
# does not take is its own failure. From the command on, or after --, the
# words are mastervolume's, which exits 2 for bad ones (here its stand-in).
while IFS='|' read -r arguments named; do
  # shellcheck disable=SC2086
  run "RunRefuses[$arguments]" -- ./run.sh $arguments
  expect_refused run.sh "$named"
done <<'EOF'
--bogus|--bogus
--arch x64 -x get|-x
--percent get|--percent
-v --quiet|--quiet
EOF
for arguments in "get --bogus" "-- --bogus" "volume"; do
  # shellcheck disable=SC2086
  run "RunPassesOnToMastervolume[$arguments]" STUB_PROGRAM_STATUS=2 -- ./run.sh --arch x64 $arguments
  expect_status 2
  expect_log "wine dist/x64/bin/mastervolume.exe ${arguments#-- }"
done

for bad in "--arch=x32" "--arch=" "--arch" "--arch X64"; do
  # shellcheck disable=SC2086
  run "RunBadArch[$bad]" -- ./run.sh $bad get
  expect_status 125
  expect_err "run.sh: --arch takes x86 or x64, not"
  expect_no_log "install-deps.sh"
done

if [ "$runs_x86" = 0 ]; then
  for spelling in "--arch x86" "--arch=x86"; do
    # shellcheck disable=SC2086
    run "RunX86Here[$spelling]" -- ./run.sh $spelling get
    expect_status 125
    expect_err "this machine cannot start 32-bit programs"
  done
  run RunDefaultsToX64Here -- ./run.sh get
  expect_log "wine dist/x64/bin/mastervolume.exe get"
else
  run RunArchX86 -- ./run.sh --arch=x86 get
  expect_log "wine dist/x86/bin/mastervolume.exe get"
fi

for spelling in "--arch=x64 -R Pattern" "--arch x64 -R Pattern" "--arch=x64 -- -R Pattern"; do
  # shellcheck disable=SC2086
  run "TestArch[$spelling]" STUB_BUILD_STATUS=1 -- ./test.sh $spelling
  expect_status 125
  expect_log "build-tests.sh x64"
done
run TestEveryArch STUB_BUILD_STATUS=1 -- ./test.sh -R Pattern
expect_log "build-tests.sh x86 x64 arm64"
run TestArchArm64 STUB_BUILD_STATUS=1 -- ./test.sh --arch=arm64 -R Pattern
expect_status 125
[ "$runs_arm64" = 0 ] || expect_log "build-tests.sh arm64"
# Where the arm64 Wine cannot run, arm64 is built but not tested, and asking
# for it alone is test.sh's own failure.
run TestWithoutArm64Wine STUB_NO_NAMESPACES=1 STUB_BUILD_STATUS=1 -- ./test.sh -R Pattern
expect_err "arm64: built, NOT TESTED: this machine gives a process no user namespace"
expect_log "build-tests.sh x86 x64 arm64"
run TestArm64WithoutArm64Wine STUB_NO_NAMESPACES=1 -- ./test.sh --arch arm64 -R Pattern
expect_status 125
expect_err "arm64: this machine gives a process no user namespace"
expect_no_log "build-tests.sh"

# arm64 has no mastervolume.exe and no benchmark: run.sh and bench.sh refuse it.
run RunArm64 -- ./run.sh --arch arm64 get
expect_status 125
expect_err "run.sh: arm64 has no mastervolume.exe"
expect_no_log "install-deps.sh"
run BenchArm64 -- ./bench.sh --arch=arm64 --quick
expect_status 125
expect_err "bench.sh: arm64 has no benchmark"
expect_no_log "install-deps.sh"
run TestBadArch -- ./test.sh --arch=arm -R Pattern
expect_status 125
expect_err "test.sh: --arch takes x86, x64 or arm64"

# A missing or bad --arch is one line, with 125 before anything runs, that
# names the architectures the script runs: not arm64 for run.sh and bench.sh,
# which have their own line for it (above).
while IFS='|' read -r arguments said; do
  # shellcheck disable=SC2086
  run "ArchMistake[$arguments]" -- $arguments
  expect_status 125
  [ "$(cat "$work/err")" = "$said" ] || fail "stderr is not the line \"$said\""
  expect_nothing_run
done <<'EOF'
./run.sh --arch|run.sh: x86 or x64 must follow '--arch' (see ./run.sh --help)
./run.sh --arch=arm get|run.sh: --arch takes x86 or x64, not 'arm' (see ./run.sh --help)
./bench.sh --quick --arch|bench.sh: x86 or x64 must follow '--arch' (see ./bench.sh --help)
./bench.sh --arch x32|bench.sh: --arch takes x86 or x64, not 'x32' (see ./bench.sh --help)
./test.sh -R Pattern --arch|test.sh: x86, x64 or arm64 must follow '--arch' (see ./test.sh --help)
./test.sh --arch= -R Pattern|test.sh: --arch takes x86, x64 or arm64, not '' (see ./test.sh --help)
EOF

# test.sh's own options, and the ctest options it passes on -----------------------

# ctest ignores options it does not know: a typo must never run the suite.
# Each case: the arguments, then the word that the one line on stderr names.
while IFS='|' read -r arguments named; do
  # shellcheck disable=SC2086 # the arguments are words
  run "TestRefuses[$arguments]" -- ./test.sh $arguments
  expect_refused test.sh "$named"
done <<'EOF'
--arch x64 --no-such-option|--no-such-option
--no-such-option --arch x64|--no-such-option
-R Pattern --bogus|--bogus
-R|-R
--arch x64 -R Pattern -E|-E
FakePaths|FakePaths
-Rx|-Rx
-n|-n
-j abc|abc
-jx|x
--show-only=xml|xml
--no-tests=maybe|maybe
--repeat until:3|until:3
--timeout soon|soon
--arch x64 -- --arch x64|--arch
--preset x64-tests|--preset
--test-dir build|--test-dir
EOF

# Passed on as written, after the preset and test.sh's -j, --progress and the
# JUnit XML that its verdict reads, values that start with - among them;
# test.sh's own options anywhere before --.
own_junit=Testing/Temporary/test-results.xml
while IFS='|' read -r arguments passed; do
  # shellcheck disable=SC2086
  run "TestPassesOn[$arguments]" -- ./test.sh $arguments
  expect_status 0
  expect_log "ctest --preset x64-tests -j $(nproc) --progress --output-junit $own_junit${passed:+ $passed}"
  expect_no_log "x86-tests"
done <<'EOF'
--arch x64|
--arch=x64 -- -R Pattern|-R Pattern
-R Pattern --arch x64 -E -Other|-R Pattern -E -Other
--arch x64 -N -L soak -LE slow -j 4 -j8 --output-on-failure|-N -L soak -LE slow -j 4 -j8 --output-on-failure
--arch x64 --show-only=json-v1 --no-tests=ignore|--show-only=json-v1 --no-tests=ignore
--arch x64 --repeat until-fail:3 --repeat-until-fail 2 --timeout 1.5 -V -VV|--repeat until-fail:3 --repeat-until-fail 2 --timeout 1.5 -V -VV
--arch x64 --rerun-failed -I 1,5 --stop-on-failure -Q|--rerun-failed -I 1,5 --stop-on-failure -Q
EOF
run TestExitsWithCtestsStatus STUB_CTEST_STATUS=8 -- ./test.sh --arch x64 -R Pattern
expect_status 8

# Each ctest option that --help says test.sh passes on is one that ctest
# knows: one it does not would be ignored, and every test run.
run TestHelp -- ./test.sh --help
expect_status 0
passed_on=$(sed -n '/^ctest itself ignores/,/^For any other/p' "$work/out" | sed '1,/^(the values/d; $d')
[ -n "$passed_on" ] || fail "test.sh --help lists no ctest options"
ctest_help=$(ctest --help)
for name in $passed_on; do
  name=${name%=}
  grep -qE -- "(^|[ ,])$name([ ,=[<]|$)" <<<"$ctest_help" || fail "ctest --help knows no $name"
done

for spelling in "--arch=x64 --quick" "--quick --arch x64"; do
  # shellcheck disable=SC2086
  run "BenchArch[$spelling]" -- ./bench.sh $spelling
  expect_status 0
  expect_log "build-tests.sh x64 --target quorbelmitrane_bench"
  expect_log "wine build/x64-tests/bin/quorbelmitrane_bench.exe --quick"
  expect_no_log "x86-tests"
done
run BenchBuildFails STUB_BUILD_STATUS=1 -- ./bench.sh --arch=x64 --quick
expect_status 125
run BenchExitsWithTheBenchmarksStatus STUB_PROGRAM_STATUS=3 -- ./bench.sh --arch=x64 --quick
expect_status 3
while IFS='|' read -r arguments named; do
  # shellcheck disable=SC2086
  run "BenchRefuses[$arguments]" -- ./bench.sh $arguments
  expect_refused bench.sh "$named"
done <<'EOF'
--arch=x64 --slow|--slow
--quick stray|stray
--seconds|--seconds
--seconds 1,5|1,5
--json|--json
EOF
if [ "$runs_x86" = 0 ]; then
  run BenchX86Here -- ./bench.sh --arch=x86
  expect_status 125
  expect_err "this machine cannot start 32-bit programs"
  run BenchDefaultHere -- ./bench.sh --quick
  expect_status 0
  expect_log "build-tests.sh x64 --target quorbelmitrane_bench"
  expect_no_log "x86-tests"
else
  run BenchDefault -- ./bench.sh --quick
  expect_log "build-tests.sh x86 x64 --target quorbelmitrane_bench"
fi

# Quiet when all is well ----------------------------------------------------------

audio_note="no audio server is reachable: a private PulseAudio server"
# The first run makes the kept prefix: it says so, and how the run is served.
run FirstRunWithoutAudioServer -- ./run.sh --arch x64 get
expect_status 0
expect_err "making the Wine prefix"
expect_err_lines "$audio_note" 1
# The next one, in the prefix kept, says nothing.
run WarmRunWithoutAudioServer KEEP_CACHE=1 STUB_WINESERVER_STATUS=2 -- ./run.sh --arch x64 get
expect_status 0
[ ! -s "$work/err" ] || fail "a warm run says something on stderr"
for verbose in -v --verbose; do
  run "WarmRun[$verbose]" KEEP_CACHE=1 -- ./run.sh "$verbose" --arch x64 get
  expect_status 0
  expect_err_lines "$audio_note" 1
done
run FirstRunWithAudioServer STUB_AUDIO=reachable -- ./run.sh -v --arch x64 get
expect_err_lines "$audio_note" 0

# The kept servers: started once, stopped by no run ---------------------------------

kept_audio="$work/cache/quorbelmitrane/audio"
audio_server="pulseaudio -n --daemonize=yes --exit-idle-time=60 --load=module-null-sink sink_name=quorbelmitrane_null --load=module-native-protocol-unix"
services_start="wine cmd /c exit"
# expect_nothing_stopped: the run stopped no server (nor asked one to end).
expect_nothing_stopped() {
  expect_no_log "pulseaudio --kill"
  expect_no_log "wineserver -k"
}
# Without an audio server of the user's, the first run starts a private one
# beside the kept prefix, which ends by itself as its wineserver does.
run KeptServersStarted -- ./run.sh --arch x64 get
expect_status 0
expect_log "$audio_server"
expect_log "wineserver -p60"
expect_log "$services_start"
expect_nothing_stopped
[ "$(cat "$work/out")" = 0.5 ] || fail "stdout is \"$(cat "$work/out")\""
# The next run finds both up, starts nothing and stops nothing.
run KeptServersUp KEEP_CACHE=1 STUB_WINESERVER_STATUS=2 -- ./run.sh --arch x64 get
expect_status 0
expect_no_log "pulseaudio"
expect_no_log "$services_start"
expect_nothing_stopped
# Once they have ended, a run starts them again.
rm -f "$kept_audio/pulse-up"
run KeptServersEnded KEEP_CACHE=1 -- ./run.sh --arch x64 get
expect_status 0
expect_log "$audio_server"
expect_log "$services_start"
expect_nothing_stopped
[ ! -s "$work/err" ] || fail "a run after the kept servers ended says something on stderr"
# A kept audio server that no longer answers but still runs (it is ending, at
# the end of its idle time) is left to end before a new one starts.
sleep 0.5 &
old_server=$!
mkdir -p "$kept_audio/pulse"
echo "$old_server" >"$kept_audio/pulse/pid"
rm -f "$kept_audio/pulse-up"
run KeptAudioServerEnding KEEP_CACHE=1 STUB_OLD_SERVER=$old_server -- ./run.sh --arch x64 get
expect_status 0
expect_log "$audio_server"
expect_no_log "started while the old server ran"
# A start of Wine's services that was interrupted is made again, though the
# wineserver is up.
touch "$work/cache/quorbelmitrane/wineprefix/.services-starting"
run ServicesStartInterrupted KEEP_CACHE=1 STUB_WINESERVER_STATUS=2 -- ./run.sh --arch x64 get
expect_log "$services_start"
[ ! -e "$work/cache/quorbelmitrane/wineprefix/.services-starting" ] || fail "the services' start is still marked as begun"
# With an audio server of the user's reachable, run.sh uses it and starts none.
run UsersAudioServer KEEP_CACHE=1 STUB_AUDIO=reachable -- ./run.sh --arch x64 get
expect_status 0
expect_no_log "pulseaudio"
expect_nothing_stopped

# Runs started together: one of them starts the audio server (which takes a
# while to come up), and neither stops it.
case_name=RunsStartedTogether
rm -rf "$work/cache"
: >"$work/log"
for i in 1 2; do
  as_user STUB_AUDIO_SECONDS=0.5 ./run.sh --arch x64 get >"$work/out$i" 2>"$work/err" &
done
wait
status=0
starts=$(grep -c "^pulseaudio -n " "$work/log")
[ "$starts" = 1 ] || fail "$starts audio servers were started, not 1"
expect_nothing_stopped
[ "$(cat "$work/out1" "$work/out2")" = "$(printf '0.5\n0.5')" ] ||
  fail "the runs printed \"$(cat "$work/out1" "$work/out2")\""

case_name=TmpdirLeftEmpty
leftovers=$(cd "$work/tmp" && find . -mindepth 1)
[ -z "$leftovers" ] || fail "the runs left in TMPDIR: $leftovers"

# install-deps.sh: one query when all is there, none while dpkg changed nothing --

deps="$work/deps"
mkdir -p "$deps/scripts" "$deps/build" "$deps/dpkg/updates"
cp "$source_dir/scripts/install-deps.sh" "$deps/scripts/"
: >"$deps/dpkg/status"
# dpkg-query answers for each package named but those in STUB_MISSING.
stand_in "$stubs/dpkg-query" 'shift; format=$1; shift
for p in "$@"; do
  if [[ " ${STUB_MISSING:-} " = *" $p "* ]]; then echo "dpkg-query: no packages found matching $p" >&2
  elif [[ $format = *binary:Package* ]]; then echo "installed $p"
  else echo installed; fi
done'
stand_in "$stubs/dpkg" 'case "$1" in --print-architecture) echo amd64 ;; --print-foreign-architectures) echo i386 ;; esac'
stand_in "$stubs/apt-get" ''
# deps NAME [VARIABLE=VALUE...]: runs the copy of install-deps.sh.
deps() {
  case_name=$1
  shift
  : >"$work/log"
  env PATH="$stubs:$PATH" STUB_LOG="$work/log" DPKG_ADMINDIR="$deps/dpkg" "$@" \
    "$deps/scripts/install-deps.sh" >"$work/out" 2>"$work/err"
  status=$?
}
queries() { grep -c "^dpkg-query " "$work/log"; }
sleep 0.01  # the list it writes is then newer than dpkg's files
deps AllInstalled
expect_status 0
[ "$(queries)" = 1 ] || fail "$(queries) queries, not 1"
expect_no_log "apt-get"
deps AllInstalledAgain
expect_status 0
[ "$(queries)" = 0 ] || fail "$(queries) queries while dpkg changed nothing, not 0"
touch "$deps/dpkg/status"
deps AfterDpkgChangedSomething
[ "$(queries)" = 1 ] || fail "$(queries) queries after dpkg changed its status, not 1"
touch "$deps/dpkg/updates"
deps DuringAnUnfinishedDpkgRun
[ "$(queries)" = 1 ] || fail "$(queries) queries with dpkg's updates newer, not 1"
# A package removed (dpkg rewrites its status) is installed again, alone.
touch "$deps/dpkg/status"
deps OneRemoved STUB_MISSING=jq
expect_status 0
expect_log "apt-get install -y -qq --no-install-recommends jq"
deps OneRemovedThenInstalled
[ "$(queries)" = 1 ] || fail "$(queries) queries after an install, not 1"
deps ThenNoneMissing
[ "$(queries)" = 0 ] || fail "$(queries) queries once all were found, not 0"


# build-tests.sh: a line for each architecture it builds, and one for the build that fails

builds="$work/builds"
mkdir -p "$builds/scripts" "$builds/tests" "$builds/stubs" "$builds/build"
cp "$source_dir/scripts/build-tests.sh" "$source_dir/scripts/options.sh" "$builds/scripts/"
stand_in "$builds/scripts/build-dist.sh" ''
# cmake configures a tree; its build of the preset STUB_FAILING_PRESET fails.
stand_in "$builds/stubs/cmake" 'case "$1" in
  --preset) mkdir -p "../build/$2" && touch "../build/$2/build.ninja" ;;
  --build) [ "$3" != "${STUB_FAILING_PRESET:-}" ] || { echo "error: the compiler stopped" >&2; exit 1; } ;;
esac'
while IFS='|' read -r case_name settings arguments expected_status said; do
  : >"$work/log"
  # shellcheck disable=SC2086 # the settings and arguments are words
  (cd "$builds" && env PATH="$builds/stubs:$PATH" STUB_LOG="$work/log" $settings \
    scripts/build-tests.sh $arguments >"$work/out" 2>"$work/err")
  status=$?
  expect_status "$expected_status"
  [ "$(grep '^build-tests.sh: ' "$work/err" | paste -sd ';')" = "$said" ] ||
    fail "build-tests.sh's lines are not \"$said\""
done <<'EOF'
BuildTestsSaysEachArchitecture|STUB_FAILING_PRESET=||0|build-tests.sh: building the x86 tests;build-tests.sh: building the x64 tests;build-tests.sh: building the arm64 tests
BuildTestsSaysWhatItBuilds|STUB_FAILING_PRESET=|x64 --target quorbelmitrane_bench|0|build-tests.sh: building the x64 tests (--target quorbelmitrane_bench)
BuildTestsSaysWhichFailed|STUB_FAILING_PRESET=x64-tests||1|build-tests.sh: building the x86 tests;build-tests.sh: building the x64 tests;build-tests.sh: the x64 tests did not build
EOF

# test.sh's verdict, from the files that the real ctest writes --------------------

# The stand-in ctest, with STUB_CTEST_REAL=1, is the real one, run on the build
# tree of the copy that the preset names: there each tree holds these tests,
# made with the real CMake for its architecture.
real_ctest=$(command -v ctest)
stand_in "$stubs/ctest" "if [ -n \"\${STUB_CTEST_REAL:-}\" ]; then
  preset=\$2; shift 2; exec $real_ctest --test-dir \"../build/\$preset\" \"\$@\"
fi
exit \"\${STUB_CTEST_STATUS:-0}\""
fixture="$work/fixture"
mkdir -p "$fixture"
cat >"$fixture/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(stand_in_tests NONE)
enable_testing()
set(a ${ARCH})
add_test(NAME ${a}.Passes.One COMMAND true)
add_test(NAME ${a}.Passes.Two COMMAND true)
# Writes a line of figures where the soak tests write theirs.
add_test(NAME ${a}.Soak COMMAND sh -c "mkdir -p bin/soak-figures && printf '${a}\\tLoadCycles\\t1000\\t1\\t0\\t0\\t512\\t0\\t0\\t32768\\t0\\t0\\t16\\t0\\t0\\t0\\t0\\n' >bin/soak-figures/LoadCycles.txt")
add_test(NAME ${a}.Fails.Plainly COMMAND false)
add_test(NAME "${a}.Fails.Named<&\"'>" COMMAND false)
add_test(NAME ${a}.Skips COMMAND sh -c "exit 77")
set_tests_properties(${a}.Skips PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME ${a}.Disabled COMMAND true)
set_tests_properties(${a}.Disabled PROPERTIES DISABLED TRUE)
add_test(NAME ${a}.CannotStart COMMAND /nonexistent/program)
foreach(i RANGE 1 12)
  add_test(NAME ${a}.Many.Fails${i} COMMAND false)
endforeach()
EOF
for arch in x86 x64 arm64; do
  cmake -S "$fixture" -B "$tree/build/$arch-tests" -DARCH="$arch" >/dev/null
done
# expect_verdict LINES: stdout ends with the verdict, a blank line and LINES.
expect_verdict() {
  local lines
  lines=$(printf '%s\n' "$@")
  [ "$(tail -n $(($# + 1)) "$work/out")" = $'\n'"$lines" ] ||
    fail "stdout does not end with the verdict \"$lines\", but with \"$(tail -n $(($# + 1)) "$work/out")\""
}

run VerdictAllPassed STUB_CTEST_REAL=1 -- ./test.sh --arch x64 -R Passes
expect_status 0
expect_verdict "x64: 2 passed, 0 failed" "2 passed, 0 failed"

# The failing tests are named under their architecture, as ctest names them;
# a test that did not run with why; a skipped or disabled one is no failure.
run VerdictNamesTheFailures STUB_CTEST_REAL=1 -- ./test.sh --arch x64 -E Many
expect_status 8
expect_verdict \
  "The soak runs' figures, against their bounds: build/soak-figures.txt" \
  "x64: 3 passed, 3 failed, 2 skipped" \
  "  x64.Fails.Plainly" \
  "  x64.Fails.Named<&\"'>" \
  "  x64.CannotStart (not run: Unable to find executable)" \
  "3 passed, 3 failed, 2 skipped"
# Ten are named; the others are counted, and the file that ctest lists them in named.
run VerdictNamesTenFailures STUB_CTEST_REAL=1 -- ./test.sh --arch x64 -R Many
expect_status 8
expect_verdict "x64: 0 passed, 12 failed" \
  "  x64.Many.Fails1" "  x64.Many.Fails2" "  x64.Many.Fails3" "  x64.Many.Fails4" "  x64.Many.Fails5" \
  "  x64.Many.Fails6" "  x64.Many.Fails7" "  x64.Many.Fails8" "  x64.Many.Fails9" "  x64.Many.Fails10" \
  "  and 2 more, in build/x64-tests/Testing/Temporary/LastTestsFailed.log" \
  "0 passed, 12 failed"
grep -qx "[0-9]*:x64.Many.Fails12" "$tree/build/x64-tests/Testing/Temporary/LastTestsFailed.log" ||
  fail "the file named does not list x64.Many.Fails12"

run VerdictNoTestMatched STUB_CTEST_REAL=1 -- ./test.sh --arch x64 -R NoSuchTest --no-tests=error
expect_status 8
expect_verdict "x64: no test matched" "0 passed, 0 failed"

# A run that lists the tests says that none ran, on stderr: stdout is ctest's list.
for listing in -N --show-only=json-v1; do
  run "VerdictOfAListing[$listing]" STUB_CTEST_REAL=1 -- ./test.sh --arch x64 "$listing"
  expect_status 0
  [ "$(tail -n 2 "$work/err")" = $'x64: listed, none run\n0 passed, 0 failed' ] ||
    fail "stderr does not end with the verdict of a listing"
  ! grep -q "passed, " "$work/out" || fail "stdout holds a verdict line"
done
jq -e '.tests | length == 20' "$work/out" >/dev/null || fail "stdout is not ctest's JSON of the 20 tests"

# A user's --output-junit is where the verdict reads the results: a relative
# name in the build tree, as ctest takes it, or an absolute one.
for file in mine.xml "$work/mine.xml"; do
  rm -f "$tree/build/x64-tests/Testing/Temporary/test-results.xml"
  run "VerdictReadsTheUsersJunit[$file]" STUB_CTEST_REAL=1 -- ./test.sh --arch x64 -R Passes --output-junit "$file"
  expect_status 0
  expect_verdict "x64: 2 passed, 0 failed" "2 passed, 0 failed"
  expect_log "ctest --preset x64-tests -j $(nproc) --progress -R Passes --output-junit $file"
  results=$file
  [[ $results = /* ]] || results=$tree/build/x64-tests/$file
  [ -f "$results" ] || fail "no $results"
  [ ! -e "$tree/build/x64-tests/Testing/Temporary/test-results.xml" ] || fail "test.sh wrote its own JUnit XML too"
done

# Where ctest stops before it runs a test, and writes no results, the
# verdict says so, and reads no results of an earlier run.
run VerdictAnEarlierRun STUB_CTEST_REAL=1 -- ./test.sh --arch x64 -R Passes
[ -f "$tree/build/x64-tests/$own_junit" ] || fail "no $own_junit"
run VerdictCtestWroteNothing STUB_CTEST_STATUS=8 -- ./test.sh --arch x64 -R Passes
expect_status 8
expect_verdict "x64: NOT TESTED: ctest stopped with status 8 before it ran a test" "0 passed, 0 failed"
mv "$tree/build/x64-tests" "$tree/build/x64-tests.away"
run VerdictNoBuildTree STUB_CTEST_REAL=1 -- ./test.sh --arch x64 -R Passes
mv "$tree/build/x64-tests.away" "$tree/build/x64-tests"
expect_status 1
expect_verdict "x64: NOT TESTED: ctest stopped with status 1 before it ran a test" "0 passed, 0 failed"

# The soak runs' table goes to a file, which a line names; a run with no soak
# leaves none behind.
run VerdictSoakFigures STUB_CTEST_REAL=1 -- ./test.sh --arch x64 -R 'Soak|Passes'
expect_status 0
expect_verdict "The soak runs' figures, against their bounds: build/soak-figures.txt" \
  "x64: 3 passed, 0 failed" "3 passed, 0 failed"
grep -qE '^x64  +LoadCycles +1000 +1 \| ' "$tree/build/soak-figures.txt" || fail "the table lacks the run"
[ "$(grep -c LoadCycles "$work/out")" = 0 ] || fail "the table is on stdout"
run VerdictWithoutSoak STUB_CTEST_REAL=1 -- ./test.sh --arch x64 -R Passes
[ ! -e "$tree/build/soak-figures.txt" ] || fail "the table of an earlier run is left"
! grep -q "soak" "$work/out" || fail "stdout names soak figures"

# Every architecture: one line each, in order, those not tested among them
# with why; the exit status is the last that is not 0.
x86_line="x86: 2 passed, 0 failed"
[ "$runs_x86" = 1 ] || x86_line="x86: NOT TESTED: this machine cannot start 32-bit programs (its kernel's 32-bit emulation is off)"
x86_passed=$((runs_x86 * 2))
run VerdictWithoutArm64Wine STUB_NO_NAMESPACES=1 STUB_CTEST_REAL=1 -- ./test.sh -R 'Passes|x64.Fails.Plainly'
expect_status 8
arm64_why=$(grep "^test.sh: arm64: built, NOT TESTED: " "$work/err" | sed 's/^test.sh: arm64: built, NOT TESTED: //')
[ -n "$arm64_why" ] || fail "test.sh did not say at first that arm64 is not tested"
expect_verdict "$x86_line" "x64: 2 passed, 1 failed" "  x64.Fails.Plainly" "arm64: NOT TESTED: $arm64_why" \
  "$((x86_passed + 2)) passed, 1 failed"
if [ "$runs_arm64" = 1 ]; then
  run VerdictEveryArchitecture STUB_CTEST_REAL=1 -- ./test.sh -R 'Passes|x64.Fails.Plainly'
  expect_status 8
  expect_verdict "$x86_line" "x64: 2 passed, 1 failed" "  x64.Fails.Plainly" \
    "arm64: 2 passed, 0 failed (programs of several cases each)" "$((x86_passed + 4)) passed, 1 failed"
fi

# A line noted for the verdict comes after the architectures' and before the total.
case_name=VerdictNote status=0
said=$(cd "$tree" && . scripts/verdict.sh && verdict_note ".NET: NOT TESTED (no dotnet)" &&
       verdict_not_tested arm64 "no arm64 Wine" && verdict_say 2>"$work/err")
[ "$said" = $'arm64: NOT TESTED: no arm64 Wine\n.NET: NOT TESTED (no dotnet)\n0 passed, 0 failed' ] ||
  fail "the verdict is \"$said\""

# test.sh where there is no .NET SDK: says so and tests the rest ---------------------

# A dotnet that cannot tell its version is no SDK, as none on PATH is.
stand_in "$stubs/dotnet" 'exit 127'
run TestWithoutDotnet -- ./test.sh --arch x64 -R Pattern
expect_status 0
expect_err "test.sh: .NET: NOT TESTED (no dotnet)"
# and says it again in the verdict, before the total.
[ "$(tail -n 2 "$work/out" | head -n 1)" = ".NET: NOT TESTED (no dotnet)" ] ||
  fail "the verdict ends \"$(tail -n 2 "$work/out")\""
expect_log "ctest --preset x64-tests -j $(nproc) --progress --output-junit $own_junit -R Pattern"
stand_in "$stubs/dotnet" 'echo 10.0.401'
run TestWithDotnet -- ./test.sh --arch x64 -R Pattern
expect_status 0
! grep -qF ".NET: NOT TESTED" "$work/err" || fail "says .NET is not tested where dotnet is there"
# The .NET tests of one architecture take the package that a build of every
# architecture makes.
expect_log "build-dist.sh "
rm "$stubs/dotnet"

report_checks
