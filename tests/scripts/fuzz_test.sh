#!/usr/bin/env bash
# Tests of scripts/lib/fuzz.sh, the fuzz step of scripts/test and scripts/fuzz:
# a tiny project laid out as fuzz/CMakeLists.txt lays out the fuzz build, with
# a target that breaks on one of its seeds and one that does not, goes through
# the step, and what it prints and counts is checked. Needs cmake, ninja and
# clang with its fuzzer runtime; nothing from the network.
set -u
lib=$(cd "${1:?usage: fuzz_test.sh SCRIPTS_LIB_DIR}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tarlok-fuzz-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

mkdir -p "$work/project/tests/fixtures/fuzz/breaks"
cat >"$work/project/CMakeLists.txt" <<'END'
cmake_minimum_required(VERSION 3.25)
project(tiny LANGUAGES CXX)
set(dir ${CMAKE_BINARY_DIR}/fuzz)
foreach(name breaks holds)
  add_executable(${name}_fuzz ${name}.cpp)
  target_compile_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name}_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dir})
  file(WRITE ${dir}/${name}.flags "-max_len=64\n")
endforeach()
file(WRITE ${dir}/targets "breaks\nholds\n")
END
cat >"$work/project/breaks.cpp" <<'END'
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= 4 && std::memcmp(data, "FLAW", 4) == 0) {
    std::fprintf(stderr, "tiny.cpp:9: property broken: the flaw\n");
    std::abort();
  }
  return 0;
}
END
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
  >"$work/project/holds.cpp"
printf 'FLAW' >"$work/project/tests/fixtures/fuzz/breaks/seed"

# run ARGS...: one fuzz step and the summary, in a shell of its own; sets out
# and status.
run() {
  out=$(cd "$work" && . "$lib/suite.sh" && . "$lib/fuzz.sh" && TARLOK_JOBS=2 \
    tarlok_fuzz project build 1 "$@" && tarlok_summary 2>&1)
  status=$?
  out+=$'\n'
}
expect() {
  grep -qE -- "$1" <<<"$out" || fail "$case: no /$1/ in:"$'\n'"$out"
}
expect_last() {
  [ "$(tail -n 2 <<<"$out" | head -n 1)" = "$1" ] || fail "$case: last line is not \"$1\":"$'\n'"$out"
}

# --- every target: the one that breaks on its committed seed is a failure ---
case=all
run
expect "property broken: the flaw"
expect "FAILED: fuzz target breaks \(exit [0-9]+, input: $work/build/fuzz/findings/breaks/crash-[0-9a-f]+; log: "
expect "^holds: [0-9]+ inputs, no finding$"
expect_last "1 passed, 1 failed"
[ "$status" -ne 0 ] || fail "$case: exit status 0"
[ "$(cat "$work/build/fuzz/findings/breaks/"crash-*)" = FLAW ] || fail "$case: the finding is not the input"

# --- the targets named only ---
case=named
run holds
expect_last "1 passed, 0 failed"
[ "$status" -eq 0 ] || fail "$case: exit status $status"

# --- a target that is not there ---
case=missing
run nosuch
expect "FAILED: no fuzz target nosuch \(the targets: breaks holds \)"
expect_last "0 passed, 1 failed"

[ "$failures" -eq 0 ] && echo "all fuzz step cases passed"
[ "$failures" -eq 0 ]
