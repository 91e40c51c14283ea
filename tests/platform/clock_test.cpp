/*
 * Checks the platform clock: a virtual clock that turns its seconds into UTC and local fields and
 * moves only when slept, set or waited on, the real clock refusing to be set, and the parser for
 * the TARLOK_CLOCK setting. ScopedVirtualClock installs a virtual clock for one test, so
 * pl::ActiveClock and the time calls read it. WaitFor takes a deadline, a readiness test and a
 * function that gives the next change, then jumps straight to that time instead of stepping.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/test_support.h"

namespace {

using tarlok_test::ScopedTimeZone;
using tarlok_test::ScopedVirtualClock;

TEST(VirtualClock, ReadsUtcFieldsWithMilliseconds) {
  // 1612787696.789 seconds after the epoch is 2021-02-08 12:34:56.789 UTC; the fraction becomes
  // the millisecond field.
  ScopedVirtualClock vc(1612787696.789);
  pl::UtcTime t{};
  pl::GetSystemTimeUtc(&t);
  EXPECT_EQ(2021, t.year);
  EXPECT_EQ(2, t.month);
  EXPECT_EQ(8, t.day);
  EXPECT_EQ(12, t.hour);
  EXPECT_EQ(34, t.minute);
  EXPECT_EQ(56, t.second);
  EXPECT_EQ(789, t.millisecond);
}

TEST(VirtualClock, MovesOnlyWhenSleptOrSet) {
  ScopedVirtualClock vc(1000.0);
  EXPECT_DOUBLE_EQ(1000.0, pl::ActiveClock().Now());
  pl::SleepMs(1500);
  pl::SleepMs(0);
  // Zero and negative sleeps leave the clock alone; only the 1500 ms sleep counts, giving 1001.5.
  pl::SleepMs(-7);
  EXPECT_DOUBLE_EQ(1001.5, pl::ActiveClock().Now());
  pl::UtcTime set{2021, 2, 8, 12, 34, 57, 0};
  ASSERT_TRUE(pl::SetSystemTimeUtc(set));
  // Setting the UTC fields replaces the clock's seconds outright, and SetCount records that one
  // set.
  EXPECT_DOUBLE_EQ(1612787697.0, pl::ActiveClock().Now());
  EXPECT_EQ(1, vc.clock().SetCount());
}

TEST(VirtualClock, WaitJumpsToTheNextChangeOrTheDeadline) {
  ScopedVirtualClock vc(100.0);
  double due = 103.25;
  auto ready = [&] { return pl::ActiveClock().Now() >= due; };
  auto next = [&] { return due; };
  // The wait jumps to 103.25, where ready holds, and returns true before the 110 deadline.
  EXPECT_TRUE(pl::ActiveClock().WaitFor(110.0, ready, next));
  EXPECT_DOUBLE_EQ(103.25, pl::ActiveClock().Now());
  due = 200.0;
  // With the next change at 200, past the 113.25 deadline, the wait stops at the deadline and
  // returns false.
  EXPECT_FALSE(pl::ActiveClock().WaitFor(113.25, ready, next));
  EXPECT_DOUBLE_EQ(113.25, pl::ActiveClock().Now());
}

TEST(VirtualClockDeathTest, WaitForEverAborts) {
  EXPECT_DEATH(
      {
        ScopedVirtualClock vc(0.0);
        pl::ActiveClock().WaitFor(pl::kForever, [] { return false; }, [] { return pl::kForever; });
      },
      "never end");
}

// Tests run as root: only times that no clock accepts (before 1970) are ever
// offered to the real clock, so that no regression can set the machine's.
constexpr pl::Seconds kNoClockTakesThis = -86400.0;

TEST(RealClock, RefusesToBeSetWhileRefused) {
  pl::RealClock real;
  pl::RefuseRealClockSet("the board is simulated");
  std::string why;
  EXPECT_FALSE(real.Set(kNoClockTakesThis, &why));
  EXPECT_EQ("the board is simulated", why);
  pl::RefuseRealClockSet(nullptr);
  // With the refusal lifted the set still fails, now because the time lies before 1970.
  EXPECT_FALSE(real.Set(kNoClockTakesThis, &why));
  EXPECT_EQ("time out of range", why);
}

TEST(LocalTime, FollowsTheTimeZone) {
  ScopedVirtualClock vc(1612787696.0);  // 12:34:56 UTC
  struct Case {
    const char* tz;
    int hour;
  } cases[] = {{"UTC0", 12}, {"XXX-1", 13}, {"EST5", 7}};
  for (const Case& c : cases) {
    ScopedTimeZone tz(c.tz);
    std::tm tm{};
    int ms = -1;
    pl::GetLocalTime(&tm, &ms);
    EXPECT_EQ(c.hour, tm.tm_hour) << c.tz;
    // The clock starts on a whole second, so milliseconds read 0.
    EXPECT_EQ(0, ms);
  }
}

TEST(ClockSetting, ParsesTheThreeForms) {
  struct Case {
    const char* text;
    bool ok;
    bool isVirtual;
    double start;
  } cases[] = {
      {nullptr, true, false, 0},
      {"", true, false, 0},
      {"real", true, false, 0},
      {"virtual@2021-02-08T12:34:56.789Z", true, true, 1612787696.789},
      {"virtual@2021-02-08T12:34:56Z", true, true, 1612787696.0},
      {"virtual@2021-02-08T12:34:56.000001Z", true, true, 1612787696.000001},
      {"virtual@2021-02-08 12:34:56Z", false, false, 0},
      {"virtual@2021-02-08T12:34:56", false, false, 0},
      {"virtual@2021-13-08T12:34:56Z", false, false, 0},
      {"virtual@2021-02-30T00:00:00Z", false, false, 0},  // no such days: refused, not moved on
      {"virtual@2021-04-31T00:00:00Z", false, false, 0},
      {"virtual@2021-02-29T00:00:00Z", false, false, 0},
      {"virtual@2100-02-29T00:00:00Z", false, false, 0},
      {"virtual@2020-02-29T00:00:00Z", true, true, 1582934400.0},
      {"virtual@2000-02-29T00:00:00Z", true, true, 951782400.0},
      {"virtual@2021-12-31T23:59:59Z", true, true, 1640995199.0},
      {"virtual@2040-06-01T00:00:00Z", true, true, 2222121600.0},  // past 32-bit seconds
      {"virtual@9999-12-31T23:59:59Z", true, true, 253402300799.0},
      {"virtual@2021-02-08T12:34:56.1234567Z", false, false, 0},
      {"fast", false, false, 0},
  };
  // Null, empty or "real" selects the real clock. The virtual form needs a T, a trailing Z, at
  // most six fraction digits and a real calendar date, so 2021-02-29 and 2100-02-29 are refused
  // rather than rolled over.
  for (const Case& c : cases) {
    bool isVirtual = false;
    double start = 0;
    std::string error;
    EXPECT_EQ(c.ok, pl::ParseClockSetting(c.text, &isVirtual, &start, &error)) << (c.text ? c.text : "null");
    if (!c.ok) {
      // A refusal names the setting and quotes the text. Every refused row has text, so the
      // concatenation never sees null.
      EXPECT_NE(std::string::npos, error.find("TARLOK_CLOCK")) << error;
      EXPECT_NE(std::string::npos, error.find(std::string("\"") + c.text + "\"")) << error;
      continue;
    }
    EXPECT_EQ(c.isVirtual, isVirtual);
    if (c.isVirtual) {
      // Fractions are compared to a microsecond, the finest the setting accepts.
      EXPECT_NEAR(c.start, start, 1e-6);
    }
  }
}

}  // namespace
