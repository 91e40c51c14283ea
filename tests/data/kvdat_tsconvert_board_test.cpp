// The timestamp engine on the simulated board's packet streams, under the
// virtual clock: the board is opened and started through the device library
// as a host would, its packets are read in polls and handed to the engine,
// and every sample's time is held against the time at which the board took
// it, which must agree within one tick of the on-board counter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "data/kvdat_acqrun.h"
#include "data/kvdat_time.h"
#include "data/kvdat_tsconvert.h"
#include "device/kvtarlok_board.h"
#include "device/kvtarlok_command.h"
#include "device/kvtarlok_read.h"
#include "platform/usb_recorder.h"
#include "sim/board_firmware.h"
#include "sim/bus.h"
#include "tests/support/test_support.h"

namespace {

constexpr double kTick = 1.0 / 1250000.0;  // one count of the on-board counter
constexpr double kTopRate = 9765.625;
constexpr int kTarl04 = 20;
constexpr int kTarl08 = 24;
constexpr int kTrimble = 1;
constexpr int kOncore = 2;
constexpr int kPcTime = 3;
constexpr int kGarmin = 4;
constexpr int kTcxo = 5;

// What one conversion call wrote.
struct Call {
  int error = 0;
  int columns = 0;
  int status = 0;
  int points = 0;
  TarlokStatusStruct statusOut[2];
  TarlokTimestampStruct pointsOut[2];
};

// The pattern signal's value of channel c in sample i.
int PatternValue(std::uint64_t i, int c) {
  const auto raw = static_cast<std::uint32_t>((i * 8 + static_cast<std::uint64_t>(c)) & 0xFFFFFF);
  return static_cast<std::int32_t>(raw << 8) >> 8;
}

class TsBoardTest : public testing::Test {
 protected:
  TsBoardTest() : columns_(2 * kKvTarlokSamplePackets) { pl::rec::SetPayloadLimit(0x86, 0); }
  ~TsBoardTest() override {
    if (device_ != nullptr) {
      int error = -1;
      EXPECT_EQ(KvTarlokStop(device_, &error), 1);
      KvTarlokClose(device_);
    }
    if (!HasFailure()) {
      EXPECT_EQ(bus_->AllViolations(), std::vector<std::string>{});
    }
  }

  // Opens and starts a board whose analog inputs see the pattern signal. On
  // this clock the board boots and starts on whole milliseconds, and the PPS
  // edges lie on whole seconds (or, from the on-board oscillator, on whole
  // milliseconds too): the delay of every PPS sample would be a whole number
  // of counter ticks, whose truncation wavers by a tick from edge to edge.
  // The start is put off by a fraction of a tick (phase), as against a real
  // PPS; phase 0 keeps the whole ticks.
  void OpenAndStart(sim::BoardConfig config, int gps, double rate, int model = kTarl04,
                    double phase = 0.3e-6) {
    config.signal = sim::Signal::Pattern;
    config.model = model;
    node_ = bus_->AddBoard(config);
    int error = -1;
    device_ = KvTarlokOpen("KvTarlok0", model, gps, 0, rate, nullptr, &error);
    ASSERT_NE(device_, nullptr);
    ASSERT_EQ(error, 0);
    Clock().Advance(phase);
    ASSERT_EQ(KvTarlokStart(device_, &error), 1);
  }
  sim::BoardFirmware& Board() { return *bus_->Firmware(node_); }
  pl::VirtualClock& Clock() { return clock_.clock(); }
  double Now() { return Clock().Now(); }

  // Hands a block of packets to the engine with room for `room_` columns and
  // keeps what it wrote; failures are kept in failures_.
  void Convert(const TarlokPacket* packets, int n, int final) {
    Call call;
    call.error = -1;
    const int result = KvTarlokConvertPak2Column(final, packets, n, columns_.data(), room_,
                                                 &call.columns, call.statusOut, 2, &call.status,
                                                 call.pointsOut, 2, &call.points, &call.error);
    if (result != 1) {
      failures_.push_back(call.error);
      EXPECT_EQ(call.columns, 0);
      return;
    }
    EXPECT_EQ(call.error, 0);
    written_.insert(written_.end(), columns_.begin(), columns_.begin() + call.columns);
    if (call.columns > 0) calls_.push_back(call);
  }

  // Polls the board every 0.1 s of the clock until `until`, in reads of up
  // to 255 packets, each handed to the engine as it comes; `beforePoll` runs
  // before each poll.
  template <class F>
  void StreamUntil(double until, F beforePoll) {
    std::vector<TarlokPacket> buffer(kKvTarlokPacketsPerRead);
    while (Now() < until) {
      beforePoll();
      Clock().Advance(0.1);
      unsigned long got = 0;
      do {
        int error = -1;
        KvTarlokGetDataAsPackets(device_, buffer[0].Bytes, kKvTarlokPacketsPerRead, &got, &error);
        ASSERT_EQ(error, 0);
        for (unsigned long i = 0; i < got; ++i) dataPackets_ += (buffer[i].Bytes[0] & 0xF0) == 0;
        Convert(buffer.data(), static_cast<int>(got), 0);
      } while (got == kKvTarlokPacketsPerRead);
    }
  }
  void StreamUntil(double until) {
    StreamUntil(until, [] {});
  }
  void Finish() {
    const TarlokPacket none = {};
    Convert(&none, 0, 1);
  }

  // Every sample of the run was written once, in order, with its channels and
  // with the time at which the board took it (plus offset) within one counter
  // tick, beyond the rounding of the two doubles compared (half a step of a
  // double each). betweenPoints: only the samples between the first and the
  // last point that bound a stretch are held to this.
  void ExpectBoardTimes(double offset = 0.0, int channels = 4, bool betweenPoints = false) {
    const double epoch = Board().Config().utcEpoch;
    ASSERT_EQ(written_.size(), 2 * dataPackets_) << "samples written";
    ASSERT_FALSE(calls_.empty());
    const size_t first =
        betweenPoints ? static_cast<size_t>(calls_.front().pointsOut[0].Sample) : 0;
    const size_t last =
        betweenPoints ? static_cast<size_t>(calls_.back().pointsOut[1].Sample) : written_.size();
    for (size_t i = 0; i < written_.size(); ++i) {
      const TarlokColumnStruct& c = written_[i];
      ASSERT_EQ(c.Sample, static_cast<int>(i));
      for (int ch = 0; ch < 8; ++ch) {
        ASSERT_EQ(c.Channel[ch], ch < channels ? PatternValue(i, ch) : 0) << "sample " << i;
      }
      if (i < first || i > last) continue;
      const double expected = Board().SampleClockTime(i) + epoch + offset;
      ASSERT_NEAR(c.SampleTime, expected,
                  kTick + (std::nextafter(expected, 2 * expected) - expected))
          << "sample " << i;
    }
  }

  // Each call that brought a point wrote the samples up to its TsRight
  // (rounded up to even), and the stretches follow each other: the two points
  // out bound the stretch, each with the status record of its own event.
  void ExpectStretches(std::uint16_t tempRaw = 0x1900) {
    size_t total = 0;
    for (size_t j = 0; j + 1 < calls_.size(); ++j) {
      SCOPED_TRACE(j);
      const Call& c = calls_[j];
      total += static_cast<size_t>(c.columns);
      ASSERT_EQ(c.points, 2);
      const TarlokTimestampStruct& right = c.pointsOut[1];
      EXPECT_EQ(total, static_cast<size_t>((right.Sample + 1) / 2 * 2));
      if (j > 0) {
        EXPECT_EQ(c.pointsOut[0].Sample, calls_[j - 1].pointsOut[1].Sample);
      }
      ASSERT_EQ(c.status, 2);
      for (int k = 0; k < 2; ++k) {
        const TarlokTimestampStruct& p = c.pointsOut[k];
        const TarlokStatusStruct& s = c.statusOut[k];
        EXPECT_EQ(p.Valid, 5);
        EXPECT_EQ(p.TotalTime, p.PpsTime + p.ExtraSec);
        EXPECT_EQ(s.PpsCount, p.PpsCount);
        EXPECT_EQ(s.Sample, p.Sample);
        EXPECT_EQ(s.Nmea.Time, p.PpsTime);
        EXPECT_EQ(s.VoltageGood, 1);
        EXPECT_EQ(s.RawTemp, tempRaw);
        EXPECT_EQ(p.Temp, tempRaw);
      }
    }
  }

  tarlok_test::ScopedTempDir dir_;  // a decoding failure would log there
  tarlok_test::ScopedVirtualClock clock_{1625402118.0};
  sim::ScopedBus bus_;
  std::uint32_t node_ = 0;
  KvTarlokDevice* device_ = nullptr;
  std::vector<TarlokColumnStruct> columns_;
  int room_ = 2 * kKvTarlokSamplePackets;
  std::vector<TarlokColumnStruct> written_;
  std::vector<Call> calls_;
  std::vector<int> failures_;
  size_t dataPackets_ = 0;
};

// --- receivers ---------------------------------------------------------------------

struct ReceiverCase {
  const char* name;
  sim::Receiver receiver;
  int gps;
  int model;
  double rate;
  double seconds;
  void (*adjust)(sim::BoardConfig&);  // fault knobs; may be null
};

void PrintTo(const ReceiverCase& c, std::ostream* os) { *os << c.name; }

class TsReceiverTest : public TsBoardTest, public testing::WithParamInterface<ReceiverCase> {};

TEST_P(TsReceiverTest, EverySampleGetsTheTimeTheBoardTookItAt) {
  const ReceiverCase& c = GetParam();
  sim::BoardConfig config;
  config.receiver = c.receiver;
  if (c.adjust != nullptr) c.adjust(config);
  OpenAndStart(config, c.gps, c.rate, c.model);
  StreamUntil(Now() + c.seconds);
  Finish();
  EXPECT_EQ(failures_, std::vector<int>{});
  ExpectBoardTimes(0.0, c.model == kTarl08 ? 8 : 4);
  ExpectStretches();
  EXPECT_GE(calls_.size(), static_cast<size_t>(c.seconds) - 4);
}

const ReceiverCase kReceiverCases[] = {
    {"GarminAtTheTopRate", sim::Receiver::Garmin, kGarmin, kTarl04, kTopRate, 12.0, nullptr},
    {"GarminAtTheLowestRate", sim::Receiver::Garmin, kGarmin, kTarl04, 19.53125, 12.0, nullptr},
    {"TrimbleWithEightChannels", sim::Receiver::Trimble, kTrimble, kTarl08, 651.0, 8.0, nullptr},
    {"OncoreWithoutFix", sim::Receiver::Oncore, kOncore, kTarl04, 130.2, 8.0,
     [](sim::BoardConfig& b) { b.fix = false; }},
    // A second without its keyed sentence has no event: its samples take their
    // times from the points on either side.
    {"GarminMissingAKeyedSentence", sim::Receiver::Garmin, kGarmin, kTarl04, 4882.8, 10.0,
     [](sim::BoardConfig& b) { b.missingKeyedSecond = 4; }},
    // The keyed sentence of the fifth second is refused (its checksum): its
    // block still opens the event, whose GGA alone gives no date, so the event
    // makes no point rather than one in 1970.
    {"GarminRefusedKeyedSentence", sim::Receiver::Garmin, kGarmin, kTarl04, 4882.8, 10.0,
     [](sim::BoardConfig& b) { b.badChecksumSentence = 8; }},
};

INSTANTIATE_TEST_SUITE_P(Receivers, TsReceiverTest, testing::ValuesIn(kReceiverCases),
                         [](const testing::TestParamInfo<ReceiverCase>& info) {
                           return info.param.name;
                         });

// With the board's start on a whole millisecond every PPS delay is a whole
// number of ticks and its truncation wavers by a tick from edge to edge: the
// samples between two points still lie within one tick. (Before the run's
// first point and after its last the line is extended, and a tick of
// difference between the points grows with the distance.)
TEST_F(TsBoardTest, WholeTickDelaysStayWithinATickBetweenPoints) {
  OpenAndStart({}, kGarmin, kTopRate, kTarl04, 0.0);
  StreamUntil(Now() + 10.0);
  Finish();
  EXPECT_EQ(failures_, std::vector<int>{});
  ExpectBoardTimes(0.0, 4, true);
  ExpectStretches();
}

// A real receiver's capture, replayed: eight or nine sentences a second,
// proprietary ones among them, which the model's sentence list leaves out.
// The times are the capture's, a whole number of seconds from the board's.
TEST_F(TsBoardTest, AReplayedReceiverWithProprietarySentences) {
  sim::BoardConfig config;
  config.nmeaFile = TARLOK_FIXTURES_DIR "/nmea/garmin15x.log";
  OpenAndStart(config, kGarmin, 651.0);
  StreamUntil(Now() + 6.5);  // the capture holds seven seconds
  Finish();
  EXPECT_EQ(failures_, std::vector<int>{});
  double capture = 0.0;
  ASSERT_EQ(KvDatUtcToSeconds(2022, 10, 18, 11, 32, 58, 0, &capture), 1);
  const double firstEdge = std::floor(Board().SampleClockTime(0)) + 1.0;
  ExpectBoardTimes(capture - firstEdge);
  ExpectStretches();
  EXPECT_EQ(calls_.front().statusOut[0].NmeaCount, 6);  // RMC, GGA, GSA and three GSV
}

// --- the PC's and the board's own clock as time sources ------------------------------

// The host stamps the PC time at every on-board PPS edge, a millisecond
// after it: every sample's time is the board's plus that millisecond.
TEST_F(TsBoardTest, PcTimeStampsAtTheEdges) {
  OpenAndStart({}, kPcTime, 1302.0);
  const double end = Now() + 8.0;
  std::int64_t edge = 0;
  StreamUntil(end, [&] {
    while (Board().PpsEdgeClockTime(edge) <= Now()) ++edge;
    const double at = Board().PpsEdgeClockTime(edge);
    if (at > Now() + 0.1) return;
    // The stamp carries milliseconds: the edges lie on whole milliseconds
    // of this clock, and the stamp goes one millisecond later.
    ASSERT_NEAR(at * 1000.0, std::round(at * 1000.0), 1e-3);
    Clock().Advance(std::round(at * 1000.0) / 1000.0 + 0.001 - Now());
    int error = -1;
    ASSERT_EQ(KvTarlokSendTimeStamp(device_, &error), 1);
  });
  Finish();
  EXPECT_EQ(failures_, std::vector<int>{});
  ExpectBoardTimes(0.001);
  ExpectStretches();
}

// With the TCXO source every time counts sample periods from the PC clock at
// the start; the board here takes its first sample right at the start. The
// samples go out at the final call.
TEST_F(TsBoardTest, TcxoCountsSamplePeriodsFromTheStart) {
  sim::BoardConfig config;
  config.tFirst = 0.0;
  OpenAndStart(config, kTcxo, kTopRate);
  const double start = KvTarlokAcqRun.PcStartTime;
  StreamUntil(Now() + 3.0);
  EXPECT_EQ(written_.size(), 0u);
  Finish();
  EXPECT_EQ(failures_, std::vector<int>{});
  ExpectBoardTimes();
  for (size_t i = 0; i < written_.size(); i += 997) {
    EXPECT_EQ(written_[i].SampleTime, start + static_cast<double>(i) * (1.0 / kTopRate));
  }
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].status, 0);  // no events: the records out keep their initial values
  EXPECT_EQ(calls_[0].statusOut[1].PpsCount, -1);
  EXPECT_EQ(KvTarlokAcqRun.StatusCount, 0);
}

// --- a caller short of room, a flush in the middle ----------------------------------

// Columns without room for all the samples due take none of them (65), and
// the status records stay where they were; a later call with room writes
// them, so no sample is lost.
TEST_F(TsBoardTest, NoRoomForTheColumnsLosesNoSample) {
  OpenAndStart({}, kGarmin, 1302.0);
  room_ = 1000;  // a stretch is over 2600 samples
  const double start = Now();
  while (failures_.empty()) {
    ASSERT_LT(Now(), start + 10.0);
    StreamUntil(Now() + 0.1);
  }
  EXPECT_EQ(failures_, std::vector<int>{65});
  EXPECT_STREQ(KvTarlokMessageText(), "P2C Error could not process packet\n");
  const KvTarlokAcqRunStruct& run = KvTarlokAcqRun;
  EXPECT_EQ(run.OutputSample, 0);
  EXPECT_EQ(run.ValidPoints, 2);
  ASSERT_GE(run.StatusCount, 2);  // the records of TsLeft and TsRight are still there
  EXPECT_EQ(run.StatusArray[run.StatusRead].PpsCount, run.TsLeft.PpsCount);
  room_ = 2 * kKvTarlokSamplePackets;
  StreamUntil(Now() + 3.0);
  Finish();
  EXPECT_EQ(failures_, std::vector<int>{65});
  ExpectBoardTimes();
  ExpectStretches();
}

// A final call in the middle of the run writes everything out, beyond the
// latest point. The next point then lies behind the output (64) and changes
// nothing; the run goes on with the samples that follow.
TEST_F(TsBoardTest, AFlushInTheMiddleOfTheRun) {
  OpenAndStart({}, kGarmin, 1302.0);
  StreamUntil(Now() + 5.0);
  Finish();
  const size_t flushed = written_.size();
  ASSERT_EQ(flushed, 2 * dataPackets_);
  StreamUntil(Now() + 5.0);
  Finish();
  ASSERT_FALSE(failures_.empty());
  EXPECT_EQ(failures_[0], 64);
  EXPECT_EQ(failures_, std::vector<int>(failures_.size(), 64));
  EXPECT_GT(written_.size(), flushed);
  ExpectBoardTimes();
}

}  // namespace
