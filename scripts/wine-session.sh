# Sourced by run.sh, test.sh, bench.sh, scripts/run-in-wine.sh and the tests'
# tests/session/wine_session.sh: a Wine prefix with a persistent wineserver,
# and a private PulseAudio server with a null sink when one is asked for or
# none is reachable; session_stop (set as an EXIT trap by session_start) stops
# what the run started, and session_close what session_open opened.
#
# Making a Wine prefix takes half a minute, so one is made once and kept in
# session_kept_prefix, made again when it is missing, half made or made by
# another Wine. run.sh works in it, with its wineserver and, when no audio
# server of the user's is reachable, a private PulseAudio server kept beside
# it, both ending by themselves a while after the last run; bench.sh and the
# tests each work in a copy of their own, with servers of their own, so that
# their runs share nothing. session_cache_dir/lock keeps runs that start
# together in step.

# HOME may be unset (a service, a bare CI job): then the home of the user in passwd.
session_home=${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}
session_cache_dir="${XDG_CACHE_HOME:-$session_home/.cache}/quorbelmitrane"
session_kept_prefix="$session_cache_dir/wineprefix"
# In the arm64 Wine's namespace (scripts/arm64-wine.sh), wine is that Wine,
# and its prefix is kept beside the other.
session_in_arm64_wine=0
if [ "${QUORBELMITRANE_WINE:-}" = arm64 ]; then
  session_in_arm64_wine=1
  session_kept_prefix+=-arm64
fi
# Written last when the kept prefix is made: the version of the Wine that made it.
session_kept_stamp="$session_kept_prefix/.made-by"
# How long making it took, as measured (the figure that --help and the message quote).
session_kept_prefix_took="16 to 38 s on a shared 15-core Debian 12 machine"
# The kept prefix's wineserver and Wine's services, and the kept audio server,
# stay up this long after a run.sh, so that the next one starts at once; then
# they end by themselves.
session_kept_server_seconds=60
# The kept PulseAudio server's XDG_RUNTIME_DIR: its socket is pulse/native there.
session_kept_audio_dir="$session_cache_dir/audio"
# There while Wine's services are being started under the kept wineserver: a
# start that was interrupted is made again by the next run. In the prefix, as
# each kept prefix (the arm64 one too) has a wineserver and services of its own.
session_kept_services_starting="$session_kept_prefix/.services-starting"

# Wine's launcher starts every program through its 32-bit loader when wine32
# is installed. A kernel whose 32-bit emulation is off (booted with
# ia32_emulation=off: "Exec format error") cannot start that loader, while the
# 64-bit loader still runs 64-bit programs: there wine (and wineboot and
# winepath, which go through wine-stable) is the 64-bit loader, and
# session_runs_x86 is 0, so that callers leave x86 programs alone.
# Found when this file is sourced, and again by session_choose_arches, which
# the scripts call after installing Wine, where there was none: a fresh machine
# has none before. session_wine_kind is what the kept prefix's stamp says: the
# Wine version, and whether it is the 64-bit loader alone or the arm64 Wine.
# (Every run.sh sources this file: what it can find without starting a
# program, it does.)
session_scripts=${BASH_SOURCE[0]%/*}
[[ $session_scripts = /* ]] || session_scripts=$PWD/$session_scripts
session_wine64_only=$session_scripts/wine64-only
session_no_x86="this machine cannot start 32-bit programs (its kernel's 32-bit emulation is off)"
session_find_wine() {
  session_runs_x86=1
  if [ "$session_in_arm64_wine" = 1 ]; then
    session_wine_kind="$(wine --version 2>/dev/null || true) arm64"
    return 0
  fi
  session_wine_kind=$(/usr/lib/wine/wine --version 2>/dev/null) && return 0
  session_wine_kind=""
  if [ -x /usr/lib/wine/wine64 ]; then
    session_runs_x86=0
    case ":$PATH:" in *":$session_wine64_only:"*) ;; *) PATH="$session_wine64_only:$PATH" ;; esac
    export WINELOADER=/usr/lib/wine/wine64
    session_wine_kind="$(/usr/lib/wine/wine64 --version 2>/dev/null || true) 64-bit only"
  fi
}
session_find_wine

# session_cannot_run ARCH: answers 0, with the reason in session_why_not,
# when this machine cannot run the programs of ARCH: x86 where it cannot start
# 32-bit programs, arm64 where it cannot give the arm64 Wine a namespace of its
# own (scripts/arm64-wine.sh).
session_cannot_run() {
  session_why_not=""
  case "$1" in
    x86) [ "$session_runs_x86" = 1 ] || session_why_not=$session_no_x86 ;;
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
  [ -n "$session_wine_kind" ] || session_find_wine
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
# 1: say also how the run is served (run.sh -v); otherwise that is said only
# when the kept prefix is made, the first run's set-up.
session_verbose=0

session_dir=""
session_lock_fd=""
session_own_wineserver=0
session_pulse_started=0

say() { echo "$(basename "$0"): $*" >&2; }

session_stop() {
  if [ "$session_pulse_started" = 1 ]; then
    session_stop_audio "$XDG_RUNTIME_DIR"
    session_pulse_started=0
  fi
  if [ "$session_own_wineserver" = 1 ]; then
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    session_own_wineserver=0
  fi
  if [ -n "$session_dir" ]; then
    rm -rf "$session_dir"
    session_dir=""
  fi
}

# Runs a command with its streams on /dev/null and without the session's lock:
# the wineserver and Wine's services that it may start outlive it, and would
# otherwise hold the caller's output open, and the lock, for as long as they run.
# (Once session_start has closed the lock, closing it again here does nothing.)
session_detached() {
  if [ -n "$session_lock_fd" ]; then
    "$@" </dev/null >/dev/null 2>&1 {session_lock_fd}>&-
  else
    "$@" </dev/null >/dev/null 2>&1
  fi
}

session_kept_prefix_usable() {
  local made_by=""
  [ -f "$session_kept_prefix/system.reg" ] &&
    [ -d "$session_kept_prefix/drive_c/windows/system32" ] &&
    [ -f "$session_kept_stamp" ] && read -r made_by <"$session_kept_stamp" &&
    [ "$made_by" = "$session_wine_kind" ]
}

# Makes the kept prefix anew; the caller holds the lock alone.
session_make_kept_prefix() {
  say "making the Wine prefix $session_kept_prefix (once; it took $session_kept_prefix_took)"
  if [ -d "$session_kept_prefix" ]; then
    WINEPREFIX="$session_kept_prefix" session_detached wineserver -k || true
    rm -rf "$session_kept_prefix"
  fi
  # wineboot returns while the prefix is still being set up; a 32-bit COM
  # program started before that ends was seen to hang.
  if ! WINEPREFIX="$session_kept_prefix" session_detached wineboot -i ||
     ! WINEPREFIX="$session_kept_prefix" session_detached wineserver -w; then
    say "wineboot could not make the Wine prefix $session_kept_prefix"
    return 1
  fi
  echo "$session_wine_kind" >"$session_kept_stamp"
}

# A persistent wineserver for $WINEPREFIX ($1 seconds after the last program,
# or until stopped when $1 is empty), and Wine's services, both started here
# with their streams on /dev/null: otherwise every program's helpers hold its
# output open for seconds after it ends. Fails when Wine cannot run a program.
session_start_wine() {
  # It answers 2 when the prefix's wineserver is already up.
  session_detached wineserver "-p$1" || true
  session_detached wine cmd /c exit
}

# The kept prefix's wineserver, persistent for session_kept_server_seconds
# after the last program, and Wine's services, started as session_start_wine
# does where the wineserver was not up or their start was interrupted: a
# program that started them itself would hand them its output, which they hold
# open for as long as they run. The caller holds the lock alone.
session_start_kept_wine() {
  local status=0
  session_detached wineserver "-p$session_kept_server_seconds" || status=$?
  if [ "$status" != 2 ] || [ -e "$session_kept_services_starting" ]; then
    : >"$session_kept_services_starting"
    session_detached wine cmd /c exit || return 1
    rm -f "$session_kept_services_starting"
  fi
}

# A private PulseAudio server with a null sink, its socket in the folder $1
# (made here), which becomes XDG_RUNTIME_DIR; it ends $2 seconds after its
# last client left, or when killed when $2 is -1.
session_start_private_audio() {
  export XDG_RUNTIME_DIR="$1"
  # A Unix socket's path holds at most 107 bytes.
  if [ ${#XDG_RUNTIME_DIR} -gt 94 ]; then
    say "$XDG_RUNTIME_DIR is too long a path for PulseAudio's socket: set XDG_CACHE_HOME to a shorter one"
    return 1
  fi
  [ -d "$XDG_RUNTIME_DIR" ] || mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  unset PULSE_SERVER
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

# Stops the private PulseAudio server whose XDG_RUNTIME_DIR is $1, and waits
# until it has ended: on its way out it writes into that folder, which the
# caller may be about to remove.
session_stop_audio() {
  local pid
  pid=$(session_audio_pid "$1")
  XDG_RUNTIME_DIR="$1" pulseaudio --kill >/dev/null 2>&1 || true
  session_wait_until_ended "$pid"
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

# Whether an audio server of the user's is reachable. Where XDG_RUNTIME_DIR is
# unset, PulseAudio's client makes a folder of its own under TMPDIR to look
# in: this one makes it in the cache folder instead.
session_user_audio_reachable() {
  TMPDIR="$session_cache_dir" pactl info >/dev/null 2>&1
}

# The private PulseAudio server kept beside the kept prefix, started when it is
# not up. Asking it, as a client, starts its idle time anew, so that it is
# still up when the program comes; one that does not answer but runs is on
# its way out, at the end of its idle time: it is left to end first, since a
# new one would find its pid file. The caller holds the lock alone.
session_start_kept_audio() {
  export XDG_RUNTIME_DIR="$session_kept_audio_dir"
  unset PULSE_SERVER
  pactl info >/dev/null 2>&1 && return 0
  session_wait_until_ended "$(session_audio_pid "$XDG_RUNTIME_DIR")"
  session_start_private_audio "$XDG_RUNTIME_DIR" "$session_kept_server_seconds"
}

# session_start [--own-audio] [--kept-prefix]: without --own-audio an audio
# server of the user's that is reachable is used, and where none is, the
# private one kept beside the kept prefix, which ends by itself
# session_kept_server_seconds after its last client; with --own-audio, a
# private one of the run's own, which session_stop ends. With --kept-prefix the
# run works in the kept prefix itself and leaves its wineserver up for
# session_kept_server_seconds; without, in a copy of its own, whose wineserver
# session_stop ends. Nothing of a run with --kept-prefix alone stays in TMPDIR
# but the kept wineserver's own folder (Debian's Wine keeps it there).
session_start() {
  local own_audio=0 kept=0 option private_audio=0
  for option in "$@"; do
    case "$option" in
      --own-audio) own_audio=1 ;;
      --kept-prefix) kept=1 ;;
      *) say "session_start: unknown option $option"; return 2 ;;
    esac
  done
  trap session_stop EXIT
  trap 'exit 130' INT TERM
  # Only a session of its own has a folder of its own (under TMPDIR, removed
  # by session_stop): a copy of the kept prefix, and its audio server's.
  if [ "$kept" = 0 ] || [ "$own_audio" = 1 ]; then
    session_dir=$(mktemp -d "${TMPDIR:-/tmp}/quorbelmitrane.XXXXXX")
  fi

  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
  [ -d "$session_cache_dir" ] || mkdir -p "$session_cache_dir"
  [ "$own_audio" = 1 ] || session_user_audio_reachable || private_audio=1
  # The lock is held alone to check and make the kept prefix and to start its
  # servers, and shared to copy it: runs that start together wait for one
  # another only that long, and start no server twice.
  exec {session_lock_fd}>>"$session_cache_dir/lock"
  flock "$session_lock_fd"
  local made=0
  session_kept_prefix_usable || { session_make_kept_prefix || return 1; made=1; }
  if [ "$own_audio" = 1 ]; then
    session_pulse_started=1
    session_start_private_audio "$session_dir/xdg" -1 || return 1
  elif [ "$private_audio" = 1 ]; then
    session_start_kept_audio || return 1
    if [ "$made" = 1 ] || [ "$session_verbose" = 1 ]; then
      say "no audio server is reachable: a private PulseAudio server with a null sink serves this run"
    fi
  fi
  if [ "$kept" = 1 ]; then
    export WINEPREFIX="$session_kept_prefix"
    if ! session_start_kept_wine; then
      say "Wine does not start in the kept prefix"
      session_make_kept_prefix
      if ! session_start_kept_wine; then
        say "Wine does not start in $WINEPREFIX"
        return 1
      fi
    fi
    exec {session_lock_fd}>&-
  else
    flock -s "$session_lock_fd"
    export WINEPREFIX="$session_dir/wineprefix"
    cp -a "$session_kept_prefix" "$WINEPREFIX"
    exec {session_lock_fd}>&-
    session_own_wineserver=1
    session_start_wine "" || { say "Wine does not start in $WINEPREFIX"; return 1; }
  fi
}

# session_hold_desktop PROGRAM DIR: starts PROGRAM
# (tests/session/desktop_holder) in the background with its streams on
# /dev/null, and waits until it has a window (it then makes DIR/desktop-held),
# and so Wine's desktop process is up for it. Programs run afterwards find the
# desktop there instead of starting it with their own output streams, which it
# would keep open for as long as any program uses it.
session_hold_desktop() {
  local ready="$2/desktop-held" tries=0
  rm -f "$ready"
  (wine "$1" "$(winepath -w "$ready")" </dev/null >/dev/null 2>&1 &)
  until [ -e "$ready" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 300 ] || { say "$1 did not get a window on Wine's desktop"; return 1; }
    sleep 0.1
  done
}

# A session that outlives the program that opens it, for ctest (see
# tests/session/): its state in the folder $1, a copy of the kept prefix with
# a wineserver of its own and a private PulseAudio server. The first program
# that needs it opens it and the others find it open; session_close ends it.
# Should no one close it (a ctest -N lists the tests, which runs each test
# program), its wineserver and audio server end a minute after their last
# program.
session_open() {
  local dir=$1 copy_fd
  mkdir -p "$dir" "$session_cache_dir"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$dir/prefix-copied" ]; then
    exec {session_lock_fd}>>"$session_cache_dir/lock"
    flock "$session_lock_fd"
    session_kept_prefix_usable || session_make_kept_prefix || return 1
    exec {session_lock_fd}>&-
  fi
  # The session's own lock, which the servers started under it must not keep.
  exec {session_lock_fd}>>"$dir/lock"
  flock "$session_lock_fd"
  export WINEPREFIX="$dir/prefix"
  export XDG_RUNTIME_DIR="$dir/xdg"
  if [ ! -f "$dir/prefix-copied" ]; then
    exec {copy_fd}<"$session_cache_dir/lock"
    flock -s "$copy_fd"
    rm -rf "$WINEPREFIX"
    cp -a "$session_kept_prefix" "$WINEPREFIX"
    exec {copy_fd}<&-
    touch "$dir/prefix-copied"
  fi
  if ! pactl info >/dev/null 2>&1; then
    session_start_private_audio "$XDG_RUNTIME_DIR" 60 || return 1
  fi
  # A wineserver that was not up (it answers 2 when it is) and Wine's
  # services, started with their streams on /dev/null.
  if session_detached wineserver -p60; then
    session_detached wine cmd /c exit
  fi
  exec {session_lock_fd}>&-
  session_lock_fd=""
}

session_close() {
  local dir=$1
  [ -d "$dir" ] || return 0
  session_stop_audio "$dir/xdg"
  if [ -d "$dir/prefix" ]; then
    WINEPREFIX="$dir/prefix" wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX="$dir/prefix" wineserver -w >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}
