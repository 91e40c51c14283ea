/*
 * Checks the error-text table and its helpers. The table must hold kKvTarlokErrorCount non-empty
 * upper-case texts, followed by a null entry. KvTarlokErrorText must map codes from both the data
 * library and the device library onto that table, with a fixed text for codes outside it.
 * KvTarlokSetError must write a code only through a non-null pointer and leave KvTarlokLastOsError
 * unchanged.
 */
#include "device/kvtarlok_error.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <string>

#include "data/data_internal.h"

namespace {

TEST(KvTarlokErrorString, HasSeventyFourUpperCaseTextsAndEndsWithNull) {
  for (int code = 0; code < kKvTarlokErrorCount; ++code) {
    const char* text = KvTarlokErrorString[code];
    ASSERT_NE(nullptr, text) << code;
    EXPECT_GT(std::strlen(text), 0u) << code;
    for (const char* p = text; *p; ++p) {
      EXPECT_FALSE(std::islower(static_cast<unsigned char>(*p))) << code << ": " << text;
    }
  }
  // Index 74 must hold the null end marker, with index 0 the first text and index 73 the last.
  EXPECT_EQ(nullptr, KvTarlokErrorString[74]);
  EXPECT_STREQ("NONE", KvTarlokErrorString[0]);
  EXPECT_STREQ("OPERATION NOT ALLOWED WITH SELECTED GPS MODEL", KvTarlokErrorString[73]);
}

// The data library reports plain numbers; each must name the text it means.
TEST(KvTarlokErrorString, CodesOfBothLibrariesNameTheirTexts) {
  struct Case {
    int code;
    const char* text;
  };
  const Case kCases[] = {
      {kvdat::kErrNone, "NONE"},
      {kvdat::kErrInvalidParameter, "INVALID PARAMETER PASSED"},
      {kvdat::kErrInvalidPacket, "INVALID PACKET"},
      {kvdat::kErrBadNmeaString, "BAD NMEA STRING"},
      {kvdat::kErrDataSanity, "BAD DATA PACKET (ANALOG) SANITY"},
      {kvdat::kErrStatusSanity, "BAD STATUS PACKET (RS232/EQ) SANITY"},
      {kvdat::kErrSerialBufferFull, "SERIAL BUFFER FULL"},
      {kvdat::kErrTooManyNmea, "TOO MANY NMEA MESSAGES, SERIAL PARSE BUFFER FULL"},
      {kvdat::kErrNotAllowedForGps, "OPERATION NOT ALLOWED WITH SELECTED GPS MODEL"},
      {kKvTarlokErrOpenAfterPortReset, "OPEN SUCCEEDED ONLY AFTER USB PORT RESET"},
      {kKvTarlokErrNoDeviceDriver, "NO DEVICE DRIVER"},
      {kKvTarlokErrReadResults, "READ RESULTS FAILED"},
      {kKvTarlokErrTsTooManyNmea, "TOO MANY NMEA MESSAGES OR MISSING FIRST NMEA STRING ($GPRMC)"},
      {kKvTarlokErrCantAlign, "CAN'T ALIGN SAMPLE AND STATUS TIME INFO"},
  };
  for (const Case& c : kCases) {
    // Each code, whichever library defines it, must pick the same table entry as its text.
    EXPECT_STREQ(c.text, KvTarlokErrorText(c.code)) << c.code;
  }
}

TEST(KvTarlokErrorText, CodesOutsideTheTableGiveAFixedText) {
  // Negative codes, the first index past the table and the int extremes all fall back to "UNKNOWN
  // ERROR", while 0 still maps to "NONE".
  for (int code : {-1, 74, 75, 1000, INT_MIN, INT_MAX}) {
    EXPECT_STREQ("UNKNOWN ERROR", KvTarlokErrorText(code)) << code;
  }
  EXPECT_STREQ("NONE", KvTarlokErrorText(0));
}

TEST(KvTarlokSetError, WritesOnlyThroughAGivenPointer) {
  // The preset 1234 shows that setting an error, even through a null pointer, leaves the OS marker
  // alone; kKvTarlokErrStopNotSent writes 14.
  KvTarlokLastOsError = 1234;
  int error = -5;
  KvTarlokSetError(&error, kKvTarlokErrStopNotSent);
  EXPECT_EQ(14, error);
  KvTarlokSetError(nullptr, kKvTarlokErrStopNotSent);  // must not crash
  EXPECT_EQ(1234, KvTarlokLastOsError);
}

}  // namespace
