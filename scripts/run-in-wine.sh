#!/usr/bin/env bash
# usage: scripts/run-in-wine.sh PROGRAM.exe [ARGUMENT...]
# Runs a Windows program of your own under Wine the way run.sh runs
# mastervolume.exe: in the Wine prefix kept in
# ${XDG_CACHE_HOME:-~/.cache}/quorbelmitrane/ (made first when it is missing or
# unusable), with a private PulseAudio server and a null sink when no audio
# server is reachable. stdout is the program's, with \n line ends, and so is
# the exit status, but for run-in-wine.sh's own failures (a bad argument, a
# set-up that fails, a 32-bit program where none can start): 125. An ARM64
# program runs in the arm64 Wine (scripts/arm64-wine.sh) and its own kept
# prefix. What the set-up says goes to stderr. It installs nothing and builds
# nothing: build the program first (see the README).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/options.sh"
options_fail_as_own

usage() {
  cat <<'EOF'
usage: scripts/run-in-wine.sh PROGRAM.exe [ARGUMENT...]

Runs PROGRAM.exe under Wine with the ARGUMENTs, in the Wine prefix that run.sh
keeps, with an audio server (a private PulseAudio null sink when none is
reachable). Put quorbelmitrane.dll beside the program first. stdout and the
exit status are the program's; run-in-wine.sh's own failures exit 125.
EOF
}
if [ $# -eq 0 ]; then usage >&2; exit "$options_own_failure"; fi
if [ "$1" = -h ] || [ "$1" = --help ]; then usage; exit 0; fi
program=$1
shift
if [ ! -f "$program" ]; then
  echo "run-in-wine.sh: no file $program" >&2
  exit "$options_own_failure"
fi

. "$here/wine-session.sh"
# The machine field of the PE header: 0x14c is a 32-bit x86 program.
pe_offset=$(od -An -tu4 -j60 -N4 "$program" | tr -d ' ')
machine=$(od -An -tx2 -j"$((pe_offset + 4))" -N2 "$program" | tr -d ' ')
if [ "$machine" = 014c ] && session_cannot_run x86; then
  say "$program is a 32-bit program, and $session_why_not: build it for x64"
  exit "$options_own_failure"
fi
# 0xaa64, an ARM64 program, runs in the arm64 Wine (scripts/arm64-wine.sh).
if [ "$machine" = aa64 ] && [ "$session_arm64" = 0 ]; then
  if session_cannot_run arm64; then
    say "$program is an ARM64 program, and $session_why_not"
    exit "$options_own_failure"
  fi
  exec "$here/arm64-wine.sh" "$0" "$program" "$@"
fi

session_kept_environment
session_start_kept
# From here on the status is the program's.
trap - ERR
# temporary: Wine's mscoree on (a .NET program needs it), and no debugger
# for a program that dies of an unhandled exception, so that it exits with
# the exception code rather than what the debugger leaves (0 for x86 .NET).
export WINEDLLOVERRIDES="mshtml=;winedbg.exe=d"
# Wine hands on the \r\n that the program's C runtime writes.
wine "$program" "$@" | sed 's/\r$//'
