/*
 * Implements the shared fixtures. Each constructor changes process-wide state (the installed
 * clock, the working directory, TZ), and its destructor puts that state back. RunAndExit turns a
 * body's gtest failures into an exit code, and HeapBytesInUse reads the allocator's count.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest-spi.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__)
// Set when either GCC's macro or clang's feature check reports an address-sanitized build.
#define TARLOK_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARLOK_TEST_ASAN 1
#endif
#endif
#if defined(TARLOK_TEST_ASAN)
// The sanitizer runtime's count of bytes held (its interface header does not
// come with every compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace tarlok_test {

ScopedVirtualClock::ScopedVirtualClock(pl::Seconds start) : clock_(start) {
  // The clock gets the address of clock_, so this object must outlive every use of the clock.
  pl::InstallClock(&clock_);
}

ScopedVirtualClock::~ScopedVirtualClock() { pl::InstallClock(nullptr); }

ScopedTempDir::ScopedTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarlok-test-XXXXXX").string();
  // mkdtemp writes the generated name over the XXXXXX in pattern's own buffer.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ec;
  // Changes back before removing, and the error_code overloads keep the destructor from throwing.
  std::filesystem::current_path(previous_, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string ScopedTempDir::Read(const std::string& name) const {
  std::ifstream in(path_ + "/" + name, std::ios::binary);
  std::ostringstream out;
  // A file that does not open streams nothing, so the result is "".
  out << in.rdbuf();
  return out.str();
}

ScopedTimeZone::ScopedTimeZone(const char* tz) {
  if (const char* old = std::getenv("TZ")) {
    had_ = true;
    // Copied, because setenv may invalidate the pointer getenv returned.
    previous_ = old;
  }
  setenv("TZ", tz, 1);
  // tzset makes the local-time functions take up the new TZ.
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (had_) setenv("TZ", previous_.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

void RunAndExit(const std::function<void()>& body) {
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    // Failures the body reports on this thread are collected in failures, and the scope ends the
    // interception before they are printed.
    body();
  }
  for (int i = 0; i < failures.size(); ++i) {
    const ::testing::TestPartResult& f = failures.GetTestPartResult(i);
    std::fprintf(stderr, "%s:%d: %s\n", f.file_name() ? f.file_name() : "?", f.line_number(),
                 f.message());
  }
  // _Exit runs no exit handlers and flushes no streams, so output is flushed first.
  std::fflush(nullptr);
  std::_Exit(failures.size() == 0 ? 0 : 1);
}

std::size_t HeapBytesInUse() {
#if defined(TARLOK_TEST_ASAN)
  return __sanitizer_get_current_allocated_bytes();
#else
  // Blocks in use in the arenas, plus the large blocks the allocator maps
  // one by one.
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

}  // namespace tarlok_test
