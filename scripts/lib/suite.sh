# One build folder's configure, build and test run for scripts/test, told the
# way a reader needs it: the build tool's progress while it builds, a line per
# test program with its count, which step failed (configuring, building,
# listing the tests of a program), the compiler's errors or the failing tests'
# output, and a one-line count. Sourced; the totals of every suite run so far
# are kept in tarlok_passed and tarlok_failed. TARLOK_JOBS sets how many jobs
# build and test at once (default: one per core).

. "$(dirname "${BASH_SOURCE[0]}")/progress.sh"
. "$(dirname "${BASH_SOURCE[0]}")/jobs.sh"

tarlok_passed=0
tarlok_failed=0

# tarlok_build SOURCE-DIR BUILD-DIR [cmake arguments...]
# Configures and builds BUILD-DIR; a step that fails is told, counts as one
# failure and gives status 1. The logs stay in BUILD-DIR.
tarlok_build() {
  local src=$1 dir=$2
  shift 2
  local jobs
  jobs=$(tarlok_jobs)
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
  if ! tarlok_cmake_build "$dir" "$buildLog" -j "$jobs"; then
    echo "FAILED: building $dir (whole log: $buildLog)"
    tarlok_failed=$((tarlok_failed + 1))
    return 1
  fi
}

# tarlok_suite SOURCE-DIR BUILD-DIR [cmake arguments...]
# Builds BUILD-DIR, then runs its tests one test program after another (each
# program's tests carry its name as their label), each with every job, and
# tells each program's count as it ends; tests without a label run last.
# Every step that fails counts as one failure; so does every test program whose
# tests cannot be listed. The logs stay in BUILD-DIR.
tarlok_suite() {
  local src=$1 dir=$2
  shift 2
  tarlok_build "$src" "$dir" "$@" || return 0
  local jobs
  jobs=$(tarlok_jobs)
  local testLog="$dir/ctest.log"

  # Listing the labels reads every program's list of tests. A test program
  # whose tests cannot be listed stops ctest before it runs anything: name
  # each such program.
  ctest --test-dir "$dir" --print-labels >"$testLog" 2>&1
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
  local labels=() label
  mapfile -t labels < <(sed -n '/^All Labels:/,$p' "$testLog" | sed -n -E 's/^ +([^ ].*)$/\1/p')

  local suitePassed=0 suiteFailed=0
  for label in "${labels[@]}"; do
    tarlok_test_group "$dir" "$jobs" "$testLog" "$label" -L "^$label\$"
  done
  # The tests without a label (all of them when there are none).
  if [ ${#labels[@]} -eq 0 ] || ! ctest --test-dir "$dir" -N -LE . 2>&1 | grep -q '^Total Tests: 0$'; then
    tarlok_test_group "$dir" "$jobs" "$testLog" "${labels[0]+tests without a label}" -LE .
  fi
  echo "$dir: $suitePassed passed, $suiteFailed failed (log: $testLog)"
}

# tarlok_test_group BUILD-DIR JOBS LOG NAME CTEST-ARGUMENT...
# One ctest run of the tests that the arguments select, appended to LOG: its
# tests as they end on a terminal, the output of each failing test, and a
# line with NAME and its count (no line without a NAME; nothing when no test
# is selected). Adds its counts to those of tarlok_suite and to the totals.
tarlok_test_group() {
  local dir=$1 jobs=$2 log=$3 name=$4
  shift 4
  local part="$dir/ctest-part.log"
  tarlok_status "$dir: testing${name:+ $name}"
  tarlok_logged "$part" "$dir: ${name:+$name }" '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' terminal \
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300 "$@"
  local rc=$?
  cat "$part" >>"$log"
  if grep -q '^No tests were found' "$part"; then
    rm -f "$part"
    return
  fi
  local line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$part" | tail -n 1)
  if [ -z "$line" ]; then
    tail -n 50 "$part"
    echo "FAILED: running the tests of $dir${name:+ ($name)} (log: $log)"
    suiteFailed=$((suiteFailed + 1))
    tarlok_failed=$((tarlok_failed + 1))
    rm -f "$part"
    return
  fi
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
    ' "$part"
    sed -n '/^The following tests FAILED:/,/^Errors while running CTest/p' "$part"
    [ "$nfail" -gt 0 ] || nfail=1  # ctest failed although every test passed
  fi
  rm -f "$part"
  suitePassed=$((suitePassed + total - nfail))
  suiteFailed=$((suiteFailed + nfail))
  tarlok_passed=$((tarlok_passed + total - nfail))
  tarlok_failed=$((tarlok_failed + nfail))
  [ -z "$name" ] || echo "$dir: $name: $((total - nfail)) passed, $nfail failed"
}

# Prints the totals as "N passed, N failed"; its status is 0 only when
# nothing failed.
tarlok_summary() {
  echo "$tarlok_passed passed, $tarlok_failed failed"
  [ "$tarlok_failed" -eq 0 ]
}
