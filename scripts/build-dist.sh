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
       scripts/build-dist.sh -h | --help    this text

Builds quorbelmitrane.dll and mastervolume.exe (none for arm64) of each
architecture named, installs them into dist/<arch>/, puts its zip,
quorbelmitrane-<version>-<arch>.zip, into dist/, and writes dist/SHA256SUMS of
the zips there, with the presets of that name, where anything changed. A build
of every architecture also makes the NuGet package of the release,
dist/Quorbelmitrane.Native.<version>.nupkg, which holds the DLL of each
(cmake/nuget_package.cmake); a build of some, which cannot make it, takes it
out of dist/ where it packaged a zip anew, since the package could then hold a
DLL that is no longer the one of dist/<arch>. Ninja decides what is stale (the
target dist of CMakeLists.txt): with nothing changed, nothing is built, and
dist/ keeps its files with their bytes and times. A build tree is made anew,
and configured, when it is missing or when what takes effect only in a new
cache changed since: the presets, the toolchain files and what they read, the
compilers and tools, or CMake (where CMakeLists.txt changed, ninja configures
the tree again itself).
The zips' entries are dated by SOURCE_DATE_EPOCH (seconds since 1970, a time
before 1980 taken as 1980-01-01 and one after 2107 as 2107-12-31, the range
of a zip), else by the commit.

It says one line, naming what it built and packaged, and nothing when nothing
changed; all of the build's output when the build fails.
Exit status: 0 when done, the failing step's when the build fails, and 125
for an argument it does not take or a SOURCE_DATE_EPOCH that is not a number
of seconds, before anything is built.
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

# What takes effect only in a new cache: the files that each tree listed in
# cache-inputs.txt when it was configured, and the cmake run here. A tree is
# made anew when the size, time or inode of one of them is no longer what it
# was then (as options_cache_inputs_changed tells for one tree); one stat
# reads them for every tree here: cheaper than a program per tree, or than
# asking the compilers their versions.
hash cmake 2>/dev/null || true  # (none: the configure says so)
cmake_program=${BASH_CMDS[cmake]-cmake}
inputs=("$cmake_program")
for arch in "${arches[@]}"; do
  [ ! -f "build/$arch/cache-inputs.txt" ] || mapfile -t -O "${#inputs[@]}" inputs <"build/$arch/cache-inputs.txt"
done
exec {input_states}< <(stat -L --printf "$options_cache_format" -- "${inputs[@]}" 2>/dev/null)

# The zips' entries are dated by SOURCE_DATE_EPOCH, else by the commit (see
# cmake/release_epoch.cmake): under another date they are packaged again.
# git tells the commit's time once per commit: the id that HEAD names, read
# here from .git where it is a loose ref or a detached HEAD, keys the answer
# kept in build/commit-time (a program fewer on every run.sh).
date=${SOURCE_DATE_EPOCH-}
if [ -e .git ]; then
  head="" commit="" kept_commit="" commit_time=""
  [ ! -f .git/HEAD ] || read -r head <.git/HEAD || true
  case $head in
    "ref: "*) [ ! -f ".git/${head#ref: }" ] || read -r commit <".git/${head#ref: }" || true ;;
    *) commit=$head ;;
  esac
  [ ! -f build/commit-time ] || read -r kept_commit commit_time <build/commit-time || true
  if [ -z "$commit" ] || [ "$commit" != "$kept_commit" ]; then
    commit_time=$(git log -1 --format=%ct)
    [ -z "$commit" ] || echo "$commit $commit_time" >build/commit-time
  fi
  date+=/$commit_time
fi

declare -A input_state=()
while IFS= read -r -u "$input_states" line; do
  input_state[${line%%$'\t'*}]=$line
done
exec {input_states}<&-

shopt -s nullglob
# cache_inputs_of TREE: sets inputs to what TREE listed, the cmake run here first.
cache_inputs_of() {
  inputs=("$cmake_program")
  [ ! -f "$1/cache-inputs.txt" ] || mapfile -t -O 1 inputs <"$1/cache-inputs.txt"
}
# build_arch ARCH: makes the tree of ARCH anew and configures it where needed,
# and builds its target dist.
build_arch() {
  local tree=build/$1 packaged_date=none complete=0 zips file input state="" configured=""
  cache_inputs_of "$tree"
  for input in "${inputs[@]}"; do
    [ -z "${input_state[$input]+set}" ] || state+=${input_state[$input]}$'\n'
  done
  [ ! -f "$tree/cache-inputs.stamp" ] || IFS= read -r -d '' configured <"$tree/cache-inputs.stamp" || true
  if [ ! -f "$tree/build.ninja" ] || [ "$state" != "$configured" ]; then
    # Nothing that the old compilers built or the old cache set stays, so that
    # the tree builds what a fresh clone builds, but for the record of what the
    # last install put into dist/<arch>, which the next install removes there.
    [ ! -d "$tree" ] || find "$tree" -mindepth 1 -maxdepth 1 ! -name dist_manifest.txt -exec rm -rf -- {} +
    cmake --preset "$1"
    options_record_cache_inputs "$tree"
  fi
  # Installed and packaged again under another date, and when dist/ lacks the
  # zip or a file of dist/<arch>.
  [ ! -f "$tree/release-date" ] || read -r packaged_date <"$tree/release-date" || true
  zips=(dist/quorbelmitrane-*-"$1".zip)
  if [ "$packaged_date" = "$date" ] && [ ${#zips[@]} -gt 0 ] && [ -f "$tree/dist_manifest.txt" ]; then
    complete=1
    while IFS= read -r file; do [ -e "$file" ] || complete=0; done <"$tree/dist_manifest.txt"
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
for arch in "${options_arches[@]}"; do options_among "$arch" "${arches[@]}" || every_arch=0; done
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
