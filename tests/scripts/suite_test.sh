#!/usr/bin/env bash
# Tests of scripts/lib/suite.sh, the summary of scripts/test: tiny projects,
# each broken in one way, go through one suite run each, and what it prints
# and counts is checked. Needs only what the build needs (cmake, ninja, a
# compiler); nothing from the network.
set -u
suite=${1:?usage: suite_test.sh SCRIPTS_LIB_DIR}/suite.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/tarlok-suite-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# project NAME: an empty project folder with a top CMakeLists.txt made from
# standard input.
project() {
  mkdir -p "$work/$1"
  cat >"$work/$1/CMakeLists.txt"
}

# run NAME: one suite run of project NAME and the summary, in a shell of its
# own; sets out (everything printed) and status (the summary's).
run() {
  out=$(cd "$work" && . "$suite" && TARLOK_JOBS=2 tarlok_suite "$1" "$1-build" && tarlok_summary 2>&1)
  status=$?
  out+=$'\n'
}

expect() {  # what a run's output must contain
  grep -qF -- "$1" <<<"$out" || fail "$case: no \"$1\" in:"$'\n'"$out"
}
expect_not() {
  ! grep -qF -- "$1" <<<"$out" || fail "$case: \"$1\" in:"$'\n'"$out"
}
expect_last() {  # the last line
  [ "$(tail -n 2 <<<"$out" | head -n 1)" = "$1" ] || fail "$case: last line is not \"$1\":"$'\n'"$out"
}
expect_failed() {
  [ "$status" -ne 0 ] || fail "$case: exit status 0"
}

# --- a configure that fails ---
case=configure
project configure <<'END'
cmake_minimum_required(VERSION 3.25)
project(configure LANGUAGES NONE)
message(FATAL_ERROR "this project cannot be configured")
END
run configure
expect "this project cannot be configured"
expect "FAILED: configuring configure-build"
expect_last "0 passed, 1 failed"
expect_failed

# --- a compile error ---
case=build
project build <<'END'
cmake_minimum_required(VERSION 3.25)
project(build LANGUAGES CXX)
enable_testing()
add_executable(broken broken.cpp)
add_test(NAME broken COMMAND broken)
END
printf 'int main() { return missing_name; }\n' >"$work/build/broken.cpp"
run build
expect "build-build: [1/2] Building CXX object"  # the build tool's progress
expect "missing_name"                            # the compiler's error
expect "FAILED: building build-build"
expect_last "0 passed, 1 failed"
expect_failed

# --- a test program that crashes while its tests are listed ---
case=listing
project listing <<'END'
cmake_minimum_required(VERSION 3.25)
project(listing LANGUAGES CXX)
enable_testing()
include(GoogleTest)
add_executable(crashes_tests crashes.cpp)
gtest_discover_tests(crashes_tests DISCOVERY_MODE PRE_TEST)
add_executable(fine fine.cpp)
add_test(NAME fine COMMAND fine)
END
printf '#include <cstdlib>\nint main() { std::abort(); }\n' >"$work/listing/crashes.cpp"
printf 'int main() { return 0; }\n' >"$work/listing/fine.cpp"
run listing
expect "FAILED: listing the tests of $work/listing-build/crashes_tests"
expect "Subprocess aborted"
expect_last "0 passed, 1 failed"
expect_failed

# --- a failing test among passing ones: two programs of 20 and 10 tests
# (labels), each told when it has run, and a test without a label ---
case=tests
project tests <<'END'
cmake_minimum_required(VERSION 3.25)
project(tests LANGUAGES NONE)
enable_testing()
foreach(i RANGE 1 30)
  add_test(NAME passes.${i} COMMAND sh -c "echo quiet pass ${i}")
  if(i LESS_EQUAL 20)
    set_tests_properties(passes.${i} PROPERTIES LABELS first)
  else()
    set_tests_properties(passes.${i} PROPERTIES LABELS second)
  endif()
endforeach()
add_test(NAME fails COMMAND sh -c "echo the failing test speaks; exit 1")
END
run tests
expect "the failing test speaks"
expect "tests-build: testing first"
expect "tests-build: first: 20 passed, 0 failed"
expect "tests-build: second: 10 passed, 0 failed"
expect "tests-build: tests without a label: 0 passed, 1 failed"
expect "tests-build: 30 passed, 1 failed"
expect_not "quiet pass"  # a passing test's output
expect_not "passes.7 "   # nor a line per passing test
expect_last "30 passed, 1 failed"
expect_failed
[ "$(wc -l <<<"$out")" -lt 30 ] || fail "$case: $(wc -l <<<"$out") lines for one failure"

# --- all passing ---
case=passing
sed -i '/NAME fails/d' "$work/tests/CMakeLists.txt"
run tests
expect_last "30 passed, 0 failed"
[ "$status" -eq 0 ] || fail "$case: exit status $status"
# A few lines of its own, two per program: none per passing test.
[ "$(wc -l <<<"$out")" -le 9 ] || fail "$case: $(wc -l <<<"$out") lines for a passing run"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "all passed"
