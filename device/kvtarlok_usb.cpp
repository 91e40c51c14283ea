// USB requests and port recovery: every transfer between the library and a
// board.
//
// DriverIoctl writes "DriverIoctl Success for code 0x%X" into the message
// text before it acts; the requests with failure texts of their own replace
// it. Every transfer is synchronous and ends at the latest when its pipe's
// time-out expires.
#include "device/kvtarlok_usb.h"

#include <cstdio>
#include <cstring>

#include "data/kvdat_acqrun.h"
#include "device/kvtarlok_error.h"
#include "device/kvtarlok_identity.h"

namespace {

// Maps the library's numbered requests onto platform USB and device-list calls. DriverIoctl is the
// hub: it checks the handle and sizes, then sends each request to a descriptor read, a control
// transfer built from a KvTarlokIoctlBlock copied from the input, a bulk read on pipe 1 or write
// on pipe 0, a pipe abort, flush or reset, or port recovery. It leaves the outcome in
// KvTarlokLastOsError. The public wrappers check their arguments with TransferArgumentsOk, fill a
// block, call DriverIoctl and turn its failure into a library error code. Port recovery closes the
// record's handles, finds the board among present interface-class devices, then acts on its parent
// hub.
constexpr std::uint8_t kCommandPipe = 0;
constexpr std::uint8_t kReplyPipe = 1;
// Every pipe index accepted here lies in 0 to 5; index 6 is the one reported for a control
// endpoint, one past the data pipes.
constexpr int kPipeCount = 6;
constexpr int kControlEndpointIndex = 6;
// Endpoint addresses of pipes 0 to 5 of alternate setting 1.
constexpr int kPipeAddress[kPipeCount] = {0x01, 0x81, 0x02, 0x04, 0x86, 0x88};
// bmRequestType for host to device, vendor type, device recipient.
constexpr std::uint8_t kVendorOutRequestType = 0x40;
// A hub's instance id is read into a buffer of this size.
constexpr std::uint32_t kHubIdSize = 201;

std::int32_t LastOs() { return static_cast<std::int32_t>(pl::LastError()); }

// A size argument as a byte count; false for a negative one.
bool ByteSize(int size, std::uint32_t* out) {
  // Checked before the cast, since -1 would otherwise become 4294967295 bytes.
  if (size < 0) return false;
  *out = static_cast<std::uint32_t>(size);
  return true;
}

// The pipe identifier (endpoint address) of a pipe index of alternate setting 1.
bool QueryPipe(pl::Handle ifc, std::uint8_t index, std::uint8_t* id) {
  pl::PipeInfo pipe{};
  if (!pl::UsbPipeAt(ifc, kKvTarlokAltSetting, index, &pipe)) return false;
  *id = pipe.id;
  return true;
}

bool ControlTransfer(pl::Handle ifc, std::uint8_t requestType, const KvTarlokIoctlBlock& block,
                     void* buffer, std::uint32_t size, std::uint32_t* got) {
  // wLength takes only the low 16 bits of block.Length, and the buffer size travels separately as
  // size; a Length of 0x10005 gives wLength 5.
  const pl::SetupPacket setup{requestType, block.Request, block.Value, block.Index,
                              static_cast<std::uint16_t>(block.Length & 0xFFFF)};
  return pl::UsbControl(ifc, setup, buffer, size, got);
}

// Bulk read (request 5) or write (request 6) with its own failure texts;
// *failure receives the error of the step that failed.
bool BulkTransfer(pl::Handle ifc, bool read, void* buffer, std::uint32_t size, std::uint32_t* moved,
                  std::uint32_t* failure) {
  const char* what = read ? "read" : "write";
  std::uint8_t id = 0;
  // Reads use pipe index 1 and writes index 0; the endpoint identifier is looked up on every
  // transfer.
  if (!QueryPipe(ifc, read ? kReplyPipe : kCommandPipe, &id)) {
    *failure = pl::LastError();
    KvTarlokMessageFormat("Bulk %s IOCTL failed WinUsb_QueryPipe with error 0x%X (%d)", what,
                          *failure, static_cast<int>(*failure));
    return false;
  }
  const bool ok = read ? pl::UsbBulkRead(ifc, id, buffer, size, moved)
                       : pl::UsbBulkWrite(ifc, id, buffer, size, moved);
  if (!ok) {
    *failure = pl::LastError();
    KvTarlokMessageFormat("Bulk %s IOCTL failed %s with error 0x%X (%d)", what,
                          read ? "WinUsb_ReadPipe" : "WinUsb_WritePipe", *failure,
                          static_cast<int>(*failure));
  }
  return ok;
}

// Requests 7, 8 and 9 on the pipe index in the first input byte.
bool PipeRequest(pl::Handle ifc, int request, const void* input, std::uint32_t inputSize) {
  if (input == nullptr || inputSize < 1) {
    // Set so that DriverIoctl, which reads LastError on failure, reports an invalid parameter.
    pl::SetLastError(pl::kErrInvalidParam);
    return false;
  }
  std::uint8_t id = 0;
  if (!QueryPipe(ifc, *static_cast<const std::uint8_t*>(input), &id)) return false;
  switch (request) {
    case kKvTarlokIoctlAbortPipe:
      return pl::UsbAbort(ifc, id);
    case kKvTarlokIoctlFlushPipe:
      // Only an IN pipe holds data to flush.
      return (id & 0x80) == 0 || pl::UsbFlush(ifc, id);
    default:
      // DriverIoctl calls this only with requests 7, 8 and 9, so the default case is the pipe
      // reset.
      return pl::UsbResetPipe(ifc, id);
  }
}

bool ReadBlock(const void* input, std::uint32_t inputSize, KvTarlokIoctlBlock* block) {
  if (input == nullptr || inputSize < sizeof *block) {
    pl::SetLastError(pl::kErrInvalidParam);
    return false;
  }
  // Copied into a local block, so the caller's input only has to hold at least
  // sizeof(KvTarlokIoctlBlock) bytes and need not be a block itself.
  std::memcpy(block, input, sizeof *block);
  return true;
}

// The board a record opened, in the list: by the instance id the open kept,
// or, for a record that never opened one, by its device number.
bool FindRecordDevice(pl::Handle list, const KvTarlokDevice& record, const char* instanceId,
                      pl::DevRef* found) {
  if (instanceId[0] != '\0') return pl::DevFindByInstanceId(list, instanceId, found);
  pl::DevRef member{};
  // Walks the list until DevListAt fails, and the first member whose device number matches wins.
  // did starts at -1, so a member whose number cannot be read matches only a record whose
  // DeviceNumber is -1.
  for (std::uint32_t i = 0; pl::DevListAt(list, i, &member); ++i) {
    int did = -1;
    KvTarlokWinGetActualVidPidDid(list, member, nullptr, nullptr, &did);
    if (did == record.DeviceNumber) {
      *found = member;
      return true;
    }
  }
  return false;
}

bool ChangeHub(pl::Handle hubs, pl::DevRef hub, int mode) {
  // A reset restarts the hub, and a power cycle disables it and then enables it. Any other mode
  // only writes a message and fails.
  int err = 0;
  switch (mode) {
    case kKvTarlokPortReset:
      if (!OsChangeDeviceState(hubs, hub, kKvTarlokStateRestart, &err)) {
        KvTarlokMessageFormat("ResetPort failed to restart device (err %d).", err);
        return false;
      }
      return true;
    case kKvTarlokPortPowerCycle:
      if (!OsChangeDeviceState(hubs, hub, kKvTarlokStateDisable, &err)) {
        KvTarlokMessageFormat("CyclePort failed to disable device (err %d).", err);
        return false;
      }
      if (!OsChangeDeviceState(hubs, hub, kKvTarlokStateEnable, &err)) {
        KvTarlokMessageFormat("CyclePort failed to enable device (err %d).", err);
        return false;
      }
      return true;
    default:
      KvTarlokMessageFormat("CycleOrReset value unknown %d", mode);
      return false;
  }
}

// Checks of the transfer wrappers, in their order: length 0 (error 0), null
// buffer (16), null device (22). False when the transfer must not happen.
bool TransferArgumentsOk(const KvTarlokDevice* device, const void* buffer, int length, int* error) {
  // Length 0 is tested first, so a zero-length call with a null buffer or a null device returns 0
  // with error 0 and sends nothing.
  if (length == 0) {
    KvTarlokSetError(error, kKvTarlokErrNone);
    return false;
  }
  // A negative length also gives error 16.
  if (buffer == nullptr || length < 0) {
    KvTarlokSetError(error, kKvTarlokErrInvalidParameter);
    return false;
  }
  if (device == nullptr) {
    KvTarlokSetError(error, kKvTarlokErrNoDeviceDriver);
    return false;
  }
  return true;
}

int PipeIndexRequest(KvTarlokDevice* device, int request, int pipeIndex) {
  // An index outside 0 to 5 returns 0 and leaves both the message text and KvTarlokLastOsError
  // untouched. A valid index travels to PipeRequest as a one-byte input.
  if (pipeIndex < 0 || pipeIndex >= kPipeCount) return 0;
  const std::uint8_t index = static_cast<std::uint8_t>(pipeIndex);
  return DriverIoctl(device, &index, request, 1, nullptr, 0, nullptr);
}

}  // namespace

int DriverIoctl(KvTarlokDevice* Device, const void* Input, int Request, int InputSize, void* Output,
                int OutputSize, unsigned long* ByteCount) {
  KvTarlokMessageFormat("DriverIoctl Success for code 0x%X", static_cast<unsigned>(Request));
  // Zeroed before any check, so a failure never leaves a count from an earlier call.
  if (ByteCount != nullptr) *ByteCount = 0;
  if (KvTarlokHandleInvalid(Device)) {
    KvTarlokLastOsError = kKvTarlokOsInvalidHandle;
    return 0;
  }
  std::uint32_t inSize = 0, outSize = 0;
  if (!ByteSize(InputSize, &inSize) || !ByteSize(OutputSize, &outSize)) {
    KvTarlokLastOsError = pl::kErrInvalidParam;
    return 0;
  }
  const pl::Handle ifc = Device->WinUsbHandle;
  std::uint32_t count = 0;
  std::uint32_t failure = 0;
  bool ok = false;
  bool ownFailure = false;  // requests 5 and 6 report the error of their failing step
  KvTarlokIoctlBlock block{};
  switch (Request) {
    case kKvTarlokIoctlDeviceDescriptor:
      ok = pl::UsbDescriptor(ifc, 1, 0, 0, Output, outSize, &count);
      break;
    case kKvTarlokIoctlConfigHeader: {
      // The first 9 bytes of the configuration descriptor, kept to itself.
      std::uint8_t header[9];
      std::uint32_t got = 0;
      ok = pl::UsbDescriptor(ifc, 2, 0, 0, header, sizeof header, &got);
      count = 2;
      break;
    }
    case kKvTarlokIoctlConfigDescriptor:
      ok = pl::UsbDescriptor(ifc, 2, 0, 0, Output, outSize, &count);
      break;
    case kKvTarlokIoctlVendorOut:
      ok = ReadBlock(Input, inSize, &block) &&
           ControlTransfer(ifc, kVendorOutRequestType, block, Output, outSize, &count);
      break;
    case kKvTarlokIoctlBulkRead:
      ownFailure = true;
      ok = BulkTransfer(ifc, true, Output, outSize, &count, &failure);
      break;
    case kKvTarlokIoctlBulkWrite:
      ownFailure = true;
      // The data to send comes from Input; the const_cast exists because BulkTransfer takes a
      // non-const buffer.
      ok = BulkTransfer(ifc, false, const_cast<void*>(Input), inSize, &count, &failure);
      break;
    case kKvTarlokIoctlAbortPipe:
    case kKvTarlokIoctlFlushPipe:
    case kKvTarlokIoctlResetPipe:
      ok = PipeRequest(ifc, Request, Input, inSize);
      break;
    case kKvTarlokIoctlResetPort:
      ok = CycleOrResetPort(Device, kKvTarlokPortReset) != 0;
      break;
    case kKvTarlokIoctlCyclePort:
      ok = CycleOrResetPort(Device, kKvTarlokPortPowerCycle) != 0;
      break;
    case kKvTarlokIoctlStandardRequest:
      ok = ReadBlock(Input, inSize, &block) &&
           ControlTransfer(ifc, static_cast<std::uint8_t>(block.Direction | block.TypeRecipient),
                           block, Output, outSize, &count);
      break;
    default:
      KvTarlokMessageFormat("Unknown IOCTL 0x%X", static_cast<unsigned>(Request));
      // ok stays false, so the failure branch below reports this invalid-parameter error through
      // LastOs.
      pl::SetLastError(pl::kErrInvalidParam);
      break;
  }
  if (!ok) {
    // For requests 5 and 6 the error of the failing step saved by BulkTransfer; for every other
    // request, LastError read now.
    KvTarlokLastOsError = ownFailure ? static_cast<std::int32_t>(failure) : LastOs();
    return 0;
  }
  KvTarlokLastOsError = 0;
  if (ByteCount != nullptr) *ByteCount = count;
  return 1;
}

int KvTarlokVendorOut(KvTarlokDevice* Device, int Request, int Value, int Index, const void* Data,
                      int Length, int* Error) {
  // Returns the number of bytes DriverIoctl reports as sent. A return of 0 with error 0 means a
  // zero-length call that sent nothing.
  if (!TransferArgumentsOk(Device, Data, Length, Error)) return 0;
  KvTarlokIoctlBlock block{};
  block.Request = static_cast<std::uint8_t>(Request);
  block.Value = static_cast<std::uint16_t>(Value);
  block.Index = static_cast<std::uint16_t>(Index);
  block.Length = static_cast<std::uint32_t>(Length);
  unsigned long sent = 0;
  // Data and Length take the output slots, because request 4 sends the data stage from Output.
  if (!DriverIoctl(Device, &block, kKvTarlokIoctlVendorOut, sizeof block, const_cast<void*>(Data),
                   Length, &sent)) {
    KvTarlokSetError(Error, kKvTarlokErrDriverRequest);
    return 0;
  }
  KvTarlokSetError(Error, kKvTarlokErrNone);
  return static_cast<int>(sent);
}

int KvTarlokStandardRequest(KvTarlokDevice* Device, int DirectionBits, int TypeRecipientBits,
                            int Request, int Value, int Index, void* Buffer, int Length,
                            int* Error) {
  if (!TransferArgumentsOk(Device, Buffer, Length, Error)) return 0;
  KvTarlokIoctlBlock block{};
  block.Direction = static_cast<std::uint8_t>(DirectionBits);
  block.TypeRecipient = static_cast<std::uint8_t>(TypeRecipientBits);
  block.Request = static_cast<std::uint8_t>(Request);
  block.Value = static_cast<std::uint16_t>(Value);
  block.Index = static_cast<std::uint16_t>(Index);
  block.Length = static_cast<std::uint32_t>(Length);
  unsigned long moved = 0;
  if (!DriverIoctl(Device, &block, kKvTarlokIoctlStandardRequest, sizeof block, Buffer, Length,
                   &moved)) {
    KvTarlokSetError(Error, kKvTarlokErrDriverRequest);
    return 0;
  }
  KvTarlokSetError(Error, kKvTarlokErrNone);
  return static_cast<int>(moved);
}

int KvTarlokBulkWrite(KvTarlokDevice* Device, const void* Message, int Length, int* Error) {
  if (!TransferArgumentsOk(Device, Message, Length, Error)) return 0;
  unsigned long sent = 0;
  const int ok = DriverIoctl(Device, Message, kKvTarlokIoctlBulkWrite, Length, nullptr, 0, &sent);
  // A write that moved fewer bytes than Length fails with the write-failed error, even when
  // DriverIoctl itself succeeded.
  if (!ok || sent != static_cast<unsigned long>(Length)) {
    KvTarlokLastOsError = LastOs();
    KvTarlokSetError(Error, kKvTarlokErrWriteFailed);
    return 0;
  }
  KvTarlokSetError(Error, kKvTarlokErrNone);
  return Length;
}

int KvTarlokBulkRead(KvTarlokDevice* Device, void* Buffer, int Length, int* Error) {
  if (!TransferArgumentsOk(Device, Buffer, Length, Error)) return 0;
  unsigned long got = 0;
  const int ok = DriverIoctl(Device, nullptr, kKvTarlokIoctlBulkRead, 0, Buffer, Length, &got);
  // A read returning fewer bytes than Length succeeds with that count; only a count above Length
  // fails.
  if (!ok || got > static_cast<unsigned long>(Length)) {
    KvTarlokLastOsError = LastOs();
    KvTarlokSetError(Error, kKvTarlokErrReadResults);
    return 0;
  }
  KvTarlokSetError(Error, kKvTarlokErrNone);
  return static_cast<int>(got);
}

int KvTarlokSetCpuReset(KvTarlokDevice* Device, int Value) {
  // Writes the single byte Value with the load request at the CPU control address, and succeeds
  // only when exactly one byte was sent.
  const std::uint8_t byte = static_cast<std::uint8_t>(Value);
  return KvTarlokVendorOut(Device, kKvTarlokLoadRequest, kKvTarlokCpuControlAddress, 0, &byte, 1,
                           nullptr) == 1;
}

int KvTarlokResetPort(KvTarlokDevice* Device) {
  return DriverIoctl(Device, nullptr, kKvTarlokIoctlResetPort, 0, nullptr, 0, nullptr);
}

int KvTarlokCyclePort(KvTarlokDevice* Device) {
  return DriverIoctl(Device, nullptr, kKvTarlokIoctlCyclePort, 0, nullptr, 0, nullptr);
}

int KvTarlokResetPipe(KvTarlokDevice* Device, int PipeIndex) {
  return PipeIndexRequest(Device, kKvTarlokIoctlResetPipe, PipeIndex);
}

int KvTarlokResetPipeAgain(KvTarlokDevice* Device, int PipeIndex) {
  return KvTarlokResetPipe(Device, PipeIndex);
}

int KvTarlokAbortPipe(KvTarlokDevice* Device, int PipeIndex) {
  return PipeIndexRequest(Device, kKvTarlokIoctlAbortPipe, PipeIndex);
}

int KvTarlokFlushPipe(KvTarlokDevice* Device, int PipeIndex) {
  // Unlike the reset and abort wrappers, an invalid handle sets KvTarlokLastOsError here even when
  // the pipe index is out of range.
  if (KvTarlokHandleInvalid(Device)) {
    KvTarlokLastOsError = kKvTarlokOsInvalidHandle;
    return 0;
  }
  return PipeIndexRequest(Device, kKvTarlokIoctlFlushPipe, PipeIndex);
}

int KvTarlokResetAllPipes(KvTarlokDevice* Device) {
  int all = 1;
  for (int pipe = 0; pipe < kPipeCount; ++pipe) {
    // Keeps going after a failure so that every pipe gets a reset attempt; the result is 1 only
    // when all six succeeded.
    if (!KvTarlokResetPipe(Device, pipe)) all = 0;
  }
  return all;
}

int KvTarlokEndpointStatus(KvTarlokDevice* Device, int PipeIndex) {
  if (KvTarlokHandleInvalid(Device)) {
    KvTarlokLastOsError = kKvTarlokOsInvalidHandle;
    return 0;
  }
  if (PipeIndex < 0 || PipeIndex >= kPipeCount) return 0;
  // Filled with 0xFF beforehand, so the logged bytes show 0xFF where the request returned nothing.
  std::uint8_t status[2] = {0xFF, 0xFF};
  int error = 0;
  // GET_STATUS: device to host, standard, endpoint recipient.
  const int got =
      KvTarlokStandardRequest(Device, 0x80, 0x02, 0, 0, kPipeAddress[PipeIndex], status, 2, &error);
  // Here KvTarlokLastOsError receives the library error code of the request, not an OS error.
  KvTarlokLastOsError = error;
  KvTarlokMessageFormat("Results = 0x%02X %02X, Err = %d, Sent = %u", status[0], status[1], error,
                        static_cast<unsigned>(got));
  // Succeeds only when both status bytes arrived; the status value itself goes only to the message
  // text.
  return error == 0 && got == 2;
}

int OsChangeDeviceState(pl::Handle List, pl::DevRef Member, int StateChange, int* OsError) {
  int ignored = 0;
  // Lets the caller pass a null OsError.
  int* osError = OsError != nullptr ? OsError : &ignored;
  pl::NodeChange change = pl::NodeChange::Restart;
  bool known = true;
  switch (StateChange) {
    case kKvTarlokStateEnable:
      change = pl::NodeChange::Enable;
      break;
    case kKvTarlokStateDisable:
      change = pl::NodeChange::Disable;
      break;
    case kKvTarlokStateRestart:
      change = pl::NodeChange::Restart;
      break;
    default:
      known = false;
      pl::SetLastError(pl::kErrInvalidParam);
      break;
  }
  // An unknown state change sets an invalid-parameter error and reports it under the same message
  // as a failed set.
  if (!known || !pl::DevSetChange(List, Member, change)) {
    *osError = LastOs();
    KvTarlokMessageFormat("Could not set class installer parameters (Err = %d)", *osError);
    return 0;
  }
  // The change is first set on the member and then run; both steps must succeed for a result of 1.
  if (!pl::DevRunChange(List, Member)) {
    *osError = LastOs();
    KvTarlokMessageFormat("Could not run class installer (Err = %d)", *osError);
    return 0;
  }
  *osError = 0;
  return 1;
}

int CycleOrResetPort(KvTarlokDevice* Device, int Mode) {
  if (Device == nullptr) return 0;
  char instanceId[kKvTarlokInstanceIdSize];
  // Copied before the handles are closed, and the search below uses this copy.
  std::snprintf(instanceId, sizeof instanceId, "%s", Device->InstanceId);
  OsDriverCloseHandles(Device);

  const pl::Handle boards =
      pl::DevListOpen(KvTarlokInterfaceGuid, pl::kPresent | pl::kInterfaceClass);
  if (boards == pl::kBadHandle) {
    KvTarlokMessageSet("CycleOrResetPort failed SetupDiGetClassDevs");
    return 0;
  }
  pl::Handle hubs = pl::kBadHandle;
  pl::DevRef board{};
  const bool found = FindRecordDevice(boards, *Device, instanceId, &board);
  bool changed = false;
  if (found) {
    std::uint32_t parent = 0;
    char hubId[kHubIdSize];
    pl::DevRef hub{};
    int mode = Mode;
    // A hub that cannot be reached is a recovery of no known kind.
    if (!pl::NodeParent(board.node, &parent) || !pl::NodeInstanceId(parent, hubId, sizeof hubId) ||
        (hubs = pl::DevListOpen(pl::kUsbHubClass, pl::kPresent)) == pl::kBadHandle ||
        !pl::DevFindByInstanceId(hubs, hubId, &hub)) {
      mode = 2;
    }
    changed = ChangeHub(hubs, hub, mode);
  }
  // Both lists are closed whether or not the board was found. A failed close turns the result into
  // 0 and sets its own message.
  bool destroyed = pl::DevListClose(boards);
  if (hubs != pl::kBadHandle) destroyed = pl::DevListClose(hubs) && destroyed;
  if (!destroyed) {
    KvTarlokMessageSet("CycleOrResetPort failed SetupDiDestroyDeviceInfoList");
    return 0;
  }
  // 1 only when the board was found and the hub change succeeded.
  return found && changed;
}

int KvTarlokHelperPipeAddress(int Direction, int* PipeIndex, int* EndpointAddress) {
  // Direction 1 maps a pipe index to its address; an index outside 0 to 5 leaves EndpointAddress
  // unchanged and still returns 1. Direction 0 maps an address to its index: any address whose low
  // four bits are zero, such as 0x80, gives 6, 0x86 gives 4, and an address not in the table
  // returns 0 with PipeIndex unchanged.
  if (PipeIndex == nullptr || EndpointAddress == nullptr) return 0;
  if (Direction == 1) {
    if (*PipeIndex >= 0 && *PipeIndex < kPipeCount) *EndpointAddress = kPipeAddress[*PipeIndex];
    return 1;
  }
  if (Direction != 0) return 0;
  if ((*EndpointAddress & 0x0F) == 0) {
    *PipeIndex = kControlEndpointIndex;
    return 1;
  }
  for (int i = 0; i < kPipeCount; ++i) {
    if (kPipeAddress[i] == *EndpointAddress) {
      *PipeIndex = i;
      return 1;
    }
  }
  return 0;
}
