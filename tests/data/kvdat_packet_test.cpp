/*
 * Tests the decoding of 64-byte board packets. Each packet is two 32-byte halves: a byte whose
 * high nibble is the type and low nibble a sequence number, then toggle, digital, GGA and four
 * on-board count bytes, then 24 bit-plane bytes carrying eight signed 24-bit channels. EncodeHalf
 * builds halves the way the board lays them out, so each test can feed them to the library's fill,
 * demux, sanity, init and print functions and compare field by field. The fixture resets the
 * sequence and PPS counters before each test and keeps the error log in a scratch directory on a
 * fixed clock, so logged lines can be found by the text after their timestamp.
 */
#include "data/kvdat_packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "data/data_internal.h"
#include "data/kvdat_acqrun.h"
#include "tests/support/test_support.h"

namespace {

using tarlok_test::ScopedTempDir;
using tarlok_test::ScopedVirtualClock;

// One data half as the board builds it.
struct Half {
  // Only the low nibble is encoded; 0 is the first number the reset counters expect.
  int sanity = 0;
  unsigned char toggle = 0;
  unsigned char digital = 0;
  unsigned char gga = 0;
  // Read back as the on-board count, one nibble per byte, as KvDatPackNibbles packs them.
  unsigned char obc[4] = {0, 0, 0, 0};
  // Only the low 24 bits are encoded, in two's complement, so -1 becomes 0xFFFFFF and decodes back
  // to -1.
  int channel[8] = {};
};

void EncodeHalf(const Half& h, unsigned char* out) {
  // Zeroing first matters because the plane loop only ORs bits in, and the high nibble of byte 0,
  // the type, must stay 0 for a data half.
  std::memset(out, 0, kTarlokHalfSize);
  out[0] = static_cast<unsigned char>(h.sanity & 0x0F);
  out[1] = h.toggle;
  out[2] = h.digital;
  out[3] = h.gga;
  std::memcpy(out + 4, h.obc, 4);
  // Plane byte 8+j holds bit 23-j of every channel, with channel c in bit c, so byte 8 carries the
  // sign bits; channel value 1 sets only bit c of byte 31.
  for (int j = 0; j < 24; ++j) {
    for (int c = 0; c < 8; ++c) {
      if ((static_cast<unsigned>(h.channel[c]) >> (23 - j)) & 1u) out[8 + j] |= 1u << c;
    }
  }
}

// Half a fills bytes 0-31 and half b fills bytes 32-63, where the second sequence number is read.
std::vector<unsigned char> DataPacket(const Half& a, const Half& b) {
  std::vector<unsigned char> p(kTarlokPacketSize);
  EncodeHalf(a, p.data());
  EncodeHalf(b, p.data() + kTarlokHalfSize);
  return p;
}

// Both halves are zero except for their sequence numbers, so DataPacket(0, 1) is the first packet
// the reset counters accept.
std::vector<unsigned char> DataPacket(int s1, int s2) {
  Half a, b;
  a.sanity = s1;
  b.sanity = s2;
  return DataPacket(a, b);
}

// Decoding reads and writes "KVDAT.ERR" in a scratch directory, on a fixed
// clock, with the counters as the board start leaves them.
class PacketTest : public testing::Test {
 protected:
  // The counters are shared library state, so resetting them here makes every test start expecting
  // sequence 0 and with no PPS base, whatever earlier tests left.
  PacketTest() {
    KvDatResetSanity(1, 1);
    KvDatResetCounters(1, 1);
  }
  std::string Log() const { return dir_.Read("KVDAT.ERR"); }

  ScopedTempDir dir_;
  // A fixed clock keeps the log timestamps the same on every run.
  ScopedVirtualClock clock_{1236280029.0};
};

// Bit by bit, straight from the layout: bit 23-j of channel c is bit c of
// plane byte j.
void ReferenceDecode(const unsigned char* planes, int* out) {
  for (int c = 0; c < 8; ++c) {
    unsigned v = 0;
    // Shifting left as j rises puts plane byte 0 in bit 23, so planes[0]=0x01 gives channel 0 the
    // raw value 0x800000.
    for (int j = 0; j < 24; ++j) v = (v << 1) | ((planes[j] >> c) & 1u);
    // A set bit 23 means negative: 0x800000 - 0x1000000 = -8388608, and 0xFFFFFF gives -1.
    out[c] = (v & 0x800000u) ? static_cast<int>(v) - 0x1000000 : static_cast<int>(v);
  }
}

TEST(KvDatDecodeAnalog, BitPlaneCases) {
  struct Case {
    const char* name;
    int byteIndex;  // -1: all 24 bytes
    unsigned char value;
    int expected[8];
  };
  // Each case sets one plane byte, or all 24, and lists the eight channels it must decode to; the
  // two single-bit cases check the sign extension and the bit order on both axes.
  const Case kCases[] = {
      {"all_ones", -1, 0xFF, {-1, -1, -1, -1, -1, -1, -1, -1}},
      {"top_bit_channel0", 0, 0x01, {-8388608, 0, 0, 0, 0, 0, 0, 0}},
      {"lowest_bit_channel7", 23, 0x80, {0, 0, 0, 0, 0, 0, 0, 1}},
      {"all_zero", -1, 0x00, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : kCases) {
    unsigned char planes[24] = {};
    if (c.byteIndex < 0) std::memset(planes, c.value, sizeof planes);
    else planes[c.byteIndex] = c.value;
    int out[8] = {};
    KvDatDecodeAnalog(planes, out);
    for (int ch = 0; ch < 8; ++ch) EXPECT_EQ(c.expected[ch], out[ch]) << c.name << " ch " << ch;
  }
}

TEST(KvDatDecodeAnalog, MatchesTheBoardsEncodingAndABitByBitDecoder) {
  Half h;
  // The channels cover 1, -1, a mixed bit pattern and the most negative 24-bit value.
  const int example[8] = {1, -1, 0, 0x123456, 0, 0, 0, -8388608};
  std::memcpy(h.channel, example, sizeof example);
  unsigned char half[32];
  EncodeHalf(h, half);
  // Plane byte 0 holds the sign bits: channel 1 (-1) and channel 7 (0xFF800000) have bit 23 set,
  // giving bits 1 and 7, which is 0x82.
  EXPECT_EQ(0x82, half[8]);
  // Plane byte 31 holds the lowest bits: channels 0 (1) and 1 (-1) are odd and 0x123456 is even,
  // which gives 0x03.
  EXPECT_EQ(0x03, half[31]);
  int out[8];
  KvDatDecodeAnalog(half + 8, out);
  for (int c = 0; c < 8; ++c) EXPECT_EQ(example[c], out[c]) << c;

  // A fixed seed keeps the 2000 random plane sets the same on every run, so a failing round can be
  // repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    unsigned char planes[24];
    for (unsigned char& b : planes) b = static_cast<unsigned char>(rng());
    int got[8], want[8];
    KvDatDecodeAnalog(planes, got);
    ReferenceDecode(planes, want);
    for (int c = 0; c < 8; ++c) ASSERT_EQ(want[c], got[c]) << "round " << round << " ch " << c;
  }
  // A null input or output must be tolerated; the test only checks that the calls return.
  KvDatDecodeAnalog(nullptr, out);  // nothing happens
  KvDatDecodeAnalog(half + 8, nullptr);
}

TEST(KvDatPackNibbles, WholeBytesShiftedByFourBits) {
  const unsigned char abcd[4] = {0x0A, 0x0B, 0x0C, 0x0D};
  const unsigned char unmasked[4] = {0x01, 0x00, 0x00, 0x10};
  // The low nibble of each byte becomes one hex digit, byte 0 first, so 0x0A, 0x0B, 0x0C, 0x0D
  // gives 0xABCD.
  EXPECT_EQ(0xABCD, KvDatPackNibbles(abcd));
  // 0x01 shifted by 12 is 0x1000, and byte 3's 0x10 added whole gives 0x1010.
  EXPECT_EQ(0x1010, KvDatPackNibbles(unmasked));  // the last byte is not masked
  EXPECT_EQ(0, KvDatPackNibbles(nullptr));
}

TEST(KvDatDecodeWord, FourValuesFromEightPlanes) {
  // Value k has bit (7-j) in bit k of byte j.
  const unsigned char planes[8] = {0x01, 0x02, 0x04, 0x08, 0x0F, 0x00, 0x03, 0x0C};
  const unsigned char* cursor = planes;
  unsigned char out[4] = {};
  // The call returns the four values decoded and moves the cursor past the eight plane bytes it
  // read.
  EXPECT_EQ(4, KvDatDecodeWord(&cursor, out));
  EXPECT_EQ(planes + 8, cursor);
  // Value 0 takes bit 7 from byte 0, bit 3 from byte 4 and bit 1 from byte 6: 0x80 + 0x08 + 0x02 =
  // 0x8A.
  EXPECT_EQ(0x8A, out[0]);  // bytes 0, 4, 6
  EXPECT_EQ(0x4A, out[1]);  // bytes 1, 4, 6
  EXPECT_EQ(0x29, out[2]);  // bytes 2, 4, 7
  EXPECT_EQ(0x19, out[3]);  // bytes 3, 4, 7
  EXPECT_EQ(0, KvDatDecodeWord(nullptr, out));
  EXPECT_EQ(0, KvDatDecodeWord(&cursor, nullptr));
}

TEST_F(PacketTest, DecodesEveryFieldOfBothHalves) {
  Half a, b;
  a.sanity = 0;
  a.toggle = 0x01;
  a.digital = 0xF5;
  a.gga = 0x07;
  a.channel[0] = 8388607;
  a.channel[5] = -2;
  b.sanity = 1;
  b.toggle = 0xAB;
  b.digital = 0x0A;
  b.gga = 0xFF;
  b.channel[3] = 0x123456;
  auto p = DataPacket(a, b);
  TarlokAnalogStruct out[2];
  // Filling with 0x5A shows that each checked field was written and not left over from memory.
  std::memset(out, 0x5A, sizeof out);
  int error = -1;
  // In check mode 1 the reset counters accept 0 then 1; the return is the record count, two per
  // packet.
  ASSERT_EQ(2, KvDatUsbAnalogFill(p.data(), 1, out, &error));
  EXPECT_EQ(0, error);
  EXPECT_EQ(0, out[0].Sanity);
  EXPECT_EQ(0x01, out[0].Toggle);
  EXPECT_EQ(0xF5, out[0].Digital);
  EXPECT_EQ(0x07, out[0].GGA);
  EXPECT_EQ(0, out[0].OnBoardCount);
  EXPECT_EQ(0, out[0].PpsCount);
  // 8388607 is the largest positive 24-bit value, and -2 checks the sign extension.
  EXPECT_EQ(8388607, out[0].Channel[0]);
  EXPECT_EQ(-2, out[0].Channel[5]);
  EXPECT_EQ(1, out[1].Sanity);
  EXPECT_EQ(0xAB, out[1].Toggle);
  EXPECT_EQ(0xFF, out[1].GGA);
  EXPECT_EQ(0x123456, out[1].Channel[3]);
  EXPECT_EQ("", Log());
}

// The first PPS after the reset only sets the base, also when its counter
// nibble is 15: the base steps on at a 15 only from the second PPS on.
TEST_F(PacketTest, FirstPpsAfterResetIsTheBaseAndTheCountGoesOnAcrossWraps) {
  struct Run {
    std::vector<int> ggas, want;
  } runs[] = {
      {{9, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1},
       {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
      {{15, 0, 1, 15, 0}, {0, 0, 1, 15, 16}},
  };
  // In the first run 9 only sets the base, later nibbles count up from it, and past 15 the values
  // 0 and 1 read 16 and 17. In the second run the leading 15 does not step the base, so the next 0
  // still reads 0, while the later 15 followed by 0 gives 16.
  for (const Run& run : runs) {
    // Resetting for each run clears the base, so each run's first PPS is a first again.
    KvDatResetCounters(1, 1);
    for (size_t i = 0; i < run.ggas.size(); ++i) {
      Half pps, plain;
      pps.gga = plain.gga = static_cast<unsigned char>(run.ggas[i]);
      // The half whose on-board bytes read 5 is the PPS half; the plain half keeps them at zero.
      pps.obc[3] = 0x05;
      unsigned char half[32];
      TarlokAnalogStruct s{};
      EncodeHalf(pps, half);
      // Check 0 skips the sequence check, and a null error pointer is accepted.
      ASSERT_EQ(1, KvDatUsbAnalogDemux(half, 0, &s, nullptr));
      EXPECT_EQ(run.want[i], s.PpsCount) << "first nibble " << run.ggas[0] << ", PPS " << i;
      // The first PPS after the reset reports an on-board count of 0, later ones the encoded 5.
      EXPECT_EQ(i == 0 ? 0 : 5, s.OnBoardCount) << i;
      EncodeHalf(plain, half);
      ASSERT_EQ(1, KvDatUsbAnalogDemux(half, 0, &s, nullptr));
      // A sample between PPS halves reports PpsCount 0.
      EXPECT_EQ(0, s.PpsCount) << "a sample without PPS, " << i;
    }
  }
}

TEST_F(PacketTest, SequenceMismatchInTheFirstHalfFailsAndTheCounterStepsOn) {
  TarlokAnalogStruct out[2];
  int error = -1;
  // The reset counters expect 0, so 0/1 and 2/3 pass, and then 5/6 arrives where 4 is expected.
  ASSERT_EQ(2, KvDatUsbAnalogFill(DataPacket(0, 1).data(), 1, out, &error));
  ASSERT_EQ(2, KvDatUsbAnalogFill(DataPacket(2, 3).data(), 1, out, &error));
  auto skipped = DataPacket(5, 6);
  EXPECT_EQ(0, KvDatUsbAnalogFill(skipped.data(), 1, out, &error));
  // 30 is the sequence-mismatch error.
  EXPECT_EQ(30, error);
  std::string log = Log();
  EXPECT_NE(std::string::npos,
            log.find("] : KVDAT KvDatUsbAnalogDemux - Should Exit. Found Data Sanity 0x5, "
                     "expected 0x4\n\n"));
  // The log then dumps the failing half in hex rows of sixteen, starting with its 0x05.
  EXPECT_NE(std::string::npos, log.find("] : 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"));
  EXPECT_NE(std::string::npos, log.find("] : \n"));  // the dump's closing empty line
  EXPECT_NE(std::string::npos, log.find("] : WARNING: Error occurred in packet demux 1\n\n"));
  // The counter now expects 5: the same packet passes.
  EXPECT_EQ(2, KvDatUsbAnalogFill(skipped.data(), 1, out, &error));
  EXPECT_EQ(0, error);
}

TEST_F(PacketTest, SecondHalfFailureFailsThePacket) {
  TarlokAnalogStruct out[2];
  int error = -1;
  // The first half (0) passes, but the second carries 9 where 1 is expected, so the whole packet
  // fails with 30 and the log names half 2 only.
  EXPECT_EQ(0, KvDatUsbAnalogFill(DataPacket(0, 9).data(), 1, out, &error));
  EXPECT_EQ(30, error);
  EXPECT_NE(std::string::npos, Log().find("] : WARNING: Error occurred in packet demux 2\n\n"));
  EXPECT_EQ(std::string::npos, Log().find("demux 1"));

  auto p = DataPacket(2, 3);
  p[32] = 0x13;  // second half typed as a status packet
  EXPECT_EQ(0, KvDatUsbAnalogFill(p.data(), 1, out, &error));
  // 17 is the error for a half that is not a data half.
  EXPECT_EQ(17, error);
}

TEST_F(PacketTest, WithoutTheCheckAnyNumbersPassAndTheCountersStay) {
  TarlokAnalogStruct out[2];
  int error = -1;
  // Any check value other than 1 skips the comparison: 7/12 passes three times without stepping
  // the counters, so 0/1 still passes afterwards.
  for (int check : {0, 2, -1}) {
    EXPECT_EQ(2, KvDatUsbAnalogFill(DataPacket(7, 12).data(), check, out, &error)) << check;
    EXPECT_EQ(0, error);
  }
  EXPECT_EQ(2, KvDatUsbAnalogFill(DataPacket(0, 1).data(), 1, out, &error));
  EXPECT_EQ("", Log());
}

TEST_F(PacketTest, BadArgumentsAndNonDataHalves) {
  TarlokAnalogStruct out[2];
  auto good = DataPacket(0, 1);
  int error = -1;
  // Each null input gives the invalid-parameter error 16.
  EXPECT_EQ(0, KvDatUsbAnalogFill(nullptr, 1, out, &error));
  EXPECT_EQ(16, error);
  error = -1;
  EXPECT_EQ(0, KvDatUsbAnalogFill(good.data(), 1, nullptr, &error));
  EXPECT_EQ(16, error);
  error = -1;
  EXPECT_EQ(0, KvDatUsbAnalogDemux(nullptr, 1, out, &error));
  EXPECT_EQ(16, error);
  // Type nibble 1 marks a status packet, which the analog fill refuses with 17.
  auto status = good;
  status[0] = 0x10;
  error = -1;
  EXPECT_EQ(0, KvDatUsbAnalogFill(status.data(), 1, out, &error));
  EXPECT_EQ(17, error);
  std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("] : KVDAT KvDatUsbAnalogFill invalid parameter.\n\n"));
  EXPECT_NE(std::string::npos, log.find("] : KVDAT KvDatUsbAnalogDemux invalid parameter.\n\n"));
  EXPECT_NE(std::string::npos,
            log.find("] : KVDAT KvDatUsbAnalogDemux trying to analog process a NON-Analog "
                     "packet\n\n"));
  // A refused type does not step the counter: the good packet still passes.
  EXPECT_EQ(2, KvDatUsbAnalogFill(good.data(), 1, out, nullptr));
}

TEST(KvDatPacketAccessors, NibblesAndNull) {
  unsigned char p[64] = {};
  p[0] = 0x2B;
  p[32] = 0x1C;
  // The type keeps the high nibble in place (0x2B gives 0x20), the sequence number is the low
  // nibble of byte 0, the second one is the low nibble of byte 32, and null gives 0.
  EXPECT_EQ(0x20, KvDatPacketType(p));
  EXPECT_EQ(0x0B, KvDatPacketSanity(p));
  EXPECT_EQ(0x0C, KvDatPacketSanity2(p));
  EXPECT_EQ(0, KvDatPacketType(nullptr));
  EXPECT_EQ(0, KvDatPacketSanity(nullptr));
  EXPECT_EQ(0, KvDatPacketSanity2(nullptr));
}

TEST(KvDatAnalogInit, ClearsRecords) {
  TarlokAnalogStruct recs[3];
  std::memset(recs, 0xEE, sizeof recs);
  // Exactly the given count of records is cleared, here 2 of 3; a count of 0 succeeds, while a
  // negative count or null fails.
  EXPECT_EQ(1, KvDatAnalogInitArray(recs, 2));
  EXPECT_EQ(0, recs[1].Channel[7]);
  EXPECT_NE(0, recs[2].PpsCount);  // beyond the count: untouched
  EXPECT_EQ(1, KvDatAnalogInit(&recs[2]));
  EXPECT_EQ(0, recs[2].PpsCount);
  EXPECT_EQ(1, KvDatAnalogInitArray(recs, 0));
  EXPECT_EQ(0, KvDatAnalogInitArray(recs, -1));
  EXPECT_EQ(0, KvDatAnalogInitArray(nullptr, 2));
  EXPECT_EQ(0, KvDatAnalogInit(nullptr));
}

// The counters are -1 only as the program starts: nothing resets them.
TEST(KvDatPacketSanityCheck, OwnCountersAdoptTheFirstNumber) {
  // Check mode 0 uses the library's own process-wide counters, which start at -1 and adopt the
  // first number seen, so this sequence has to run in a fresh process.
  auto fromTheStart = [] {
    unsigned char p[64] = {};
    p[0] = 0x07;
    p[32] = 0x08;
    EXPECT_EQ(1, KvDatPacketSanityCheck(p, 0));  // adopts 7, then 8 follows
    p[0] = 0x09;
    p[32] = 0x0B;
    // After 7 and 8 the first half's 9 passes, but the second half expects 10, finds 11 and fails.
    EXPECT_EQ(0, KvDatPacketSanityCheck(p, 0));  // second half: 11, 10 expected
    EXPECT_STREQ("found sanity 11, expected sanity 10", KvTarlokMessageText());
    p[0] = 0x0A;
    p[32] = 0x0B;
    // The failed half did not step the counter, so 10 and 11 now pass.
    EXPECT_EQ(1, KvDatPacketSanityCheck(p, 0));  // the counter stood at 10
    unsigned char s[64] = {};
    s[0] = 0x1F;
    EXPECT_EQ(1, KvDatPacketSanityCheck(s, 0));  // status counter adopts 15
    s[0] = 0x23;  // configuration packets run against the status counter too
    // 15 plus one wraps to 0 in the four-bit sequence, so a configuration packet numbered 3 fails.
    EXPECT_EQ(0, KvDatPacketSanityCheck(s, 0));
    EXPECT_STREQ("found sanity 3, expected sanity 0", KvTarlokMessageText());
    EXPECT_EQ(0, KvDatPacketSanityCheck(nullptr, 0));
  };
  TARLOK_EXPECT_IN_FRESH_PROCESS(fromTheStart);
}

TEST_F(PacketTest, HexDumpLogsSixteenItemsALine) {
  // The dump starts from an empty text, whatever the scratch text held.
  std::snprintf(KvDatScratchText, sizeof KvDatScratchText, "junk ");
  unsigned char bytes[17];
  for (int i = 0; i < 17; ++i) bytes[i] = static_cast<unsigned char>(0x80 + i);
  // 17 bytes give one full line of sixteen and a line holding the last byte, each logged with its
  // own timestamp prefix.
  KvDatHexDumpLog(bytes, 17);
  // A null buffer logs nothing, which the count of two newlines confirms.
  KvDatHexDumpLog(nullptr, 17);
  const std::string log = Log();
  EXPECT_NE(std::string::npos,
            log.find("] : 80 81 82 83 84 85 86 87 88 89 8A 8B 8C 8D 8E 8F \n[03/05/09] "
                     "[19:07:09] : 90 \n"));
  EXPECT_EQ(2u, static_cast<size_t>(std::count(log.begin(), log.end(), '\n')));
}

// Runs print against an in-memory stream and returns what it wrote; fclose flushes the stream and
// sets buf and len, and the caller owns the buffer, which is freed here.
std::string Printed(const std::function<void(std::FILE*)>& print) {
  char* buf = nullptr;
  size_t len = 0;
  std::FILE* fp = open_memstream(&buf, &len);
  print(fp);
  std::fclose(fp);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

TEST(KvDatPacketPrint, HexRowsWithATextColumnForStatusPackets) {
  unsigned char p[64] = {};
  p[0] = 0x13;
  // The text mixes printable characters, CR, LF, DEL, a byte above 0x7F and a space to exercise
  // the text column.
  const unsigned char text[] = {'$', 'G', 'P', 0x0D, 0x0A, 0x7F, 0x80, 0x20};
  std::memcpy(p + 1, text, sizeof text);
  std::string out = Printed([&](std::FILE* fp) { EXPECT_EQ(1, KvDatPacketPrint(fp, p)); });
  const std::string zeros8 = "00 00 00 00 00 00 00 00 ";
  // Each row has sixteen bytes with an extra space after the eighth; the text column shows
  // printable bytes and DEL as they are, and 0x13, CR, LF, 0x80 and NUL as '#'.
  const std::string row0 = "  13 24 47 50 0D 0A 7F 80  20 00 00 00 00 00 00 00    #$GP##\x7F# #######\n";
  const std::string row = "  " + zeros8 + " " + zeros8 + "   ################\n";
  // Four rows cover the 64 bytes and are followed by a line of two spaces.
  EXPECT_EQ(row0 + row + row + row + "  \n", out);

  p[0] = 0x00;  // a data packet has no text column
  out = Printed([&](std::FILE* fp) { KvDatPacketPrint(fp, p); });
  EXPECT_EQ(0u, out.find("  00 24 47 50 0D 0A 7F 80  20 00 00 00 00 00 00 00 \n  "));
  // A null stream or a null packet returns 0.
  EXPECT_EQ(0, KvDatPacketPrint(nullptr, p));
  EXPECT_EQ(0, KvDatPacketPrint(stdout, nullptr));
}

TEST(KvDatPacketsPrint, DescribesEachPacketAndMarksToggleChangesAndPps) {
  Half a, b;
  a.sanity = 4;
  a.toggle = 1;
  a.digital = 0x1F;
  // Digital 0x1F and GGA 0x23 print as 0x0F and 0x03, because only the low nibble is shown.
  a.gga = 0x23;
  b.sanity = 5;
  b.toggle = 1;
  // On-board bytes 0, 0, 0x0F, 0x0A pack to 0xFA, which prints as 250.
  b.obc[2] = 0x0F;
  b.obc[3] = 0x0A;
  std::vector<unsigned char> packets(4 * 64, 0);
  auto d = DataPacket(a, b);
  std::copy(d.begin(), d.end(), packets.begin() + 64);
  // Packet 2 is a status packet with sequence 0xA; packet 3 has type 0x70, which the printer does
  // not know.
  packets[128] = 0x1A;
  packets[192] = 0x70;
  int error = -1;
  // The toggle marks compare with the half printed before: one with toggle 0.
  Printed([&](std::FILE* fp) { KvDatPacketsPrint(fp, packets.data(), 0, 1, &error); });
  std::string out =
      Printed([&](std::FILE* fp) { EXPECT_EQ(1, KvDatPacketsPrint(fp, packets.data(), 1, 3, &error)); });
  EXPECT_EQ(0, error);
  // '**' marks half 1, whose toggle changed from the 0 printed before; half 2 keeps toggle 1 and
  // carries the '<<' mark with its on-board count of 250.
  EXPECT_NE(std::string::npos,
            out.find("Packet 1 has DATA (Analog/Digital/Sample)\n"
                     "  Type1 = 0x00, Sanity1 = 0x04, Toggle1 = 0x01, Digital1 = 0x0F, GGA1 = 0x03, "
                     "OnBoardCount = 0x00000000 (       0) **\n"
                     "  Type2 = 0x00, Sanity2 = 0x05, Toggle2 = 0x01, Digital2 = 0x00, GGA2 = 0x00, "
                     "OnBoardCount = 0x000000FA (     250) <<\n"));
  EXPECT_NE(std::string::npos, out.find("Packet 2 has STATUS (Serial/Equipment/GPS)\n  Type = 0x10, Sanity = 0xA\n"));
  EXPECT_NE(std::string::npos, out.find("Packet 3 is an unknown packet!!!\n"));
  EXPECT_EQ(std::string::npos, out.find("Packet 0"));
  EXPECT_EQ("", Printed([&](std::FILE* fp) { KvDatPacketsPrint(fp, packets.data(), 0, 0, &error); }));
  // A null stream fails with error 16.
  EXPECT_EQ(0, KvDatPacketsPrint(nullptr, packets.data(), 0, 1, &error));
  EXPECT_EQ(16, error);
}

}  // namespace
