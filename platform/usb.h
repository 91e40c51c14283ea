// USB and device-discovery layer of the platform: the only way the device
// library reaches a board.
//
// The calls list the present members of a device class, read their hardware
// and instance ids, walk to a parent hub and restart, disable or enable it,
// open a device by its path token, and move bytes over its pipes. Each call is
// synchronous and single-threaded; a failing call returns false (or a bad
// handle) and leaves its reason in the calling thread's last error. What is
// behind the calls is a back end installed at start-up (platform/usb_backend.h):
// the simulated bus in tests and simulated runs, or nothing at all, in which
// case no device is ever present.
#pragma once

#include <array>
#include <cstdint>

#include "platform/clock.h"  // SleepMs, Clock, InstallClock

namespace pl {

using Handle = std::uintptr_t;
inline constexpr Handle kNoHandle = 0;           // "not open"; every call refuses it with kErrInvalidHandle
inline constexpr Handle kBadHandle = ~Handle{0};  // "invalid handle value" (all bits set)

// Last-error values. The numbers are the ones the library prints and compares.
enum : std::uint32_t {
  kOk = 0,
  kErrFileNotFound = 2,
  kErrAccessDenied = 5,
  kErrInvalidHandle = 6,
  kErrNoMemory = 8,
  kErrGenFailure = 31,
  kErrInvalidParam = 87,
  kErrSemTimeout = 121,
  kErrInsufficientBuffer = 122,
  kErrNoMoreItems = 259,
  kErrIoPending = 997,
  kErrDeviceGone = 1167,
  kErrInstallerFailed = 0xE0000001u,  // a state change of a device node failed
};

// The calling thread's last error: set by every failing call (and cleared to
// kOk by none; callers read it right after a failure).
std::uint32_t LastError();
void SetLastError(std::uint32_t err);

// A device-interface class or a setup class: 16 opaque bytes.
struct ClassKey {
  std::array<std::uint8_t, 16> bytes;
  friend constexpr bool operator==(const ClassKey&, const ClassKey&) = default;
};
// The class of USB hubs and host controllers (parents of USB devices).
extern const ClassKey kUsbHubClass;

// --- discovery ----------------------------------------------------------------
enum ListFlags : unsigned { kPresent = 1, kInterfaceClass = 2 };
struct DevRef {  // one member of a list
  std::uint32_t node;
};
struct IfaceRef {  // one interface of a member
  std::uint32_t node;
  std::uint32_t ordinal;
};

// Lists the members of a class: with kInterfaceClass the devices that offer an
// interface of that class, otherwise the devices of that setup class; with
// kPresent only the attached ones. kBadHandle + last error on failure.
Handle DevListOpen(const ClassKey& key, unsigned flags);
// The member at index (0-based, in the order the devices were added); false +
// kErrNoMoreItems past the end.
bool DevListAt(Handle list, std::uint32_t index, DevRef* out);
bool DevListClose(Handle list);
// The hardware-id list of a member, as a double-NUL-terminated multi-string.
// For these and the other text calls: buf == nullptr or too small gives false,
// kErrInsufficientBuffer and *required = the size needed including the NULs
// (when required is given); nothing is written then.
bool DevHardwareIds(Handle list, DevRef dev, char* buf, std::uint32_t size, std::uint32_t* required);
bool DevInstanceId(Handle list, DevRef dev, char* buf, std::uint32_t size, std::uint32_t* required);
// The interface of class key at ordinal of a member; false + kErrNoMoreItems
// when there is none.
bool DevInterfaceAt(Handle list, DevRef dev, const ClassKey& key, std::uint32_t ordinal, IfaceRef* out);
// The device path token of an interface, NUL-terminated.
bool DevInterfacePath(Handle list, IfaceRef iface, char* buf, std::uint32_t size, std::uint32_t* required);
// The member whose instance id equals id; false + kErrNoMoreItems when none.
bool DevFindByInstanceId(Handle list, const char* id, DevRef* out);
// The parent node of a node (a device's hub); false + last error when none.
bool NodeParent(std::uint32_t node, std::uint32_t* parent);
// The instance id of any node, NUL-terminated (false +
// kErrInsufficientBuffer, nothing written, when it does not fit).
bool NodeInstanceId(std::uint32_t node, char* buf, std::uint32_t size);
enum class NodeChange { Restart, Disable, Enable };
// Chooses the state change of a member ("set the installer parameters").
bool DevSetChange(Handle list, DevRef dev, NodeChange change);
// Carries out the chosen state change on the member's node ("run the
// installer"); false + last error when none was chosen or it failed.
bool DevRunChange(Handle list, DevRef dev);

// --- device file --------------------------------------------------------------
// Opens a device by the path token that DevInterfacePath gave, for reading and
// writing. A token the back end did not issue is not found; a device already
// open gives kErrAccessDenied. kBadHandle + last error on failure.
Handle DevPathOpen(const char* path);
bool HandleClose(Handle file);

// --- USB interface --------------------------------------------------------------
enum PipeKind : std::uint8_t { kPipeControl, kPipeIso, kPipeBulk, kPipeInterrupt };
struct PipeInfo {
  PipeKind kind;
  std::uint8_t id;  // endpoint address (bit 7 set: IN)
  std::uint16_t maxPacket;
  std::uint8_t interval;
};
struct SetupPacket {
  std::uint8_t requestType, request;
  std::uint16_t value, index, length;
};
enum class PipePolicy { TransferTimeoutMs };  // a 4-byte value in milliseconds; 0 waits for ever

// Opens the USB interface of an open device file; kNoHandle + last error on
// failure. The interface handle stays usable until UsbClose, also after its
// file handle was closed.
Handle UsbOpen(Handle file);
bool UsbClose(Handle ifc);
bool UsbSelectAlt(Handle ifc, std::uint8_t alt);
// The pipe at index of alternate setting alt; false + kErrNoMoreItems past the
// last pipe.
bool UsbPipeAt(Handle ifc, std::uint8_t alt, std::uint8_t index, PipeInfo* out);
bool UsbSetPolicy(Handle ifc, std::uint8_t pipeId, PipePolicy policy, std::uint32_t len, const void* value);
// *len is the buffer size on entry and the value size on return.
bool UsbGetPolicy(Handle ifc, std::uint8_t pipeId, PipePolicy policy, std::uint32_t* len, void* value);
// Transfers either succeed and report their count, or fail with count 0 and a
// last error (kErrSemTimeout once the pipe's time-out has passed on the active
// clock; kErrDeviceGone once the device has detached).
bool UsbBulkRead(Handle ifc, std::uint8_t pipeId, void* buf, std::uint32_t len, std::uint32_t* got);
bool UsbBulkWrite(Handle ifc, std::uint8_t pipeId, const void* buf, std::uint32_t len, std::uint32_t* sent);
// A control transfer on the default pipe; setup.length bytes at most move
// (never more than len). Times out after 5000 ms.
bool UsbControl(Handle ifc, const SetupPacket& setup, void* buf, std::uint32_t len, std::uint32_t* got);
bool UsbDescriptor(Handle ifc, std::uint8_t type, std::uint8_t index, std::uint16_t lang, void* buf,
                   std::uint32_t len, std::uint32_t* got);
bool UsbAbort(Handle ifc, std::uint8_t pipeId);
bool UsbFlush(Handle ifc, std::uint8_t pipeId);
bool UsbResetPipe(Handle ifc, std::uint8_t pipeId);

// --- plumbing -------------------------------------------------------------------
class Backend;  // platform/usb_backend.h
// Installs the process-wide back end (nullptr: the null back end, no devices).
// The caller keeps ownership. Handles of the previous back end become invalid.
void InstallBackend(Backend* backend);

// Number of handles (lists, files, interfaces) open right now.
int OpenHandleCount();

}  // namespace pl
