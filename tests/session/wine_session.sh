#!/usr/bin/env bash
# The Wine session the tests run in (scripts/wine-session.sh, a session of its
# own), its state in a folder of the build tree: the kept Wine prefix seen
# through an overlay, a wineserver of its own, a private PulseAudio server
# with a null sink, Wine's desktop held. ctest starts it, runs every test
# program in it, and stops it (see tests/CMakeLists.txt); with
# QUORBELMITRANE_WINE=arm64, in the arm64 Wine (scripts/arm64-wine.sh).
#   wine_session.sh prepare                        sets up what a session starts
#       from (the kept prefix, the arm64 Wine), saying so: test.sh runs it
#       before ctest, which would not show what a test says
#   wine_session.sh run DIR PROGRAM [ARGUMENT...]  runs a Windows program in the
#       session, opening it first if it is not open (ctest lists the tests of
#       each program before any test runs)
#   wine_session.sh start DIR DESKTOP_HOLDER       opens it anew, from the kept
#       prefix as it is, and holds the desktop
#   wine_session.sh stop DIR                       ends all of it
set -euo pipefail
scripts="$(dirname "$0")/../../scripts"
. "$scripts/options.sh"
. "$scripts/wine-session.sh"

command=${1:-}
case "$command" in
  prepare)
    session_environment
    session_lock "$session_cache_dir/lock" "another run making the Wine prefix $session_kept_prefix"
    session_ready_kept_prefix
    exit ;;
  run | start | stop) [ $# -ge 2 ] || { echo "usage: wine_session.sh run|start|stop DIR ..." >&2; exit 2; } ;;
  *) echo "wine_session.sh: no command '$command' (prepare, run, start or stop)" >&2; exit 2 ;;
esac
dir=$2
shift 2
case "$command" in
  run)
    # The tests that must find no audio server name this one; the others use
    # the session's.
    no_audio_server=${PULSE_SERVER:-}
    session_open_own "$dir"
    [ "$no_audio_server" != unix:/nonexistent ] || export PULSE_SERVER=$no_audio_server
    # A .NET program needs Wine's mscoree, which the session turns off for
    # the others: Wine's loader hands it every assembly that the runtime loads.
    [ -z "${WINE_SESSION_DOTNET:-}" ] || export WINEDLLOVERRIDES=mshtml=
    # temporary: no debugger for a program that dies of an unhandled exception.
    export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winedbg.exe=d"
    # The session provides a default playback endpoint: the tests of the real
    # platform may not skip.
    export QUORBELMITRANE_TEST_AUDIO=required
    exec "${session_runner[@]}" wine "$@" ;;
  start)
    # No test starts from what an earlier run's programs left.
    session_end "$dir"
    session_open_own "$dir"
    # The holder keeps Wine's desktop up (see desktop_holder.cpp); it ends
    # with the wineserver.
    session_hold_desktop "$1" "$dir" ;;
  stop)
    session_end "$dir" ;;
esac
