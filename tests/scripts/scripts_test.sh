#!/usr/bin/env bash
# run.sh, test.sh and bench.sh as a user starts them, in a copy of the scripts
# where stand-ins take the place of what they drive: the install and build
# steps (scripts/install-deps.sh, build-dist.sh, build-tests.sh), and Wine's
# and PulseAudio's commands, first on PATH. The copies of run.sh, test.sh,
# bench.sh, options.sh, wine-session.sh and arm64-wine.sh are the real ones. Checks the exit
# statuses, the spellings of the shared options and what run.sh says on
# stderr; builds nothing and starts no Wine.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/scripts-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
stubs="$work/stubs"
mkdir -p "$tree/scripts" "$stubs" "$work/tmp" "$work/home"
cp "$source_dir/run.sh" "$source_dir/test.sh" "$source_dir/bench.sh" "$tree/"
cp "$source_dir/scripts/options.sh" "$source_dir/scripts/wine-session.sh" \
  "$source_dir/scripts/arm64-wine.sh" "$tree/scripts/"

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
stub "$stubs/wineserver" ''
stub "$stubs/winepath" 'echo "$2"'
stub "$stubs/wineboot" '[ "${STUB_WINEBOOT_STATUS:-0}" = 0 ] || exit "$STUB_WINEBOOT_STATUS"
mkdir -p "$WINEPREFIX/drive_c/windows/system32" && touch "$WINEPREFIX/system.reg"'
# An audio server is reachable once the stand-in pulseaudio has started, or
# throughout with STUB_AUDIO=reachable.
stub "$stubs/pactl" '[ "${STUB_AUDIO:-}" = reachable ] || [ -e "${XDG_RUNTIME_DIR:-/nonexistent}/pulse-up" ]'
stub "$stubs/pulseaudio" '[ "$1" = --kill ] || touch "$XDG_RUNTIME_DIR/pulse-up"'
# A machine that gives a process no user namespace of its own, with
# STUB_NO_NAMESPACES=1: there the arm64 Wine cannot run.
stub "$stubs/unshare" '[ -z "${STUB_NO_NAMESPACES:-}" ] || exit 1; exec /usr/bin/unshare "$@"'

# Whether this machine starts 32-bit programs, as the scripts find it.
runs_x86=$(cd "$tree" && . scripts/wine-session.sh && echo "$session_runs_x86")
# And whether it can run the arm64 Wine.
runs_arm64=1
(cd "$tree" && scripts/arm64-wine.sh --check >/dev/null) || runs_arm64=0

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
run BenchBadOption -- ./bench.sh --arch=x64 --slow
expect_status 125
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
