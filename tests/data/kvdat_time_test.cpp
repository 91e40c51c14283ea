/*
 * Tests two twin sets of time routines, KvDat and Kv, which convert between UTC calendar fields
 * with microseconds and double seconds since 1970. Their range runs from 1970 to the end of year
 * 9999, and the twins must agree in every zone. Out-of-range fields roll into the next unit. A
 * failed call returns 0 and leaves its outputs unchanged, and null outputs are accepted. Further
 * tests cover the virtual PC clock, 64-bit breakdown and arithmetic, and packed
 * second-and-microsecond values.
 */
#include "data/kvdat_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using tarlok_test::ScopedTimeZone;
using tarlok_test::ScopedVirtualClock;

// Zones the conversions must be indifferent to, daylight-saving one included,
// and the far east where a conversion through local time fails at 1970.
const char* const kZones[] = {"UTC0", "XXX-1", "EST5", "CET-1CEST,M3.5.0,M10.5.0/3", "XXX-14"};

// Month and day count from 1, as in the cases.
struct Fields {
  int year, month, day, hour, minute, second, microsecond;
};

struct ToSecondsCase {
  const char* name;
  Fields in;
  int result;
  double seconds;
};

// Month 13 of 2020 becomes 1609459200, the start of 2021. Minute -1 at 12:00 borrows to 1612785600
// - 60 = 1612785540. All-zero year, month and day mean 1 January 1970, leaving 12 × 3600 = 43200.
// Anything normalizing before 1970 or past the last microsecond of 9999 is refused.
const ToSecondsCase kToSeconds[] = {
    {"WinterInstant", {2021, 2, 8, 12, 34, 56, 250000}, 1, 1612787696.25},
    {"SummerInstant", {2021, 7, 1, 12, 0, 0, 0}, 1, 1625140800.0},
    {"ZeroDateIsNoonOf1970", {0, 0, 0, 12, 0, 0, 0}, 1, 43200.0},
    {"FirstSecond", {1970, 1, 1, 0, 0, 0, 0}, 1, 0.0},
    {"LeapDay", {2020, 2, 29, 0, 0, 0, 0}, 1, 1582934400.0},
    {"SecondSixtyIsNextMinute", {2021, 2, 8, 12, 34, 60, 0}, 1, 1612787700.0},
    {"MonthThirteenIsNextJanuary", {2020, 13, 1, 0, 0, 0, 0}, 1, 1609459200.0},
    {"HourTwentyFourIsNextDay", {2021, 12, 31, 24, 0, 0, 0}, 1, 1640995200.0},
    {"DayThirtyTwoRollsOver", {2021, 1, 32, 0, 0, 0, 0}, 1, 1612137600.0},
    {"NegativeMinuteBorrows", {2021, 2, 8, 12, -1, 0, 0}, 1, 1612785540.0},
    {"Before1970", {1969, 12, 31, 23, 59, 59, 0}, 0, 0.0},
    {"AfterTheYear9999", {10000, 1, 1, 0, 0, 0, 0}, 0, 0.0},
    {"HourPastTheYear9999", {9999, 12, 31, 24, 0, 0, 0}, 0, 0.0},
    {"LargestYear", {2147483647, 12, 31, 23, 59, 59, 0}, 0, 0.0},
    // The microsecond counts in the range as the other fields do.
    {"MicrosecondBefore1970", {1970, 1, 1, 0, 0, 0, -1}, 0, 0.0},
    {"NegativeMicrosecondBorrows", {1970, 1, 1, 0, 0, 1, -1}, 1, 0.999999},
    {"LastMicrosecondOfTheYear9999", {9999, 12, 31, 23, 59, 59, 999999}, 1, 253402300799.999999},
    {"MicrosecondAfterTheYear9999", {9999, 12, 31, 23, 59, 59, 1000000}, 0, 0.0},
};

void PrintTo(const ToSecondsCase& c, std::ostream* os) { *os << c.name; }

class UtcToSecondsTest : public ::testing::TestWithParam<ToSecondsCase> {};

// Both twins, with their different argument orders, run in every zone. The -1.0 sentinel shows a
// failure left the output unwritten, and the last call checks a null output gives the same result.
TEST_P(UtcToSecondsTest, ExactInEveryZoneAndTwinAgrees) {
  const ToSecondsCase& c = GetParam();
  for (const char* zone : kZones) {
    SCOPED_TRACE(zone);
    ScopedTimeZone tz(zone);
    const Fields& f = c.in;
    double dat = -1.0;
    double kv = -1.0;
    EXPECT_EQ(c.result, KvDatUtcToSeconds(f.year, f.month, f.day, f.hour, f.minute, f.second,
                                          f.microsecond, &dat));
    EXPECT_EQ(c.result, KvUtcToSeconds(&kv, f.year, f.month, f.day, f.hour, f.minute, f.second,
                                       f.microsecond));
    if (c.result) {
      EXPECT_DOUBLE_EQ(c.seconds, dat);
      EXPECT_DOUBLE_EQ(c.seconds, kv);
    } else {  // a failed conversion leaves the output as it was
      EXPECT_EQ(-1.0, dat);
      EXPECT_EQ(-1.0, kv);
    }
    EXPECT_EQ(c.result, KvDatUtcToSeconds(f.year, f.month, f.day, f.hour, f.minute, f.second,
                                          f.microsecond, nullptr));
  }
}

INSTANTIATE_TEST_SUITE_P(Time, UtcToSecondsTest, ::testing::ValuesIn(kToSeconds),
                         [](const auto& i) { return std::string(i.param.name); });

struct ToUtcCase {
  const char* name;
  double seconds;
  int result;
  Fields out;
};

// Splitting rounds to the nearest microsecond, so .9999993 keeps 999999 while .9999996 carries. At
// 1640995199.9999996 that carry runs into 2022. Negative, non-finite and too-large values are
// refused.
const ToUtcCase kToUtc[] = {
    {"WinterInstant", 1612787696.25, 1, {2021, 2, 8, 12, 34, 56, 250000}},
    {"RoundsToNearestMicrosecond", 1612787696.9999993, 1, {2021, 2, 8, 12, 34, 56, 999999}},
    {"FullSecondCarries", 1612787696.9999996, 1, {2021, 2, 8, 12, 34, 57, 0}},
    {"CarryAcrossTheYear", 1640995199.9999996, 1, {2022, 1, 1, 0, 0, 0, 0}},
    {"Epoch", 0.0, 1, {1970, 1, 1, 0, 0, 0, 0}},
    {"LeapDay", 951782400.5, 1, {2000, 2, 29, 0, 0, 0, 500000}},
    {"CarryInto2038Second", 2147483647.9999996, 1, {2038, 1, 19, 3, 14, 8, 0}},
    {"AfterTheYear9999", 253402300800.0, 0, {}},
    {"Negative", -0.5, 0, {}},
    {"Huge", 1e20, 0, {}},
    {"NotANumber", std::numeric_limits<double>::quiet_NaN(), 0, {}},
    {"Infinite", std::numeric_limits<double>::infinity(), 0, {}},
};

void PrintTo(const ToUtcCase& c, std::ostream* os) { *os << c.name; }

class SecondsToUtcTest : public ::testing::TestWithParam<ToUtcCase> {};

TEST_P(SecondsToUtcTest, SplitsInUtcAndTwinAgrees) {
  const ToUtcCase& c = GetParam();
  ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
  for (auto split : {&KvDatSecondsToUtc, &KvSecondsToUtc}) {
    // The -7 sentinel shows that a refused split writes no field.
    Fields f{-7, -7, -7, -7, -7, -7, -7};
    ASSERT_EQ(c.result, split(c.seconds, &f.year, &f.month, &f.day, &f.hour, &f.minute, &f.second,
                              &f.microsecond));
    const Fields& e = c.result ? c.out : Fields{-7, -7, -7, -7, -7, -7, -7};
    EXPECT_EQ(e.year, f.year);
    EXPECT_EQ(e.month, f.month);
    EXPECT_EQ(e.day, f.day);
    EXPECT_EQ(e.hour, f.hour);
    EXPECT_EQ(e.minute, f.minute);
    EXPECT_EQ(e.second, f.second);
    EXPECT_EQ(e.microsecond, f.microsecond);
    EXPECT_EQ(c.result, split(c.seconds, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  }
}

INSTANTIATE_TEST_SUITE_P(Time, SecondsToUtcTest, ::testing::ValuesIn(kToUtc),
                         [](const auto& i) { return std::string(i.param.name); });

// Instants past the end of 32-bit seconds, both ways: calendar fields to
// seconds and seconds to fields, in both twins.
struct InstantCase {
  const char* name;
  Fields fields;
  double seconds;
};

// 2147483648 is 2^31 and 4294967296.5 is half a second past 2^32, the 32-bit limits that the
// conversions must pass.
const InstantCase kInstants[] = {
    {"LastThirtyTwoBitSecond", {2038, 1, 19, 3, 14, 7, 0}, 2147483647.0},
    {"FirstSecondPastThirtyTwoBits", {2038, 1, 19, 3, 14, 8, 0}, 2147483648.0},
    {"Year2040", {2040, 6, 1, 0, 0, 0, 250000}, 2222121600.25},
    {"LastSecondOf2099", {2099, 12, 31, 23, 59, 59, 999999}, 4102444799.999999},
    {"FirstSecondPastUnsigned32Bits", {2106, 2, 7, 6, 28, 16, 500000}, 4294967296.5},
    {"LeapDay2096", {2096, 2, 29, 12, 0, 0, 0}, 3981355200.0},
    {"LastSecondOfTheYear9999", {9999, 12, 31, 23, 59, 59, 0}, 253402300799.0},
};

void PrintTo(const InstantCase& c, std::ostream* os) { *os << c.name; }

class InstantTest : public ::testing::TestWithParam<InstantCase> {};

TEST_P(InstantTest, ConvertsBothWaysInBothTwins) {
  const InstantCase& c = GetParam();
  ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
  const Fields& f = c.fields;
  double dat = -1.0, kv = -1.0;
  ASSERT_EQ(1, KvDatUtcToSeconds(f.year, f.month, f.day, f.hour, f.minute, f.second, f.microsecond, &dat));
  ASSERT_EQ(1, KvUtcToSeconds(&kv, f.year, f.month, f.day, f.hour, f.minute, f.second, f.microsecond));
  EXPECT_DOUBLE_EQ(c.seconds, dat);
  EXPECT_DOUBLE_EQ(c.seconds, kv);
  for (auto split : {&KvDatSecondsToUtc, &KvSecondsToUtc}) {
    Fields g{-7, -7, -7, -7, -7, -7, -7};
    ASSERT_EQ(1, split(c.seconds, &g.year, &g.month, &g.day, &g.hour, &g.minute, &g.second, &g.microsecond));
    EXPECT_EQ((std::vector<int>{f.year, f.month, f.day, f.hour, f.minute, f.second, f.microsecond}),
              (std::vector<int>{g.year, g.month, g.day, g.hour, g.minute, g.second, g.microsecond}));
  }
}

INSTANTIATE_TEST_SUITE_P(Time, InstantTest, ::testing::ValuesIn(kInstants),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(TimeConversion, SplitAndJoinAreInverseOverTheWholeRange) {
  // The step is 7919 × 3593 = 28452967 s, about 329.3 days, giving some 8,900 instants with
  // shifting dates and times of day. The 0.125 fraction is exact in binary, so the round trip
  // returns the same double.
  for (long long t = 0; t <= 253402300799LL; t += 7919LL * 3593LL) {
    const double seconds = static_cast<double>(t) + 0.125;
    Fields f{};
    ASSERT_EQ(1, KvDatSecondsToUtc(seconds, &f.year, &f.month, &f.day, &f.hour, &f.minute,
                                   &f.second, &f.microsecond));
    double back = 0;
    ASSERT_EQ(1, KvDatUtcToSeconds(f.year, f.month, f.day, f.hour, f.minute, f.second,
                                   f.microsecond, &back));
    ASSERT_DOUBLE_EQ(seconds, back) << t;
  }
}

// The offset is the seconds added to local time to reach UTC. EST5 gives 5 × 3600 = 18000, and the
// central European zone gives -3600 in winter and -7200 in summer, also in 2040.
TEST(TimeConversion, LocalOffsetFollowsTheZone) {
  struct Case {
    const char* zone;
    int64_t at;
    int32_t offset;
  } cases[] = {
      {"UTC0", 1612787696, 0},
      {"XXX-1", 1612787696, -3600},
      {"EST5", 1612787696, 18000},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1612787696, -3600},  // winter
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1625140800, -7200},  // summer
      {"CET-1CEST,M3.5.0,M10.5.0/3", 2222121600, -7200},  // summer of 2040
  };
  for (const Case& c : cases) {
    ScopedTimeZone tz(c.zone);
    EXPECT_EQ(c.offset, KvDatLocalOffset(c.at)) << c.zone;
    EXPECT_EQ(c.offset, KvLocalOffset(c.at)) << c.zone;
  }
}

TEST(PcClock, ReadsTheVirtualClockInUtc) {
  // In EST5 a local reading would give hour 7, so the expected 12 shows the fields are UTC.
  ScopedTimeZone tz("EST5");
  ScopedVirtualClock vc(1612787696.789);
  Fields f{};
  EXPECT_EQ(1, KvDatPcTimeFields(&f.year, &f.month, &f.day, &f.hour, &f.minute, &f.second,
                                 &f.microsecond));
  EXPECT_EQ(2021, f.year);
  EXPECT_EQ(2, f.month);
  EXPECT_EQ(8, f.day);
  EXPECT_EQ(12, f.hour);
  EXPECT_EQ(34, f.minute);
  EXPECT_EQ(56, f.second);
  EXPECT_EQ(789000, f.microsecond);

  double seconds = 0;
  Fields g{};
  // Both getters give seconds and UTC fields and accept all null outputs.
  for (auto get : {&KvGetPcTime, &KvGetSystemTimeUtc}) {
    EXPECT_EQ(1, get(&seconds, &g.year, &g.month, &g.day, &g.hour, &g.minute, &g.second,
                     &g.microsecond));
    EXPECT_NEAR(1612787696.789, seconds, 1e-6);
    EXPECT_EQ(12, g.hour);
    EXPECT_EQ(789000, g.microsecond);
    EXPECT_EQ(1, get(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  }
  EXPECT_EQ(1, KvDatPcTimeFields(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST(PcClock, SetsTheVirtualClockFromSecondsOrFields) {
  ScopedVirtualClock vc(1000.0);
  // Mode 0: the seconds are split, the fields ignored.
  EXPECT_EQ(1, KvSetPcTime(1612787697.0, 1999, 9, 9, 9, 9, 9, 9, 0));
  EXPECT_DOUBLE_EQ(1612787697.0, pl::ActiveClock().Now());
  // Mode 1: the fields are taken, the seconds ignored; milliseconds truncated.
  EXPECT_EQ(1, KvSetSystemTimeUtc(5.0, 2022, 1, 1, 0, 0, 0, 999999, 1));
  EXPECT_NEAR(1640995200.999, pl::ActiveClock().Now(), 1e-6);
  // Only the two accepted calls count as sets.
  EXPECT_EQ(2, vc.clock().SetCount());

  // Refused: seconds without a calendar, and fields that are not a time.
  EXPECT_EQ(0, KvSetPcTime(-5.0, 0, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(0, KvSetPcTime(std::nan(""), 0, 0, 0, 0, 0, 0, 0, 2));
  EXPECT_EQ(0, KvSetPcTime(0.0, 2021, 13, 1, 0, 0, 0, 0, 1));
  EXPECT_EQ(0, KvSetPcTime(0.0, 2021, 1, 1, 0, 0, 0, -1000, 1));
  // The refused calls left the set count and clock as mode 1 set them.
  EXPECT_EQ(2, vc.clock().SetCount());
  EXPECT_NEAR(1640995200.999, pl::ActiveClock().Now(), 1e-6);
}

TEST(TimeConversion, RunTimeBreakdownAndLocalConversion) {
  const int64_t at = 1612787696;
  // tm_year counts from 1900 and tm_mon from 0, so 121 and 1 mean February 2021. It also breaks
  // down 2^32 seconds, year 206 + 1900 = 2106, and returns null for a null pointer.
  std::tm* tm = KvGmtime(&at);
  ASSERT_NE(nullptr, tm);
  EXPECT_EQ(121, tm->tm_year);
  EXPECT_EQ(1, tm->tm_mon);
  EXPECT_EQ(8, tm->tm_mday);
  EXPECT_EQ(12, tm->tm_hour);
  EXPECT_EQ(nullptr, KvGmtime(nullptr));
  const int64_t later = 4294967296;  // 2106-02-07 06:28:16
  tm = KvGmtime(&later);
  ASSERT_NE(nullptr, tm);
  EXPECT_EQ(206, tm->tm_year);
  EXPECT_EQ(6, tm->tm_hour);

  // KvMktime reads the fields as EST5 local time, so 07:34:56 gives 12:34:56 UTC, equal to at. A
  // null argument gives -1.
  ScopedTimeZone tz("EST5");
  std::tm local{};
  local.tm_year = 121;
  local.tm_mon = 1;
  local.tm_mday = 8;
  local.tm_hour = 7;
  local.tm_min = 34;
  local.tm_sec = 56;
  local.tm_isdst = -1;
  EXPECT_EQ(at, KvMktime(&local));
  local.tm_year = 200;  // 2100-02-08 07:34:56 EST is 12:34:56 UTC, past 32 bits
  EXPECT_EQ(4105773296, KvMktime(&local));
  EXPECT_EQ(-1, KvMktime(nullptr));
}

TEST(TimeArithmetic, SixtyFourBitDifferencesAndSums) {
  int64_t d = 0;
  double dd = 0;
  // The result is the first minus the second, so 10 - 25 = -15 in both outputs; null outputs are
  // accepted.
  EXPECT_EQ(1, KvTimeDiff64(10, 25, &d, &dd));
  EXPECT_EQ(-15, d);
  EXPECT_EQ(-15.0, dd);
  EXPECT_EQ(1, KvTimeDiff64(1, 2, nullptr, nullptr));
  EXPECT_EQ(4294967296LL - 1, KvTimeAdd64(4294967296LL, -1));

  // Packed times: microseconds, not raw 64-bit words, in mode 1.
  EXPECT_EQ(1, KvTimeDiffUsec(KvPackUsec(11, 0), KvPackUsec(10, 999999), 1, &d, &dd));
  EXPECT_EQ(1, d);
  EXPECT_EQ(1.0, dd);
  EXPECT_EQ(1, KvTimeDiffUsec(KvPackUsec(11, 0), KvPackUsec(10, 999999), 0, &d, nullptr));
  EXPECT_EQ(KvPackUsec(11, 0) - KvPackUsec(10, 999999), d);
  EXPECT_EQ(1, KvTimeDiffUsec(KvPackUsec(9, 5), KvPackUsec(10, 0), 1, &d, nullptr));
  EXPECT_EQ(-999995, d);
}

TEST(TimeArithmetic, AddMicrosecondsCarriesAndBorrows) {
  // Mode 1 carries and borrows between microseconds and seconds: 10.5 + 2.5 s = 13.0, and 10.5 -
  // 2.6 s = 7.9. Mode 0 adds to the packed value directly, so the microsecond field can reach
  // 1000000.
  struct Case {
    int32_t sec, usec, add;
    int mode;
    int64_t expected;
  } cases[] = {
      {10, 999999, 1, 1, KvPackUsec(11, 0)},
      {10, 0, -1, 1, KvPackUsec(9, 999999)},
      {10, 500000, 2500000, 1, KvPackUsec(13, 0)},
      {10, 500000, -2600000, 1, KvPackUsec(7, 900000)},
      {10, 0, -1000000, 1, KvPackUsec(9, 0)},
      {10, 999999, 1, 0, KvPackUsec(10, 1000000)},  // plain sum, no carry
      {10, 0, -1, 0, KvPackUsec(10, 0) - 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, KvTimeAddUsec(KvPackUsec(c.sec, c.usec), c.add, c.mode))
        << c.sec << "/" << c.usec << " + " << c.add << " mode " << c.mode;
}

}  // namespace
