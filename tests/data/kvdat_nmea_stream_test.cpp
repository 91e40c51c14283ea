/*
 * Tests PeekPackets, which takes NMEA sentences out of the global serial ring, and the helpers
 * around it. A call either delivers one sentence (return 0) into the caller's slot with its
 * equipment block decoded, discards junk before a '$', puts an incomplete sentence back for a
 * later call, or drops a refused sentence and keeps any block it carried for KvDatPeekDropped. The
 * ring (SerialBuffer) and the selected sentence list are shared state, so the fixture resets both
 * before each test. The later tests cover block parsing, serial-record filling, record
 * initialization, hex digits and the sentence-list index.
 */
#include "data/kvdat_nmea_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "data/kvdat_acqrun.h"
#include "data/kvdat_nmea.h"
#include "data/kvdat_packet.h"
#include "data/kvdat_serial_ring.h"
#include "tests/data/board_stream.h"

namespace {

using tarlok_test::Block;
using tarlok_test::Sentence;

void Put(const std::string& s) {
  for (char c : s) KvDatSerialBufferPut(c);
}

// Copies the unread bytes from ReadIndex, wrapping at kSerialBufferSize, without consuming them.
std::string RingContent() {
  std::string s;
  int at = SerialBuffer.ReadIndex;
  for (int i = 0; i < KvDatSerialBufferCount(); ++i) {
    s += SerialBuffer.Characters[at];
    if (++at == kSerialBufferSize) at = 0;
  }
  return s;
}

const std::string kGga = Sentence("GPGGA", ",123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
const std::string kZda = Sentence("GPZDA", ",123519.00,04,07,2021,00,00");

class StreamTest : public testing::Test {
 protected:
  // The ring and the sentence list are globals, so each test starts from an empty ring and the
  // Garmin list.
  StreamTest() {
    KvDatUsbSerialReset();
    KvDatNmeaSelectSentences(4);  // Garmin: GPRMC, GPGGA, GPGSA, GPGSV, GPGLL, GPVTG
  }
  // One call with every output asked for.
  int Peek(bool withIndex = true, int maxLen = kTarlokSerialSlotSize) {
    // The 0x7E fill marks bytes the call did not write; out_ keeps 16 spare bytes past the slot.
    std::memset(out_, 0x7E, sizeof out_);
    return PeekPackets(maxLen, out_, withIndex ? &index_ : nullptr, &len_, &key_, &have_, &equip_);
  }
  char out_[kTarlokSerialSlotSize + 16];
  int index_ = -9, len_ = -9, key_ = -9, have_ = -9;
  TarlokEquipStruct equip_{};
};

TEST_F(StreamTest, DeliversASentenceWithoutItsBlockAndDecodesTheBlock) {
  const std::string gga = Sentence("GPGGA", ",1,2", Block(0x24, 0x12, 0x34));  // event byte '$'
  Put("\r\njunk" + gga);
  // Junk before the '$' is discarded, and the block is removed from the delivered text and decoded
  // into equip_. Index 1 is GPGGA's place, second in the Garmin list.
  ASSERT_EQ(0, Peek());
  EXPECT_EQ(Sentence("GPGGA", ",1,2"), std::string(out_, len_));
  EXPECT_EQ('\0', out_[len_]);
  EXPECT_EQ(1, index_);
  // The key is the block's event byte, 0x24 = 36, which is also stored as PpsEventNum.
  EXPECT_EQ(36, key_);
  EXPECT_EQ(1, have_);
  EXPECT_EQ(8, equip_.Nitems);
  EXPECT_EQ(36, equip_.PpsEventNum);
  EXPECT_EQ(1, equip_.VoltageGood);
  EXPECT_EQ(0x1234, equip_.RawTemp);
  EXPECT_EQ(6, equip_.DramFlags);
  EXPECT_EQ(0, KvDatPeekDropped(nullptr, nullptr));
  EXPECT_EQ(0, KvDatSerialBufferCount());
}

TEST_F(StreamTest, NoDollarDropsEverything) {
  Put("junk\r\n");
  // Without a '$' everything read is dropped and echoed with a '\n' appended; on an empty ring the
  // echo is just '\n'.
  EXPECT_EQ(2, Peek());
  EXPECT_STREQ("junk\r\n\n", out_);
  EXPECT_EQ(0, KvDatSerialBufferCount());
  EXPECT_EQ(2, Peek());
  EXPECT_STREQ("\n", out_);
  EXPECT_EQ(1, PeekPackets(83, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

// Every cut of a sentence (with a block whose bytes include '$' and '^') is
// put back with the '$' first, and the rest completes it.
// Also where the sentence lies across the ring's wrap point: the put-back
// restores the lap offset with the indices.
TEST_F(StreamTest, AnIncompleteSentenceIsPutBackUntilItsRestArrives) {
  const std::string whole = Sentence("GPRMC", ",1,A,,,,,,,040721,,", Block('$', '^', 0));
  // Start 0 keeps the sentence in one lap; kSerialBufferSize - 20 makes most cuts cross the wrap
  // point.
  for (int start : {0, kSerialBufferSize - 20}) {
    for (size_t cut = 1; cut < whole.size(); ++cut) {
      SCOPED_TRACE("ring from " + std::to_string(start) + ", cut after " + std::to_string(cut));
      KvDatUsbSerialReset();
      SerialBuffer.ReadIndex = SerialBuffer.WriteIndex = start;
      Put("xy" + whole.substr(0, cut));
      const int r = Peek();
      // Each cut is refused with a code from 3 to 11, but nothing is dropped: the two junk bytes
      // go, and exactly the cut bytes remain.
      ASSERT_GE(r, 3);
      ASSERT_LE(r, 11);
      ASSERT_EQ(0, KvDatPeekDropped(nullptr, nullptr));
      ASSERT_EQ(static_cast<int>(cut), KvDatSerialBufferCount());
      ASSERT_EQ(whole.substr(0, cut), RingContent());  // junk gone, '$' first
      ASSERT_LT(std::strlen(out_), sizeof out_);
      Put(whole.substr(cut));
      ASSERT_EQ(0, Peek());
      ASSERT_EQ(Sentence("GPRMC", ",1,A,,,,,,,040721,,"), std::string(out_, len_));
      ASSERT_EQ(0x24, key_);
      ASSERT_EQ(0, KvDatSerialBufferCount());
    }
  }
}

struct RefusedCase {
  const char* name;
  std::string sentence;
  bool withIndex;
  int result;
  int key;  // key handed on by the drop
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedTest : public StreamTest, public testing::WithParamInterface<RefusedCase> {};

// A complete sentence that is refused is dropped: the sentence behind it is
// delivered by the next call, and a block it carried is handed on.
TEST_P(RefusedTest, IsDroppedAndDoesNotHoldUpTheNext) {
  // The refused sentence sits between junk and kGga. The first call returns its code with a
  // diagnostic ending in a newline and drops it, leaving exactly kGga for the second call.
  const RefusedCase& c = GetParam();
  Put("junk" + c.sentence + kGga);
  EXPECT_EQ(c.result, Peek(c.withIndex));
  EXPECT_EQ(0, have_);
  int key = -9;
  TarlokEquipStruct block{};
  // This returns 1 once a sentence was dropped; the key and block are those of the dropped
  // sentence.
  EXPECT_EQ(1, KvDatPeekDropped(&key, &block));
  EXPECT_EQ(c.key, key);
  if (c.key != -1) {
    EXPECT_EQ(c.key, block.PpsEventNum);
  }
  EXPECT_EQ(static_cast<int>(std::strlen(out_)), len_);
  EXPECT_EQ('\n', out_[len_ - 1]);
  EXPECT_EQ(kGga, RingContent());
  ASSERT_EQ(0, Peek());
  EXPECT_EQ(kGga, out_);
}

// A sentence ends in "*hh\r\n", so size - 4 is the first checksum digit, and both digits are
// replaced.
std::string WithChecksum(std::string s, const char* sum) {
  s.replace(s.size() - 4, 2, sum);
  return s;
}

// Codes seen: 3 for an id problem or an id not on the list, 5 and 6 for a malformed block, 7 for a
// '$' inside the text, and 9 for a checksum field that is not two digits. Also 10 for a wrong or
// lower-case checksum, 11 without the line feed, and 12 for 83 characters where 82 fit.
const RefusedCase kRefusedCases[] = {
    {"proprietary_id", Sentence("PGRME", ",7.6,M,41.7,M,42.4,M"), true, 3, -1},
    {"id_not_in_list_keyed", Sentence("GPZDA", ",1", Block(7)), true, 3, 7},
    {"dollar_inside_id", "$GP", true, 3, -1},
    {"dollar_inside_text", "$GPGGA,1,2,", true, 7, -1},
    {"wrong_checksum", WithChecksum(Sentence("GPGGA", ",1"), "00"), true, 10, -1},
    {"wrong_checksum_keyed", WithChecksum(Sentence("GPGGA", ",1", Block(200)), "00"), true, 10, 200},
    {"lower_case_checksum", "$GPGGA,1*4b\r\n", true, 10, -1},    // XOR 0x4B
    {"stray_checksum_digit", "$GPRMC,E*2G\r\n", true, 10, -1},  // XOR 0x22; "2G" is no number
    {"checksum_field_three", "$GPGGA,1*5B0\r\n", true, 9, -1},
    {"checksum_field_one", "$GPGGA,1*5\r\n", true, 9, -1},
    {"no_line_feed", Sentence("GPGGA", ",1").substr(0, 11) + "\rx", true, 11, -1},
    {"text_too_long", Sentence("GPGSV", "," + std::string(71, '1')), true, 12, -1},
    {"no_block_end", "$GPRMC" + Block(9).substr(0, 9) + "x,1*00\r\n", true, 6, 9},
    {"block_without_items", std::string("$GPRMC^") + '\0' + "^,1*00\r\n", true, 5, -1},
};

INSTANTIATE_TEST_SUITE_P(SentenceReader, RefusedTest, testing::ValuesIn(kRefusedCases),
                         [](const testing::TestParamInfo<RefusedCase>& i) {
                           return std::string(i.param.name);
                         });

TEST_F(StreamTest, EightyTwoCharactersFitTheSlot) {
  const std::string longest = Sentence("GPGSV", "," + std::string(70, '1'));
  ASSERT_EQ(82u, longest.size());
  Put(longest);
  ASSERT_EQ(0, Peek());
  EXPECT_EQ(82, len_);
  EXPECT_EQ(longest, out_);
}

TEST_F(StreamTest, TheSentenceListDecidesOnlyWhenTheIndexIsAskedFor) {
  KvDatNmeaSelectSentences(3);  // PcTime: GPZDA only
  Put(kGga + kGga + kZda);
  // With the index asked for, a sentence not on the list is refused. Without it, the same kind of
  // sentence is delivered. GPZDA is index 0 of this list.
  EXPECT_EQ(3, Peek(true));
  EXPECT_EQ(0, Peek(false));
  EXPECT_EQ(kGga, out_);
  EXPECT_EQ(0, Peek(true));
  EXPECT_EQ(0, index_);
  EXPECT_EQ(kZda, out_);
}

TEST_F(StreamTest, BlocksOfAnotherSize) {
  // Five bytes: the items present, the rest unknown; the event still keys.
  std::string five = "^";
  // The first byte is the item count. Items 3 and 4 give RawTemp 0x1980, and with fewer than eight
  // items DramFlags stays -1.
  five += std::string("\x05\x11\x01\x19\x80", 5);
  five += "^";
  Put(Sentence("GPRMC", ",1", five));
  ASSERT_EQ(0, Peek());
  EXPECT_EQ(0x11, key_);
  EXPECT_EQ(1, have_);
  EXPECT_EQ(5, equip_.Nitems);
  EXPECT_EQ(0x1980, equip_.RawTemp);
  EXPECT_EQ(-1, equip_.DramFlags);
  EXPECT_STREQ("WARNING: Unexpected number of equipment data items.  Found 5, expecting 8.\n",
               KvTarlokMessageText());

  // Ten bytes: the two beyond the eighth are skipped.
  std::string ten = "^";
  // The two '$' bytes past the eighth item are skipped as block data, not taken as a sentence
  // start.
  ten += std::string("\x0A\x12\x01\x19\x00\x00\x00\x00$$", 10);
  ten += "^";
  Put(Sentence("GPRMC", ",2", ten));
  ASSERT_EQ(0, Peek());
  EXPECT_EQ(Sentence("GPRMC", ",2"), out_);
  EXPECT_EQ(0x12, key_);

  // The extra bytes have not all arrived: put back.
  const std::string partial = "$GPRMC" + ten.substr(0, 9);
  Put(partial);
  EXPECT_EQ(5, Peek());
  EXPECT_EQ(0, KvDatPeekDropped(nullptr, nullptr));
  EXPECT_EQ(partial, RingContent());
}

TEST_F(StreamTest, NulBytesInsideASentenceCount) {
  std::string text = ",1";
  text += '\0';
  text += "2";
  Put(Sentence("GPGGA", text));
  ASSERT_EQ(0, Peek());
  // Fifteen bytes: '$', five id characters, ',1', NUL, '2', '*' with two digits, then CR LF. The
  // NUL does not end the sentence.
  EXPECT_EQ(15, len_);
  EXPECT_EQ(Sentence("GPGGA", text), std::string(out_, len_));
}

TEST_F(StreamTest, TheDiagnosticStaysWithinTheRoom) {
  Put(WithChecksum(Sentence("GPGGA", ",123519.00,4807.038,N"), "00") + kGga);
  char small[40];
  std::memset(small, 0x7E, sizeof small);
  int len = 0;
  // With a 20-byte room the call returns 12 and the sentence is still dropped; the diagnostic is
  // cut to at most 19 characters plus its terminator.
  EXPECT_EQ(12, PeekPackets(20, small, nullptr, &len, nullptr, nullptr, nullptr));
  EXPECT_EQ(0x7E, small[20]);  // nothing past the room
  EXPECT_EQ(static_cast<int>(std::strlen(small)), len);
  EXPECT_LE(len, 19);
  EXPECT_EQ(1, KvDatPeekDropped(nullptr, nullptr));

  // A room too small for any sentence refuses without dropping.
  KvDatUsbSerialReset();
  Put(kGga);
  // Rooms of 6 and 0 also give 12, but the ring is left whole.
  EXPECT_EQ(12, PeekPackets(6, small, nullptr, &len, nullptr, nullptr, nullptr));
  EXPECT_EQ(kGga, RingContent());
  EXPECT_EQ(12, PeekPackets(0, small, nullptr, &len, nullptr, nullptr, nullptr));
  EXPECT_EQ(kGga, RingContent());
}

TEST(KvDatEquipParse, NeedsAllItsArgumentsAndTheCountByte) {
  KvDatUsbSerialReset();
  char scratch[9];
  TarlokEquipStruct e;
  int error = 0;
  // Each pointer is required. With all of them given, an empty ring gives error 4, and a count
  // byte 8 followed by only one more byte gives error 5.
  EXPECT_EQ(0, KvDatEquipParse(nullptr, &e, &error));
  EXPECT_EQ(0, KvDatEquipParse(scratch, nullptr, &error));
  EXPECT_EQ(0, KvDatEquipParse(scratch, &e, nullptr));
  EXPECT_EQ(0, KvDatEquipParse(scratch, &e, &error));
  EXPECT_EQ(4, error);
  KvDatSerialBufferPut(8);
  KvDatSerialBufferPut(1);
  EXPECT_EQ(0, KvDatEquipParse(scratch, &e, &error));
  EXPECT_EQ(5, error);
}

TEST(KvDatSerialFill, CountsEventsPastTheByteAndClearsEveryByte) {
  // Starts event counting fresh; the cases below run in order and build on each other.
  KvDatResetCounters(1, 1);
  char sentences[kTarlokSerialSlots][kTarlokSerialSlotSize] = {};
  std::strcpy(sentences[0], "$GPRMC,1*00\r\n");
  const TarlokEquipStruct src = {8, 0, 1, 0x1900, 0, 3, 4};
  const int events[] = {254, 255, 0, 1, 255 + 256};
  // Event bytes after 255 count on: 0 is read as 256 and 1 as 257, and passing 511 directly gives
  // 511.
  const int want[] = {254, 255, 256, 257, 511};
  for (size_t i = 0; i < std::size(events); ++i) {
    TarlokSerialStruct rec;
    TarlokEquipStruct eq;
    std::memset(&rec, 0xAA, sizeof rec);
    std::memset(&eq, 0xAA, sizeof eq);
    // With the block flag set to 1, the equipment record is copied from src.
    ASSERT_EQ(1, KvDatSerialFill(&sentences[0][0], 1, events[i], 1, &src, &rec, &eq));
    EXPECT_EQ(want[i], rec.PpsEventNum) << i;
    EXPECT_EQ(4, rec.ValidFields);
    EXPECT_EQ(1, rec.NmeaCount);
    EXPECT_STREQ("$GPRMC,1*00\r\n", rec.Msg[0]);
    EXPECT_EQ(0, rec.Msg[6][82]);
    for (char p : rec.Padding) EXPECT_EQ(0, p);  // no leftover bytes reach a file
    EXPECT_EQ(0, std::memcmp(&src, &eq, sizeof eq));
  }
  TarlokSerialStruct rec;
  TarlokEquipStruct eq;
  std::memset(&eq, 0x55, sizeof eq);
  EXPECT_EQ(1, KvDatSerialFill(&sentences[0][0], 1, 3, 0, &src, &rec, &eq));
  EXPECT_EQ(0x55555555, eq.Nitems);  // without a block the equipment record is not touched
  EXPECT_EQ(0, KvDatSerialFill(nullptr, 1, 3, 0, &src, &rec, &eq));
  EXPECT_EQ(0, KvDatSerialFill(&sentences[0][0], 1, 3, 0, &src, nullptr, &eq));
}

TEST(KvDatRecordInit, UnknownValuesAndClearedRecords) {
  TarlokEquipStruct e;
  ASSERT_EQ(1, KvDatEquipInit(&e));
  const TarlokEquipStruct unknown = {8, 0, 9, 0xFFFF, -1, 0, 0};
  EXPECT_EQ(0, std::memcmp(&unknown, &e, sizeof e));
  TarlokSerialStruct s;
  std::memset(&s, 0x33, sizeof s);
  ASSERT_EQ(1, KvDatSerialInit(&s));
  const TarlokSerialStruct zero{};
  EXPECT_EQ(0, std::memcmp(&zero, &s, sizeof s));
  EXPECT_EQ(0, KvDatEquipInit(nullptr));
  EXPECT_EQ(0, KvDatSerialInit(nullptr));
  int w = 0;
  // Takes the low byte of each argument, the first as the high byte: 0x119 and 0x2FF give 0x19FF.
  // A null output is ignored.
  KvDatMakeWord(0x119, 0x2FF, &w);
  EXPECT_EQ(0x19FF, w);
  KvDatMakeWord(1, 2, nullptr);
}

TEST(KvDatHexToInt, DigitsAndStrayCharacters) {
  EXPECT_EQ(42, KvDatHexToInt("2A", 2));
  EXPECT_EQ(0, KvDatHexToInt("2A", 0));
  EXPECT_EQ(0x22, KvDatHexToInt("2G", 2));  // counts as the digit before it
  EXPECT_EQ(-14, KvDatHexToInt("G2", 2));   // -1 when first
  EXPECT_EQ(0x22, KvDatHexToInt("2", 2));   // nothing read past the terminator
  EXPECT_EQ(0, KvDatHexToInt(nullptr, 2));
}

TEST(KvDatNmeaSentenceIndex, FirstFiveCharactersOfTheModelsList) {
  for (const char*& entry : NmeaSentenceList) entry = nullptr;  // no list selected
  EXPECT_EQ(-2, KvDatNmeaSentenceIndex("GPRMC"));
  KvDatNmeaSelectSentences(2);  // Oncore: GPGGA, GPGLL, GPGSA, GPGSV, GPRMC, GPVTG, GPZDA
  EXPECT_EQ(0, KvDatNmeaSentenceIndex("GPGGA"));
  // Only five characters are compared, so text after the id is ignored; GPZDA is seventh in the
  // list, index 6.
  EXPECT_EQ(6, KvDatNmeaSentenceIndex("GPZDA,1"));
  EXPECT_EQ(-2, KvDatNmeaSentenceIndex("GPGG"));  // ends early
  EXPECT_EQ(-2, KvDatNmeaSentenceIndex("GNGGA"));
  EXPECT_EQ(-2, KvDatNmeaSentenceIndex(nullptr));
}

}  // namespace
