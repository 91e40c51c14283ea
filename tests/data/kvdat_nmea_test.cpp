/*
 * Tests the NMEA layer: splitting and checksum checks, checksum writing, the sentence table, field
 * readers for date, time, position, altitude and satellites, rounding to the nearest second with
 * calendar carry, and picking one PPS event's quantities across its sentences by validity and
 * priority. Test sentences are built by Sentence so their checksums match, and packed by Event
 * into fixed-width slots before being handed to KvDatRequestNmeaInfo2 or ExtractNmeaInfo. The GPS
 * model and the message text are global state, so tests set the model first and read the message
 * right after the call under test. Captured receiver logs are cut into seconds and compared with
 * golden dumps, which are rewritten when KV_REGOLD is set.
 */
#include "data/kvdat_nmea.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/kvdat_acqrun.h"
#include "data/kvdat_time.h"
#include "tests/support/test_support.h"

namespace {

// "$" body "*" checksum CR LF, with the checksum worked out here.
std::string Sentence(const std::string& body) {
  // The checksum is the XOR of every byte between "$" and "*". Bytes are unsigned, so the sum
  // stays within 0..0xFF and "*XX\r\n" plus its terminator fits in tail.
  unsigned sum = 0;
  for (unsigned char c : body) sum ^= c;
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return "$" + body + tail;
}

// The library keeps its last message as global text. Tests compare it right after the call they
// check, before another call replaces it.
std::string Message() { return KvTarlokMessageText(); }

// One PPS event's sentences in slots of 83 characters.
struct Event {
  // All slots are back to back in one zero-filled buffer, so a copied line shorter than a slot
  // stays terminated.
  std::vector<char> slots;
  // This is the line count handed to the readers. A test may set it apart from the slot count, for
  // example to a negative value.
  int count = 0;
  Event() = default;
  Event(std::initializer_list<std::string> lines) {
    for (const std::string& l : lines) Add(l);
  }
  void Add(const std::string& line) {
    // Resizing can move the buffer, so a pointer taken from lines() before an Add must not be used
    // after it.
    slots.resize(slots.size() + kNmeaLineSize, '\0');
    // Copying at most one byte less than a slot leaves the slot's last byte as the zero from
    // resize, unless a test overwrites it on purpose.
    std::strncpy(&slots[count * kNmeaLineSize], line.c_str(), kNmeaLineSize - 1);
    ++count;
  }
  // This reinterprets the flat buffer as rows of kNmeaLineSize characters, the line-array shape
  // the NMEA readers take.
  const char (*lines() const)[kNmeaLineSize] {
    return reinterpret_cast<const char(*)[kNmeaLineSize]>(slots.data());
  }
};

// Everything KvDatRequestNmeaInfo2 can give, with every output asked for.
struct Picked {
  // Every output starts at -1, so a field the reader left untouched can be told from one it wrote.
  int year = -1, month = -1, day = -1, dateSource = -1, dateValid = -1;
  int hour = -1, minute = -1, second = -1, microsecond = -1, timeSource = -1, timeValid = -1;
  double latitude = -1, longitude = -1;
  int positionSource = -1, positionValid = -1;
  double altitude = -1;
  int altitudeSource = -1, altitudeValid = -1, satellites = -1, satSource = -1, satValid = -1;
};

int RequestAll(const Event& e, Picked* p) {
  // Every output pointer is passed, so every quantity is asked for.
  return KvDatRequestNmeaInfo2(e.lines(), e.count, &p->year, &p->month, &p->day, &p->dateSource,
                               &p->dateValid, &p->hour, &p->minute, &p->second, &p->microsecond,
                               &p->timeSource, &p->timeValid, &p->latitude, &p->longitude,
                               &p->positionSource, &p->positionValid, &p->altitude,
                               &p->altitudeSource, &p->altitudeValid, &p->satellites, &p->satSource,
                               &p->satValid);
}

// ---- splitting ----------------------------------------------------------------

struct ParseCase {
  const char* name;
  std::string text;
  int result;
  // This is only compared when result is 1. On failure the test checks Nfields only for text that
  // starts with "$".
  int nfields;  // on success
  const char* message;
};

// These are the longest field accepted and one character too many. The refusal message "14 >= 14"
// shows the limit as a character count.
const std::string k13(13, 'A');
const std::string k14(14, 'A');

// n commas after "GPXXX" make n + 1 fields. Sentence then adds the checksum text as one more
// field, so 19 commas give the 21 fields expected below.
std::string Separators(int n) { return "GPXXX" + std::string(n, ','); }

// In "Zda", six commas give seven fields, and the checksum text after "*" makes the eighth. Cases
// without "*" show that a final field reading as hex is taken as the checksum against a computed
// 0, while a non-hex final field passes.
const ParseCase kParse[] = {
    {"Zda", Sentence("GPZDA,123519.25,04,07,2021,,"), 1, 8, ""},
    {"LowerCaseChecksum", "$GPZDA,K*2f\r\n", 1, 3, ""},
    {"ThirteenCharacterField", Sentence("GPXXX," + k13), 1, 3, ""},
    {"FourteenCharacterField", Sentence("GPXXX," + k14), 0, 0,
     "Too many characters in NMEA field 1 (14 >= 14)."},
    {"TwentyOneSeparators", Sentence(Separators(19)), 1, 21, ""},
    {"TwentyTwoSeparators", Sentence(Separators(20)), 0, 0, "Too many fields in NMEA string (22 >= 22)."},
    {"NoStarLastFieldNotHex", "$GPXXX,abc,zz\r\n", 1, 3, ""},
    {"NoStarLastFieldHex", "$GPXXX,abc,12\r\n", 0, 0,
     "Invalid checksum in NMEA string (computed 0x0, read 0x12)."},
    {"ChecksumNeverCompleted", "$GPZDA,1*55", 0, 0,  // "55" not ended: field "1" is read
     "Invalid checksum in NMEA string (computed 0x55, read 0x1)."},
    {"WrongChecksum", "$GPZDA,1*56\r\n", 0, 0,
     "Invalid checksum in NMEA string (computed 0x55, read 0x56)."},
    {"ChecksumBeyond32Bits", "$GPZDA,1*100000055\r\n", 0, 0,
     "Invalid checksum in NMEA string (computed 0x55, read 0x0)."},
    {"NoSeparatorAtAll", "$GPRMC", 0, 0, "Invalid checksum in NMEA string (computed 0x0, read 0x0)."},
    {"ExtraDollar", "$GPZDA,1$*00\r\n", 0, 0, "Found extra $ in NMEA string."},
    {"NoDollar", "GPZDA,1*55\r\n", 0, 0, "NMEA string must start with $."},
    {"HighBitCharacters", Sentence("GPXXX,\xB0\xFF"), 1, 3, ""},
};

// Parameterised cases print as their name in failure messages instead of as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class NmeaParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(NmeaParseTest, SplitsAndChecks) {
  const ParseCase& c = GetParam();
  // A stale message is planted first, so a case expecting "" proves that a successful parse clears
  // it.
  KvTarlokMessageSet("left over");
  NmeaFieldsStruct f;
  // The 0x55 fill makes any field the parser leaves unwritten visible as a stale nonzero count.
  std::memset(&f, 0x55, sizeof f);
  ASSERT_EQ(c.result, KvDatNmeaParse(c.text.c_str(), &f));
  EXPECT_EQ(c.message, Message());
  if (c.result) {
    EXPECT_EQ(c.nfields, f.Nfields);
  } else if (c.text[0] == '$') {
    EXPECT_EQ(0, f.Nfields);  // cleared before the split
  }
}

// Test names come from each case's name field, which holds only letters.
INSTANTIATE_TEST_SUITE_P(Nmea, NmeaParseTest, ::testing::ValuesIn(kParse),
                         [](const auto& i) { return std::string(i.param.name); });

// Field[0] holds the talker and sentence name. The checksum text after "*" is the last counted
// field and is also stored as a number in ChecksumRead. The slot just past Nfields is empty.
TEST(NmeaParse, FieldsHoldTheTextBetweenSeparators) {
  NmeaFieldsStruct f;
  ASSERT_EQ(1, KvDatNmeaParse("$GPRMC,113258,A,3238.9148,N,10822.4466,W,005.3,247.1,181022,009.3,E*6B\r\n", &f));
  EXPECT_EQ(13, f.Nfields);
  EXPECT_STREQ("GPRMC", f.Field[0]);
  EXPECT_STREQ("113258", f.Field[1]);
  EXPECT_STREQ("181022", f.Field[9]);
  EXPECT_STREQ("E", f.Field[11]);
  EXPECT_STREQ("6B", f.Field[12]);
  EXPECT_STREQ("", f.Field[13]);
  EXPECT_EQ(0x6B, f.ChecksumRead);

  // A null input both fails and sets a message. A null output struct only fails, and its message
  // is not checked.
  EXPECT_EQ(0, KvDatNmeaParse(nullptr, &f));
  EXPECT_EQ("No input NMEA string given.", Message());
  EXPECT_EQ(0, KvDatNmeaParse("$GPZDA,1*3B\r\n", nullptr));
}

// ---- checksum writer ------------------------------------------------------------

TEST(NmeaChecksum, WritesOnlyWhereTwoCharactersWait) {
  struct Case {
    const char* in;
    int result;
    const char* out;
    // The sum is reported even when nothing is written. For "$GPZDA,1\r\n" the scan runs to LF and
    // includes CR, so 0x55 XOR 0x0D gives 0x58.
    int checksum;
  } cases[] = {
      {"$GPZDA,123456.789000,08,02,2021,,*hh\r\n", 1, "$GPZDA,123456.789000,08,02,2021,,*6C\r\n", 0x6C},
      {"$GPZDA,1*hh", 1, "$GPZDA,1*55", 0x55},
      {"$GPZDA,1*", 0, "$GPZDA,1*", 0x55},    // no room after "*"
      {"$GPZDA,1*h", 0, "$GPZDA,1*h", 0x55},  // one character only
      {"$GPZDA,1\r\n", 0, "$GPZDA,1\r\n", 0x58},  // stops at LF: no "*"
      {"$GPZDA,1", 0, "$GPZDA,1", 0x55},
      {"GPZDA,1*hh", 0, "GPZDA,1*hh", 0},
  };
  for (const Case& c : cases) {
    char buf[64] = {};
    std::strcpy(buf, c.in);
    // A 'Z' is placed one byte past the terminator. Checking it afterwards shows the writer never
    // writes beyond the string.
    buf[std::strlen(c.in) + 1] = 'Z';  // must survive
    int sum = -1;
    EXPECT_EQ(c.result, KvDatNmeaChecksum(buf, &sum)) << c.in;
    EXPECT_STREQ(c.out, buf) << c.in;
    EXPECT_EQ('Z', buf[std::strlen(c.in) + 1]) << c.in;
    EXPECT_EQ(c.checksum, sum) << c.in;
  }
  // Only 79 characters after "$" are looked at.
  std::string longer = "$" + std::string(79, 'A') + "*hh";
  // A null sum pointer is allowed.
  EXPECT_EQ(0, KvDatNmeaChecksum(longer.data(), nullptr));
  // 78 equal characters XOR to zero, so "*00" is written at index 79, right after them.
  std::string fits = "$" + std::string(78, 'A') + "*hh";
  EXPECT_EQ(1, KvDatNmeaChecksum(fits.data(), nullptr));
  EXPECT_EQ("*00", fits.substr(79));
  int sum = -1;
  // A null buffer fails and still sets the sum to 0.
  EXPECT_EQ(0, KvDatNmeaChecksum(nullptr, &sum));
  EXPECT_EQ(0, sum);
}

// ---- table and field readers ------------------------------------------------------

TEST(NmeaSentenceInfo, KnowsTheSevenSentences) {
  const char* const known[] = {"GPRMC", "GPZDA", "GPGGA", "GPGLL", "GPVTG", "GPGSA", "GPGSV"};
  // These are the table Ids in the order of known. The Id is what the pickers below report as a
  // source; GPRMC is 6 and GPZDA is 0.
  const int ids[] = {6, 0, 1, 2, 3, 4, 5};
  for (int i = 0; i < 7; ++i) {
    const NmeaSentenceInfo* row = nullptr;
    ASSERT_EQ(1, KvDatNmeaSentenceInfo(known[i], &row)) << known[i];
    EXPECT_EQ(ids[i], row->Id);
    EXPECT_STREQ(known[i], row->Name);
  }
  const NmeaSentenceInfo* row = nullptr;
  ASSERT_EQ(1, KvDatNmeaSentenceInfo("GPGGA", &row));
  // Matching is exact and case-sensitive, so a longer name or lower case is not found. On a miss
  // the row pointer is reset to null, not left at the earlier hit.
  EXPECT_EQ(0, KvDatNmeaSentenceInfo("GPRMCX", &row));
  EXPECT_EQ(nullptr, row);
  EXPECT_EQ(0, KvDatNmeaSentenceInfo("PGRME", nullptr));
  EXPECT_EQ(0, KvDatNmeaSentenceInfo("gprmc", nullptr));
  EXPECT_EQ(0, KvDatNmeaSentenceInfo(nullptr, nullptr));
}

// A failed split is reported through EXPECT, and the struct is still returned so the caller's
// checks also run.
NmeaFieldsStruct Split(const std::string& body) {
  NmeaFieldsStruct f;
  EXPECT_EQ(1, KvDatNmeaParse(Sentence(body).c_str(), &f)) << body << ": " << Message();
  return f;
}

// Date and time fields read only when they are the digits they claim to be,
// in range; anything else gives no value at all (outputs untouched), never a
// value read up to the first stray character.
TEST(NmeaFields, DateAndTime) {
  struct Case {
    // The date reader's kind argument picks the layout: kind 1 reads one ddmmyy field, and kind 3
    // reads day, month and year from three fields starting at the given index.
    const char* body;  // GPRMC: date field 9; GPZDA: day, month, year from 2; else time in 1
    int result, a = -1, b = -1, c = -1, d = -1;  // year, month, day; or hour, minute, second, microsecond
  } cases[] = {
      // ddmmyy of RMC
      {"GPRMC,,,,,,,,,080710", 1, 2010, 7, 8},
      {"GPRMC,,,,,,,,,310199", 1, 2099, 1, 31},
      {"GPRMC,,,,,,,,,-80710", 0},   // a sign
      {"GPRMC,,,,,,,,,+80710", 0},
      {"GPRMC,,,,,,,,,08O710", 0},   // a letter in place of a digit
      {"GPRMC,,,,,,,,,0807l0", 0},
      {"GPRMC,,,,,,,,, 80710", 0},   // a blank
      {"GPRMC,,,,,,,,,80710", 0},    // a digit too few
      {"GPRMC,,,,,,,,,0807100", 0},  // a digit too many
      {"GPRMC,,,,,,,,,000710", 0},   // day 0
      {"GPRMC,,,,,,,,,320710", 0},   // day 32
      {"GPRMC,,,,,,,,,080010", 0},   // month 0
      {"GPRMC,,,,,,,,,081310", 0},   // month 13
      {"GPRMC,,,,,,,,,", 0},         // empty
      {"GPRMC,,,,,,,,,99999999999", 0},
      // day, month and year fields of ZDA
      {"GPZDA,,04,07,2021", 1, 2021, 7, 4},
      {"GPZDA,,31,12,1999", 1, 1999, 12, 31},
      {"GPZDA,,4,07,2021", 0},
      {"GPZDA,,04,7,2021", 0},
      {"GPZDA,,04,07,21", 0},
      {"GPZDA,,04,07,20210", 0},
      {"GPZDA,,04,07,+021", 0},
      {"GPZDA,,04,07,20a1", 0},
      {"GPZDA,, 4,07,2021", 0},
      {"GPZDA,,00,07,2021", 0},
      {"GPZDA,,32,07,2021", 0},
      {"GPZDA,,04,00,2021", 0},
      {"GPZDA,,04,13,2021", 0},
      {"GPZDA,,04,07,", 0},  // missing year
      // hhmmss[.f] of a time
      {"GPGGA,123519.25", 1, 12, 35, 19, 250000},
      {"GPGGA,000019.002", 1, 0, 0, 19, 2000},      // binary arithmetic gives 1999
      {"GPGGA,123456.000007", 1, 12, 34, 56, 7},    // binary arithmetic gives 6
      {"GPGGA,113258", 1, 11, 32, 58, 0},
      {"GPGGA,235959.", 1, 23, 59, 59, 0},
      {"GPGGA,235960", 1, 23, 59, 60, 0},           // a leap second
      {"GPGGA,240000", 0},
      {"GPGGA,236000", 0},
      {"GPGGA,235961", 0},
      {"GPGGA,12345.1234567", 0},  // five digits before the point
      {"GPGGA,1234567", 0},
      {"GPGGA,-12345", 0},
      {"GPGGA,+12345.00", 0},
      {"GPGGA, 12345", 0},
      {"GPGGA,12a456", 0},
      {"GPGGA,123456.1x", 0},
      {"GPGGA,123456x", 0},
      {"GPGGA,", 0},
      {"GPGGA,x12", 0},
  };
  for (const Case& c : cases) {
    NmeaFieldsStruct f = Split(c.body);
    int v[4] = {-1, -1, -1, -1};
    int result;
    // The sentence name picks which reader runs and where it reads, matching the field layout
    // noted on Case.
    if (std::strncmp(c.body, "GPRMC", 5) == 0) result = KvDatNmeaDate(&f, 1, 9, &v[0], &v[1], &v[2]);
    else if (std::strncmp(c.body, "GPZDA", 5) == 0) result = KvDatNmeaDate(&f, 3, 2, &v[0], &v[1], &v[2]);
    else result = KvDatNmeaUtcTime(&f, 1, &v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ(c.result, result) << c.body;
    // On failure all four outputs must still be -1. The microsecond is only expected for GPGGA
    // bodies, the only ones whose third character is 'G'.
    const int want[4] = {c.result ? c.a : -1, c.result ? c.b : -1, c.result ? c.c : -1,
                         c.result && c.body[2] == 'G' ? c.d : -1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(want[i], v[i]) << c.body << " value " << i;
  }

  int y = -1, m = -1, d = -1;
  NmeaFieldsStruct rmc = Split("GPRMC,,,,,,,,,080710");
  // Kind 2 is not a layout the reader accepts, so it fails on a field that kind 1 reads.
  EXPECT_EQ(0, KvDatNmeaDate(&rmc, 2, 9, &y, &m, &d));  // no such kind
  NmeaFieldsStruct zda = Split("GPZDA,,04,07,2021");
  // Three fields from index 20 would run past the split, so the reader refuses them and leaves y
  // at -1.
  EXPECT_EQ(0, KvDatNmeaDate(&zda, 3, 20, &y, &m, &d));  // would read past the fields
  EXPECT_EQ(-1, y);
  int h, mi, s, us;
  EXPECT_EQ(0, KvDatNmeaUtcTime(nullptr, 1, &h, &mi, &s, &us));
  NmeaFieldsStruct f = Split("GPGGA,123519");
  // A negative index fails. So does a null microsecond output, even though the other outputs are
  // given.
  EXPECT_EQ(0, KvDatNmeaUtcTime(&f, -1, &h, &mi, &s, &us));
  EXPECT_EQ(0, KvDatNmeaUtcTime(&f, 1, &h, &mi, &s, nullptr));
}

TEST(NmeaFields, PositionAltitudeAndSatellites) {
  struct Case {
    const char* body;
    int result;
    double lat, lon;
  } positions[] = {
      {"GPGGA,,3238.9148,N,10822.4466,W", 1, 3238.9148, -10822.4466},
      {"GPGGA,,3715.6616,S,02048.4818,E", 1, -3715.6616, 2048.4818},
      {"GPGGA,,3238.9148,X,10822.4466,W", 0, -1, -1},
      {"GPGGA,,3238.9148,N,10822.4466,w", 0, -1, -1},
      {"GPGGA,,3238.9148,N,,W", 0, -1, -1},
  };
  for (const Case& c : positions) {
    NmeaFieldsStruct f = Split(c.body);
    double lat = -1, lon = -1;
    EXPECT_EQ(c.result, KvDatNmeaLatLon(&f, 2, &lat, &lon)) << c.body;
    EXPECT_DOUBLE_EQ(c.lat, lat) << c.body;
    EXPECT_DOUBLE_EQ(c.lon, lon) << c.body;
  }
  NmeaFieldsStruct f = Split("GPGGA,,3238.9148,N,10822.4466,W");
  double lat, lon;
  // The reader needs four fields (two numbers and two letters) from its start index.
  EXPECT_EQ(0, KvDatNmeaLatLon(&f, 19, &lat, &lon));  // four fields from 19 pass the end

  double alt = -1;
  f = Split("GPGGA,,,,,,1,08,1.1,1577.4,M");
  // Field 9 holds the altitude, and field 10 must be "M". An "F" unit is refused.
  EXPECT_EQ(1, KvDatNmeaAltitude(&f, 9, &alt));
  EXPECT_DOUBLE_EQ(1577.4, alt);
  f = Split("GPGGA,,,,,,1,08,1.1,1577.4,F");
  EXPECT_EQ(0, KvDatNmeaAltitude(&f, 9, &alt));

  int n = -1;
  f = Split("GPGSA,A,3,02,05,11,12,18,,,,,,,,1.4,1.1,0.9");
  // Kind 4 counts the non-empty fields among twelve that start at index 3. The five listed
  // satellite numbers give 5.
  EXPECT_EQ(1, KvDatNmeaSatellites(&f, 4, 3, &n));
  EXPECT_EQ(5, n);
  f = Split("GPGSA,A,1,,,,,,,,,,,,,,,");
  EXPECT_EQ(0, KvDatNmeaSatellites(&f, 4, 3, &n));
  // With no satellites the reader fails, but it has already stored the count of 0.
  EXPECT_EQ(0, n);  // the count is stored all the same
  f = Split("GPGGA,,,,,,1,08");
  // Kind 1 reads the count as a number from one field. "08" gives 8.
  EXPECT_EQ(1, KvDatNmeaSatellites(&f, 1, 7, &n));
  EXPECT_EQ(8, n);
  f = Split("GPGSA,A,3");  // fewer than twelve fields left
  // Twelve fields from index 15 run past a three-field split.
  EXPECT_EQ(0, KvDatNmeaSatellites(&f, 4, 15, &n));
}

TEST(NmeaFields, DecimalSplitAndJoin) {
  int h = 0, m = 0, l = 0, v = 0;
  // The hhmmss-style value is split by decimal digit pairs: 123519 gives 12, 35 and 19.
  EXPECT_EQ(1, KvDatSplitDecimal(123519, &h, &m, &l));
  EXPECT_EQ(12, h);
  EXPECT_EQ(35, m);
  EXPECT_EQ(19, l);
  // Null outputs are skipped. 80710 still gives its middle pair, 7.
  EXPECT_EQ(1, KvDatSplitDecimal(80710, nullptr, &m, nullptr));
  EXPECT_EQ(7, m);
  EXPECT_EQ(1, KvDatJoinDecimal(12, 35, 19, &v));
  EXPECT_EQ(123519, v);
  // A null result pointer still reports success.
  EXPECT_EQ(1, KvDatJoinDecimal(1, 2, 3, nullptr));
}

// ---- rounding to the second ---------------------------------------------------------

struct Clock7 {
  // These are the seven clock fields the rounding function reads and writes in place.
  int year, month, day, hour, minute, second, microsecond;
};

struct RoundCase {
  const char* name;
  Clock7 in;
  int result;
  Clock7 out;
};

const RoundCase kRound[] = {
    {"HalfRoundsDown", {2021, 7, 4, 12, 35, 19, 500000}, 1, {2021, 7, 4, 12, 35, 19, 0}},
    {"AboveHalfRoundsUp", {2021, 7, 4, 12, 35, 19, 600000}, 1, {2021, 7, 4, 12, 35, 20, 0}},
    {"JustAboveHalf", {2021, 7, 4, 12, 35, 19, 500001}, 1, {2021, 7, 4, 12, 35, 20, 0}},
    {"IntoTheNextHour", {2021, 7, 4, 12, 59, 59, 600000}, 1, {2021, 7, 4, 13, 0, 0, 0}},
    {"IntoTheNextYear", {2021, 12, 31, 23, 59, 59, 600000}, 1, {2022, 1, 1, 0, 0, 0, 0}},
    {"IntoMarch", {2021, 2, 28, 23, 59, 59, 900000}, 1, {2021, 3, 1, 0, 0, 0, 0}},
    {"LeapDay", {2020, 2, 28, 23, 59, 59, 900000}, 1, {2020, 2, 29, 0, 0, 0, 0}},
    {"SecondSixtyByTheStepRules", {2021, 7, 4, 12, 35, 60, 700000}, 1, {2021, 7, 4, 12, 36, 1, 0}},
    {"NoDateCarriesFrom1970", {0, 0, 0, 23, 59, 59, 700000}, 1, {1970, 1, 2, 0, 0, 0, 0}},
    {"CarryPast2038", {2038, 1, 19, 23, 59, 59, 700000}, 1, {2038, 1, 20, 0, 0, 0, 0}},
    {"CarryBeyondTheYear9999Fails", {9999, 12, 31, 23, 59, 59, 700000}, 0, {9999, 12, 31, 23, 59, 59, 700000}},
};

// Cases print as their name in failure messages.
void PrintTo(const RoundCase& c, std::ostream* os) { *os << c.name; }

class NmeaRoundTest : public ::testing::TestWithParam<RoundCase> {};

TEST_P(NmeaRoundTest, RoundsToTheNearestSecond) {
  const RoundCase& c = GetParam();
  Clock7 t = c.in;
  EXPECT_EQ(c.result,
            KvDatRoundToSecond(&t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second, &t.microsecond));
  EXPECT_EQ(c.out.year, t.year);
  EXPECT_EQ(c.out.month, t.month);
  EXPECT_EQ(c.out.day, t.day);
  EXPECT_EQ(c.out.hour, t.hour);
  EXPECT_EQ(c.out.minute, t.minute);
  EXPECT_EQ(c.out.second, t.second);
  EXPECT_EQ(c.out.microsecond, t.microsecond);
}

INSTANTIATE_TEST_SUITE_P(Nmea, NmeaRoundTest, ::testing::ValuesIn(kRound),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(NmeaRound, NullFieldsTheStepNeeds) {
  int h = 23, mi = 59, s = 59, us = 700000;
  // Without the hour, the second or the microsecond, the step cannot be made. It fails and leaves
  // the given values untouched, as the checks on us and s show.
  EXPECT_EQ(0, KvDatRoundToSecond(nullptr, nullptr, nullptr, &h, &mi, &s, nullptr));
  EXPECT_EQ(0, KvDatRoundToSecond(nullptr, nullptr, nullptr, &h, &mi, nullptr, &us));
  EXPECT_EQ(0, KvDatRoundToSecond(nullptr, nullptr, nullptr, nullptr, &mi, &s, &us));
  EXPECT_EQ(700000, us);
  EXPECT_EQ(59, s);
  // A null date is 1970-01-01 and is not written back.
  EXPECT_EQ(1, KvDatRoundToSecond(nullptr, nullptr, nullptr, &h, &mi, &s, &us));
  EXPECT_EQ(0, h);
  EXPECT_EQ(0, mi);
  EXPECT_EQ(0, s);
  EXPECT_EQ(0, us);
  us = 400000;
  // With only the microsecond given and below the half, it is cleared to 0 and the call succeeds.
  EXPECT_EQ(1, KvDatRoundToSecond(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &us));
  EXPECT_EQ(0, us);
}

// ---- picking one event's quantities ---------------------------------------------------

class NmeaPickTest : public ::testing::Test {
 protected:
  // The GPS model is global, and other tests leave it changed (the loop below ends on model 5), so
  // each picking test starts from model 4.
  void SetUp() override { KvTarlokSetGpsModel(4); }
};

TEST_F(NmeaPickTest, ZdaGivesDateAndTimeRoundedForReceiverModels) {
  const Event e{Sentence("GPZDA,123519.25,04,07,2021,,")};
  for (int model : {4, 0, 1, 2, 3, 5}) {
    KvTarlokSetGpsModel(model);
    Picked p;
    ASSERT_EQ(1, RequestAll(e, &p));
    EXPECT_EQ(2021, p.year);
    EXPECT_EQ(7, p.month);
    EXPECT_EQ(4, p.day);
    EXPECT_EQ(12, p.hour);
    EXPECT_EQ(35, p.minute);
    EXPECT_EQ(19, p.second);
    // Only models 3 and 5 keep the fraction. Every other model rounds 19.25 down to second 19 with
    // microsecond 0.
    EXPECT_EQ(model == 3 || model == 5 ? 250000 : 0, p.microsecond) << model;
    // Source 0 is the GPZDA table Id. Source 10 below marks a quantity no sentence in the event
    // supplied, and its value is then 0.
    EXPECT_EQ(0, p.dateSource);
    EXPECT_EQ(0, p.timeSource);
    EXPECT_EQ(1, p.dateValid);
    EXPECT_EQ(1, p.timeValid);
    EXPECT_EQ(10, p.positionSource);  // no sentence supplied these
    EXPECT_EQ(0, p.positionValid);
    EXPECT_EQ(10, p.altitudeSource);
    EXPECT_EQ(10, p.satSource);
    EXPECT_DOUBLE_EQ(0.0, p.latitude);
  }
}

// RMC with status V has no fix, while GGA fix quality 1 does. Position, time, altitude and
// satellites come from GGA (source 1). The date comes only from RMC (source 6), so it is kept but
// marked not valid.
TEST_F(NmeaPickTest, ValidFixWinsOverPriority) {
  // RMC without a fix, GGA with one: position and time from GGA (valid), the
  // date only RMC has, marked not valid.
  const Event e{Sentence("GPRMC,101010,V,1111.11,N,2222.22,E,,,040721,,"),
                Sentence("GPGGA,121212,3333.33,S,4444.44,W,1,07,1.0,55.5,M,,,,")};
  Picked p;
  ASSERT_EQ(1, RequestAll(e, &p));
  EXPECT_EQ(1, p.positionSource);
  EXPECT_EQ(1, p.positionValid);
  EXPECT_DOUBLE_EQ(-3333.33, p.latitude);
  EXPECT_DOUBLE_EQ(-4444.44, p.longitude);
  EXPECT_EQ(1, p.timeSource);
  EXPECT_EQ(1, p.timeValid);
  EXPECT_EQ(12, p.hour);
  EXPECT_EQ(6, p.dateSource);
  EXPECT_EQ(0, p.dateValid);
  EXPECT_EQ(2021, p.year);
  EXPECT_EQ(1, p.altitudeSource);
  EXPECT_DOUBLE_EQ(55.5, p.altitude);
  EXPECT_EQ(7, p.satellites);
  EXPECT_EQ(1, p.satSource);
  EXPECT_EQ(1, p.satValid);
}

TEST_F(NmeaPickTest, NotValidSentenceNeverOverwritesAValidValue) {
  // The RMC's time has the better priority and its reader succeeds, but it
  // has no fix: the GGA's valid time stays.
  const Event e{Sentence("GPGGA,121212,3333.33,N,4444.44,E,2,07,1.0,55.5,M,,,,"),
                Sentence("GPRMC,101010,V,1111.11,N,2222.22,E,,,040721,,")};
  Picked p;
  ASSERT_EQ(1, RequestAll(e, &p));
  // Both fix qualities 1 and 2 count as valid.
  EXPECT_EQ(12, p.hour);  // fix quality 2 is valid too
  EXPECT_EQ(1, p.timeSource);
  EXPECT_EQ(1, p.timeValid);
  EXPECT_DOUBLE_EQ(3333.33, p.latitude);
  EXPECT_EQ(1, p.positionSource);
}

// Each case feeds two or three sentences and checks which hour wins and whether the time is valid.
TEST_F(NmeaPickTest, EarlierWinsAmongEqualsAndValidReplacesNotValid) {
  struct Case {
    const char* name;
    Event e;
    int hour, valid;
  } cases[] = {
      {"TwoValid",
       {Sentence("GPRMC,101010,A,1111.11,N,2222.22,E,,,040721,,"),
        Sentence("GPRMC,111111,A,1111.11,N,2222.22,E,,,050721,,")},
       10, 1},
      {"NotValidThenValid",
       {Sentence("GPRMC,101010,V,1111.11,N,2222.22,E,,,040721,,"),
        Sentence("GPRMC,111111,A,1111.11,N,2222.22,E,,,050721,,")},
       11, 1},
      {"TwoNotValid",
       {Sentence("GPRMC,101010,V,,,,,,,040721,,"), Sentence("GPRMC,111111,V,,,,,,,050721,,")}, 10, 0},
      {"EmptyStatusIsNotValid",
       {Sentence("GPGGA,101010,,,,,,,,,,,,,"), Sentence("GPGLL,,,,,111111,A")}, 11, 1},
      {"BrokenAndUnknownLinesSkipped",
       {"$GPRMC,101010,A,,,,,,,040721,,*00\r\n", Sentence("PGRME,7.6,M,41.7,M,42.4,M"),
        Sentence("GPZDA,111111,05,07,2021,,")},
       11, 1},
  };
  for (const Case& c : cases) {
    Picked p;
    ASSERT_EQ(1, RequestAll(c.e, &p)) << c.name;
    EXPECT_EQ(c.hour, p.hour) << c.name;
    EXPECT_EQ(c.valid, p.timeValid) << c.name;
  }
}

TEST_F(NmeaPickTest, GpgsaCountsItsSatellites) {
  const Event e{Sentence("GPGSA,A,3,02,05,11,12,18,,,,,,,,1.4,1.1,0.9")};
  Picked p;
  ASSERT_EQ(1, RequestAll(e, &p));
  EXPECT_EQ(5, p.satellites);
  // Source 4 is the GPGSA table Id. Five satellites make the count valid.
  EXPECT_EQ(4, p.satSource);
  EXPECT_EQ(1, p.satValid);
}

// A receiver's damaged date field gives the second no date: it is not valid,
// so nothing sets a clock from it.
TEST_F(NmeaPickTest, ADamagedDateMakesTheSecondNotValid) {
  // "0-0721" fails the strict digit check, so no date source is found (source 10) and the date is
  // not valid, although the time is.
  const Event e{Sentence("GPRMC,123519,A,4807.038,N,01131.000,E,,,0-0721,,"),
                Sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,,,,")};
  Picked p;
  ASSERT_EQ(1, RequestAll(e, &p));
  EXPECT_EQ(10, p.dateSource);
  EXPECT_EQ(0, p.dateValid);
  EXPECT_EQ(1, p.timeValid);
  TarlokNmeaInfoStruct info;
  KvDatNmeaInfoInit(&info);
  // ExtractNmeaInfo refuses the whole event when the date is not valid.
  EXPECT_EQ(0, ExtractNmeaInfo(e.lines(), e.count, &info));
}

TEST_F(NmeaPickTest, TimeWithoutDateCarriesIntoTheWorkingDate) {
  // With no date sentence, 23:59:59.7 rounds up and carries into the working date, which starts as
  // the first day of 1970. The result is day 2 at midnight, with the date still marked not valid.
  const Event e{Sentence("GPGGA,235959.7,3333.33,N,4444.44,E,1,07,1.0,55.5,M,,,,")};
  Picked p;
  ASSERT_EQ(1, RequestAll(e, &p));
  EXPECT_EQ(1970, p.year);
  EXPECT_EQ(1, p.month);
  EXPECT_EQ(2, p.day);
  EXPECT_EQ(0, p.hour);
  EXPECT_EQ(0, p.second);
  EXPECT_EQ(10, p.dateSource);
  EXPECT_EQ(0, p.dateValid);
}

TEST_F(NmeaPickTest, OnlyWantedQuantitiesAndNoOutputsOnBadInput) {
  const Event e{Sentence("GPRMC,101010,A,1111.11,N,2222.22,E,,,040721,,")};
  // A valid flag alone does not ask for its quantity.
  int dateValid = -1, hour = -1;
  // The date's valid flag is passed without year, month or day, and comes back 0. The hour is
  // still filled, from RMC's 101010.
  ASSERT_EQ(1, KvDatRequestNmeaInfo2(e.lines(), e.count, nullptr, nullptr, nullptr, nullptr,
                                     &dateValid, &hour, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr));
  EXPECT_EQ(0, dateValid);
  EXPECT_EQ(10, hour);

  Picked p;
  // A null line array fails outright.
  EXPECT_EQ(0, KvDatRequestNmeaInfo2(nullptr, 1, &p.year, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr));
  // A zero count fails and leaves every output at -1.
  EXPECT_EQ(0, RequestAll(Event{}, &p));
  EXPECT_EQ(-1, p.year);
  EXPECT_EQ(-1, p.dateSource);
  // A negative count reads no line.
  Event none = e;
  none.count = -3;
  // A negative count reads no line but succeeds. Every quantity comes back as 0 with source 10,
  // unlike the zero count above.
  ASSERT_EQ(1, RequestAll(none, &p));
  EXPECT_EQ(0, p.year);
  EXPECT_EQ(10, p.dateSource);
}

TEST_F(NmeaPickTest, UnterminatedSlotIsReadWithinItsRoom) {
  // 83 characters with no terminator, followed by a valid sentence.
  Event e;
  e.Add(Sentence("GPZDA,101010,04,07,2021,,"));
  // The whole first slot is overwritten with 'A', including the byte that would terminate it, and
  // then the '$' is put back. The reader must stop at the slot boundary, skip the broken line and
  // take hour 11 from the second slot.
  std::memset(&e.slots[0], 'A', kNmeaLineSize);
  e.slots[0] = '$';
  e.Add(Sentence("GPZDA,111111,05,07,2021,,"));
  Picked p;
  ASSERT_EQ(1, RequestAll(e, &p));
  EXPECT_EQ(11, p.hour);
}

TEST(NmeaExtract, FillsTheRecordAndConvertsTheTime) {
  KvTarlokSetGpsModel(4);
  TarlokNmeaInfoStruct info;
  // Init puts -12345.0 in Time and Altitude as the not-filled marker, and 0 in DateSource.
  ASSERT_EQ(1, KvDatNmeaInfoInit(&info));
  EXPECT_EQ(-12345.0, info.Time);
  EXPECT_EQ(-12345.0, info.Altitude);
  EXPECT_EQ(0, info.DateSource);

  const Event e{Sentence("GPRMC,123456.7,A,3238.9148,N,10822.4466,W,,,080221,,"),
                Sentence("GPGGA,123456.7,3238.9148,N,10822.4466,W,1,08,1.1,1577.4,M,,,,")};
  // On failure the library message is printed with the assertion.
  ASSERT_EQ(1, ExtractNmeaInfo(e.lines(), e.count, &info)) << Message();
  // TimeConverted shows that Time holds the rounded clock as a number of seconds.
  EXPECT_EQ(1, info.TimeConverted);
  EXPECT_DOUBLE_EQ(1612787697.0, info.Time);  // 12:34:56.7 rounds to :57
  EXPECT_EQ(8, info.Satellites);
  EXPECT_DOUBLE_EQ(1577.4, info.Altitude);
  EXPECT_DOUBLE_EQ(-10822.4466, info.Longitude);
  // With both sentences valid, date and time come from RMC (source 6) while position comes from
  // GGA (source 1).
  EXPECT_EQ(6, info.DateSource);
  EXPECT_EQ(6, info.TimeSource);
  EXPECT_EQ(1, info.PositionSource);

  const Event noFix{Sentence("GPRMC,123456.7,V,,,,,,,080221,,")};
  // Status V makes the date not valid, so extraction fails and the message shows the rounded clock
  // it refused.
  EXPECT_EQ(0, ExtractNmeaInfo(noFix.lines(), noFix.count, &info));
  EXPECT_EQ("Time/date not valid or output... 2021/02/08 12:34:57.000000 \n", Message());
  EXPECT_EQ(1, info.TimeConverted);  // the record keeps what was filled
  EXPECT_EQ(0, info.DateValid);

  // A zero count gets through ExtractNmeaInfo's own check and fails inside KvDatRequestNmeaInfo2.
  // A negative count is refused earlier, with a different message, even though the picker itself
  // accepts one.
  EXPECT_EQ(0, ExtractNmeaInfo(e.lines(), 0, &info));
  EXPECT_EQ("KvDatRequestNmeaInfo2 failed\n", Message());
  EXPECT_EQ(0, ExtractNmeaInfo(e.lines(), -1, &info));
  EXPECT_EQ("ExtractNmeaInfo had invalid inputs\n", Message());
  EXPECT_EQ(0, ExtractNmeaInfo(e.lines(), 1, nullptr));
  EXPECT_EQ(0, ExtractNmeaInfo(nullptr, 1, &info));
  EXPECT_EQ(0, KvDatNmeaInfoInit(nullptr));
}

TEST(NmeaSelect, EachModelItsList) {
  struct Case {
    int model;
    std::vector<std::string> list;
  } cases[] = {
      {1, {"GPZDA", "GPGGA", "GPGLL", "GPVTG", "GPGSA", "GPGSV", "GPRMC"}},
      {5, {"GPZDA"}},
      {2, {"GPGGA", "GPGLL", "GPGSA", "GPGSV", "GPRMC", "GPVTG", "GPZDA"}},
      {3, {"GPZDA"}},
      {4, {"GPRMC", "GPGGA", "GPGSA", "GPGSV", "GPGLL", "GPVTG"}},
      {0, {"GPRMC", "GPGGA", "GPGSA", "GPGSV", "GPGLL", "GPVTG"}},
      {-7, {"GPRMC", "GPGGA", "GPGSA", "GPGSV", "GPGLL", "GPVTG"}},
  };
  // The sentence list is global and earlier tests may already have filled it, so its empty first
  // entry is checked in a fresh process.
  TARLOK_EXPECT_IN_FRESH_PROCESS([] { EXPECT_EQ(nullptr, NmeaSentenceList[0]); });  // before any selection
  for (const Case& c : cases) {
    // Each model gets its own order. Models 3 and 5 use only GPZDA, and models 0 and -7 fall back
    // to model 4's list.
    EXPECT_EQ(1, KvDatNmeaSelectSentences(c.model));
    std::vector<std::string> got;
    // The list is null-terminated. Entries are read up to and including index kNmeaListSize, and
    // everything past the model's list must be null.
    for (int i = 0; i <= kNmeaListSize && NmeaSentenceList[i]; ++i) got.push_back(NmeaSentenceList[i]);
    EXPECT_EQ(c.list, got) << c.model;
    for (int i = static_cast<int>(c.list.size()); i <= kNmeaListSize; ++i)
      EXPECT_EQ(nullptr, NmeaSentenceList[i]) << c.model << " entry " << i;
  }
  // Setting the model is seen in KvTarlokAcqRun.GpsModel.
  KvTarlokSetGpsModel(5);
  EXPECT_EQ(5, KvTarlokAcqRun.GpsModel);
}

// ---- real receivers ------------------------------------------------------------------

// Each capture is cut into seconds at its receiver's first sentence of the
// second; every second is extracted, and the refused sentences are listed.
struct Capture {
  // This is the fixture log name, without directory or extension.
  const char* stem;
  const char* key;  // sentence that opens a second
  int gpsModel;
  // This must equal the number of events Seconds builds, which the test asserts first.
  int seconds;      // whole seconds in the capture
};

const Capture kCaptures[] = {
    {"garmin15x", "$GPRMC", 4, 7},
    {"oncore", "$GPGGA", 2, 6},
    {"firefly-II", "$GPGGA", 1, 23},
};

void PrintTo(const Capture& c, std::ostream* os) { *os << c.stem; }

std::vector<Event> Seconds(const Capture& c) {
  std::ifstream in(std::string(TARLOK_FIXTURES_DIR) + "/nmea/" + c.stem + ".log");
  EXPECT_TRUE(in.good()) << c.stem;
  std::vector<Event> out;
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty() || line[0] != '$') continue;
    // Each key sentence opens a new event. Lines before the first key belong to no second and are
    // dropped.
    if (line.compare(0, 6, c.key) == 0) out.emplace_back();
    if (!out.empty()) out.back().Add(line + "\r\n");
  }
  return out;
}

// One summary line per second is printed with fixed widths, followed by any refused or unknown
// sentences. Changing this format changes every golden file.
std::string Dump(const std::vector<Event>& seconds) {
  std::ostringstream os;
  char text[256];
  for (const Event& e : seconds) {
    TarlokNmeaInfoStruct info;
    KvDatNmeaInfoInit(&info);
    // The result is printed, not asserted, so a failing second still shows up in the dump.
    int ok = ExtractNmeaInfo(e.lines(), e.count, &info);
    std::snprintf(text, sizeof text,
                  "%d %04d-%02d-%02d %02d:%02d:%02d.%06d t=%.6f date=%d/%d time=%d/%d "
                  "pos=%d/%d %.4f,%.4f alt=%d/%d %.1f sat=%d/%d %d\n",
                  ok, info.Year, info.Month, info.Day, info.Hour, info.Minute, info.Second,
                  info.Microsecond, info.Time, info.DateSource, info.DateValid, info.TimeSource,
                  info.TimeValid, info.PositionSource, info.PositionValid, info.Latitude,
                  info.Longitude, info.AltitudeSource, info.AltitudeValid, info.Altitude,
                  info.SatSource, info.SatValid, info.Satellites);
    os << text;
    for (int i = 0; i < e.count; ++i) {
      NmeaFieldsStruct f;
      // Only the first six characters of a refused line are printed, together with the parse
      // message.
      if (!KvDatNmeaParse(e.lines()[i], &f)) os << "  refused " << std::string(e.lines()[i], 6)
                                                << ": " << Message() << "\n";
      else if (!KvDatNmeaSentenceInfo(f.Field[0], nullptr)) os << "  unknown " << f.Field[0] << "\n";
    }
  }
  return os.str();
}

class NmeaCaptureTest : public ::testing::TestWithParam<Capture> {};

TEST_P(NmeaCaptureTest, EverySecondGivesItsTimeAndMatchesTheGoldenDump) {
  const Capture& c = GetParam();
  KvTarlokSetGpsModel(c.gpsModel);
  const std::vector<Event> seconds = Seconds(c);
  ASSERT_EQ(c.seconds, static_cast<int>(seconds.size()));

  // Every second converts, valid, one second after the one before.
  double previous = 0;
  for (std::size_t i = 0; i < seconds.size(); ++i) {
    TarlokNmeaInfoStruct info;
    KvDatNmeaInfoInit(&info);
    ASSERT_EQ(1, ExtractNmeaInfo(seconds[i].lines(), seconds[i].count, &info))
        << c.stem << " second " << i << ": " << Message();
    if (i > 0) {
      EXPECT_DOUBLE_EQ(previous + 1.0, info.Time) << c.stem << " second " << i;
    }
    previous = info.Time;
  }

  const std::string dump = Dump(seconds);
  const std::string golden = std::string(TARLOK_SOURCE_DIR) + "/tests/data/nmea/" + c.stem + ".chk";
  // With KV_REGOLD set, the current dump replaces the golden file and the comparison is skipped.
  if (std::getenv("KV_REGOLD")) {
    std::ofstream(golden, std::ios::binary) << dump;
    GTEST_SKIP() << "rewrote " << golden;
  }
  // The golden file is read in binary mode, as it was written, so line endings compare byte for
  // byte.
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in.good()) << "missing golden file " << golden;
  std::ostringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(expected.str(), dump);
}

INSTANTIATE_TEST_SUITE_P(Nmea, NmeaCaptureTest, ::testing::ValuesIn(kCaptures),
                         [](const auto& i) {
                           std::string name;
                           // Characters other than letters and digits are dropped from the stem so
                           // it is usable as a test name: "firefly-II" becomes "fireflyII".
                           for (const char* p = i.param.stem; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

}  // namespace
