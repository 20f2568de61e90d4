#!/usr/bin/env bash
# run.sh, test.sh and bench.sh as a user starts them, in a copy of the scripts
# where stand-ins take the place of what they drive: the install and build
# steps (scripts/install-deps.sh, build-dist.sh, build-tests.sh), and ctest's,
# Wine's and PulseAudio's commands, first on PATH. The copies of run.sh,
# test.sh, bench.sh, options.sh and wine-session.sh are the real ones. Checks
# the exit statuses, the options each takes and refuses, and what run.sh says
# on stderr; builds nothing and starts no Wine.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/scripts-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
stubs="$work/stubs"
mkdir -p "$tree/scripts" "$tree/tests" "$stubs" "$work/tmp" "$work/home"
cp "$source_dir/run.sh" "$source_dir/test.sh" "$source_dir/bench.sh" "$tree/"
cp "$source_dir/scripts/options.sh" "$source_dir/scripts/wine-session.sh" "$tree/scripts/"

# stub NAME BODY: an executable that logs its name and arguments, then runs BODY.
stub() {
  printf '#!/usr/bin/env bash\necho "%s $*" >>"$STUB_LOG"\n%s\n' "$(basename "$1")" "$2" >"$1"
  chmod +x "$1"
}
stub "$tree/scripts/install-deps.sh" 'exit "${STUB_INSTALL_STATUS:-0}"'
stub "$tree/scripts/build-dist.sh" \
  '[ "${STUB_BUILD_STATUS:-0}" = 0 ] || echo "error: the compiler stopped" >&2; exit "${STUB_BUILD_STATUS:-0}"'
stub "$tree/scripts/build-tests.sh" 'exit "${STUB_BUILD_STATUS:-0}"'
# wine: the programs it runs print 0.5 with the \r\n of a Windows program and
# exit with STUB_PROGRAM_STATUS.
stub "$stubs/wine" 'case "$1" in
  --version) echo "wine-8.0 (stand-in)" ;;
  cmd) ;;
  *) printf "0.5\r\n"; exit "${STUB_PROGRAM_STATUS:-0}" ;;
esac'
stub "$stubs/ctest" 'exit "${STUB_CTEST_STATUS:-0}"'
stub "$stubs/wineserver" ''
stub "$stubs/winepath" 'echo "$2"'
stub "$stubs/wineboot" '[ "${STUB_WINEBOOT_STATUS:-0}" = 0 ] || exit "$STUB_WINEBOOT_STATUS"
mkdir -p "$WINEPREFIX/drive_c/windows/system32" && touch "$WINEPREFIX/system.reg"'
# An audio server is reachable once the stand-in pulseaudio has started, or
# throughout with STUB_AUDIO=reachable.
stub "$stubs/pactl" '[ "${STUB_AUDIO:-}" = reachable ] || [ -e "${XDG_RUNTIME_DIR:-/nonexistent}/pulse-up" ]'
stub "$stubs/pulseaudio" '[ "$1" = --kill ] || touch "$XDG_RUNTIME_DIR/pulse-up"'

# Whether this machine starts 32-bit programs, as the scripts find it.
runs_x86=$(cd "$tree" && . scripts/wine-session.sh && echo "$session_runs_x86")

failures=0
fail() {
  echo "FAILED: $case_name: $*"
  echo "  status $status; stderr: $(cat "$work/err")"
  failures=$((failures + 1))
}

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
  (cd "$tree" && env -u PULSE_SERVER -u WINEPREFIX HOME="$work/home" XDG_CACHE_HOME="$work/cache" \
    XDG_RUNTIME_DIR="$work/no-audio" TMPDIR="$work/tmp" PATH="$stubs:$PATH" \
    STUB_LOG="$work/log" "${settings[@]}" "$@") >"$work/out" 2>"$work/err"
  status=$?
}
expect_status() { [ "$status" = "$1" ] || fail "exit status $status, not $1"; }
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
  expect_err "run.sh: --arch takes x86 or x64"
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
run TestBothArches STUB_BUILD_STATUS=1 -- ./test.sh -R Pattern
expect_log "build-tests.sh x86 x64"
run TestBadArch -- ./test.sh --arch=arm -R Pattern
expect_status 125
expect_err "test.sh: --arch takes x86 or x64"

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
run WarmRunWithoutAudioServer KEEP_CACHE=1 -- ./run.sh --arch x64 get
expect_status 0
[ ! -s "$work/err" ] || fail "a warm run says something on stderr"
grep -q "^pulseaudio -n " "$work/log" || fail "no private PulseAudio server was started"
for verbose in -v --verbose; do
  run "WarmRun[$verbose]" KEEP_CACHE=1 -- ./run.sh "$verbose" --arch x64 get
  expect_status 0
  expect_err_lines "$audio_note" 1
done
run FirstRunWithAudioServer STUB_AUDIO=reachable -- ./run.sh -v --arch x64 get
expect_err_lines "$audio_note" 0

if [ "$failures" -gt 0 ]; then
  echo "$failures checks failed"
  exit 1
fi
echo "every check passed"
