// The board settings that programs are tested with, seen through the
// platform's USB layer as a host sees them: a stream gap that overflows the
// FIFO, the input schedule in the digital column, bursts and per-channel
// signals in the decoded values, the missing temperature in the equipment
// record, and two different boards side by side.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "data/kvdat_nmea_stream.h"
#include "data/kvdat_packet.h"
#include "data/kvdat_serial_ring.h"
#include "sim/receiver_text.h"
#include "sim/sim_setting.h"
#include "tests/sim/bus_fixture.h"
#include "tests/support/test_support.h"

namespace {

using bus_test::Opened;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kRate19 = 0x33;   // 19.53125 Hz: a buffer of 8 samples is 4 data packets
constexpr std::uint8_t kRate130 = 0x82;
constexpr std::uint8_t kRate651 = 0x92;

double RateOf(std::uint8_t drate) { return sim::RateOfDrateCode(drate); }

std::int32_t PatternValue(std::uint64_t i, int c) {
  const std::uint32_t raw = static_cast<std::uint32_t>((i * 8 + static_cast<std::uint64_t>(c)) & 0xFFFFFF);
  return static_cast<std::int32_t>(raw << 8) >> 8;
}

bool Write(pl::Handle ifc, const Bytes& m) {
  std::uint32_t sent = 0;
  return pl::UsbBulkWrite(ifc, 0x01, m.data(), static_cast<std::uint32_t>(m.size()), &sent) && sent == m.size();
}

// A board opened, loaded and configured as the library does it, closed at
// the end of the scope.
struct Board {
  Board(const sim::BoardConfig& config, sim::Bus& bus) : node(bus.AddBoard(config)) {
    o = bus_test::Open(node);
    bus_test::LoadImage(o.ifc);
    const char* id = sim::KeyedSentenceOf(config.receiver);
    EXPECT_TRUE(Write(o.ifc, {0x06, 0x00, 0x01, static_cast<std::uint8_t>(id[0]), static_cast<std::uint8_t>(id[1]),
                              static_cast<std::uint8_t>(id[2])}));
  }
  ~Board() { bus_test::Close(o); }

  void Start(std::uint8_t drate) {
    ASSERT_TRUE(Write(o.ifc, {0x0E}));
    ASSERT_TRUE(Write(o.ifc, {0x10, 7, 0x50, 4, 0x04, 0x01, 0x20, drate, 0xE0}));
    ASSERT_TRUE(Write(o.ifc, {0x14}));
    start = pl::ActiveClock().Now();
  }

  // The 8-byte status reply.
  Bytes Status() {
    EXPECT_TRUE(Write(o.ifc, {0x02}));
    Bytes r(64);
    std::uint32_t got = 0;
    EXPECT_TRUE(pl::UsbBulkRead(o.ifc, 0x81, r.data(), 64, &got));
    r.resize(got);
    return r;
  }

  // Exactly n packets, with blocking reads as the library makes them.
  Bytes Read(std::size_t n) {
    Bytes all(n * 64);
    std::size_t have = 0;
    while (have < n) {
      std::uint32_t got = 0;
      if (!pl::UsbBulkRead(o.ifc, 0x86, all.data() + have * 64, static_cast<std::uint32_t>((n - have) * 64), &got)) {
        ADD_FAILURE() << "stream read failed with " << pl::LastError();
        break;
      }
      have += got / 64;
    }
    all.resize(have * 64);
    return all;
  }

  // Every packet made until `seconds` after the start, read each 100 ms.
  Bytes StreamFor(double seconds) {
    Bytes all;
    while (pl::ActiveClock().Now() < start + seconds) {
      pl::SleepMs(100);
      for (;;) {
        Bytes b(255 * 64);
        std::uint32_t got = 0;
        EXPECT_TRUE(pl::UsbBulkRead(o.ifc, 0x86, b.data(), static_cast<std::uint32_t>(b.size()), &got));
        all.insert(all.end(), b.begin(), b.begin() + got);
        if (got < b.size()) break;
      }
    }
    return all;
  }

  std::uint32_t node;
  Opened o;
  double start = 0;
};

sim::BoardConfig Setting(const char* text) {
  sim::BoardConfig config;
  int boards = 0;
  std::string error;
  EXPECT_TRUE(sim::ParseSimSetting(text, &config, &boards, &error)) << error;
  return config;
}

// The samples of the data packets in order: each half's decoded record.
std::vector<TarlokAnalogStruct> Samples(const Bytes& packets) {
  std::vector<TarlokAnalogStruct> out;
  KvDatResetSanity(1, 1);
  KvDatResetCounters(1, 1);
  for (std::size_t k = 0; k + 64 <= packets.size(); k += 64) {
    if (KvDatPacketType(&packets[k]) != kKvDatPacketData) continue;
    TarlokAnalogStruct s[2];
    int err = 0;
    EXPECT_EQ(2, KvDatUsbAnalogFill(&packets[k], 1, s, &err)) << "packet " << k / 64 << " error " << err;
    out.push_back(s[0]);
    out.push_back(s[1]);
  }
  return out;
}

std::string SerialText(const Bytes& packets) {
  std::string s;
  for (std::size_t k = 0; k + 64 <= packets.size(); k += 64) {
    if (KvDatPacketType(&packets[k]) == kKvDatPacketStatus) s.append(reinterpret_cast<const char*>(&packets[k + 1]), 63);
  }
  return s;
}

class SettingStream : public bus_test::BusTest {
 protected:
  tarlok_test::ScopedTempDir dir_;  // the data library's logs
};

// From 3 s after the start the pipe gives nothing for 2 s. The FIFO keeps
// the first 8 packets of the gap (packets 29 to 36, made from 3.072 s on)
// and drops the 11 made while it is full (37 to 47); the read that waits in
// the gap returns at 5 s with the rest of its buffer, the poll after that
// buffer sees the overflow flag, and the host reaches the gap (36, then 48)
// two buffers later.
TEST_F(SettingStream, OverflowGapFillsTheFifoAndTheHostSeesTheFlagBeforeTheGap) {
  Board b(Setting("gps=none,signal=pattern,fifo=8,overflow=3:2"), bus_.bus());
  b.Start(kRate19);
  std::vector<std::uint64_t> packetOf;  // the data packet number j of each packet read
  for (int buffer = 1; buffer <= 11; ++buffer) {
    const Bytes p = b.Read(4);
    ASSERT_EQ(4u * 64, p.size());
    for (std::size_t k = 0; k < p.size(); k += 64) {
      int v[8];
      KvDatDecodeAnalog(&p[k + 8], v);
      packetOf.push_back(static_cast<std::uint64_t>(v[0]) / 16);  // pattern: sample 2j, channel 0
    }
    const bool flag = (b.Status().at(7) & 0x08) != 0;
    EXPECT_EQ(buffer >= 8, flag) << "buffer " << buffer;
    if (buffer == 8) {
      EXPECT_DOUBLE_EQ(b.start + 5.0, clock_.clock().Now());
    }
  }
  std::vector<std::uint64_t> expected;
  for (std::uint64_t j = 0; j <= 36; ++j) expected.push_back(j);
  for (std::uint64_t j = 48; expected.size() < 44; ++j) expected.push_back(j);
  EXPECT_EQ(expected, packetOf);
  EXPECT_EQ(11u, bus_->Firmware(b.node)->PacketsDiscarded());
  b.Start(kRate19);  // a restart clears the flag; the gap lies behind it on the timeline
  EXPECT_EQ(0, b.Status().at(7) & 0x08);
  EXPECT_EQ(40u * 64, b.Read(40).size());
  EXPECT_EQ(0, b.Status().at(7) & 0x08);
  EXPECT_EQ(0u, bus_->Firmware(b.node)->PacketsDiscarded());
  EXPECT_TRUE(bus_->AllViolations().empty());
}

// A host that polls every 100 ms at 130 Hz, so that each poll finds a
// backlog: the poll that falls in the gap waits until its end and gets the
// packets made since the poll before (they had reached the host's queued
// transfers before the gap) and the 16 that the FIFO kept of the gap; its
// sequence check then finds the packets lost behind them.
TEST_F(SettingStream, PollingHostWaitsOutTheGapAndItsSequenceCheckFindsIt) {
  Board b(Setting("gps=none,fifo=16,overflow=2.95:2"), bus_.bus());
  b.Start(kRate130);
  // Data packet j enters at the time of sample 2j + 1; the gap's time counts
  // from the board's start.
  const sim::BoardFirmware& fw = *bus_->Firmware(b.node);
  std::size_t beforeGap = 0;
  while (fw.SampleClockTime(2 * beforeGap + 1) < fw.TimelineOrigin() + 2.95) ++beforeGap;
  std::size_t packets = 0, errorAt = 0;
  int error = 0, readsInGap = 0;
  KvDatResetSanity(1, 1);
  while (clock_.clock().Now() < b.start + 6.0) {
    pl::SleepMs(100);
    const double asked = clock_.clock().Now();
    Bytes p(255 * 64);
    std::uint32_t got = 0;
    ASSERT_TRUE(pl::UsbBulkRead(b.o.ifc, 0x86, p.data(), static_cast<std::uint32_t>(p.size()), &got));
    if (asked >= b.start + 2.95 && asked < b.start + 4.95) {
      ++readsInGap;
      EXPECT_DOUBLE_EQ(b.start + 4.95, clock_.clock().Now()) << "a read asked in the gap";
      EXPECT_EQ((beforeGap - packets + 16) * 64, got);
    }
    for (std::size_t k = 0; k < got; k += 64, ++packets) {
      TarlokAnalogStruct s[2];
      int err = 0;
      if (error == 0 && KvDatUsbAnalogFill(&p[k], 1, s, &err) != 2) {
        error = err;
        errorAt = packets;
      }
    }
  }
  EXPECT_EQ(1, readsInGap);
  EXPECT_EQ(30, error);
  EXPECT_EQ(beforeGap + 16, errorAt);
  EXPECT_GT(bus_->Firmware(b.node)->PacketsDiscarded(), 100u);
}

// A gap longer than the pipe's 10 s time-out, from 3 s to 18 s, under a host
// that reads without pause, so that a read waits at the pipe as the gap
// begins. A host too busy to read has no time-out running: its read is
// answered when the gap ends, at once, with the 16 packets the FIFO kept.
// A board that sends nothing lets the read time out after its 10 s; the
// next read gets the same backlog when the gap ends.
struct LongGapCase {
  const char* name;
  const char* gap;
  bool timesOut;
};
void PrintTo(const LongGapCase& c, std::ostream* os) { *os << c.name; }

const LongGapCase kLongGaps[] = {
    {"HostTooBusyToRead", "overflow=3:15", false},
    {"BoardSendsNothing", "nodata=3:15", true},
};

class LongGap : public SettingStream, public ::testing::WithParamInterface<LongGapCase> {};

TEST_P(LongGap, TheReadAfterTheGapGetsTheBacklogWithTheOverflowFlag) {
  Board b(Setting((std::string("gps=none,signal=pattern,fifo=16,") + GetParam().gap).c_str()), bus_.bus());
  b.Start(kRate130);
  pl::Clock& clock = clock_.clock();
  Bytes p(255 * 64);
  std::uint32_t got = 0;
  std::vector<std::uint64_t> packetOf;  // the data packet number j of each packet read
  auto readOnce = [&] {
    const bool ok = pl::UsbBulkRead(b.o.ifc, 0x86, p.data(), static_cast<std::uint32_t>(p.size()), &got);
    for (std::size_t k = 0; ok && k < got; k += 64) {
      int v[8];
      KvDatDecodeAnalog(&p[k + 8], v);
      packetOf.push_back(static_cast<std::uint64_t>(v[0]) / 16);  // pattern: sample 2j, channel 0
    }
    return ok;
  };
  double asked = 0;
  bool ok = true;
  do {
    asked = clock.Now();
    ok = readOnce();
  } while (ok && clock.Now() < b.start + 3.0);
  ASSERT_LT(asked, b.start + 3.0);
  if (GetParam().timesOut) {
    EXPECT_FALSE(ok);
    EXPECT_EQ(pl::kErrSemTimeout, pl::LastError());
    EXPECT_EQ(0u, got);
    EXPECT_DOUBLE_EQ(asked + 10.0, clock.Now());
    ok = readOnce();
  }
  ASSERT_TRUE(ok) << pl::LastError();
  EXPECT_DOUBLE_EQ(b.start + 18.0, clock.Now());
  EXPECT_EQ(16u * 64, got);
  EXPECT_NE(0, b.Status().at(7) & 0x08);
  // Oldest first, straight on from the last packet before the gap; the
  // packets made while the FIFO was full are lost.
  ASSERT_GT(packetOf.size(), 16u);
  const std::uint64_t last = packetOf[packetOf.size() - 17];
  for (std::uint64_t k = 1; k <= 16; ++k) EXPECT_EQ(last + k, packetOf[packetOf.size() - 17 + k]);
  EXPECT_GT(bus_->Firmware(b.node)->PacketsDiscarded(), 900u);
  EXPECT_TRUE(bus_->AllViolations().empty());
}

INSTANTIATE_TEST_SUITE_P(SettingStream, LongGap, ::testing::ValuesIn(kLongGaps),
                         [](const ::testing::TestParamInfo<LongGapCase>& i) { return std::string(i.param.name); });

// The input lines follow their schedule sample by sample, from the start;
// before the first step, and before the start, they read inputs=.
TEST_F(SettingStream, InputScheduleShowsInTheDigitalColumnAndTheStatus) {
  Board b(Setting("gps=none,inputs=3,dinputs=0.5:9/1.5:6/2.25:0"), bus_.bus());
  EXPECT_EQ(3, b.Status().at(6));
  b.Start(kRate130);
  const std::vector<TarlokAnalogStruct> samples = Samples(b.StreamFor(3.0));
  ASSERT_GT(samples.size(), 380u);
  const double rate = RateOf(kRate130);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i + 1) / rate;
    const int lines = t >= 2.25 ? 0 : t >= 1.5 ? 6 : t >= 0.5 ? 9 : 3;
    ASSERT_EQ(lines, samples[i].Digital) << "sample " << i << " at " << t << " s";
  }
  EXPECT_EQ(0, b.Status().at(6));
}

// Bursts add their counts to every channel of the samples they cover.
TEST_F(SettingStream, BurstsShowInTheDecodedValues) {
  Board b(Setting("signal=zero,gps=none,burst=1:0.5:-250000,burst=1.25:0.5:1000"), bus_.bus());
  b.Start(kRate651);
  const std::vector<TarlokAnalogStruct> samples = Samples(b.StreamFor(2.0));
  ASSERT_GT(samples.size(), 1200u);
  const double rate = RateOf(kRate651);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i + 1) / rate;
    const int value = (t >= 1.0 && t < 1.5 ? -250000 : 0) + (t >= 1.25 && t < 1.75 ? 1000 : 0);
    for (int ch = 0; ch < 8; ++ch) {
      ASSERT_EQ(ch < 4 ? value : 0, samples[i].Channel[ch]) << "sample " << i << " channel " << ch;
    }
  }
}

// Each channel's own settings; the others keep the board's (zero).
TEST_F(SettingStream, PerChannelSignalsShowInTheirColumns) {
  Board b(Setting("model=TARL08,gps=none,signal=zero,signal.1=constant,offset.1=1234,signal.2=sine,"
                  "amplitude.2=5000,frequency.2=3,signal.6=pattern,offset.7=-77,signal.7=constant"),
          bus_.bus());
  b.Start(kRate651);
  const std::vector<TarlokAnalogStruct> samples = Samples(b.StreamFor(1.0));
  ASSERT_GT(samples.size(), 600u);
  const double rate = RateOf(kRate651);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double sine = 5000.0 * std::sin(2.0 * M_PI * 3.0 * static_cast<double>(i + 1) / rate + 2 * M_PI / 4.0);
    const std::array<double, 8> expected = {0, 1234, sine, 0, 0, 0, static_cast<double>(PatternValue(i, 6)), -77};
    for (int ch = 0; ch < 8; ++ch) {
      ASSERT_NEAR(expected[ch], samples[i].Channel[ch], 1.0) << "sample " << i << " channel " << ch;
    }
  }
}

// The equipment records the host takes from the serial stream.
std::vector<TarlokEquipStruct> EquipmentRecords(const Bytes& packets) {
  std::vector<TarlokEquipStruct> out;
  KvDatUsbSerialReset();
  KvDatResetSanity(1, 1);
  for (std::size_t k = 0; k + 64 <= packets.size(); k += 64) {
    if (KvDatPacketType(&packets[k]) != kKvDatPacketStatus) continue;
    int err = 0;
    EXPECT_EQ(63, KvDatUsbSerialFillBuffer(&packets[k], 1, &err)) << err;
    for (;;) {
      char sentence[83];
      int len = 0, key = -1, have = 0;
      TarlokEquipStruct equip{};
      if (PeekPackets(83, sentence, nullptr, &len, &key, &have, &equip) != kPeekDelivered) break;
      if (have) out.push_back(equip);
    }
  }
  return out;
}

TEST_F(SettingStream, TemperatureInTheEquipmentRecord) {
  struct Case {
    const char* setting;
    int raw;
  };
  for (const Case& c : {Case{"temperature=missing", 0xFFFF}, Case{"temperature=30.5", 0x1E80}}) {
    SCOPED_TRACE(c.setting);
    Board b(Setting(c.setting), bus_.bus());
    b.Start(kRate19);
    const std::vector<TarlokEquipStruct> records = EquipmentRecords(b.StreamFor(3.5));
    ASSERT_GE(records.size(), 3u);
    for (const TarlokEquipStruct& e : records) {
      EXPECT_EQ(c.raw, e.RawTemp);
      EXPECT_EQ(1, e.VoltageGood);
    }
  }
}

// Two boards described one by one, each with its own model, receiver and
// signal, opened and streaming at the same time.
TEST_F(SettingStream, TwoDifferentBoardsSideBySide) {
  std::vector<sim::BoardConfig> configs;
  std::string error;
  ASSERT_TRUE(sim::ParseSimBoards("model=TARL01,gps=trimble;model=TARL08,gps=oncore,signal=pattern", &configs, &error))
      << error;
  ASSERT_EQ(2u, configs.size());
  Board one(configs[0], bus_.bus());
  Board eight(configs[1], bus_.bus());
  one.Start(kRate19);
  eight.Start(kRate19);
  Bytes a, b;
  for (int poll = 0; poll < 30; ++poll) {
    pl::SleepMs(100);
    for (auto [board, into] : {std::pair{&one, &a}, std::pair{&eight, &b}}) {
      Bytes p(255 * 64);
      std::uint32_t got = 0;
      ASSERT_TRUE(pl::UsbBulkRead(board->o.ifc, 0x86, p.data(), static_cast<std::uint32_t>(p.size()), &got));
      into->insert(into->end(), p.begin(), p.begin() + got);
    }
  }
  const std::vector<TarlokAnalogStruct> sa = Samples(a), sb = Samples(b);
  ASSERT_GT(sa.size(), 50u);
  ASSERT_GT(sb.size(), 50u);
  bool moved = false;
  for (const TarlokAnalogStruct& s : sa) {
    moved = moved || s.Channel[0] != sa[0].Channel[0];
    for (int ch = 1; ch < 8; ++ch) ASSERT_EQ(0, s.Channel[ch]) << "a TARL01 has one channel";
  }
  EXPECT_TRUE(moved) << "the sine on channel 0";
  for (std::size_t i = 0; i < sb.size(); ++i) {
    for (int ch = 0; ch < 8; ++ch) ASSERT_EQ(PatternValue(i, ch), sb[i].Channel[ch]) << "sample " << i;
  }
  const std::string ta = SerialText(a), tb = SerialText(b);
  EXPECT_NE(std::string::npos, ta.find("$GPZDA"));
  EXPECT_EQ(std::string::npos, ta.find("$GPRMC"));
  EXPECT_NE(std::string::npos, tb.find("$GPRMC"));
  EXPECT_EQ(std::string::npos, tb.find("$GPZDA"));
  EXPECT_TRUE(bus_->AllViolations().empty());
}

}  // namespace
