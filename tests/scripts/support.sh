# Sourced by the scripts' tests: stand-ins for the commands that the scripts
# drive, put first on PATH, so that the scripts run as a user starts them
# while no Windows program runs; and the checks' reports. A test sets
# case_name and status, and leaves the stderr of what it checks in $work/err.

failures=0
fail() {
  echo "FAILED: $case_name: $*"
  echo "  status $status; stderr: $(cat "$work/err")"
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

# stand_ins_for_wine DIR: wine, wineserver, winepath and wineboot in DIR. The
# programs that wine runs print 0.5 with the \r\n of a Windows program, take
# STUB_PROGRAM_SECONDS (default 0) and exit with STUB_PROGRAM_STATUS; they
# write "changed" into the file STUB_WRITES of the prefix, or print the file
# STUB_READS instead; a desktop holder makes its ready file at once;
# wineserver answers STUB_WINESERVER_STATUS (0, as when it started; 2 when it
# was up), and with -f runs as the server (sleep) until -k; wineboot makes a
# prefix, in STUB_PREFIX_SECONDS, or fails with STUB_WINEBOOT_STATUS.
stand_ins_for_wine() {
  stand_in "$1/wine" 'case "$1" in
  --version) echo "wine-8.0 (stand-in)" ;;
  cmd) ;;
  *desktop_holder*) touch "$2" ;;
  *) sleep "${STUB_PROGRAM_SECONDS:-0}"
     [ -z "${STUB_WRITES:-}" ] || echo changed >"$WINEPREFIX/$STUB_WRITES"
     if [ -n "${STUB_READS:-}" ]; then cat "$WINEPREFIX/$STUB_READS"; exit; fi
     printf "0.5\r\n"; exit "${STUB_PROGRAM_STATUS:-0}" ;;
esac'
  stand_in "$1/wineserver" 'server=$WINEPREFIX/.stand-in-server
case "$1" in
  # In the foreground (a session of its own: it holds the namespace), until -k.
  -f) echo "$$" >"$server"; exec sleep 30 ;;
  -k) [ ! -f "$server" ] || kill "$(cat "$server")" 2>/dev/null; exit 0 ;;
  -w) while [ -f "$server" ] && kill -0 "$(cat "$server")" 2>/dev/null; do sleep 0.05; done; exit 0 ;;
esac
exit "${STUB_WINESERVER_STATUS:-0}"'
  stand_in "$1/winepath" 'echo "$2"'
  stand_in "$1/wineboot" '[ "${STUB_WINEBOOT_STATUS:-0}" = 0 ] || exit "$STUB_WINEBOOT_STATUS"
sleep "${STUB_PREFIX_SECONDS:-0}"
mkdir -p "$WINEPREFIX/drive_c/windows/system32" && touch "$WINEPREFIX/system.reg"'
}
