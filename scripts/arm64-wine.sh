#!/usr/bin/env bash
# usage: scripts/arm64-wine.sh [--] COMMAND [ARGUMENT...]
#        scripts/arm64-wine.sh --check
# Runs COMMAND where `wine`, `wineserver`, `wineboot` and `winepath` are
# Debian's arm64 Wine, which runs ARM64 Windows programs on this amd64
# machine under qemu-aarch64; with --check, answers 0 when this machine can,
# and else says why and answers 1.
#
# The arm64 Wine cannot be installed beside the amd64 one (its wine64 package
# would replace the amd64 wine64), so it is set up once, with nothing
# installed for the whole machine: its packages (wine64:arm64 and what it
# needs) are downloaded with apt-get download and unpacked with dpkg -x into
# ${XDG_CACHE_HOME:-~/.cache}/quorbelmitrane/arm64-wine/ (about 370 MB), where
# it is kept like the Wine prefix, and made again when it is missing or half
# made. qemu-user (scripts/install-deps.sh installs it without the
# recommended qemu-user-binfmt) registers no handler for the whole machine.
#
# Wine starts every process by executing its loader again, an aarch64 ELF
# program, which qemu-aarch64 -L alone cannot follow. So COMMAND runs in a
# private user and mount namespace of its own (unshare), which mounts a
# binfmt_misc of its own (Linux 6.7 or later) and registers qemu-aarch64 there
# as the interpreter of aarch64 programs: nothing of it is seen outside, and
# it ends with the last process in it. The arm64 wineserver, also under
# qemu, serves the programs, whichever namespace they run in (the amd64 one
# refuses aa64 clients); scripts/wine-session keeps the arm64 Wine's prefix
# beside the other one, and starts a session of its own through --inside.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/options.sh"

arm64_wine_dir=$options_cache/arm64-wine
arm64_wine_root="$arm64_wine_dir/root"
# Written last when the set-up is done: the version of the Wine unpacked.
arm64_wine_stamp="$arm64_wine_dir/.set-up"
arm64_wine_interpreter=/usr/bin/qemu-aarch64
# The ELF header of an aarch64 program (e_ident, e_type executable or shared
# object, e_machine EM_AARCH64), as Debian's qemu-user-binfmt registers it.
arm64_wine_magic='\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
arm64_wine_mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

# Mounts a binfmt_misc of the namespace's own on the folder $1; run in a
# private user and mount namespace.
arm64_wine_mount_binfmt() {
  mount -t binfmt_misc binfmt_misc "$1"
}

# Says why this machine cannot run the arm64 Wine, or nothing when it can.
arm64_wine_unavailable() {
  if [ ! -x "$arm64_wine_interpreter" ]; then
    echo "$arm64_wine_interpreter is missing (Debian's qemu-user; scripts/install-deps.sh installs it)"
    return
  fi
  local probe
  probe=$(mktemp -d "${TMPDIR:-/tmp}/arm64-wine.XXXXXX")
  if ! unshare --user --map-root-user --mount --fork \
       bash -c "$(declare -f arm64_wine_mount_binfmt); arm64_wine_mount_binfmt \"\$1\"" bash "$probe" \
       >/dev/null 2>&1; then
    echo "this machine gives a process no user namespace with a binfmt_misc of its own" \
         "(Linux $(uname -r); 6.7 or later with user namespaces is needed)"
  fi
  rmdir "$probe"
}

arm64_wine_usable() {
  [ -f "$arm64_wine_stamp" ] && [ -x "$arm64_wine_root/usr/lib/wine/wine64" ]
}

# The packages to unpack, as NAME=VERSION: wine64:arm64 and everything it
# depends on for arm64, as apt would install them.
arm64_wine_packages() {
  apt-get -s install --no-install-recommends wine64:arm64 2>/dev/null |
    awk '$1 == "Inst" { sub(/^\(/, "", $3); print $2 "=" $3 }'
}

# Downloads and unpacks the arm64 Wine's packages into arm64_wine_root, and
# sets arm64_wine_version to the wine64:arm64 unpacked. Every step is checked
# here: the caller runs this as a condition, where set -e does not hold.
arm64_wine_unpack() {
  local sudo=() packages package
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "enabling the arm64 architecture for apt (its packages are downloaded, not installed)"
    "${sudo[@]}" dpkg --add-architecture arm64 || return 1
    "${sudo[@]}" apt-get update -qq || return 1
  fi
  packages=$(arm64_wine_packages)
  if [ -z "$packages" ]; then
    "${sudo[@]}" apt-get update -qq || return 1
    packages=$(arm64_wine_packages)
  fi
  [ -n "$packages" ] || { echo "apt knows no wine64:arm64"; return 1; }
  rm -rf "$arm64_wine_dir" || return 1
  mkdir -p "$arm64_wine_dir/packages" "$arm64_wine_dir/binfmt" "$arm64_wine_dir/bin" || return 1
  # shellcheck disable=SC2086 # one word per package
  (cd "$arm64_wine_dir/packages" && apt-get download $packages) || return 1
  for package in "$arm64_wine_dir/packages"/*.deb; do
    dpkg -x "$package" "$arm64_wine_root" || return 1
  done
  rm -rf "$arm64_wine_dir/packages"
  arm64_wine_version=$(grep -x 'wine64:arm64=.*' <<<"$packages")
}

# Sets the arm64 Wine up in arm64_wine_dir; the caller holds the lock alone.
# What apt and dpkg say is shown only when a step fails.
arm64_wine_set_up() {
  echo "arm64-wine.sh: setting up the arm64 Wine in $arm64_wine_dir (once: a download of 64 MB, about 370 MB unpacked;" \
      "it took 14 to 27 s on a shared 15-core Debian 12 machine, 21 to 23 s on a quiet one, 2026-12-19)"
  local log
  log=$arm64_wine_dir.log
  if ! arm64_wine_unpack >"$log" 2>&1; then
    cat "$log" >&2
    echo "arm64-wine.sh: could not set up the arm64 Wine in $arm64_wine_dir" >&2
    return 1
  fi
  rm -f "$log"
  # Debian's wineserver script names the amd64 server by its absolute path;
  # Wine starts the wineserver beside its loader.
  ln -sf wineserver64 "$arm64_wine_root/usr/lib/wine/wineserver"
  # wine (and wine-stable, which Debian's wineboot and winepath run) and
  # wineserver, found beside the unpacked tree.
  local name
  for name in wine wine-stable; do
    # shellcheck disable=SC2016 # expanded when the wrapper runs
    echo '#!/bin/sh
exec "$(dirname "$0")/../root/usr/lib/wine/wine64" "$@"' >"$arm64_wine_dir/bin/$name"
  done
  # shellcheck disable=SC2016
  echo '#!/bin/sh
exec "$(dirname "$0")/../root/usr/lib/wine/wineserver64" "$@"' >"$arm64_wine_dir/bin/wineserver"
  chmod +x "$arm64_wine_dir/bin"/*
  echo "$arm64_wine_version" >"$arm64_wine_stamp"
}

# The namespace's side: registers the handler, makes the arm64 libraries
# appear where an arm64 program looks for them, puts the arm64 Wine first on
# PATH and runs the command.
arm64_wine_inside() {
  arm64_wine_mount_binfmt "$arm64_wine_dir/binfmt"
  # F: the interpreter is opened now, and so found from any mount namespace.
  printf '%s' ":qemu-aarch64:M::$arm64_wine_magic:$arm64_wine_mask:$arm64_wine_interpreter:F" \
    >"$arm64_wine_dir/binfmt/register"
  # /usr/lib (and so /lib, a link to it) shows the arm64 dynamic loader and
  # libraries beside the machine's own, which come first: a read-only overlay,
  # seen in the namespace alone. (qemu's -L prefix would do it too, but it
  # shows its folder as / to the program, where Wine then finds no drive
  # for the machine's own root: every path would be \\?\unix\....)
  local libraries="/usr/lib:$arm64_wine_root/usr/lib"
  if [ -L /lib ]; then
    libraries+=":$arm64_wine_root/lib"
  else
    mount -t overlay overlay -o "lowerdir=/lib:$arm64_wine_root/lib" /lib
  fi
  mount -t overlay overlay -o "lowerdir=$libraries" /usr/lib
  export PATH="$arm64_wine_dir/bin:$PATH"
  export QUORBELMITRANE_WINE=arm64
  exec "$@"
}

case "${1:-}" in
  --check)
    why=$(arm64_wine_unavailable)
    [ -z "$why" ] || { echo "$why"; exit 1; } ;;
  --inside)
    shift
    arm64_wine_inside "$@" ;;
  "" | -h | --help)
    sed -n '2,7s/^# \{0,1\}//p' "$0"
    [ -n "${1:-}" ] || exit 2 ;;
  *)
    [ "$1" != -- ] || shift
    mkdir -p "${arm64_wine_dir%/*}"
    exec {set_up_lock}>>"$arm64_wine_dir.lock"
    options_lock "$set_up_lock" "another run setting up the arm64 Wine in $arm64_wine_dir"
    arm64_wine_usable || arm64_wine_set_up
    exec {set_up_lock}>&-
    exec unshare --user --map-root-user --mount --fork -- "$0" --inside "$@" ;;
esac
