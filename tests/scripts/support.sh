# Sourced by the scripts' tests: the checks' reports, stand-ins for what a
# test cannot have for real (the builds, the package tools, sudo, a machine
# without namespaces; build_dist_test.sh's Wine), and what a test reads of the
# processes that its runs left. A check sets case_name and status, and leaves
# the stderr of what it checks in $work/err.

failures=0
fail() {
  echo "FAILED: $case_name: $*"
  echo "  status $status; stderr: $(cat "$work/err" 2>/dev/null)"
  failures=$((failures + 1))
}
expect_status() { [ "$status" = "$1" ] || fail "exit status $status, not $1"; }
# The test's end: how many checks failed, and its exit status.
report_checks() {
  if [ "$failures" -gt 0 ]; then
    echo "$failures checks failed"
    exit 1
  fi
  echo "every check passed"
}

# stand_in FILE BODY: an executable that logs its name and arguments to
# $STUB_LOG, then runs BODY.
stand_in() {
  printf '#!/usr/bin/env bash\necho "%s $*" >>"$STUB_LOG"\n%s\n' "$(basename "$1")" "$2" >"$1"
  chmod +x "$1"
}

# stand_ins_for_wine DIR: wine, wineserver, winepath and wineboot in DIR, for
# build_dist_test.sh, whose runs of run.sh need no Windows program to run.
# The programs that wine runs print 0.5 with the \r\n of a Windows program,
# take STUB_PROGRAM_SECONDS (default 0) and exit 0; wineserver -w waits for
# the stand-in server, and wineboot makes a prefix.
stand_ins_for_wine() {
  stand_in "$1/wine" 'case "$1" in
  --version) echo "wine-8.0 (stand-in)" ;;
  cmd) ;;
  *) sleep "${STUB_PROGRAM_SECONDS:-0}"; printf "0.5\r\n" ;;
esac'
  stand_in "$1/wineserver" 'server=$WINEPREFIX/.stand-in-server
case "$1" in
  -k) [ ! -f "$server" ] || kill "$(cat "$server")" 2>/dev/null; exit 0 ;;
  -w) while [ -f "$server" ] && kill -0 "$(cat "$server")" 2>/dev/null; do sleep 0.05; done; exit 0 ;;
esac'
  stand_in "$1/winepath" 'echo "$2"'
  stand_in "$1/wineboot" 'mkdir -p "$WINEPREFIX/drive_c/windows/system32" && touch "$WINEPREFIX/system.reg"'
}

# processes_with VARIABLE=VALUE: the ids of the processes whose environment
# holds that variable with that value (a test marks each run it starts with a
# variable of its own, which whatever the run starts inherits).
processes_with() {
  { grep -lsazxF -- "$1" /proc/[0-9]*/environ || true; } | sed 's|^/proc/\([0-9]*\)/environ$|\1|'
}
# described PID...: each process as ps shows it: its id, user, age and command.
described() {
  [ $# = 0 ] || ps -o pid=,user=,etimes=,args= -p "$(echo "$@" | tr ' ' ,)" 2>/dev/null | cut -c 1-200
}
# gone_within SECONDS VARIABLE=VALUE: answers 0 once no process with that
# variable is left, within SECONDS; else prints those left and answers 1.
gone_within() {
  local tries=$(($1 * 5)) left
  while left=$(processes_with "$2") && [ -n "$left" ]; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || { described $left; return 1; }
    sleep 0.2
  done
}
