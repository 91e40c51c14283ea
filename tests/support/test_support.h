// Small fixtures shared by the test programs: a virtual clock installed for
// the scope of a test, and a scratch directory that is also the working
// directory (the libraries write their logs relative to it).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

#include "platform/clock.h"

namespace tarlok_test {

// Installs a virtual clock for the lifetime of the object and puts the real
// clock back afterwards.
class ScopedVirtualClock {
 public:
  explicit ScopedVirtualClock(pl::Seconds start = 1612787696.789);  // 2021-02-08T12:34:56.789Z
  ~ScopedVirtualClock();
  ScopedVirtualClock(const ScopedVirtualClock&) = delete;
  ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;
  pl::VirtualClock& clock() { return clock_; }

 private:
  pl::VirtualClock clock_;
};

// Makes a fresh directory under the system's temporary folder, changes into
// it, and on destruction changes back and removes it with its contents.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const std::string& path() const { return path_; }
  // The whole content of a file in this directory ("" when missing).
  std::string Read(const std::string& name) const;

 private:
  std::string path_;
  std::string previous_;
};

// Sets TZ for the lifetime of the object (POSIX strings such as "EST5" need
// no zone database) and restores the previous value.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz);
  ~ScopedTimeZone();

 private:
  bool had_ = false;
  std::string previous_;
};

// Runs body (a callable) in a fresh copy of the test program, for what only a
// program's start shows (static state that nothing resets). A death test in
// the "threadsafe" style starts the program again and runs the test up to
// here, so use it first in a test. The copy reports the body's failures on its
// standard error, and they fail the test.
#define TARLOK_EXPECT_IN_FRESH_PROCESS(body)                                      \
  do {                                                                            \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                               \
    EXPECT_EXIT(::tarlok_test::RunAndExit(body), ::testing::ExitedWithCode(0), ""); \
  } while (0)

// Runs body, writes its test failures to standard error and ends the process:
// exit code 0 when it had none, 1 otherwise. For TARLOK_EXPECT_IN_FRESH_PROCESS.
[[noreturn]] void RunAndExit(const std::function<void()>& body);

// Bytes of heap memory the program holds right now (the allocator's own
// count; the sanitizer build asks the sanitizer's allocator). Tests compare
// two readings to show that repeated work does not leak.
std::size_t HeapBytesInUse();

}  // namespace tarlok_test
