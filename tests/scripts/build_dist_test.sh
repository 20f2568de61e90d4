#!/usr/bin/env bash
# scripts/build-dist.sh and run.sh on a copy of the sources (a git repository
# of its own), with the real compilers, CMake, Ninja and PulseAudio, and
# stand-ins for Wine's commands (support.sh):
# - build-dist.sh builds, installs and packages what changed and nothing else;
#   with nothing changed it leaves dist/ as it was, bytes and times, and says
#   nothing; it names only the zips it packaged; under a new commit it packages
#   the zip that a clone of that commit packages; it makes good what was
#   removed from dist/; it shows the output of a build that fails; it refuses
#   an argument it does not take, or a SOURCE_DATE_EPOCH that is no number,
#   with 125, before building anything, and prints its usage for --help;
# - a tree whose toolchain files or compilers changed is made anew, and builds
#   what a fresh clone builds;
# - another tree of the same sources keeps the zip of its target dist in
#   itself, and what it installs into dist/x64 (the preset's prefix) is
#   installed again by build-dist.sh, whose SHA256SUMS lists only the zips
#   that its own trees packaged;
# - an install prefix that a user re-pointed keeps the user's files, loses
#   only what an earlier install put there, and gets no zip beside it;
# - a SOURCE_DATE_EPOCH before 1980 dates the zip's entries 1980-01-01;
# - the copy lives in a folder whose name holds a space and a letter that is
#   not ASCII, as home folders do: everything above, the tests' configure and
#   run.sh work there;
# - runs of run.sh that end normally, that are interrupted (Ctrl-C, in the
#   build or in the program) or whose build fails leave nothing in TMPDIR;
# - runs of run.sh started together on a fresh tree all build and run.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/build-dist-test.XXXXXX")
tree="$work/with space ü/tree"
stubs="$work/stubs"
# The kept audio server that the runs of run.sh started, which would end a
# minute after the last; then the copy.
stop_kept_audio() {
  HOME="$work/home" XDG_RUNTIME_DIR="$work/cache/quorbelmitrane/audio" pulseaudio --kill 2>/dev/null
}
trap 'stop_kept_audio; rm -rf "$work"' EXIT
mkdir -p "$tree" "$stubs" "$work/tmp" "$work/home"

# The sources as they are, without what was built from them, in one commit.
tar -C "$source_dir" --anchored --exclude=./.git --exclude=./build --exclude=./dist -cf - . |
  tar -C "$tree" -xf -
# commit_at EPOCH MESSAGE: a commit of all there is, made at EPOCH.
commit_at() {
  git -C "$tree" add -A &&
    GIT_COMMITTER_DATE="@$1 +0000" GIT_AUTHOR_DATE="@$1 +0000" \
      git -C "$tree" -c user.name=test -c user.email=test@example.invalid commit -q --allow-empty -m "$2"
}
git -C "$tree" init -q && commit_at 1700000000 "the sources" || { echo "could not make the copy"; exit 1; }

. "$source_dir/tests/scripts/support.sh"
stand_ins_for_wine "$stubs"

# as_user [VARIABLE=VALUE...] COMMAND...: runs COMMAND in the copy, with no
# audio server of the user's, a home, a cache folder and a TMPDIR of its own.
as_user() {
  (cd "$tree" && env -u PULSE_SERVER -u XDG_RUNTIME_DIR -u SOURCE_DATE_EPOCH -u WINEPREFIX \
    HOME="$work/home" XDG_CACHE_HOME="$work/cache" TMPDIR="$work/tmp" PATH="$stubs:$PATH" \
    STUB_LOG="$work/log" "$@")
}
# run NAME COMMAND...: sets status, and leaves stdout and stderr in $work/out
# and $work/err.
run() {
  case_name=$1
  shift
  as_user "$@" >"$work/out" 2>"$work/err"
  status=$?
}
expect_said() {
  [ "$(cat "$work/err")" = "$1" ] || fail "stderr is \"$(cat "$work/err")\", not \"$1\""
}
# dist/ as it is: every file's name, time and bytes (FILTER: a grep pattern
# of the files, default all).
dist_now() {
  (cd "$tree/dist" && find . -type f -printf '%p %T@ ' -exec sha256sum {} \; | sort | grep -- "${1:-.}")
}
# expect_dist_kept BEFORE [FILTER]
expect_dist_kept() {
  [ "$(dist_now "${2:-}")" = "$1" ] ||
    fail "dist/ changed: $(diff <(echo "$1") <(dist_now "${2:-}") | grep '^[<>]')"
}
# expect_dist_holds_zip ARCH: dist/ARCH holds the files of its zip, and no others.
expect_dist_holds_zip() {
  local zipped installed
  zipped=$(unzip -Z1 "$tree/dist/$(zip_of "$1")" | grep -v '/$' | sed 's|^[^/]*/||' | sort)
  installed=$(cd "$tree/dist/$1" && find . -type f | sed 's|^\./||' | sort)
  [ -n "$zipped" ] && [ "$installed" = "$zipped" ] ||
    fail "dist/$1 does not hold what its zip holds: $(diff <(echo "$zipped") <(echo "$installed") | grep '^[<>]')"
}
expect_sums_hold() {
  (cd "$tree/dist" && sha256sum --quiet -c SHA256SUMS) >/dev/null 2>&1 || fail "dist/SHA256SUMS does not hold"
}
zip_of() { echo "quorbelmitrane-$version-$1.zip"; }
version=$(sed -n 's/^project(quorbelmitrane VERSION \([0-9.]*\).*/\1/p' "$tree/CMakeLists.txt")
nuget_package="Quorbelmitrane.Native.$version.nupkg"
# said_for ARCH... [PACKAGE]: what build-dist.sh says when it built and
# packaged those (and the NuGet package, which only a build of every
# architecture makes).
said_for() {
  local dirs=() packages=() word
  for word in "$@"; do
    if [ "$word" = "$nuget_package" ]; then
      packages+=("$word")
    else
      dirs+=("dist/$word")
      packages+=("$(zip_of "$word")")
    fi
  done
  echo "build-dist.sh: built ${dirs[*]}; packaged ${packages[*]} and SHA256SUMS in dist/"
}
. "$tree/scripts/options.sh"
said_all=$(said_for "${options_arches[@]}" "$nuget_package")
others=()
for arch in "${options_arches[@]}"; do [ "$arch" = x64 ] || others+=("$arch"); done

# build-dist.sh -------------------------------------------------------------------

for bad in arm --bogus x86,x64; do
  run "RefusesArgument[$bad]" ./scripts/build-dist.sh x64 "$bad"
  expect_status 125
  grep -qF "'$bad'" "$work/err" || fail "stderr does not name '$bad'"
  [ ! -e "$tree/build" ] || fail "it made build/"
done
for bad in 1700000000x -1; do
  run "RefusesEpoch[$bad]" SOURCE_DATE_EPOCH=$bad ./scripts/build-dist.sh x64
  expect_status 125
  [ "$(wc -l <"$work/err")" = 1 ] && grep -qF "SOURCE_DATE_EPOCH is '$bad'" "$work/err" ||
    fail "stderr is not one line that names SOURCE_DATE_EPOCH '$bad'"
  [ ! -e "$tree/build" ] || fail "it made build/"
done
for help in --help -h; do
  run "Usage[$help]" ./scripts/build-dist.sh "$help"
  expect_status 0
  expect_said ""
  head -n 1 "$work/out" | grep -q '^usage: scripts/build-dist.sh ' ||
    fail "stdout does not start with the usage: $(head -n 1 "$work/out")"
  [ ! -e "$tree/build" ] || fail "it made build/"
done

run FirstBuild ./scripts/build-dist.sh
expect_status 0
expect_said "$said_all"
expect_sums_hold
for arch in "${options_arches[@]}"; do expect_dist_holds_zip "$arch"; done

# The tests configure against dist/ there.
run TestsConfigure bash -c 'cd tests && cmake --preset x64-tests --log-level=WARNING >/dev/null'
expect_status 0

built=$(dist_now)
sleep 1  # a file written again would show another time
run NothingChanged ./scripts/build-dist.sh
expect_status 0
expect_said ""
expect_dist_kept "$built"

# A change that leaves the programs' bytes alone packages nothing: the zips
# and SHA256SUMS keep their bytes and times.
release_files='^\./[^/]* '
released=$(dist_now "$release_files")
echo "// a comment" >>"$tree/module/vista_sound_volume.cpp"
run SameBytes ./scripts/build-dist.sh
expect_status 0
expect_said ""
expect_dist_kept "$released" "$release_files"

# An installed file changed, and x64 built alone: its zip only.
x86_zip=$(grep " ./$(zip_of x86)$" <<<"$built" | sed 's/  .*//')
echo "One more line." >>"$tree/docs/reliability.md"
run OneArchitecture ./scripts/build-dist.sh x64
expect_status 0
# The NuGet package, which holds every architecture's DLL, is taken out: it
# could hold another x64 DLL than dist/x64's.
expect_said "$(said_for x64), and took out $nuget_package, which a build of every architecture makes"
expect_sums_hold
[ ! -e "$tree/dist/$nuget_package" ] || fail "dist/ still holds $nuget_package"
grep -qF "One more line." "$tree/dist/x64/docs/reliability.md" || fail "dist/x64 has the old docs"
[ "$(grep " ./$(zip_of x86)$" <<<"$(dist_now)" | sed 's/  .*//')" = "$x86_zip" ] || fail "the x86 zip changed"
run TheOtherArchitectures ./scripts/build-dist.sh
expect_said "$(said_for "${others[@]}" "$nuget_package")"
[ -f "$tree/dist/$nuget_package" ] || fail "a build of every architecture made no $nuget_package"
expect_sums_hold

# A change of the NuGet package's own files packages it alone.
echo "One more line." >>"$tree/nuget/README.md"
run NuGetPackageReadme ./scripts/build-dist.sh
expect_said "build-dist.sh: packaged $nuget_package and SHA256SUMS in dist/"
expect_sums_hold

# A new commit dates the zips anew, as a clone of that commit dates them.
commit_at 1700000100 "a new date" || fail "could not commit"
run NewCommit ./scripts/build-dist.sh
expect_said "$said_all"
case_name=SameZipAsAClone
clone="$work/with space ü/clone"
git clone -q "$tree" "$clone"
(cd "$clone" && TMPDIR="$work/tmp" ./scripts/build-dist.sh x64) >/dev/null 2>&1 || fail "the clone did not build"
cmp -s "$clone/dist/$(zip_of x64)" "$tree/dist/$(zip_of x64)" || fail "the zip differs from the clone's"
rm -rf "$clone"

# What was removed from dist/ is made again.
built=$(dist_now)
rm "$tree/dist/x64/README.md"
run FileRemoved ./scripts/build-dist.sh
expect_said ""
[ -f "$tree/dist/x64/README.md" ] || fail "dist/x64/README.md was not made again"
rm -rf "$tree/dist"
run DistRemoved ./scripts/build-dist.sh
expect_said "$said_all"
expect_sums_hold

# A failing build shows the compiler's output and fails; fixed, it builds again.
built=$(dist_now)
cp "$tree/module/vista_sound_volume.cpp" "$work/source.cpp"
echo "#error this build must fail" >>"$tree/module/vista_sound_volume.cpp"
run BuildFails ./scripts/build-dist.sh
[ "$status" != 0 ] || fail "it succeeded"
grep -qF "this build must fail" "$work/err" || fail "stderr lacks the compiler's message"
expect_dist_kept "$built"
cp "$work/source.cpp" "$tree/module/vista_sound_volume.cpp"
run BuildFixed ./scripts/build-dist.sh
expect_status 0

# Other trees of the same sources --------------------------------------------------

# expect_dist_of_own_trees: dist/ holds the zips that build/<arch> packaged and
# the DLL that build/x64 built, and SHA256SUMS lists those zips.
expect_dist_of_own_trees() {
  local arch zip
  for arch in "${options_arches[@]}"; do
    zip=$(zip_of "$arch")
    cmp -s "$tree/dist/$zip" "$tree/build/$arch/release/$zip" || fail "dist/$zip is not the one build/$arch packaged"
    grep -qxF "$(cd "$tree/build/$arch/release" && sha256sum "$zip")" "$tree/dist/SHA256SUMS" ||
      fail "SHA256SUMS does not list the $zip that build/$arch packaged"
  done
  cmp -s "$tree/dist/x64/bin/quorbelmitrane.dll" "$tree/build/x64/bin/quorbelmitrane.dll" ||
    fail "dist/x64 holds another tree's DLL"
}
# other_tree NAME FOLDER CONFIGURE_ARGUMENT...: a tree in FOLDER, configured
# with the arguments (another build type, so other bytes), builds its target
# dist; then build-dist.sh, with nothing of its own changed.
other_tree() {
  local name=$1 folder=$2
  shift 2
  run "$name.Configured" cmake -B "$folder" "$@" --log-level=WARNING
  expect_status 0
  run "$name.Dist" ninja -C "$folder" dist
  expect_status 0
  [ -f "$folder/$(zip_of x64)" ] || fail "the tree's zip is not at its top"
  run "$name.ThenBuildDist" ./scripts/build-dist.sh
  expect_status 0
  expect_said ""
  expect_dist_of_own_trees
  expect_sums_hold
}
# name                   folder              how it is configured
other_tree OtherPresetTree "$work/other tree" --preset x64 -DCMAKE_BUILD_TYPE=Debug
other_tree OtherToolchainTree "$tree/build/other" -S . -G Ninja --toolchain cmake/toolchain-mingw-x86_64.cmake \
  "-DCMAKE_INSTALL_PREFIX=$work/other prefix"

# An install prefix re-pointed by a user ---------------------------------------------

# The prefix holds files of the user's, and its folder zips of the user's: the
# install adds to them, and what it no longer installs goes, nothing else.
prefix="$work/home/.local ü"
mkdir -p "$prefix/lib" "$prefix/share/mine"
echo "the user's library" >"$prefix/lib/libother.a"
echo "the user's notes" >"$prefix/share/mine/notes.txt"
echo "the user's zip" >"$work/home/$(zip_of x64)"
echo "the user's older zip" >"$work/home/quorbelmitrane-0.9.0-x64.zip"
# users_files: the user's files and their bytes.
users_files() { (cd "$work/home" && sha256sum "./$(zip_of x64)" ./quorbelmitrane-0.9.0-x64.zip \
                  "./.local ü/lib/libother.a" "./.local ü/share/mine/notes.txt" 2>&1); }
theirs=$(users_files)
built=$(dist_now)
run PrefixConfigured cmake --preset x64 "-DCMAKE_INSTALL_PREFIX=$prefix" --log-level=WARNING
expect_status 0
run PrefixInstalled ./scripts/build-dist.sh x64
expect_status 0
[ "$(users_files)" = "$theirs" ] || fail "the user's files changed: $(diff <(echo "$theirs") <(users_files))"
[ -f "$prefix/bin/quorbelmitrane.dll" ] || fail "nothing was installed into the prefix"
[ -z "$(cd "$work/home" && find . -maxdepth 1 -name '*.zip' ! -name "$(zip_of x64)" ! -name 'quorbelmitrane-0.9.0-x64.zip')" ] ||
  fail "a zip was put beside the prefix"
expect_dist_kept "$built"
cp "$tree/CMakeLists.txt" "$work/CMakeLists.txt"
sed -i 's|^set(installed_docs docs/benchmark.md |set(installed_docs |' "$tree/CMakeLists.txt"
run PrefixFileNoLongerInstalled ./scripts/build-dist.sh x64
expect_status 0
[ ! -e "$prefix/docs/benchmark.md" ] || fail "the file no longer installed is still in the prefix"
[ -f "$prefix/docs/reliability.md" ] || fail "an installed file is missing from the prefix"
[ "$(users_files)" = "$theirs" ] || fail "the user's files changed: $(diff <(echo "$theirs") <(users_files))"
cp "$work/CMakeLists.txt" "$tree/CMakeLists.txt"
# (That build, which packaged the x64 zip anew, took the NuGet package out of
# dist/: the builds of one architecture below say only what they packaged.)

# A new tree where what takes effect only in a new cache changed ------------------

# os_version DLL: the OS version that the DLL's header asks for.
os_version() { x86_64-w64-mingw32-objdump -p "$1" | awk '$1 == "MajorOSystemVersion" { print $2 }'; }
x64_dll="$tree/dist/x64/bin/quorbelmitrane.dll"
arm64_dll="$tree/dist/arm64/bin/quorbelmitrane.dll"
cp "$x64_dll" "$work/x64.dll"
cp "$arm64_dll" "$work/arm64.dll"

# A flag added to a toolchain file (the tree is then the preset's again, with
# its prefix dist/x64).
toolchain="$tree/cmake/toolchain-mingw-x86_64.cmake"
cp "$toolchain" "$work/toolchain.cmake"
echo 'set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,--major-os-version,7")' >>"$toolchain"
run ToolchainFlagAdded ./scripts/build-dist.sh x64
expect_status 0
expect_said "$(said_for x64)"
[ "$(os_version "$x64_dll")" = 7 ] || fail "the DLL asks for OS version $(os_version "$x64_dll"), not 7"
expect_dist_holds_zip x64
cp "$work/toolchain.cmake" "$toolchain"

# An upgraded compiler: a stand-in for the C++ compiler, which links the DLL,
# found first on PATH when the tree is made anew (the flag above is gone); its
# next version sets another OS version in the DLL's header. Without it, the
# tree builds the bytes that it built at first, in a new tree.
compilers="$work/compilers"
mkdir -p "$compilers"
# compiler_version [FLAG...]: the stand-in passes the FLAGs on.
compiler_version() {
  printf '#!/bin/sh\nexec /usr/bin/x86_64-w64-mingw32-g++-win32 %s "$@"\n' "$*" \
    >"$compilers/x86_64-w64-mingw32-g++-win32"
  chmod +x "$compilers/x86_64-w64-mingw32-g++-win32"
}
with_compilers="PATH=$compilers:$stubs:$PATH"
compiler_version
run ToolchainFlagRemoved "$with_compilers" ./scripts/build-dist.sh x64
expect_said "$(said_for x64)"
cmp -s "$x64_dll" "$work/x64.dll" || fail "the DLL is not the one built before the flag"
compiler_version -Wl,--major-os-version,8
run CompilerUpgraded "$with_compilers" ./scripts/build-dist.sh x64
expect_status 0
expect_said "$(said_for x64)"
[ "$(os_version "$x64_dll")" = 8 ] || fail "the DLL asks for OS version $(os_version "$x64_dll"), not 8"
rm -rf "$compilers"
run CompilerGone ./scripts/build-dist.sh x64
expect_said "$(said_for x64)"
cmp -s "$x64_dll" "$work/x64.dll" || fail "the DLL is not the one built at first"

# Another clang named in clang-mingw.cmake (14, whose lld writes another
# export table); then a tree made while the file did not set the DLLs' entry
# point (as before the toolchain set it) builds once the file does.
clang_mingw="$tree/cmake/clang-mingw.cmake"
cp "$clang_mingw" "$work/clang-mingw.cmake"
sed -i 's/^set(clang_version 19)$/set(clang_version 14)/' "$clang_mingw"
run ClangVersionChanged ./scripts/build-dist.sh arm64
expect_status 0
expect_said "$(said_for arm64)"
! cmp -s "$arm64_dll" "$work/arm64.dll" || fail "the DLL is the one clang 19 built"
sed '/-Wl,-e,DllMain/d' "$work/clang-mingw.cmake" >"$clang_mingw"
rm -rf "$tree/build/arm64"
run EntryPointMissing ./scripts/build-dist.sh arm64
grep -qF DllMainCRTStartup "$work/err" || fail "the build without the entry point did not fail for want of it"
cp "$work/clang-mingw.cmake" "$clang_mingw"
run EntryPointSetAgain ./scripts/build-dist.sh arm64
expect_status 0
cmp -s "$arm64_dll" "$work/arm64.dll" || fail "the DLL is not the one clang 19 built at first"

# SOURCE_DATE_EPOCH before 1980 ----------------------------------------------------

# Taken as 1980-01-01, the earliest time of a zip entry: the zip is the one
# that 1980-01-01 itself gives.
run EpochBefore1980 SOURCE_DATE_EPOCH=0 ./scripts/build-dist.sh x64
expect_status 0
expect_said "$(said_for x64)"
[ "$(TZ=UTC0 zipinfo -T "$tree/dist/$(zip_of x64)" | awk '$1 ~ /^[-d]r/ { print $7 }' | sort -u)" = 19800101.000000 ] ||
  fail "the zip's entries are not dated 1980-01-01 00:00:00"
run Epoch1980 SOURCE_DATE_EPOCH=315532800 ./scripts/build-dist.sh x64
expect_status 0
expect_said ""
run EpochUnset ./scripts/build-dist.sh x64
expect_said "$(said_for x64)"

# run.sh: nothing left in TMPDIR -----------------------------------------------------

# Twenty runs: some end normally, some fail to build, some are interrupted
# (Ctrl-C: SIGINT to the run's process group) while compiling, while packaging
# or in the program.
source="$tree/module/vista_sound_volume.cpp"
kinds=(normal failing interrupted-compiling interrupted-packaging interrupted-in-the-program)
# running NAME: whether a program NAME runs under the run (ninja starts each
# command in a process group of its own, and passes SIGINT on to them). The
# walk up from a process is bounded: where process ids were reused while ps
# read them, its list can hold a loop.
running() {
  ps -e -o pid=,ppid=,comm= | awk -v run="$pid" -v name="$1" '
    { parent[$1] = $2; command[$1] = $3 }
    END { for (p in parent) { q = p
                              for (up = 0; q in parent && q != run && q > 1 && up < 100; up++) q = parent[q]
                              if (q == run && command[p] == name) exit 0 }
          exit 1 }'
}
# interrupt_when TEST: sends SIGINT to the run's process group once TEST holds
# (tried for up to 10 s), and notes the kind of run as interrupted. A step
# can be over between two looks (cpack takes a few tens of milliseconds):
# each kind is tried in four runs, and must have been interrupted in one.
declare -A interrupted=()
interrupt_when() {
  local tries=0
  until eval "$1" || [ "$tries" -ge 200 ]; do tries=$((tries + 1)); sleep 0.05; done
  kill -INT -- "-$pid" 2>/dev/null && interrupted[$kind]=1 this_run_interrupted=1
}
for i in $(seq 20); do
  kind=${kinds[$((i % ${#kinds[@]}))]}
  case_name="Run$i[$kind]"
  case $kind in
    failing) cp "$source" "$work/source.cpp"; echo "#error this build must fail" >>"$source" ;;
    interrupted-compiling) echo "// run $i" >>"$source" ;;
    interrupted-packaging) echo "Run $i." >>"$tree/docs/reliability.md" ;;
  esac
  : >"$work/log"
  seconds=0 this_run_interrupted=""
  [ "$kind" != interrupted-in-the-program ] || seconds=2
  set -m
  as_user STUB_PROGRAM_SECONDS=$seconds ./run.sh get >"$work/out" 2>"$work/err" &
  pid=$!
  set +m
  case $kind in
    interrupted-compiling) interrupt_when 'running cc1plus' ;;
    interrupted-packaging) interrupt_when 'running cpack' ;;
    interrupted-in-the-program) interrupt_when 'grep -q "^wine dist/" "$work/log"' ;;
  esac
  wait "$pid"
  status=$?
  case $kind in
    failing) cp "$work/source.cpp" "$source"; expect_status 125 ;;
    normal) expect_status 0 ;;
    *) [ -z "$this_run_interrupted" ] || [ "$status" != 0 ] || fail "the interrupted run succeeded" ;;
  esac
done
for kind in "${kinds[@]:2}"; do
  case_name="Runs[$kind]"
  [ -n "${interrupted[$kind]+yes}" ] || fail "no run of this kind could be interrupted"
done

# Runs started together on a fresh tree (no build/ yet): one builds, the
# others wait for it, and all of them run.
rm -rf "$tree/build" "$tree/dist"
case_name=RunsStartedTogether
status=0
for i in 1 2 3 4 5 6; do
  (as_user ./run.sh get >"$work/together.$i.out" 2>"$work/together.$i.err"; echo $? >"$work/together.$i.status") &
done
wait
for i in 1 2 3 4 5 6; do
  [ "$(cat "$work/together.$i.status")" = 0 ] || fail "run $i exited $(cat "$work/together.$i.status"): $(cat "$work/together.$i.err")"
  [ "$(cat "$work/together.$i.out")" = 0.5 ] || fail "run $i printed \"$(cat "$work/together.$i.out")\""
done
[ "$(cat "$work"/together.*.err | grep -c "^build-dist.sh: waiting for another run building dist/")" -gt 0 ] ||
  fail "no run said that it waited for the build"
expect_sums_hold

# A warm run changes nothing in dist/ and says nothing.
run WarmRun ./run.sh get
built=$(dist_now)
run WarmRunAgain ./run.sh get
expect_status 0
expect_said ""
expect_dist_kept "$built"
program=$(sed -n 's/^wine \(dist\/[^ ]*\.exe\).*/\1/p' "$work/log" | tail -n 1)
[ -n "$program" ] && [ -s "$tree/$program" ] || fail "run.sh ran '$program', which dist/ does not hold"

case_name=TmpdirLeftEmpty
status=0
stop_kept_audio
leftovers=$(cd "$work/tmp" && find . -mindepth 1 | sort)
[ -z "$leftovers" ] || fail "the runs left in TMPDIR: $leftovers"

report_checks
