// Packet reading: the board's stream of 64-byte packets while acquisition
// runs.
//
// A read that returns fewer bytes than it asked for means the board has
// nothing more ready, and ends the call. Between a stop and the next start a
// read finds no packets and fails once the pipe's time-out has passed. A read
// that a stop request (platform/stop.h) cuts short gives error 29 (KEYPRESS),
// as the open does, and no log line.
#include "device/kvtarlok_read.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "data/kvdat_acqrun.h"
#include "data/kvtarlok_trace.h"
#include "device/kvtarlok_error.h"
#include "platform/stop.h"

namespace {

// The reader's trace line, formatted here before it goes to the log.
char ReadTraceLine[kKvTarlokTraceLineSize];

void TraceFailure(const char* line) {
  std::snprintf(ReadTraceLine, sizeof ReadTraceLine, "%s", line);
  KvTarlokErrorLogMark(ReadTraceLine);
}

}  // namespace

int KvTarlokReadPacketsFromBoard(KvTarlokDevice* Device, unsigned char* Buffer,
                                 unsigned long BytesWanted, unsigned long* BytesRead) {
  if (BytesRead != nullptr) *BytesRead = 0;
  if (KvTarlokHandleInvalid(Device)) {
    KvTarlokLastOsError = kKvTarlokOsInvalidHandle;
    KvTarlokMessageSet("Invalid handle, driver not open");
    return 0;
  }
  pl::PipeInfo pipe{};
  if (!pl::UsbPipeAt(Device->WinUsbHandle, kKvTarlokAltSetting, kKvTarlokPacketPipeIndex, &pipe)) {
    KvTarlokLastOsError = static_cast<std::int32_t>(pl::LastError());
    return 0;
  }
  const std::uint32_t ask = static_cast<std::uint32_t>(
      std::min<unsigned long>(BytesWanted, std::numeric_limits<std::uint32_t>::max()));
  std::uint32_t got = 0;
  if (!pl::UsbBulkRead(Device->WinUsbHandle, pipe.id, Buffer, ask, &got)) {
    const std::uint32_t err = pl::LastError();
    KvTarlokLastOsError = static_cast<std::int32_t>(err);
    switch (err) {
      case pl::kErrInvalidHandle:
        KvTarlokMessageSet("Invalid handle");
        break;
      case pl::kErrIoPending:
        KvTarlokMessageSet("Overlapped I/O in progress");
        break;
      case pl::kErrNoMemory:
        KvTarlokMessageSet("Out of memory");
        break;
      case pl::kErrSemTimeout:
        KvTarlokMessageSet("Time out while reading");
        break;
      default:
        break;
    }
    return 0;
  }
  if (BytesRead != nullptr) *BytesRead = got;
  return 1;
}

unsigned long KvTarlokGetDataAsPackets(KvTarlokDevice* Device, unsigned char* Buffer,
                                       unsigned long PacketsWanted, unsigned long* PacketsRead,
                                       int* Error) {
  if (PacketsRead != nullptr) *PacketsRead = 0;
  if (PacketsWanted == 0) {
    KvTarlokSetError(Error, kKvTarlokErrNone);
    return 0;
  }
  if (Device == nullptr) {
    KvTarlokLastOsError = kKvTarlokOsInvalidHandle;
    KvTarlokSetError(Error, kKvTarlokErrNoDeviceDriver);
    return 0;
  }
  if (Buffer == nullptr) {
    KvTarlokSetError(Error, kKvTarlokErrInvalidParameter);
    return 0;
  }
  KvTarlokLastOsError = 0;
  unsigned long count = 0;
  unsigned char* at = Buffer;
  for (unsigned long left = PacketsWanted; left > 0;) {
    // Capped in packets before it becomes bytes, so it cannot overflow.
    const unsigned long ask = std::min(left, kKvTarlokPacketsPerRead) * kKvTarlokPacketBytes;
    unsigned long got = 0;
    if (!KvTarlokReadPacketsFromBoard(Device, at, ask, &got)) {
      if (PacketsRead != nullptr) *PacketsRead = count;
      // A stop request (Ctrl-C, SIGTERM, SIGHUP) ends a read that waits, as
      // it ends the open's waits: the read was given up, it did not fail.
      if (pl::StopRequested()) {
        KvTarlokSetError(Error, kKvTarlokErrKeypress);
        return 0;
      }
      TraceFailure("KvTarlokReadPacketsFromBoard - Exit Evt IoRead Not Ok, read results failed\n");
      KvTarlokSetError(Error, kKvTarlokErrReadResults);
      return 0;
    }
    const unsigned long whole = got / kKvTarlokPacketBytes;
    count += whole;
    at += got;
    left -= whole;
    if (got % kKvTarlokPacketBytes != 0) {
      TraceFailure("KvTarlokReadPacketsFromBoard - Exit Evt IoRead Invalid ! bytes read\n");
      if (PacketsRead != nullptr) *PacketsRead = count;
      KvTarlokSetError(Error, kKvTarlokErrNoDataOnRead);
      return 0;
    }
    if (got < ask) break;
  }
  if (PacketsRead != nullptr) *PacketsRead = count;
  KvTarlokSetError(Error, kKvTarlokErrNone);
  return count;
}
