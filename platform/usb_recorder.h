// Call log of the USB layer: every call, with what it asked, what it moved
// and how it ended, so that tests can check exactly what the library sent to
// a board and in which order, including its sleeps.
//
// The log is process-wide and grows until cleared. Payloads are copied in
// full unless limited: a test that streams for long should limit EP 0x86
// (SetPayloadLimit(0x86, 0) keeps counts only; an hour at the top rate is
// over a gigabyte of payload otherwise) or turn logging off. Programs run on
// the simulated board (sim::AttachFromEnvironment) do not log.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "platform/usb.h"

namespace pl {

// The kinds of call that are logged (and that fault rules match).
enum class Call : std::uint8_t {
  DevListOpen,
  DevListAt,
  DevListClose,
  DevHardwareIds,
  DevInstanceId,
  DevInterfaceAt,
  DevInterfacePath,
  DevFindByInstanceId,
  NodeParent,
  NodeInstanceId,
  DevSetChange,
  DevRunChange,
  DevPathOpen,
  HandleClose,
  UsbOpen,
  UsbClose,
  UsbSelectAlt,
  UsbPipeAt,
  UsbSetPolicy,
  UsbGetPolicy,
  UsbBulkRead,
  UsbBulkWrite,
  UsbControl,
  UsbDescriptor,
  UsbAbort,
  UsbFlush,
  UsbResetPipe,
  Sleep,
};
const char* CallName(Call call);

struct Transfer {
  std::uint64_t seq = 0;     // 1, 2, ... in call order
  Seconds start = 0;         // active clock when the call began
  Seconds end = 0;           // and when it returned
  Call call = Call::DevListOpen;
  std::uint32_t node = 0;    // device node (0 when the call has none)
  std::uint8_t ep = 0;       // endpoint / pipe id, alternate setting or pipe index
  SetupPacket setup{};       // UsbControl only
  NodeChange change = NodeChange::Restart;  // DevSetChange only
  std::uint32_t asked = 0;   // bytes asked (transfers), index (lists), milliseconds (sleeps)
  std::uint32_t moved = 0;   // bytes moved
  std::vector<std::uint8_t> data;  // OUT: bytes sent; IN: bytes received (cut to the limit)
  bool ok = false;
  std::uint32_t error = kOk;  // last error after a failure
};

namespace rec {

// Everything logged since the last Clear.
const std::vector<Transfer>& All();
void Clear();
// Logging on (the default) or off; a long fast run may turn it off.
void Enable(bool on);
// Keeps at most bytes of each payload on endpoint ep (the moved count stays
// exact). -1 removes the limit.
void SetPayloadLimit(std::uint8_t ep, int bytes);

// Bulk OUT writes on 0x01 of a device: one command message each.
std::vector<Transfer> Commands(std::uint32_t node);
// Bulk IN reads on 0x81 of a device.
std::vector<Transfer> Replies(std::uint32_t node);
// Vendor control OUT transfers with this request (0xA0: firmware load and
// CPU control) of a device.
std::vector<Transfer> ControlWrites(std::uint32_t node, std::uint8_t request);
// Sleeps, in milliseconds, in order.
std::vector<int> Sleeps();
// All calls of one kind.
std::vector<Transfer> OfCall(Call call);

// Used by the USB layer: appends a record (seq is filled in).
void Append(Transfer&& t);
// The payload limit of an endpoint (-1: none).
int PayloadLimit(std::uint8_t ep);
bool Enabled();

}  // namespace rec
}  // namespace pl
