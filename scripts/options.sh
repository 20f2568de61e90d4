# shellcheck shell=bash
# Sourced by run.sh, test.sh, bench.sh and scripts/: what their command lines
# share, the status of their own failures, and their locks.
#
# A script's own failures (a bad option, an install, a build or a set-up that
# fails, an architecture the machine cannot start) exit 125, so that a caller
# can tell them from the statuses of the program the script runs: 125 is what
# env exits with when it fails itself, and git bisect run reads it as "skip
# this commit", so that a bisection through run.sh or test.sh steps over a
# commit that does not build.
options_own_failure=125
options_fail_as_own() {  # (until `trap - ERR`, in functions too)
  set -E
  trap 'exit "$options_own_failure"' ERR
}
say() { echo "${0##*/}: $*" >&2; }

# The cache folder of the kept Wine prefix, the arm64 Wine and the sessions.
# HOME may be unset (a service, a bare CI job): ~ is then the home in passwd.
options_cache="${XDG_CACHE_HOME:-${HOME:-~}/.cache}/quorbelmitrane"

# The architectures, as the presets and dist/ name them, in the order the
# scripts build and test them: x86 and x64 with MinGW-w64's GCC and its
# runtime, arm64 with clang and no C or C++ runtime, which Debian has none of
# for it (cmake/clang-mingw.cmake). So arm64 has no mastervolume.exe, no
# GoogleTest tests (its tests are programs with no C runtime) and no
# benchmark, and it runs in an arm64 Wine of its own (scripts/arm64-wine.sh).
# A bad --arch is told of the ones the script runs (options_offered_arches:
# run.sh and bench.sh offer those with a runtime).
options_arches=(x86 x64 arm64)
options_no_runtime_arches=(arm64)
options_is_arch() { [[ " ${options_arches[*]} " = *" $1 "* ]]; }
options_has_runtime() { [[ " ${options_no_runtime_arches[*]} " != *" $1 "* ]]; }
options_runtime_arches=()
for options_word in "${options_arches[@]}"; do
  ! options_has_runtime "$options_word" || options_runtime_arches+=("$options_word")
done
options_offered_arches=("${options_arches[@]}")
options_arch_list() {  # "x86, x64 or arm64"
  local words=${options_offered_arches[*]}
  words=${words// /, }
  echo "${words%, *} or ${words##*, }"
}
# Where --arch named an architecture with no runtime: it has no $1.
options_refuse_no_runtime() {
  [ -n "$options_arch" ] && ! options_has_runtime "$options_arch" || return 0
  say "$options_arch has no $1 (there is no C++ runtime for it here): use --arch x64, which Windows on ARM runs under emulation"
  exit "$options_own_failure"
}

# options_take_shared "$@": where the first word is a shared option, takes it
# and sets options_taken to the number of words it took, for the caller to
# shift; answers 1 where it is none. The shared one: --arch ARCH (--arch=ARCH).
options_arch=""
options_taken=0
options_take_shared() {
  local value
  case "${1:-}" in
    --arch)
      [ $# -ge 2 ] || options_refuse --arch "$(options_arch_list) must follow"
      value=$2 options_taken=2 ;;
    --arch=*) value=${1#--arch=} options_taken=1 ;;
    *) return 1 ;;
  esac
  options_is_arch "$value" || options_refuse "$value" "--arch takes $(options_arch_list), not"
  options_arch=$value
}

# options_refuse WORD [WHAT]: a word of the command line that the script does
# not take: one line on stderr naming it, before anything is installed, built
# or run. WHAT says what is wrong (by default an unknown option, or an
# unexpected argument where it does not start with -).
options_refuse() {
  local what=${2:-unexpected argument}
  [ -n "${2:-}" ] || [[ $1 != -* ]] || what="unknown option"
  echo "${0##*/}: $what ${1@Q} (see $0 --help)" >&2
  exit "$options_own_failure"
}

# options_lock FD WHAT [-s]: takes the lock open on the descriptor FD
# (exclusive, or shared with -s), as runs started together take turns. Where
# another run holds it for more than a second, says once what this one waits
# for, as build tools do with a locked build folder; after 30 minutes it
# gives up, saying so, as its own failure: no wait is for ever.
options_lock() {
  flock -w 1 ${3:-} "$1" && return 0
  say "waiting for $2 (at most 30 min)"
  flock -w 1800 ${3:-} "$1" && return 0
  say "gave up waiting for $2 after 30 min"
  exit "$options_own_failure"
}

# A build tree is made anew where what takes effect only in a new cache changed
# since it was configured (CMake configures a tree again for a changed
# CMakeLists.txt, but keeps the compilers it found and what they built): the
# files the tree listed in cache-inputs.txt (cmake/common.cmake) and the cmake
# on PATH, each by its size, time (to the nanosecond: an edit within the second
# of a configure counts) and inode (dpkg replaces the files of a package it
# upgrades). options_record_cache_inputs TREE keeps them once TREE is
# configured; options_cache_inputs_changed TREE answers 0 where they changed.
options_cache_inputs_state() {
  local inputs=()
  hash cmake 2>/dev/null || true  # (none: the configure says so)
  [ ! -f "$1/cache-inputs.txt" ] || mapfile -t inputs <"$1/cache-inputs.txt"
  stat -L --printf '%n\t%s %.9Y %i\n' -- "${BASH_CMDS[cmake]-cmake}" "${inputs[@]}" 2>/dev/null || true
}
options_record_cache_inputs() { options_cache_inputs_state "$1" >"$1/cache-inputs.stamp"; }
options_cache_inputs_changed() {
  local kept=""
  [ ! -f "$1/cache-inputs.stamp" ] || IFS= read -r -d '' kept <"$1/cache-inputs.stamp" || true
  [ "$kept" != "$(options_cache_inputs_state "$1")"$'\n' ]
}
