# shellcheck shell=bash
# Sourced by test.sh: its verdict, said last. One line for each architecture
# (what its ctest run came to, with the names of the tests that failed, or
# why it was not tested), the lines noted with verdict_note, then the total,
# "N passed, M failed", last of all.

verdict_arch_lines=()
verdict_notes=()
verdict_passed=0
verdict_failed=0
verdict_skipped=0
# The failing tests named under an architecture's line; the rest are counted.
verdict_names_shown=10

# verdict_note LINE: a line of the verdict, said after the architectures'
# and before the total (such as a part of the tests that could not run here).
verdict_note() { verdict_notes+=("$1"); }

# verdict_not_tested ARCH WHY: an architecture whose tests did not run.
verdict_not_tested() { verdict_arch_lines+=("$1: NOT TESTED: $2"); }

# verdict_listed ARCH: an architecture whose tests were listed (ctest -N and
# the like) and not run.
verdict_listed() { verdict_arch_lines+=("$1: listed, none run"); }

# verdict_junit_counts FILE: reads the JUnit XML that ctest wrote, and prints
# the numbers of tests passed, failed and skipped on a line, then a line for
# each test that failed: its name, or its name and why it did not run. ctest
# writes each <testcase> on a line of its own, and a test it did not run with
# a <skipped> on the next; it counts a test skipped (or disabled) where that
# message starts with SKIP_, and failed where the test did not run for
# another reason (no executable, a fixture that failed).
verdict_junit_counts() {
  awk '
    function attribute(name,   value) {
      if (!match($0, " " name "=\"[^\"]*\"")) return ""
      value = substr($0, RSTART + length(name) + 3, RLENGTH - length(name) - 4)
      gsub(/&lt;/, "<", value); gsub(/&gt;/, ">", value)
      gsub(/&quot;/, "\"", value); gsub(/&apos;/, "\047", value)
      gsub(/&amp;/, "\\&", value)
      return value
    }
    # A test that did not run, and whose next line said nothing of why.
    function not_run_unexplained() {
      if (not_run != "") { failed++; names = names not_run " (not run)\n"; not_run = "" }
    }
    /^\t<testcase / {
      not_run_unexplained()
      status = attribute("status")
      if (status == "run") passed++
      else if (status == "disabled") skipped++
      else if (status == "notrun") not_run = attribute("name")
      else { failed++; names = names attribute("name") "\n" }
      next
    }
    not_run != "" && /^\t\t<skipped / {
      why = attribute("message")
      if (why ~ /^SKIP_/) skipped++
      else { failed++; names = names not_run " (not run: " why ")\n" }
      not_run = ""
    }
    END { not_run_unexplained(); printf "%d %d %d\n%s", passed, failed, skipped, names }
  ' "$1"
}

# verdict_ctest_run ARCH TREE JUNIT STATUS [NOTE]: counts the ctest run of
# ARCH in the build tree TREE from the JUnit XML it wrote (none when it
# stopped before running a test), and its exit STATUS. NOTE follows the counts.
verdict_ctest_run() {
  local arch=$1 tree=$2 junit=$3 status=$4 note=${5:+ ($5)} counts passed failed skipped
  if [ ! -f "$junit" ] && [ "$status" -gt 128 ]; then
    verdict_not_tested "$arch" "ctest was killed (status $status) before it wrote its results; those it ran are in $tree/Testing/Temporary/LastTest.log"
    return
  elif [ ! -f "$junit" ]; then
    verdict_not_tested "$arch" "ctest stopped with status $status before it ran a test"
    return
  fi
  counts=$(verdict_junit_counts "$junit")
  read -r passed failed skipped <<<"$counts"
  if [ $((passed + failed + skipped)) = 0 ]; then
    verdict_arch_lines+=("$arch: no test matched")
    return
  fi
  verdict_passed=$((verdict_passed + passed))
  verdict_failed=$((verdict_failed + failed))
  verdict_skipped=$((verdict_skipped + skipped))
  verdict_arch_lines+=("$arch: $(verdict_figures "$passed" "$failed" "$skipped")$note")
  [ "$failed" -gt 0 ] || return 0
  local name
  while IFS= read -r name; do
    verdict_arch_lines+=("  $name")
  done < <(sed -n "2,$((verdict_names_shown + 1))p" <<<"$counts")
  if [ "$failed" -gt "$verdict_names_shown" ]; then
    verdict_arch_lines+=("  and $((failed - verdict_names_shown)) more, in $tree/Testing/Temporary/LastTestsFailed.log")
  fi
}

# verdict_figures PASSED FAILED SKIPPED: "N passed, M failed", and ", K
# skipped" where any were.
verdict_figures() {
  local figures="$1 passed, $2 failed"
  [ "$3" = 0 ] || figures+=", $3 skipped"
  echo "$figures"
}

# Says the verdict, on stdout: the architectures' lines, the notes, the total.
verdict_say() {
  local line
  for line in ${verdict_arch_lines[@]+"${verdict_arch_lines[@]}"} ${verdict_notes[@]+"${verdict_notes[@]}"}; do
    echo "$line"
  done
  verdict_figures "$verdict_passed" "$verdict_failed" "$verdict_skipped"
}
