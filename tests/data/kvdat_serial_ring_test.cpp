/*
 * Tests the global serial character ring and the functions built on it: puts, peeks and reads,
 * 64-byte status packet filling, readers by count or up to a terminator, and the dump. Packets
 * enter through KvDatUsbSerialFillBuffer, which checks the first byte and an optional sequence
 * number before copying the other 63 bytes. Each test starts from a reset ring and sanity counter,
 * under a fixed virtual clock.
 */
#include "data/kvdat_serial_ring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "data/kvdat_packet.h"
#include "tests/support/test_support.h"

namespace {

using tarlok_test::ScopedTempDir;
using tarlok_test::ScopedVirtualClock;

// Puts each character and ignores the results, so characters beyond a full ring are simply not
// stored.
void PutText(const std::string& s) {
  for (char c : s) KvDatSerialBufferPut(c);
}

// Each test starts from the ring and counters as the board start leaves them.
class RingTest : public testing::Test {
 protected:
  // The ring and the sanity counter are global, so both resets run before every test; afterwards
  // the checked fill expects sequence number 0.
  RingTest() {
    KvDatUsbSerialReset();
    KvDatResetSanity(1, 1);
  }
  ScopedTempDir dir_;
  ScopedVirtualClock clock_{1236280029.0};
};

// The first byte's high nibble 0x1 is what the fill accepts as a GPS packet, and the low nibble is
// the sequence number, so sanity 3 gives 0x13. Text is cut at 63 bytes and the rest stays zero.
std::string StatusPacket(int sanity, const std::string& text) {
  std::string p(64, '\0');
  p[0] = static_cast<char>(0x10 | (sanity & 0x0F));
  std::memcpy(&p[1], text.data(), std::min<size_t>(63, text.size()));
  return p;
}
const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// An empty ring reports 5999 free places. Peek leaves its output alone while ReadChar writes a
// space, and both return 0 for a null output.
TEST_F(RingTest, EmptyRing) {
  EXPECT_EQ(0, KvDatSerialBufferCount());
  EXPECT_EQ(5999, KvDatSerialBufferFree());
  EXPECT_EQ(1, KvDatSerialBufferIsEmpty());
  EXPECT_EQ(0, KvDatSerialBufferIsFull());
  char c = 'x';
  EXPECT_EQ(0, KvDatSerialBufferPeek(&c));
  EXPECT_EQ('x', c);
  EXPECT_EQ(0, KvDatSerialReadChar(&c));
  EXPECT_EQ(' ', c);
  EXPECT_EQ(0, KvDatSerialBufferPeek(nullptr));
  EXPECT_EQ(0, KvDatSerialReadChar(nullptr));
}

// The first 5999 puts return 0 and the 6000th returns 1 for a ring now full. Later puts are
// refused rather than overwriting, so byte 0 still reads out first.
TEST_F(RingTest, FillsToSixThousandAndRefusesMore) {
  for (int i = 0; i < 5999; ++i) ASSERT_EQ(0, KvDatSerialBufferPut(static_cast<char>(i))) << i;
  EXPECT_EQ(1, KvDatSerialBufferPut('z'));  // the 6000th fills it
  EXPECT_EQ(6000, KvDatSerialBufferCount());
  EXPECT_EQ(-1, KvDatSerialBufferFree());
  EXPECT_EQ(1, KvDatSerialBufferIsFull());
  EXPECT_EQ(0, KvDatSerialBufferIsEmpty());
  EXPECT_EQ(1, KvDatSerialBufferPut('!'));  // stores nothing
  EXPECT_EQ(6000, KvDatSerialBufferCount());
  char c;
  ASSERT_EQ(1, KvDatSerialReadChar(&c));
  EXPECT_EQ(0, c);  // unread characters were never overwritten
  EXPECT_EQ(5999, KvDatSerialBufferCount());
  // One read frees a place, so this put is stored and again reports a full ring.
  EXPECT_EQ(1, KvDatSerialBufferPut('y'));
  // Wrapped twice over the storage, the characters still come out in order.
  for (int i = 1; i < 5999; ++i) {
    ASSERT_EQ(1, KvDatSerialReadChar(&c));
    ASSERT_EQ(static_cast<char>(i), c) << i;
  }
  ASSERT_EQ(1, KvDatSerialReadChar(&c));
  EXPECT_EQ('z', c);
  ASSERT_EQ(1, KvDatSerialReadChar(&c));
  EXPECT_EQ('y', c);
  EXPECT_EQ(0, KvDatSerialBufferCount());
}

// Reading the last character leaves ReadIndex at 100. The Peek on the empty ring rewinds both
// indices, so the next put lands in Characters[0].
TEST_F(RingTest, AnEmptiedRingStartsAgainAtPlaceZero) {
  PutText(std::string(100, 'a'));
  char c;
  for (int i = 0; i < 100; ++i) KvDatSerialReadChar(&c);
  EXPECT_EQ(100, SerialBuffer.ReadIndex);
  EXPECT_EQ(0, KvDatSerialBufferPeek(&c));
  EXPECT_EQ(0, SerialBuffer.ReadIndex);
  EXPECT_EQ(0, SerialBuffer.WriteIndex);
  KvDatSerialBufferPut('b');
  EXPECT_EQ('b', SerialBuffer.Characters[0]);
}

// NUL and high bytes are copied like any other, and all 63 bytes are stored, padding included.
TEST_F(RingTest, FillStoresEveryByteOfAStatusPacket) {
  std::string text = "$GPZDA";
  text += '\0';
  text += "\xFF\x80";
  int error = -1;
  EXPECT_EQ(63, KvDatUsbSerialFillBuffer(Bytes(StatusPacket(0, text)), 1, &error));
  EXPECT_EQ(0, error);
  EXPECT_EQ(63, KvDatSerialBufferCount());
  EXPECT_EQ(0, std::memcmp(SerialBuffer.Characters, text.data(), text.size()));
  EXPECT_EQ(0, SerialBuffer.Characters[62]);
}

// Only 10 of 63 bytes fit after 5990, giving a total of 6000. The next fill stores nothing and
// keeps error 43, and it uses sequence 1 because the first fill took 0.
TEST_F(RingTest, FillIntoANearlyFullRingStoresWhatFits) {
  PutText(std::string(5990, 'a'));
  int error = -1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(10, KvDatUsbSerialFillBuffer(Bytes(StatusPacket(0, std::string(63, 'b'))), 1, &error));
  EXPECT_EQ("************ KvDatUsbSerialFillBuffer buffer full.\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ(43, error);
  EXPECT_EQ(6000, KvDatSerialBufferCount());
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, KvDatUsbSerialFillBuffer(Bytes(StatusPacket(1, "c")), 1, &error));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(43, error);
}

// Each refusal stores nothing and logs to KVDAT.ERR: error 16 for a null packet, 17 for a
// non-status first byte and 31 for a wrong sequence. A mismatch still advances the expected
// number, so the next packet carries 1.
TEST_F(RingTest, FillRefusals) {
  int error = -1;
  EXPECT_EQ(0, KvDatUsbSerialFillBuffer(nullptr, 1, &error));
  EXPECT_EQ(16, error);
  std::string data = StatusPacket(0, "$GP");
  data[0] = 0x00;
  EXPECT_EQ(0, KvDatUsbSerialFillBuffer(Bytes(data), 1, &error));
  EXPECT_EQ(17, error);
  // A sequence mismatch stores nothing, and the expected number steps on.
  EXPECT_EQ(0, KvDatUsbSerialFillBuffer(Bytes(StatusPacket(3, "$GP")), 1, &error));
  EXPECT_EQ(31, error);
  EXPECT_EQ(0, KvDatSerialBufferCount());
  EXPECT_EQ(63, KvDatUsbSerialFillBuffer(Bytes(StatusPacket(1, "$GP")), 1, &error));
  EXPECT_EQ(0, error);
  const std::string log = dir_.Read("KVDAT.ERR");
  EXPECT_NE(std::string::npos, log.find("] : KVDAT KvDatUsbSerialFillBuffer invalid parameter\n\n"));
  EXPECT_NE(std::string::npos,
            log.find("] : KVDAT KvDatUsbSerialFillBuffer trying to serial process a NON-GPS "
                     "packet\n\n"));
  EXPECT_NE(std::string::npos,
            log.find("] : KVDAT KvDatUsbSerialFillBuffer - Should Exit. Found Status Sanity 0x3, "
                     "expected 0x0\n\n"));
}

// Only a check argument of 1 compares numbers, so packets 9 and 4 are stored and the expected
// number stays 0.
TEST_F(RingTest, WithoutTheCheckAnyNumberIsStoredAndTheCounterStays) {
  int error = -1;
  EXPECT_EQ(63, KvDatUsbSerialFillBuffer(Bytes(StatusPacket(9, "x")), 0, &error));
  EXPECT_EQ(63, KvDatUsbSerialFillBuffer(Bytes(StatusPacket(4, "x")), 2, &error));
  EXPECT_EQ(63, KvDatUsbSerialFillBuffer(Bytes(StatusPacket(0, "x")), 1, &error));
  EXPECT_EQ(0, error);
}

TEST_F(RingTest, ResetEmptiesAndClearsTheRing) {
  PutText("$GPGGA,1*00\r\n");
  KvDatUsbSerialReset();
  EXPECT_EQ(0, KvDatSerialBufferCount());
  EXPECT_EQ(0, SerialBuffer.Characters[0]);
  EXPECT_EQ(0, SerialBuffer.WriteIndex);
}

struct ReaderCase {
  const char* name;
  const char* ring;
  bool count;  // read-count instead of read-until
  char term;
  int n;
  int stopAtDollar;
  int maxLen;
  int result;
  const char* out;
  int outCount;
  const char* left;  // what stays in the ring
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class ReaderTest : public RingTest, public testing::WithParamInterface<ReaderCase> {};

TEST_P(ReaderTest, TakesWhatTheCaseSays) {
  const ReaderCase& c = GetParam();
  PutText(c.ring);
  char out[32];
  std::memset(out, '#', sizeof out);
  // The sentinels '#', 0x40 and -1 show whether the reader wrote out, the XOR and the count.
  int x = 0x40;
  int count = -1;
  int r = c.count ? KvDatSerialReadCount(out, c.n, c.stopAtDollar, &x, &count, c.maxLen)
                  : KvDatSerialReadUntil(out, c.term, c.stopAtDollar, &x, &count, c.maxLen);
  EXPECT_EQ(c.result, r);
  if (c.maxLen < 1) EXPECT_EQ('#', out[0]);  // nothing written
  else EXPECT_STREQ(c.out, out);
  EXPECT_EQ(c.outCount, count);
  // Every character taken enters the XOR, also those not kept.
  const std::string ring = c.ring;
  const std::string left = c.left;
  int want = 0x40;
  // For until_term, want is 0x40 XORed with the seven taken bytes GPGGA,1; the '*' stays in the
  // ring.
  for (size_t i = 0; i < ring.size() - left.size(); ++i) want ^= static_cast<unsigned char>(ring[i]);
  EXPECT_EQ(want, x);
  std::string rest;
  char ch;
  while (KvDatSerialReadChar(&ch)) rest += ch;
  EXPECT_EQ(left, rest);
}

// The terminator, or a '$' when stopAtDollar is set, is left in the ring. The terminator gives 1,
// and a '$' gives 0 unless it is the terminator. At most maxLen-1 characters are kept plus a NUL,
// yet later ones are still taken, so abcdef* with maxLen 4 keeps abc and leaves *. An empty ring
// gives 0, and a count of 0 or less takes nothing and returns 1.
const ReaderCase kReaderCases[] = {
    {"until_term", "GPGGA,1*5B", false, '*', 0, 0, 32, 1, "GPGGA,1", 7, "*5B"},
    {"until_dollar_first", "abc$GPGGA", false, '*', 0, 1, 32, 0, "abc", 3, "$GPGGA"},
    {"until_dollar_ignored", "ab$c*", false, '*', 0, 0, 32, 1, "ab$c", 4, "*"},
    {"until_dollar_is_term", "junk$GP", false, '$', 0, 1, 32, 1, "junk", 4, "$GP"},
    {"until_cut_at_maxlen", "abcdef*", false, '*', 0, 0, 4, 1, "abc", 3, "*"},
    {"until_ring_empties", "\xC1\xFF" "ab", false, '*', 0, 0, 32, 0, "\xC1\xFF" "ab", 4, ""},
    {"until_maxlen_zero", "abc*", false, '*', 0, 0, 0, 0, "", -1, "abc*"},
    {"count_exact", "GPRMC,", true, 0, 5, 1, 32, 1, "GPRMC", 5, ","},
    {"count_short", "abc", true, 0, 5, 0, 32, 0, "abc", 3, ""},
    {"count_dollar", "GP$RMC", true, 0, 5, 1, 32, 0, "GP", 2, "$RMC"},
    {"count_zero", "abc", true, 0, 0, 0, 32, 1, "", 0, "abc"},
    {"count_negative", "abc", true, 0, -3, 0, 32, 1, "", 0, "abc"},
    {"count_cut", "abcdef", true, 0, 5, 0, 3, 1, "ab", 2, "f"},
};

INSTANTIATE_TEST_SUITE_P(SerialReaders, ReaderTest, testing::ValuesIn(kReaderCases),
                         [](const testing::TestParamInfo<ReaderCase>& i) {
                           return std::string(i.param.name);
                         });

// A null output returns 0 without changing count or taking any of the four characters.
TEST_F(RingTest, ReadersRefuseANullOutput) {
  PutText("abc*");
  int count = 9;
  EXPECT_EQ(0, KvDatSerialReadUntil(nullptr, '*', 0, nullptr, &count, 10));
  EXPECT_EQ(0, KvDatSerialReadCount(nullptr, 2, 0, nullptr, &count, 10));
  EXPECT_EQ(9, count);
  EXPECT_EQ(4, KvDatSerialBufferCount());
}

// The space and non-printable bytes print as 0x plus two hex digits with spaces around them.
TEST_F(RingTest, DumpShowsPrintableCharactersAndHexForTheRest) {
  PutText(std::string("$G P\r\n") + '\0' + "\x80~");
  testing::internal::CaptureStdout();
  EXPECT_EQ(1, KvDatSerialBufferDump());
  EXPECT_EQ("Serial Buffer has 9 characters:\n$G 0x20 P 0x0D  0x0A  0x00  0x80 ~\n",
            testing::internal::GetCapturedStdout());
}

}  // namespace
