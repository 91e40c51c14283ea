/*
 * Tests building a GPZDA sentence from the virtual UTC clock, both through the plain builder and
 * through the device entry, which also checks the configured GPS model and the buffer size. Each
 * built sentence has 38 characters including CR LF and must pass the library's own NMEA parse, so
 * its checksum is checked as well.
 */
#include "data/kvdat_pctime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "data/kvdat_nmea.h"
#include "tests/support/test_support.h"

namespace {

using tarlok_test::ScopedVirtualClock;

TEST(PcTimeZda, BuildsTheSentenceFromTheUtcClock) {
  struct Case {
    double at;
    const char* sentence;
  } cases[] = {
      {1612787696.789, "$GPZDA,123456.789000,08,02,2021,,*6C\r\n"},
      {1640995200.0, "$GPZDA,000000.000000,01,01,2022,,*64\r\n"},
      {2222121600.25, "$GPZDA,000000.250000,01,06,2040,,*60\r\n"},  // past 32-bit seconds
  };
  for (const Case& c : cases) {
    ScopedVirtualClock vc(c.at);
    char buf[kPcTimeZdaSize];
    // The return value is 1 on success.
    ASSERT_EQ(1, KvDatMakePcTimeZda(buf, sizeof buf));
    EXPECT_EQ(c.sentence, std::string(buf));
    EXPECT_EQ(38u, std::strlen(buf));
    NmeaFieldsStruct f;
    EXPECT_EQ(1, KvDatNmeaParse(buf, &f));  // its own checksum holds
  }
}

TEST(PcTimeZda, TooSmallOrMissingBufferIsNotTouched) {
  ScopedVirtualClock vc;
  char buf[64];
  std::memset(buf, 'x', sizeof buf);
  // 38 bytes hold the 38 characters but leave no room for the terminator, so the call refuses and
  // writes nothing.
  EXPECT_EQ(0, KvDatMakePcTimeZda(buf, 38));
  EXPECT_EQ(0, KvDatMakePcTimeZda(buf, -1));
  EXPECT_EQ('x', buf[0]);
  EXPECT_EQ(0, KvDatMakePcTimeZda(nullptr, 64));
}

TEST(PcTimeZda, DeviceEntryGuardsTheModelAndKeepsOneByteSpare) {
  ScopedVirtualClock vc;
  // The device entry needs at least 40 bytes and fails with 18 below that; models 1, 4 and 6 fail
  // with 73 whatever the size, and every other model listed builds the sentence.
  struct Case {
    int model, size, result, error;
  } cases[] = {
      {3, 40, 1, 0},  {3, 254, 1, 0}, {3, 39, 0, 18}, {3, 0, 0, 18},  {2, 40, 1, 0},
      {5, 40, 1, 0},  {0, 40, 1, 0},  {7, 40, 1, 0},  {-1, 40, 1, 0}, {1, 40, 0, 73},
      {4, 254, 0, 73}, {6, 254, 0, 73},
  };
  for (const Case& c : cases) {
    KvTarlokSetGpsModel(c.model);
    char buf[254];
    std::memset(buf, 'x', sizeof buf);
    int error = -1;
    EXPECT_EQ(c.result, KvTarlokPcTimeZda(buf, c.size, &error)) << c.model << "/" << c.size;
    EXPECT_EQ(c.error, error) << c.model << "/" << c.size;
    if (c.result) {
      // The default virtual clock gives the same sentence as the first case of the test above.
      EXPECT_EQ("$GPZDA,123456.789000,08,02,2021,,*6C\r\n", std::string(buf));
    } else {
      EXPECT_EQ('x', buf[0]);
    }
  }
  KvTarlokSetGpsModel(3);
  char buf[40];
  EXPECT_EQ(1, KvTarlokPcTimeZda(buf, sizeof buf, nullptr));
  EXPECT_EQ(0, KvTarlokPcTimeZda(nullptr, 40, nullptr));
}

}  // namespace
