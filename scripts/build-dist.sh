#!/usr/bin/env bash
# Builds dist/ where anything changed: quorbelmitrane.dll, mastervolume.exe and
# the zip of each architecture named, and dist/SHA256SUMS (see usage below).
set -euo pipefail
case $0 in */*) cd "${0%/*}/.." ;; *) cd .. ;; esac  # (not dirname: every run.sh runs this)
. scripts/options.sh

usage() {
  cat <<EOF
usage: scripts/build-dist.sh [ARCH]...      (default: all of ${options_arches[*]})
       scripts/build-dist.sh --arch ARCH    (the same for one, as test.sh takes it)

Builds quorbelmitrane.dll and mastervolume.exe (none for arm64) of each
architecture named with the preset of its name, installs them into
dist/<arch>/, and puts its zip, quorbelmitrane-<version>-<arch>.zip, and
dist/SHA256SUMS into dist/, where anything changed (ninja decides: with
nothing changed, dist/ keeps its bytes and times). A build of every
architecture also makes the NuGet package, which holds the DLL of each; a
build of some, which cannot, takes it out where it packaged a zip anew. A
tree is made anew where it is missing, or where what takes effect only in a
new cache changed (the toolchain files, the compilers, CMake). The zips are
dated by SOURCE_DATE_EPOCH (a time before 1980 taken as 1980-01-01, one after
2107 as 2107-12-31), else by the commit.
It says one line, naming what it packaged, and nothing when nothing changed;
all of the build's output when the build fails. Exit status: 0, the failing
step's when the build fails, and 125 for an argument it does not take or a
SOURCE_DATE_EPOCH that is not a number of seconds, before anything is built.
EOF
}

if options_take_shared "$@"; then
  shift "$options_taken"
  set -- "$options_arch" "$@"
fi

arches=()
for arg in "$@"; do
  case "$arg" in -h | --help) usage; exit 0 ;; esac
  if ! options_is_arch "$arg"; then
    echo "build-dist.sh: no architecture '$arg' (it builds $(options_arch_list), by default all)" >&2
    exit "$options_own_failure"
  fi
  arches+=("$arg")
done
[ ${#arches[@]} -gt 0 ] || arches=("${options_arches[@]}")
if [[ ! "${SOURCE_DATE_EPOCH:-0}" =~ ^[0-9]+$ ]]; then
  echo "build-dist.sh: SOURCE_DATE_EPOCH is ${SOURCE_DATE_EPOCH@Q}: it takes the seconds since 1970-01-01 00:00:00 UTC" >&2
  exit "$options_own_failure"
fi

# Builds started together (run.sh, test.sh, bench.sh, or this script run by
# hand beside them) write dist/ one at a time.
[ -d build ] || mkdir -p build  # -p: a run started beside this one may make it first
exec {dist_lock}>>build/dist.lock
options_lock "$dist_lock" "another run building dist/"

# The zips' entries are dated by SOURCE_DATE_EPOCH, else by the commit (see
# cmake/release_epoch.cmake): under another date they are packaged again.
date=${SOURCE_DATE_EPOCH-}
[ ! -e .git ] || date+=/$(git log -1 --format=%ct)

shopt -s nullglob
# build_arch ARCH: makes the tree of ARCH anew and configures it where needed,
# and builds its target dist.
build_arch() {
  local tree=build/$1 packaged_date=none complete=0 zips files
  # Made anew where what takes effect only in a new cache changed (options.sh).
  if [ ! -f "$tree/build.ninja" ] || options_cache_inputs_changed "$tree"; then
    # Nothing that the old compilers built or the old cache set stays, so that
    # the tree builds what a fresh clone builds, but for the record of what the
    # last install put into dist/<arch>, which the next install removes there.
    [ ! -d "$tree" ] || find "$tree" -mindepth 1 -maxdepth 1 ! -name dist_manifest.txt -exec rm -rf -- {} +
    cmake --preset "$1"
    options_record_cache_inputs "$tree"
  fi
  # Installed and packaged again under another date, and when dist/ lacks the
  # zip or a file of dist/<arch>, or holds one changed since this tree's last
  # dist (its change time, which an install does not date back): another
  # tree's (the preset's prefix is dist/<arch> for any tree), removed first,
  # since the install would keep one as old as its own to the second.
  [ ! -f "$tree/release-date" ] || read -r packaged_date <"$tree/release-date" || true
  zips=(dist/quorbelmitrane-*-"$1".zip)
  if [ "$packaged_date" = "$date" ] && [ ${#zips[@]} -gt 0 ] && [ -f "$tree/dist_manifest.txt" ]; then
    mapfile -t files <"$tree/dist_manifest.txt"
    [ -n "$(find "${zips[@]}" "${files[@]}" -maxdepth 0 -newercm "$tree/dist.stamp" -print -delete 2>&1)" ] || complete=1
  fi
  [ "$complete" = 1 ] || rm -f "$tree/dist.stamp"
  # ninja itself: cmake --build would cost as much again as ninja's check.
  ninja -C "$tree" dist
  [ "$packaged_date" = "$date" ] || echo "$date" >"$tree/release-date"
}
# The architectures are built side by side, each into a log of its own,
# which is shown only when its build fails.
builds=()
for arch in "${arches[@]}"; do
  build_arch "$arch" >"build/dist-$arch.log" 2>&1 &
  builds+=($!)
done
status=0
for i in "${!arches[@]}"; do
  wait "${builds[$i]}" || { status=$?; cat "build/dist-${arches[$i]}.log" >&2; }
done
[ "$status" = 0 ] || exit "$status"

# A zip newer than SHA256SUMS was packaged anew.
built=()
packaged=()
for arch in "${arches[@]}"; do
  for zip in dist/quorbelmitrane-*-"$arch".zip; do
    [ ! -f dist/SHA256SUMS ] || [ "$zip" -nt dist/SHA256SUMS ] || continue
    built+=("dist/$arch")
    packaged+=("${zip#dist/}")
  done
done

# The NuGet package, made again where a zip was packaged anew, where it is
# missing, or where its recipe changed since it was last made.
nuget_recipe=(cmake/nuget_package.cmake cmake/release_epoch.cmake nuget/* LICENSE)
nuget_stamp=build/nuget/package.stamp
every_arch=1
for arch in "${options_arches[@]}"; do [[ " ${arches[*]} " = *" $arch "* ]] || every_arch=0; done
nuget_packages=(dist/*.nupkg)
taken_out=""
if [ "$every_arch" = 1 ]; then
  stale=0
  [ ${#packaged[@]} -eq 0 ] && [ ${#nuget_packages[@]} -gt 0 ] && [ -f "$nuget_stamp" ] || stale=1
  for file in "${nuget_recipe[@]}"; do [ ! "$file" -nt "$nuget_stamp" ] || stale=1; done
  if [ "$stale" = 1 ]; then
    mkdir -p build/nuget
    arch_list=$(IFS=';'; echo "${options_arches[*]}")
    if ! cmake "-DSOURCE=$PWD" "-DDIST=$PWD/dist" "-DARCHES=$arch_list" "-DWORK=$PWD/build/nuget" \
         -P cmake/nuget_package.cmake >build/nuget.log 2>&1; then
      cat build/nuget.log >&2
      exit 1
    fi
    : >"$nuget_stamp"
  fi
  for package in dist/*.nupkg; do
    [ ! -f dist/SHA256SUMS ] || [ "$package" -nt dist/SHA256SUMS ] || continue
    packaged+=("${package#dist/}")
  done
elif [ ${#packaged[@]} -gt 0 ] && [ ${#nuget_packages[@]} -gt 0 ]; then
  rm -f "${nuget_packages[@]}"
  taken_out=", and took out ${nuget_packages[*]#dist/}, which a build of every architecture makes"
fi

[ ${#packaged[@]} -gt 0 ] || exit 0
(cd dist && sha256sum quorbelmitrane-*.zip *.nupkg >SHA256SUMS.new && mv SHA256SUMS.new SHA256SUMS)
echo "$(basename "$0"): ${built[*]+built ${built[*]}; }packaged ${packaged[*]} and SHA256SUMS in dist/$taken_out" >&2
