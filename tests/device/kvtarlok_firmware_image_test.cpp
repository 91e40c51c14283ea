// Tests of the firmware image's form: the hexadecimal field reader and the
// verification that refuses a damaged image before it reaches a board.
#include "device/kvtarlok_firmware_image.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "device/kvtarlok_firmware.h"

namespace {

// One row of the field reader's table: the text, the offset and digit count to read from it, and
// the value and result the reader must give.
struct HexCase {
  const char* name;
  const char* text;
  int start;
  int count;
  int value;
  int result;
};

// Rows that can read all their digits succeed; each other row fails with result 0 and value 0. In
// "InsideARecord", offset 3 skips the colon and the two count digits of ":1007E800" and reads
// "07E8", giving 0x07E8. "EightDigits" fills all 32 bits of an int, so 0xFFFFFFFF compares as -1,
// while a ninth digit does not fit and fails.
const HexCase kHexCases[] = {
    {"TwoDigits", "A1", 0, 2, 0xA1, 1},
    {"LowerCase", "ff", 0, 2, 0xFF, 1},
    {"InsideARecord", ":1007E800", 3, 4, 0x07E8, 1},
    {"TooShort", "1", 0, 2, 0, 0},
    {"StartPastTheEnd", "A1", 5, 2, 0, 0},
    {"NotHex", "zz", 0, 2, 0, 0},
    {"OneBadDigit", "0G", 0, 2, 0, 0},
    {"Null", nullptr, 0, 2, 0, 0},
    {"NegativeStart", "A1", -1, 2, 0, 0},
    {"EightDigits", "FFFFFFFF", 0, 8, -1, 1},
    {"NineDigitsDoNotFit", "000000001", 0, 9, 0, 0},
};

// Rows print as their names in test listings.
void PrintTo(const HexCase& c, std::ostream* os) { *os << c.name; }

class HexFieldTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexFieldTest, ReadsDigitsMostSignificantFirst) {
  const HexCase& c = GetParam();
  // Starts away from every expected value, so each row shows that the reader writes value, and
  // writes 0 when it fails.
  int value = 12345;
  EXPECT_EQ(KvTarlokHelperHexField(c.text, c.start, c.count, &value), c.result);
  EXPECT_EQ(value, c.value);
}

INSTANTIATE_TEST_SUITE_P(Firmware, HexFieldTest, ::testing::ValuesIn(kHexCases),
                         [](const ::testing::TestParamInfo<HexCase>& i) {
                           return std::string(i.param.name);
                         });

TEST(FirmwareImage, TheLibrarysImageHasTheStatedForm) {
  KvTarlokFirmwareSummary summary{};
  char why[256] = "";
  // The reason buffer is streamed into the failure message, so a refused image names its record in
  // the test output.
  ASSERT_EQ(KvTarlokFirmwareVerify(KvTarlokFirmware, &summary, why, sizeof why), 1) << why;
  EXPECT_EQ(summary.DataRecords, kKvTarlokFirmwareDataRecords);
  EXPECT_EQ(summary.DataBytes, kKvTarlokFirmwareDataBytes);
  EXPECT_EQ(summary.FirstAddress, 0x0000);
  EXPECT_EQ(summary.EndAddress, 0x07F8);
}

// A small image: two data records and the end record.
const std::vector<std::string> kGood = {":0300000002000BF0", ":020003001234B5", ":00000001FF", ""};

// One verification row: the record texts and the start of the reason expected; an empty reason
// marks an image the verifier must accept.
struct ImageCase {
  const char* name;
  std::vector<std::string> records;
  const char* why;  // start of the reason
};

// Records take the form colon, byte count, four-digit address, type, data, checksum. The first
// good record ":0300000002000BF0" loads 02 00 0B at 0x0000; its bytes sum to 0x10, and 0x100 -
// 0x10 gives the checksum 0xF0. The second puts 12 34 at 0x0003, just after it. "Overlap" starts
// its second record at 0x0002, inside the first, and "PastTheEndOfRam" runs two bytes on from
// 0xFFFF. The good image ends with an empty text after the end record, and the verifier accepts
// it.
const ImageCase kImageCases[] = {
    {"Good", kGood, ""},
    {"WrongChecksum", {":0300000002000BF1", ":00000001FF"}, "record 1 has a wrong checksum"},
    {"CountDisagreesWithLength", {":0400000002000BF0", ":00000001FF"}, "record 1 is not a record"},
    {"NoColon", {" 0300000002000BF0", ":00000001FF"}, "record 1 is not a record"},
    {"NotHex", {":0300000002000GF0", ":00000001FF"}, "record 1 has a character"},
    {"SegmentRecord", {":020000021000EC", ":00000001FF"}, "record 1 has type 02"},
    {"LinearAddressRecord", {":020000040001F9", ":00000001FF"}, "record 1 has type 04"},
    {"AddressesGoBack",
     {":020003001234B5", ":0300000002000BF0", ":00000001FF"},
     "record 2 loads outside the ascending order"},
    {"Overlap", {":0300000002000BF0", ":020002001234B6", ":00000001FF"}, "record 2 loads outside"},
    {"PastTheEndOfRam", {":02FFFF001234BA", ":00000001FF"}, "record 1 loads outside"},
    {"EmptyDataRecord", {":00001000F0", ":00000001FF"}, "record 1 loads outside"},
    {"NoEndRecord", {":0300000002000BF0"}, "no end record after 1 records"},
    {"RecordAfterTheEnd", {":00000001FF", ":0300000002000BF0"}, "record 2 follows the end record"},
};

// Rows print as their names in test listings.
void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

class FirmwareVerifyTest : public ::testing::TestWithParam<ImageCase> {};

TEST_P(FirmwareVerifyTest, RefusesADamagedImage) {
  const ImageCase& c = GetParam();
  std::vector<const char*> list;
  for (const std::string& r : c.records) list.push_back(r.c_str());
  // The list ends at a null pointer, the form the verifier walks.
  list.push_back(nullptr);
  char why[256] = "";
  const bool good = std::string(c.why).empty();
  // The summary is null here, so the verifier must accept a null summary.
  EXPECT_EQ(KvTarlokFirmwareVerify(list.data(), nullptr, why, sizeof why), good ? 1 : 0);
  // Only the start of the reason is compared. For "Good" the expected start is empty, so only the
  // result is checked there.
  EXPECT_EQ(std::string(why).substr(0, std::string(c.why).size()), c.why);
}

INSTANTIATE_TEST_SUITE_P(Firmware, FirmwareVerifyTest, ::testing::ValuesIn(kImageCases),
                         [](const ::testing::TestParamInfo<ImageCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
