#!/usr/bin/env bash
# The sessions of their own that test.sh and bench.sh run their programs in,
# as a user starts them, in a copy of the scripts (copy.sh: the real Wine,
# PulseAudio and ctest, as a user who is not root). Checks:
# - test.sh passes twice in a row as that user, and run.sh runs: each
#   session starts from the kept prefix as it is, what its programs write
#   stays in its own folder, which is gone at the end, and its state is one
#   file that a reader can cat (fixture/writes_stay_in_the_session.sh);
# - an arm64 session as that user;
# - bench.sh prints a table for each architecture, its programs named by
#   relative paths, each in a session of its own;
# - test.sh runs one ctest at a time in a tree, and says so;
# - a run killed (ctest, or test.sh) or interrupted (Ctrl-C) while a test
#   holds its session: within seconds nothing of it is left, the verdict
#   does not say that no test ran when tests did, and the next run passes;
# - another run of its own beside a test run that holds its session;
# - the kept prefix made anew while a test run overlays it: the run holds,
#   and the remake waits for it, saying so;
# - a copy at a deep path, and paths that hold a comma and a colon;
# - that no run leaves anything in TMPDIR.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$source_dir/tests/scripts/support.sh"
. "$source_dir/tests/scripts/copy.sh"

# Sessions of their own: test.sh's and bench.sh's ------------------------------

cache="$work/cache"
mkdir -p "$cache" && owned "$cache"
kept_prefix=$(kept_prefix_of "$cache")
# The first makes the kept prefix.
count_fixture_tests

# Twice in a row as the user, each from the kept prefix as it is: the second
# would see what the first wrote (fixture/writes.bat).
for time in 1 2; do
  run "TestsAsAUser[$time]" -- ./test.sh --arch x64
  expect_status 0
  expect_all_passed
  expect_session_ended
done
run RunAsAUser -- ./run.sh --arch x64 get
expect_status 0
expect_volume
# arm64's session as the user: its arm64 Wine registers qemu in a binfmt_misc
# of the session's, which only the namespace's root may. The arm64 Wine of
# the suite's own runs (which test.sh sets up before any test runs) is copied
# rather than downloaded again; its prefix is made here (under qemu, 35 s).
real_arm64_wine=${XDG_CACHE_HOME:-$HOME/.cache}/quorbelmitrane/arm64-wine
if ! why=$("$source_dir/scripts/arm64-wine.sh" --check); then
  skipped Arm64SessionAsAUser "the arm64 Wine cannot run here: $why"
elif [ ! -f "$real_arm64_wine/.set-up" ]; then
  skipped Arm64SessionAsAUser "the arm64 Wine is not set up in $real_arm64_wine (./test.sh sets it up; --arch x64 does not)"
else
  cp -a "$real_arm64_wine" "$cache/quorbelmitrane/" && owned "$cache/quorbelmitrane"
  run Arm64SessionAsAUser -- scripts/wine-session run --arch arm64 -- \
    scripts/wine-session exec cmd /c echo in the arm64 session
  expect_status 0
  [ "$(tr -d '\r' <"$work/out")" = "in the arm64 session" ] || fail "it printed \"$(cat "$work/out")\""
  expect_session_ended
  remove "$cache/quorbelmitrane/arm64-wine" "$cache/quorbelmitrane/wineprefix-arm64"
fi
# What the sessions' programs write stays out of the kept prefix (the kept
# servers, which write it, have ended).
end_runs
kept_before=$(prefix_state)


# bench.sh: a table for each architecture, each run in a session of its own
# (on a machine that cannot start 32-bit programs: no_x86_test.sh).
if [ "$runs_x86" = 1 ] && [ "$x86_bench" = 1 ]; then
  run BenchTables -- ./bench.sh --quick
  expect_status 0
  expect_log "build-tests.sh x86 x64 --target quorbelmitrane_bench"
  for arch in x86 x64; do
    grep -q "^quorbelmitrane benchmark, $arch, " "$work/out" || fail "stdout holds no $arch table"
  done
  expect_session_ended
else
  skipped BenchTables "the tests' build made no x86 benchmark (test.sh --arch x64), or it cannot run here"
fi
for spelling in "--arch=x64 --quick" "--quick --arch x64"; do
  # shellcheck disable=SC2086
  run "BenchArch[$spelling]" -- ./bench.sh $spelling
  expect_status 0
  expect_log "build-tests.sh x64 --target quorbelmitrane_bench"
  grep -q "^quorbelmitrane benchmark, x64, " "$work/out" || fail "stdout holds no x64 table"
  ! grep -q "^quorbelmitrane benchmark, x86, " "$work/out" || fail "stdout holds an x86 table"
  expect_session_ended
done

# test.sh runs one ctest at a time in a tree, and says so.
started_together TestsStartedTogether 3 FIXTURE_ALONE_SECONDS=1.5 -- ./test.sh --arch x64 -R Shell
[ ! -e "$tree/build/x64-tests/overlaps" ] || fail "two runs' tests ran at the same time"
expect_waited_once

case_name=KeptPrefixUnchanged status=0
[ "$(prefix_state)" = "$kept_before" ] || fail "the sessions of their own changed the kept prefix: $(diff <(echo "$kept_before") <(prefix_state) | head)"
[ -z "$(find "$kept_prefix" -name quorbelmitrane-written.txt)" ] || fail "what a session's program wrote is in the kept prefix"

# A run killed or interrupted while a test holds its session: within seconds
# nothing of the run is left (its wineserver, audio server, desktop holder,
# the held program, ctest), the verdict does not say that no test ran when
# tests did, and the next run passes, having removed the folder of a
# session killed before it could (the whole run killed at once). Each case:
# its name, and what is killed how.
# start_holding [VARIABLE=VALUE...]: starts ./test.sh --arch x64 in the
# background, holding its session for as many seconds as FIXTURE_HOLD says,
# and waits until it holds it; holding_pid and holding_mark name the run.
start_holding() {
  rm -f "$tree/build/x64-tests/held"
  next_run
  holding_mark=$run_mark
  set -m
  run_limit="" as_user "$@" -- ./test.sh --arch x64 >"$work/held.out" 2>"$work/held.err" &
  holding_pid=$!
  set +m
  local tries=600
  until [ -e "$tree/build/x64-tests/held" ]; do
    tries=$((tries - 1))
    kill -0 "$holding_pid" 2>/dev/null && [ "$tries" -gt 0 ] || { fail "the run never held its session"; return 1; }
    sleep 0.1
  done
  sleep 1
}
# ended_within SECONDS PID: waits for the run PID to end, and sets status; else kills it.
ended_within() {
  local tries=$(($1 * 5))
  while kill -0 "$2" 2>/dev/null; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || { fail "the run did not end within $1 s"; kill -KILL -- "-$2" 2>/dev/null; break; }
    sleep 0.2
  done
  wait "$2" 2>/dev/null
  status=$?
  cp "$work/held.out" "$work/out"
  cp "$work/held.err" "$work/err"
}
run_limit=""
while IFS='|' read -r name killed signal; do
  case_name=$name
  start_holding FIXTURE_HOLD=60 || { ended_within 1 "$holding_pid"; continue; }
  case $killed in
    ctest) for p in $(processes_with "$holding_mark"); do
             grep -qsx ctest "/proc/$p/comm" && kill "-$signal" "$p"
           done ;;
    test.sh) for p in $(processes_with "$holding_mark"); do
               [ "$(tr '\0' ' ' 2>/dev/null <"/proc/$p/cmdline")" != "bash ./test.sh --arch x64 " ] ||
                 kill "-$signal" "$p"
             done ;;
    group) kill "-$signal" -- "-$holding_pid" ;;
  esac
  ended_within 20 "$holding_pid"
  left=$(gone_within 10 "$holding_mark") || fail "left running: $left"
  [ "$status" != 0 ] || fail "the run passed"
  [ "$killed" != ctest ] || ! grep -q "before it ran a test" "$work/out" ||
    fail "the verdict says that no test ran: $(tail -n 3 "$work/out")"
  run_limit=300
  run "$name.NextRun" -- ./test.sh --arch x64
  run_limit=""
  expect_status 0
  expect_all_passed
  expect_session_ended
done <<'EOF'
CtestKilled|ctest|KILL
TestShKilled|test.sh|KILL
RunInterrupted|group|INT
RunKilledWhole|group|KILL
EOF

# Another run of its own beside a test run that holds its session: both hold.
start_holding FIXTURE_HOLD=8 && {
  run_limit=300
  run SessionsSideBySide.Bench -- ./bench.sh --arch x64 --quick
  run_limit=""
  expect_status 0
  grep -q "^quorbelmitrane benchmark, x64, " "$work/out" || fail "stdout holds no x64 table"
  mv "$work/out" "$work/bench.out"
  case_name=SessionsSideBySide.Tests
  ended_within 60 "$holding_pid"
  expect_status 0
  expect_all_passed
}

# The kept prefix made anew (here for another Wine, whose stamp it does not
# bear) while a test run overlays it: the run is not broken; the remake
# waits for it, saying so, and happens after it.
start_holding FIXTURE_HOLD=10 && {
  echo "wine-7.0 (another Wine)" >"$kept_prefix/.made-by"
  next_run
  remake_mark=$run_mark
  (run_limit=300 as_user -- ./run.sh --arch x64 get >"$work/remake.out" 2>"$work/remake.err"
   echo $? >"$work/remake.status") &
  remake_pid=$!
  case_name=KeptPrefixNotRemadeUnderARun
  while kill -0 "$holding_pid" 2>/dev/null; do
    [ "$(cat "$kept_prefix/.made-by" 2>/dev/null)" = "wine-7.0 (another Wine)" ] ||
      { status=0; fail "the kept prefix was made anew under the test run"; break; }
    sleep 0.2
  done
  ended_within 60 "$holding_pid"
  expect_status 0
  expect_all_passed
  wait "$remake_pid"
  case_name=KeptPrefixRemadeAfterTheRun
  status=$(cat "$work/remake.status")
  cp "$work/remake.err" "$work/err"
  expect_status 0
  expect_err "waiting for"
  expect_err_lines "making the Wine prefix" 1
  expect_stamp_of_this_wine
}
run_limit=300
end_runs

# A copy at a deep path, and one whose path and cache folder's hold a comma
# and a colon (a session's folder is in its cache folder): the sessions
# mount their overlays (no copy), and run.sh runs. Each case: its name, the
# copy's folder, and the cache folder, a link to the one kept.
deep="$work/a-folder-with-a-name-long-enough-to-put-the-copy-deep"
while [ ${#deep} -le 120 ]; do deep+="/and-deeper"; done
while IFS='|' read -r name folder linked_cache; do
  make_copy "$folder"
  copy=$folder
  if [ -n "$linked_cache" ]; then
    ln -s "$work/cache" "$linked_cache"
    cache=$linked_cache
  fi
  run "$name.Tests" -- ./test.sh --arch x64
  expect_status 0
  expect_all_passed
  expect_no_err "copy of the kept prefix"
  expect_no_err "no user"
  expect_session_ended
  run "$name.Run" -- ./run.sh --arch x64 get
  expect_status 0
  expect_volume
  copy=$tree
  cache="$work/cache"
  remove "$folder"
done <<EOF
DeepPath|$deep/tree|
CommaAndColon|$work/with,comma:colon/tree|$work/cache,with:colon
EOF
end_runs


expect_tmpdir_empty
report_checks
