#!/usr/bin/env bash
# Builds dist/ where anything changed (quorbelmitrane.dll and mastervolume.exe
# for x86 and x64, the zips and SHA256SUMS), then runs the mastervolume.exe of
# one architecture under Wine with the given arguments (default: get), in the
# Wine prefix kept in ${XDG_CACHE_HOME:-~/.cache}/quorbelmitrane/. stdout is
# mastervolume's and so is the exit status; the build and the set-up report on
# stderr, and only what they must.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/wine-session.sh

usage() {
  cat <<EOF
usage: ./run.sh [--arch x86|x64] [--] [ARGUMENT...]

Runs dist/<arch>/bin/mastervolume.exe under Wine with the ARGUMENTs (default: get),
after installing what is missing and building dist/ where anything changed.
  ./run.sh get                the current master volume, e.g. 0.42
  ./run.sh set 0.3            sets it (under Wine 8 the platform refuses: exit 1)
  ./run.sh --arch x64 get     the 64-bit build
  ./run.sh -- --help          mastervolume's own usage

Options:
  --arch x86|x64   which build of mastervolume.exe to run (default: x86, or x64
                   where the machine cannot start 32-bit programs)
  -h, --help       this text

stdout carries only what mastervolume prints, and the exit status is its own;
what the build and the set-up say goes to stderr (all of the build's output
when it fails). The Wine prefix is made once (about 15 s) and kept in
$session_kept_prefix
(\${XDG_CACHE_HOME:-~/.cache}/quorbelmitrane/); it is made again when it is
missing or unusable. Its wineserver stays up for $session_kept_server_seconds s after a run, so that
the next run starts at once. When no audio server is reachable, a private
PulseAudio server with a null sink serves the run.
EOF
}

arch=x86
arch_given=0
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) usage; exit 0 ;;
    --arch)
      case "${2:-}" in
        x86 | x64) arch=$2; arch_given=1 ;;
        *) echo "run.sh: --arch takes x86 or x64" >&2; exit 2 ;;
      esac
      shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || set -- get
if [ "$arch" = x86 ] && [ "$session_runs_x86" = 0 ]; then
  if [ "$arch_given" = 1 ]; then
    say "this machine cannot start 32-bit programs (its kernel's 32-bit emulation is off): use --arch x64"
    exit 2
  fi
  arch=x64
fi

./scripts/install-deps.sh
# run.sh, test.sh and bench.sh started together build dist/ one at a time.
mkdir -p build
flock build/dist.lock ./scripts/build-dist.sh

session_start --kept-prefix
# Wine hands on the \r\n that the program's C runtime writes; a shell reading
# the answer wants \n.
wine "dist/$arch/bin/mastervolume.exe" "$@" | sed 's/\r$//'
