/*
 * Tests the code-to-text lookups of the data format's tables, the two parsers that turn model
 * names back into codes, the driver-name index, and small status helpers for temperature, DRAM
 * flag bits, bit tests, the version number and line skipping. A code past a table's end, or a
 * negative one, gives the table's last text. The parameterized cases sample this, and the full
 * test walks every code of every table. The parsers return 1 for any non-null name and report an
 * unknown name only through the code they store.
 */
#include "data/kvdat_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One lookup, the code given to it and the exact text expected back; name becomes the test's name.
struct NameCase {
  const char* name;
  const char* (*lookup)(int);
  int code;
  const char* text;
};

// Every table's first and last named code, the first code past it, and a
// negative code (taken as unsigned, so it falls on the table's last text).
const NameCase kNames[] = {
    {"Model20", KvDatAtodModelName, 20, "TARL04"},
    {"Model1", KvDatAtodModelName, 1, "PELK01"},
    {"Model24", KvDatAtodModelName, 24, "TARL08"},
    {"Model2", KvDatAtodModelName, 2, "ATOD UNKNOWN"},
    {"Model0", KvDatAtodModelName, 0, "ATOD UNKNOWN"},
    {"ModelNegative", KvDatAtodModelName, -1, "ATOD UNKNOWN"},
    {"Gps0", KvDatGpsModelName, 0, "none"},
    {"Gps5", KvDatGpsModelName, 5, "TCXO"},
    {"Gps6", KvDatGpsModelName, 6, "Unknown"},
    {"Gps7", KvDatGpsModelName, 7, "Unknown"},
    {"GpsNegative", KvDatGpsModelName, -1, "Unknown"},
    {"Point8", KvDatPointKindName, 8, "last user defined point"},
    {"Point9", KvDatPointKindName, 9, "unknown"},
    {"PointNegative", KvDatPointKindName, -3, "unknown"},
    {"Source6", KvDatTimeSourceName, 6, "from GPS + on board counter"},
    {"Source7", KvDatTimeSourceName, 7, "unknown"},
    {"DataFormat1", KvDatDataFormatName, 1, "signed"},
    {"DataFormat2", KvDatDataFormatName, 2, "unknown"},
    {"TimeFormat1", KvDatTimeFormatName, 1, "2 long words, Linux timeval"},
    {"TimeFormat3", KvDatTimeFormatName, 3, "unknown"},
    {"Method4", KvDatTimeMethodName, 4, "PC/NTP time"},
    {"Method5", KvDatTimeMethodName, 5, "Unknown Time Method"},
    {"Naming6", KvDatOutputFileNamingName, 6, "YmdHms"},
    {"Naming7", KvDatOutputFileNamingName, 7, "Unknown"},
    {"NamingNegative", KvDatOutputFileNamingName, -1, "Unknown"},
    {"Trigger3", KvDatTriggerTypeName, 3, "DigitalEdge"},
    {"Trigger4", KvDatTriggerTypeName, 4, "Unknown"},
    {"Level1", KvDatTriggerLevelName, 1, "High"},
    {"Level2", KvDatTriggerLevelName, 2, "Unknown"},
    {"Edge0", KvDatTriggerEdgeName, 0, "Falling"},
    {"EdgeNegative", KvDatTriggerEdgeName, -1, "Unknown"},
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class CodeNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(CodeNameTest, GivesItsText) {
  EXPECT_STREQ(GetParam().text, GetParam().lookup(GetParam().code));
}

INSTANTIATE_TEST_SUITE_P(Names, CodeNameTest, ::testing::ValuesIn(kNames),
                         [](const auto& i) { return std::string(i.param.name); });

// Every text of every table, byte for byte, from code 0 up to the text of the
// codes past the table.
TEST(CodeNames, EveryCodeGivesItsExactText) {
  struct Table {
    const char* (*lookup)(int);
    std::vector<std::string> texts;
  } tables[] = {
      {KvDatGpsModelName, {"none", "Trimble", "Oncore", "PcTime", "Garmin", "TCXO", "Unknown"}},
      {KvDatPointKindName,
       {"none", "first point", "last point", "first GPS point", "last GPS point", "first event",
        "last event", "first user defined point", "last user defined point", "unknown"}},
      {KvDatTimeSourceName,
       {"none", "from calculation", "from PC", "from GPS", "from user", "from acq program",
        "from GPS + on board counter", "unknown"}},
      {KvDatDataFormatName, {"offset", "signed", "unknown"}},
      {KvDatTimeFormatName, {"64 bit integer", "2 long words, Linux timeval", "other", "unknown"}},
      {KvDatTimeMethodName,
       {"Default time", "Sample rate time", "GPS time", "GPS+ time", "PC/NTP time",
        "Unknown Time Method"}},
      {KvDatOutputFileNamingName,
       {"None", "Single", "Sequential", "SequentialHex", "Time", "StdOut", "YmdHms", "Unknown"}},
      {KvDatTriggerTypeName, {"None", "Threshold", "DigitalLevel", "DigitalEdge", "Unknown"}},
      {KvDatTriggerLevelName, {"Low", "High", "Unknown"}},
      {KvDatTriggerEdgeName, {"Falling", "Rising", "Unknown"}},
  };
  for (const Table& t : tables) {
    // Codes run one past the last text, and min clamps the expected index. For the three-text
    // trigger-level table, codes 0 to 3 expect Low, High, Unknown, Unknown.
    for (size_t code = 0; code <= t.texts.size(); ++code) {
      const std::string& want = t.texts[std::min(code, t.texts.size() - 1)];
      EXPECT_EQ(want, t.lookup(static_cast<int>(code))) << want << ", code " << code;
    }
  }
  const struct {
    int code;
    const char* name;
  } models[] = {{1, "PELK01"}, {4, "PELK04"}, {8, "PELK08"}, {17, "TARL01"}, {20, "TARL04"}, {24, "TARL08"}};
  // Model codes are sparse (2 gives the unknown text), so chosen ones are checked both ways: code
  // to text, and text back to code.
  for (const auto& m : models) {
    EXPECT_STREQ(m.name, KvDatAtodModelName(m.code));
    int code = -1;
    EXPECT_EQ(1, KvDatAtodNameToModel(m.name, &code));
    EXPECT_EQ(m.code, code) << m.name;
  }
  const struct {
    const char* key;
    int code;
  } keys[] = {{"TRIMBLE", 1}, {"ONCORE", 2}, {"PCTIME", 3}, {"GARMIN", 4}, {"TCXO", 5}};
  // The GPS keys are upper case, unlike the mixed-case texts the lookup returns, and start at code
  // 1.
  for (const auto& k : keys) {
    int code = -9;
    EXPECT_EQ(1, KvDatGpsNameToModel(k.key, &code));
    EXPECT_EQ(k.code, code) << k.key;
  }
}

TEST(NameParse, ModelAndGpsNamesAreExactAndCaseSensitive) {
  struct Case {
    int (*parse)(const char*, int*);
    const char* name;
    int code;
  } cases[] = {
      {KvDatAtodNameToModel, "TARL04", 20}, {KvDatAtodNameToModel, "PELK08", 8},
      {KvDatAtodNameToModel, "tarl04", 0},  {KvDatAtodNameToModel, "TARL04 ", 0},
      {KvDatGpsNameToModel, "GARMIN", 4},   {KvDatGpsNameToModel, "TCXO", 5},
      {KvDatGpsNameToModel, "Garmin", -1},  {KvDatGpsNameToModel, "none", -1},
  };
  // Unknown or wrongly cased names still return 1 but store 0 for a model and -1 for a GPS. A
  // trailing blank and lower case both miss, and "none", the text of GPS code 0, is not a key.
  for (const Case& c : cases) {
    int code = 99;
    EXPECT_EQ(1, c.parse(c.name, &code)) << c.name;  // unknown names still give 1
    EXPECT_EQ(c.code, code) << c.name;
  }
  // A null name or a null out-pointer returns 0, and a null name leaves the stored code as it was.
  int code = 99;
  EXPECT_EQ(0, KvDatAtodNameToModel(nullptr, &code));
  EXPECT_EQ(0, KvDatGpsNameToModel(nullptr, &code));
  EXPECT_EQ(99, code);
  EXPECT_EQ(0, KvDatAtodNameToModel("TARL04", nullptr));
  EXPECT_EQ(0, KvDatGpsNameToModel("GARMIN", nullptr));
}

TEST(DriverName, OnlyTheNineCharacterNamesGiveAnIndex) {
  struct Case {
    const char* name;
    int result, index;
  } cases[] = {
      {"KvTarlok7", 1, 7}, {"KvTarlok0", 1, 0}, {"KvTarlok10", 0, -1},
      {"KvTarlok", 0, -1}, {"kvtarlok3", 0, -1}, {"KvCypress", 0, -1}, {"KvTarlokx", 0, -1},
  };
  // A name matches only with exactly nine characters and a digit last, and that digit is the
  // index. A failed match stores -1, a null index pointer is allowed, and a null name returns 0
  // without storing.
  for (const Case& c : cases) {
    int index = 99;
    EXPECT_EQ(c.result, KvDatDriverNameToIndex(c.name, &index)) << c.name;
    EXPECT_EQ(c.index, index) << c.name;
    EXPECT_EQ(c.result, KvDatDriverNameToIndex(c.name, nullptr)) << c.name;
  }
  int index = 99;
  EXPECT_EQ(0, KvDatDriverNameToIndex(nullptr, &index));
  EXPECT_EQ(99, index);
  // Names that give no index, and a null name, fall back to model 20.
  EXPECT_EQ(20, KvTarlokModelFromDriver("KvCypress"));
  EXPECT_EQ(20, KvTarlokModelFromDriver(nullptr));
}

TEST(StatusValues, TemperatureInCelsiusAndWholeFahrenheit) {
  struct Case {
    int raw;
    double c, f;
  } cases[] = {
      {0x1900, 25.0, 77.0}, {0x1980, 25.5, 78.0}, {0, 0.0, 32.0}, {0xFFFF, 999.0, 999.0},
      {0x0080, 0.5, 33.0},  // 32.9 rounds up
  };
  // The results agree with raw / 256 for Celsius and Fahrenheit rounded to whole degrees: 0x1980
  // is 25.5 C, and 77.9 F rounds to 78. 0xFFFF gives 999 for both.
  for (const Case& c : cases) {
    double degC = -1, degF = -1;
    KvDatTemperature(c.raw, &degC, &degF);
    EXPECT_DOUBLE_EQ(c.c, degC) << c.raw;
    EXPECT_DOUBLE_EQ(c.f, degF) << c.raw;
  }
  double only = -1;
  // Either out-pointer may be null; the other is still filled.
  KvDatTemperature(0x1900, nullptr, &only);
  EXPECT_DOUBLE_EQ(77.0, only);
  KvDatTemperature(0x1900, &only, nullptr);
  EXPECT_DOUBLE_EQ(25.0, only);
}

TEST(StatusValues, DramFlagsAndBitTest) {
  struct Case {
    int status, em, pf, ov;
  } cases[] = {{0x1C, 1, 1, 1}, {0x04, 1, 0, 0}, {0x08, 0, 0, 1}, {0x10, 0, 1, 0}, {-1, -1, -1, -1}};
  // Bit 2 gives em, bit 4 pf and bit 3 ov, as 0x04, 0x10 and 0x08 show. KvDatDramFlags returns the
  // ov flag, and status -1 gives -1 for all three.
  for (const Case& c : cases) {
    int em = 9, pf = 9, ov = 9;
    EXPECT_EQ(c.ov, KvDatDramFlags(c.status, &em, &pf, &ov)) << c.status;
    EXPECT_EQ(c.em, em) << c.status;
    EXPECT_EQ(c.pf, pf) << c.status;
    EXPECT_EQ(c.ov, ov) << c.status;
    EXPECT_EQ(c.ov, KvDatDramFlags(c.status, nullptr, nullptr, nullptr));
    EXPECT_EQ(c.em, KvDatDramFlagEM(c.status));
    EXPECT_EQ(c.pf, KvDatDramFlagPF(c.status));
    EXPECT_EQ(c.ov, KvDatDramFlagOV(c.status));
  }
  EXPECT_EQ(1, KvDatBitTest(0x80, 7));
  EXPECT_EQ(1, KvDatBitTest(0x80, 39));  // 39 AND 31 is 7
  EXPECT_EQ(1, KvDatBitTest(-1, 31));
  EXPECT_EQ(0, KvDatBitTest(0x80, 6));
  EXPECT_EQ(0, KvDatBitTest(0x80, -1));  // bit 31
}

TEST(Misc, VersionAndLineSkip) {
  int v = 0;
  // The version is both returned and stored; a null pointer only skips the store.
  EXPECT_EQ(102, KvDatGetVersion(&v));
  EXPECT_EQ(102, v);
  EXPECT_EQ(102, KvDatGetVersion(nullptr));

  char text[] = "first line\nsecond";
  // fmemopen (POSIX) serves the array as a stream. KvDatSkipLine consumes through the newline and
  // returns it, leaving the next line's first character to read.
  FILE* fp = fmemopen(text, std::strlen(text), "r");
  ASSERT_NE(nullptr, fp);
  EXPECT_EQ('\n', KvDatSkipLine(fp));
  EXPECT_EQ('s', std::fgetc(fp));
  // With no newline left, the rest is consumed and EOF returned; a null stream also gives EOF.
  EXPECT_EQ(EOF, KvDatSkipLine(fp));
  std::fclose(fp);
  EXPECT_EQ(EOF, KvDatSkipLine(nullptr));
}

}  // namespace
