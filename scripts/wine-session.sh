# Sourced by run.sh and test.sh: a private Wine prefix with a persistent
# wineserver, and a private PulseAudio server with a null sink, both stopped by
# session_stop (set as an EXIT trap by session_start).

session_dir=""
session_pulse_started=0
session_pulse_announced=0

say() { echo "$(basename "$0"): $*" >&2; }

session_stop() {
  if [ "$session_pulse_started" = 1 ]; then
    pulseaudio --kill >/dev/null 2>&1 || true
    session_pulse_started=0
    [ "$session_pulse_announced" = 0 ] || say "stopped the private PulseAudio server"
  fi
  if [ -n "${WINEPREFIX:-}" ] && [ -n "$session_dir" ]; then
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
  fi
  if [ -n "$session_dir" ]; then
    rm -rf "$session_dir"
    session_dir=""
  fi
}

# session_start [--own-audio]: without the flag an audio server that is already
# reachable is used; with it, or when none is, a private one is started.
session_start() {
  session_dir=$(mktemp -d "${TMPDIR:-/tmp}/quorbelmitrane.XXXXXX")
  trap session_stop EXIT
  trap 'exit 130' INT TERM

  if [ "${1:-}" = --own-audio ] || ! pactl info >/dev/null 2>&1; then
    if [ "${1:-}" != --own-audio ]; then
      say "no audio server is reachable: starting a private PulseAudio server with a null sink for this run"
      session_pulse_announced=1
    fi
    export XDG_RUNTIME_DIR="$session_dir/xdg"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    unset PULSE_SERVER
    pulseaudio -n --daemonize=yes --exit-idle-time=-1 --disallow-exit \
      --load="module-null-sink sink_name=quorbelmitrane_null" \
      --load="module-native-protocol-unix" >/dev/null 2>&1
    session_pulse_started=1
    local tries=0
    until pactl info >/dev/null 2>&1; do
      tries=$((tries + 1))
      [ "$tries" -lt 50 ] || { say "the private PulseAudio server did not come up"; return 1; }
      sleep 0.1
    done
  fi

  export WINEPREFIX="$session_dir/wineprefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
  # A persistent server and the services started once: otherwise every
  # program's helpers hold its output open for seconds after it ends.
  (wineserver -p </dev/null >/dev/null 2>&1 &)
  wine cmd /c exit </dev/null >/dev/null 2>&1
}

# session_hold_desktop PROGRAM: starts PROGRAM (tests/support/desktop_holder)
# in the background with its streams on /dev/null, and waits until it has a
# window, and so Wine's desktop process is up for it. Programs run afterwards
# find the desktop there instead of starting it with their own output
# streams, which it would keep open for as long as any program uses it.
session_hold_desktop() {
  local ready="$session_dir/desktop-held" tries=0
  (wine "$1" "$(winepath -w "$ready")" </dev/null >/dev/null 2>&1 &)
  until [ -e "$ready" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 300 ] || { say "$1 did not get a window on Wine's desktop"; return 1; }
    sleep 0.1
  done
}
