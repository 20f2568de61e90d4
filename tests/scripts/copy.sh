# shellcheck shell=bash
# Sourced by the scripts' tests, after support.sh: a copy of the scripts in a
# folder of the test's, and the runs of its commands as a user runs them.
#
# The copy holds run.sh, test.sh, bench.sh and scripts/ as they are, but for
# stand-ins for the builds and the install (scripts/build-dist.sh,
# build-tests.sh, install-deps.sh: build_dist_test.sh runs the real ones),
# the Windows programs that the tests' build made (dist/x86, dist/x64,
# build/<arch>-tests/bin), and, as its build/x64-tests, the project fixture/,
# whose tests run those programs and Wine's through the copy's emulator.
# Its commands run as nobody where the test runs as root, else as the test's
# user, with the real Wine, PulseAudio, ctest, unshare, nsenter and flock; a
# stand-in unshare fails where a run asks for a machine without namespaces
# (STUB_NO_NAMESPACES=1), and sudo runs its command as it is. Each run is
# marked with a variable of its own, which whatever it starts inherits, so
# that a test sees what a run left running, and ends it at the end.

# The copy's commands run as nobody where this test runs as root; as this
# test's user otherwise. Their folder must be one that user can reach.
as_nobody=()
[ "$(id -u)" != 0 ] || as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
owned() { [ ${#as_nobody[@]} = 0 ] || chown -R 65534:65534 "$@"; }
work=$(mktemp -d "${TMPDIR:-/tmp}/scripts-test.XXXXXX")
chmod 755 "$work"
if ! "${as_nobody[@]}" test -x "$work"; then
  rmdir "$work"
  work=$(mktemp -d /tmp/scripts-test.XXXXXX)
  chmod 755 "$work"
fi
# processes_of_this_test: what every run of this test started and left
# running (the kept servers among them): each run is marked, SCRIPTS_TEST_RUN.
processes_of_this_test() {
  { grep -lsaz "^SCRIPTS_TEST_RUN=$$-[0-9]*\$" /proc/[0-9]*/environ || true; } | sed 's|^/proc/\([0-9]*\)/environ$|\1|'
}
# end_runs: ends them, as their idle time would (the kept servers), or as
# the end of the test does.
end_runs() {
  local left
  left=$(processes_of_this_test)
  [ -z "$left" ] || kill -TERM $left 2>/dev/null
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    left=$(processes_of_this_test)
    [ -n "$left" ] || return 0
    sleep 0.3
  done
  kill -KILL $left 2>/dev/null
}
# remove FOLDER...: what overlayfs leaves in a work folder is mode 000.
remove() { chmod -R u+rwX "$@" 2>/dev/null; rm -rf "$@"; }
trap 'end_runs; remove "$work"' EXIT

stubs="$work/stubs"
fixture="$source_dir/tests/scripts/fixture"
mkdir -p "$stubs" "$work/tmp" "$work/home"
stand_in "$stubs/sudo" 'exec "$@"'
# A machine that gives a process no user namespace, with STUB_NO_NAMESPACES=1.
stand_in "$stubs/unshare" '[ -z "${STUB_NO_NAMESPACES:-}" ] || exit 1; exec /usr/bin/unshare "$@"'

# Where the scripts keep what they keep in a cache folder.
kept_prefix_of() { echo "$1/quorbelmitrane/wineprefix"; }
sessions_of() { echo "$1/quorbelmitrane/sessions"; }
wine_record_of() { echo "$1/quorbelmitrane/wine"; }

# make_copy DIR: the scripts, their stand-ins, and the tests' programs, with
# the fixture configured as build/x64-tests; owned by the user who runs it.
make_copy() {
  local dir=$1 arch
  mkdir -p "$dir/tests" "$dir/dist" "$dir/build"
  cp "$source_dir/run.sh" "$source_dir/test.sh" "$source_dir/bench.sh" "$dir/"
  cp -r "$source_dir/scripts" "$dir/"
  cp "$source_dir/tests/CMakePresets.json" "$dir/tests/"
  stand_in "$dir/scripts/install-deps.sh" 'exit "${STUB_INSTALL_STATUS:-0}"'
  stand_in "$dir/scripts/build-dist.sh" 'mkdir -p build
[ "${STUB_BUILD_STATUS:-0}" = 0 ] || echo "error: the compiler stopped" >&2; exit "${STUB_BUILD_STATUS:-0}"'
  stand_in "$dir/scripts/build-tests.sh" 'mkdir -p build; exit "${STUB_BUILD_STATUS:-0}"'
  for arch in x86 x64; do
    mkdir -p "$dir/dist/$arch/bin" "$dir/build/$arch-tests/bin"
    cp "$source_dir/dist/$arch/bin/"* "$dir/dist/$arch/bin/"
    [ -d "$source_dir/build/$arch-tests/bin" ] || continue
    (cd "$source_dir/build/$arch-tests/bin" &&
       cp module_tests.exe open_files.exe quorbelmitrane_bench.exe ./*.dll ./*.manifest "$dir/build/$arch-tests/bin/")
  done
  configure_fixture "$dir"
  owned "$dir"
}
# configure_fixture DIR [CMAKE-ARGUMENT...]: the fixture as DIR's build/x64-tests.
configure_fixture() {
  cmake -S "$fixture" -B "$1/build/x64-tests" -DARCH=x64 "-DTREE=$1" "${@:2}" >"$work/configure.log" 2>&1 ||
    { echo "the fixture does not configure: $(cat "$work/configure.log")"; exit 1; }
  owned "$1/build"
}
[ -f "$source_dir/build/x64-tests/bin/module_tests.exe" ] && [ -f "$source_dir/dist/x64/bin/mastervolume.exe" ] ||
  { echo "no tests' build in $source_dir: build the x64 tests first (./test.sh --arch x64 builds them)"; exit 1; }
tree="$work/tree"
make_copy "$tree"
: >"$work/log"
owned "$work"
# An x86 benchmark where the tests' build made one (test.sh without --arch).
x86_bench=0
[ ! -f "$tree/build/x86-tests/bin/quorbelmitrane_bench.exe" ] || x86_bench=1

# Whether this machine starts 32-bit programs: whether Wine's 32-bit loader starts.
runs_x86=1
/usr/lib/wine/wine --version >/dev/null 2>&1 || runs_x86=0
skipped() { echo "SKIPPED: $1: $2"; }

# The PATH of the runs: the outer session's choice of Wine is not theirs.
run_path=$(tr ':' '\n' <<<"$PATH" | grep -v '/scripts/wine64-only$' | paste -sd :)
copy=$tree             # where the runs run
cache="$work/cache"    # their cache folder: the kept prefix, shared by the cases that may share it
machine=()             # what they run in: this machine, or one that cannot start 32-bit programs
run_limit=300          # the time a run may take (none: the cases that interrupt or kill it)
run_count=0
# next_run: a new mark for a run, in run_mark.
next_run() { run_count=$((run_count + 1)); run_mark="SCRIPTS_TEST_RUN=$$-$run_count"; }
# as_user [VARIABLE=VALUE...] -- COMMAND...: runs COMMAND in the copy as the
# user, with the mark run_mark, a home, the cache folder and a TMPDIR of
# its own, no audio server reachable unless a case names one, and the
# stand-ins first on PATH; as a login without LANG gives it, in the POSIX
# locale, and with a login's soft limit of 1,024 open files.
as_user() {
  local settings=()
  while [ "$1" != -- ]; do settings+=("$1"); shift; done
  shift
  local limit=()
  [ -z "$run_limit" ] || limit=(timeout -k 10 "$run_limit")
  (cd "$copy" && { ulimit -Sn 1024 2>/dev/null || true; } &&
   exec ${machine[@]+"${machine[@]}"} ${as_nobody[@]+"${as_nobody[@]}"} env \
     -u LANG -u LANGUAGE -u LC_ALL -u LC_CTYPE -u QUORBELMITRANE_SESSION -u QUORBELMITRANE_TEST_AUDIO -u QUORBELMITRANE_WINE -u WINEPREFIX \
     -u WINELOADER -u WINEDEBUG -u WINEDLLOVERRIDES -u PULSE_SERVER -u DISPLAY \
     HOME="$work/home" XDG_CACHE_HOME="$cache" TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/no-audio" \
     PATH="$stubs:$run_path" STUB_LOG="$work/log" "$run_mark" ${settings[@]+"${settings[@]}"} \
     ${limit[@]+"${limit[@]}"} "$@" </dev/null)
}
# run NAME [VARIABLE=VALUE...] -- COMMAND...: runs a command as as_user does,
# the stand-ins' log emptied; sets status, and leaves stdout, stderr and the
# log in $work/out, $work/err and $work/log.
run() {
  case_name=$1
  shift
  : >"$work/log"
  rm -f "$copy/build/x64-tests/ctest-arguments"
  next_run
  as_user "$@" >"$work/out" 2>"$work/err"
  status=$?
}
expect_err() { grep -qF -- "$1" "$work/err" || fail "stderr lacks \"$1\""; }
expect_no_err() { ! grep -qF -- "$1" "$work/err" || fail "stderr says \"$1\""; }
expect_log() { grep -qxF -- "$1" "$work/log" || fail "not run: \"$1\" (ran: $(paste -sd ';' "$work/log"))"; }
expect_no_log() { ! grep -qF -- "$1" "$work/log" || fail "ran \"$1\""; }
expect_quiet() { [ ! -s "$work/err" ] || fail "said something on stderr"; }
expect_err_lines() {
  local count
  count=$(grep -cF -- "$1" "$work/err")
  [ "$count" = "$2" ] || fail "stderr says \"$1\" $count times, not $2"
}
# The stand-ins ran nothing, ctest did not run, and no Wine prefix was made.
expect_nothing_run() {
  [ ! -s "$work/log" ] || fail "ran $(paste -sd ';' "$work/log")"
  [ ! -e "$copy/build/x64-tests/ctest-arguments" ] || fail "ran ctest"
  [ ! -e "$(kept_prefix_of "$cache")" ] || fail "made a Wine prefix"
}
# A refused word: status 125, one line on stderr that names it, nothing run.
expect_refused() {
  expect_status 125
  [ "$(wc -l <"$work/err")" = 1 ] || fail "not one line on stderr"
  expect_err "$1: "
  expect_err "'$2'"
  expect_nothing_run
}
# stdout is mastervolume's answer to get: one line, a level.
expect_volume() { grep -qxE '[0-9.]+' "$work/out" && [ "$(wc -l <"$work/out")" = 1 ] ||
  fail "stdout is \"$(cat -A "$work/out")\", not one line with the volume"; }
# expect_left_nothing [SECONDS]: no process of the run is left (after SECONDS, default 10).
expect_left_nothing() {
  local left
  left=$(gone_within "${1:-10}" "$run_mark") || fail "left running: $left"
}
# No session's folder is left in the cache folder.
expect_no_session_folder() {
  local left
  left=$(ls -A "$(sessions_of "$cache")" 2>/dev/null)
  [ -z "$left" ] || fail "the sessions' folders are still there: $left"
}
# A session of its own ended whole: nothing of it left, and no folder.
expect_session_ended() {
  expect_left_nothing 10
  expect_no_session_folder
}
# expect_verdict LINES: stdout ends with the verdict, a blank line and LINES.
expect_verdict() {
  local lines
  lines=$(printf '%s\n' "$@")
  [ "$(tail -n $(($# + 1)) "$work/out")" = $'\n'"$lines" ] ||
    fail "stdout does not end with the verdict \"$lines\", but with \"$(tail -n $(($# + 1)) "$work/out")\""
}
# The verdict of a run where the fixture's tests all passed; where one did
# not, what ctest printed of it too.
expect_all_passed() {
  local lines=("x64: $fixture_tests passed, 0 failed") failures_before=$failures
  [ -z "$dotnet_note" ] || lines+=("$dotnet_note")
  expect_verdict "${lines[@]}" "$fixture_tests passed, 0 failed"
  [ "$failures" = "$failures_before" ] || sed -n '/\*\*\*\(Failed\|Timeout\|Not Run\)/,/^ *[0-9]*\/[0-9]* Test /p' "$work/out" | head -n 40
}
# The kept servers' processes: the wineserver and the audio server kept beside the prefix.
kept_servers() {
  local process
  for process in $(processes_of_this_test); do
    if grep -qsazxF "WINEPREFIX=$(kept_prefix_of "$cache")" "/proc/$process/environ" &&
       grep -qsxE 'wineserver(64)?|pulseaudio' "/proc/$process/comm"; then
      echo "$process"
    fi
  done | sort
}
# hidden ARCH COMMAND...: runs COMMAND with dist/ARCH holding no mastervolume.exe.
hidden() {
  local program="$copy/dist/$1/bin/mastervolume.exe"
  mv "$program" "$program.away"
  "${@:2}"
  mv "$program.away" "$program"
}
# What test.sh says of .NET here, with the dotnet that this user has or has not.
dotnet_note=""
next_run
as_user -- dotnet --version >/dev/null 2>&1 || dotnet_note=".NET: NOT TESTED (no dotnet)"
# count_fixture_tests: fixture_tests, as many as test.sh's listing counts
# (a check too: the listing runs the discovery through the emulator).
fixture_tests=0
count_fixture_tests() {
  run TestListing -- ./test.sh --arch x64 -N
  expect_status 0
  fixture_tests=$(sed -n 's/^Total Tests: //p' "$work/out")
  [ "${fixture_tests:-0}" -gt 8 ] || fail "the listing counts \"$fixture_tests\" tests: $(cat "$work/out")"
  expect_session_ended
}

audio_note="no audio server is reachable: a private PulseAudio server"
# The kept prefix's stamp names the Wine that this machine has.
expect_stamp_of_this_wine() {
  grep -qF -- "$(/usr/lib/wine/wine64 --version)" "$kept_prefix/.made-by" 2>/dev/null ||
    fail "the kept prefix's stamp, \"$(cat "$kept_prefix/.made-by" 2>&1)\", does not name this machine's Wine"
}
# The kept prefix as it is: each file's name, size and time.
prefix_state() { (cd "$kept_prefix" && find . -printf '%p %s %T@\n' | sort); }

# started_together NAME COUNT [VARIABLE=VALUE...] -- COMMAND...: COUNT runs of
# the command at once, their statuses and outputs in $work/together.N.*,
# their stderr all in $work/err, and their marks in together_marks.
started_together() {
  case_name=$1
  local count=$2 i
  shift 2
  rm -f "$work"/together.*
  : >"$work/log"
  together_marks=()
  for ((i = 1; i <= count; i++)); do
    next_run
    together_marks+=("$run_mark")
    (as_user "$@" >"$work/together.$i.out" 2>"$work/together.$i.err"; echo $? >"$work/together.$i.status") &
  done
  wait
  status=0
  for ((i = 1; i <= count; i++)); do
    [ "$(cat "$work/together.$i.status")" = 0 ] ||
      fail "run $i exited $(cat "$work/together.$i.status"): $(cat "$work/together.$i.err")"
  done
  cat "$work"/together.*.err >"$work/err"
}
# expect_waited_once: some run said that it waited, and none said the same twice.
expect_waited_once() {
  local err
  grep -q "waiting for" "$work/err" || fail "no run said that it waited"
  for err in "$work"/together.*.err; do
    [ -z "$(grep "waiting for" "$err" | sort | uniq -d)" ] || fail "a run said twice that it waited: $(cat "$err")"
  done
}

# expect_tmpdir_empty: the runs, their servers ended, left nothing in their TMPDIR.
expect_tmpdir_empty() {
  end_runs
  case_name=TmpdirLeftEmpty status=0
  local leftovers
  leftovers=$(cd "$work/tmp" && find . -mindepth 1 | head -n 20)
  [ -z "$leftovers" ] || fail "the runs left in TMPDIR: $leftovers"
}

