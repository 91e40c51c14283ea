// Tests of the simulated board end to end through the USB layer and the bus:
// commands and replies, the packet stream on the virtual clock, and what each
// recovery (port reset, power cycle, board reset) does to presence, the
// controller, the firmware and the wedge levels.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "data/kvdat_packet.h"
#include "platform/usb.h"
#include "platform/usb_recorder.h"
#include "sim/bus.h"
#include "tests/sim/bus_fixture.h"

namespace {

using namespace bus_test;
using Bytes = std::vector<std::uint8_t>;

bool Send(Handle ifc, const Bytes& m) {
  std::uint32_t n = 0;
  return pl::UsbBulkWrite(ifc, 0x01, m.data(), static_cast<std::uint32_t>(m.size()), &n) && n == m.size();
}

// One read of the reply pipe; empty after a failure.
Bytes Reply(Handle ifc) {
  Bytes b(64);
  std::uint32_t n = 0;
  if (!pl::UsbBulkRead(ifc, 0x81, b.data(), static_cast<std::uint32_t>(b.size()), &n)) n = 0;
  b.resize(n);
  return b;
}

bool StatusAnswers(Handle ifc) { return Send(ifc, {0x02}) && Reply(ifc).size() == 8; }

// Opens a device and, when its firmware is not running, loads it, as the
// open ladder does.
Opened Ready(sim::Bus& bus, std::uint32_t node) {
  Opened o = Open(node);
  if (o.ifc != pl::kNoHandle && !bus.Firmware(node)->Running()) LoadImage(o.ifc);
  return o;
}

// Configuration, converter reset and rate code (130.2 Hz), as the open sends them.
void Configure(Handle ifc, std::uint8_t cfg = 0x00) {
  ASSERT_TRUE(Send(ifc, {0x06, cfg, 0x01, 'R', 'M', 'C'}));
  ASSERT_TRUE(Send(ifc, {0x0E}));
  ASSERT_TRUE(Send(ifc, {0x10, 7, 0x50, 4, 0x04, 0x01, 0x20, 0x82, 0xE0}));
}

enum class Recovery { PortReset, PowerCycle, BoardReset };

void Recover(Handle ifc, std::uint32_t node, Recovery r) {
  switch (r) {
    case Recovery::PortReset:
      ASSERT_TRUE(ChangeHub(node, pl::NodeChange::Restart));
      break;
    case Recovery::PowerCycle:
      ASSERT_TRUE(ChangeHub(node, pl::NodeChange::Disable));
      ASSERT_TRUE(ChangeHub(node, pl::NodeChange::Enable));
      break;
    case Recovery::BoardReset:
      ASSERT_TRUE(Send(ifc, {0x04}));
      break;
  }
}

TEST_F(BusTest, CommandsAndRepliesGoThroughTheBus) {
  std::uint32_t node = bus_->AddBoard();
  Opened o = Ready(bus_.bus(), node);
  double t0 = pl::ActiveClock().Now();
  EXPECT_TRUE(StatusAnswers(o.ifc));
  EXPECT_DOUBLE_EQ(pl::ActiveClock().Now(), t0) << "a reply that is ready costs no time";
  // A read with no reply pending waits out the pipe's time-out.
  EXPECT_TRUE(Reply(o.ifc).empty());
  EXPECT_EQ(pl::LastError(), pl::kErrSemTimeout);
  EXPECT_DOUBLE_EQ(pl::ActiveClock().Now() - t0, 10.0);
  ASSERT_EQ(pl::rec::Commands(node).size(), 1u);
  EXPECT_EQ(pl::rec::Commands(node)[0].data, Bytes{0x02});
  EXPECT_EQ(pl::rec::Replies(node).front().moved, 8u);
  EXPECT_TRUE(bus_->AllViolations().empty());
  Close(o);
}

TEST_F(BusTest, StreamReadsJumpTheVirtualClockToThePackets) {
  std::uint32_t node = bus_->AddBoard();
  pl::rec::SetPayloadLimit(0x86, 1);
  Opened o = Ready(bus_.bus(), node);
  Configure(o.ifc);
  ASSERT_TRUE(Send(o.ifc, {0x14}));
  const double t0 = pl::ActiveClock().Now();
  // Reads as the recorder makes them: each poll takes the backlog in reads
  // of up to 255 packets; an empty FIFO makes the read wait for a packet.
  Bytes buf(255 * 64);
  std::uint64_t data = 0, reads = 0;
  while (pl::ActiveClock().Now() - t0 < 10.0) {
    std::uint32_t n = 0;
    ASSERT_TRUE(pl::UsbBulkRead(o.ifc, 0x86, buf.data(), static_cast<std::uint32_t>(buf.size()), &n));
    ASSERT_GT(n, 0u);
    ASSERT_EQ(n % 64, 0u);
    for (std::uint32_t p = 0; p < n; p += 64) {
      if (KvDatPacketType(&buf[p]) == kKvDatPacketData) ++data;
    }
    ++reads;
  }
  // 130.2 Hz: two samples a data packet, each read waited only for the next
  // packet (at most 2/R), never for the 10 s time-out.
  EXPECT_NEAR(static_cast<double>(data), 651.0, 3.0);
  EXPECT_LT(pl::ActiveClock().Now() - t0, 10.02);
  EXPECT_GT(reads, 100u);
  // A read smaller than one packet can never be served: it fails at once.
  {
    std::uint32_t n = 7;
    double before = pl::ActiveClock().Now();
    EXPECT_FALSE(pl::UsbBulkRead(o.ifc, 0x86, buf.data(), 63, &n));
    EXPECT_EQ(pl::LastError(), pl::kErrInvalidParam);
    EXPECT_EQ(n, 0u);
    EXPECT_DOUBLE_EQ(pl::ActiveClock().Now(), before);
  }
  // After stop nothing comes: the read fails after exactly 10 s.
  ASSERT_TRUE(Send(o.ifc, {0x16}));
  while (true) {  // what was in flight before the stop
    std::uint32_t n = 0;
    double before = pl::ActiveClock().Now();
    if (!pl::UsbBulkRead(o.ifc, 0x86, buf.data(), static_cast<std::uint32_t>(buf.size()), &n)) {
      EXPECT_EQ(pl::LastError(), pl::kErrSemTimeout);
      EXPECT_DOUBLE_EQ(pl::ActiveClock().Now() - before, 10.0);
      break;
    }
  }
  EXPECT_TRUE(bus_->AllViolations().empty());
  Close(o);
}

struct RecoveryCase {
  const char* name;
  Recovery recovery;
  bool cpuHeld, ramKept, firmwareRunning, cfgKept;
};

TEST(BusRecovery, EachRecoveryResetsWhatItShould) {
  const RecoveryCase kCases[] = {
      {"port_reset", Recovery::PortReset, false, true, true, true},
      {"power_cycle", Recovery::PowerCycle, true, false, false, false},
      {"board_reset", Recovery::BoardReset, true, false, false, false},
  };
  for (const RecoveryCase& c : kCases) {
    SCOPED_TRACE(c.name);
    tarlok_test::ScopedVirtualClock clock(1000.0);
    sim::ScopedBus bus;
    std::uint32_t node = bus->AddBoard();
    Opened o = Ready(bus.bus(), node);
    Configure(o.ifc, 0x21);
    ASSERT_TRUE(Send(o.ifc, {0x14}));
    Recover(o.ifc, node, c.recovery);
    // The device drops off at once; its old handles are dead.
    EXPECT_FALSE(bus->Present(node));
    EXPECT_FALSE(StatusAnswers(o.ifc));
    EXPECT_EQ(pl::LastError(), pl::kErrDeviceGone);
    Close(o);
    clock.clock().Advance(1.2);
    ASSERT_TRUE(bus->Present(node));
    const sim::Controller& ctl = *bus->ControllerOf(node);
    sim::BoardFirmware& fw = *bus->Firmware(node);
    EXPECT_EQ(ctl.CpuHeld(), c.cpuHeld);
    EXPECT_EQ(ctl.ImageMatches(), c.ramKept);
    EXPECT_EQ(fw.Running(), c.firmwareRunning);
    EXPECT_FALSE(fw.Streaming());
    EXPECT_EQ(fw.FifoDepth(), 0u);
    o = Ready(bus.bus(), node);
    EXPECT_EQ(fw.Cfg(), c.cfgKept ? 0x21 : 0x00);
    EXPECT_TRUE(StatusAnswers(o.ifc));
    EXPECT_TRUE(bus->AllViolations().empty());
    Close(o);
    EXPECT_EQ(pl::OpenHandleCount(), 0);
  }
}

TEST(BusRecovery, WedgeLevelsClearOnlyWithTheirRecovery) {
  struct Level {
    sim::Wedge wedge;
    int clearedBy;  // weakest recovery that clears it: 0 port reset, 1 power cycle, 2 board reset, 3 none
  };
  const Level kLevels[] = {{sim::Wedge::UntilPortReset, 0},
                           {sim::Wedge::UntilPowerCycle, 1},
                           {sim::Wedge::UntilBoardReset, 2},
                           {sim::Wedge::Forever, 3}};
  const Recovery kRecoveries[] = {Recovery::PortReset, Recovery::PowerCycle, Recovery::BoardReset};
  for (const Level& l : kLevels) {
    for (int r = 0; r < 3; ++r) {
      SCOPED_TRACE(testing::Message() << "wedge " << static_cast<int>(l.wedge) << " recovery " << r);
      tarlok_test::ScopedVirtualClock clock(1000.0);
      sim::ScopedBus bus;
      sim::BoardConfig config;
      config.wedge = l.wedge;
      std::uint32_t node = bus->AddBoard(config);
      Opened o = Ready(bus.bus(), node);
      EXPECT_FALSE(StatusAnswers(o.ifc));
      Recover(o.ifc, node, kRecoveries[r]);
      Close(o);
      clock.clock().Advance(1.2);
      o = Ready(bus.bus(), node);
      EXPECT_EQ(StatusAnswers(o.ifc), r >= l.clearedBy);
      Close(o);
    }
  }
}

}  // namespace
