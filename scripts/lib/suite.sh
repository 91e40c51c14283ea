# One build folder's configure, build and test run for scripts/test, told the
# way a reader needs it: which step failed (configuring, building, listing the
# tests of a program), the compiler's errors or the failing tests' output, and
# a one-line count; a passing run prints a few lines only. Sourced; the totals
# of every suite run so far are kept in tarlok_passed and tarlok_failed.

tarlok_passed=0
tarlok_failed=0

# tarlok_build SOURCE-DIR BUILD-DIR [cmake arguments...]
# Configures and builds BUILD-DIR; a step that fails is told, counts as one
# failure and gives status 1. The logs stay in BUILD-DIR.
tarlok_build() {
  local src=$1 dir=$2
  shift 2
  local jobs=${TARLOK_JOBS:-$(nproc 2>/dev/null || echo 2)}
  mkdir -p "$dir" || { tarlok_failed=$((tarlok_failed + 1)); return 1; }
  local configureLog="$dir/configure.log" buildLog="$dir/build.log"

  echo "$dir: configuring"
  if ! cmake -S "$src" -B "$dir" -G Ninja "$@" >"$configureLog" 2>&1; then
    cat "$configureLog"
    echo "FAILED: configuring $dir (log: $configureLog)"
    tarlok_failed=$((tarlok_failed + 1))
    return 1
  fi

  echo "$dir: building (a first build takes a few minutes)"
  if ! cmake --build "$dir" -j "$jobs" >"$buildLog" 2>&1; then
    # The build tool's progress lines left out: what failed and the errors.
    grep -v -E '^\[[0-9]+/[0-9]+\] ' "$buildLog" | head -n 300
    echo "FAILED: building $dir (whole log: $buildLog)"
    tarlok_failed=$((tarlok_failed + 1))
    return 1
  fi
}

# tarlok_suite SOURCE-DIR BUILD-DIR [cmake arguments...]
# Every step that fails counts as one failure; so does every test program whose
# tests cannot be listed. The logs stay in BUILD-DIR.
tarlok_suite() {
  local src=$1 dir=$2
  shift 2
  tarlok_build "$src" "$dir" "$@" || return 0
  local jobs=${TARLOK_JOBS:-$(nproc 2>/dev/null || echo 2)}
  local testLog="$dir/ctest.log"

  echo "$dir: testing"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300 >"$testLog" 2>&1
  local rc=$?
  local line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$testLog" | tail -n 1)
  if [ -n "$line" ]; then
    local total nfail
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    nfail=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
    if [ "$nfail" -gt 0 ] || [ "$rc" -ne 0 ]; then
      # The output of each failing test: from its result line to the next line
      # of ctest's own.
      awk '
        /^ *Start +[0-9]+: / || /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / || /^[0-9]+% tests passed/ { show = 0 }
        /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / && (/\*\*\*/ || / Not Run/) { show = 1 }
        show { print }
      ' "$testLog"
      sed -n '/^The following tests FAILED:/,$p' "$testLog"
      [ "$nfail" -gt 0 ] || nfail=1  # ctest failed although every test passed
    fi
    tarlok_passed=$((tarlok_passed + total - nfail))
    tarlok_failed=$((tarlok_failed + nfail))
    echo "$dir: $((total - nfail)) passed, $nfail failed (log: $testLog)"
    return
  fi

  # No test ran. A test program whose tests cannot be listed stops ctest
  # before it runs anything: name each such program.
  local programs
  programs=$(sed -n -E "s/^ *Path: '(.*)'\$/\1/p" "$testLog")
  if [ -n "$programs" ]; then
    sed -n '/Error running test executable/,/^Call Stack/p' "$testLog" | grep -v '^Call Stack'
    local program
    while IFS= read -r program; do
      echo "FAILED: listing the tests of $program"
      tarlok_failed=$((tarlok_failed + 1))
    done <<<"$programs"
    echo "$dir: no test ran, since a test program could not be listed (log: $testLog)"
    return
  fi
  tail -n 50 "$testLog"
  echo "FAILED: running the tests of $dir (log: $testLog)"
  tarlok_failed=$((tarlok_failed + 1))
}

# Prints the totals as "N passed, N failed"; its status is 0 only when
# nothing failed.
tarlok_summary() {
  echo "$tarlok_passed passed, $tarlok_failed failed"
  [ "$tarlok_failed" -eq 0 ]
}
