#!/usr/bin/env bash
# Builds dist/ where anything changed, then runs the mastervolume.exe of one
# architecture under Wine with the given arguments (default: get) in the kept
# Wine session (scripts/wine-session kept). stdout is mastervolume's and so is
# the exit status (run.sh's own failures: 125); the build and the set-up
# report on stderr, and only what they must.
set -euo pipefail
case $0 in */*) cd "${0%/*}" ;; esac  # (not dirname: a warm run starts as few programs as it can)
. scripts/options.sh
options_offered_arches=("${options_runtime_arches[@]}")
options_fail_as_own
verbose=""

usage() {
  cat <<EOF
usage: ./run.sh [--arch x86|x64] [-v] [--] [ARGUMENT...]

Runs dist/<arch>/bin/mastervolume.exe under Wine with the ARGUMENTs (default:
get), after installing what is missing and building dist/ where anything
changed. The ARGUMENTs start at the first word that is not one of run.sh's
options (mastervolume's command), or after --, and are mastervolume's to judge.
  ./run.sh get                the current master volume, e.g. 0.42
  ./run.sh set 0.3            sets it (under Wine 8 the platform refuses: exit 1)
  ./run.sh --arch x64 get     the 64-bit build (--arch=x64 too)
  ./run.sh -- --help          mastervolume's own usage
Options:
  --arch x86|x64   which build to run (default: x86, or x64 where the machine
                   cannot start 32-bit programs; arm64 has no mastervolume.exe:
                   Windows on ARM runs the x64 one)
  -v, --verbose    also say how the run is served (the private PulseAudio server)
  -h, --help       this text
The exit status is mastervolume's (0 done, 1 the volume could not be read or
set, 2 bad arguments), but for run.sh's own failures, 125: an option it does
not take (./run.sh --bogus), an install, a build or a set-up that fails, or an
--arch the machine cannot run. The Wine prefix is made once (it took 19 to
26 s) and kept in \${XDG_CACHE_HOME:-~/.cache}/quorbelmitrane/wineprefix; its
wineserver stays up for 60 s after a run, so that the next starts at once, and
so does the private PulseAudio server with a null sink that serves the runs
where no audio server is reachable (said when the prefix is made, and with
--verbose). No run stops either: each ends by itself.
EOF
}

while [ $# -gt 0 ]; do
  if options_take_shared "$@"; then
    shift "$options_taken"
    continue
  fi
  case "$1" in
    -h | --help) usage; exit 0 ;;
    -v | --verbose) verbose=-v; shift ;;
    --) shift; break ;;
    # mastervolume's arguments start with its command (get, set, up, down,
    # /?), or after --; a word before them that looks like an option is
    # run.sh's, and none but those above is.
    -*) options_refuse "$1" ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || set -- get
options_refuse_no_runtime mastervolume.exe

( . scripts/install-deps.sh )  # in a subshell of run.sh: a program start fewer on every run
# x86 by default, or x64 where the machine cannot start 32-bit programs: what
# wine-session found of that in this boot is read from its record (a program
# start fewer on every run; its second line starts with 1 where it can),
# else asked.
arch=${options_arch:-x86}
read -r boot </proc/sys/kernel/random/boot_id
if ! { [ "$arch" = x86 ] && { read -r found_boot && read -r runs_x86 _; } 2>/dev/null <"$options_cache/wine" &&
       [ "$found_boot $runs_x86" = "$boot 1" ]; } && ! why=$(scripts/wine-session check "$arch"); then
  [ -z "$options_arch" ] || { say "$arch: $why: use --arch x64"; exit "$options_own_failure"; }
  arch=x64
fi
# dist/ is built while the session is set up. From here on the status is
# mastervolume's. Wine hands on the \r\n that the program's C runtime writes;
# a shell reading the answer wants \n.
trap - ERR
scripts/wine-session kept --arch "$arch" ${verbose:-} --while ./scripts/build-dist.sh -- \
  "dist/$arch/bin/mastervolume.exe" "$@" | sed 's/\r$//'
