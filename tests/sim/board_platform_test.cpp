// The firmware model seen through the platform's USB layer on the simulated
// bus, as the device library sees it: blocking reads that move the virtual
// clock, the 10 s time-outs after stop and while wedged, and the board reset
// command taking the board off the bus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/kvtarlok_identity.h"
#include "platform/usb.h"
#include "sim/bus.h"
#include "sim/controller.h"
#include "tests/support/test_support.h"

namespace {

using pl::Handle;
using Bytes = std::vector<std::uint8_t>;

// Closes the interface before the file handle it was opened on. The two sentinels mark parts never
// opened, so a partly failed OpenAndBoot still cleans up.
struct Opened {
  Handle file = pl::kBadHandle;
  Handle ifc = pl::kNoHandle;
  ~Opened() {
    if (ifc != pl::kNoHandle) pl::UsbClose(ifc);
    if (file != pl::kBadHandle) pl::HandleClose(file);
  }
};

// Opens the first board, loads the image and releases the CPU, with the
// library's 10 s pipe time-outs.
bool OpenAndBoot(Opened* o) {
  Handle list = pl::DevListOpen(KvTarlokInterfaceGuid, pl::kPresent | pl::kInterfaceClass);
  pl::DevRef dev{};
  pl::IfaceRef iface{};
  char path[128];
  std::uint32_t need = 0;
  // Each step needs the previous step's result, and only the first listed device is tried. The
  // list is closed whether or not the path was found.
  const bool found = pl::DevListAt(list, 0, &dev) && pl::DevInterfaceAt(list, dev, KvTarlokInterfaceGuid, 0, &iface) &&
                     pl::DevInterfacePath(list, iface, path, sizeof path, &need);
  pl::DevListClose(list);
  if (!found) return false;
  o->file = pl::DevPathOpen(path);
  o->ifc = pl::UsbOpen(o->file);
  if (o->ifc == pl::kNoHandle || !pl::UsbSelectAlt(o->ifc, 1)) return false;
  // Applied to the command pipe 0x01, the reply pipe 0x81 and the packet pipe 0x86. The length 4
  // is the size of the 32-bit value.
  const std::uint32_t ms = 10000;
  for (std::uint8_t pipe : {0x01, 0x81, 0x86}) {
    if (!pl::UsbSetPolicy(o->ifc, pipe, pl::PipePolicy::TransferTimeoutMs, 4, &ms)) return false;
  }
  // Vendor control write 0xA0 of n bytes at address. It succeeds only if all n bytes were taken.
  auto load = [o](std::uint16_t address, const std::uint8_t* data, std::uint16_t n) {
    pl::SetupPacket s{0x40, 0xA0, address, 0, n};
    std::uint32_t got = 0;
    return pl::UsbControl(o->ifc, s, const_cast<std::uint8_t*>(data), n, &got) && got == n;
  };
  // Writing 1 to 0xE600 holds the CPU while the image records load. The final write of 0 releases
  // it.
  const std::uint8_t hold = 1, run = 0;
  if (!load(0xE600, &hold, 1)) return false;
  for (const sim::ImageRecord& r : sim::FirmwareImage()) {
    if (!load(r.address, r.bytes.data(), static_cast<std::uint16_t>(r.bytes.size()))) return false;
  }
  return load(0xE600, &run, 1);
}

bool Write(Handle ifc, const Bytes& m) {
  std::uint32_t sent = 0;
  // False on a short write as well as on failure.
  return pl::UsbBulkWrite(ifc, 0x01, m.data(), static_cast<std::uint32_t>(m.size()), &sent) && sent == m.size();
}

class BoardPlatform : public ::testing::Test {
 protected:
  // Starts at the fixture's boot time. The bus is built after the clock and torn down before it.
  tarlok_test::ScopedVirtualClock clock_{1625402118.4};
  sim::ScopedBus bus_;
};

TEST_F(BoardPlatform, BlockingReadsFollowThePacketTimesAndTimeOutAfterStop) {
  bus_->AddBoard();
  Opened o;
  ASSERT_TRUE(OpenAndBoot(&o));
  // Calibration with rate code 0xD0 (9765.625 Hz) and start, sent in one write.
  ASSERT_TRUE(Write(o.ifc, {0x10, 7, 0x50, 4, 0x04, 0x01, 0x20, 0xD0, 0xE0, 0x14}));
  const double start = clock_.clock().Now();
  Bytes buf(255 * 64);
  std::uint32_t got = 0;
  ASSERT_TRUE(pl::UsbBulkRead(o.ifc, 0x86, buf.data(), static_cast<std::uint32_t>(buf.size()), &got));
  EXPECT_EQ(64u, got);  // the first packet, as soon as it is made
  // The blocking read advances the virtual clock to the first packet, two samples after start.
  EXPECT_NEAR(start + 2.0 / 9765.625, clock_.clock().Now(), 1e-9);
  pl::SleepMs(100);
  std::uint64_t packets = 0;
  // Drains full buffers until a short read. That read's packets are added after the loop.
  while (pl::UsbBulkRead(o.ifc, 0x86, buf.data(), static_cast<std::uint32_t>(buf.size()), &got) && got == buf.size()) {
    packets += got / 64;
  }
  packets += got / 64;
  // 0.1 s at 9765.625 Hz with two samples a packet is about 488 packets.
  EXPECT_NEAR(0.1 * 9765.625 / 2, static_cast<double>(packets), 2.0);

  ASSERT_TRUE(Write(o.ifc, {0x16}));
  const double stop = clock_.clock().Now();
  // After stop, no packet comes, so the read waits the whole 10 s pipe time-out.
  EXPECT_FALSE(pl::UsbBulkRead(o.ifc, 0x86, buf.data(), 64, &got));
  EXPECT_EQ(pl::kErrSemTimeout, pl::LastError());
  EXPECT_DOUBLE_EQ(stop + 10.0, clock_.clock().Now());
  EXPECT_TRUE(bus_->AllViolations().empty());
}

TEST_F(BoardPlatform, WedgedBoardWithholdsTheStatusUntilBoardReset) {
  sim::BoardConfig cfg;
  cfg.wedge = sim::Wedge::UntilBoardReset;
  const std::uint32_t node = bus_->AddBoard(cfg);
  {
    Opened o;
    ASSERT_TRUE(OpenAndBoot(&o));
    // A status request. The wedged board withholds its reply, so the read below times out.
    ASSERT_TRUE(Write(o.ifc, {0x02}));
    Bytes buf(64);
    std::uint32_t got = 0;
    const double asked = clock_.clock().Now();
    EXPECT_FALSE(pl::UsbBulkRead(o.ifc, 0x81, buf.data(), 64, &got));
    EXPECT_DOUBLE_EQ(asked + 10.0, clock_.clock().Now());
    // Board reset.
    ASSERT_TRUE(Write(o.ifc, {0x04}));  // the write completes, then the board leaves
    EXPECT_FALSE(bus_->Present(node));
    EXPECT_FALSE(Write(o.ifc, {0x02}));
    EXPECT_EQ(pl::kErrDeviceGone, pl::LastError());
  }
  // 1.3 s of virtual time lets the board re-enumerate.
  pl::SleepMs(1300);  // re-enumeration
  ASSERT_TRUE(bus_->Present(node));
  Opened o;
  ASSERT_TRUE(OpenAndBoot(&o));
  ASSERT_TRUE(Write(o.ifc, {0x02}));
  Bytes buf(64);
  std::uint32_t got = 0;
  ASSERT_TRUE(pl::UsbBulkRead(o.ifc, 0x81, buf.data(), 64, &got));
  // The same status request now gets its 8-byte reply, and the wedge is cleared.
  EXPECT_EQ(8u, got);
  EXPECT_EQ(sim::Wedge::None, bus_->Firmware(node)->WedgeLevel());
}

}  // namespace
