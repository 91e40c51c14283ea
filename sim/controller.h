// USB controller core of the simulated board: the built-in firmware-load
// request (vendor request 0xA0) that writes the controller's 16 KiB of code
// RAM and its CPU control register CPUCS at 0xE600, and the check of the
// loaded RAM against the firmware image when the CPU is released.
//
// The core works whatever the CPU does. A load outside RAM stalls and is
// recorded as a protocol violation, as is a RAM write while the CPU runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// One data record of the firmware image.
struct ImageRecord {
  std::uint16_t address;
  std::vector<std::uint8_t> bytes;
};
// The firmware image the board expects: the data records of the same record
// list that the device library loads.
const std::vector<ImageRecord>& FirmwareImage();

class Controller {
 public:
  static constexpr std::uint32_t kRamSize = 0x4000;
  static constexpr std::uint16_t kCpucs = 0xE600;
  static constexpr std::uint8_t kLoadRequest = 0xA0;

  enum class CpuEvent { None, Released, Held };

  explicit Controller(bool acceptAnyImage = false);

  // Power-on state (also after a power cycle or a board reset): CPU held,
  // RAM zero and not loaded, no firmware running.
  void PowerOn();

  // Vendor OUT 0xA0 at address with len data bytes. false = stall (nothing
  // written, violation recorded). *event tells whether the CPU was released
  // or held by this write.
  bool LoadWrite(std::uint16_t address, const std::uint8_t* data, std::uint32_t len, CpuEvent* event);
  // Vendor IN 0xA0: reads RAM (or CPUCS) back; false = stall.
  bool LoadRead(std::uint16_t address, std::uint8_t* data, std::uint32_t len);

  bool CpuHeld() const { return (cpucs_ & 1) != 0; }
  // The CPU runs the firmware image (released onto a matching RAM, or onto
  // any loaded RAM with acceptAnyImage).
  bool FirmwareRunning() const { return firmwareRunning_; }
  // Some RAM was written since power-on.
  bool RamLoaded() const { return loaded_; }
  // The RAM holds the firmware image at its record addresses.
  bool ImageMatches() const;
  const std::vector<std::uint8_t>& Ram() const { return ram_; }
  const std::vector<std::string>& Violations() const { return violations_; }

 private:
  void Violation(const std::string& what);

  bool acceptAnyImage_;
  std::vector<std::uint8_t> ram_;
  std::uint8_t cpucs_ = 1;
  bool loaded_ = false;
  bool firmwareRunning_ = false;
  std::vector<std::string> violations_;
};

}  // namespace sim
