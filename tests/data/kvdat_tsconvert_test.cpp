// Tests of the timestamp engine's entry on small packet streams: its
// arguments, the packet stores, the failures of the steps it passes on, and
// what the final call writes when fewer than two points are known. (The
// engine on the simulated board's streams: kvdat_tsconvert_board_test.cpp.)
#include "data/kvdat_tsconvert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/kvdat_tspoints.h"
#include "tests/data/timestamp_fixture.h"

namespace {

using ts_test::DataPacket;
using ts_test::GarminSecond;
using ts_test::StatusPackets;

class ConvertTest : public ts_test::EngineTest {
 protected:
  // One call with room for 64 columns (or fewer); the counts are set to -1
  // first.
  int Call(const std::vector<TarlokPacket>& packets, int final = 0, int maxStatus = 2,
           TarlokTimestampStruct* points = nullptr, int maxPoints = 2, int room = 64) {
    nColumns_ = nStatus_ = nPoints_ = error_ = -1;
    static const TarlokPacket none = {};
    return KvTarlokConvertPak2Column(
        final, packets.empty() ? &none : packets.data(), static_cast<int>(packets.size()), columns_,
        room, &nColumns_, status_, maxStatus, &nStatus_, points, maxPoints, &nPoints_, &error_);
  }

  TarlokColumnStruct columns_[64];
  TarlokStatusStruct status_[2];
  int nColumns_ = -1, nStatus_ = -1, nPoints_ = -1, error_ = -1;
};

TEST_F(ConvertTest, NoPacketsAfterTheStartWriteNothing) {
  TarlokTimestampStruct points[2];
  EXPECT_EQ(Call({}, 0, 2, points, 2), 1);
  EXPECT_EQ(error_, 0);
  EXPECT_EQ(nColumns_, 0);
  EXPECT_EQ(nStatus_, 0);
  EXPECT_EQ(nPoints_, 0);
}

TEST_F(ConvertTest, RefusesBadArgumentsBeforeItStoresAnything) {
  const TarlokPacket packet = DataPacket({}, {});
  TarlokColumnStruct columns[4];
  TarlokStatusStruct status[2];
  TarlokTimestampStruct points[2];
  int nc = -1, ns = -1, np = -1;
  struct Case {
    const char* name;
    const TarlokPacket* packets;
    int n;
    TarlokColumnStruct* columns;
    int* nColumns;
    TarlokStatusStruct* status;
    int maxStatus;
    int* nStatus;
    TarlokTimestampStruct* points;
    int maxPoints;
    int error;
  };
  const Case kCases[] = {
      {"NullPackets", nullptr, 1, columns, &nc, status, 2, &ns, points, 2, 45},
      {"NegativeCount", &packet, -1, columns, &nc, status, 2, &ns, points, 2, 45},
      {"NullColumns", &packet, 1, nullptr, &nc, status, 2, &ns, points, 2, 45},
      {"NullColumnCount", &packet, 1, columns, nullptr, status, 2, &ns, points, 2, 45},
      {"NullStatus", &packet, 1, columns, &nc, nullptr, 2, &ns, points, 2, 45},
      {"NullStatusCount", &packet, 1, columns, &nc, status, 2, nullptr, points, 2, 45},
      {"RoomForOneStatusRecord", &packet, 1, columns, &nc, status, 1, &ns, points, 2, 45},
      {"RoomForOnePoint", &packet, 1, columns, &nc, status, 2, &ns, points, 1, 46},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    nc = ns = np = -1;
    int error = -1;
    EXPECT_EQ(KvTarlokConvertPak2Column(0, c.packets, c.n, c.columns, 4, c.nColumns, c.status,
                                        c.maxStatus, c.nStatus, c.points, c.maxPoints, &np, &error),
              0);
    EXPECT_EQ(error, c.error);
    EXPECT_STREQ(KvTarlokMessageText(), c.error == 45
                                            ? "Error bad input to KvTarlokConvertPak2Column\n"
                                            : "Error bad Ts input to KvTarlokConvertPak2Column\n");
    if (c.nColumns != nullptr) {
      EXPECT_EQ(nc, 0);
    }
    EXPECT_EQ(np, 0);
    EXPECT_EQ(run.SamplePacketHeld, 0);
  }
  // Without points out, their room does not matter.
  int error = -1;
  EXPECT_EQ(KvTarlokConvertPak2ColumnNoTs(0, &packet, 1, columns, 4, &nc, status, 2, &ns, &error),
            1);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(run.SamplePacketHeld, 1);
}

TEST_F(ConvertTest, OutsideARunNothingIsTouched) {
  KvTarlokAcqRunFree();
  EXPECT_EQ(Call({DataPacket({}, {})}), 0);
  EXPECT_EQ(error_, 45);
  EXPECT_STREQ(KvTarlokMessageText(), "Error KvTarlokConvertPak2Column called outside a run\n");
  EXPECT_EQ(HelperProcessPackets(0, &error_), 0);
  EXPECT_EQ(error_, 63);
}

// Configuration packets are skipped; a packet of an unknown type ends the
// call, the packets before it staying stored.
TEST_F(ConvertTest, UnknownPacketTypesAreFatal) {
  TarlokPacket config = {}, unknown = {};
  config.Bytes[0] = 0x20;
  unknown.Bytes[0] = 0x35;
  EXPECT_EQ(Call({DataPacket({}, {}), config}), 1);
  EXPECT_EQ(run.SamplePacketHeld, 1);
  EXPECT_EQ(Call({DataPacket({}, {}, 1), unknown, DataPacket({}, {}, 2)}), 0);
  EXPECT_EQ(error_, 48);
  EXPECT_STREQ(KvTarlokMessageText(), "P2C Error unknown input packet type found, fatal !!!\n");
  EXPECT_EQ(nColumns_, 0);
  EXPECT_EQ(run.SamplePacketHeld, 2);
}

// A store that becomes full refuses the call, and every later packet of its
// kind, until the next start.
TEST_F(ConvertTest, AFullPacketStoreRefusesMore) {
  std::vector<TarlokPacket> packets(kKvTarlokSamplePackets, DataPacket({}, {}));
  EXPECT_EQ(Call(packets), 0);
  EXPECT_EQ(error_, 47);
  EXPECT_EQ(std::string(KvTarlokMessageText()),
            "P2C Error internal sample packet array is full (#packets = " +
                std::to_string(kKvTarlokSamplePackets) + ")\n");
  EXPECT_EQ(run.SamplePacketHeld, kKvTarlokSamplePackets);
  EXPECT_EQ(Call({DataPacket({}, {})}), 0);
  EXPECT_EQ(error_, 47);
  EXPECT_EQ(run.SamplePacketHeld, kKvTarlokSamplePackets);

  const std::vector<TarlokPacket> status(kKvTarlokStatusPackets, StatusPackets("\r\n")[0]);
  EXPECT_EQ(Call(status), 0);
  EXPECT_EQ(error_, 47);
  EXPECT_EQ(std::string(KvTarlokMessageText()),
            "P2C Error internal status packet array is full (#packets = " +
                std::to_string(kKvTarlokStatusPackets) + ")\n");
}

// The failure of a step ends the call with the step's code, and its text.
TEST_F(ConvertTest, AFailingStepGivesItsCodeAndText) {
  TarlokPacket broken = DataPacket({}, {});
  broken.Bytes[32] = 0x10;  // the second half is no data half
  testing::internal::CaptureStdout();
  EXPECT_EQ(Call({broken}), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(error_, 51);
  EXPECT_STREQ(KvTarlokMessageText(),
               "TsFillFromSample error 51 = BAD SAMPLE PACKET WITHOUT 2 POINTS\n");

  ASSERT_EQ(KvTarlokAcqRunInit(), 1);
  std::string crowded = GarminSecond("123519", 1);
  for (int i = 0; i < 6; ++i)
    crowded += tarlok_test::Sentence("GPGSA", ",A,3,,,,,,,,,,,,,1.4,1.1,0.9");
  EXPECT_EQ(Call(StatusPackets(crowded)), 0);
  EXPECT_EQ(error_, 59);
  EXPECT_STREQ(
      KvTarlokMessageText(),
      "TsFillFromStatus error 59 = TOO MANY NMEA MESSAGES OR MISSING FIRST NMEA STRING ($GPRMC)\n");

  ASSERT_EQ(KvTarlokAcqRunInit(), 1);
  run.CombinedTsRing.Count = kKvTarlokTsRingSize;
  run.SampleTsRing.Points[0].Valid = kTsFromSample;
  run.SampleTsRing.Points[0].PpsCount = 3;
  run.SampleTsRing.Count = 1;
  run.StatusTsRing.Points[0].Valid = kTsFromStatus;
  run.StatusTsRing.Points[0].PpsCount = 3;
  run.StatusTsRing.Count = 1;
  EXPECT_EQ(Call({}), 0);
  EXPECT_EQ(error_, 70);
  EXPECT_STREQ(KvTarlokMessageText(), "HelperTsCombine error 70 = TS BUFFER FULL WHEN COMBINING\n");
}

// With a single point the samples' times are unknown: the final call writes
// them with the unset marker (a line through the empty TsLeft would put them
// in 1970), and the status record of the one event goes out alone.
TEST_F(ConvertTest, AFinalCallWithOnePointWritesNoTimes) {
  std::vector<TarlokPacket> packets = {DataPacket({0, 0, 0}, {0, 0, 0}, 0),
                                       DataPacket({1, 1, 500}, {1, 1, 0}, 1)};
  for (const TarlokPacket& p :
       StatusPackets(GarminSecond("123520", 1) + GarminSecond("123521", 2))) {
    packets.push_back(p);
  }
  TarlokTimestampStruct points[2];
  ASSERT_EQ(Call(packets, 0, 2, points), 1);
  EXPECT_EQ(nColumns_, 0);
  EXPECT_EQ(run.ValidPoints, 1);
  EXPECT_EQ(run.TsRight.Sample, 2);

  ASSERT_EQ(Call({}, 1, 2, points), 1);
  ASSERT_EQ(nColumns_, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(columns_[i].Sample, i);
    EXPECT_EQ(columns_[i].SampleTime, -12345.0) << i;
    EXPECT_EQ(columns_[i].Channel[7], 100 * (i % 2) + 7);
  }
  EXPECT_EQ(columns_[2].Toggle, 1);
  EXPECT_EQ(columns_[2].GGA, 1);
  EXPECT_EQ(columns_[2].OnBoardCount, 500);
  EXPECT_EQ(nStatus_, 1);
  EXPECT_EQ(status_[0].PpsCount, 1);
  EXPECT_EQ(status_[0].Sample, 0);  // the empty TsLeft's
  EXPECT_EQ(status_[1].PpsCount, -1);
  EXPECT_EQ(status_[1].NmeaCount, 0);
  EXPECT_EQ(run.StatusCount, 0);
  EXPECT_EQ(nPoints_, 2);
  EXPECT_EQ(points[1].Sample, 2);

  ASSERT_EQ(Call({}, 1, 2, points), 1);  // nothing left
  EXPECT_EQ(nColumns_, 0);
  EXPECT_EQ(nStatus_, 0);
  EXPECT_EQ(run.StatusCount, 0);
}

// A final call that brings a point writes every sample on the two points it
// leaves, with the status records of those two (not TsRight's handed out as
// TsLeft's, TsLeft's lost); without room for all of them it takes none.
TEST_F(ConvertTest, AFinalCallThatBringsAPointWritesAllWithTheRecordsOfItsPoints) {
  // PPS events 1, 2 and 3 at samples 2, 4 and 6; event 4's first sentence
  // ends event 3. One call hands all of it over: three combined points wait,
  // and each call takes one.
  std::vector<TarlokPacket> packets = {
      DataPacket({0, 0, 0}, {0, 0, 0}, 0), DataPacket({1, 1, 500}, {1, 1, 0}, 1),
      DataPacket({0, 2, 500}, {0, 2, 0}, 2), DataPacket({1, 3, 500}, {1, 3, 0}, 3),
      DataPacket({1, 3, 0}, {1, 3, 0}, 4)};
  for (const TarlokPacket& p : StatusPackets(GarminSecond("123520", 1) + GarminSecond("123521", 2) +
                                             GarminSecond("123522", 3) + GarminSecond("123523", 4))) {
    packets.push_back(p);
  }
  TarlokTimestampStruct points[2];
  ASSERT_EQ(Call(packets, 0, 2, points), 1);
  ASSERT_EQ(Call({}, 0, 2, points), 1);
  EXPECT_EQ(nColumns_, 4);  // up to event 2's sample

  // Room for the samples up to event 3's, not for the rest.
  ASSERT_EQ(Call({}, 1, 2, points, 2, 4), 0);
  EXPECT_EQ(error_, 65);
  EXPECT_EQ(run.SamplePacketHeld, 3);
  EXPECT_EQ(run.OutputSample, 4);

  ASSERT_EQ(Call({}, 1, 2, points), 1);
  ASSERT_EQ(nColumns_, 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(columns_[i].Sample, 4 + i);
  ASSERT_EQ(nPoints_, 2);
  ASSERT_EQ(nStatus_, 2);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(points[k].PpsCount, 2 + k);
    EXPECT_EQ(status_[k].PpsCount, points[k].PpsCount);
    EXPECT_EQ(status_[k].Sample, points[k].Sample);
  }
  EXPECT_EQ(std::string(status_[0].Sentences[0]).substr(0, 17), "$GPRMC,123521.00,");
  EXPECT_EQ(run.StatusCount, 1);  // event 3's record, the first of what would come next
}

// Calls without room for their stretch move the points on without writing:
// the next call with room writes its stretch with the records of its own two
// points, passing over those of the points in between, also when an earlier
// event has the same 4-bit PPS count as TsLeft's.
TEST_F(ConvertTest, AfterCallsWithoutRoomAStretchGoesOutWithItsOwnRecords) {
  // PPS events 1, 2, 17 and 18 (4-bit counts 1, 2, 1, 2) at samples 2, 4, 6
  // and 8; event 19's first sentence ends event 18.
  std::vector<TarlokPacket> packets = {
      DataPacket({0, 0, 0}, {0, 0, 0}, 0),   DataPacket({1, 1, 500}, {1, 1, 0}, 1),
      DataPacket({0, 2, 500}, {0, 2, 0}, 2), DataPacket({1, 1, 500}, {1, 1, 0}, 3),
      DataPacket({0, 2, 500}, {0, 2, 0}, 4), DataPacket({0, 2, 0}, {0, 2, 0}, 5)};
  for (const TarlokPacket& p :
       StatusPackets(GarminSecond("123520", 1) + GarminSecond("123521", 2) +
                     GarminSecond("123522", 17) + GarminSecond("123523", 18) +
                     GarminSecond("123524", 19))) {
    packets.push_back(p);
  }
  TarlokTimestampStruct points[2];
  ASSERT_EQ(Call(packets, 0, 2, points, 2, 0), 1);  // the first point
  for (int k = 0; k < 2; ++k) {                       // the second and third
    EXPECT_EQ(Call({}, 0, 2, points, 2, 0), 0);
    EXPECT_EQ(error_, 65);
  }
  ASSERT_EQ(Call({}, 0, 2, points), 1);  // the fourth, with room
  EXPECT_EQ(nColumns_, 8);
  ASSERT_EQ(nPoints_, 2);
  ASSERT_EQ(nStatus_, 2);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(points[k].Sample, 6 + 2 * k);
    EXPECT_EQ(status_[k].PpsCount, points[k].PpsCount);
    EXPECT_EQ(std::string(status_[k].Sentences[0]).substr(0, 13), k == 0 ? "$GPRMC,123522" : "$GPRMC,123523");
    EXPECT_EQ(status_[k].Nmea.Time, points[k].PpsTime);
  }
}

}  // namespace
