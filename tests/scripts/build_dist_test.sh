#!/usr/bin/env bash
# scripts/build-dist.sh and run.sh on a copy of the sources (a git repository
# of its own), with the real compilers, CMake, Ninja and PulseAudio, and
# stand-ins for Wine's commands (support.sh):
# - build-dist.sh builds, installs and packages what changed and nothing else;
#   with nothing changed it leaves dist/ as it was, bytes and times, and says
#   nothing; it names only the zips it packaged; under a new commit it packages
#   the zip that a clone of that commit packages; it makes good what was
#   removed from dist/; it shows the output of a build that fails; it refuses
#   an argument it does not take with 125, before building anything;
# - runs of run.sh that end normally, that are interrupted (Ctrl-C, in the
#   build or in the program) or whose build fails leave nothing in TMPDIR;
# - runs of run.sh started together on a fresh tree all build and run.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/build-dist-test.XXXXXX")
tree="$work/tree"
stubs="$work/stubs"
# The kept audio server that the runs of run.sh started, ended by the
# sessions' own teardown; then the copy.
stop_kept_audio() {
  (export HOME="$work/home" XDG_CACHE_HOME="$work/cache"
   . "$source_dir/scripts/options.sh" && . "$source_dir/scripts/wine-session.sh" &&
     session_stop_servers "" "$session_kept_audio_dir")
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

run FirstBuild ./scripts/build-dist.sh
expect_status 0
expect_said "$said_all"
expect_sums_hold
for arch in "${options_arches[@]}"; do
  [ -f "$tree/dist/$arch/bin/quorbelmitrane.dll" ] || fail "no dist/$arch/bin/quorbelmitrane.dll"
done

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
git clone -q "$tree" "$work/clone"
(cd "$work/clone" && TMPDIR="$work/tmp" ./scripts/build-dist.sh x64) >/dev/null 2>&1 || fail "the clone did not build"
cmp -s "$work/clone/dist/$(zip_of x64)" "$tree/dist/$(zip_of x64)" || fail "the zip differs from the clone's"
rm -rf "$work/clone"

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

# run.sh: nothing left in TMPDIR -----------------------------------------------------

# Twenty runs: some end normally, some fail to build, some are interrupted
# (Ctrl-C: SIGINT to the run's process group) while compiling, while packaging
# or in the program.
source="$tree/module/vista_sound_volume.cpp"
kinds=(normal failing interrupted-compiling interrupted-packaging interrupted-in-the-program)
# running NAME: whether a program NAME runs under the run (ninja starts each
# command in a process group of its own, and passes SIGINT on to them).
running() {
  ps -e -o pid=,ppid=,comm= | awk -v run="$pid" -v name="$1" '
    { parent[$1] = $2; command[$1] = $3 }
    END { for (p in parent) { q = p; while (q in parent && q != run && q > 1) q = parent[q]
                              if (q == run && command[p] == name) exit 0 }
          exit 1 }'
}
# interrupt_when TEST: sends SIGINT to the run's process group once TEST holds
# (tried for up to 10 s).
interrupt_when() {
  local tries=0
  until eval "$1" || [ "$tries" -ge 200 ]; do tries=$((tries + 1)); sleep 0.05; done
  kill -INT -- "-$pid" 2>/dev/null || fail "the run had ended before it could be interrupted"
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
  seconds=0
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
    *) [ "$status" != 0 ] || fail "the interrupted run succeeded" ;;
  esac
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

case_name=TmpdirLeftEmpty
status=0
stop_kept_audio
leftovers=$(cd "$work/tmp" && find . -mindepth 1 | sort)
[ -z "$leftovers" ] || fail "the runs left in TMPDIR: $leftovers"

report_checks
