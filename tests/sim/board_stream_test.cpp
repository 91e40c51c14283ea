#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "data/kvdat_packet.h"
#include "sim/board_firmware.h"
#include "sim/receiver_text.h"
#include "tests/sim/board_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Table rows print as their names in test listings.
template <class Row>
  requires requires(const Row& r) { r.name; }
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

using board_test::Board;
using board_test::Bytes;
using board_test::SerialText;
using board_test::WithoutBlocks;

std::int32_t PatternValue(std::uint64_t i, int c) {
  const std::uint32_t raw = static_cast<std::uint32_t>((i * 8 + static_cast<std::uint64_t>(c)) & 0xFFFFFF);
  return static_cast<std::int32_t>(raw << 8) >> 8;
}

struct RateCase {
  const char* name;
  std::uint8_t drate;
  double rate;
};

const RateCase kRates[] = {
    {"Rate130", 0x82, 130.20833333333334},
    {"Rate9765", 0xD0, 9765.625},
};

class StreamedMinute : public ::testing::TestWithParam<RateCase> {};

// A minute of the pattern signal through the data library's decoder: every
// sample in order, one PPS a second at the first sample after each edge, with
// the on-board count of that sample, and one equipment block per PPS.
TEST_P(StreamedMinute, DecodesWithoutLossAndWithOnePpsASecond) {
  const RateCase& c = GetParam();
  tarlok_test::ScopedTempDir dir;
  sim::BoardConfig cfg;
  cfg.signal = sim::Signal::Pattern;
  Board b(cfg);
  b.Configure(c.drate);
  KvDatResetSanity(1, 1);
  KvDatResetCounters(1, 1);
  b.Send({0x14});
  const double tStart = b.t;
  const Bytes packets = b.StreamUntil(tStart + 60.0);
  EXPECT_EQ(c.rate, b.fw.StreamRate());

  std::uint64_t i = 0;  // next expected sample
  std::vector<std::uint64_t> ppsSamples;
  int statusSanity = 0;
  for (std::size_t p = 0; p < packets.size(); p += 64) {
    const unsigned char* pkt = &packets[p];
    if (KvDatPacketType(pkt) == kKvDatPacketStatus) {
      ASSERT_EQ(statusSanity, KvDatPacketSanity(pkt)) << "status packet at byte " << p;
      statusSanity = (statusSanity + 1) & 0xF;
      continue;
    }
    ASSERT_EQ(kKvDatPacketData, KvDatPacketType(pkt));
    TarlokAnalogStruct s[2];
    int err = -1;
    ASSERT_EQ(2, KvDatUsbAnalogFill(pkt, 1, s, &err)) << "packet at byte " << p;
    for (const TarlokAnalogStruct& a : s) {
      for (int ch = 0; ch < 8; ++ch) {
        ASSERT_EQ(ch < 4 ? PatternValue(i, ch) : 0, a.Channel[ch]) << "sample " << i << " channel " << ch;
      }
      const std::uint32_t raw = KvDatPackNibbles(reinterpret_cast<const unsigned char*>(pkt) + (&a == s ? 4 : 36));
      if (raw != 0) {
        const double ti = tStart + 1.0 / c.rate + static_cast<double>(i) / c.rate;
        const double edge = std::ceil(ti - 1.0 / c.rate);
        EXPECT_LT(ti - 1.0 / c.rate, edge) << "PPS sample " << i;
        EXPECT_GE(ti, edge);
        EXPECT_NEAR((ti - edge) * 1250000.0, raw, 1.0);
        EXPECT_EQ(static_cast<int>(ppsSamples.size()), a.PpsCount);
        ppsSamples.push_back(i);
      } else {
        EXPECT_EQ(0, a.PpsCount);
      }
      ++i;
    }
  }
  const double expectedSamples = std::floor(60.0 * c.rate / 2.0) * 2.0;
  EXPECT_NEAR(expectedSamples, static_cast<double>(i), 2.0);
  EXPECT_EQ(60u, ppsSamples.size());
  for (std::size_t k = 1; k < ppsSamples.size(); ++k) {
    EXPECT_NEAR(c.rate, static_cast<double>(ppsSamples[k] - ppsSamples[k - 1]), 1.0);
  }

  // One equipment block per PPS, behind the RMC id, numbered from 0.
  std::vector<Bytes> blocks;
  const std::string text = WithoutBlocks(SerialText(packets), &blocks);
  EXPECT_EQ(60u, blocks.size());
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    EXPECT_EQ(Bytes({8, static_cast<std::uint8_t>(k), 1, 0x19, 0x00, 0x00, 0, 0}), blocks[k]);
  }
  EXPECT_EQ(std::string::npos, text.find("$GPRMC^"));
  EXPECT_TRUE(b.fw.Violations().empty());
}

INSTANTIATE_TEST_SUITE_P(Board, StreamedMinute, ::testing::ValuesIn(kRates),
                         [](const auto& i) { return std::string(i.param.name); });

struct DriftCase {
  const char* name;
  double ppm;     // the board's clock against the PC's
  bool receiver;  // the receiver's PPS, else the board's own
};

class BoardDrift : public ::testing::TestWithParam<DriftCase> {};

// A board whose clock runs fast or slow against the PC's takes its samples on
// its own clock: rate x (1 + ppm / 10^6) of them in a second of the PC's, in
// order, each PPS mark with its count in ticks of the board's clock. A
// receiver's PPS keeps the PC's whole seconds, so a second between two marks
// holds that many samples; the on-board PPS keeps the board's seconds, each
// holding the rate's samples, and drifts against the PC's.
TEST_P(BoardDrift, SamplesKeepTheBoardsClockAndAReceiversPpsThePcs) {
  const DriftCase& c = GetParam();
  constexpr double kRate = 130.20833333333334;
  constexpr double kSeconds = 200.0;
  tarlok_test::ScopedTempDir dir;
  sim::BoardConfig cfg;
  cfg.signal = sim::Signal::Pattern;
  cfg.driftPpm = c.ppm;
  Board b(cfg);
  if (c.receiver) b.Configure(0x82);
  else b.Configure(0x82, 0x08, 0x00, "ZDA");
  KvDatResetSanity(1, 1);
  KvDatResetCounters(1, 1);
  b.Send({0x14});
  const double tStart = b.t;
  const Bytes packets = b.StreamUntil(tStart + kSeconds);
  const double clock = 1.0 + c.ppm * 1e-6;  // board seconds a PC second
  const double pace = kRate * clock;        // samples a PC second

  std::uint64_t i = 0;
  std::vector<std::uint64_t> marks;
  double firstEdge = 0.0;
  for (std::size_t p = 0; p < packets.size(); p += 64) {
    const unsigned char* pkt = &packets[p];
    if (KvDatPacketType(pkt) != kKvDatPacketData) continue;
    TarlokAnalogStruct s[2];
    int err = -1;
    ASSERT_EQ(2, KvDatUsbAnalogFill(pkt, 1, s, &err)) << "packet at byte " << p;
    for (int h = 0; h < 2; ++h, ++i) {
      ASSERT_EQ(PatternValue(i, 1), s[h].Channel[1]) << "sample " << i;
      const std::uint32_t raw = KvDatPackNibbles(pkt + (h == 0 ? 4 : 36));
      if (raw == 0) continue;
      const double ti = tStart + static_cast<double>(i + 1) / pace;
      // The edge before the marked sample: a whole second of the PC's clock
      // for a receiver; on board, a second of the board's clock after the
      // first one.
      if (marks.empty()) firstEdge = c.receiver ? std::ceil(ti - 1.0 / pace) : ti - raw / 1250000.0 / clock;
      const double edge = firstEdge + static_cast<double>(marks.size()) / (c.receiver ? 1.0 : clock);
      marks.push_back(i);
      EXPECT_LT(ti - 1.0 / pace, edge) << "PPS sample " << i;
      EXPECT_GE(ti + 1e-9, edge) << "PPS sample " << i;
      // Whole ticks, and on board the first edge is found from one.
      EXPECT_NEAR((ti - edge) * 1250000.0 * clock, raw, 2.0) << "PPS sample " << i;
    }
  }
  EXPECT_NEAR(kSeconds * pace, static_cast<double>(i), 2.0);
  ASSERT_GE(marks.size(), 199u);
  const double perSecond = static_cast<double>(marks.back() - marks.front()) / static_cast<double>(marks.size() - 1);
  EXPECT_NEAR(c.receiver ? pace : kRate, perSecond, 0.01);
  EXPECT_NEAR(b.fw.SampleClockTime(i - 1), tStart + static_cast<double>(i) / pace, 1e-6);
  EXPECT_TRUE(b.fw.Violations().empty());
}

const DriftCase kDrifts[] = {
    {"FastWithReceiver", 1000, true},   {"SlowWithReceiver", -1000, true}, {"NoneWithReceiver", 0, true},
    {"FastOnBoard", 1000, false},       {"SlowOnBoard", -1000, false},
};

INSTANTIATE_TEST_SUITE_P(Board, BoardDrift, ::testing::ValuesIn(kDrifts),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(BoardStream, OnBoardCountAtThePpsSample) {
  // On-board PPS 0.25 s after boot; the second sample lands 3.2 ms after it.
  sim::BoardConfig cfg;
  cfg.tFirst = 0.0;
  Board b(cfg, 1000.0);
  b.Configure(0x82, 0x08, 0x00, "ZDA");
  const double period = 1.0 / 130.20833333333334;
  b.t = 1000.25 - period + 0.0032004;  // 4000.5 ticks
  b.Send({0x14});
  b.t = 1000.3;
  const Bytes p = b.ReadPackets();
  ASSERT_GE(p.size(), 128u);
  EXPECT_EQ(Bytes({0, 0, 0, 0}), Bytes(p.begin() + 4, p.begin() + 8));
  EXPECT_EQ(Bytes({0x00, 0x0F, 0x0A, 0x00}), Bytes(p.begin() + 36, p.begin() + 40));
  EXPECT_EQ(0, p[1]);   // Toggle before the PPS
  EXPECT_EQ(1, p[33]);  // flipped on the PPS sample
  EXPECT_EQ(0, p[35]);  // first PPS of the run: k = 0
}

TEST(BoardStream, StopEndsTheStreamAndResetSequenceRestartsNibbles) {
  Board b;
  b.Configure(0x82);
  b.Send({0x14});
  b.t += 0.1;
  Bytes first = b.ReadPackets();
  ASSERT_EQ(6u * 64, first.size());
  EXPECT_EQ(10, first[5 * 64] & 0x0F);
  b.Send({0x1A});
  b.t += 0.02;
  Bytes next = b.ReadPackets();
  ASSERT_EQ(64u, next.size());
  EXPECT_EQ(0, next[0]);
  EXPECT_EQ(1, next[32]);
  b.Send({0x16});
  EXPECT_FALSE(b.fw.Streaming());
  b.t += 1.0;
  EXPECT_TRUE(b.ReadPackets().empty());
  EXPECT_TRUE(std::isinf(b.fw.NextReady(0x86, b.t)));
}

TEST(BoardStream, NextReadyGivesTheNextPacketTime) {
  Board b;
  b.Configure(0xD0);
  b.Send({0x14});
  const double next = b.fw.NextReady(0x86, b.t);
  EXPECT_NEAR(b.t + 2.0 / 9765.625, next, 1e-9);
  EXPECT_TRUE(b.ReadPackets().empty());
  b.t = next;
  EXPECT_EQ(64u, b.ReadPackets().size());
}

// A reader that waits for the next packet wakes when one is due, not for
// every serial character of the receiver, and never finds one earlier than
// the time it was given.
TEST(BoardStream, NextReadyWakesForPacketsNotForCharacters) {
  struct Case {
    const char* name;
    sim::Receiver receiver;
    bool instant;  // the second's text at once, right at the edge
    int baud;      // 300: characters further apart than the flush delay
    std::uint8_t drate;
  };
  for (const Case& c : {Case{"Garmin", sim::Receiver::Garmin, false, 9600, 0x33},
                        Case{"Trimble", sim::Receiver::Trimble, false, 9600, 0x33},
                        Case{"Instant", sim::Receiver::Garmin, true, 9600, 0x03},
                        Case{"SlowLine", sim::Receiver::Trimble, false, 300, 0x03}}) {
    SCOPED_TRACE(c.name);
    sim::BoardConfig cfg;
    cfg.receiver = c.receiver;
    cfg.instantSerial = c.instant;
    cfg.baud = c.baud;
    if (c.instant) cfg.rxLatency = 0.0;
    Board b(cfg);
    b.Configure(c.drate, 0x00, 0x01, sim::KeyedSentenceOf(c.receiver));
    b.Send({0x14});
    const double end = b.t + 10.0;
    int wakes = 0;
    std::size_t packets = 0, statusPackets = 0;
    while (b.t < end) {
      const double next = b.fw.NextReady(0x86, b.t);
      ASSERT_GT(next, b.t);
      b.t = next - 1e-6;
      ASSERT_TRUE(b.ReadPackets().empty()) << "a packet before the time given, at " << next;
      b.t = next;
      ++wakes;
      const Bytes p = b.ReadPackets();
      packets += p.size() / 64;
      for (std::size_t k = 0; k < p.size(); k += 64) statusPackets += (p[k] & 0xF0) == 0x10;
    }
    EXPECT_GE(statusPackets, 10u);
    EXPECT_LE(wakes, static_cast<int>(packets) + 11) << "one wake per packet, and at most one per PPS edge";
  }
}

TEST(BoardStream, OverflowSetsTheStickyFlagAndLeavesAGap) {
  tarlok_test::ScopedTempDir dir;
  sim::BoardConfig cfg;
  cfg.fifoCapacity = 16;
  cfg.receiver = sim::Receiver::None;
  cfg.signal = sim::Signal::Pattern;
  cfg.streamGaps = {{0.0, 1.0, true}};  // the host too busy to read for the first second
  Board b(cfg);
  b.Configure(0x82, 0x00, 0x01, "GGA");
  b.Send({0x14});
  b.t += 1.0;  // 65 packets made, 16 kept
  b.Send({0x02});
  EXPECT_EQ(0x08, b.Reply()[7]);
  EXPECT_EQ(16u, b.fw.FifoDepth());
  EXPECT_GT(b.fw.PacketsDiscarded(), 40u);
  Bytes p = b.ReadPackets();
  b.t += 0.1;
  Bytes more = b.ReadPackets();
  ASSERT_EQ(16u * 64, p.size());
  ASSERT_FALSE(more.empty());
  KvDatResetSanity(1, 1);
  KvDatResetCounters(1, 1);
  TarlokAnalogStruct s[2];
  int err = 0;
  for (std::size_t k = 0; k < p.size(); k += 64) ASSERT_EQ(2, KvDatUsbAnalogFill(&p[k], 1, s, &err));
  EXPECT_EQ(0, KvDatUsbAnalogFill(&more[0], 1, s, &err));
  EXPECT_EQ(30, err);  // the host's sequence check sees the gap
  b.Send({0x02});
  EXPECT_EQ(0x08, b.Reply()[7]);  // still set
  b.Send({0x14});
  b.Send({0x02});
  EXPECT_EQ(0x00, b.Reply()[7]);
}

// The host keeps transfers queued on the stream pipe, and the FIFO drains
// into them as the board makes packets: at the top rate a host that reads
// every eighth of a second loses nothing even with a FIFO of one packet. A
// program that leaves more unread than the queued transfers hold (2040
// packets) fills the FIFO behind them, and what comes on top is lost.
TEST(BoardStream, TheFifoDrainsIntoTheHostsQueuedTransfers) {
  sim::BoardConfig cfg;
  cfg.fifoCapacity = 1;
  cfg.receiver = sim::Receiver::None;
  cfg.signal = sim::Signal::Pattern;
  Board b(cfg);
  b.Configure(0xD0, 0x00, 0x01, "GGA");
  b.Send({0x14});
  const Bytes read = b.StreamUntil(b.t + 5.0, 0.125);
  EXPECT_EQ(0, b.fw.DramFlags() & 0x08);
  EXPECT_EQ(0u, b.fw.PacketsDiscarded());
  ASSERT_GE(read.size() / 64, 24000u);
  for (std::size_t k = 0; k < read.size(); k += 64) {
    int v[8];
    KvDatDecodeAnalog(&read[k + 8], v);
    ASSERT_EQ(static_cast<int>(k / 64 * 16), v[0]) << "packet " << k / 64;  // pattern: sample 2j, channel 0
  }
  b.t += 0.5;  // about 2441 packets, none read
  b.fw.Advance(b.t);
  EXPECT_NE(0, b.fw.DramFlags() & 0x08);
  EXPECT_EQ(2041u, b.fw.FifoDepth());
  EXPECT_EQ(b.fw.PacketsProduced() - read.size() / 64 - 2041, b.fw.PacketsDiscarded());
}

TEST(BoardStream, StatusPacketsStayWithinTheBufferBudget) {
  struct Budget {
    sim::Receiver receiver;
    const char* id;
    int extra;
  };
  for (const Budget& g : {Budget{sim::Receiver::Garmin, "RMC", 4}, Budget{sim::Receiver::Trimble, "GGA", 3},
                          Budget{sim::Receiver::Oncore, "GGA", 4}}) {
    sim::BoardConfig cfg;
    cfg.receiver = g.receiver;
    Board b(cfg);
    b.Configure(0x33, 0x00, 0x01, g.id);
    b.Send({0x14});
    const double start = b.t;
    std::vector<double> statusTimes;
    while (b.t < start + 20.0) {
      b.t += 0.01;
      const Bytes p = b.ReadPackets();
      for (std::size_t k = 0; k < p.size(); k += 64) {
        if ((p[k] & 0xF0) == 0x10) statusTimes.push_back(b.t);
      }
    }
    EXPECT_GE(statusTimes.size(), 40u);
    for (std::size_t k = 0; k + g.extra < statusTimes.size(); ++k) {
      EXPECT_GT(statusTimes[k + g.extra] - statusTimes[k], 0.4096) << "receiver " << g.id;
    }
  }
}

TEST(BoardStream, NulPaddingOnlyBetweenSentences) {
  Board b;
  b.Configure(0x82);
  b.Send({0x14});
  const std::string text = WithoutBlocks(SerialText(b.StreamUntil(b.t + 10.0)));
  ASSERT_NE(std::string::npos, text.find('\0'));
  for (std::size_t k = 1; k < text.size(); ++k) {
    if (text[k] == '\0') {
      ASSERT_TRUE(text[k - 1] == '\n' || text[k - 1] == '\0') << "byte " << k;
    }
  }
}

TEST(BoardStream, DenseModeSendsNoPadding) {
  sim::BoardConfig cfg;
  cfg.dense = true;
  Board b(cfg);
  b.Configure(0x82);
  b.Send({0x14});
  const std::string text = WithoutBlocks(SerialText(b.StreamUntil(b.t + 5.0)));
  EXPECT_GT(text.size(), 4u * 63);
  EXPECT_EQ(std::string::npos, text.find('\0'));
}

TEST(BoardStream, ConfigurationPacketRightAfterStart) {
  sim::BoardConfig cfg;
  cfg.configPacket = true;
  cfg.model = 24;
  Board b(cfg);
  b.Configure(0x82, 0x01);
  b.Send({0x14});
  b.t += 0.05;
  const Bytes p = b.ReadPackets();
  ASSERT_GE(p.size(), 128u);
  EXPECT_EQ(Bytes({0x20, 24, 8, 0x82, 0x01, 0x01, 'R', 'M', 'C', 0}), Bytes(p.begin(), p.begin() + 10));
  EXPECT_EQ(0x00, p[64]);  // the first data packet still starts at nibble 0
}

struct PacketFaultCase {
  const char* name;
  long sim::BoardConfig::*knob;
  int expectedError;  // of the decoder on packet 3
};

const PacketFaultCase kPacketFaults[] = {
    {"DroppedPacket", &sim::BoardConfig::dropPacket, 30},
    {"WrongNibble", &sim::BoardConfig::badSeqPacket, 30},
    {"UnknownType", &sim::BoardConfig::badTypePacket, 17},
};

class PacketFaults : public ::testing::TestWithParam<PacketFaultCase> {};

TEST_P(PacketFaults, ShowInPacketThreeOnlyOnce) {
  const PacketFaultCase& c = GetParam();
  tarlok_test::ScopedTempDir dir;
  sim::BoardConfig cfg;
  cfg.receiver = sim::Receiver::None;
  cfg.*c.knob = 3;
  Board b(cfg);
  b.Configure(0x82, 0x00, 0x01, "GGA");
  for (int run = 0; run < 2; ++run) {
    b.Send({0x14});
    KvDatResetSanity(1, 1);
    b.t += 0.1;
    const Bytes p = b.ReadPackets();
    ASSERT_EQ(run == 0 && c.knob == &sim::BoardConfig::dropPacket ? 5u * 64 : 6u * 64, p.size());
    int firstError = 0;
    for (std::size_t k = 0; k < p.size() && firstError == 0; k += 64) {
      TarlokAnalogStruct s[2];
      int err = 0;
      if (KvDatUsbAnalogFill(&p[k], 1, s, &err) != 2) firstError = err;
      if (firstError) {
        EXPECT_EQ(3u * 64, k) << "run " << run;
      }
    }
    EXPECT_EQ(run == 0 ? c.expectedError : 0, firstError) << "run " << run;
    b.Send({0x16});
  }
}

INSTANTIATE_TEST_SUITE_P(Board, PacketFaults, ::testing::ValuesIn(kPacketFaults),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(BoardStream, EquipmentBlockCarriesSupplyTemperatureAndFlags) {
  sim::BoardConfig cfg;
  cfg.supplyGood = false;
  cfg.tempRaw = 0x1234;
  cfg.blockCount = 10;
  Board b(cfg);
  b.Configure(0x82);
  b.fw.SetDramTestFlags(true, false);
  b.Send({0x14});
  std::vector<Bytes> blocks;
  WithoutBlocks(SerialText(b.StreamUntil(b.t + 2.5)), &blocks);
  ASSERT_EQ(2u, blocks.size());
  EXPECT_EQ(Bytes({10, 1, 0, 0x12, 0x34, 0x04, 0, 0, 0, 0}), blocks[1]);
}

TEST(BoardStream, InputLinesInEveryHalf) {
  Board b;
  b.Configure(0x82);
  b.Send({0x14});
  b.t += 0.05;
  b.fw.SetInputs(b.t, 0x09);
  b.t += 0.05;
  const Bytes p = b.ReadPackets();
  ASSERT_EQ(6u * 64, p.size());
  EXPECT_EQ(0x00, p[2]);
  EXPECT_EQ(0x09, p[5 * 64 + 34]);
}

}  // namespace

namespace {

// Decoded channel values of a run of `seconds` at 651 Hz.
std::vector<std::array<int, 8>> Decoded(const sim::BoardConfig& cfg, double seconds) {
  Board b(cfg);
  b.Configure(0x92);
  b.Send({0x14});
  const Bytes p = b.StreamUntil(b.t + seconds);
  std::vector<std::array<int, 8>> out;
  for (std::size_t k = 0; k < p.size(); k += 64) {
    if ((p[k] & 0xF0) != 0x00) continue;
    for (int h = 0; h < 2; ++h) {
      std::array<int, 8> v;
      KvDatDecodeAnalog(&p[k + 32 * h + 8], v.data());
      out.push_back(v);
    }
  }
  return out;
}

struct SignalCase {
  const char* name;
  sim::Signal signal;
  int model;
  double (*expected)(std::uint64_t i, int c);  // nullptr: only bounded by the amplitude
};

constexpr double kRate651 = 651.0416666666666;

const SignalCase kSignals[] = {
    {"Sine", sim::Signal::Sine, 20,
     [](std::uint64_t i, int c) {
       return 100.0 + 5000.0 * std::sin(2.0 * M_PI * 3.0 * (i + 1) / kRate651 + c * M_PI / 4.0);
     }},
    {"Constant", sim::Signal::Constant, 24, [](std::uint64_t, int) { return 100.0; }},
    {"Ramp", sim::Signal::Ramp, 17,
     [](std::uint64_t i, int) {
       const double x = 3.0 * (i + 1) / kRate651;
       return 100.0 + 5000.0 * (x - std::floor(x));
     }},
    {"Noise", sim::Signal::Noise, 20, nullptr},
};

class SignalGenerator : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalGenerator, GivesItsValuesOnTheModelsChannels) {
  const SignalCase& c = GetParam();
  sim::BoardConfig cfg;
  cfg.signal = c.signal;
  cfg.model = c.model;
  cfg.amplitude = 5000.0;
  cfg.frequency = 3.0;
  cfg.offset = 100.0;
  const auto values = Decoded(cfg, 10.0);
  ASSERT_GT(values.size(), 6000u);
  const int channels = sim::ChannelsOfModel(c.model);
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (int ch = 0; ch < 8; ++ch) {
      if (ch >= channels) {
        ASSERT_EQ(0, values[i][ch]);
      } else if (c.expected) {
        ASSERT_NEAR(c.expected(i, ch), values[i][ch], 1.0) << "sample " << i << " channel " << ch;
      } else {
        ASSERT_LE(std::abs(values[i][ch] - 100), 5000);
      }
    }
  }
  if (!c.expected) {
    EXPECT_NE(values[0], values[1]);
    EXPECT_EQ(values, Decoded(cfg, 10.0));  // the same seed gives the same noise
  }
}

INSTANTIATE_TEST_SUITE_P(Board, SignalGenerator, ::testing::ValuesIn(kSignals),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
