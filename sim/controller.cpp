// USB controller core of the simulated board: 0xA0 loads, CPUCS and the
// image check on CPU release.
#include "sim/controller.h"

#include <cstdio>
#include <cstring>

namespace sim {
namespace {

// Parses the firmware record list once into data records and models the controller's built-in load
// request on top of a zeroed RAM and the CPUCS register. LoadWrite and LoadRead route a one-byte
// access at CPUCS to the register and everything else to RAM. A CPUCS write that moves the CPU
// from held to released decides whether the firmware runs, by comparing RAM with the parsed image
// through ImageMatches. PowerOn restores the held, zeroed state, and the constructor calls it.
const char* const kRecords[] = {
#include "device/kvtarlok_firmware_records.inc"
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Returns -1 when fewer than two characters remain or either one is not hex, so a short or broken
// record fails its field instead of reading past its end; "1F" gives 31.
int HexByte(const char* text, std::size_t pos, std::size_t size) {
  if (pos + 2 > size) return -1;
  int hi = HexDigit(text[pos]), lo = HexDigit(text[pos + 1]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// The record list was checked when it was generated; this reads its data
// records and stops at the end-of-file record.
std::vector<ImageRecord> ParseImage() {
  std::vector<ImageRecord> image;
  for (const char* r : kRecords) {
    std::size_t n = std::strlen(r);
    // Record layout: ':' then byte count at 1, address high and low bytes at 3 and 5, record type
    // at 7, and data from 9; the trailing checksum byte is not read.
    int count = HexByte(r, 1, n), hi = HexByte(r, 3, n), lo = HexByte(r, 5, n), type = HexByte(r, 7, n);
    // Any record that is not type 0 (data), including the end-of-file record, ends the parse, as
    // does a malformed header.
    if (r[0] != ':' || count < 0 || hi < 0 || lo < 0 || type != 0) break;
    // The address is big-endian: high 0x01 and low 0x80 give 0x0180.
    ImageRecord rec{static_cast<std::uint16_t>(hi * 256 + lo), {}};
    for (int i = 0; i < count; ++i) {
      int b = HexByte(r, 9 + 2 * static_cast<std::size_t>(i), n);
      // A data field shorter than its count ends that record early; the bytes read so far are
      // kept.
      if (b < 0) break;
      rec.bytes.push_back(static_cast<std::uint8_t>(b));
    }
    image.push_back(std::move(rec));
  }
  return image;
}

}  // namespace

const std::vector<ImageRecord>& FirmwareImage() {
  static const std::vector<ImageRecord> image = ParseImage();
  return image;
}

Controller::Controller(bool acceptAnyImage) : acceptAnyImage_(acceptAnyImage) { PowerOn(); }

void Controller::PowerOn() {
  ram_.assign(kRamSize, 0);
  cpucs_ = 1;
  loaded_ = false;
  firmwareRunning_ = false;
}

void Controller::Violation(const std::string& what) { violations_.push_back(what); }

bool Controller::LoadWrite(std::uint16_t address, const std::uint8_t* data, std::uint32_t len, CpuEvent* event) {
  *event = CpuEvent::None;
  if (len == 0) return true;
  char text[96];
  // Only a one-byte write at 0xE600 reaches CPUCS; a longer write there fails the RAM bound below.
  // Bit 0 set means held, so writing 0 after 1 releases the CPU.
  if (address == kCpucs && len == 1) {
    bool wasHeld = CpuHeld();
    cpucs_ = data[0];
    // firmwareRunning_ changes only on a transition; writing 1 while already held leaves *event as
    // None.
    if (wasHeld && !CpuHeld()) {
      firmwareRunning_ = ImageMatches() || (acceptAnyImage_ && loaded_);
      *event = CpuEvent::Released;
    } else if (!wasHeld && CpuHeld()) {
      firmwareRunning_ = false;
      *event = CpuEvent::Held;
    }
    return true;
  }
  // The sum is computed in 32 bits so it cannot wrap: 0x3FF0 + 0x20 = 0x4010 > 0x4000 stalls and
  // writes nothing.
  if (static_cast<std::uint32_t>(address) + len > kRamSize) {
    std::snprintf(text, sizeof text, "0xA0 load of %u bytes at 0x%04X outside RAM (stalled)",
                  static_cast<unsigned>(len), static_cast<unsigned>(address));
    Violation(text);
    return false;
  }
  // A write while the CPU runs is recorded and still goes through.
  if (!CpuHeld()) {
    std::snprintf(text, sizeof text, "0xA0 load of %u bytes at 0x%04X while the CPU runs",
                  static_cast<unsigned>(len), static_cast<unsigned>(address));
    Violation(text);
  }
  std::memcpy(ram_.data() + address, data, len);
  // Any in-range RAM write marks the RAM loaded, matching or not; acceptAnyImage relies on this.
  loaded_ = true;
  return true;
}

bool Controller::LoadRead(std::uint16_t address, std::uint8_t* data, std::uint32_t len) {
  if (len == 0) return true;
  if (address == kCpucs && len == 1) {
    data[0] = cpucs_;
    return true;
  }
  // An out-of-range read stalls without recording a violation.
  if (static_cast<std::uint32_t>(address) + len > kRamSize) return false;
  std::memcpy(data, ram_.data() + address, len);
  return true;
}

bool Controller::ImageMatches() const {
  const std::vector<ImageRecord>& image = FirmwareImage();
  // An empty image never matches, so without acceptAnyImage the firmware then never runs.
  if (image.empty()) return false;
  for (const ImageRecord& r : image) {
    if (r.address + r.bytes.size() > ram_.size()) return false;
    if (std::memcmp(ram_.data() + r.address, r.bytes.data(), r.bytes.size()) != 0) return false;
  }
  return true;
}

}  // namespace sim
