# shellcheck shell=bash
# Sourced by run.sh, test.sh, bench.sh and scripts/build-dist.sh: what their
# command lines share.
#
# A script's own failures (a bad option, an install, a build or a set-up that
# fails, an architecture the machine cannot start) exit with
# options_own_failure (125, as env and git bisect run use it for "the tool
# itself failed"), so that a caller can tell them from the statuses of the
# program the script runs.
options_own_failure=125

# The architectures that the scripts build, as the presets and dist/ name them.
options_arches=(x86 x64)

# Exits with options_own_failure on the first command that fails, in
# functions too, until `trap - ERR`.
options_fail_as_own() {
  set -E
  trap 'exit "$options_own_failure"' ERR
}

# options_take_shared "$@": when the first word is a shared option, takes it
# and sets options_taken to the number of words it took, for the caller to
# shift; answers 1 when it is none. The shared options:
#   --arch x86|x64, --arch=x86|x64    sets options_arch
options_arch=""
options_taken=0
options_take_shared() {
  local value
  case "${1:-}" in
    --arch) value=${2:-}; options_taken=2 ;;
    --arch=*) value=${1#--arch=}; options_taken=1 ;;
    *) return 1 ;;
  esac
  case "$value" in
    x86 | x64) options_arch=$value ;;
    *) echo "$(basename "$0"): --arch takes x86 or x64" >&2; exit "$options_own_failure" ;;
  esac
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
