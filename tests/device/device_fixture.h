// Test fixture of the device library against the simulated bus: a virtual
// clock, a fresh bus, helpers to open a board by name and load its firmware
// as the open does, and the command messages the board received. After every
// passing test no handle may be open outside the device records and the board may have recorded no
// protocol violation.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "data/kvdat_acqrun.h"
#include "device/kvtarlok_command.h"
#include "device/kvtarlok_driver.h"
#include "device/kvtarlok_firmware.h"
#include "device/kvtarlok_firmware_image.h"
#include "device/kvtarlok_usb.h"
#include "platform/usb.h"
#include "platform/usb_faults.h"
#include "platform/usb_recorder.h"
#include "sim/bus.h"
#include "tests/support/test_support.h"

namespace device_test {

using Bytes = std::vector<std::uint8_t>;

inline std::vector<Bytes> DataOf(const std::vector<pl::Transfer>& transfers) {
  std::vector<Bytes> out;
  for (const pl::Transfer& t : transfers) out.push_back(t.data);
  return out;
}

class DeviceTest : public ::testing::Test {
 protected:
  DeviceTest() { KvTarlokOutputByte = 0; }
  ~DeviceTest() override {
    // Handles belong to the device records or to nobody: with the records
    // released, none may be left.
    for (KvTarlokDevice& record : KvTarlokDeviceTable) OsDriverCloseHandles(&record);
    if (!HasFailure()) {
      EXPECT_EQ(bus_->AllViolations(), std::vector<std::string>{})
          << "the board saw a protocol violation";
      EXPECT_EQ(pl::OpenHandleCount(), leftHandles_)
          << "a handle was left open outside the device records";
    }
    pl::fault::Clear();
  }

  // A board with device number n under a hub of its own.
  std::uint32_t AddBoard(int n = 0, sim::BoardConfig config = {}) {
    config.revision = static_cast<std::uint16_t>(n);
    return bus_->AddBoard(config);
  }

  // Opens a board by name and starts its firmware, as the open does.
  KvTarlokDevice* OpenRunning(const char* name = "KvTarlok0") {
    KvTarlokDevice* device = OsDriverOpen(name);
    EXPECT_NE(device, nullptr) << KvTarlokOpenReason;
    if (device == nullptr) return nullptr;
    EXPECT_EQ(KvTarlokDownloadCode(device, KvTarlokFirmware), 1) << KvTarlokMessageText();
    EXPECT_EQ(KvTarlokSetCpuReset(device, 0), 1);
    pl::rec::Clear();
    return device;
  }

  // Command messages that a board received since the last Clear.
  static std::vector<Bytes> Commands(std::uint32_t node) { return DataOf(pl::rec::Commands(node)); }

  // Handles that a test knowingly leaves behind (a list whose destroy failed
  // stays open).
  int leftHandles_ = 0;
  tarlok_test::ScopedVirtualClock clock_{1625402118.4};  // 2021-07-04 12:35:18.4 UTC
  sim::ScopedBus bus_;
};

// Rows of the case tables print as their names in test listings.
template <class Row>
struct Named {
  static std::string Name(const ::testing::TestParamInfo<Row>& info) { return info.param.name; }
};

}  // namespace device_test
