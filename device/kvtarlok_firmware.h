// Firmware download: loads the controller program into the board's USB
// controller, which keeps no program of its own.
//
// The program is a list of Intel HEX record texts. The download holds the
// controller CPU in reset and writes each data record with the controller's
// built-in load request at its load address; the caller then lets the CPU
// run. The library's own image is verified once, before its first download:
// every checksum, data records in ascending order inside controller RAM, the
// expected record and byte counts, and the end record last.
#pragma once

#include "device/kvtarlok_driver.h"

// Controller RAM that the load request may write: 0x0000 to 0x3FFF.
inline constexpr int kKvTarlokControllerRamSize = 0x4000;
// Longest record text.
inline constexpr int kKvTarlokRecordSize = 256;
// The form of the library's own image.
inline constexpr int kKvTarlokFirmwareDataRecords = 122;
inline constexpr int kKvTarlokFirmwareDataBytes = 1891;

// Loads a record list (null-terminated) up to its end record or its end;
// 1 when loaded, 0 at the first bad record or failed transfer (with one line
// in the message text). The CPU stays in reset.
int KvTarlokDownloadCode(KvTarlokDevice* Device, const char* const* Records);
// Reads Count hexadecimal digits of Text from Start; 1 with *Value, else 0
// and *Value 0.
int KvTarlokHelperHexField(const char* Text, int Start, int Count, int* Value);

// What a verified image holds.
struct KvTarlokFirmwareSummary {
  int DataRecords;
  int DataBytes;
  int FirstAddress;  // load address of the first data record
  int EndAddress;    // one past the last byte loaded
};
// Checks the form of a record list: ':' records of hexadecimal digit pairs
// with the length their count gives and a correct checksum, only data (00)
// and end (01) records, data records of at least one byte in ascending,
// non-overlapping order inside controller RAM, the end record present and
// nothing but empty texts after it. 1 with the summary (may be null), or 0
// with a one-line reason in Why (may be null).
int KvTarlokFirmwareVerify(const char* const* Records, KvTarlokFirmwareSummary* Summary, char* Why,
                           int WhySize);
