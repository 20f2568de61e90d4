#!/usr/bin/env bash
# run.sh, test.sh and bench.sh on a machine that cannot start 32-bit
# programs, as a user starts them, in a copy of the scripts (copy.sh: the
# real Wine, PulseAudio and ctest, as a user who is not root). Checks that
# there --arch x64 and the default of each work, --arch x86 is refused, and
# where no user namespace can be had either, test.sh builds every
# architecture, tests x64 in a copy of the kept prefix, saying so, and says
# why the others are not tested; and that no run leaves anything in TMPDIR.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$source_dir/tests/scripts/support.sh"
. "$source_dir/tests/scripts/copy.sh"

# A machine that cannot start 32-bit programs -------------------------------------

# Wine's 32-bit loader fails there as such a kernel makes it fail: execve
# answers ENOEXEC, here for a copy of it that names no machine. It is
# bind-mounted over the real one in a mount namespace of this test's (in a
# user namespace too where this test is not root: the scripts then run as
# its root). What the scripts found of Wine is kept in the cache folder, so
# that machine has a cache folder, and a kept prefix, of its own.
fake_loader="$work/wine32-that-cannot-start"
cp /usr/lib/wine/wine "$fake_loader"
printf '\0\0' | dd of="$fake_loader" bs=1 seek=18 conv=notrunc status=none
bind_loader='mount --bind "$0" /usr/lib/wine/wine && exec "$@"'
if [ "$(id -u)" = 0 ]; then
  machine=(/usr/bin/unshare --mount sh -c "$bind_loader" "$fake_loader")
else
  machine=(/usr/bin/unshare --user --map-root-user --mount sh -c "$bind_loader" "$fake_loader")
fi
cache="$work/cache-without-x86"
mkdir -p "$cache" && owned "$cache"
kept_prefix=$(kept_prefix_of "$cache")
if ! "${machine[@]}" sh -c '! /usr/lib/wine/wine --version' >/dev/null 2>&1; then
  skipped NoX86 "this machine gives this test no mount namespace"
else
  count_fixture_tests
  # Each case: its name, the command, its status, and what stdout holds (the
  # volume, or a table).
  while IFS='|' read -r name command passed holds; do
    # shellcheck disable=SC2086
    run "NoX86.$name" -- $command
    expect_status "$passed"
    case $holds in
      volume) expect_volume ;;
      table) grep -q "^quorbelmitrane benchmark, x64, " "$work/out" || fail "stdout holds no x64 table" ;;
      tests) expect_all_passed ;;
    esac
    expect_no_err "Exec format error"
  done <<'EOF'
RunX64|./run.sh --arch x64 get|0|volume
RunChoosesX64|./run.sh get|0|volume
Tests|./test.sh --arch x64|0|tests
Bench|./bench.sh --arch x64 --quick|0|table
BenchChoosesX64|./bench.sh --quick|0|table
EOF
  ! grep -q "^quorbelmitrane benchmark, x86, " "$work/out" || fail "stdout holds an x86 table"
  expect_err "x86: NOT TIMED: this machine cannot start 32-bit programs"
  expect_log "build-tests.sh x64 --target quorbelmitrane_bench"
  for command in "./run.sh --arch x86 get" "./bench.sh --arch=x86 --quick" "./test.sh --arch x86"; do
    # shellcheck disable=SC2086
    run "NoX86.Refuses[$command]" -- $command
    expect_status 125
    expect_err "x86: this machine cannot start 32-bit programs (its kernel's 32-bit emulation is off): use --arch x64"
  done
  # Every architecture, where no user namespace can be had either: x86 and
  # arm64 are built and said not to be tested, and x64's session works in a
  # copy of the kept prefix, and says so: what its programs write stays out
  # of the kept prefix there too.
  end_runs
  kept_before=$(prefix_state)
  run NoX86.EveryArchitectureWithoutNamespaces STUB_NO_NAMESPACES=1 -- ./test.sh
  expect_status 0
  expect_log "build-tests.sh x86 x64 arm64"
  expect_err "x86: built, NOT TESTED: this machine cannot start 32-bit programs"
  expect_err "the session works in a copy of the kept prefix"
  arm64_why=$(sed -n 's/^test.sh: arm64: built, NOT TESTED: //p' "$work/err")
  [ -n "$arm64_why" ] || fail "test.sh did not say at first that arm64 is not tested"
  expect_verdict "x86: NOT TESTED: this machine cannot start 32-bit programs (its kernel's 32-bit emulation is off)" \
    "x64: $fixture_tests passed, 0 failed" "arm64: NOT TESTED: $arm64_why" ${dotnet_note:+"$dotnet_note"} \
    "$fixture_tests passed, 0 failed"
  expect_session_ended
  case_name=NoX86.KeptPrefixUnchangedByACopy status=0
  [ "$(prefix_state)" = "$kept_before" ] || fail "the session in a copy changed the kept prefix"
fi
machine=()

expect_tmpdir_empty
report_checks
