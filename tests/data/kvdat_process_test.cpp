#include "data/kvdat_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "data/kvdat_acqrun.h"
#include "data/kvdat_nmea.h"
#include "data/kvdat_serial_ring.h"
#include "tests/data/board_stream.h"
#include "tests/support/test_support.h"

namespace {

using tarlok_test::BoardStream;
using tarlok_test::Keyed;
using tarlok_test::ScopedTempDir;
using tarlok_test::ScopedVirtualClock;
using tarlok_test::Sentence;

struct Outcome {
  int ret = -9, analog = -9, serial = -9, equip = -9, processed = -9, data = -9, status = -9,
      error = -9;
};

// The data library as the board start leaves it, with the Garmin sentence
// list, in a scratch directory for "KVDAT.ERR", and room for the outputs of
// one call.
class ProcessTest : public testing::Test {
 protected:
  ProcessTest() {
    KvDatResetSanity(1, 1);
    KvDatResetCounters(1, 1);
    KvDatUsbSerialReset();
    KvDatUsbSerialDropSurplus(0);
    KvDatNmeaSelectSentences(4);
    std::memset(serial_, 0, sizeof serial_);
    std::memset(equip_, 0, sizeof equip_);
  }
  Outcome Call(const unsigned char* packets, unsigned n, int requested = 100, int maxSerial = 10,
               int maxEquip = 10, int check = 1) {
    Outcome o;
    int key = 5;
    o.ret = KvDatUsbPacketProcess(packets, n, check, &key, samples_, requested, &o.analog, serial_,
                                  maxSerial, &o.serial, equip_, maxEquip, &o.equip, &o.processed,
                                  &o.data, &o.status, &o.error);
    EXPECT_EQ(5, key);  // handed back unchanged
    return o;
  }
  Outcome Call(const BoardStream& b, int requested = 100, int maxSerial = 10, int maxEquip = 10) {
    return Call(b.Packets(), b.Count(), requested, maxSerial, maxEquip);
  }
  std::string Log() const { return dir_.Read("KVDAT.ERR"); }

  ScopedTempDir dir_;
  ScopedVirtualClock clock_{1236280029.0};
  TarlokAnalogStruct samples_[101];
  TarlokSerialStruct serial_[10];
  TarlokEquipStruct equip_[10];
};

const std::string kRmc = Sentence("GPRMC", ",123519.00,A,4807.038,N,01131.000,E,000.0,000.0,040721,,");
const std::string kGga = Sentence("GPGGA", ",123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,,,,");
const std::string kGsa = Sentence("GPGSA", ",A,3,02,05,,,,,,,,,,,1.4,1.1,0.9");
const std::string kPgrme = Sentence("PGRME", ",7.6,M,41.7,M,42.4,M");

// Second k: keyed RMC, then GGA.
void AddSecond(BoardStream& b, unsigned char event) {
  b.Text(Keyed(kRmc, event) + kGga);
  b.Flush();
}

TEST_F(ProcessTest, NoPacketsDoNothing) {
  for (char c : Keyed(kRmc, 1) + kGga + Keyed(kRmc, 2)) KvDatSerialBufferPut(c);
  const int held = KvDatSerialBufferCount();
  Outcome o = Call(nullptr, 0);
  EXPECT_EQ(0, o.ret);
  EXPECT_EQ(0, o.analog + o.serial + o.equip + o.processed + o.data + o.status + o.error);
  EXPECT_EQ(held, KvDatSerialBufferCount());  // complete sentences wait for a status packet
}

TEST_F(ProcessTest, AnOddRoomIsUsedInPairs) {
  BoardStream b;
  b.Data(10);
  testing::internal::CaptureStdout();
  Outcome o = Call(b, 5);
  EXPECT_EQ("KvDatUsbPacketProcess changed NanalogRequested to an even number\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ(4, o.ret);
  EXPECT_EQ(4, o.analog);
  EXPECT_EQ(2, o.processed);
  EXPECT_EQ(2, o.data);
  EXPECT_EQ(0, o.error);
  EXPECT_EQ(2, samples_[2].Sanity);
  // The rest is presented again: it goes on in sequence.
  o = Call(b.Packets(2), 8, 16);
  EXPECT_EQ(16, o.analog);
  EXPECT_EQ(0, o.error);
}

TEST_F(ProcessTest, NoRoomStopsAtTheFirstDataPacket) {
  BoardStream b;
  b.Text(std::string(63, ' '));
  b.Other(0x20);
  b.Data(1);
  b.Other(0x20);
  Outcome o = Call(b, 0);
  EXPECT_EQ(0, o.analog);
  EXPECT_EQ(2, o.processed);
  EXPECT_EQ(1, o.status);
  EXPECT_EQ(0, o.data);
  EXPECT_EQ(0, o.error);
}

TEST_F(ProcessTest, StopsOnceTheRingIsAlmostFull) {
  for (int i = 0; i < 5900; ++i) KvDatSerialBufferPut('x');  // free: 99
  BoardStream b;
  b.Text(std::string(126, 'y'));
  Outcome o = Call(b, 100, 0, 0);  // no room for records: the parse takes nothing
  EXPECT_EQ(1, o.processed);
  EXPECT_EQ(1, o.status);
  EXPECT_EQ(0, o.error);
  EXPECT_EQ(5963, KvDatSerialBufferCount());  // the packet's characters are in once
  EXPECT_STREQ("WARNING: Serial buffer almost full.  Stop processing now.\n", KvTarlokMessageText());
}

TEST_F(ProcessTest, AFullRingFailsTheStatusPacket) {
  for (int i = 0; i < 5990; ++i) KvDatSerialBufferPut('x');
  BoardStream b;
  b.Text(std::string(63, 'y'));
  testing::internal::CaptureStdout();
  Outcome o = Call(b, 100, 0, 0);
  EXPECT_EQ("************ KvDatUsbSerialFillBuffer buffer full.\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ(43, o.error);
  EXPECT_EQ(0, o.processed);
  EXPECT_EQ(1, o.status);
  EXPECT_STREQ("WARNING: Error occurred in fill serial buffer (nsbytes 10, total 10, err 43)\n",
               KvTarlokMessageText());
}

TEST_F(ProcessTest, ADataSequenceErrorReportsNoSamplesButTheParseStillRuns) {
  BoardStream b;
  b.Data(2);
  AddSecond(b, 1);
  b.Text(Keyed(kRmc, 2));
  b.Flush();
  b.Data(1);
  b.BreakLast(0);
  b.Data(1);
  const int bad = static_cast<int>(b.Count()) - 2;
  Outcome o = Call(b);
  EXPECT_EQ(0, o.ret);
  EXPECT_EQ(0, o.analog);
  EXPECT_EQ(bad, o.processed);
  EXPECT_EQ(2, o.data);
  EXPECT_EQ(bad - 2, o.status);
  EXPECT_EQ(30, o.error);
  EXPECT_EQ(1, o.serial);  // event 1 was written out; the 30 stays
  EXPECT_NE(std::string::npos,
            Log().find("] : WARNING: Error occurred in packet demux\n         at packet " +
                       std::to_string(bad) + " with failure 30\n\n"));
}

TEST_F(ProcessTest, ASecondHalfFailureFailsThePacketAndNeverOverrunsTheRoom) {
  BoardStream b;
  b.Data(1);
  b.Data(1);
  b.BreakLast(1);
  b.Data(2);
  std::memset(&samples_[6], 0x5A, sizeof samples_[6]);
  Outcome o = Call(b, 6);
  EXPECT_EQ(0, o.analog);
  EXPECT_EQ(1, o.processed);
  EXPECT_EQ(30, o.error);
  EXPECT_EQ(0x5A5A5A5A, samples_[6].PpsCount);
  EXPECT_NE(std::string::npos, Log().find("WARNING: Error occurred in packet demux 2\n"));
}

TEST_F(ProcessTest, UnknownPacketsAreLoggedAndSkipped) {
  BoardStream b;
  b.Data(1);
  b.Other(0x70);
  b.Other(0x20);
  b.Data(1);
  Outcome o = Call(b);
  EXPECT_EQ(4, o.analog);
  EXPECT_EQ(4, o.processed);
  EXPECT_EQ(0, o.error);
  EXPECT_STREQ("Packet 1 is Unknown!!!", KvTarlokMessageText());
  EXPECT_NE(std::string::npos, Log().find("] : Packet 1 is Unknown!!!\n"));
}

TEST_F(ProcessTest, ArgumentFaults) {
  BoardStream b;
  b.Data(1);
  Outcome o;
  o.ret = KvDatUsbPacketProcess(b.Packets(), 1, 1, nullptr, nullptr, 10, &o.analog, nullptr, 0,
                                nullptr, nullptr, 0, nullptr, &o.processed, nullptr, nullptr,
                                &o.error);
  EXPECT_EQ(16, o.error);  // no sample buffer
  EXPECT_EQ(0, o.processed);
  o = Call(nullptr, 3);
  EXPECT_EQ(16, o.error);
  EXPECT_EQ(0, o.processed);

  BoardStream s;
  s.Text(std::string(63, 'z'));
  int error = -1;
  KvDatUsbPacketProcess(s.Packets(), 1, 1, nullptr, samples_, 10, nullptr, nullptr, 4, nullptr,
                        equip_, 4, nullptr, nullptr, nullptr, nullptr, &error);
  EXPECT_EQ(16, error);
  EXPECT_NE(std::string::npos, Log().find("] : KVDAT KvDatUsbSerialParseBuffer invalid parameter\n"));
  KvDatResetSanity(0, 1);
  o = Call(s, 10, 4, 4);  // the same packet, with all outputs: the call goes through
  EXPECT_EQ(0, o.error);

  BoardStream bad;
  bad.Text(std::string(63, 'z'));
  o = Call(bad);  // the status counter now expects 2
  EXPECT_EQ(31, o.error);
  EXPECT_EQ(0, o.processed);
  EXPECT_EQ(1, o.status);
  EXPECT_STREQ("WARNING: Error occurred in fill serial buffer (nsbytes 0, total 0, err 31)\n",
               KvTarlokMessageText());
}

TEST_F(ProcessTest, AnEventIsWrittenOutWhenTheNextBegins) {
  BoardStream b;
  for (unsigned char k = 1; k <= 3; ++k) AddSecond(b, k);
  const unsigned three = b.Count();
  b.Text(Keyed(kRmc, 4));
  b.Flush();
  Outcome o = Call(b.Packets(), three);
  EXPECT_EQ(2, o.serial);
  EXPECT_EQ(2, o.equip);
  EXPECT_EQ(0, o.error);
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(r + 1, serial_[r].PpsEventNum);
    EXPECT_EQ(4, serial_[r].ValidFields);
    EXPECT_EQ(2, serial_[r].NmeaCount);
    EXPECT_EQ(kRmc, serial_[r].Msg[0]);
    EXPECT_EQ(kGga, serial_[r].Msg[1]);
    EXPECT_EQ(r + 1, equip_[r].PpsEventNum);
    EXPECT_EQ(0x1900, equip_[r].RawTemp);
  }
  o = Call(b.Packets(three), b.Count() - three);
  EXPECT_EQ(1, o.serial);
  EXPECT_EQ(3, serial_[0].PpsEventNum);
}

TEST_F(ProcessTest, AtMostFourRecordsAPassAndNoneTwice) {
  BoardStream b;
  for (unsigned char k = 1; k <= 6; ++k) AddSecond(b, k);
  b.Text(Keyed(kRmc, 7));
  b.Flush();
  const unsigned all = b.Count();
  testing::internal::CaptureStdout();
  Outcome o = Call(b.Packets(), all - 1);
  EXPECT_EQ("Read max serial structs of 4 for this pass\n", testing::internal::GetCapturedStdout());
  ASSERT_EQ(4, o.serial);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(r + 1, serial_[r].PpsEventNum);
  o = Call(b.Packets(all - 1), 1);
  ASSERT_EQ(2, o.serial);
  EXPECT_EQ(5, serial_[0].PpsEventNum);
  EXPECT_EQ(2, serial_[0].NmeaCount);
  EXPECT_EQ(6, serial_[1].PpsEventNum);
}

TEST_F(ProcessTest, RoomForOneRecordLeavesTheRestInTheRing) {
  BoardStream b;
  for (unsigned char k = 1; k <= 4; ++k) AddSecond(b, k);
  Outcome o = Call(b.Packets(), b.Count() - 1, 100, 1, 10);
  EXPECT_EQ(1, o.serial);
  EXPECT_EQ(1, o.equip);
  EXPECT_GT(KvDatSerialBufferCount(), 0);
  o = Call(b.Packets(b.Count() - 1), 1);
  ASSERT_EQ(2, o.serial);
  EXPECT_EQ(2, serial_[0].PpsEventNum);
  EXPECT_EQ(3, serial_[1].PpsEventNum);
}

// The data library as a board start leaves it, the surplus of a second
// dropped or not.
void StartRun(bool drop) {
  KvDatResetSanity(1, 1);
  KvDatResetCounters(1, 1);
  KvDatUsbSerialReset();
  KvDatUsbSerialDropSurplus(drop ? 1 : 0);
}

KvDatSerialGroupReport Report() {
  KvDatSerialGroupReport r{9, 9, 9, 9};
  KvDatUsbSerialGroupReport(&r);
  return r;
}

// An eighth sentence in a second. Strict, it fails the call with error 72
// and no records are reported. With the surplus dropped, the call goes on and
// reports the record it wrote, and the sentence is counted once its second
// has ended. Either way the overfull second, written out when the next
// begins, holds its first seven sentences, and the report tells of a marked
// second, not of an unmarked stream. A new run's report starts empty.
TEST_F(ProcessTest, MoreThanSevenSentencesWithoutABlockFailOrAreDropped) {
  for (const bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "surplus dropped" : "surplus fails");
    StartRun(drop);
    const std::size_t logged = Log().size();
    BoardStream b;
    AddSecond(b, 1);
    b.Text(Keyed(kRmc, 2));
    for (int i = 0; i < 7; ++i) b.Text(i < 6 ? kGsa : kGga);
    b.Flush();
    Outcome o = Call(b);
    EXPECT_EQ(drop ? 0 : 72, o.error);
    EXPECT_EQ(drop ? 1 : 0, o.serial);  // event 1 was written, but strict does not report it
    EXPECT_EQ(drop ? 1 : 0, o.equip);
    EXPECT_EQ(0u, Report().Dropped);
    EXPECT_EQ(1, Report().Marked);
    EXPECT_EQ(0, Report().Unmarked);
    const std::string line = Log().substr(logged);
    if (drop) {
      EXPECT_EQ("", line);
    } else {
      EXPECT_NE(std::string::npos, line.find("] : KVDAT KvDatUsbSerialParseBuffer too many NMEA messages per "
                                             "second, expecting 2, got at least 7\n"));
    }
    const unsigned first = b.Count();
    b.Text(Keyed(kRmc, 3));
    b.Flush();
    o = Call(b.Packets(first), b.Count() - first);
    EXPECT_EQ(0, o.error);
    ASSERT_EQ(1, o.serial);
    EXPECT_EQ(2, serial_[0].PpsEventNum);
    ASSERT_EQ(7, serial_[0].NmeaCount);
    EXPECT_EQ(kRmc, serial_[0].Msg[0]);
    for (int k = 1; k < 7; ++k) EXPECT_EQ(kGsa, serial_[0].Msg[k]) << k;
    EXPECT_EQ(drop ? 1u : 0u, Report().Dropped);
    EXPECT_EQ(0, Report().Unmarked);
  }
  KvDatUsbSerialReset();
  EXPECT_EQ(0u, Report().Dropped);
  EXPECT_EQ(0, Report().Marked);
}

// Sentences without a block before the run's first block. The rest of the
// receiver's second that the run started in comes first, unmarked, however
// many sentences it holds, and the PPS after it marks the next second: that
// lead-in is not reported. Sentences that still come unmarked two PPS edges
// after the first of them, or three seconds of samples after it when no PPS
// comes, are a stream the board does not mark: the report says so in either
// mode, and whether the samples had shown a PPS. Only the strict mode fails
// the call, at the eighth sentence, and as the run then ends before the board
// has marked a second, the report says that it marked none, lead-in or not;
// none of them is recorded or counted as dropped.
struct UnmarkedCase {
  const char* name;
  int edges;        // PPS edges in the samples after the first sentence
  int dataPackets;  // two samples each, a tenth of a second apart
  int unmarked;     // what the report then says, with PpsSeen
  int ppsSeen;
};
void PrintTo(const UnmarkedCase& c, std::ostream* os) { *os << c.name; }

class UnmarkedTest : public ProcessTest, public testing::WithParamInterface<UnmarkedCase> {};

TEST_P(UnmarkedTest, OnlyAStreamThatStaysUnmarkedIsReported) {
  const UnmarkedCase& c = GetParam();
  for (const bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "surplus dropped" : "surplus fails");
    StartRun(drop);
    KvTarlokSetSamplePeriod(0.1);
    BoardStream b;
    b.Text(kGga);
    b.Flush();
    EXPECT_EQ(0, Call(b).error);
    unsigned first = b.Count();
    // A PPS in the samples: the on-board count of the sample taken at it.
    unsigned char half[32] = {0, 0, 0, 0, 0, 0, 0, 1};
    TarlokAnalogStruct sample;
    int error = 0;
    for (int i = 0; i < c.edges; ++i) ASSERT_EQ(1, KvDatUsbAnalogDemux(half, 0, &sample, &error));
    b.Data(c.dataPackets);
    b.Text(kGsa);
    b.Flush();
    EXPECT_EQ(0, Call(b.Packets(first), b.Count() - first).error);
    KvDatSerialGroupReport r = Report();
    EXPECT_EQ(c.unmarked, r.Unmarked);
    EXPECT_EQ(c.unmarked == 1 ? c.ppsSeen : 0, r.PpsSeen);
    first = b.Count();
    for (int i = 0; i < 6; ++i) b.Text(kGga);  // the eighth sentence before the first block
    b.Text(Keyed(kRmc, 1) + kGga + Keyed(kRmc, 2));
    b.Flush();
    const Outcome o = Call(b.Packets(first), b.Count() - first);
    r = Report();
    EXPECT_EQ(0u, r.Dropped);
    if (!drop) {
      EXPECT_EQ(72, o.error);
      EXPECT_EQ(1, r.Unmarked);
      EXPECT_EQ(c.edges > 0 ? 1 : 0, r.PpsSeen);
      EXPECT_EQ(0, r.Marked);
      continue;
    }
    EXPECT_EQ(c.unmarked, r.Unmarked);
    EXPECT_EQ(1, r.Marked);
    EXPECT_EQ(0, o.error);
    ASSERT_EQ(1, o.serial);
    ASSERT_EQ(2, serial_[0].NmeaCount);
    EXPECT_EQ(kRmc, serial_[0].Msg[0]);
    EXPECT_EQ(kGga, serial_[0].Msg[1]);
  }
}

const UnmarkedCase kUnmarkedCases[] = {
    {"LeadInBeforeTheFirstMarkedSecond", 1, 0, 0, 0},
    {"TwoPpsEdgesWithoutAMark", 2, 0, 1, 1},
    {"UnderThreeSecondsWithoutPps", 0, 14, 0, 0},
    {"ThreeSecondsWithoutPps", 0, 15, 1, 0},
};
INSTANTIATE_TEST_SUITE_P(Streams, UnmarkedTest, testing::ValuesIn(kUnmarkedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProcessTest, TheSameEventByteTwiceRestartsTheGroup) {
  BoardStream b;
  b.Text(Keyed(kRmc, 1) + kGsa + Keyed(kGga, 1) + kGsa + Keyed(kRmc, 2));
  b.Flush();
  Outcome o = Call(b);
  ASSERT_EQ(1, o.serial);
  EXPECT_EQ(2, serial_[0].NmeaCount);
  EXPECT_EQ(kGga, serial_[0].Msg[0]);
  EXPECT_EQ(kGsa, serial_[0].Msg[1]);
}

TEST_F(ProcessTest, RefusedSentencesAreDroppedAndAKeyedOneStillOpensItsEvent) {
  std::string badRmc = Keyed(kRmc, 2);
  badRmc[badRmc.size() - 3] ^= 1;  // wrong checksum
  BoardStream b;
  b.Text(kGsa);  // before the first block: never written out
  b.Text(Keyed(kRmc, 1) + kPgrme + kGga + kPgrme);
  b.Text(badRmc + kPgrme + kGga);
  b.Text(Keyed(kRmc, 3));
  b.Flush();
  Outcome o = Call(b);
  ASSERT_EQ(2, o.serial);
  EXPECT_EQ(0, o.error);
  EXPECT_EQ(1, serial_[0].PpsEventNum);
  EXPECT_EQ(2, serial_[0].NmeaCount);
  EXPECT_EQ(kGga, serial_[0].Msg[1]);
  EXPECT_EQ(2, serial_[1].PpsEventNum);  // its keyed sentence was refused
  EXPECT_EQ(1, serial_[1].NmeaCount);
  EXPECT_EQ(kGga, serial_[1].Msg[0]);
  EXPECT_EQ(2, equip_[1].PpsEventNum);
  EXPECT_EQ(0, KvDatSerialBufferCount());
}

// The records of a stretch of serial text never depend on where the status
// packets cut it: fed in one piece, or cut in two at any byte, the text gives
// the same records. It holds what cuts catch out: keyed sentences whose id or
// block ends a piece, a refused keyed sentence (an id outside the list, a bad
// checksum), a block whose event byte is '$', junk and unkeyed refusals.
TEST_F(ProcessTest, RecordsDoNotDependOnWhereTheTextIsCut) {
  std::string badRmc = Keyed(kRmc, 3);
  badRmc[badRmc.size() - 3] ^= 1;  // wrong checksum
  std::string lowerHex = Sentence("GPGSV", ",1,1,01,02,45,090,18");  // checksum "4B"
  ASSERT_EQ("4B\r\n", lowerHex.substr(lowerHex.size() - 4));
  lowerHex[lowerHex.size() - 3] = 'b';
  const std::string text = "\r\nnoise" + Keyed(kRmc, 1) + kGga + kPgrme +  // event 1
                           Keyed(kPgrme, 0x24) + kRmc + kGga +             // refused id opens '$'
                           badRmc + kGga + lowerHex +                      // refused, keyed 3
                           Keyed(kRmc, 4) + kGsa + kPgrme + kGga +         // event 4
                           Keyed(kGga, 5);                                 // ends event 4

  // Every record the parse writes, as one text.
  auto Records = [&](const std::vector<std::string>& pieces) {
    KvDatUsbSerialReset();
    KvDatResetCounters(1, 1);
    testing::internal::CaptureStdout();  // "Read max serial structs ..." on a full pass
    std::string out;
    for (const std::string& piece : pieces) {
      for (char c : piece) KvDatSerialBufferPut(c);
      for (int n = 1; n > 0;) {
        int error = -1;
        n = KvDatUsbSerialParseBuffer(nullptr, serial_, 10, nullptr, equip_, 10, nullptr, &error);
        EXPECT_EQ(0, error);
        for (int r = 0; r < n; ++r) {
          out += "event " + std::to_string(serial_[r].PpsEventNum) + " block " +
                 std::to_string(equip_[r].PpsEventNum) + ":";
          for (int m = 0; m < serial_[r].NmeaCount; ++m) out += std::string(" ") + serial_[r].Msg[m];
          out += "\n";
        }
      }
    }
    testing::internal::GetCapturedStdout();
    return out;
  };

  const std::string whole = Records({text});
  EXPECT_EQ("event 1 block 1: " + kRmc + " " + kGga + "\n" +
                "event 36 block 36: " + kRmc + " " + kGga + "\n" +
                "event 3 block 3: " + kGga + "\n" +
                "event 4 block 4: " + kRmc + " " + kGsa + " " + kGga + "\n",
            whole);
  for (size_t cut = 1; cut < text.size(); ++cut) {
    EXPECT_EQ(whole, Records({text.substr(0, cut), text.substr(cut)})) << "cut after byte " << cut;
  }
}

TEST(KvDatPacketArrayShift, MovesTheRestToTheFront) {
  std::vector<unsigned char> a(5 * 64);
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<unsigned char>(i / 64);
  const std::vector<unsigned char> orig = a;
  int error = -1;
  EXPECT_EQ(5, KvDatPacketArrayShift(a.data(), 5, 0, &error));
  EXPECT_EQ(0, error);
  EXPECT_EQ(orig, a);
  EXPECT_EQ(0, KvDatPacketArrayShift(a.data(), 5, 5, &error));
  EXPECT_EQ(orig, a);
  EXPECT_EQ(3, KvDatPacketArrayShift(a.data(), 5, 2, &error));  // overlapping
  for (int p = 0; p < 3; ++p) EXPECT_EQ(p + 2, a[64 * p + 63]) << p;
  EXPECT_EQ(0, KvDatPacketArrayShift(a.data(), 5, 6, &error));
  EXPECT_EQ(16, error);
  EXPECT_EQ(0, KvDatPacketArrayShift(nullptr, 5, 1, &error));
  EXPECT_EQ(17, error);
}

// --- real receivers ------------------------------------------------------------
//
// A capture is replayed as the board sends it: cut into seconds at the
// sentence the receiver's PPS events are keyed on, each second's text with the
// equipment block after the id of its first "GP" sentence, 63 bytes to a
// status packet, the last one of a second padded with NUL bytes, data packets
// in between. The caller polls a few packets at a time. Every second must come
// out as one record with the sentences the model's list accepts, in order, and
// with its own time and date; refused sentences must not hold up any others.

struct Receiver {
  const char* name;
  const char* file;
  int gpsModel;
  const char* keyed;
  int firstEvent;  // event number of the first whole second
};

void PrintTo(const Receiver& r, std::ostream* os) { *os << r.name; }

const Receiver kReceivers[] = {
    {"garmin15x", "garmin15x.log", 4, "GPRMC", 252},  // the event byte wraps
    {"oncore", "oncore.log", 2, "GPGGA", 0x21},       // event byte 0x24 is '$'
    {"firefly_II", "firefly-II.log", 1, "GPGGA", 250},
};

// The capture's sentences with CR LF, header lines left out.
std::vector<std::string> ReadCapture(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (!line.empty() && line[0] == '$') lines.push_back(line + "\r\n");
  }
  return lines;
}

// What the sentence reader must accept: an id in the model's list and a
// correct upper-case checksum.
bool Accepted(const std::string& s) {
  bool listed = false;
  for (int i = 0; NmeaSentenceList[i] != nullptr; ++i) {
    listed = listed || s.compare(1, 5, NmeaSentenceList[i]) == 0;
  }
  const size_t star = s.rfind('*');
  if (!listed || star == std::string::npos) return false;
  unsigned x = 0;
  for (size_t i = 1; i < star; ++i) x ^= static_cast<unsigned char>(s[i]);
  char sum[3];
  std::snprintf(sum, sizeof sum, "%02X", x);
  return s.compare(star + 1, 2, sum) == 0;
}

// The board's block inserter: after the id of the second's first "GP" sentence.
std::string InsertBlock(const std::string& text, unsigned char event) {
  for (size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + 1)) {
    if (text.compare(at + 1, 2, "GP") == 0 && at + 6 <= text.size()) {
      return text.substr(0, at + 6) + tarlok_test::Block(event) + text.substr(at + 6);
    }
  }
  return text;
}

// Field f (0: the id) of a sentence.
std::string Field(const std::string& s, int f) {
  size_t begin = 1;
  for (int i = 0; i < f; ++i) begin = s.find(',', begin) + 1;
  return s.substr(begin, s.find_first_of(",*", begin) - begin);
}

class ReceiverTest : public ProcessTest, public testing::WithParamInterface<Receiver> {};

TEST_P(ReceiverTest, EverySecondGivesItsRecordWithItsTimeAndDate) {
  const Receiver& rx = GetParam();
  KvDatNmeaSelectSentences(rx.gpsModel);
  KvTarlokSetGpsModel(rx.gpsModel);
  const std::vector<std::string> lines =
      ReadCapture(std::string(TARLOK_FIXTURES_DIR) + "/nmea/" + rx.file);
  ASSERT_FALSE(lines.empty());

  // Lines before the first keyed sentence come before the first PPS edge.
  std::vector<std::vector<std::string>> seconds;
  std::string lead;
  for (const std::string& l : lines) {
    if (l.compare(1, 5, rx.keyed) == 0) seconds.emplace_back();
    if (seconds.empty()) lead += l;
    else seconds.back().push_back(l);
  }
  ASSERT_GE(seconds.size(), 5u);

  BoardStream board;
  board.Text(lead);
  board.Flush();
  for (size_t j = 0; j <= seconds.size(); ++j) {
    board.Data(20);
    std::string text;
    // One more keyed sentence closes the capture's last second.
    if (j < seconds.size()) {
      for (const std::string& l : seconds[j]) text += l;
    } else {
      text = seconds[0][0];
    }
    board.Text(InsertBlock(text, static_cast<unsigned char>(rx.firstEvent + j)));
    board.Flush();
  }
  board.Data(20);

  std::vector<TarlokAnalogStruct> samples(board.Count() * 2);
  std::vector<TarlokSerialStruct> records;
  std::vector<TarlokEquipStruct> readings;
  int held = 0;
  for (unsigned converted = 0; converted < board.Count();) {
    const unsigned n = std::min(8u, board.Count() - converted);
    TarlokSerialStruct serial[10];
    TarlokEquipStruct equip[10];
    int analog = 0, nserial = 0, nequip = 0, processed = 0, error = -1;
    KvDatUsbPacketProcess(board.Packets(converted), n, 1, nullptr, &samples[held],
                          static_cast<int>(samples.size()) - held, &analog, serial, 10, &nserial,
                          equip, 10, &nequip, &processed, nullptr, nullptr, &error);
    ASSERT_EQ(0, error) << "at packet " << converted << ": " << KvTarlokMessageText();
    ASSERT_EQ(nserial, nequip);
    ASSERT_GT(processed, 0);
    converted += static_cast<unsigned>(processed);
    held += analog;
    records.insert(records.end(), serial, serial + nserial);
    readings.insert(readings.end(), equip, equip + nequip);
  }
  EXPECT_EQ(0, KvDatSerialBufferCount());  // nothing refused stays behind
  ASSERT_EQ(seconds.size(), records.size());

  for (size_t j = 0; j < seconds.size(); ++j) {
    SCOPED_TRACE("second " + std::to_string(j));
    const TarlokSerialStruct& rec = records[j];
    std::vector<std::string> accepted;
    std::string rmc;
    for (const std::string& l : seconds[j]) {
      if (Accepted(l)) accepted.push_back(l);
      if (l.compare(1, 5, "GPRMC") == 0) rmc = l;
    }
    ASSERT_EQ(static_cast<int>(accepted.size()), rec.NmeaCount);
    for (size_t i = 0; i < accepted.size(); ++i) EXPECT_EQ(accepted[i], rec.Msg[i]);
    EXPECT_EQ(rx.firstEvent + static_cast<int>(j), rec.PpsEventNum);
    EXPECT_EQ((rx.firstEvent + static_cast<int>(j)) & 0xFF, readings[j].PpsEventNum);
    EXPECT_EQ(1, readings[j].VoltageGood);

    // The time of the keyed sentence and the date of the second's RMC.
    const std::string hhmmss = Field(seconds[j][0], 1);
    const std::string ddmmyy = Field(rmc, 9);
    ASSERT_EQ(Field(rmc, 1).substr(0, 6), hhmmss.substr(0, 6));
    TarlokNmeaInfoStruct info;
    KvDatNmeaInfoInit(&info);
    EXPECT_EQ(1, ExtractNmeaInfo(rec.Msg, rec.NmeaCount, &info)) << KvTarlokMessageText();
    EXPECT_EQ(std::stoi(hhmmss.substr(0, 2)), info.Hour);
    EXPECT_EQ(std::stoi(hhmmss.substr(2, 2)), info.Minute);
    EXPECT_EQ(std::stoi(hhmmss.substr(4, 2)), info.Second);
    EXPECT_EQ(std::stoi(ddmmyy.substr(0, 2)), info.Day);
    EXPECT_EQ(std::stoi(ddmmyy.substr(2, 2)), info.Month);
    EXPECT_EQ(2000 + std::stoi(ddmmyy.substr(4, 2)), info.Year);
  }
}

INSTANTIATE_TEST_SUITE_P(RealReceivers, ReceiverTest, testing::ValuesIn(kReceivers),
                         [](const testing::TestParamInfo<Receiver>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
