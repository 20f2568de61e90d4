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
  expect_err "run.sh: --arch takes x86, x64 or arm64"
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

# Passed on as written, after the preset and test.sh's -j, values that start
# with - among them; test.sh's own options anywhere before --.
while IFS='|' read -r arguments passed; do
  # shellcheck disable=SC2086
  run "TestPassesOn[$arguments]" -- ./test.sh $arguments
  expect_status 0
  expect_log "ctest --preset x64-tests -j $(nproc)${passed:+ $passed}"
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

# test.sh where there is no .NET SDK: says so and tests the rest ---------------------

# A dotnet that cannot tell its version is no SDK, as none on PATH is.
stand_in "$stubs/dotnet" 'exit 127'
run TestWithoutDotnet -- ./test.sh --arch x64 -R Pattern
expect_status 0
expect_err "test.sh: .NET: NOT TESTED (no dotnet)"
expect_log "ctest --preset x64-tests -j $(nproc) -R Pattern"
stand_in "$stubs/dotnet" 'echo 10.0.401'
run TestWithDotnet -- ./test.sh --arch x64 -R Pattern
expect_status 0
! grep -qF ".NET: NOT TESTED" "$work/err" || fail "says .NET is not tested where dotnet is there"
# The .NET tests of one architecture take the package that a build of every
# architecture makes.
expect_log "build-dist.sh "
rm "$stubs/dotnet"

report_checks
