#!/usr/bin/env bash
# run.sh, test.sh and bench.sh as a user starts them, in a copy of the scripts
# where stand-ins take the place of what they drive: the install and build
# steps (scripts/install-deps.sh, build-dist.sh, build-tests.sh), and ctest's,
# Wine's, PulseAudio's and sudo's commands, first on PATH. The copies of run.sh,
# test.sh, bench.sh, options.sh, wine-session.sh, arm64-wine.sh and
# tests/session/wine_session.sh are the real ones, and so are unshare, nsenter
# and the overlay that a session of its own mounts. Checks, building nothing
# and starting no Wine:
# - the exit statuses: the scripts' own failures (125) and those they pass on;
# - the options each takes and refuses, as people spell them;
# - what run.sh says on stderr: nothing on a warm run;
# - the kept session: its prefix, made once and made again for another Wine,
#   and its servers, started once, stopped by no run, started again once
#   ended, and Wine's services started again after an interrupted start;
# - sessions of their own (the tests', bench.sh's): what their programs write
#   stays out of the kept prefix, each starts from the kept prefix as it is,
#   their servers are stopped and their folder removed, and where no
#   namespace can be had they work in a copy;
# - that sourcing wine-session.sh starts no program, and a machine that
#   cannot start 32-bit programs;
# - runs started together: they wait for one another, saying so, and none
#   fails;
# - install-deps.sh: one query when all is there, none while dpkg's database
#   is the one its record was made against, and what it installs, through
#   sudo for a user;
# - that no run leaves anything in TMPDIR.
# It passes for root and for a user (sudo is a stand-in too).
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/scripts-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
stubs="$work/stubs"
mkdir -p "$tree/scripts" "$tree/tests/session" "$stubs" "$work/tmp" "$work/home"
cp "$source_dir/run.sh" "$source_dir/test.sh" "$source_dir/bench.sh" "$tree/"
cp -r "$source_dir/scripts/options.sh" "$source_dir/scripts/wine-session.sh" \
  "$source_dir/scripts/arm64-wine.sh" "$source_dir/scripts/wine64-only" \
  "$source_dir/scripts/verdict.sh" "$tree/scripts/"
cp "$source_dir/tests/session/wine_session.sh" "$tree/tests/session/"

. "$source_dir/tests/scripts/support.sh"
stand_in "$tree/scripts/install-deps.sh" 'exit "${STUB_INSTALL_STATUS:-0}"'
stand_in "$tree/scripts/build-dist.sh" 'mkdir -p build
[ "${STUB_BUILD_STATUS:-0}" = 0 ] || echo "error: the compiler stopped" >&2; exit "${STUB_BUILD_STATUS:-0}"'
stand_in "$tree/scripts/build-tests.sh" 'mkdir -p build; exit "${STUB_BUILD_STATUS:-0}"'
stand_ins_for_wine "$stubs"
# ctest runs a test program in the tree's Wine session as the fixture does,
# and logs "overlap" when another ctest runs in the same tree meanwhile.
stand_in "$stubs/ctest" 'running=$PWD/../build/ctest-running
[ ! -e "$running" ] || echo overlap >>"$STUB_LOG"
touch "$running"; sleep "${STUB_CTEST_SECONDS:-0}"; rm -f "$running"
exit "${STUB_CTEST_STATUS:-0}"'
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
# STUB_NO_NAMESPACES=1: there the arm64 Wine cannot run, and a session of its
# own copies the kept prefix.
stand_in "$stubs/unshare" '[ -z "${STUB_NO_NAMESPACES:-}" ] || exit 1; exec /usr/bin/unshare "$@"'
# sudo runs the command as it is: the stand-ins need no root.
stand_in "$stubs/sudo" 'exec "$@"'

# Whether this machine starts 32-bit programs, and can run the arm64 Wine, as
# the scripts find it.
runs_x86=$(cd "$tree" && export XDG_CACHE_HOME="$work/machine-cache" && . scripts/options.sh &&
           . scripts/wine-session.sh && if session_cannot_run x86; then echo 0; else echo 1; fi)
runs_arm64=1
(cd "$tree" && scripts/arm64-wine.sh --check >/dev/null) || runs_arm64=0
# Whether a process here can have a user namespace of its own (the sessions of
# their own, and the checks below that need one).
namespaces=1
/usr/bin/unshare --user --map-root-user --mount true 2>/dev/null || namespaces=0
skipped() { echo "SKIPPED: $1: $2"; }

# run NAME [VARIABLE=VALUE...] -- COMMAND...: runs a command in the copy with a
# cache folder (and so a kept Wine prefix) of its own unless KEEP_CACHE=1, no
# audio server reachable unless STUB_AUDIO=reachable, and the stand-ins' log
# emptied; sets status, and leaves stdout, stderr and the log in $work/out,
# $work/err and $work/log.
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
  (cd "$tree" && env -u PULSE_SERVER -u WINEPREFIX -u QUORBELMITRANE_WINE HOME="$work/home" \
    XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/no-audio" TMPDIR="$work/tmp" \
    PATH="$stubs:$PATH" STUB_LOG="$work/log" "$@")
}
expect_err() { grep -qF -- "$1" "$work/err" || fail "stderr lacks \"$1\""; }
expect_log() { grep -qxF -- "$1" "$work/log" || fail "not run: \"$1\" (ran: $(cat "$work/log"))"; }
expect_no_log() { ! grep -qF -- "$1" "$work/log" || fail "ran \"$1\""; }
expect_nothing_run() { [ ! -s "$work/log" ] || fail "ran $(paste -sd ';' "$work/log")"; }
expect_quiet() { [ ! -s "$work/err" ] || fail "said something on stderr"; }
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

# Their own failures exit 125; the statuses of what they run are passed on ------

# Each case: VARIABLE=VALUE settings, the command, what stderr says, a command
# the log shows run, one it shows not run (each may be empty).
own_failures='
STUB_BUILD_STATUS=1|./run.sh get|error: the compiler stopped||wine dist/
STUB_BUILD_STATUS=2|./run.sh get|||wine dist/
STUB_INSTALL_STATUS=1|./run.sh get|||build-dist.sh
STUB_WINEBOOT_STATUS=1|./run.sh get|wineboot could not make the Wine prefix||wine dist/
|./run.sh --arch=x32 get|run.sh: --arch takes x86 or x64, not||install-deps.sh
|./run.sh --arch= get|run.sh: --arch takes x86 or x64, not||install-deps.sh
|./run.sh --arch|run.sh: x86 or x64 must follow||install-deps.sh
|./run.sh --arch X64 get|run.sh: --arch takes x86 or x64, not||install-deps.sh
|./run.sh --arch arm64 get|run.sh: arm64 has no mastervolume.exe||install-deps.sh
|./bench.sh --arch=arm64 --quick|bench.sh: arm64 has no benchmark||install-deps.sh
STUB_BUILD_STATUS=1|./bench.sh --arch=x64 --quick|||wine build/
|./test.sh --arch=arm -R Pattern|test.sh: --arch takes x86, x64 or arm64||install-deps.sh
STUB_BUILD_STATUS=1|./test.sh --arch=x64 -R Pattern||build-tests.sh x64|ctest
STUB_BUILD_STATUS=1|./test.sh --arch x64 -R Pattern||build-tests.sh x64|ctest
STUB_BUILD_STATUS=1|./test.sh --arch=x64 -- -R Pattern||build-tests.sh x64|ctest
STUB_BUILD_STATUS=1|./test.sh -R Pattern||build-tests.sh x86 x64 arm64|ctest
STUB_NO_NAMESPACES=1|./test.sh --arch arm64 -R Pattern|arm64: this machine gives a process no user namespace||build-tests.sh
'
[ "$runs_x86" = 1 ] || own_failures+='
|./run.sh --arch x86 get|this machine cannot start 32-bit programs||build-dist.sh
|./run.sh --arch=x86 get|this machine cannot start 32-bit programs||build-dist.sh
|./bench.sh --arch=x86|this machine cannot start 32-bit programs||build-tests.sh
'
[ "$runs_arm64" = 0 ] || own_failures+='
STUB_BUILD_STATUS=1|./test.sh --arch=arm64 -R Pattern||build-tests.sh arm64|ctest
'
while IFS='|' read -r settings command said ran not_run; do
  [ -n "$command" ] || continue
  # shellcheck disable=SC2086 # the settings and the command are words
  run "OwnFailure[$settings $command]" $settings -- $command
  expect_status 125
  [ -z "$said" ] || expect_err "$said"
  [ -z "$ran" ] || expect_log "$ran"
  [ -z "$not_run" ] || expect_no_log "$not_run"
done <<<"$own_failures"

# Each case: settings, the command, the exit status it passes on.
while IFS='|' read -r settings command passed; do
  # shellcheck disable=SC2086
  run "PassesOn[$settings $command]" $settings -- $command
  expect_status "$passed"
done <<'EOF'
STUB_PROGRAM_STATUS=0|./run.sh --arch x64 get|0
STUB_PROGRAM_STATUS=1|./run.sh --arch x64 get|1
STUB_PROGRAM_STATUS=2|./run.sh --arch x64 get|2
STUB_PROGRAM_STATUS=3|./run.sh --arch x64 get|3
STUB_CTEST_STATUS=8|./test.sh --arch x64 -R Pattern|8
STUB_PROGRAM_STATUS=3|./bench.sh --arch=x64 --quick|3
EOF

run StdoutIsMastervolumes -- ./run.sh --arch x64 get
[ "$(cat "$work/out")" = 0.5 ] && [ "$(wc -l <"$work/out")" = 1 ] ||
  fail "stdout is \"$(cat -A "$work/out")\", not the line 0.5"

# The options, as people write them -----------------------------------------------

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

if [ "$runs_x86" = 0 ]; then
  run RunDefaultsToX64Here -- ./run.sh get
  expect_log "wine dist/x64/bin/mastervolume.exe get"
else
  run RunArchX86 -- ./run.sh --arch=x86 get
  expect_log "wine dist/x86/bin/mastervolume.exe get"
fi

# Where the arm64 Wine cannot run, arm64 is built but not tested.
run TestWithoutArm64Wine STUB_NO_NAMESPACES=1 STUB_BUILD_STATUS=1 -- ./test.sh -R Pattern
expect_err "arm64: built, NOT TESTED: this machine gives a process no user namespace"
expect_log "build-tests.sh x86 x64 arm64"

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

# Each ctest option that --help says test.sh passes on is one that ctest
# knows: one it does not would be ignored, and every test run.
run TestHelp -- ./test.sh --help
expect_status 0
passed_on=$(sed -n '/^ctest itself ignores/,/^For any other/p' "$work/out" | sed '1,/^(the values/d; $d')
[ -n "$passed_on" ] || fail "test.sh --help lists no ctest options"
ctest_help=$(/usr/bin/ctest --help)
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
run BenchDefault -- ./bench.sh --quick
expect_status 0
if [ "$runs_x86" = 0 ]; then
  expect_log "build-tests.sh x64 --target quorbelmitrane_bench"
else
  expect_log "build-tests.sh x86 x64 --target quorbelmitrane_bench"
fi

# The kept session: quiet when all is well; servers started once, stopped by none

kept_prefix="$work/cache/quorbelmitrane/wineprefix"
kept_audio="$work/cache/quorbelmitrane/audio"
audio_note="no audio server is reachable: a private PulseAudio server"
audio_server="pulseaudio -n --daemonize=yes --exit-idle-time=60 --load=module-null-sink sink_name=quorbelmitrane_null --load=module-native-protocol-unix"
services_start="wine cmd /c exit"
# The kept prefix's stamp names the Wine that the run found (this machine's).
expect_stamp_of_wine_found() {
  [ "$(cat "$kept_prefix/.made-by")" = "$(sed -n 3p "$kept_prefix.wine")" ] ||
    fail "the kept prefix's stamp is not the Wine that made it"
}
# expect_nothing_stopped: the run stopped no server (nor asked one to end).
expect_nothing_stopped() {
  expect_no_log "pulseaudio --kill"
  expect_no_log "wineserver -k"
}
# The first run makes the kept prefix, says so and how the run is served, and
# starts a private audio server beside it, which ends by itself as its
# wineserver does.
run FirstRunWithoutAudioServer -- ./run.sh --arch x64 get
expect_status 0
expect_err "making the Wine prefix"
expect_err_lines "$audio_note" 1
expect_log "$audio_server"
expect_log "wineserver -p60"
expect_log "$services_start"
expect_nothing_stopped
expect_stamp_of_wine_found
# The next one, in the prefix kept, finds both up, starts nothing, stops
# nothing and says nothing.
run WarmRunWithoutAudioServer KEEP_CACHE=1 STUB_WINESERVER_STATUS=2 -- ./run.sh --arch x64 get
expect_status 0
expect_quiet
expect_no_log "pulseaudio"
expect_no_log "$services_start"
expect_no_log "wineboot"
expect_nothing_stopped
for verbose in -v --verbose; do
  run "WarmRun[$verbose]" KEEP_CACHE=1 -- ./run.sh "$verbose" --arch x64 get
  expect_status 0
  expect_err_lines "$audio_note" 1
done
run FirstRunWithAudioServer STUB_AUDIO=reachable -- ./run.sh -v --arch x64 get
expect_err_lines "$audio_note" 0
# Once the kept servers have ended, a run starts them again, quietly.
run FirstRun -- ./run.sh --arch x64 get
rm -f "$kept_audio/pulse-up"
run KeptServersEnded KEEP_CACHE=1 -- ./run.sh --arch x64 get
expect_status 0
expect_log "$audio_server"
expect_log "$services_start"
expect_nothing_stopped
expect_quiet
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
touch "$kept_prefix/.services-starting"
run ServicesStartInterrupted KEEP_CACHE=1 STUB_WINESERVER_STATUS=2 -- ./run.sh --arch x64 get
expect_log "$services_start"
[ ! -e "$kept_prefix/.services-starting" ] || fail "the services' start is still marked as begun"
# With an audio server of the user's reachable, run.sh uses it and starts none.
run UsersAudioServer KEEP_CACHE=1 STUB_AUDIO=reachable -- ./run.sh --arch x64 get
expect_status 0
expect_no_log "pulseaudio"
expect_nothing_stopped

# The kept prefix is made again where it is half made (no stamp) or was made
# by another Wine, and Wine is found again once its record is older than the
# Wine installed (dpkg changes /usr/lib/wine when it installs one).
for change in "rm $kept_prefix/.made-by" "sed -i s/8.0/7.0/ $kept_prefix/.made-by"; do
  run FirstRun -- ./run.sh --arch x64 get
  $change
  run "KeptPrefixMadeAgain[$change]" KEEP_CACHE=1 STUB_WINESERVER_STATUS=2 -- ./run.sh --arch x64 get
  expect_status 0
  expect_err_lines "making the Wine prefix" 1
  expect_log "wineboot -i"
  expect_stamp_of_wine_found
done
case_name=WineFoundAgain
sed -i 's/^wine-8.0/wine-7.0/' "$kept_prefix.wine"
run WineRecordTrusted KEEP_CACHE=1 STUB_WINESERVER_STATUS=2 -- ./run.sh --arch x64 get
expect_err_lines "making the Wine prefix" 1
touch -d 2000-01-01 "$kept_prefix.wine"
run WineRecordOlderThanWine KEEP_CACHE=1 STUB_WINESERVER_STATUS=2 -- ./run.sh --arch x64 get
expect_err_lines "making the Wine prefix" 1
grep -qx 'wine-8.0 (stand-in)\|wine-8.0 (Debian.*' "$kept_prefix.wine" || fail "Wine was not found again"

# What the tests' session starts from is set up before ctest runs, where what
# the set-up says is seen: for arm64, the arm64 Wine's download, said before
# it starts (here by a stand-in for scripts/arm64-wine.sh, which runs the
# command it is given as the real one does, once set up).
mv "$tree/scripts/arm64-wine.sh" "$work/arm64-wine.sh"
stand_in "$tree/scripts/arm64-wine.sh" 'echo "arm64-wine.sh: setting up the arm64 Wine (once)" >&2; exec "$@"'
run PrepareSaysItSetsUpTheArm64Wine QUORBELMITRANE_WINE=arm64 -- tests/session/wine_session.sh prepare
expect_status 0
expect_err_lines "arm64-wine.sh: setting up the arm64 Wine (once)" 1
expect_err "making the Wine prefix $work/cache/quorbelmitrane/wineprefix-arm64 (once"
mv "$work/arm64-wine.sh" "$tree/scripts/arm64-wine.sh"

# Sessions of their own: the tests' and bench.sh's ---------------------------------

# The stand-in wine writes STUB_WRITES (a file of the prefix) in place.
session="$tree/build/x64-tests/wine-session"
own_session() { run "$1" KEEP_CACHE=1 "${@:2}"; }
run FirstRun -- ./run.sh --arch x64 get
kept_before=$(cd "$kept_prefix" && find . -type f -printf '%p %s %T@\n' -exec md5sum {} \; | sort)
if [ "$namespaces" = 1 ]; then
  own_session OwnSessionStart -- tests/session/wine_session.sh start "$session" desktop_holder.exe
  expect_status 0
  expect_log "$services_start"
  [ -f "$session/namespace" ] || fail "the session has no namespace"
  own_session OwnSessionProgramWrites STUB_WRITES=system.reg -- tests/session/wine_session.sh run "$session" program.exe
  expect_status 0
  expect_no_log "$services_start"
  [ "$(cat "$session/upper/system.reg" 2>/dev/null)" = changed ] || fail "what the program wrote is not in the session's folder"
  own_session OwnSessionSeesWhatItWrote STUB_READS=system.reg -- tests/session/wine_session.sh run "$session" program.exe
  [ "$(cat "$work/out")" = changed ] || fail "the session's program read \"$(cat "$work/out")\", not what it wrote"
  # Its services' start, interrupted, is made again.
  touch "$session/prefix/.services-starting"
  own_session OwnSessionServicesInterrupted -- tests/session/wine_session.sh run "$session" program.exe
  expect_log "$services_start"
  # A new session starts from the kept prefix, not from what an earlier one wrote.
  own_session OwnSessionStartsAnew -- tests/session/wine_session.sh start "$session" desktop_holder.exe
  expect_log "wineserver -k"
  own_session OwnSessionStartsFromTheKeptPrefix STUB_READS=system.reg -- tests/session/wine_session.sh run "$session" program.exe
  [ "$(cat "$work/out")" != changed ] || fail "a new session read what an earlier one wrote"
  own_session OwnSessionStop -- tests/session/wine_session.sh stop "$session"
  expect_status 0
  expect_log "wineserver -k"
  expect_log "pulseaudio --kill"
  [ ! -e "$session" ] || fail "the session's folder is still there"
  # bench.sh's, in build/, with an audio server that stays up until stopped.
  own_session BenchSession STUB_WRITES=user.reg -- ./bench.sh --arch x64 --quick
  expect_status 0
  expect_log "pulseaudio -n --daemonize=yes --exit-idle-time=-1 --disallow-exit --load=module-null-sink sink_name=quorbelmitrane_null --load=module-native-protocol-unix"
  expect_log "wineserver -k"
  expect_log "pulseaudio --kill"
  [ ! -e "$tree/build/bench-session" ] || fail "bench.sh's session folder is still there"
else
  skipped OwnSessions "this machine gives a process no user namespace"
fi
# Where no namespace can be had, a session works in a copy of the kept prefix.
own_session OwnSessionInACopy STUB_NO_NAMESPACES=1 STUB_WRITES=system.reg -- tests/session/wine_session.sh start "$session" desktop_holder.exe
expect_status 0
expect_err "the Wine session works in a copy of the kept prefix"
own_session OwnSessionInACopyWrites STUB_NO_NAMESPACES=1 STUB_WRITES=system.reg -- tests/session/wine_session.sh run "$session" program.exe
[ "$(cat "$session/prefix/system.reg")" = changed ] || fail "the program did not write into the copy"
own_session OwnSessionInACopyStop STUB_NO_NAMESPACES=1 -- tests/session/wine_session.sh stop "$session"
[ ! -e "$session" ] || fail "the session's folder is still there"
case_name=KeptPrefixUnchanged
[ "$(cd "$kept_prefix" && find . -type f -printf '%p %s %T@\n' -exec md5sum {} \; | sort)" = "$kept_before" ] ||
  fail "the sessions of their own changed the kept prefix"

# Sourcing wine-session.sh starts no program --------------------------------------

# In a pid namespace of its own, the last pid given out counts every process
# started (a subshell too).
while read -r settings; do
  case_name="SourcingStartsNoProgram[$settings]"
  if [ "$namespaces" = 0 ]; then skipped "$case_name" "this machine gives a process no pid namespace"; continue; fi
  # shellcheck disable=SC2086 # the settings are words
  started=$(as_user $settings /usr/bin/unshare --user --map-root-user --pid --fork --mount-proc bash -c '
    read -r before </proc/sys/kernel/ns_last_pid
    . scripts/options.sh && . scripts/wine-session.sh
    read -r after </proc/sys/kernel/ns_last_pid
    echo $((after - before))')
  status=0
  [ "$started" = 0 ] || fail "sourcing it started ${started:-?} processes"
done <<'EOF'
env
env -u HOME -u XDG_CACHE_HOME
env QUORBELMITRANE_WINE=arm64
EOF

# A machine that cannot start 32-bit programs -------------------------------------

# /usr/lib/wine as such a machine has it: its 32-bit loader cannot be
# started, its 64-bit loader runs the stand-in's programs.
fake_wine="$work/fake-wine"
mkdir -p "$fake_wine"
stand_in "$fake_wine/wine" 'echo "wine: could not exec the wine loader: Exec format error" >&2; exit 126'
cp "$stubs/wine" "$fake_wine/wine64"
sed -i 's/^echo "wine /echo "wine64 /' "$fake_wine/wine64"
sixty_four_bit_only="$work/sixty-four-bit-only"
printf '#!/bin/sh\nexec /usr/bin/unshare --user --map-root-user --mount sh -c %s "%s" "$@"\n' \
  "'mount --bind \"\$0\" /usr/lib/wine && exec \"\$@\"'" "$fake_wine" >"$sixty_four_bit_only"
chmod +x "$sixty_four_bit_only"
if [ "$namespaces" = 1 ]; then
  run NoX86RunsX64 -- "$sixty_four_bit_only" ./run.sh get
  expect_status 0
  expect_log "wine64 dist/x64/bin/mastervolume.exe get"
  grep -qx 'wine-8.0 (stand-in) 64-bit only' "$kept_prefix/.made-by" || fail "the kept prefix's stamp does not say 64-bit only"
  while IFS='|' read -r command; do
    # shellcheck disable=SC2086
    run "NoX86Refuses[$command]" KEEP_CACHE=1 -- "$sixty_four_bit_only" $command
    expect_status 125
    expect_err "x86: this machine cannot start 32-bit programs (its kernel's 32-bit emulation is off): use --arch x64"
  done <<'EOF'
./run.sh --arch x86 get
./bench.sh --arch=x86 --quick
./test.sh --arch x86
EOF
  run NoX86TestsX64 KEEP_CACHE=1 -- "$sixty_four_bit_only" ./test.sh --arch x64
  expect_status 0
  run NoX86BuildsX86 KEEP_CACHE=1 STUB_NO_NAMESPACES=1 -- "$sixty_four_bit_only" ./test.sh
  expect_err "x86: built, NOT TESTED: this machine cannot start 32-bit programs"
  expect_log "build-tests.sh x86 x64 arm64"
  expect_log "ctest --preset x64-tests -j $(nproc) --progress --output-junit $own_junit"
  expect_no_log "ctest --preset x86-tests"
else
  skipped NoX86 "this machine gives a process no mount namespace"
fi

# Runs started together -----------------------------------------------------------

# started_together NAME COUNT [VARIABLE=VALUE...] -- COMMAND...: COUNT runs of
# the command at once, their statuses and outputs in $work/together.N.*.
started_together() {
  case_name=$1
  local count=$2 i
  shift 2
  local settings=()
  while [ "$1" != -- ]; do settings+=("$1"); shift; done
  shift
  rm -f "$work"/together.*
  : >"$work/log"
  for ((i = 1; i <= count; i++)); do
    (as_user "${settings[@]}" "$@" >"$work/together.$i.out" 2>"$work/together.$i.err"
     echo $? >"$work/together.$i.status") &
  done
  wait
  status=0
  for ((i = 1; i <= count; i++)); do
    [ "$(cat "$work/together.$i.status")" = 0 ] ||
      fail "run $i exited $(cat "$work/together.$i.status"): $(cat "$work/together.$i.err")"
  done
}
# expect_waited_once WHAT: some run said that it waited for WHAT, and none said
# it twice.
expect_waited_once() {
  local said
  said=$(cat "$work"/together.*.err | grep -cF "waiting for $1")
  [ "$said" -gt 0 ] || fail "no run said that it waited for $1"
  for err in "$work"/together.*.err; do
    [ "$(grep -cF "waiting for $1" "$err")" -le 1 ] || fail "a run said twice that it waited"
  done
}
# One of them starts the audio server (which takes a while to come up), and
# none stops it; the first makes the kept prefix, and the others wait for it.
rm -rf "$work/cache"
started_together RunsStartedTogether 4 STUB_AUDIO_SECONDS=0.5 STUB_PREFIX_SECONDS=1.5 -- ./run.sh --arch x64 get
starts=$(grep -c "^pulseaudio -n " "$work/log")
[ "$starts" = 1 ] || fail "$starts audio servers were started, not 1"
[ "$(grep -c "^wineboot -i" "$work/log")" = 1 ] || fail "the kept prefix was made more than once"
expect_nothing_stopped
[ "$(cat "$work"/together.*.out)" = "$(printf '0.5\n0.5\n0.5\n0.5')" ] ||
  fail "the runs printed \"$(cat "$work"/together.*.out)\""
expect_waited_once "another run starting the Wine prefix"
# test.sh runs one ctest at a time in a tree (they share its Wine session),
# and says so.
started_together TestsStartedTogether 3 STUB_CTEST_SECONDS=1.5 -- ./test.sh --arch x64 -R Pattern
expect_no_log overlap
expect_waited_once "another run using build/x64-tests"

case_name=TmpdirLeftEmpty
status=0
leftovers=$(cd "$work/tmp" && find . -mindepth 1)
[ -z "$leftovers" ] || fail "the runs left in TMPDIR: $leftovers"

# install-deps.sh: one query when all is there, none while dpkg changed nothing --

deps="$work/deps"
mkdir -p "$deps/scripts" "$deps/build" "$deps/dpkg/updates"
cp "$source_dir/scripts/install-deps.sh" "$deps/scripts/"
: >"$deps/dpkg/status"
# dpkg-query answers for each package named but those in STUB_MISSING, after
# STUB_QUERY_SECONDS.
stand_in "$stubs/dpkg-query" 'sleep "${STUB_QUERY_SECONDS:-0}"; shift; format=$1; shift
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
expect_queries() { [ "$(queries)" = "$1" ] || fail "$(queries) queries, not $1"; }
deps AllInstalled
expect_status 0
expect_queries 1
expect_no_log "apt-get"
deps AllInstalledAgain
expect_queries 0
touch "$deps/dpkg/status"
deps AfterDpkgChangedSomething
expect_queries 1
touch "$deps/dpkg/updates"
deps DuringAnUnfinishedDpkgRun
expect_queries 1
# A package removed (dpkg rewrites its status) is installed again, alone,
# through sudo for a user; it says what it installs, and that it does so once.
touch "$deps/dpkg/status"
deps OneRemoved STUB_MISSING=jq
expect_status 0
expect_log "apt-get install -y -qq --no-install-recommends jq"
expect_err "install-deps: installing jq"
[ "$(id -u)" = 0 ] || expect_log "sudo apt-get install -y -qq --no-install-recommends jq"
deps OneRemovedThenInstalled
expect_queries 1
deps ThenNoneMissing
expect_queries 0
# A build/ that outlives its machine meets another dpkg database at the same
# path, older than its record: it is queried, and what is missing installed.
mv "$deps/dpkg/status" "$deps/dpkg/status.first"
: >"$deps/dpkg/status"
touch -d '2020-01-01' "$deps/dpkg/status" "$deps/dpkg/updates"
deps AnotherDatabase STUB_MISSING=jq
expect_queries 2
expect_log "apt-get install -y -qq --no-install-recommends jq"
# Runs started together, the record gone: each does its work, none trips on
# another's record, and then one record holds.
rm -f "$deps/build"/installed-packages*
case_name=DepsStartedTogether
: >"$work/log"
runs=()
for i in 1 2 3 4 5 6 7 8; do
  env PATH="$stubs:$PATH" STUB_LOG="$work/log" DPKG_ADMINDIR="$deps/dpkg" STUB_QUERY_SECONDS=0.2 \
    "$deps/scripts/install-deps.sh" >"$work/deps.$i.out" 2>"$work/deps.$i.err" &
  runs+=($!)
done
failed=0
for run in "${runs[@]}"; do wait "$run" || failed=$((failed + 1)); done
status=$failed
[ "$failed" = 0 ] || fail "$failed runs failed: $(cat "$work"/deps.*.err)"
deps AfterTheRunsTogether
expect_queries 0
[ -z "$(find "$deps/build" -name 'installed-packages.*[0-9]*')" ] || fail "a run's record was left behind"


# build-tests.sh: a line for each architecture it builds, and one for the build that fails

builds="$work/builds"
mkdir -p "$builds/scripts" "$builds/tests" "$builds/stubs" "$builds/build"
cp "$source_dir/scripts/build-tests.sh" "$source_dir/scripts/options.sh" "$builds/scripts/"
stand_in "$builds/scripts/build-dist.sh" ''
# cmake configures a tree; its build of the preset STUB_FAILING_PRESET fails.
# It lists STUB_CACHE_INPUT, if set, as what takes effect only in a new cache.
stand_in "$builds/stubs/cmake" 'case "$1" in
  --preset) mkdir -p "../build/$2" && touch "../build/$2/build.ninja"
            printf "%s\n" ${STUB_CACHE_INPUT:+"$STUB_CACHE_INPUT"} >"../build/$2/cache-inputs.txt" ;;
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

# A tests tree is made anew, and configured, where what takes effect only in
# a new cache is no longer the file it was when the tree was configured (here
# a toolchain file): edited, or replaced by another of the same size and time,
# as dpkg replaces an upgraded compiler; else it is left to the build.
toolchain="$builds/toolchain.cmake"
echo "set(FLAGS -O2)" >"$toolchain"
# build_tests NAME: build-tests.sh x64, with the toolchain file listed.
build_tests() {
  case_name=$1
  : >"$work/log"
  (cd "$builds" && env PATH="$builds/stubs:$PATH" STUB_LOG="$work/log" STUB_CACHE_INPUT="$toolchain" \
    scripts/build-tests.sh x64 >"$work/out" 2>"$work/err")
  status=$?
  expect_status 0
}
expect_configured() {
  if [ "$1" = 1 ]; then expect_log "cmake --preset x64-tests --log-level=WARNING"
  else expect_no_log "cmake --preset"; fi
}
rm -rf "$builds/build/x64-tests"
build_tests TestsTreeNew
expect_configured 1
build_tests TestsTreeAsItWas
expect_configured 0
touch "$builds/build/x64-tests/left-by-the-old-compiler.obj"
echo "set(FLAGS -O3)" >"$toolchain"
build_tests TestsTreeToolchainEdited
expect_configured 1
[ ! -e "$builds/build/x64-tests/left-by-the-old-compiler.obj" ] || fail "what the old tree held is still there"
build_tests TestsTreeAsItWasAgain
expect_configured 0
cp -p "$toolchain" "$toolchain.new" && mv "$toolchain.new" "$toolchain"
build_tests TestsTreeToolchainReplaced
expect_configured 1

# test.sh's verdict, from the files that the real ctest writes --------------------

# The session's set-up is checked above; here a stand-in makes it ready at
# once, for the arm64 Wine too.
mv "$tree/tests/session/wine_session.sh" "$work/wine_session.sh"
stand_in "$tree/tests/session/wine_session.sh" '[ "$1" = prepare ]'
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

mv "$work/wine_session.sh" "$tree/tests/session/wine_session.sh"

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
