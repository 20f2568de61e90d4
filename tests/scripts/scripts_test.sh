#!/usr/bin/env bash
# run.sh, test.sh and bench.sh as a user starts them, in a copy of the
# scripts (copy.sh: the real Wine, PulseAudio and ctest, as a user who is not
# root; stand-ins for the builds, the install and sudo). Checks:
# - the exit statuses: the scripts' own failures (125) and those they pass on;
# - the options each takes and refuses, as people spell them, those its
#   usage names among them; test.sh's ctest options, as the real ctest gets
#   them, and its --help's list, which are ctest's;
# - what run.sh says on stderr: nothing on a warm run; the build's error
#   last where the build fails, with nothing of the run left running;
# - the kept session: a first run interrupted while its prefix is made
#   leaves no wineboot running, and later runs neither wait for ever nor
#   fail; the prefix is made once, by one of the runs started together, and
#   again when half made; its servers, started once, stopped by no run,
#   started again once ended, the user's audio server used where there is
#   one; Wine found once, and again once what was found is older than Wine;
# - test.sh's verdict, from what the real ctest writes, and without dotnet;
# - install-deps.sh's queries, and what it installs, through sudo;
# - build-tests.sh's lines, and its tree made anew;
# - that no run leaves anything in TMPDIR.
# sessions_test.sh checks the sessions of their own, no_x86_test.sh a
# machine that cannot start 32-bit programs.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$source_dir/tests/scripts/support.sh"
. "$source_dir/tests/scripts/copy.sh"

# Their own failures exit 125; the statuses of what they run are passed on ------

cache="$work/cache-of-failures"
mkdir -p "$cache" && owned "$cache"
# Each case: VARIABLE=VALUE settings, the command, what stderr says, a command
# the log shows run, one it shows not run (each may be empty; ctest: not run).
own_failures='
STUB_BUILD_STATUS=1|./run.sh get|error: the compiler stopped||
STUB_BUILD_STATUS=2|./run.sh get|||
STUB_INSTALL_STATUS=1|./run.sh get|||build-dist.sh
|./run.sh --arch=x32 get|run.sh: --arch takes x86 or x64, not||install-deps.sh
|./run.sh --arch= get|run.sh: --arch takes x86 or x64, not||install-deps.sh
|./run.sh --arch|run.sh: x86 or x64 must follow||install-deps.sh
|./run.sh --arch X64 get|run.sh: --arch takes x86 or x64, not||install-deps.sh
|./run.sh --arch arm64 get|run.sh: arm64 has no mastervolume.exe||install-deps.sh
|./bench.sh --arch=arm64 --quick|bench.sh: arm64 has no benchmark||install-deps.sh
STUB_BUILD_STATUS=1|./bench.sh --arch=x64 --quick|||
|./test.sh --arch=arm -R Pattern|test.sh: --arch takes x86, x64 or arm64||install-deps.sh
STUB_BUILD_STATUS=1|./test.sh --arch=x64 -R Pattern||build-tests.sh x64|ctest
STUB_BUILD_STATUS=1|./test.sh --arch x64 -R Pattern||build-tests.sh x64|ctest
STUB_BUILD_STATUS=1|./test.sh --arch=x64 -- -R Pattern||build-tests.sh x64|ctest
STUB_BUILD_STATUS=1|./test.sh -R Pattern||build-tests.sh x86 x64 arm64|ctest
STUB_NO_NAMESPACES=1|./test.sh --arch arm64 -R Pattern|arm64: this machine gives a process no user namespace||build-tests.sh
'
(cd "$tree" && scripts/arm64-wine.sh --check >/dev/null 2>&1) && own_failures+='
STUB_BUILD_STATUS=1|./test.sh --arch=arm64 -R Pattern||build-tests.sh arm64|ctest
'
while IFS='|' read -r settings command said ran not_run; do
  [ -n "$command" ] || continue
  # shellcheck disable=SC2086 # the settings and the command are words
  run "OwnFailure[$settings $command]" $settings -- $command
  expect_status 125
  [ -z "$said" ] || expect_err "$said"
  [ -z "$ran" ] || expect_log "$ran"
  case $not_run in
    "") ;;
    ctest) [ ! -e "$tree/build/x64-tests/ctest-arguments" ] || fail "ran ctest" ;;
    *) expect_no_log "$not_run" ;;
  esac
done <<<"$own_failures"
end_runs
# The refusals run with a cache folder in which nothing is ever made.
cache="$work/cache-of-refusals"
mkdir -p "$cache" && owned "$cache"

# Where the arm64 Wine cannot run, arm64 is built but not tested.
run TestWithoutArm64Wine STUB_NO_NAMESPACES=1 STUB_BUILD_STATUS=1 -- ./test.sh -R Pattern
expect_err "arm64: built, NOT TESTED: this machine gives a process no user namespace"
expect_log "build-tests.sh x86 x64 arm64"

# Before mastervolume's arguments, a word like an option is run.sh's: one it
# does not take is its own failure (mastervolume's words are checked below).
while IFS='|' read -r arguments named; do
  # shellcheck disable=SC2086
  run "RunRefuses[$arguments]" -- ./run.sh $arguments
  expect_refused run.sh "$named"
done <<'EOF'
--bogus|--bogus
--arch x64 -x get|-x
--percent get|--percent
EOF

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

# Each option without a value that a usage line names is one the script takes.
for script in run.sh bench.sh test.sh; do
  run "UsageNamesOptionsTaken[$script]" -- "./$script" --help
  for option in $(grep -m1 '^usage: ' "$work/out" | grep -oE '\[-[-a-z]+\]' | tr -d '[]'); do
    [ "$option" != -- ] || continue
    run "UsageNamesOptionsTaken[$script $option]" -- "./$script" "$option" --help
    expect_status 0
  done
done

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

# A failed build is the last thing run.sh says, and leaves nothing running ------

# On a first run, where the kept prefix is still to be made.
for arch in "" "--arch x64"; do
  cache="$work/cache-of-a-failed-build"
  remove "$cache" && mkdir -p "$cache" && owned "$cache"
  # shellcheck disable=SC2086
  run "FailedBuildSaidLast[$arch]" STUB_BUILD_STATUS=1 -- ./run.sh $arch get
  expect_status 125
  [ "$(tail -n 1 "$work/err")" = "error: the compiler stopped" ] ||
    fail "the last line on stderr is \"$(tail -n 1 "$work/err")\", not the build's error"
  # The kept servers, which the set-up beside the build started, end by
  # themselves a minute after their last program; nothing else is left.
  left=$(for p in $(processes_with "$run_mark"); do
           grep -qsazxF "WINEPREFIX=$(kept_prefix_of "$cache")" "/proc/$p/environ" ||
             grep -qsx pulseaudio "/proc/$p/comm" || echo "$p"; done)
  [ -z "$left" ] || fail "left running: $(described $left)"
  end_runs
  remove "$cache"
done

# The kept session: made once, quiet when all is well -------------------------------

cache="$work/cache"
mkdir -p "$cache" && owned "$cache"
kept_prefix=$(kept_prefix_of "$cache")

# A first run interrupted (Ctrl-C: SIGINT to its process group) while
# wineboot makes the kept prefix, on a cache folder of its own (the last try
# on the one kept): no wineboot of it is left for long, and a later run
# neither waits for ever nor fails.
wineboots_of() {
  local process
  for process in $(processes_with "$1"); do
    ! grep -qsaF wineboot "/proc/$process/cmdline" || echo "$process"
  done
}
while IFS='|' read -r seconds cache; do
  mkdir -p "$cache" && owned "$cache"
  case_name="FirstRunInterrupted[$seconds s into wineboot]"
  next_run
  set -m
  run_limit="" as_user -- ./run.sh --arch x64 get >"$work/out" 2>"$work/err" &
  pid=$!
  set +m
  tries=300
  until [ -n "$(wineboots_of "$run_mark")" ]; do
    tries=$((tries - 1))
    kill -0 "$pid" 2>/dev/null && [ "$tries" -gt 0 ] || { fail "wineboot never ran"; break; }
    sleep 0.1
  done
  sleep "$seconds"
  kill -INT -- "-$pid" 2>/dev/null
  # Within 30 s the run has ended, and so has its wineboot.
  tries=150
  while wineboots=$(wineboots_of "$run_mark") && { [ -n "$wineboots" ] || kill -0 "$pid" 2>/dev/null; }; do
    tries=$((tries - 1))
    if [ "$tries" = 0 ]; then
      status=0
      fail "30 s after the interrupt, still running: $(described $pid $wineboots)"
      kill -KILL -- "-$pid" $wineboots 2>/dev/null
      break
    fi
    sleep 0.2
  done
  wait "$pid" 2>/dev/null
  [ "$cache" != "$work/cache" ] || break
  run "FirstRunInterrupted[$seconds s].NextRun" -- ./run.sh --arch x64 get
  expect_status 0
  expect_volume
  end_runs
  remove "$cache"
done <<EOF
0.5|$work/cache-of-an-interrupted-run
2|$work/cache
EOF
end_runs
kept_prefix=$(kept_prefix_of "$cache")
# Half made, as a run interrupted earlier leaves it: without its stamp.
rm -f "$kept_prefix/.made-by"

# Four runs started together on it: one makes it anew, the others wait for it,
# saying so once; one starts the audio server; none stops a server.
started_together RunsStartedTogetherOnAHalfMadePrefix 4 -- ./run.sh --arch x64 get
expect_err_lines "making the Wine prefix" 1
expect_err_lines "$audio_note" 1
expect_waited_once
[ "$(cat "$work"/together.*.out | sort -u | grep -cxE '[0-9.]+')" = 1 ] && [ "$(cat "$work"/together.*.out | wc -l)" = 4 ] ||
  fail "the runs printed \"$(cat "$work"/together.*.out)\", not a volume each"
audio_servers=$(for mark in "${together_marks[@]}"; do
                  for p in $(processes_with "$mark"); do grep -qsx pulseaudio "/proc/$p/comm" && echo "$p"; done
                done)
[ "$(wc -w <<<"$audio_servers")" = 1 ] || fail "$(wc -w <<<"$audio_servers") audio servers run, not 1"
expect_stamp_of_this_wine

# The next one, in the prefix kept, finds both servers up, starts nothing,
# stops nothing and says nothing; stdout is mastervolume's alone.
servers=$(kept_servers)
[ -n "$servers" ] || { case_name=KeptServersUp; status=0; fail "no kept server runs"; }
run WarmRun -- ./run.sh --arch x64 get
expect_status 0
expect_quiet
expect_volume
[ "$(kept_servers)" = "$servers" ] || fail "the kept servers changed: $(described $servers) against $(described $(kept_servers))"

# The options, as people write them: with only dist/x64 holding
# mastervolume.exe, each runs the x64 one.
for spelling in "--arch x64" "--arch=x64" "--arch=x86 --arch x64"; do
  # shellcheck disable=SC2086 # the spelling is words
  hidden x86 run "RunArch[$spelling]" -- ./run.sh $spelling get
  expect_status 0
  expect_volume
done
# Without --arch, x86 where this machine starts 32-bit programs.
if [ "$runs_x86" = 1 ]; then
  hidden x64 run RunDefaultsToX86 -- ./run.sh get
  expect_status 0
  expect_volume
fi
# mastervolume's statuses, passed on: 1 where it could not set the volume
# (no Wine sets it), 2 for bad arguments, which from the command on, or
# after --, are mastervolume's to judge.
while IFS='|' read -r arguments passed said; do
  # shellcheck disable=SC2086
  run "RunPassesOn[$arguments]" -- ./run.sh $arguments
  expect_status "$passed"
  [ -z "$said" ] || expect_err "$said"
done <<'EOF'
--arch x64 get|0|
--arch x64 set 0.3|1|mastervolume: could not set the volume
--arch x64 get --bogus|2|"--bogus"
--arch x64 -- --bogus|2|--bogus
--arch x64 volume|2|volume
--arch=x64 -- --arch=x64|2|--arch=x64
EOF

# Once the kept servers have ended (by themselves, a minute after the last
# run), a run starts them again, quietly: the private audio server is said
# when the prefix is made, and with -v.
end_runs
run KeptServersEnded -- ./run.sh --arch x64 get
expect_status 0
expect_volume
[ "$(kept_servers | wc -l)" = 2 ] || fail "not both kept servers run: $(described $(kept_servers))"
[ ! -s "$work/err" ] || fail "said something on stderr: $(cat "$work/err")"
# A start of Wine's services that was interrupted is made again, though the
# wineserver is up.
"${as_nobody[@]}" touch "$kept_prefix/.services-starting"
run ServicesStartInterrupted -- ./run.sh --arch x64 get
expect_status 0
[ ! -e "$kept_prefix/.services-starting" ] || fail "the services' start is still marked as begun"
# With an audio server of the user's reachable, run.sh uses it and starts none.
end_runs
users_audio="$work/users-audio"
mkdir -m 700 "$users_audio" && owned "$users_audio"
# A command line as long as Windows takes runs; one character more, which
# Wine would start nothing of and say nothing, is refused with a line that
# says so. Wine counts, for x86, the program's command line ("Z:" and its
# path, quoted), and for x64 its launcher's ("C:\windows\system32\start.exe
# /exec " and the program as run.sh names it, quoted); then " set " and the
# level, "0.5...".
arches_here=(x64)
[ "$runs_x86" = 0 ] || arches_here+=(x86)
for arch in "${arches_here[@]}"; do
  program=dist/$arch/bin/mastervolume.exe
  longest=$((32766 - 38 - ${#program} - 4 - 3))
  [ "$arch" != x86 ] || longest=$((32766 - ${#copy} - 1 - ${#program} - 4 - 4 - 3))
  for extra in 0 1; do
    level="0.$(printf "%$((longest + extra))s" "" | tr ' ' 5)"
    run "CommandLineOfWindowsLength[$arch+$extra]" -- ./run.sh --arch "$arch" set "$level"
    if [ "$extra" = 0 ]; then
      expect_status 1
      expect_err "mastervolume: could not set the volume"
    else
      expect_status 125
      expect_err "characters long; Windows takes at most 32,766"
    fi
  done
done
end_runs

next_run
as_user XDG_RUNTIME_DIR="$users_audio" -- pulseaudio -n --daemonize=yes --exit-idle-time=-1 \
  --load="module-null-sink sink_name=users" --load=module-native-protocol-unix >/dev/null 2>&1
run UsersAudioServer XDG_RUNTIME_DIR="$users_audio" -- ./run.sh --arch x64 get
expect_status 0
expect_volume
expect_no_err "$audio_note"
[ -z "$(for p in $(kept_servers); do grep -qsx pulseaudio "/proc/$p/comm" && echo "$p"; done)" ] ||
  fail "an audio server of its own was started"
end_runs

# Wine is found once, and found again once what was found is older than the
# Wine installed (dpkg changes /usr/lib/wine when it installs one): a record
# that names another Wine, as the stamp does, is trusted while it is newer.
record=$(wine_record_of "$cache")
if [ -f "$record" ]; then
  cp -p "$record" "$work/record" && cp -p "$kept_prefix/.made-by" "$work/made-by"
  sed -i '2s/ .*/ wine-7.0 (recorded)/' "$record"
  echo "wine-7.0 (recorded)" >"$kept_prefix/.made-by"
  run WineRecordTrusted -- ./run.sh --arch x64 get
  expect_status 0
  expect_err_lines "making the Wine prefix" 0
  grep -qF "wine-7.0 (recorded)" "$record" || fail "Wine was found again, though its record is newer than Wine"
  cp -p "$work/made-by" "$kept_prefix/.made-by"
  touch -d 2000-01-01 "$record"
  run WineRecordOlderThanWine -- ./run.sh --arch x64 get
  expect_status 0
  expect_err_lines "making the Wine prefix" 0
  ! grep -qF "wine-7.0 (recorded)" "$record" || fail "Wine was not found again"
  end_runs
else
  case_name=WineRecord status=0
  fail "no record of the Wine found in $record"
fi

# test.sh's ctest options, and the .NET SDK ------------------------------------

# Passed on as written, after the preset and test.sh's -j, --progress and the
# JUnit XML that its verdict reads (the words the real ctest got), values that
# start with - among them; test.sh's own options anywhere before --.
own_junit=Testing/Temporary/test-results.xml
while IFS='|' read -r arguments passed; do
  # shellcheck disable=SC2086
  run "TestPassesOn[$arguments]" -- ./test.sh $arguments
  expect_status 0
  # shellcheck disable=SC2086
  expected=$(printf '%s\n' ctest --preset x64-tests -j "$(nproc)" --progress --output-junit "$own_junit" $passed)
  [ "$(cat "$tree/build/x64-tests/ctest-arguments" 2>/dev/null)" = "$expected" ] ||
    fail "ctest got \"$(paste -sd ' ' "$tree/build/x64-tests/ctest-arguments" 2>/dev/null)\""
  expect_session_ended
done <<'EOF'
--arch x64 -R Shell|-R Shell
--arch=x64 -- -R Shell|-R Shell
-R Shell --arch x64 -E -Other|-R Shell -E -Other
--arch x64 -N -L soak -LE slow -j 4 -j8 --output-on-failure|-N -L soak -LE slow -j 4 -j8 --output-on-failure
--arch x64 --show-only=json-v1 --no-tests=ignore|--show-only=json-v1 --no-tests=ignore
--arch x64 -R Shell --repeat until-fail:3 --timeout 1.5 -V|-R Shell --repeat until-fail:3 --timeout 1.5 -V
--arch x64 -R Shell --repeat-until-fail 2 -VV --stop-on-failure -Q|-R Shell --repeat-until-fail 2 -VV --stop-on-failure -Q
--arch x64 -I 1,3 --schedule-random --no-label-summary|-I 1,3 --schedule-random --no-label-summary
EOF

# test.sh where there is no .NET SDK: says so and tests the rest; where
# there is, the .NET tests of one architecture take the package that a build
# of every architecture makes.
mkdir -p "$work/no-dotnet"
stand_in "$work/no-dotnet/dotnet" 'exit 127'  # a dotnet that cannot tell its version is no SDK
run TestWithoutDotnet PATH="$work/no-dotnet:$stubs:$run_path" -- ./test.sh --arch x64 -R Shell
expect_status 0
expect_err "test.sh: .NET: NOT TESTED (no dotnet)"
[ "$(tail -n 2 "$work/out" | head -n 1)" = ".NET: NOT TESTED (no dotnet)" ] ||
  fail "the verdict ends \"$(tail -n 2 "$work/out")\""
if [ -z "$dotnet_note" ]; then
  run TestWithDotnet -- ./test.sh --arch x64 -R Shell
  expect_status 0
  expect_no_err ".NET: NOT TESTED"
  expect_log "build-dist.sh "
else
  skipped TestWithDotnet "there is no dotnet here"
fi

# test.sh's verdict, from the files that the real ctest writes --------------------

configure_fixture "$tree" -DVERDICT_CASES=ON

run VerdictAllPassed -- ./test.sh --arch x64 -R Passes
expect_status 0
expect_verdict "x64: 2 passed, 0 failed" ${dotnet_note:+"$dotnet_note"} "2 passed, 0 failed"

# The failing tests are named under their architecture, as ctest names them;
# a test that did not run with why; a skipped or disabled one is no failure;
# ctest's status is passed on.
run VerdictNamesTheFailures -- ./test.sh --arch x64 -E Many
expect_status 8
expect_verdict \
  "The soak runs' figures, against their bounds: build/soak-figures.txt" \
  "x64: 3 passed, 3 failed, 2 skipped" \
  "  x64.Fails.Plainly" \
  "  x64.Fails.Named<&\"'>" \
  "  x64.CannotStart" \
  ${dotnet_note:+"$dotnet_note"} \
  "3 passed, 3 failed, 2 skipped"
# Ten are named; the others are counted, and the file that ctest lists them in named.
run VerdictNamesTenFailures -- ./test.sh --arch x64 -R Many
expect_status 8
expect_verdict "x64: 0 passed, 12 failed" \
  "  x64.Many.Fails1" "  x64.Many.Fails2" "  x64.Many.Fails3" "  x64.Many.Fails4" "  x64.Many.Fails5" \
  "  x64.Many.Fails6" "  x64.Many.Fails7" "  x64.Many.Fails8" "  x64.Many.Fails9" "  x64.Many.Fails10" \
  "  and 2 more, in build/x64-tests/Testing/Temporary/LastTestsFailed.log" \
  ${dotnet_note:+"$dotnet_note"} \
  "0 passed, 12 failed"
grep -qx "[0-9]*:x64.Many.Fails12" "$tree/build/x64-tests/Testing/Temporary/LastTestsFailed.log" ||
  fail "the file named does not list x64.Many.Fails12"

run VerdictNoTestMatched -- ./test.sh --arch x64 -R NoSuchTest --no-tests=error
expect_status 8
expect_verdict "x64: no test matched" ${dotnet_note:+"$dotnet_note"} "0 passed, 0 failed"

# A run that lists the tests says that none ran, on stderr: stdout is ctest's list.
for listing in -N --show-only=json-v1; do
  run "VerdictOfAListing[$listing]" -- ./test.sh --arch x64 "$listing"
  expect_status 0
  [ "$(tail -n 2 "$work/err")" = $'x64: listed, none run\n0 passed, 0 failed' ] ||
    fail "stderr does not end with the verdict of a listing"
  ! grep -q "passed, " "$work/out" || fail "stdout holds a verdict line"
done
jq -e '.tests | length == 20' "$work/out" >/dev/null || fail "stdout is not ctest's JSON of the 20 tests"

# A user's --output-junit is where the verdict reads the results: a relative
# name in the build tree, as ctest takes it, or an absolute one.
for file in mine.xml "$work/mine.xml"; do
  rm -f "$tree/build/x64-tests/$own_junit"
  run "VerdictReadsTheUsersJunit[$file]" -- ./test.sh --arch x64 -R Passes --output-junit "$file"
  expect_status 0
  expect_verdict "x64: 2 passed, 0 failed" ${dotnet_note:+"$dotnet_note"} "2 passed, 0 failed"
  results=$file
  [[ $results = /* ]] || results=$tree/build/x64-tests/$file
  [ -f "$results" ] || fail "no $results"
  [ ! -e "$tree/build/x64-tests/$own_junit" ] || fail "test.sh wrote its own JUnit XML too"
done

# Where ctest stops before it runs a test, and writes no results, the
# verdict says so, and reads no results of an earlier run.
run VerdictAnEarlierRun -- ./test.sh --arch x64 -R Passes
[ -f "$tree/build/x64-tests/$own_junit" ] || fail "no $own_junit"
expect_stopped_before_a_test() {
  [ "$status" != 0 ] || fail "the run passed"
  expect_verdict "x64: NOT TESTED: ctest stopped with status $status before it ran a test" \
    ${dotnet_note:+"$dotnet_note"} "0 passed, 0 failed"
}
mv "$tree/tests/CMakePresets.json" "$work/presets.json"
run VerdictCtestWroteNothing -- ./test.sh --arch x64 -R Passes
mv "$work/presets.json" "$tree/tests/CMakePresets.json"
expect_stopped_before_a_test
mv "$tree/build/x64-tests" "$tree/build/x64-tests.away"
run VerdictNoBuildTree -- ./test.sh --arch x64 -R Passes
rm -rf "$tree/build/x64-tests"  # (what ctest wrote where the tree was)
mv "$tree/build/x64-tests.away" "$tree/build/x64-tests"
expect_stopped_before_a_test

# The soak runs' table goes to a file, which a line names; a run with no soak
# leaves none behind.
run VerdictSoakFigures -- ./test.sh --arch x64 -R 'Soak|Passes'
expect_status 0
expect_verdict "The soak runs' figures, against their bounds: build/soak-figures.txt" \
  "x64: 3 passed, 0 failed" ${dotnet_note:+"$dotnet_note"} "3 passed, 0 failed"
grep -qE '^x64  +LoadCycles +1000 +1 \| ' "$tree/build/soak-figures.txt" || fail "the table lacks the run"
[ "$(grep -c LoadCycles "$work/out")" = 0 ] || fail "the table is on stdout"
run VerdictWithoutSoak -- ./test.sh --arch x64 -R Passes
[ ! -e "$tree/build/soak-figures.txt" ] || fail "the table of an earlier run is left"
! grep -q "soak" "$work/out" || fail "stdout names soak figures"

# What a tree's configure found it cannot test (a line in not-tested/, as
# PowerShell's) comes after the architectures' lines and before the total, once.
mkdir -p "$tree/build/x64-tests/not-tested"
for name in a b; do echo "Thing: NOT TESTED (no thing)" >"$tree/build/x64-tests/not-tested/$name.txt"; done
run VerdictNotTestedLines -- ./test.sh --arch x64 -R Passes
expect_status 0
expect_verdict "x64: 2 passed, 0 failed" ${dotnet_note:+"$dotnet_note"} "Thing: NOT TESTED (no thing)" \
  "2 passed, 0 failed"
rm -r "$tree/build/x64-tests/not-tested"

end_runs
remove "$cache"

# install-deps.sh: one query when all is there, none while dpkg changed nothing --

deps="$work/deps"
mkdir -p "$deps/scripts" "$deps/build" "$deps/dpkg/updates"
cp "$source_dir/scripts/install-deps.sh" "$deps/scripts/"
: >"$deps/dpkg/status"
owned "$deps"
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
copy=$deps
# deps NAME [VARIABLE=VALUE...]: runs the copy of install-deps.sh as the user.
deps() { run "$1" DPKG_ADMINDIR="$deps/dpkg" "${@:2}" -- scripts/install-deps.sh; }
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
[ ${#as_nobody[@]} = 0 ] && [ "$(id -u)" = 0 ] || expect_log "sudo apt-get install -y -qq --no-install-recommends jq"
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
started_together DepsStartedTogether 8 DPKG_ADMINDIR="$deps/dpkg" STUB_QUERY_SECONDS=0.2 -- scripts/install-deps.sh
deps AfterTheRunsTogether
expect_queries 0
[ -z "$(find "$deps/build" -name 'installed-packages.*[0-9]*')" ] || fail "a run's record was left behind"
copy=$tree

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

expect_tmpdir_empty
report_checks
