#!/usr/bin/env bash
# usage: tests/bench/time-run.sh [ROUNDS]   (default 9)
# Times ./run.sh get with nothing to install or build against the bare run of
# the same program, wine dist/<arch>/bin/mastervolume.exe get, in the same Wine
# prefix with the same audio server, the two taking turns, ROUNDS times each:
# - once while the Wine prefix is still to be made;
# - warm: the kept wineserver (and the kept audio server) up, as soon after
#   another run; the bare run then finds them up too;
# - after the kept servers ended, as a minute after the last run: run.sh starts
#   them again; the bare run finds no wineserver (it starts one of its own) and
#   an audio server up, as the program needs one.
# Prints the median and the range of each, the ratio of the medians and their
# difference (what run.sh adds), and whether a warm run adds at most a
# quarter of a bare run of 100 ms. It works in a cache folder of its own, and
# so leaves run.sh's kept prefix alone.
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-9}
case "$rounds" in '' | *[!0-9]* | 0) echo "usage: tests/bench/time-run.sh [ROUNDS]" >&2; exit 2 ;; esac

./scripts/install-deps.sh
./scripts/build-dist.sh

# In build/, not in TMPDIR, which may be memory: the prefix takes 1.3 GB.
XDG_CACHE_HOME=$(mktemp -d "$PWD/build/time-run-cache.XXXXXX")
export XDG_CACHE_HOME
cache=$XDG_CACHE_HOME/quorbelmitrane
arch=x86
scripts/wine-session check x86 >/dev/null || arch=x64
program="dist/$arch/bin/mastervolume.exe"
export WINEDEBUG=-all WINEDLLOVERRIDES=mshtml=
# stop_servers [--keep-audio]: the kept wineserver, and the kept audio server.
stop_servers() {
  TMPDIR=$cache/tmp WINEPREFIX=$cache/wineprefix wineserver -k 2>/dev/null || true
  TMPDIR=$cache/tmp WINEPREFIX=$cache/wineprefix wineserver -w 2>/dev/null || true
  [ "${1:-}" = --keep-audio ] || XDG_RUNTIME_DIR=$cache/audio pulseaudio --kill 2>/dev/null || true
}
trap 'stop_servers; rm -rf "$XDG_CACHE_HOME"' EXIT

# seconds COMMAND...: runs COMMAND with its output in $out and $err, and
# prints how long it took, in seconds.
out=$XDG_CACHE_HOME/out
err=$XDG_CACHE_HOME/err
seconds() {
  local start=$EPOCHREALTIME
  "$@" >"$out" 2>"$err" || true
  local end=$EPOCHREALTIME
  echo "$start $end" | awk '{ printf "%.4f\n", $2 - $1 }'
}
run_sh() { ./run.sh get; }
# The audio server that run.sh chose: the user's, or the one kept beside the prefix.
bare() {
  if TMPDIR=$cache pactl info >/dev/null 2>&1; then
    TMPDIR=$cache/tmp WINEPREFIX=$cache/wineprefix wine "$program" get
  else
    XDG_RUNTIME_DIR=$cache/audio TMPDIR=$cache/tmp WINEPREFIX=$cache/wineprefix wine "$program" get
  fi
}
# median_and_range FILE: the median of the seconds in FILE, and their range.
median_and_range() {
  sort -n "$1" | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.3f %.3f-%.3f\n", m, v[1], v[NR] }'
}
said_on_stderr=0
# rounds NAME STOP: ROUNDS turns of run.sh and the bare run, with STOP (a
# command or :) before each of them, into $XDG_CACHE_HOME/NAME.*.
take_turns() {
  local name=$1 stop=$2 i
  for ((i = 0; i < rounds; i++)); do
    $stop
    seconds run_sh >>"$XDG_CACHE_HOME/$name.run"
    [ ! -s "$err" ] || said_on_stderr=$((said_on_stderr + 1))
    printed=$(tr -d '\r\n' <"$out")
    $stop --keep-audio
    seconds bare >>"$XDG_CACHE_HOME/$name.bare"
  done
}
report() {
  local run bare
  read -r run run_range < <(median_and_range "$XDG_CACHE_HOME/$1.run")
  read -r bare bare_range < <(median_and_range "$XDG_CACHE_HOME/$1.bare")
  awk -v what="$2" -v run="$run" -v rr="$run_range" -v bare="$bare" -v br="$bare_range" 'BEGIN {
    printf "%-36s %6.3f s (%s)  %6.3f s (%s)  %5.2f  %+4.0f ms\n", what, run, rr, bare, br, run / bare,
           (run - bare) * 1000 }'
  [ "$1" != warm ] || warm_over=$(awk -v run="$run" -v bare="$bare" 'BEGIN { printf "%.0f", (run - bare) * 1000 }')
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
first=$(seconds run_sh)
take_turns warm :
take_turns ended stop_servers
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo "./run.sh get with nothing to build, against the bare run of the same program in the same"
echo "prefix with the same audio server (wine $program get): median (range) of $rounds"
echo "runs of each, taken in turns. It printed $printed; of the runs of run.sh below,"
echo "$said_on_stderr said something on stderr."
printf "%-36s %-24s %-24s %s\n" "" "./run.sh get" "bare" "ratio  run.sh's own"
awk -v s="$first" 'BEGIN { printf "%-36s %6.2f s\n", "with a Wine prefix still to be made", s }'
report warm "warm: the kept servers up"
report ended "after the kept servers ended"
echo "Machine: $(nproc) cores, load average $load_before at the start, $load_after at the end."
# The goal: a warm run within 1.25 times the bare run where that takes about 100 ms.
echo "A warm run costs ${warm_over} ms more than the bare run:" \
     "$(awk -v over="$warm_over" 'BEGIN { print (over <= 25 ? "within" : "NOT within") }') 1.25 times a bare run of 100 ms."
