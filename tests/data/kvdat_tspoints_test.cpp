// Tests of the timestamp engine's steps: sample points from DATA packets,
// status points from the NMEA events of STATUS packets, their pairing, and
// the time of a sample between two points.
#include "data/kvdat_tspoints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "data/kvdat_nmea_stream.h"
#include "data/kvdat_serial_ring.h"
#include "tests/data/timestamp_fixture.h"

namespace {

using tarlok_test::Block;
using tarlok_test::Sentence;
using ts_test::DataPacket;
using ts_test::GarminSecond;
using ts_test::Half;
using ts_test::StatusPackets;

// --- pure arithmetic -------------------------------------------------------------

TEST(TsComparePps, OrdersCountsOnTheCircleOf16) {
  struct Case {
    int sample, status, result;
  };
  const Case kCases[] = {{3, 3, 0},  {-1, 5, 3}, {5, -1, -3}, {14, 1, 1}, {1, 14, -1}, {2, 4, 1},
                         {4, 2, -1}, {0, 8, 2},  {8, 0, -2},  {1, 6, 2},  {15, 0, 1},  {0, 15, -1}};
  for (const Case& c : kCases) {
    EXPECT_EQ(TsComparePps(c.sample, c.status), c.result) << c.sample << " vs " << c.status;
  }
}

TEST(KvDatInterpolate, RefusesPointsCloserThanOneHundredThousandth) {
  double y = 7.0;
  EXPECT_EQ(KvDatInterpolate(0.0, 1.0, 0.00001, 2.0, 0.000005, &y), 1);
  EXPECT_DOUBLE_EQ(y, 1.5);
  y = 7.0;
  EXPECT_EQ(KvDatInterpolate(0.0, 1.0, 0.000009, 2.0, 0.0, &y), 0);
  EXPECT_EQ(KvDatInterpolate(0.0, 1.0, -0.000009, 2.0, 0.0, &y), 0);
  EXPECT_EQ(y, 7.0);
  EXPECT_EQ(KvDatInterpolate(0.0, 1.0, 1.0, 2.0, 0.5, nullptr), 0);

  EXPECT_EQ(KvDatLinearMap(2.0, 1.0, 10.0, 4.0, &y), 1);
  EXPECT_EQ(y, 16.0);  // (4 - 1) x 2 + 10
  EXPECT_EQ(KvDatLinearMap(2.0, 1.0, 10.0, 4.0, nullptr), 0);
}

TEST(ComputeTime, LiesOnTheLineThroughTwoPoints) {
  TarlokTimestampStruct left, right;
  KvDatTimestampInit(&left);
  KvDatTimestampInit(&right);
  left.Sample = 1000;
  left.TotalTime = 100.0;
  right.Sample = 2000;
  right.TotalTime = 101.0;
  double t = 0.0;
  EXPECT_EQ(ComputeTime(&left, &right, 1500, &t), 1);
  EXPECT_DOUBLE_EQ(t, 100.5);
  EXPECT_EQ(ComputeTime(&left, &right, 2500, &t), 1);  // beyond TsRight: extrapolated
  EXPECT_DOUBLE_EQ(t, 101.5);
  EXPECT_EQ(ComputeTime(&left, &right, 500, nullptr), 1);

  t = 3.0;
  EXPECT_EQ(ComputeTime(&left, &left, 1500, &t), 0);  // same sample number
  EXPECT_EQ(t, 3.0);
  EXPECT_EQ(ComputeTime(nullptr, &right, 1500, &t), 0);
  EXPECT_STREQ(KvTarlokMessageText(), "ComputeTime had invalid inputs\n");
  EXPECT_EQ(t, 3.0);

  EXPECT_EQ(ComputeTimeFromRate(1000.0, 0.5, 7, &t), 1);
  EXPECT_EQ(t, 1003.5);
  EXPECT_EQ(ComputeTimeFromRate(1000.0, 0.5, 7, nullptr), 1);
}

// The line through two combined points is worked out from their event times
// and delays, which doubles hold far more finely than the sums near today's
// dates; only the final time is rounded.
TEST(ComputeTime, RoundsOnlyTheFinalSum) {
  TarlokTimestampStruct left, right;
  KvDatTimestampInit(&left);
  KvDatTimestampInit(&right);
  left.Valid = right.Valid = kTsFromSample | kTsFromStatus;
  left.Sample = 9766;
  left.PpsTime = 1625402120.0;
  left.ExtraSec = 35 / 1250000.0;
  right.Sample = 19532;  // 9766 samples of 102.4 us later
  right.PpsTime = 1625402121.0;
  right.ExtraSec = left.ExtraSec + 0.0000384;
  left.TotalTime = left.PpsTime + left.ExtraSec;
  right.TotalTime = right.PpsTime + right.ExtraSec;
  for (int sample : {0, 3000, 15000, 40000}) {
    double t = 0.0;
    ASSERT_EQ(ComputeTime(&left, &right, sample, &t), 1);
    const long double exact = static_cast<long double>(left.PpsTime) + left.ExtraSec +
                              (sample - 9766.0L) *
                                  ((right.PpsTime - left.PpsTime) +
                                   static_cast<long double>(right.ExtraSec) - left.ExtraSec) /
                                  (19532 - 9766);
    EXPECT_LE(std::fabs(static_cast<long double>(t) - exact), (std::nextafter(t, 2 * t) - t) / 2.0)
        << sample;
  }
}

// --- sample points ---------------------------------------------------------------

struct SamplePoint {
  int sample, pps, obc;
};

struct SampleCase {
  const char* name;
  bool firstPpsOfRun;  // the decoder has not taken its base yet
  std::vector<std::pair<Half, Half>> packets;
  std::vector<SamplePoint> points;
  const char* message;  // left in the message text, "" for none
};

void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }

class SamplePointTest : public ts_test::EngineTest,
                        public testing::WithParamInterface<SampleCase> {};

TEST_P(SamplePointTest, MakesAPointWhereTheToggleChanges) {
  const SampleCase& c = GetParam();
  if (c.firstPpsOfRun) KvDatResetCounters(1, 1);
  KvTarlokMessageSet("");
  int j = 0;
  for (const auto& [first, second] : c.packets) {
    const TarlokPacket packet = DataPacket(first, second, j++);
    int error = -1;
    ASSERT_EQ(TsFillFromSample(&packet, &error), 1);
    EXPECT_EQ(error, 0);
  }
  EXPECT_EQ(run.SampleNumber, 2 * j);
  const KvTarlokTsRing& ring = run.SampleTsRing;
  ASSERT_EQ(ring.Count, static_cast<int>(c.points.size()));
  for (size_t i = 0; i < c.points.size(); ++i) {
    const TarlokTimestampStruct& p = ring.Points[i];
    EXPECT_EQ(p.Valid, kTsFromSample) << i;
    EXPECT_EQ(p.Sample, c.points[i].sample) << i;
    EXPECT_EQ(p.PpsCount, c.points[i].pps) << i;
    EXPECT_EQ(p.ObcCount, c.points[i].obc) << i;
    EXPECT_DOUBLE_EQ(p.ExtraSec, c.points[i].obc / 1250000.0) << i;
  }
  EXPECT_STREQ(KvTarlokMessageText(), c.message);
}

const SampleCase kSampleCases[] = {
    {"FirstSampleOfTheRunNeverMakesAPoint", false, {{{1, 0, 100}, {1, 0, 0}}}, {}, ""},
    {"ToggleChangeAtTheThirdSample",
     false,
     {{{0, 0, 0}, {0, 0, 0}}, {{1, 1, 300}, {1, 1, 0}}},
     {{2, 1, 300}},
     ""},
    // A zero count after a sample whose count was 5000 is extended by one
    // sample period (1250 ticks at 1 ms).
    {"ZeroCountExtendsThePreviousOne",
     false,
     {{{0, 0, 0}, {1, 1, 5000}}, {{0, 2, 0}, {0, 2, 0}}},
     {{1, 1, 5000}, {2, 2, 6250}},
     ""},
    // The same GGA as the sample before counts one on: 15 becomes 0, which
    // equals the count of the last point (none yet: 0), with a warning.
    {"UnchangedGgaCountsOnAndWraps",
     false,
     {{{0, 15, 0}, {1, 15, 200}}},
     {{1, 0, 200}},
     "*** WARNING: Sample TS PpsCount 0 unchanged from last OBC. TS[0]\n"},
    // The run's first PPS lost its count to the decoder's base: its delay after
    // the edge is unknown, so it is no point; the next PPS counts 1 as its
    // event does.
    {"FirstPpsOfTheRunIsNoPoint",
     true,
     {{{0, 0, 0}, {1, 0, 777}}, {{1, 0, 0}, {0, 1, 900}}},
     {{3, 1, 900}},
     ""},
};

INSTANTIATE_TEST_SUITE_P(TsFillFromSample, SamplePointTest, testing::ValuesIn(kSampleCases),
                         [](const testing::TestParamInfo<SampleCase>& info) {
                           return info.param.name;
                         });

class SampleFaultTest : public ts_test::EngineTest {};

TEST_F(SampleFaultTest, RefusesWhatGivesNoTwoSamplesAndAFullRing) {
  int error = -1;
  EXPECT_EQ(TsFillFromSample(nullptr, &error), 0);
  EXPECT_EQ(error, 49);
  EXPECT_STREQ(KvTarlokMessageText(), "Bad argument\n");

  TarlokPacket packet = DataPacket({0, 0, 0}, {0, 0, 0});
  packet.Bytes[32] = 0x11;  // the second half is no data half
  testing::internal::CaptureStdout();
  EXPECT_EQ(TsFillFromSample(&packet, &error), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(error, 51);
  EXPECT_STREQ(KvTarlokMessageText(),
               "TsFillFromSample Processing sample packet failed, error 17, nsamples 0\n");
  EXPECT_EQ(run.SampleNumber, 0);

  run.SampleTsRing.Points[0].Valid = kTsFromSample;
  run.SampleTsRing.Points[0].PpsCount = 9;
  const TarlokPacket first = DataPacket({0, 0, 0}, {0, 0, 0}, 0);
  const TarlokPacket second = DataPacket({1, 4, 10}, {1, 4, 0}, 1);
  EXPECT_EQ(TsFillFromSample(&first, &error), 1);
  EXPECT_EQ(TsFillFromSample(&second, &error), 0);
  EXPECT_EQ(error, 52);
  EXPECT_STREQ(
      KvTarlokMessageText(),
      "*** ERROR: Sample TS array is full. old PpsCount 9, new PpsCount 4. Valid 0x01 TS[0]\n");
  EXPECT_EQ(TsToggleChanged(1, nullptr), 0);
}

// --- status points ----------------------------------------------------------------

class StatusPointTest : public ts_test::EngineTest {
 protected:
  // Feeds the STATUS packets of a text; the code of the first failure, or 0.
  int Feed(const std::string& text) {
    for (const TarlokPacket& p : StatusPackets(text)) {
      int error = -1;
      if (!TsFillFromStatus(&p, &error)) return error;
      EXPECT_EQ(error, 0);
    }
    return 0;
  }
  static double Utc(int h, int m, int s) {
    return 1625356800.0 + h * 3600 + m * 60 + s;
  }  // on 2021-07-04
};

// Each finished event becomes a point and a record with the readings of the
// block that opened it, not of the block that finishes it.
TEST_F(StatusPointTest, AFinishedEventCarriesItsTimeAndItsOwnBlock) {
  ASSERT_EQ(Feed(GarminSecond("123519", 17, 0x11) + GarminSecond("123520", 18, 0x12) +
                 GarminSecond("123521", 19, 0x13)),
            0);
  const KvTarlokTsRing& ring = run.StatusTsRing;
  ASSERT_EQ(ring.Count, 2);  // the third event is still open
  ASSERT_EQ(run.StatusCount, 2);
  for (int e = 0; e < 2; ++e) {
    SCOPED_TRACE(e);
    const TarlokTimestampStruct& p = ring.Points[e];
    EXPECT_EQ(p.Valid, kTsFromStatus);
    EXPECT_EQ(p.PpsCount, 1 + e);  // 17 and 18 modulo 16
    EXPECT_EQ(p.PpsTime, Utc(12, 35, 19 + e));
    EXPECT_EQ(p.Sat, 8);
    EXPECT_EQ(p.Pwr, 1);
    EXPECT_EQ(p.Temp, (0x11 + e) << 8);
    const TarlokStatusStruct& r = run.StatusArray[e];
    EXPECT_EQ(r.PpsCount, 1 + e);
    EXPECT_EQ(r.Sample, 0);
    EXPECT_EQ(r.RawTemp, (0x11 + e) << 8);
    EXPECT_EQ(r.DramFlags, 0x06);
    EXPECT_EQ(r.NmeaCount, 2);
    EXPECT_EQ(r.Nmea.Time, p.PpsTime);
    EXPECT_EQ(std::string(r.Sentences[1]).substr(0, 6), "$GPGGA");
    EXPECT_EQ(r.Sentences[2][0], '\0');
  }
  EXPECT_EQ(run.TsGroupKey, 19);
  EXPECT_EQ(run.TsGroupCount, 2);
}

TEST_F(StatusPointTest, SentencesBeforeTheFirstBlockAreReplaced) {
  const std::string gga =
      Sentence("GPGGA", ",123518.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
  ASSERT_EQ(Feed(gga + gga + GarminSecond("123519", 1) + GarminSecond("123520", 2)), 0);
  ASSERT_EQ(run.StatusCount, 1);
  EXPECT_EQ(run.StatusArray[0].NmeaCount, 2);
  EXPECT_EQ(run.StatusArray[0].Nmea.Time, Utc(12, 35, 19));
}

// An eighth sentence without a block in one event is refused; the group keeps
// its seven. Sentences the GPS model does not send (proprietary ones) are
// dropped and do not count.
TEST_F(StatusPointTest, SevenSentencesAnEventAndProprietaryOnesDoNotCount) {
  std::string second = GarminSecond("123519", 1);
  for (int i = 0; i < 6; ++i) second += Sentence("PGRME", ",7.6,M,41.7,M,42.4,M");
  second += Sentence("GPGSA", ",A,3,02,05,11,12,18,20,25,29,,,,,1.4,1.1,0.9");
  ASSERT_EQ(Feed(second + GarminSecond("123520", 2)), 0);
  ASSERT_EQ(run.StatusCount, 1);
  EXPECT_EQ(run.StatusArray[0].NmeaCount, 3);

  std::string crowded;
  for (int i = 0; i < 5; ++i)
    crowded += Sentence("GPGSA", ",A,3,02,05,11,12,18,20,25,29,,,,,1.4,1.1,0.9");
  EXPECT_EQ(Feed(crowded), 0);  // seven now
  EXPECT_EQ(Feed(Sentence("GPGSA", ",A,3,,,,,,,,,,,,,1.4,1.1,0.9")), 59);
  EXPECT_STREQ(KvTarlokMessageText(),
               "KVDAT KvDatUsbSerialParseBuffer too many NMEA messages per second, expecting 2, "
               "got at least 7");
  EXPECT_EQ(run.TsGroupCount, 7);
}

// An event whose sentences give no date has no usable time: it makes neither
// a point nor a record (its GGA alone would read as a time in 1970). A keyed
// sentence that is refused still opens its event, so that the event's other
// sentences do not join the event before.
TEST_F(StatusPointTest, AnEventWithoutDateMakesNoPoint) {
  std::string refusedKeyed = GarminSecond("123520", 2);
  const size_t star = refusedKeyed.find('*');
  refusedKeyed[star + 1] = refusedKeyed[star + 1] == '0' ? '1' : '0';  // a wrong checksum
  ASSERT_EQ(Feed(GarminSecond("123519", 1) + refusedKeyed + GarminSecond("123521", 3) +
                 GarminSecond("123522", 4)),
            0);
  ASSERT_EQ(run.StatusTsRing.Count, 2);
  EXPECT_EQ(run.StatusTsRing.Points[0].PpsCount, 1);
  EXPECT_EQ(run.StatusTsRing.Points[1].PpsCount, 3);
  ASSERT_EQ(run.StatusCount, 2);
  EXPECT_EQ(run.StatusArray[0].NmeaCount, 2);
  EXPECT_EQ(run.StatusArray[1].PpsCount, 3);
}

// The sentences are taken out before the room in the ring is checked: a ring
// left almost full (here by sentences of no interest) is emptied by the next
// packet instead of refusing it and every later one.
TEST_F(StatusPointTest, ParsesBeforeItChecksTheRoom) {
  const std::string filler = Sentence("PGRMV", ",-2.5,-1.1,0.3");
  std::string text;
  while (text.size() + filler.size() < kSerialBufferSize - 90) text += filler;
  for (char c : text) KvDatSerialBufferPut(c);
  ASSERT_LT(KvDatSerialBufferFree(), 63 * 2);
  EXPECT_EQ(Feed(GarminSecond("123519", 1)), 0);
  EXPECT_LT(KvDatSerialBufferCount(), 63);
}

TEST_F(StatusPointTest, RefusesBadPacketsAndFullStores) {
  int error = -1;
  EXPECT_EQ(TsFillFromStatus(nullptr, &error), 0);
  EXPECT_EQ(error, 54);
  EXPECT_STREQ(KvTarlokMessageText(), "TsFillFromStatus error: Must supply a valid packet\n");

  const TarlokPacket data = DataPacket({0, 0, 0}, {0, 0, 0});
  testing::internal::CaptureStdout();
  EXPECT_EQ(TsFillFromStatus(&data, &error), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(error, 17);
  EXPECT_STREQ(KvTarlokMessageText(), "TsFillFromStatus KvDatUsbSerialFillBuffer error 17, ok 0\n");

  // The status ring's slot is still taken.
  run.StatusTsRing.Points[0].Valid = kTsFromStatus;
  run.StatusTsRing.Points[0].PpsCount = 12;
  EXPECT_EQ(Feed(GarminSecond("123519", 1) + GarminSecond("123520", 2)), 56);
  EXPECT_STREQ(
      KvTarlokMessageText(),
      "*** ERROR: Status TS array is full. old PpsCount 12, new PpsCount 1. Valid 0x04 TS[0]\n");
  EXPECT_EQ(run.StatusCount, 0);
}

TEST_F(StatusPointTest, TheThousandthRecordFillsTheStore) {
  run.StatusCount = 999;
  run.StatusWrite = 999;
  EXPECT_EQ(Feed(GarminSecond("123519", 1) + GarminSecond("123520", 2)), 57);
  EXPECT_STREQ(KvTarlokMessageText(),
               "***** ERROR: KvTarlok Status Array Full in TsFillFromStatus **** 1000\n");
  EXPECT_EQ(run.StatusCount, 1000);  // stored all the same
  EXPECT_EQ(run.StatusArray[999].PpsCount, 1);
  EXPECT_EQ(run.StatusTsRing.Count, 1);

  EXPECT_EQ(Feed(GarminSecond("123521", 3)), 57);  // finishes event 2: nothing stored
  EXPECT_EQ(run.StatusCount, 1000);
  EXPECT_EQ(run.StatusTsRing.Count, 1);
}

// --- pairing and taking points ----------------------------------------------------

class CombineTest : public ts_test::EngineTest {
 protected:
  void AddSample(int pps, int sample, int obc) {
    KvTarlokTsRing& r = run.SampleTsRing;
    TarlokTimestampStruct& p = r.Points[r.Write++];
    p.Valid = kTsFromSample;
    p.PpsCount = pps;
    p.Sample = sample;
    p.ObcCount = obc;
    p.ExtraSec = obc / 1250000.0;
    ++r.Count;
  }
  void AddStatus(int pps, double time) {
    KvTarlokTsRing& r = run.StatusTsRing;
    TarlokTimestampStruct& p = r.Points[r.Write++];
    p.Valid = kTsFromStatus;
    p.PpsCount = pps;
    p.PpsTime = time;
    p.Sat = 8;
    p.Pwr = 1;
    p.Temp = 0x1900;
    ++r.Count;
    KvDatStatusRecordInit(&run.StatusArray[run.StatusWrite]);
    run.StatusArray[run.StatusWrite++].PpsCount = pps;
    ++run.StatusCount;
  }
};

TEST_F(CombineTest, PairsEqualCountsAndDropsThePointThatIsBehind) {
  AddStatus(0, 999.0);  // its event has no sample point: dropped with its record
  AddSample(1, 100, 1250);
  AddStatus(1, 1000.0);
  AddSample(2, 1100, 2500);
  AddSample(3, 2100, 0);  // its event has no status point
  AddSample(4, 3100, 625);
  AddStatus(4, 1003.0);
  int error = -1;
  ASSERT_EQ(HelperTsCombine(&error), 1);
  EXPECT_EQ(error, 0);
  const KvTarlokTsRing& c = run.CombinedTsRing;
  ASSERT_EQ(c.Count, 2);
  EXPECT_EQ(c.Points[0].Valid, 5);
  EXPECT_EQ(c.Points[0].Sample, 100);
  EXPECT_EQ(c.Points[0].PpsTime, 1000.0);
  EXPECT_DOUBLE_EQ(c.Points[0].TotalTime, 1000.001);
  EXPECT_EQ(c.Points[0].Temp, 0x1900);
  EXPECT_EQ(c.Points[1].Sample, 3100);
  EXPECT_DOUBLE_EQ(c.Points[1].TotalTime, 1003.0005);
  EXPECT_EQ(run.StatusCount, 2);  // the records of events 1 and 4
  EXPECT_EQ(run.StatusArray[run.StatusRead].PpsCount, 1);
  EXPECT_EQ(run.SampleTsRing.Count, 0);
  EXPECT_EQ(run.StatusTsRing.Count, 0);
  EXPECT_EQ(run.SampleTsRing.Points[0].Valid, 0);  // slots cleared
}

// A status point without its sample point goes with its own record, not
// with the oldest one, which belongs to a combined point.
TEST_F(CombineTest, ADroppedStatusPointTakesItsOwnRecord) {
  AddSample(1, 100, 10);
  AddStatus(1, 1000.0);
  int error = -1;
  ASSERT_EQ(HelperTsCombine(&error), 1);
  AddStatus(2, 1001.0);  // its PPS sample was lost
  AddStatus(3, 1002.0);
  AddSample(3, 2100, 10);
  AddStatus(4, 1003.0);
  ASSERT_EQ(HelperTsCombine(&error), 1);
  ASSERT_EQ(run.CombinedTsRing.Count, 2);
  ASSERT_EQ(run.StatusCount, 3);
  std::vector<int> records;
  for (int k = 0, i = run.StatusRead; k < run.StatusCount;
       ++k, i = (i + 1) % kKvTarlokStatusRecords) {
    records.push_back(run.StatusArray[i].PpsCount);
  }
  EXPECT_EQ(records, (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(run.StatusWrite, (run.StatusRead + 3) % kKvTarlokStatusRecords);
}

TEST_F(CombineTest, ReportsTheLastPointOfAKindDropped) {
  AddSample(2, 100, 10);
  AddStatus(3, 1000.0);
  int error = -1;
  EXPECT_EQ(HelperTsCombine(&error), 1);
  EXPECT_EQ(error, 68);
  EXPECT_STREQ(KvTarlokMessageText(),
               "TsCombine Can't update Sample PpsCount 2 to match Status PpsCount 3\n");
  EXPECT_EQ(run.StatusTsRing.Count, 1);

  AddSample(5, 1100, 10);  // now the status point (3) is behind
  EXPECT_EQ(HelperTsCombine(&error), 1);
  EXPECT_EQ(error, 69);
  EXPECT_STREQ(KvTarlokMessageText(),
               "TsCombine Can't update Status PpsCount 3 to match Sample PpsCount 5\n");
  EXPECT_EQ(run.StatusCount, 0);
  EXPECT_EQ(run.SampleTsRing.Count, 1);
}

TEST_F(CombineTest, AFullCombinedRingRefusesMore) {
  run.CombinedTsRing.Count = 999;
  run.CombinedTsRing.Write = 999;
  AddSample(1, 100, 10);
  AddStatus(1, 1000.0);
  AddSample(2, 1100, 10);
  AddStatus(2, 1001.0);
  int error = -1;
  EXPECT_EQ(HelperTsCombine(&error), 0);
  EXPECT_EQ(error, 70);
  EXPECT_STREQ(KvTarlokMessageText(), "TsCombine Error: Internal timestamp buffer overflow\n");
  EXPECT_EQ(run.CombinedTsRing.Count, 1000);
  EXPECT_EQ(run.SampleTsRing.Count, 1);  // the second pair waits
  EXPECT_EQ(HelperTsCombine(&error), 0);
  EXPECT_EQ(run.SampleTsRing.Count, 1);
}

TEST_F(CombineTest, TakesOneCombinedPointAtATime) {
  int error = -1;
  EXPECT_EQ(TimestampProcessValid(&error), 0);
  EXPECT_EQ(error, 61);
  EXPECT_STREQ(KvTarlokMessageText(), "TimestampProcessValid no valid TS\n");

  AddSample(1, 100, 10);
  AddStatus(1, 1000.0);
  AddSample(2, 1100, 20);
  AddStatus(2, 1001.0);
  ASSERT_EQ(HelperTsCombine(&error), 1);
  EXPECT_EQ(TimestampProcessValid(&error), 1);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(run.ValidPoints, 1);
  EXPECT_EQ(run.TsRight.Sample, 100);
  EXPECT_EQ(run.TsLeft.Valid, 0);
  EXPECT_EQ(TimestampProcessValid(&error), 1);
  EXPECT_EQ(run.ValidPoints, 2);
  EXPECT_EQ(run.TsLeft.Sample, 100);
  EXPECT_EQ(run.TsRight.Sample, 1100);
  EXPECT_EQ(run.CombinedTsRing.Count, 0);
  EXPECT_EQ(run.CombinedTsRing.Points[1].Valid, 0);
}

}  // namespace
