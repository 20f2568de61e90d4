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

# The machine field of the PE header: 0x14c is a 32-bit x86 program, 0xaa64
# an ARM64 one, which runs in the arm64 Wine (scripts/arm64-wine.sh).
pe_offset=$(od -An -tu4 -j60 -N4 "$program" | tr -d ' ')
machine=$(od -An -tx2 -j"$((pe_offset + 4))" -N2 "$program" | tr -d ' ')
arch=x64 kind="" advice=""
case "$machine" in
  014c) arch=x86 kind="a 32-bit" advice=": build it for x64" ;;
  aa64) arch=arm64 kind="an ARM64" ;;
esac
if ! why=$("$here/wine-session" check "$arch"); then
  say "$program is $kind program, and $why$advice"
  exit "$options_own_failure"
fi
# From here on the status is the program's. Wine hands on the \r\n that the
# program's C runtime writes.
trap - ERR
"$here/wine-session" kept --arch "$arch" "$program" "$@" | sed 's/\r$//'
