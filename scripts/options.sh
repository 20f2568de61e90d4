# shellcheck shell=bash
# Sourced by run.sh, test.sh, bench.sh and the scripts of scripts/: what their
# command lines share, the status of their own failures, and their locks.
#
# A script's own failures (a bad option, an install, a build or a set-up that
# fails, an architecture the machine cannot start) exit with
# options_own_failure, so that a caller can tell them from the statuses of the
# program the script runs. 125 is what env exits with when it fails itself;
# git bisect run reads it as "skip this commit", so that a bisection through
# run.sh or test.sh steps over a commit that does not build.
options_own_failure=125

# The cache folder of the kept Wine prefix, the arm64 Wine and the sessions.
# HOME may be unset (a service, a bare CI job): ~ is then the home in passwd.
options_cache="${XDG_CACHE_HOME:-${HOME:-~}/.cache}/quorbelmitrane"

# What a script says of its own work, on stderr, prefixed with its name.
say() { echo "${0##*/}: $*" >&2; }

# Exits with options_own_failure on the first command that fails, in
# functions too, until `trap - ERR`.
options_fail_as_own() {
  set -E
  trap 'exit "$options_own_failure"' ERR
}

# The architectures, as the presets and dist/ name them, in the order the
# scripts build and test them: x86 and x64 with MinGW-w64's GCC and its
# runtime, arm64 with clang and no C or C++ runtime (cmake/clang-mingw.cmake),
# which Debian has none of for it. So arm64 has no mastervolume.exe, no
# GoogleTest tests (its tests are programs with no C runtime) and no
# benchmark, and it runs in an arm64 Wine of its own (scripts/arm64-wine.sh).
options_arches=(x86 x64 arm64)
options_no_runtime_arches=(arm64)

# options_among WORD LIST...: answers 0 when WORD is one of the LIST.
options_among() {
  local word=$1 item
  shift
  for item in "$@"; do
    [ "$item" != "$word" ] || return 0
  done
  return 1
}

# options_is_arch WORD: answers 0 when WORD is one of options_arches.
options_is_arch() { options_among "$1" "${options_arches[@]}"; }

# options_has_runtime ARCH: answers 0 when ARCH is built with a C and C++ runtime.
options_has_runtime() { ! options_among "$1" "${options_no_runtime_arches[@]}"; }

# options_refuse_no_runtime WHAT: where --arch named an architecture with no
# runtime, says that it has no WHAT and fails as the script's own failure.
options_refuse_no_runtime() {
  if [ -n "$options_arch" ] && ! options_has_runtime "$options_arch"; then
    echo "$(basename "$0"): $options_arch has no $1 (there is no C++ runtime for it here): use --arch x64," \
         "which Windows on ARM runs under emulation" >&2
    exit "$options_own_failure"
  fi
}

# The architectures built with a runtime, in order.
options_runtime_arches=()
for options_arch_word in "${options_arches[@]}"; do
  ! options_has_runtime "$options_arch_word" || options_runtime_arches+=("$options_arch_word")
done
unset options_arch_word

# The architectures that a bad --arch is told of: those the script runs. run.sh
# and bench.sh, which run only those with a runtime, set it to
# options_runtime_arches (they still take the others, to refuse them with
# options_refuse_no_runtime).
options_offered_arches=("${options_arches[@]}")

# options_take_shared "$@": when the first word is a shared option, takes it
# and sets options_taken to the number of words it took, for the caller to
# shift; answers 1 when it is none. The shared options:
#   --arch ARCH, --arch=ARCH    sets options_arch to one of options_arches
options_arch=""
options_taken=0
options_take_shared() {
  local value
  case "${1:-}" in
    --arch)
      [ $# -ge 2 ] || options_refuse --arch "$(options_arch_list) must follow"
      value=$2
      options_taken=2 ;;
    --arch=*) value=${1#--arch=}; options_taken=1 ;;
    *) return 1 ;;
  esac
  options_is_arch "$value" || options_refuse "$value" "--arch takes $(options_arch_list), not"
  options_arch=$value
}

# The architectures offered, as a message names them: "x86, x64 or arm64".
options_arch_list() {
  local words="" arch
  for arch in "${options_offered_arches[@]:0:${#options_offered_arches[@]}-1}"; do
    words+="${words:+, }$arch"
  done
  echo "${words:+$words or }${options_offered_arches[-1]}"
}

# options_refuse WORD [WHAT]: the script's own failure for a word of its
# command line that it does not take: one line on stderr that names it, then
# options_own_failure, before anything is installed, built or run. WHAT says
# what is wrong with it (a missing or bad value); by default it is an unknown
# option, or an unexpected argument when it does not start with -.
options_refuse() {
  local what=${2:-}
  if [ -z "$what" ]; then
    case "$1" in -*) what="unknown option" ;; *) what="unexpected argument" ;; esac
  fi
  echo "$(basename "$0"): $what ${1@Q} (see $0 --help)" >&2
  exit "$options_own_failure"
}

# options_lock FD WHAT [-s]: takes the lock open on the descriptor FD
# (exclusive, or shared with -s), as runs started together take turns. When
# another run holds it for more than a second, says once on stderr what this
# one waits for ("waiting for WHAT"), as build tools do with a locked build
# folder; a run that waits a moment says nothing. No wait is for ever: after
# options_lock_minutes, the run gives up, saying so, as its own failure.
options_lock_minutes=30
options_lock() {
  flock -w 1 ${3:-} "$1" && return 0
  echo "${0##*/}: waiting for $2 (at most $options_lock_minutes min)" >&2
  flock -w $((options_lock_minutes * 60)) ${3:-} "$1" && return 0
  echo "${0##*/}: gave up waiting for $2 after $options_lock_minutes min" >&2
  exit "$options_own_failure"
}

# A build tree is made anew where what takes effect only in a new cache changed
# since it was configured: the files that it listed then in cache-inputs.txt
# (cmake/common.cmake) and the cmake on PATH, each by its size, time (to the
# nanosecond: an edit within the second of a configure counts) and inode
# (dpkg replaces the files of a package it upgrades), as stat prints them in
# options_cache_format. options_record_cache_inputs TREE keeps their states in
# TREE/cache-inputs.stamp once TREE is configured; options_cache_inputs_changed
# TREE answers 0 where they are no longer those, or were never kept.
options_cache_format='%n\t%s %.9Y %i\n'
options_cache_inputs_state() {
  local inputs=()
  hash cmake 2>/dev/null || true  # (none: the configure says so)
  [ ! -f "$1/cache-inputs.txt" ] || mapfile -t inputs <"$1/cache-inputs.txt"
  stat -L --printf "$options_cache_format" -- "${BASH_CMDS[cmake]-cmake}" "${inputs[@]}" 2>/dev/null || true
}
options_record_cache_inputs() { options_cache_inputs_state "$1" >"$1/cache-inputs.stamp"; }
options_cache_inputs_changed() {
  local kept=""
  [ ! -f "$1/cache-inputs.stamp" ] || IFS= read -r -d '' kept <"$1/cache-inputs.stamp" || true
  [ "$kept" != "$(options_cache_inputs_state "$1")"$'\n' ]
}
