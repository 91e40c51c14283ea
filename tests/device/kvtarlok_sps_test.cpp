// Tests of the rate table and its lookups; the converter set-up against a
// board is tested with the board commands.
#include "device/kvtarlok_sps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "device/kvtarlok_error.h"

namespace {

TEST(SpsTable, HoldsTheTrueRatesOfTheCodes) {
  const double kRates[kKvTarlokSpsCount] = {
      3.2552083333333335, 6.510416666666667,  13.020833333333334, 19.53125,           32.552083333333336,
      39.0625,            65.10416666666667,  78.125,             130.20833333333334, 651.0416666666666,
      1302.0833333333333, 2604.1666666666665, 4882.8125,          9765.625,           19531.25,
      39062.5};
  const int kCodes[kKvTarlokSpsCount] = {0x03, 0x13, 0x23, 0x33, 0x43, 0x53, 0x63, 0x72,
                                         0x82, 0x92, 0xA1, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0};
  for (int i = 0; i < kKvTarlokSpsCount; ++i) {
    EXPECT_EQ(KvTarlokSpsTable[i].Rate, kRates[i]) << i;
    EXPECT_EQ(KvTarlokSpsTable[i].Code, kCodes[i]) << i;
  }
}

struct RateCase {
  const char* name;
  double requested;
  int index;
  int result;
  int error;
};

const RateCase kRateCases[] = {
    {"JustBelowLowest", 19.5, 3, 1, 0},
    {"NearerToLowest", 20, 3, 1, 0},
    {"Zero", 0, 3, 1, 0},
    {"Negative", -5, 3, 1, 0},
    {"NotANumber", std::numeric_limits<double>::quiet_NaN(), 3, 1, 0},
    {"NearerToLower", 100, 7, 1, 0},
    {"NearerToHigher", 105, 8, 1, 0},
    {"TieGoesUp", (4882.8125 + 9765.625) / 2, 13, 1, 0},
    {"Exact", 651.0416666666666, 9, 1, 0},
    {"Highest", 9765.625, 13, 1, 0},
    {"AboveHighest", 9765.626, 13, 0, 20},
    {"FarAbove", 20000, 13, 0, 20},
    {"Infinite", std::numeric_limits<double>::infinity(), 13, 0, 20},
};

// Rows print as their names in test listings.
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class SpsFromRateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(SpsFromRateTest, SnapsToTheNearestSelectableRate) {
  const RateCase& c = GetParam();
  double actual = -1;
  int index = -1, code = -1, error = -1;
  EXPECT_EQ(KvTarlokHelperSpsFromRate(c.requested, &actual, &index, &code, &error), c.result);
  EXPECT_EQ(index, c.index);
  EXPECT_EQ(actual, KvTarlokSpsTable[c.index].Rate);
  EXPECT_EQ(code, KvTarlokSpsTable[c.index].Code);
  EXPECT_EQ(error, c.error);
  // The wrapper gives the same rate and result, and null outputs are fine.
  double wrapped = -1;
  EXPECT_EQ(KvTarlokGetSpsFromRate(c.requested, &wrapped, nullptr), c.result);
  EXPECT_EQ(wrapped, actual);
  EXPECT_EQ(KvTarlokHelperSpsFromRate(c.requested, nullptr, nullptr, nullptr, nullptr), c.result);
}

INSTANTIATE_TEST_SUITE_P(Sps, SpsFromRateTest, ::testing::ValuesIn(kRateCases),
                         [](const ::testing::TestParamInfo<RateCase>& i) { return std::string(i.param.name); });

TEST(SpsFromIndex, GivesSelectableEntriesAndFallsBackToEntryZero) {
  for (int index = -1; index <= kKvTarlokSpsCount; ++index) {
    const bool selectable = index >= 3 && index <= 13;
    const int entry = selectable ? index : 0;
    double rate = -1;
    int code = -1, error = -1;
    EXPECT_EQ(KvTarlokHelperSpsFromIndex(index, &rate, &code, &error), selectable ? 1 : 0) << index;
    EXPECT_EQ(rate, KvTarlokSpsTable[entry].Rate) << index;
    EXPECT_EQ(code, KvTarlokSpsTable[entry].Code) << index;
    EXPECT_EQ(error, selectable ? 0 : kKvTarlokErrSpsOutOfRange) << index;
    double wrapped = -1;
    EXPECT_EQ(KvTarlokGetSpsFromIndex(index, &wrapped, nullptr), selectable ? 1 : 0);
    EXPECT_EQ(wrapped, rate);
  }
}

TEST(SpsInit, RefusesAnIndexOutsideTheSelectableOnesBeforeAnyTransfer) {
  for (int index : {2, 14}) {
    testing::internal::CaptureStdout();
    int error = -1;
    EXPECT_EQ(KvTarlokHelperSpsInit(nullptr, index, kKvTarlokSpsPollLimit, &error), 0);
    EXPECT_EQ(error, kKvTarlokErrSpsOutOfRange);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "KvTarlokHelperSpsInit - index < 3 or > 13\n");
  }
}

}  // namespace
