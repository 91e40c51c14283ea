// A simulated board reached through the platform layer as the device library
// reaches it, for the benchmarks: found, opened, loaded with the firmware
// image, configured for one rate and started.
#pragma once

#include <cstdint>
#include <vector>

#include "device/kvtarlok_identity.h"
#include "platform/usb.h"
#include "sim/controller.h"

namespace bench_board {

inline bool Send(pl::Handle ifc, std::vector<std::uint8_t> m) {
  std::uint32_t n = 0;
  return pl::UsbBulkWrite(ifc, 0x01, m.data(), static_cast<std::uint32_t>(m.size()), &n);
}

// Finds, opens, loads and starts the only board at the DRATE code; returns
// its interface and the device file in *file.
inline pl::Handle OpenAndStart(pl::Handle* file, std::uint8_t drate) {
  pl::Handle list = pl::DevListOpen(KvTarlokInterfaceGuid, pl::kPresent | pl::kInterfaceClass);
  pl::DevRef dev{};
  pl::IfaceRef iface{};
  char path[64] = "";
  pl::DevListAt(list, 0, &dev);
  pl::DevInterfaceAt(list, dev, KvTarlokInterfaceGuid, 0, &iface);
  pl::DevInterfacePath(list, iface, path, sizeof path, nullptr);
  pl::DevListClose(list);
  *file = pl::DevPathOpen(path);
  pl::Handle ifc = pl::UsbOpen(*file);
  pl::UsbSelectAlt(ifc, 1);
  std::uint32_t ms = 10000;
  for (std::uint8_t pipe : {0x01, 0x81, 0x86}) pl::UsbSetPolicy(ifc, pipe, pl::PipePolicy::TransferTimeoutMs, 4, &ms);
  std::uint8_t cpu = 1;
  std::uint32_t n = 0;
  pl::UsbControl(ifc, pl::SetupPacket{0x40, 0xA0, 0xE600, 0, 1}, &cpu, 1, &n);
  for (const sim::ImageRecord& r : sim::FirmwareImage()) {
    std::vector<std::uint8_t> bytes = r.bytes;
    pl::UsbControl(ifc, pl::SetupPacket{0x40, 0xA0, r.address, 0, static_cast<std::uint16_t>(bytes.size())},
                   bytes.data(), static_cast<std::uint32_t>(bytes.size()), &n);
  }
  cpu = 0;
  pl::UsbControl(ifc, pl::SetupPacket{0x40, 0xA0, 0xE600, 0, 1}, &cpu, 1, &n);
  Send(ifc, {0x06, 0x00, 0x01, 'R', 'M', 'C'});
  Send(ifc, {0x0E});
  Send(ifc, {0x10, 7, 0x50, 4, 0x04, 0x01, 0x20, drate, 0xE0});
  Send(ifc, {0x14});
  return ifc;
}

}  // namespace bench_board
