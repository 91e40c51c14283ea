// Driver names and device discovery: turns a driver name into an open board.
//
// The name is classified into a slot of the device table; the present members
// of the boards' interface class are listed and the first one that matches
// the name is opened. Each failure leaves a marker or the platform's error in
// KvTarlokLastOsError and a reason line in KvTarlokOpenReason, and releases
// whatever the open had acquired.
#include "device/kvtarlok_driver.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "data/kvdat_acqrun.h"
#include "device/kvtarlok_error.h"
#include "device/kvtarlok_identity.h"

// Each record starts with DeviceNumber equal to its own index, both handles 0 (not open) and an
// empty instance id; OsDriverOpen never writes DeviceNumber, so this numbering is what
// KvTarlokHandleInvalid checks against.
KvTarlokDevice KvTarlokDeviceTable[kKvTarlokDeviceCount] = {
    {0, 0, 0, ""}, {1, 0, 0, ""}, {2, 0, 0, ""}, {3, 0, 0, ""}, {4, 0, 0, ""},  {5, 0, 0, ""},
    {6, 0, 0, ""}, {7, 0, 0, ""}, {8, 0, 0, ""}, {9, 0, 0, ""}, {10, 0, 0, ""},
};

char KvTarlokOpenReason[kKvTarlokOpenReasonSize];

namespace {

constexpr const char kBoardPrefix[] = "KvTarlok";
constexpr const char kControllerName[] = "KvCypress";
// Room for a member's hardware-id list.
constexpr std::uint32_t kHardwareIdSize = 500;
// Lists only devices now present that expose the boards' interface class, so unplugged boards are
// neither opened nor counted in the census.
constexpr unsigned kListFlags = pl::kPresent | pl::kInterfaceClass;

enum class NameKind { Controller, Board, InstanceId, BadNumber };

// For a board name slot and number are equal; "KvCypress" gives slot 0 and number 0; an
// instance-id name gives slot 10 and number -1; a bad number gives -1 for both.
struct NameClass {
  NameKind kind;
  int slot;
  int number;  // device number of a board name
};

// Reads the number after "KvTarlok" the way a formatted integer scan does:
// blanks, an optional sign, then decimal digits; what follows is ignored.
// False when no digit follows. A number too large for an int saturates, so it
// is out of range like any other number above 9.
bool ScanBoardNumber(const char* text, long long* number) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (std::isspace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = (*p == '-');
    ++p;
  }
  if (!std::isdigit(*p)) return false;
  long long value = 0;
  for (; std::isdigit(*p); ++p) {
    // Once the value reaches LLONG_MAX / 100, further digits are skipped, so the multiplication
    // cannot overflow; "KvTarlok99999999999999999999" still reads as a huge number and is refused
    // as BadNumber.
    if (value < LLONG_MAX / 100) value = value * 10 + (*p - '0');  // saturate far above any slot
  }
  *number = negative ? -value : value;
  return true;
}

NameClass ClassifyName(const char* name) {
  // "KvCypress" shares slot 0 with "KvTarlok0", so opening either one first closes whatever the
  // other left in that record.
  if (std::strcmp(name, kControllerName) == 0) return {NameKind::Controller, 0, 0};
  const std::size_t prefix = sizeof kBoardPrefix - 1;
  long long number = 0;
  // Anything may follow the digits: "KvTarlok3x" opens board 3 and "KvTarlok-0" opens board 0.
  // "KvTarlokX" has no digit and falls through to an instance-id lookup.
  if (std::strncmp(name, kBoardPrefix, prefix) == 0 && ScanBoardNumber(name + prefix, &number)) {
    if (number < 0 || number > 9) return {NameKind::BadNumber, -1, -1};
    return {NameKind::Board, static_cast<int>(number), static_cast<int>(number)};
  }
  return {NameKind::InstanceId, kKvTarlokInstanceIdSlot, -1};
}

// Instance ids compare without regard to case, over at most 255 characters.
bool SameInstanceId(const char* a, const char* b) {
  // Both strings agreeing on the first 255 characters counts as a match even if neither has ended
  // there.
  for (int i = 0; i < kKvTarlokInstanceIdSize - 1; ++i) {
    const int ca = std::toupper(static_cast<unsigned char>(a[i]));
    const int cb = std::toupper(static_cast<unsigned char>(b[i]));
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
  return true;
}

bool IsBoardProduct(int pid) {
  return pid == KvTarlokBoardProductIds[0] || pid == KvTarlokBoardProductIds[1];
}

bool MemberMatches(const NameClass& name, const char* driverName, int vid, int pid, int did,
                   const char* instanceId) {
  switch (name.kind) {
    case NameKind::Controller:
      return vid == KvTarlokControllerVendorId && pid == KvTarlokControllerProductId;
    case NameKind::Board:
      // A member whose hardware ids could not be parsed keeps -1 for vendor, product and device
      // number, so it never matches a controller or board name.
      return vid == KvTarlokBoardVendorId && IsBoardProduct(pid) && did == name.number;
    case NameKind::InstanceId:
      return instanceId != nullptr && SameInstanceId(driverName, instanceId);
    // BadNumber names are refused by OsDriverOpen before any listing, so this case only keeps the
    // switch complete.
    case NameKind::BadNumber:
      break;
  }
  return false;
}

// What an open holds until it hands the handles to the record or gives up.
struct OpenState {
  pl::Handle list = pl::kBadHandle;
  pl::Handle file = pl::kBadHandle;
  std::unique_ptr<char[]> path;

  // Each handle is reset to kBadHandle after closing, so a second Release closes nothing twice;
  // handing a handle to the record works by setting its field to kBadHandle first.
  void Release() {
    path.reset();
    if (list != pl::kBadHandle) pl::DevListClose(list);
    list = pl::kBadHandle;
    if (file != pl::kBadHandle) pl::HandleClose(file);
    file = pl::kBadHandle;
  }
};

// Returns null so that each failure site can be a single return statement; the reason is copied
// after Release, so a reason built from state.path must be formatted into a separate buffer first.
KvTarlokDevice* FailOpen(OpenState* state, std::int32_t marker, const char* reason) {
  KvTarlokLastOsError = marker;
  state->Release();
  KvTarlokMessageFormat("Exiting OsDriverOpen with error %d because\n", static_cast<int>(marker));
  std::snprintf(KvTarlokOpenReason, sizeof KvTarlokOpenReason, "%s", reason);
  return nullptr;
}

std::int32_t LastOs() { return static_cast<std::int32_t>(pl::LastError()); }

// Finds the first member of the list that matches the name; false when none.
bool FindMember(pl::Handle list, const NameClass& name, const char* driverName, pl::DevRef* found,
                char* instanceId) {
  pl::DevRef member{};
  for (std::uint32_t i = 0; pl::DevListAt(list, i, &member); ++i) {
    int vid = -1, pid = -1, did = -1;
    KvTarlokWinGetActualVidPidDid(list, member, &vid, &pid, &did);
    std::uint32_t required = 0;
    const bool haveId =
        pl::DevInstanceId(list, member, instanceId, kKvTarlokInstanceIdSize, &required);
    // An empty id is passed on as null for matching, so an instance-id name never matches a member
    // whose id could not be read.
    if (!haveId) instanceId[0] = '\0';
    if (MemberMatches(name, driverName, vid, pid, did, haveId ? instanceId : nullptr)) {
      *found = member;
      return true;
    }
  }
  // On no match the caller's buffer is emptied, so no stale id from the last member examined stays
  // behind.
  instanceId[0] = '\0';
  return false;
}

}  // namespace

int KvTarlokHandleInvalid(const KvTarlokDevice* Device) {
  if (Device == nullptr) return 1;
  if (Device->DeviceNumber < 0 || Device->DeviceNumber >= kKvTarlokDeviceCount) return 1;
  // Only kBadHandle counts as invalid here; a record that was never opened or has been closed
  // holds 0 and passes this check.
  if (Device->WinUsbHandle == pl::kBadHandle || Device->FileHandle == pl::kBadHandle) return 1;
  return 0;
}

int KvTarlokCheckHandle(const KvTarlokDevice* Device) { return KvTarlokHandleInvalid(Device); }

int OsDriverCloseHandles(KvTarlokDevice* Device) {
  if (Device == nullptr) return 0;
  // The interface goes before the file it was opened on.
  if (Device->WinUsbHandle != 0) pl::UsbClose(Device->WinUsbHandle);
  Device->WinUsbHandle = 0;
  if (Device->FileHandle != 0) pl::HandleClose(Device->FileHandle);
  Device->FileHandle = 0;
  return 1;
}

int OsDriverClose(KvTarlokDevice* Device) {
  // A record that cannot be used still returns 1, with the marker left in KvTarlokLastOsError as
  // the only sign.
  if (KvTarlokHandleInvalid(Device)) {
    KvTarlokLastOsError = kKvTarlokOsInvalidHandle;
    return 1;
  }
  if (!OsDriverCloseHandles(Device)) {
    KvTarlokLastOsError = kKvTarlokOsCloseFailed;
    return 0;
  }
  return 1;
}

int KvTarlokDriverClose(KvTarlokDevice* Device) { return OsDriverClose(Device); }

KvTarlokDevice* KvTarlokDriverOpen(const char* DriverName, int* Error) {
  if (DriverName == nullptr) {
    KvTarlokSetError(Error, kKvTarlokErrInvalidDriverName);
    return nullptr;
  }
  KvTarlokDevice* device = OsDriverOpen(DriverName);
  // Any failure inside OsDriverOpen, whatever its marker, reaches the caller as the single code
  // 22; the cause stays in KvTarlokLastOsError and KvTarlokOpenReason.
  KvTarlokSetError(Error, device == nullptr ? kKvTarlokErrNoDeviceDriver : kKvTarlokErrNone);
  return device;
}

int KvTarlokWinGetActualVidPidDid(pl::Handle List, pl::DevRef Member, int* VendorId, int* ProductId,
                                  int* DeviceNumber) {
  int ignored[3];
  // Null outputs are redirected to scratch ints, so the parsing loop below can write all three
  // fields without checking each pointer.
  int* out[3] = {VendorId ? VendorId : &ignored[0], ProductId ? ProductId : &ignored[1],
                 DeviceNumber ? DeviceNumber : &ignored[2]};
  for (int* o : out) *o = -1;

  // One byte beyond the requested size leaves room for the terminator written below even when all
  // 500 bytes come back.
  char ids[kHardwareIdSize + 1];
  std::uint32_t returned = 0;
  if (!pl::DevHardwareIds(List, Member, ids, kHardwareIdSize, &returned)) {
    KvTarlokMessageFormat(
        "KvTarlokWinGetActualVidPidDid error SetupDiGetDeviceRegistryProperty: %d (reqsize %d vs "
        "maxalloc %d).",
        static_cast<int>(pl::LastError()), static_cast<int>(returned),
        static_cast<int>(kHardwareIdSize));
    return 0;
  }
  // Parse only within the bytes returned, even when the list lacks its
  // terminating NULs; an empty list holds nothing to parse.
  const std::uint32_t size = returned <= kHardwareIdSize ? returned : kHardwareIdSize;
  ids[size] = '\0';
  static const char* const kPatterns[] = {"USB\\Vid_%4x&Pid_%4x&Rev_%4x",
                                          "USB\\VID_%4x&PID_%4x&REV_%4x"};
  // The ids form a list of strings, each ended by its own NUL; the walk stops at the empty string
  // or at the byte count returned.
  for (std::uint32_t at = 0; at < size && ids[at] != '\0'; at += std::strlen(ids + at) + 1) {
    // sscanf matches literal text case-sensitively, so the mixed-case and upper-case spellings are
    // tried as separate patterns.
    for (const char* pattern : kPatterns) {
      unsigned value[3] = {0, 0, 0};
      const int read = std::sscanf(ids + at, pattern, &value[0], &value[1], &value[2]);
      // A partial match still stores what it read: "USB\VID_1234&PID_00AB" with no revision sets
      // vendor 0x1234 and product 0xAB but returns 1 only if a later id gives all three fields;
      // "USB\VID_1234&PID_00AB&REV_0002" gives device number 2.
      for (int k = 0; k < read && k < 3; ++k) *out[k] = static_cast<int>(value[k]);
      if (read == 3) return 1;
    }
  }
  return 0;
}

int OsCountDevicesByDid(int Counts[kKvTarlokDeviceCount]) {
  int counts[kKvTarlokDeviceCount] = {};
  int result = 1;
  const pl::Handle list = pl::DevListOpen(KvTarlokInterfaceGuid, kListFlags);
  if (list == pl::kBadHandle) {
    KvTarlokMessageSet("Failed SetupDiGetClassDevs");
    return 0;
  }
  pl::DevRef member{};
  for (std::uint32_t i = 0; pl::DevListAt(list, i, &member); ++i) {
    int did = -1;
    KvTarlokWinGetActualVidPidDid(list, member, nullptr, nullptr, &did);
    // Numbers outside 0..9, including -1 for ids that could not be parsed, all go to slot 10, so
    // two such devices also make the result 0.
    const int slot = (did < 0 || did >= kKvTarlokInstanceIdSlot) ? kKvTarlokInstanceIdSlot : did;
    if (++counts[slot] > 1) result = 0;
  }
  pl::DevListClose(list);
  // The caller's array is written only after a complete listing.
  if (Counts != nullptr) std::memcpy(Counts, counts, sizeof counts);
  return result;
}

int KvTarlokCountDids(int Counts[kKvTarlokDeviceCount]) { return OsCountDevicesByDid(Counts); }

KvTarlokDevice* OsDriverOpen(const char* DriverName) {
  // The error marker, message and reason are cleared first, so after a success they hold nothing
  // from an earlier open.
  KvTarlokLastOsError = 0;
  KvTarlokMessageSet(nullptr);
  KvTarlokOpenReason[0] = '\0';
  OpenState state;
  if (DriverName == nullptr)
    return FailOpen(&state, kKvTarlokOsNoSuchDevice, "Device does not exist\n");

  const NameClass name = ClassifyName(DriverName);
  if (name.kind == NameKind::BadNumber) {
    return FailOpen(&state, kKvTarlokOsBadDeviceNumber,
                    "Invalid driver name, failed to get desired DID\n");
  }
  // The record is chosen before any device is found, so a failed open still leaves the slot's
  // earlier handles closed by the next step.
  KvTarlokDevice* record = &KvTarlokDeviceTable[name.slot];
  // A slot holds one open board: whatever it still holds is released first,
  // so that no handle leaks and no device is opened twice.
  OsDriverCloseHandles(record);

  // The census concerns device numbers only, so only board names are checked.
  if (name.kind == NameKind::Board) {
    int counts[kKvTarlokDeviceCount] = {};
    // Only the requested number is checked: duplicates of other numbers do not block this open,
    // and if the listing fails the counts stay 0 and the open proceeds.
    if (!OsCountDevicesByDid(counts) && counts[name.number] > 1) {
      return FailOpen(&state, kKvTarlokOsDuplicateDevice, "Multiple devices are using this DID\n");
    }
  }

  state.list = pl::DevListOpen(KvTarlokInterfaceGuid, kListFlags);
  if (state.list == pl::kBadHandle)
    return FailOpen(&state, LastOs(), "Failed SetupDiGetClassDevs\n");

  pl::DevRef member{};
  char instanceId[kKvTarlokInstanceIdSize];
  if (!FindMember(state.list, name, DriverName, &member, instanceId)) {
    return FailOpen(&state, kKvTarlokOsNoSuchDevice, "Device does not exist\n");
  }

  char reason[kKvTarlokOpenReasonSize];
  pl::IfaceRef iface{};
  // Only the member's first interface of the class is used.
  if (!pl::DevInterfaceAt(state.list, member, KvTarlokInterfaceGuid, 0, &iface)) {
    const std::int32_t err = LastOs();
    // kErrNoMoreItems means the member has no such interface; other errors put the platform's code
    // into the reason line.
    if (err != static_cast<std::int32_t>(pl::kErrNoMoreItems)) {
      std::snprintf(reason, sizeof reason, "Error SetupDiEnumDeviceInterfaces: %d.\n",
                    static_cast<int>(err));
      return FailOpen(&state, err, reason);
    }
    return FailOpen(&state, err, "Failed SetupDiEnumDeviceInterfaces.\n");
  }

  std::uint32_t required = 0;
  // The first call only asks for the size, so it must fail with an insufficient-buffer error and
  // report a nonzero size; any other outcome, including success, is a failure.
  if (pl::DevInterfacePath(state.list, iface, nullptr, 0, &required) ||
      pl::LastError() != pl::kErrInsufficientBuffer || required == 0) {
    return FailOpen(&state, LastOs(), "Failed SetupDiEnumDeviceInterfaces.\n");
  }
  // The buffer is zero-filled, and the terminator written after the second call keeps the path a C
  // string even if the platform fills every byte.
  state.path.reset(new (std::nothrow) char[required]());
  if (!state.path) {
    return FailOpen(&state, kKvTarlokOsNoDetailBuffer,
                    "Failed allocating memory for the device detail buffer.\n");
  }
  if (!pl::DevInterfacePath(state.list, iface, state.path.get(), required, &required)) {
    return FailOpen(&state, LastOs(), "Failed second SetupDiGetDeviceInterfaceDetail.\n");
  }
  state.path[required - 1] = '\0';

  state.file = pl::DevPathOpen(state.path.get());
  if (state.file == pl::kBadHandle) {
    const std::int32_t err = LastOs();
    std::snprintf(reason, sizeof reason, "Failed CreateFile (err %d ) for path =\n%s.\n",
                  static_cast<int>(err), state.path.get());
    return FailOpen(&state, err, reason);
  }

  state.path.reset();
  // The list is taken out of state before closing, so a failed close cannot lead Release to close
  // it a second time.
  const pl::Handle list = state.list;
  state.list = pl::kBadHandle;
  if (!pl::DevListClose(list))
    return FailOpen(&state, LastOs(), "Failed SetupDiDestroyDeviceInfoList\n");

  const pl::Handle ifc = GetWinUSBHandle(state.file);
  // GetWinUSBHandle has already stored the platform error in KvTarlokLastOsError; state.file is
  // still held, so FailOpen closes the device file.
  if (ifc == 0)
    return FailOpen(&state, KvTarlokLastOsError, "Could not prepare windows USB handle\n");

  record->WinUsbHandle = ifc;
  record->FileHandle = state.file;
  // Ownership of the file handle passes to the record here; clearing state.file keeps the
  // OpenState going out of scope from closing it.
  state.file = pl::kBadHandle;
  std::snprintf(record->InstanceId, sizeof record->InstanceId, "%s", instanceId);
  KvTarlokLastOsError = 0;
  KvTarlokMessageSet(nullptr);
  return record;
}

pl::Handle GetWinUSBHandle(pl::Handle FileHandle) {
  const pl::Handle ifc = pl::UsbOpen(FileHandle);
  // The platform may signal failure with either value, and both are turned into 0, the value
  // callers test for.
  if (ifc == pl::kNoHandle || ifc == pl::kBadHandle) {
    KvTarlokLastOsError = LastOs();
    KvTarlokMessageSet("Failed GetWinUSBHandle");
    return 0;
  }
  bool ok = pl::UsbSelectAlt(ifc, kKvTarlokAltSetting);
  if (!ok) KvTarlokMessageSet("Failed SetCurrentAlternateSetting");
  // Command pipe, reply pipe, packet pipe.
  ok = ok && KvTarlokWinSetPipeTimeout(ifc, kKvTarlokAltSetting, 0, kKvTarlokPipeDirOut,
                                       kKvTarlokPipeTimeoutMs);
  ok = ok && KvTarlokWinSetPipeTimeout(ifc, kKvTarlokAltSetting, 0, kKvTarlokPipeDirIn,
                                       kKvTarlokPipeTimeoutMs);
  ok = ok && KvTarlokWinSetPipeTimeout(ifc, kKvTarlokAltSetting, 1, kKvTarlokPipeDirIn,
                                       kKvTarlokPipeTimeoutMs);
  if (!ok) {
    KvTarlokLastOsError = LastOs();
    // Only the interface is closed here; the file handle belongs to the caller, which closes it.
    pl::UsbClose(ifc);
    return 0;
  }
  return ifc;
}

std::uint32_t OsGetLastError() { return pl::LastError(); }

void OsSleep(int Milliseconds) {
  // Zero or negative durations return at once without calling the platform.
  if (Milliseconds > 0) pl::SleepMs(Milliseconds);
}

int OsStubZero() { return 0; }

int KvTarlokHelperSetPipeNum(int PipeType, int PipeDir, int* PipeIndex) {
  if (PipeIndex == nullptr) return 0;
  // Any type other than 0 or 2 maps like type 1: incoming pipes 1, 5, 4 and outgoing pipes 0, 3, 2
  // for types 0, 2 and other. Example: type 2, incoming gives index 5.
  if (PipeDir == kKvTarlokPipeDirIn) {
    *PipeIndex = PipeType == 0 ? 1 : PipeType == 2 ? 5 : 4;
  } else {
    *PipeIndex = PipeType == 0 ? 0 : PipeType == 2 ? 3 : 2;
  }
  return 1;
}

namespace {

// The pipe id of a pipe type and direction on an alternate setting, with the
// failure texts of the caller.
bool PipeOfType(pl::Handle ifc, int alt, int type, int dir, const char* caller, int* index,
                std::uint8_t* id) {
  if (!KvTarlokHelperSetPipeNum(type, dir, index)) {
    KvTarlokMessageFormat("%s Failed KvTarlokHelperSetPipeNum for PipeType %d, PipeDir %d", caller,
                          type, dir);
    return false;
  }
  pl::PipeInfo pipe{};
  // The index is written before the query, so the caller's failure message can name it even when
  // the query fails.
  if (!pl::UsbPipeAt(ifc, static_cast<std::uint8_t>(alt), static_cast<std::uint8_t>(*index),
                     &pipe)) {
    KvTarlokMessageFormat("%s Failed WinUsb_QueryPipe for PipeIndex %d", caller, *index);
    return false;
  }
  *id = pipe.id;
  return true;
}

}  // namespace

int KvTarlokWinSetPipeTimeout(pl::Handle WinUsbHandle, int AltSetting, int PipeType, int PipeDir,
                              unsigned long Milliseconds) {
  int index = 0;
  std::uint8_t id = 0;
  if (!PipeOfType(WinUsbHandle, AltSetting, PipeType, PipeDir, "KvTarlokWinSetPipeTimeout", &index,
                  &id))
    return 0;
  // The policy value is 32 bits wide, so the time-out is narrowed before it is passed by address.
  const std::uint32_t value = static_cast<std::uint32_t>(Milliseconds);
  if (!pl::UsbSetPolicy(WinUsbHandle, id, pl::PipePolicy::TransferTimeoutMs, sizeof value,
                        &value)) {
    KvTarlokMessageFormat(
        "KvTarlokWinSetPipeTimeout Failed WinUsb_SetPipePolicy timeout for PipeIndex %d", index);
    return 0;
  }
  return 1;
}

int KvTarlokWinGetPipeTimeout(pl::Handle WinUsbHandle, int AltSetting, int PipeType, int PipeDir,
                              unsigned long* Milliseconds) {
  int index = 0;
  std::uint8_t id = 0;
  if (!PipeOfType(WinUsbHandle, AltSetting, PipeType, PipeDir, "KvTarlokWinGetPipeTimeout", &index,
                  &id))
    return 0;
  std::uint32_t value = 0;
  // The length goes in as the buffer size and comes back as the size the platform reported, which
  // the failure message shows.
  std::uint32_t length = sizeof value;
  if (!pl::UsbGetPolicy(WinUsbHandle, id, pl::PipePolicy::TransferTimeoutMs, &length, &value)) {
    KvTarlokMessageFormat(
        "KvTarlokWinGetPipeTimeout Failed WinUsb_GetPipePolicy timeout for PipeIndex %d (ret size "
        "%lu)",
        index, static_cast<unsigned long>(length));
    return 0;
  }
  // The read value is discarded when no output pointer is given; the return value still reports
  // whether the query succeeded.
  if (Milliseconds != nullptr) *Milliseconds = value;
  return 1;
}
