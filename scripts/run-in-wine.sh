#!/usr/bin/env bash
# Runs a Windows program of your own under Wine as run.sh runs mastervolume.exe
# (scripts/wine-session kept); it installs and builds nothing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/options.sh"
options_fail_as_own

usage() {
  cat <<'EOF'
usage: scripts/run-in-wine.sh PROGRAM.exe [ARGUMENT...]

Runs PROGRAM.exe under Wine with the ARGUMENTs, in the Wine prefix that run.sh
keeps (made first where it is missing or unusable), with an audio server (a
private PulseAudio null sink where none is reachable); an ARM64 program in the
arm64 Wine and its own kept prefix. Put quorbelmitrane.dll beside the program
first. stdout (with \n line ends) and the exit status are the program's; what
the set-up says goes to stderr, and run-in-wine.sh's own failures (a bad
argument, a set-up that fails, a program of an architecture this machine
cannot run) exit 125.
EOF
}
if [ $# -eq 0 ]; then usage >&2; exit "$options_own_failure"; fi
if [ "$1" = -h ] || [ "$1" = --help ]; then usage; exit 0; fi
program=$1
shift
[ -f "$program" ] || { say "no file $program"; exit "$options_own_failure"; }

# The machine field of the PE header: 0x14c is a 32-bit x86 program, 0xaa64
# an ARM64 one.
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
