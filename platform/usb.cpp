// USB and device-discovery layer of the platform: first form, with no back
// end behind it; every call fails as it would with no device attached.
#include "platform/usb.h"

namespace pl {
namespace {
thread_local std::uint32_t tLastError = kOk;
bool Fail(std::uint32_t err) {
  tLastError = err;
  return false;
}
}  // namespace

// Our own key for the class of hubs and host controllers
// ({f1ca2769-b74b-4a66-a69f-31a65658e617}).
const ClassKey kUsbHubClass{{0xF1, 0xCA, 0x27, 0x69, 0xB7, 0x4B, 0x4A, 0x66, 0xA6, 0x9F, 0x31, 0xA6, 0x56, 0x58,
                             0xE6, 0x17}};

std::uint32_t LastError() { return tLastError; }
void SetLastError(std::uint32_t err) { tLastError = err; }

Handle DevListOpen(const ClassKey&, unsigned) {
  Fail(kErrFileNotFound);
  return kBadHandle;
}
bool DevListAt(Handle, std::uint32_t, DevRef*) { return Fail(kErrInvalidHandle); }
bool DevListClose(Handle) { return Fail(kErrInvalidHandle); }
bool DevHardwareIds(Handle, DevRef, char*, std::uint32_t, std::uint32_t*) { return Fail(kErrInvalidHandle); }
bool DevInstanceId(Handle, DevRef, char*, std::uint32_t, std::uint32_t*) { return Fail(kErrInvalidHandle); }
bool DevInterfaceAt(Handle, DevRef, const ClassKey&, std::uint32_t, IfaceRef*) { return Fail(kErrInvalidHandle); }
bool DevInterfacePath(Handle, IfaceRef, char*, std::uint32_t, std::uint32_t*) { return Fail(kErrInvalidHandle); }
bool DevFindByInstanceId(Handle, const char*, DevRef*) { return Fail(kErrInvalidHandle); }
bool NodeParent(std::uint32_t, std::uint32_t*) { return Fail(kErrFileNotFound); }
bool NodeInstanceId(std::uint32_t, char*, std::uint32_t) { return Fail(kErrFileNotFound); }
bool DevSetChange(Handle, DevRef, NodeChange) { return Fail(kErrInvalidHandle); }
bool DevRunChange(Handle, DevRef) { return Fail(kErrInvalidHandle); }
Handle DevPathOpen(const char*) {
  Fail(kErrFileNotFound);
  return kBadHandle;
}
bool HandleClose(Handle) { return Fail(kErrInvalidHandle); }
Handle UsbOpen(Handle) {
  Fail(kErrInvalidHandle);
  return kNoHandle;
}
bool UsbClose(Handle) { return Fail(kErrInvalidHandle); }
bool UsbSelectAlt(Handle, std::uint8_t) { return Fail(kErrInvalidHandle); }
bool UsbPipeAt(Handle, std::uint8_t, std::uint8_t, PipeInfo*) { return Fail(kErrInvalidHandle); }
bool UsbSetPolicy(Handle, std::uint8_t, PipePolicy, std::uint32_t, const void*) { return Fail(kErrInvalidHandle); }
bool UsbGetPolicy(Handle, std::uint8_t, PipePolicy, std::uint32_t*, void*) { return Fail(kErrInvalidHandle); }
bool UsbBulkRead(Handle, std::uint8_t, void*, std::uint32_t, std::uint32_t* got) {
  if (got) *got = 0;
  return Fail(kErrInvalidHandle);
}
bool UsbBulkWrite(Handle, std::uint8_t, const void*, std::uint32_t, std::uint32_t* sent) {
  if (sent) *sent = 0;
  return Fail(kErrInvalidHandle);
}
bool UsbControl(Handle, const SetupPacket&, void*, std::uint32_t, std::uint32_t* got) {
  if (got) *got = 0;
  return Fail(kErrInvalidHandle);
}
bool UsbDescriptor(Handle, std::uint8_t, std::uint8_t, std::uint16_t, void*, std::uint32_t, std::uint32_t* got) {
  if (got) *got = 0;
  return Fail(kErrInvalidHandle);
}
bool UsbAbort(Handle, std::uint8_t) { return Fail(kErrInvalidHandle); }
bool UsbFlush(Handle, std::uint8_t) { return Fail(kErrInvalidHandle); }
bool UsbResetPipe(Handle, std::uint8_t) { return Fail(kErrInvalidHandle); }
void InstallBackend(Backend*) {}
int OpenHandleCount() { return 0; }

}  // namespace pl
