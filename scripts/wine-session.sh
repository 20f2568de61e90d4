# shellcheck shell=bash
# Sourced by run.sh, test.sh, bench.sh, scripts/run-in-wine.sh,
# scripts/arm64-wine.sh and tests/session/wine_session.sh (after
# scripts/options.sh): the Wine sessions their programs run in. Sourcing it
# starts no program; what Wine is here is found when first needed.
#
# Two kinds of session:
# - the kept one (session_start_kept: run.sh, scripts/run-in-wine.sh) works
#   in the kept prefix itself, with its wineserver and, when no audio server
#   of the user's is reachable, a private PulseAudio server kept beside it:
#   both end by themselves session_server_seconds after the last run, and
#   nothing is stopped;
# - one of its own (session_open_own DIR: the tests' ctest fixture,
#   bench.sh), with its state in the folder DIR, which session_end removes
#   once it has stopped the session's servers. It sees the kept prefix
#   through an overlay whose upper layer is in DIR, in a user and mount
#   namespace that its wineserver holds, so that what its programs write
#   stays in DIR: the kept prefix is neither copied nor changed.
# Under both: session_ready_kept_prefix makes the kept prefix when it is
# missing, half made or made by another Wine; session_start_wine starts the
# wineserver with Wine's services; session_start_audio a private PulseAudio
# server with a null sink; session_stop_servers ends them. Making the prefix
# takes half a minute: it is made once and kept. The cache folder's lock keeps
# runs that start together in step.

# HOME may be unset (a service, a bare CI job): ~ is then the home in passwd.
session_cache_dir="${XDG_CACHE_HOME:-${HOME:-~}/.cache}/quorbelmitrane"
session_scripts=${BASH_SOURCE[0]%/*}
[[ $session_scripts = /* ]] || session_scripts=$PWD/$session_scripts
# QUORBELMITRANE_WINE=arm64: the session is the arm64 Wine's
# (scripts/arm64-wine.sh), whose prefix is kept beside the other. Its commands
# run in a namespace of that Wine's own: session_runner, which is empty where
# they already do, runs a Wine command in the session.
session_arm64_wine_dir="$session_cache_dir/arm64-wine"
session_kept_prefix="$session_cache_dir/wineprefix"
session_runner=()
session_arm64=0
if [ "${QUORBELMITRANE_WINE:-}" = arm64 ]; then
  session_arm64=1
  session_kept_prefix+=-arm64
  [[ ":$PATH:" = *":$session_arm64_wine_dir/bin:"* ]] || session_runner=("$session_scripts/arm64-wine.sh")
fi
# How long making the kept prefix took, as measured on a shared 15-core Debian
# 12 machine (quoted by --help and the message).
session_prefix_took="it took 19 to 26 s in six tries, 2026-12-19"
[ "$session_arm64" = 0 ] || session_prefix_took="it took 34 to 37 s in two tries, under qemu, 2026-12-19"
# Every session's wineserver and private audio server stay up this long after
# their last program, and then end by themselves.
session_server_seconds=60
# The kept PulseAudio server's XDG_RUNTIME_DIR: its socket is pulse/native there.
session_kept_audio_dir="$session_cache_dir/audio"
# 1: say also how the run is served (run.sh -v); otherwise that is said only
# when the kept prefix is made, the first run's set-up.
session_verbose=0
# The descriptors of the locks this run holds, which the servers it starts must not keep.
session_locks=()

say() { echo "${0##*/}: $*" >&2; }

# What Wine is here: session_wine_kind, which the kept prefix's stamp names
# (the version, and whether it is the 64-bit loader alone or the arm64 Wine),
# and session_runs_x86. Wine's launcher starts every program through its
# 32-bit loader when wine32 is installed, and a kernel whose 32-bit emulation
# is off (booted with ia32_emulation=off: "Exec format error") cannot start
# it, while the 64-bit loader still runs 64-bit programs: there wine (and
# wineboot and winepath, which go through wine-stable) is the 64-bit loader,
# and session_runs_x86 is 0, so that callers leave x86 programs alone.
# Finding it starts Wine's loader; what it found is recorded in the cache
# folder and trusted while the machine has not restarted (its kernel decides
# whether 32-bit programs start) and no Wine was installed or removed since
# (dpkg then changes /usr/lib/wine; scripts/arm64-wine.sh writes its stamp).
session_find_wine() {
  [ -z "${session_wine_kind+found}" ] || return 0
  local record="$session_kept_prefix.wine" wine_files=/usr/lib/wine boot="" recorded_boot=""
  [ "$session_arm64" = 0 ] || wine_files="$session_arm64_wine_dir/.set-up"
  read -r boot </proc/sys/kernel/random/boot_id || true
  if [ -e "$wine_files" ] && [ "$record" -nt "$wine_files" ] &&
     { read -r recorded_boot && read -r session_runs_x86 && read -r session_wine_kind; } <"$record" &&
     [ "$recorded_boot" = "$boot" ]; then
    :
  else
    if [ "$session_arm64" = 1 ]; then
      session_runs_x86=1
      # What the runner says (it sets the arm64 Wine up, once) is shown; wine's own stderr is not.
      session_wine_kind="$("${session_runner[@]}" sh -c 'wine --version 2>/dev/null') arm64" || session_wine_kind=""
    elif session_wine_kind=$(/usr/lib/wine/wine --version 2>/dev/null); then
      session_runs_x86=1
    else
      session_runs_x86=0
      session_wine_kind="$(/usr/lib/wine/wine64 --version 2>/dev/null) 64-bit only" || session_wine_kind=""
    fi
    # None yet (the scripts install it first): found again when next needed.
    [ -n "$session_wine_kind" ] || { unset session_wine_kind; return 0; }
    mkdir -p "$session_cache_dir"
    printf '%s\n' "$boot" "$session_runs_x86" "$session_wine_kind" >"$record.$$"
    mv -f "$record.$$" "$record"
  fi
  if [ "$session_runs_x86" = 0 ]; then
    case ":$PATH:" in *":$session_scripts/wine64-only:"*) ;; *) PATH="$session_scripts/wine64-only:$PATH" ;; esac
    export WINELOADER=/usr/lib/wine/wine64
  fi
}

# session_cannot_run ARCH: answers 0, with the reason in session_why_not,
# when this machine cannot run the programs of ARCH: x86 where it cannot start
# 32-bit programs, arm64 where it cannot give the arm64 Wine a namespace of its
# own (scripts/arm64-wine.sh).
session_cannot_run() {
  session_why_not=""
  case "$1" in
    x86)
      session_find_wine
      [ "${session_runs_x86:-1}" = 1 ] ||
        session_why_not="this machine cannot start 32-bit programs (its kernel's 32-bit emulation is off)" ;;
    arm64) session_why_not=$("$session_scripts/arm64-wine.sh" --check) || true ;;
  esac
  [ -n "$session_why_not" ]
}

# session_choose_arches NOTE DEFAULT...: sets session_arches to the
# architectures to run: the one --arch named (options_arch), where one that
# the machine cannot run is the script's own failure; else each DEFAULT the
# machine can run, saying "ARCH: NOTE: ..." for one left out (nothing when
# NOTE is empty), and x64 when none is left.
session_choose_arches() {
  local note=$1 arch
  shift
  session_arches=()
  if [ -n "$options_arch" ]; then
    if session_cannot_run "$options_arch"; then
      say "$options_arch: $session_why_not: use --arch x64"
      exit "$options_own_failure"
    fi
    session_arches=("$options_arch")
    return
  fi
  for arch in "$@"; do
    if session_cannot_run "$arch"; then
      [ -z "$note" ] || say "$arch: $note: $session_why_not"
    else
      session_arches+=("$arch")
    fi
  done
  [ ${#session_arches[@]} -gt 0 ] || session_arches=(x64)
}

# session_lock FILE WHAT [-s]: takes the lock FILE (exclusive, or shared with
# -s; options_lock, which says what it waits for) until session_unlock.
session_lock() {
  local fd
  exec {fd}>>"$1"
  options_lock "$fd" "$2" "${3:-}"
  session_locks+=("$fd")
}
session_unlock() {
  local fd=${session_locks[-1]}
  exec {fd}>&-
  unset 'session_locks[-1]'
}

# Runs a command with its streams on /dev/null and no descriptor of this
# run's but those: the wineserver, Wine's services and the audio server that
# it may start outlive it, and would otherwise hold the caller's output open,
# and its locks, for as long as they run.
session_detached() {
  (session_close_descriptors; exec "$@") </dev/null >/dev/null 2>&1
}
session_close_descriptors() {
  local fd
  for fd in /proc/self/fd/*; do
    fd=${fd##*/}
    [ "$fd" -le 2 ] || eval "exec $fd>&-" 2>/dev/null || true
  done
}

# Makes the kept prefix anew, its stamp .made-by (the Wine that made it)
# written last; the caller holds the cache folder's lock.
session_make_kept_prefix() {
  say "making the Wine prefix $session_kept_prefix (once; $session_prefix_took)"
  if [ -d "$session_kept_prefix" ]; then
    WINEPREFIX="$session_kept_prefix" session_detached "${session_runner[@]}" wineserver -k || true
    rm -rf "$session_kept_prefix"
  fi
  # wineboot returns while the prefix is still being set up; a 32-bit COM
  # program started before that ends was seen to hang.
  if ! WINEPREFIX="$session_kept_prefix" session_detached "${session_runner[@]}" wineboot -i ||
     ! WINEPREFIX="$session_kept_prefix" session_detached "${session_runner[@]}" wineserver -w; then
    say "wineboot could not make the Wine prefix $session_kept_prefix"
    return 1
  fi
  echo "$session_wine_kind" >"$session_kept_prefix/.made-by"
}

# The kept prefix, made where it is missing, half made (no stamp) or made by
# another Wine; sets session_made to 1 when it made it. The caller holds the
# cache folder's lock.
session_ready_kept_prefix() {
  local made_by=""
  session_made=0
  session_find_wine
  [ -f "$session_kept_prefix/system.reg" ] && [ -f "$session_kept_prefix/.made-by" ] &&
    read -r made_by <"$session_kept_prefix/.made-by" && [ "$made_by" = "${session_wine_kind:-}" ] &&
    return 0
  session_make_kept_prefix || return 1
  session_made=1
}

# The wineserver of WINEPREFIX, persistent for session_server_seconds after
# its last program, and Wine's services, started with their streams on
# /dev/null: a program that started them itself would hand them its output,
# which they hold open for as long as they run. The services are started
# where the wineserver was not up (it answers 2 when it is), or where their
# start was marked as begun and never ended (an interrupted run), the mark
# lying in the prefix as the scripts see it. Fails when Wine cannot run a
# program there. The caller holds the session's lock.
session_start_wine() {
  local status=0 mark=$WINEPREFIX/.services-starting
  session_detached "${session_runner[@]}" wineserver "-p$session_server_seconds" || status=$?
  if [ "$status" != 2 ] || [ -e "$mark" ]; then
    : >"$mark"
    session_detached "${session_runner[@]}" wine cmd /c exit || return 1
    rm -f "$mark"
  fi
}

# session_start_audio DIR SECONDS: a private PulseAudio server with a null
# sink, its socket in the folder DIR (made here), which becomes
# XDG_RUNTIME_DIR; it ends SECONDS after its last client left, or when stopped
# where SECONDS is -1. One that no longer answers but runs is on its way out:
# it is left to end first, since a new one would find its pid file.
session_start_audio() {
  export XDG_RUNTIME_DIR="$1"
  unset PULSE_SERVER
  # A Unix socket's path holds at most 107 bytes.
  if [ ${#XDG_RUNTIME_DIR} -gt 94 ]; then
    say "$XDG_RUNTIME_DIR is too long a path for PulseAudio's socket: set XDG_CACHE_HOME to a shorter one"
    return 1
  fi
  [ -d "$XDG_RUNTIME_DIR" ] || mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  session_wait_until_ended "$(session_audio_pid "$1")"
  local lifetime=(--exit-idle-time="$2")
  [ "$2" != -1 ] || lifetime+=(--disallow-exit)
  session_detached pulseaudio -n --daemonize=yes "${lifetime[@]}" \
    --load="module-null-sink sink_name=quorbelmitrane_null" \
    --load="module-native-protocol-unix"
  local tries=0
  until pactl info >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ "$tries" -lt 50 ] || { say "the private PulseAudio server did not come up"; return 1; }
    sleep 0.1
  done
}

# The process id in the pid file of the PulseAudio server whose
# XDG_RUNTIME_DIR is $1, if it has one.
session_audio_pid() {
  local pid=""
  [ ! -f "$1/pulse/pid" ] || read -r pid <"$1/pulse/pid" || true
  echo "$pid"
}

# Waits up to 5 s for the process $1 (none when empty) to end.
session_wait_until_ended() {
  local tries=0
  while [ -n "$1" ] && kill -0 "$1" 2>/dev/null && [ "$tries" -lt 100 ]; do
    tries=$((tries + 1))
    sleep 0.05
  done
}

# session_stop_servers PREFIX [AUDIO_DIR]: the one teardown. Ends the
# wineserver of the prefix PREFIX (none when empty; in the session's
# namespace, through session_runner) with Wine's services, and the private
# PulseAudio server whose XDG_RUNTIME_DIR is AUDIO_DIR, and waits until they
# have ended: on its way out each writes into its folder, which the caller may
# be about to remove.
session_stop_servers() {
  if [ -n "$1" ]; then
    WINEPREFIX="$1" "${session_runner[@]}" wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX="$1" "${session_runner[@]}" wineserver -w >/dev/null 2>&1 || true
  fi
  [ -n "${2:-}" ] || return 0
  local pid
  pid=$(session_audio_pid "$2")
  XDG_RUNTIME_DIR="$2" pulseaudio --kill >/dev/null 2>&1 || true
  session_wait_until_ended "$pid"
}

session_environment() {
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
  [ -d "$session_cache_dir" ] || mkdir -p "$session_cache_dir"
}

# Whether an audio server of the user's is reachable. Where XDG_RUNTIME_DIR is
# unset, PulseAudio's client makes a folder of its own under TMPDIR to look
# in: this one makes it in the cache folder instead.
session_user_audio_reachable() {
  TMPDIR="$session_cache_dir" pactl info >/dev/null 2>&1
}

# session_kept_environment [KEPT_AUDIO]: the kept session's environment:
# WINEPREFIX, and the audio server the run uses: the user's where one is
# reachable, else the private one kept beside the prefix (session_kept_audio
# is then 1). KEPT_AUDIO, where given, is that choice, made before (by a
# session_start_kept in the background). Starts nothing.
session_kept_environment() {
  session_environment
  export WINEPREFIX="$session_kept_prefix"
  session_kept_audio=${1:-0}
  [ -n "${1:-}" ] || session_user_audio_reachable || session_kept_audio=1
  [ "$session_kept_audio" = 1 ] || return 0
  export XDG_RUNTIME_DIR="$session_kept_audio_dir"
  unset PULSE_SERVER
}

# The kept session (after session_kept_environment): the kept prefix, made
# where it is not usable, and made again where Wine does not start in it; its
# wineserver and Wine's services; the kept audio server where the run uses
# it. Asking that one, as a client, starts its idle time anew, so that it is
# still up when the program comes. Nothing of it is stopped: the servers end
# by themselves. Nothing of it stays in TMPDIR but the kept wineserver's own
# folder (Debian's Wine keeps it there).
session_start_kept() {
  session_lock "$session_cache_dir/lock" "another run starting the Wine prefix $session_kept_prefix"
  session_ready_kept_prefix || return 1
  if [ "$session_kept_audio" = 1 ]; then
    pactl info >/dev/null 2>&1 || session_start_audio "$session_kept_audio_dir" "$session_server_seconds" || return 1
    if [ "$session_made" = 1 ] || [ "$session_verbose" = 1 ]; then
      say "no audio server is reachable: a private PulseAudio server with a null sink serves this run"
    fi
  fi
  if ! session_start_wine; then
    say "Wine does not start in the kept prefix"
    if ! session_make_kept_prefix || ! session_start_wine; then
      say "Wine does not start in $WINEPREFIX"
      return 1
    fi
  fi
  session_unlock
}

# session_open_own DIR [AUDIO_SECONDS]: the session of its own whose state is
# in the folder DIR (an absolute path), opened where it is not open or has
# ended by itself, with its environment and session_runner set for it: its
# programs run as "${session_runner[@]}" wine PROGRAM. Its wineserver ends
# session_server_seconds after its last program, and so does its audio
# server, or AUDIO_SECONDS (-1: when stopped), should no session_end come.
session_open_own() {
  local dir=$1
  session_environment
  mkdir -p "$dir"
  session_lock "$dir/lock" "another program opening the Wine session in $dir"
  export WINEPREFIX="$dir/prefix"
  if ! session_attach "$dir"; then
    session_lock "$session_cache_dir/lock" "another run making the Wine prefix $session_kept_prefix" -s
    session_ready_kept_prefix || return 1
    session_mount_prefix "$dir" || return 1
    session_unlock
  fi
  export XDG_RUNTIME_DIR="$dir/xdg"
  unset PULSE_SERVER
  pactl info >/dev/null 2>&1 || session_start_audio "$XDG_RUNTIME_DIR" "${2:-$session_server_seconds}" || return 1
  # The wineserver that holds the namespace is up; one of a copy may not be.
  if [ ! -f "$dir/namespace" ] || [ -e "$WINEPREFIX/.services-starting" ]; then
    session_start_wine || { say "Wine does not start in $WINEPREFIX"; return 1; }
  fi
  session_unlock
}

# session_attach DIR: answers 0 when the prefix of the session in DIR is
# there, and sets session_runner to run commands in its namespace, where it
# has one, whose wineserver (the pid in DIR/namespace) still runs.
session_attach() {
  local dir=$1 pid=""
  if [ -f "$dir/namespace" ]; then
    read -r pid <"$dir/namespace" || return 1
    # Only in that namespace does the prefix hold the kept prefix's files.
    [ -f "/proc/$pid/root$dir/prefix/system.reg" ] || return 1
    session_runner=(nsenter "--target=$pid" --user --mount --preserve-credentials --)
    if [ "$session_arm64" = 1 ]; then
      session_runner=(env "PATH=$session_arm64_wine_dir/bin:$PATH" QUORBELMITRANE_WINE=arm64 "${session_runner[@]}")
    fi
    return 0
  fi
  [ -f "$dir/prefix/system.reg" ]
}

# The session's prefix, DIR/prefix: the kept prefix seen through an overlay
# whose upper layer, DIR/upper, takes all that the session's programs write
# (a few MB of registry), mounted in a user and mount namespace of its own
# (with what the arm64 Wine needs, for its session). The session's
# wineserver, started in it, holds the namespace, which ends with it;
# DIR/namespace has its pid. Where the machine gives a process no such
# namespace, the session works in a copy of the kept prefix instead (1.3 GB),
# and says so. The caller holds the cache folder's lock.
session_mount_prefix() {
  local dir=$1 pid="" ready inside=()
  rm -rf "$dir/namespace" "$dir/prefix" "$dir/work"
  mkdir -p "$dir/upper" "$dir/work" "$dir/prefix"
  [ "$session_arm64" = 0 ] || inside=("$session_scripts/arm64-wine.sh" --inside)
  # setsid, unshare and the arm64 Wine's set-up each exec the next, so that
  # the pid that bash reports inside is the wineserver's.
  exec {ready}< <(
    session_close_descriptors
    exec setsid unshare --user --map-root-user --mount -- "${inside[@]}" bash -c '
      mount -t overlay overlay -o "lowerdir=$1,upperdir=$2/upper,workdir=$2/work" "$2/prefix" || exit 1
      echo "$$"
      exec wineserver -f "-p$3" </dev/null >/dev/null 2>&1' \
      bash "$session_kept_prefix" "$dir" "$session_server_seconds" </dev/null 2>/dev/null
  )
  read -r pid <&"$ready" || true
  exec {ready}<&-
  if [ -z "$pid" ]; then
    say "this machine gives a process no user namespace with an overlay: the Wine session works in a copy of the kept prefix (1.3 GB) in $dir"
    rm -rf "$dir/upper" "$dir/work" "$dir/prefix"
    cp -a "$session_kept_prefix" "$dir/prefix"
    return
  fi
  echo "$pid" >"$dir/namespace"
  # Its wineserver is up, and Wine's services are yet to be started.
  : >"$dir/prefix/.services-starting"
  session_attach "$dir"
}

# session_end DIR: ends the session of its own in DIR, and removes DIR.
session_end() {
  local dir=$1 prefix=$1/prefix
  [ -d "$dir" ] || return 0
  [ ! -f "$dir/namespace" ] || session_attach "$dir" || prefix=""
  session_stop_servers "$prefix" "$dir/xdg"
  rm -rf "$dir"
}

# session_hold_desktop PROGRAM DIR: starts PROGRAM
# (tests/session/desktop_holder) in the session in the background, with its
# streams on /dev/null, and waits until it has a window (it then makes
# DIR/desktop-held), and so Wine's desktop process is up for it. Programs run
# afterwards find the desktop there instead of starting it with their own
# output streams, which it would keep open for as long as any program uses it.
session_hold_desktop() {
  local ready="$2/desktop-held" tries=0 path
  rm -f "$ready"
  path=$("${session_runner[@]}" winepath -w "$ready")
  (session_close_descriptors; exec "${session_runner[@]}" wine "$1" "$path") </dev/null >/dev/null 2>&1 &
  until [ -e "$ready" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 300 ] || { say "$1 did not get a window on Wine's desktop"; return 1; }
    sleep 0.1
  done
}
