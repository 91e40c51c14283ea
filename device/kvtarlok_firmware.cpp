// Firmware download: loads the controller program into the board's USB
// controller, which keeps no program of its own.
//
// A record is ':' then the byte count (2 digits), the load address (4), the
// type (2), the data bytes and the checksum, all as hexadecimal digit pairs.
// Only data and end records are loaded; a transfer that does not send every
// byte of its record fails the download, so that the board never runs a
// partly loaded program.
#include "device/kvtarlok_firmware.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "data/kvdat_acqrun.h"
#include "device/kvtarlok_firmware_image.h"
#include "device/kvtarlok_usb.h"

namespace {

constexpr int kTypeData = 0x00;
constexpr int kTypeEnd = 0x01;
constexpr int kTypeSegment = 0x02;
constexpr int kDataStart = 9;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void SetWhy(char* why, int size, const char* format, int record, int value = 0) {
  if (why != nullptr && size > 0) std::snprintf(why, size, format, record, value);
}

// The built-in image, verified on its first use; the reason stays for later
// refusals.
int BuiltInState = -1;  // -1 not yet verified, 0 refused, 1 good
char BuiltInWhy[kKvTarlokRecordSize];

bool BuiltInImageOk() {
  if (BuiltInState < 0) {
    KvTarlokFirmwareSummary summary{};
    BuiltInState =
        KvTarlokFirmwareVerify(KvTarlokFirmware, &summary, BuiltInWhy, sizeof BuiltInWhy);
    if (BuiltInState == 1 && (summary.DataRecords != kKvTarlokFirmwareDataRecords ||
                              summary.DataBytes != kKvTarlokFirmwareDataBytes)) {
      std::snprintf(BuiltInWhy, sizeof BuiltInWhy, "%d data records of %d bytes",
                    summary.DataRecords, summary.DataBytes);
      BuiltInState = 0;
    }
  }
  if (BuiltInState == 0) KvTarlokMessageFormat("Firmware image refused: %s\n", BuiltInWhy);
  return BuiltInState == 1;
}

}  // namespace

int KvTarlokHelperHexField(const char* Text, int Start, int Count, int* Value) {
  int ignored = 0;
  int* value = Value != nullptr ? Value : &ignored;
  *value = 0;
  // Eight digits at most fit the value.
  if (Text == nullptr || Start < 0 || Count < 0 || Count > 8) return 0;
  if (strnlen(Text, static_cast<std::size_t>(Start) + Count) <
      static_cast<std::size_t>(Start) + Count)
    return 0;
  std::uint32_t result = 0;
  for (int i = 0; i < Count; ++i) {
    const int digit = HexDigit(Text[Start + i]);
    if (digit < 0) return 0;
    result = result << 4 | static_cast<std::uint32_t>(digit);
  }
  *value = static_cast<int>(result);
  return 1;
}

int KvTarlokFirmwareVerify(const char* const* Records, KvTarlokFirmwareSummary* Summary, char* Why,
                           int WhySize) {
  if (Records == nullptr) {
    SetWhy(Why, WhySize, "no record list", 0);
    return 0;
  }
  KvTarlokFirmwareSummary summary{0, 0, -1, 0};
  int n = 0;
  bool ended = false;
  for (; Records[n] != nullptr; ++n) {
    const char* text = Records[n];
    const int record = n + 1;
    if (ended) {
      if (text[0] != '\0') {
        SetWhy(Why, WhySize, "record %d follows the end record", record);
        return 0;
      }
      continue;
    }
    const std::size_t length = strnlen(text, kKvTarlokRecordSize);
    int count = 0, address = 0, type = 0;
    if (text[0] != ':' || length >= static_cast<std::size_t>(kKvTarlokRecordSize) ||
        !KvTarlokHelperHexField(text, 1, 2, &count) ||
        !KvTarlokHelperHexField(text, 3, 4, &address) ||
        !KvTarlokHelperHexField(text, 7, 2, &type) ||
        length != static_cast<std::size_t>(11 + 2 * count)) {
      SetWhy(Why, WhySize, "record %d is not a record", record);
      return 0;
    }
    int sum = 0;
    for (int at = 1; at < static_cast<int>(length); at += 2) {
      int byte = 0;
      if (!KvTarlokHelperHexField(text, at, 2, &byte)) {
        SetWhy(Why, WhySize, "record %d has a character that is not a digit", record);
        return 0;
      }
      sum += byte;
    }
    if ((sum & 0xFF) != 0) {
      SetWhy(Why, WhySize, "record %d has a wrong checksum", record);
      return 0;
    }
    if (type == kTypeEnd) {
      ended = true;
      continue;
    }
    if (type != kTypeData) {
      SetWhy(Why, WhySize, "record %d has type %02X", record, type);
      return 0;
    }
    if (count == 0 || address < summary.EndAddress ||
        address + count > kKvTarlokControllerRamSize) {
      SetWhy(Why, WhySize, "record %d loads outside the ascending order in controller RAM (0x%04X)",
             record, address);
      return 0;
    }
    if (summary.FirstAddress < 0) summary.FirstAddress = address;
    summary.EndAddress = address + count;
    summary.DataRecords += 1;
    summary.DataBytes += count;
  }
  if (!ended) {
    SetWhy(Why, WhySize, "no end record after %d records", n);
    return 0;
  }
  if (Summary != nullptr) *Summary = summary;
  return 1;
}

int KvTarlokDownloadCode(KvTarlokDevice* Device, const char* const* Records) {
  if (Records == nullptr) return 0;
  if (Records == KvTarlokFirmware && !BuiltInImageOk()) return 0;
  if (!KvTarlokSetCpuReset(Device, 1)) return 0;
  for (int n = 0; Records[n] != nullptr; ++n) {
    char text[kKvTarlokRecordSize];
    std::snprintf(text, sizeof text, "%s", Records[n]);
    if (text[0] != ':') {
      KvTarlokMessageFormat("No : at start of string |%s|\n", text);
      return 0;
    }
    int count = 0, address = 0, type = 0;
    if (!KvTarlokHelperHexField(text, 1, 2, &count) ||
        !KvTarlokHelperHexField(text, 3, 4, &address) ||
        !KvTarlokHelperHexField(text, 7, 2, &type)) {
      return 0;
    }
    if (type == kTypeEnd) return 1;
    if (type == kTypeSegment) {
      KvTarlokMessageSet("Invalid segment type record\n");
      return 0;
    }
    // Any other type would be written at its address field as if it were
    // data; only data records load.
    if (type != kTypeData) {
      KvTarlokMessageFormat("Invalid record type %02X\n", static_cast<unsigned>(type));
      return 0;
    }
    std::uint8_t data[255];
    for (int i = 0; i < count; ++i) {
      int byte = 0;
      if (!KvTarlokHelperHexField(text, kDataStart + 2 * i, 2, &byte)) return 0;
      data[i] = static_cast<std::uint8_t>(byte);
    }
    const int sent =
        KvTarlokVendorOut(Device, kKvTarlokLoadRequest, address, 0, data, count, nullptr);
    if (sent == 0 || sent != count) {
      KvTarlokMessageFormat("Failed download at segment %d\n", n + 1);
      return 0;
    }
  }
  return 1;
}
