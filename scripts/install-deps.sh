#!/usr/bin/env bash
# Installs, on Debian 12, whatever the build and the tests need and is missing:
# the MinGW-w64 cross compilers, CMake and Ninja, llvm-dlltool (for the MSVC-style import
# library), clang and lld-link (for the tests' MSVC-style host), zip and git
# (the release zips, dated by the commit), unzip (zipinfo, for the tests),
# GoogleTest's sources, Wine (64-bit and its 32-bit part), PulseAudio, jq
# (bench.sh's JSON of both architectures), clang, lld and LLVM 19 (the arm64
# build) and qemu-user (the arm64 Wine, which scripts/arm64-wine.sh downloads;
# without its recommended qemu-user-binfmt, which would register handlers for
# the whole machine). Runs as root or through sudo.
set -euo pipefail

packages=(
  cmake
  ninja-build
  g++-mingw-w64-i686
  g++-mingw-w64-x86-64
  binutils-mingw-w64-i686
  binutils-mingw-w64-x86-64
  llvm
  clang
  lld
  zip
  unzip
  git
  googletest
  wine
  wine64
  wine32:i386
  pulseaudio
  pulseaudio-utils
  libpulse0:i386
  jq
  clang-19
  lld-19
  llvm-19
  qemu-user
)

# Run before every run.sh, so it has to be quick: one query when all is
# there, whose answer is then a line "installed" for each package named, and
# none while dpkg's database has not changed since a query found them all.
# dpkg rewrites its status file at every change (and until then adds to its
# updates folder). The record of a query that found them all, written with
# each of them dated as it was, is trusted while both keep those dates to the
# nanosecond: it holds for that database only, and a build/ that outlives its
# machine (mounted into a fresh container, restored from a cache) meets
# another database, and queries it. (The dates are compared with test's -nt
# and -ot, which start no program.)
checked=${BASH_SOURCE[0]%/*}/../build/installed-packages
dpkg_dir=${DPKG_ADMINDIR:-/var/lib/dpkg}
same_date() { ! [ "$1" -nt "$2" ] && ! [ "$1" -ot "$2" ]; }
if same_date "$checked" "$dpkg_dir/status" && same_date "$checked.updates" "$dpkg_dir/updates" &&
   read -r listed <"$checked" && [ "$listed" = "${packages[*]}" ]; then
  exit 0
fi
# The record of this query, dated as dpkg's files are before it (a change
# since is then seen at the next run), under names of its own: runs started
# together each write theirs, and rename it once complete.
record=""
if [ -d "${checked%/*}" ]; then
  record=$checked.$$
  echo "${packages[*]}" >"$record"
  if ! touch -r "$dpkg_dir/status" "$record" || ! touch -r "$dpkg_dir/updates" "$record.updates"; then
    rm -f "$record" "$record.updates"
    record=""
  fi
fi
statuses=$(dpkg-query -W -f='${db:Status-Status}\n' "${packages[@]}" 2>/dev/null) || true
printf -v all_installed 'installed\n%.0s' "${packages[@]}"
if [ "$statuses" = "${all_installed%$'\n'}" ]; then
  [ -z "$record" ] || { mv -f "$record.updates" "$checked.updates" && mv -f "$record" "$checked"; }
  exit 0
fi
[ -z "$record" ] || rm -f "$record" "$record.updates"

# Which are missing. dpkg names a package of the machine's own architecture
# with or without it.
installed=$(dpkg-query -W -f='${db:Status-Status} ${binary:Package}\n' "${packages[@]}" 2>/dev/null |
            awk '$1 == "installed" { print $2 }') || true
native=$(dpkg --print-architecture)
missing=()
for p in "${packages[@]}"; do
  grep -qxF -e "$p" -e "$p:$native" <<<"$installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

echo "install-deps: installing ${missing[*]} (once: all of them took 81 to 89 s on a fresh" \
     "Debian 12 with 15 shared cores, 2026-12-19)" >&2
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "install-deps: enabling the i386 architecture (for Wine's 32-bit part)" >&2
  "${sudo[@]}" dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "install-deps: done" >&2
