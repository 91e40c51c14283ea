// Tests of the device trace logs: the line form, the millisecond field, the
// file each operation writes, and the marking of the caller's text.
#include "data/kvtarlok_trace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "tests/support/test_support.h"

namespace {

using tarlok_test::ScopedTempDir;
using tarlok_test::ScopedVirtualClock;

enum class Op { ErrorLog, Mark, Timing };

// One table row: the virtual clock reading, the log call to make, its text, the log file expected
// to receive the line, that file's full contents afterwards, and what the caller's buffer holds
// afterwards.
struct Case {
  const char* name;
  pl::Seconds clock;
  Op op;
  const char* text;
  const char* file;       // the file that receives the line
  const char* line;       // what it holds afterwards
  const char* textAfter;  // the caller's text afterwards
};

// 2008-12-31 23:59:58 UTC and 2021-02-08 12:00:00 UTC.
constexpr pl::Seconds kNewYearsEve = 1230767998.0;
constexpr pl::Seconds kNoon = 1612785600.0;

// Mark rows show the caller's text crossed out with 'x' while its newline stays, as "abc\n"
// becoming "xxx\n"; ErrorLog and Timing rows leave the text unchanged, and only Timing writes
// KvTarlokT.err.
const Case kCases[] = {
    {"MarkStampsAndCrossesOut", kNewYearsEve + 0.007, Op::Mark, "abc\n", "KvTarlok.err",
     "2008/12/31 23:59:58.007 abc\n", "xxx\n"},
    {"MarkShortText", kNoon, Op::Mark, "ab", "KvTarlok.err", "2021/02/08 12:00:00.000 ab", "xx"},
    {"MarkEmptyText", kNoon, Op::Mark, "", "KvTarlok.err", "2021/02/08 12:00:00.000 ", ""},
    {"ErrorLogTenthOfASecond", kNoon + 0.1, Op::ErrorLog, "read failed\n", "KvTarlok.err",
     "2021/02/08 12:00:00.100 read failed\n", "read failed\n"},
    {"TextIsNoFormat", kNoon, Op::ErrorLog, "%s%d%n\n", "KvTarlok.err",
     "2021/02/08 12:00:00.000 %s%d%n\n", "%s%d%n\n"},
    {"TimingLogLeavesTextAlone", kNoon + 0.999, Op::Timing, "tick\n", "KvTarlokT.err",
     "2021/02/08 12:00:00.999 tick\n", "tick\n"},
};

// Rows print as their names in test listings.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TraceLogTest : public ::testing::TestWithParam<Case> {};

TEST_P(TraceLogTest, WritesOneStampedLine) {
  const Case& c = GetParam();
  ScopedTempDir dir;
  ScopedVirtualClock clock(c.clock);
  char text[64];
  // The text is copied into a writable buffer because the Mark call rewrites it in place.
  std::snprintf(text, sizeof text, "%s", c.text);
  switch (c.op) {
    case Op::ErrorLog:
      KvTarlokErrorLog(text);
      break;
    case Op::Mark:
      KvTarlokErrorLogMark(text);
      break;
    case Op::Timing:
      KvTarlokTimingLog(text);
      break;
  }
  EXPECT_EQ(dir.Read(c.file), c.line);
  // Each call writes exactly one of the two files, so the other must read back empty.
  const std::string other =
      std::string(c.file) == "KvTarlok.err" ? "KvTarlokT.err" : "KvTarlok.err";
  EXPECT_EQ(dir.Read(other), "");
  EXPECT_STREQ(text, c.textAfter);
}

INSTANTIATE_TEST_SUITE_P(Trace, TraceLogTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           return std::string(i.param.name);
                         });

TEST(TraceLog, AppendsAndCutsLongLines) {
  ScopedTempDir dir;
  ScopedVirtualClock clock(kNoon);
  KvTarlokErrorLog("first\n");
  const std::string longText(400, 'y');
  KvTarlokErrorLog(longText.c_str());
  const std::string stamp = "2021/02/08 12:00:00.000 ";
  // The second call appends to the first line. The 24-character stamp plus 400 'y's is cut to 255
  // characters, keeping 231 'y's and no newline.
  EXPECT_EQ(dir.Read("KvTarlok.err"), stamp + "first\n" + (stamp + longText).substr(0, 255));
}

TEST(TraceLog, UnopenableFileLosesTheLineButStillMarks) {
  ScopedTempDir dir;
  ScopedVirtualClock clock(kNoon);
  ASSERT_EQ(mkdir("KvTarlok.err", 0700), 0);  // a directory cannot be opened for appending
  char text[] = "abcd\n";
  KvTarlokErrorLogMark(text);
  // Even with the line lost, the first three characters are crossed out, so "abcd\n" becomes
  // "xxxd\n".
  EXPECT_STREQ(text, "xxxd\n");
}

}  // namespace
