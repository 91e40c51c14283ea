// Tests of the rate table and its lookups; the converter set-up against a
// board is tested with the board commands.
#include "device/kvtarlok_sps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "device/kvtarlok_error.h"
#include "tests/device/device_fixture.h"

namespace {

TEST(SpsTable, HoldsTheTrueRatesOfTheCodes) {
  // The expected rate of each of the sixteen entries, in order. The lookups below treat only
  // indices 3 (19.53125) to 13 (9765.625) as selectable.
  const double kRates[kKvTarlokSpsCount] = {
      3.2552083333333335, 6.510416666666667, 13.020833333333334, 19.53125,
      32.552083333333336, 39.0625,           65.10416666666667,  78.125,
      130.20833333333334, 651.0416666666666, 1302.0833333333333, 2604.1666666666665,
      4882.8125,          9765.625,          19531.25,           39062.5};
  const int kCodes[kKvTarlokSpsCount] = {0x03, 0x13, 0x23, 0x33, 0x43, 0x53, 0x63, 0x72,
                                         0x82, 0x92, 0xA1, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0};
  for (int i = 0; i < kKvTarlokSpsCount; ++i) {
    // Rates are compared exactly, as doubles.
    EXPECT_EQ(KvTarlokSpsTable[i].Rate, kRates[i]) << i;
    EXPECT_EQ(KvTarlokSpsTable[i].Code, kCodes[i]) << i;
  }
}

// One lookup row: the rate asked, the table index expected, the result and the error code.
struct RateCase {
  const char* name;
  double requested;
  int index;
  int result;
  int error;
};

// Rates snap to the nearest selectable entry. 100 lies 21.875 above 78.125 (index 7) and about
// 30.2 below 130.208 (index 8), so it takes 7. 105 is 26.875 and about 25.2 away, so it takes 8. A
// rate exactly halfway, 7324.21875, takes the higher entry. Anything below 19.53125, including
// zero, negative and NaN, gets index 3 and succeeds. Anything above 9765.625, infinity included,
// still gets index 13 but fails with error 20.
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
  // Every output starts at -1, so each must be written.
  int index = -1, code = -1, error = -1;
  EXPECT_EQ(KvTarlokHelperSpsFromRate(c.requested, &actual, &index, &code, &error), c.result);
  EXPECT_EQ(index, c.index);
  // Rate and code come from the entry at the chosen index, on failure too.
  EXPECT_EQ(actual, KvTarlokSpsTable[c.index].Rate);
  EXPECT_EQ(code, KvTarlokSpsTable[c.index].Code);
  EXPECT_EQ(error, c.error);
  // The wrapper gives the same rate and result, and null outputs are fine.
  double wrapped = -1;
  EXPECT_EQ(KvTarlokGetSpsFromRate(c.requested, &wrapped, nullptr), c.result);
  EXPECT_EQ(wrapped, actual);
  // With every output null the lookup still gives the same result.
  EXPECT_EQ(KvTarlokHelperSpsFromRate(c.requested, nullptr, nullptr, nullptr, nullptr), c.result);
}

INSTANTIATE_TEST_SUITE_P(Sps, SpsFromRateTest, ::testing::ValuesIn(kRateCases),
                         [](const ::testing::TestParamInfo<RateCase>& i) {
                           return std::string(i.param.name);
                         });

TEST(SpsFromIndex, GivesSelectableEntriesAndFallsBackToEntryZero) {
  // Runs from -1 to kKvTarlokSpsCount, one past the table's end, so both sides of the selectable
  // range 3..13 are tried. Outside that range the outputs come from entry 0 and the result is 0.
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
  // 2 and 14 are the nearest indices outside the range on each side.
  for (int index : {2, 14}) {
    testing::internal::CaptureStdout();
    int error = -1;
    // The null device is never used, because the index check refuses the call first; the reason
    // goes to standard output.
    EXPECT_EQ(KvTarlokHelperSpsInit(nullptr, index, kKvTarlokSpsPollLimit, &error), 0);
    EXPECT_EQ(error, kKvTarlokErrSpsOutOfRange);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "KvTarlokHelperSpsInit - index < 3 or > 13\n");
  }
}

// --- converter set-up on a board --------------------------------------------------------

using device_test::Bytes;
using device_test::DeviceTest;

TEST_F(DeviceTest, SpsInitResetsWritesCalibratesAndWaits) {
  const std::uint32_t node = AddBoard(0);
  KvTarlokDevice* device = OpenRunning();
  int error = -1;
  // Index 8 is code 0x82.
  EXPECT_EQ(KvTarlokHelperSpsInit(device, 8, kKvTarlokSpsPollLimit, &error), 1);
  EXPECT_EQ(error, 0);
  // First the reset opcode 0x0E. Then a 0x10 write whose last five bytes become registers 0 to 4
  // of each converter, with 0x82, index 8's code, in register 3. A second 0x10 write follows,
  // whose failure the table below calls the calibration step. Last come 0x18 busy polls, four here
  // before the simulated converters are free.
  const std::vector<Bytes> expected = {
      {0x0E},          {0x10, 7, 0x50, 4, 0x00, 0x10, 0x00, 0x82, 0x00},
      {0x10, 1, 0xF0}, {0x18},
      {0x18},          {0x18},
      {0x18}};
  EXPECT_EQ(Commands(node), expected);
  for (int converter = 0; converter < 4; ++converter) {
    const sim::ConverterRegisters& regs = bus_->Firmware(node)->Registers(converter);
    EXPECT_EQ(regs[0] & 0x0F, 0x00);  // the high four bits are the chip id
    EXPECT_EQ(regs[1], 0x10);
    EXPECT_EQ(regs[2], 0x00);
    EXPECT_EQ(regs[3], 0x82);
    EXPECT_EQ(regs[4], 0x00);
  }
  EXPECT_FALSE(bus_->Firmware(node)->ConverterBusy());
}

TEST_F(DeviceTest, SpsInitAsksAStuckConverterOnceMoreThanItsLimit) {
  sim::BoardConfig config;
  // The simulated converter reports busy however often it is asked.
  config.busyForever = true;
  const std::uint32_t node = AddBoard(0, config);
  KvTarlokDevice* device = OpenRunning();
  int error = -1;
  EXPECT_EQ(KvTarlokHelperSpsInit(device, 13, kKvTarlokSpsPollLimit, &error), 0);
  EXPECT_EQ(error, kKvTarlokErrBadCalibration);
  int polls = 0;
  for (const Bytes& m : Commands(node)) polls += m == Bytes{0x18};
  // A converter that never comes free is polled kKvTarlokSpsPollLimit + 1 times before set-up
  // fails with the bad-calibration error.
  EXPECT_EQ(polls, kKvTarlokSpsPollLimit + 1);
}

// One failing step of the set-up: either the write of opcode, after skip earlier writes of it
// pass, or the busy reply read from endpoint 0x81. The last field is the error set-up must give.
struct SpsFailure {
  const char* name;
  std::uint8_t opcode;  // the command whose write fails
  int skip;
  bool replyFails;  // the busy reply fails instead
  int error;
};

void PrintTo(const SpsFailure& c, std::ostream* os) { *os << c.name; }

// A failed reset gives 26. The first 0x10 write failing gives 40, while the second (skip 1) gives
// 27, the same as a failed poll or reply.
const SpsFailure kSpsFailures[] = {
    {"ResetNotSent", 0x0E, 0, false, 26},
    {"RegistersNotWritten", 0x10, 0, false, 40},
    {"CalibrationNotStarted", 0x10, 1, false, 27},
    {"BusyPollNotSent", 0x18, 0, false, 27},
    {"BusyReplyFails", 0, 0, true, 27},
};

class SpsInitFailureTest : public DeviceTest, public ::testing::WithParamInterface<SpsFailure> {};

TEST_P(SpsInitFailureTest, GivesTheStepsCode) {
  const SpsFailure& c = GetParam();
  AddBoard(0);
  KvTarlokDevice* device = OpenRunning();
  pl::fault::Rule rule;
  rule.skip = c.skip;
  // The busy reply comes from a bulk read on endpoint 0x81, so that is what the rule matches.
  if (c.replyFails) {
    rule.match.call = pl::Call::UsbBulkRead;
    rule.match.ep = 0x81;
  } else {
    rule.match.call = pl::Call::UsbBulkWrite;
    rule.match.opcode = c.opcode;
  }
  pl::fault::Add(rule);
  int error = -1;
  EXPECT_EQ(KvTarlokHelperSpsInit(device, 8, kKvTarlokSpsPollLimit, &error), 0);
  EXPECT_EQ(error, c.error);
}

INSTANTIATE_TEST_SUITE_P(Sps, SpsInitFailureTest, ::testing::ValuesIn(kSpsFailures),
                         device_test::Named<SpsFailure>::Name);

}  // namespace
