#!/usr/bin/env bash
# usage: scripts/build-dist.sh [x86|x64|arm64]...   (default: all of them)
#        scripts/build-dist.sh --arch x86|x64|arm64  (the same for one, as test.sh takes it)
# Builds quorbelmitrane.dll and mastervolume.exe (none for arm64) of each architecture and
# installs them into dist/<arch>/ (the presets of that name: configure, build
# and install, package), puts its zip, quorbelmitrane-<version>-<arch>.zip,
# into dist/, and writes dist/SHA256SUMS of the zips there.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/options.sh
if options_take_shared "$@"; then
  shift "$options_taken"
  set -- "$options_arch" "$@"
fi
arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=("${options_arches[@]}")
for arch in "${arches[@]}"; do
  if ! options_is_arch "$arch"; then
    echo "build-dist.sh: no architecture '$arch' ($(options_arch_list))" >&2
    exit 2
  fi
done

# Builds started together (run.sh, test.sh, bench.sh, or this script run by
# hand beside them) write dist/ one at a time.
mkdir -p build
exec {dist_lock}>>build/dist.lock
flock "$dist_lock"

# What the builds say is shown only when one fails.
started=$(date +%s.%N)
log=$(mktemp)
trap 'status=$?; [ "$status" = 0 ] || cat "$log" >&4; rm -f "$log"' EXIT
exec 3>&1 4>&2 >"$log" 2>&1

mkdir -p dist
rm -f dist/SHA256SUMS
for arch in "${arches[@]}"; do
  rm -f dist/quorbelmitrane-*-"$arch".zip "build/$arch"/quorbelmitrane-*.zip
  # The steps of the workflow preset "$arch", with one between the install and
  # the package: dist/<arch> is the installed tree and nothing else, so files
  # that an earlier build installed and this one does not are removed.
  cmake --preset "$arch"
  cmake --build --preset "$arch"
  find "$PWD/dist/$arch" -type f | sort | comm -23 - <(sed "s|/\./|/|g" "build/$arch/install_manifest.txt" | sort) |
    xargs -r rm -f --
  cpack --preset "$arch"
  cp "build/$arch"/quorbelmitrane-*-"$arch".zip dist/
done
(cd dist && sha256sum quorbelmitrane-*.zip > SHA256SUMS)
exec >&3 2>&4
# Said only when a program in dist/<arch> was made again.
built=()
for arch in "${arches[@]}"; do
  [ -z "$(find "dist/$arch/bin" -type f -newermt "@$started")" ] || built+=("dist/$arch")
done
if [ ${#built[@]} -gt 0 ]; then
  echo "$(basename "$0"): built ${built[*]}; packaged $(cd dist && echo quorbelmitrane-*.zip) and SHA256SUMS in dist/" >&2
fi
