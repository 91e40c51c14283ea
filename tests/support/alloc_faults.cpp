/*
 * Replaces the non-throwing array new for the whole program and counts calls down to return null
 * once, at the requested call.
 */
#include "tests/support/alloc_faults.h"

#include <cstddef>
#include <new>

namespace {
int gFailAt = 0;
}  // namespace

namespace tarlok_test {

void FailNothrowArrayAllocation(int n) { gFailAt = n; }

}  // namespace tarlok_test

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  // Example: n = 2 lets the next call through (count 1) and fails the one after, and the count
  // then stays 0.
  if (gFailAt > 0 && --gFailAt == 0) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}
