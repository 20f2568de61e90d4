#!/usr/bin/env bash
# usage: scripts/arm64-wine.sh [--] COMMAND [ARGUMENT...]
#        scripts/arm64-wine.sh --check
# Runs COMMAND where `wine`, `wineserver`, `wineboot` and `winepath` are
# Debian's arm64 Wine, which runs ARM64 Windows programs on this amd64 machine
# under qemu-aarch64; with --check, answers 0 where this machine can, and else
# says why and answers 1.
#
# The arm64 Wine cannot be installed beside the amd64 one (its wine64 package
# would replace the amd64 wine64), so it is set up once with nothing installed
# for the whole machine: wine64:arm64 and what it needs are downloaded with
# apt-get download and unpacked with dpkg -x into
# ${XDG_CACHE_HOME:-~/.cache}/quorbelmitrane/arm64-wine/ (about 370 MB).
# Wine starts each process by executing its loader again, an aarch64 ELF
# program, which qemu-aarch64 -L alone cannot follow: so COMMAND runs in a
# user and mount namespace of its own, which registers qemu-aarch64 as the
# interpreter of aarch64 programs in a binfmt_misc of its own (Linux 6.7 or
# later; qemu-user is installed without qemu-user-binfmt, which would do it
# for the whole machine). The arm64 wineserver, under qemu too, serves the
# programs (the amd64 one refuses aa64 clients). scripts/wine-session starts
# its sessions of their own through --inside.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/options.sh"

dir=$options_cache/arm64-wine
root=$dir/root
stamp=$dir/.set-up  # written last: the version of the Wine unpacked
interpreter=/usr/bin/qemu-aarch64

# Says why this machine cannot run the arm64 Wine, or nothing where it can.
unavailable() {
  local probe
  [ -x "$interpreter" ] ||
    { echo "$interpreter is missing (Debian's qemu-user; scripts/install-deps.sh installs it)"; return; }
  # Its commands are found on PATH, which cannot name a folder with a colon.
  [[ $dir != *:* ]] || { echo "its folder $dir holds a colon, which PATH cannot: set XDG_CACHE_HOME to another one"; return; }
  probe=$(mktemp -d "${TMPDIR:-/tmp}/arm64-wine.XXXXXX")
  unshare --user --map-root-user --mount --fork mount -t binfmt_misc binfmt_misc "$probe" >/dev/null 2>&1 ||
    echo "this machine gives a process no user namespace with a binfmt_misc of its own" \
         "(Linux $(uname -r); 6.7 or later with user namespaces is needed)"
  rmdir "$probe"
}

# Downloads wine64:arm64 and what it needs for arm64, as apt would install
# them, and unpacks them into root; prints the wine64:arm64 unpacked. Each
# step is checked: the caller runs this as a condition, where set -e is off.
unpack() {
  local sudo=() packages package
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "enabling the arm64 architecture for apt (its packages are downloaded, not installed)" >&2
    "${sudo[@]}" dpkg --add-architecture arm64 || return 1
    "${sudo[@]}" apt-get update -qq || return 1
  fi
  for try in 1 2; do
    packages=$(apt-get -s install --no-install-recommends wine64:arm64 2>/dev/null |
               awk '$1 == "Inst" { sub(/^\(/, "", $3); print $2 "=" $3 }')
    [ -z "$packages" ] && [ "$try" = 1 ] || break
    "${sudo[@]}" apt-get update -qq || return 1
  done
  [ -n "$packages" ] || { echo "apt knows no wine64:arm64" >&2; return 1; }
  rm -rf "$dir" && mkdir -p "$dir/packages" "$dir/binfmt" "$dir/bin" || return 1
  # shellcheck disable=SC2086 # one word per package
  (cd "$dir/packages" && apt-get download $packages) >&2 || return 1
  for package in "$dir/packages"/*.deb; do dpkg -x "$package" "$root" || return 1; done
  rm -rf "$dir/packages"
  grep -x 'wine64:arm64=.*' <<<"$packages"
}

# Sets the arm64 Wine up in dir; the caller holds its lock. What apt and dpkg
# say is shown only where a step fails.
set_up() {
  say "setting up the arm64 Wine in $dir (once: a download of 64 MB, about 370 MB unpacked;" \
      "it took 14 to 27 s on a shared 15-core Debian 12 machine, 21 to 23 s on a quiet one, 2026-12-19)"
  local version name
  if ! version=$(unpack 2>"$dir.log"); then
    cat "$dir.log" >&2
    say "could not set up the arm64 Wine in $dir"
    return 1
  fi
  rm -f "$dir.log"
  # Debian's wineserver script names the amd64 server by its absolute path;
  # Wine starts the wineserver beside its loader. wine-stable is what
  # Debian's wineboot and winepath run.
  ln -sf wineserver64 "$root/usr/lib/wine/wineserver"
  for name in wine wine-stable wineserver; do
    # shellcheck disable=SC2016 # expanded when the wrapper runs
    printf '#!/bin/sh\nexec "$(dirname "$0")/../root/usr/lib/wine/%s" "$@"\n' \
      "$([ "$name" = wineserver ] && echo wineserver64 || echo wine64)" >"$dir/bin/$name"
  done
  chmod +x "$dir/bin"/*
  echo "$version" >"$stamp"
}

# The namespace's side: registers the interpreter (F: opened now, so found
# from any mount namespace) for the ELF header of an aarch64 program, as
# Debian's qemu-user-binfmt does; shows the arm64 loader and libraries in
# /usr/lib (and /lib, where it is a folder) beside the machine's own, which
# come first, in a read-only overlay seen in the namespace alone (qemu's -L
# prefix would show its folder as / to the program, where Wine would find no
# drive for the machine's own root); puts the arm64 Wine first on PATH; and
# runs the command. The layers are named from root, so that no comma or
# colon of its path can split the mount's options.
inside() {
  mount -t binfmt_misc binfmt_misc "$dir/binfmt"
  printf '%s' ":qemu-aarch64:M::\\x7fELF\\x02\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\xb7\\x00:\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:$interpreter:F" \
    >"$dir/binfmt/register"
  (cd "$root"
   if [ -L /lib ]; then
     mount -t overlay overlay -o lowerdir=/usr/lib:usr/lib:lib /usr/lib
   else
     mount -t overlay overlay -o lowerdir=/lib:lib /lib
     mount -t overlay overlay -o lowerdir=/usr/lib:usr/lib /usr/lib
   fi)
  export PATH="$dir/bin:$PATH" QUORBELMITRANE_WINE=arm64
  exec "$@"
}

case "${1:-}" in
  --check)
    why=$(unavailable)
    [ -z "$why" ] || { echo "$why"; exit 1; } ;;
  --inside) shift; inside "$@" ;;
  "" | -h | --help)
    sed -n '2,7s/^# \{0,1\}//p' "$0"
    [ -n "${1:-}" ] || exit 2 ;;
  *)
    [ "$1" != -- ] || shift
    mkdir -p "${dir%/*}"
    exec {set_up_lock}>>"$dir.lock"
    options_lock "$set_up_lock" "another run setting up the arm64 Wine in $dir"
    [ -f "$stamp" ] && [ -x "$root/usr/lib/wine/wine64" ] || set_up
    exec {set_up_lock}>&-
    exec unshare --user --map-root-user --mount --fork -- "$0" --inside "$@" ;;
esac
