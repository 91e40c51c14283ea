/*
 * Each logged message is appended to KVDAT.ERR in the working directory, stamped with the local
 * date and time. The message is also echoed on standard output after an ERROR[kvdat] prefix. A
 * hold keeps lines back until the release writes or drops them.
 */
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
  // 300 days and half a second later, the stamp reads 12/30/09 at the same 14:07:09. EST5 has no
  // summer shift, and the half second is not shown.
  clock.clock().Advance(3600.0 * 24 * 300 + 0.5);
  // A message with its own newline gets a second one, and its percent signs are printed as plain
  // text.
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
  // A directory named KVDAT.ERR stops the file from opening. The echo still appears, and a null
  // message prints nothing.
  ASSERT_EQ(0, mkdir("KVDAT.ERR", 0755));
  testing::internal::CaptureStdout();
  KvDatErrorLog("abc");
  KvDatErrorLog(nullptr);
  EXPECT_EQ("ERROR[kvdat]: abc\n", testing::internal::GetCapturedStdout());
}

// Held lines are written at the release as they came, each with its own
// stamp, or dropped; the hold ends with the release.
TEST(KvDatErrorLog, HeldLinesAreWrittenWithTheirStampsOrDropped) {
  ScopedTempDir dir;
  ScopedVirtualClock clock(kMarch5);
  ScopedTimeZone zone("EST5");
  testing::internal::CaptureStdout();
  KvDatErrorLogHold();
  KvDatErrorLog("first");
  clock.clock().Advance(2.0);
  KvDatErrorLog("second");
  // Read while the hold is on, the file must still be empty.
  const bool nothingYet = dir.Read("KVDAT.ERR").empty();
  clock.clock().Advance(5.0);
  KvDatErrorLogRelease(1);
  KvDatErrorLogHold();
  KvDatErrorLog("dropped");
  KvDatErrorLogRelease(0);
  KvDatErrorLog("after");
  // The dropped line gets neither an echo nor a line in the file.
  EXPECT_EQ("ERROR[kvdat]: first\nERROR[kvdat]: second\nERROR[kvdat]: after\n",
            testing::internal::GetCapturedStdout());
  EXPECT_TRUE(nothingYet);
  EXPECT_EQ(
      "[03/05/09] [14:07:09] : first\n"
      "[03/05/09] [14:07:11] : second\n"
      "[03/05/09] [14:07:16] : after\n",
      dir.Read("KVDAT.ERR"));
}

}  // namespace
