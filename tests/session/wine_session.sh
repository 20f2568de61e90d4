#!/usr/bin/env bash
# The Wine session the tests run in, its state in a folder of the build tree
# (a copy of the kept Wine prefix, a wineserver of its own, a private
# PulseAudio server with a null sink, Wine's desktop held): ctest starts it,
# runs every test program in it, and stops it (see tests/CMakeLists.txt).
#   wine_session.sh run DIR PROGRAM [ARGUMENT...]  runs a Windows program in the
#       session, opening it first if it is not open (ctest lists the tests of
#       each program before any test runs)
#   wine_session.sh start DIR DESKTOP_HOLDER       opens it and holds the desktop
#   wine_session.sh stop DIR                       ends all of it
set -euo pipefail
. "$(dirname "$0")/../../scripts/wine-session.sh"

command=${1:-}
dir=${2:-}
[ -n "$dir" ] || { echo "usage: wine_session.sh run|start|stop DIR ..." >&2; exit 2; }
shift 2
case "$command" in
  run)
    # The tests that must find no audio server name this one; the others use
    # the session's.
    no_audio_server=${PULSE_SERVER:-}
    unset PULSE_SERVER
    session_open "$dir"
    [ "$no_audio_server" != unix:/nonexistent ] || export PULSE_SERVER=$no_audio_server
    # A .NET program needs Wine's mscoree, which the session turns off for
    # the others: Wine's loader hands it every assembly that the runtime loads.
    [ -z "${WINE_SESSION_DOTNET:-}" ] || export WINEDLLOVERRIDES=mshtml=
    # The session provides a default playback endpoint: the tests of the real
    # platform may not skip.
    export QUORBELMITRANE_TEST_AUDIO=required
    exec wine "$@" ;;
  start)
    session_open "$dir"
    # The holder keeps Wine's desktop up (see desktop_holder.cpp); it ends
    # with the wineserver.
    session_hold_desktop "$1" "$dir" ;;
  stop)
    session_close "$dir" ;;
  *)
    echo "wine_session.sh: no command '$command' (run, start or stop)" >&2
    exit 2 ;;
esac
