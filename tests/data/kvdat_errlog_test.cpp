#include "data/kvdat_errlog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/test_support.h"

namespace {

using tarlok_test::ScopedTempDir;
using tarlok_test::ScopedTimeZone;
using tarlok_test::ScopedVirtualClock;

// 2009-03-05 19:07:09 UTC, which is 14:07:09 in EST5.
constexpr double kMarch5 = 1236280029.0;

TEST(KvDatErrorLog, AppendsALocalTimeStampedLineAndEchoesIt) {
  ScopedTempDir dir;
  ScopedVirtualClock clock(kMarch5);
  ScopedTimeZone zone("EST5");
  testing::internal::CaptureStdout();
  KvDatErrorLog("abc");
  clock.clock().Advance(3600.0 * 24 * 300 + 0.5);
  KvDatErrorLog("line with its own newline and 100% %s\n");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(
      "[03/05/09] [14:07:09] : abc\n"
      "[12/30/09] [14:07:09] : line with its own newline and 100% %s\n\n",
      dir.Read("KVDAT.ERR"));
  EXPECT_EQ("ERROR[kvdat]: abc\nERROR[kvdat]: line with its own newline and 100% %s\n\n", out);
}

TEST(KvDatErrorLog, UnwritableLogKeepsOnlyTheEcho) {
  ScopedTempDir dir;
  ScopedVirtualClock clock(kMarch5);
  ASSERT_EQ(0, mkdir("KVDAT.ERR", 0755));
  testing::internal::CaptureStdout();
  KvDatErrorLog("abc");
  KvDatErrorLog(nullptr);
  EXPECT_EQ("ERROR[kvdat]: abc\n", testing::internal::GetCapturedStdout());
}

}  // namespace
