// Test fixture for the simulated bus through the platform's USB layer: find
// and open a device as the device library does, load the firmware image with
// the 0xA0 request, and run a hub state change as the port recovery does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "device/kvtarlok_identity.h"
#include "platform/usb.h"
#include "sim/bus.h"
#include "sim/controller.h"
#include "tests/support/test_support.h"

namespace bus_test {

using pl::Handle;

constexpr unsigned kBoards = pl::kPresent | pl::kInterfaceClass;

struct Opened {
  Handle file = pl::kBadHandle;
  Handle ifc = pl::kNoHandle;
};

// The path token of a device, found by discovery as the library finds it.
inline std::string PathOf(std::uint32_t node) {
  Handle list = pl::DevListOpen(KvTarlokInterfaceGuid, kBoards);
  EXPECT_NE(list, pl::kBadHandle);
  std::string path;
  pl::DevRef dev{};
  for (std::uint32_t i = 0; pl::DevListAt(list, i, &dev); ++i) {
    if (dev.node != node) continue;
    pl::IfaceRef iface{};
    char buf[128];
    std::uint32_t need = 0;
    if (pl::DevInterfaceAt(list, dev, KvTarlokInterfaceGuid, 0, &iface) &&
        pl::DevInterfacePath(list, iface, buf, sizeof buf, &need))
      path = buf;
  }
  pl::DevListClose(list);
  return path;
}

// Opens a device and prepares it as the library does: alternate setting 1
// and 10 s time-outs on the command, reply and packet pipes.
inline Opened Open(std::uint32_t node) {
  Opened o;
  o.file = pl::DevPathOpen(PathOf(node).c_str());
  if (o.file == pl::kBadHandle) return o;
  o.ifc = pl::UsbOpen(o.file);
  EXPECT_NE(o.ifc, pl::kNoHandle);
  EXPECT_TRUE(pl::UsbSelectAlt(o.ifc, 1));
  std::uint32_t ms = 10000;
  for (std::uint8_t pipe : {0x01, 0x81, 0x86}) {
    EXPECT_TRUE(pl::UsbSetPolicy(o.ifc, pipe, pl::PipePolicy::TransferTimeoutMs, 4, &ms));
  }
  return o;
}

inline void Close(Opened& o) {
  if (o.ifc != pl::kNoHandle) pl::UsbClose(o.ifc);
  if (o.file != pl::kBadHandle) pl::HandleClose(o.file);
  o = Opened{};
}

inline bool LoadOut(Handle ifc, std::uint16_t address, const std::uint8_t* data, std::uint16_t n) {
  pl::SetupPacket s{0x40, 0xA0, address, 0, n};
  std::uint32_t got = 0;
  return pl::UsbControl(ifc, s, const_cast<std::uint8_t*>(data), n, &got) && got == n;
}
inline bool Cpu(Handle ifc, std::uint8_t value) { return LoadOut(ifc, 0xE600, &value, 1); }

// Holds the CPU, loads the firmware image, releases the CPU.
inline void LoadImage(Handle ifc) {
  ASSERT_TRUE(Cpu(ifc, 1));
  for (const sim::ImageRecord& r : sim::FirmwareImage())
    ASSERT_TRUE(LoadOut(ifc, r.address, r.bytes.data(), static_cast<std::uint16_t>(r.bytes.size())));
  ASSERT_TRUE(Cpu(ifc, 0));
}

// Runs a state change on a device's hub as the port recovery does.
inline bool ChangeHub(std::uint32_t node, pl::NodeChange change) {
  std::uint32_t hub = 0;
  char id[201];
  if (!pl::NodeParent(node, &hub) || !pl::NodeInstanceId(hub, id, sizeof id)) return false;
  Handle hubs = pl::DevListOpen(pl::kUsbHubClass, pl::kPresent);
  pl::DevRef dev{};
  bool ok = pl::DevFindByInstanceId(hubs, id, &dev) && pl::DevSetChange(hubs, dev, change) &&
            pl::DevRunChange(hubs, dev);
  pl::DevListClose(hubs);
  return ok;
}

// A virtual clock and a bus; every test must leave no handle open.
class BusTest : public ::testing::Test {
 protected:
  ~BusTest() override {
    if (!HasFailure()) {
      EXPECT_EQ(pl::OpenHandleCount(), 0) << "a test left a handle open";
    }
  }
  tarlok_test::ScopedVirtualClock clock_{1000.0};
  sim::ScopedBus bus_;
};

}  // namespace bus_test
