// Driver names and device discovery: turns a driver name into an open board.
//
// A name chooses one of eleven device records: "KvTarlok0" to "KvTarlok9" a
// board by the device number in its USB revision field, "KvCypress" the bare
// USB controller before its firmware is loaded, any other name the device
// whose instance id it equals. The open lists the present members of the
// boards' interface class, refuses a device number that two boards carry,
// opens the matching device's path and prepares its USB interface (alternate
// setting 1 and the time-outs of the three pipes in use). The name is only
// ever compared with the enumerated devices' names and ids.
#pragma once

#include <cstdint>

#include "platform/usb.h"

// Number of device records: slots 0 to 9 for "KvTarlok%d", slot 10 for
// instance-id names ("KvCypress" shares slot 0).
inline constexpr int kKvTarlokDeviceCount = 11;
inline constexpr int kKvTarlokInstanceIdSlot = 10;
// Room for an instance id (255 characters and the terminator).
inline constexpr int kKvTarlokInstanceIdSize = 256;

// The open-board record, one of the device table's eleven.
struct KvTarlokDevice {
  std::int32_t DeviceNumber;  // the table slot, 0 to 10
  pl::Handle WinUsbHandle;    // USB interface handle; 0 when not open
  pl::Handle FileHandle;      // device file handle; 0 when not open
  // The instance id of the device this record opened last (empty before the
  // first open), so that a port recovery restarts that device's own hub.
  char InstanceId[kKvTarlokInstanceIdSize];
};

extern KvTarlokDevice KvTarlokDeviceTable[kKvTarlokDeviceCount];

// Reason line of the last failed OsDriverOpen; emptied at the start of each.
inline constexpr int kKvTarlokOpenReasonSize = 256;
extern char KvTarlokOpenReason[kKvTarlokOpenReasonSize];

// Pipe types and directions of the library's own pipe classification.
inline constexpr int kKvTarlokPipeDirIn = 1;
inline constexpr int kKvTarlokPipeDirOut = 0;
inline constexpr int kKvTarlokAltSetting = 1;
inline constexpr unsigned long kKvTarlokPipeTimeoutMs = 10000;

// Opens the board of a driver name; the record of its slot, or null (the
// reason is in KvTarlokOpenReason, the marker in KvTarlokLastOsError).
KvTarlokDevice* OsDriverOpen(const char* DriverName);
// Releases both handles of a record; 0 for a null record, else 1.
int OsDriverCloseHandles(KvTarlokDevice* Device);
// Releases a record; a record that is not usable sets 0x422 and still gives 1.
int OsDriverClose(KvTarlokDevice* Device);
// OsDriverOpen with an error code: 1 for a null name, 22 when the open fails.
KvTarlokDevice* KvTarlokDriverOpen(const char* DriverName, int* Error);
int KvTarlokDriverClose(KvTarlokDevice* Device);
// 1 when the record cannot be used (null, slot out of range, a handle of all
// bits set), else 0. Handles of 0 pass; the platform refuses them.
int KvTarlokHandleInvalid(const KvTarlokDevice* Device);
int KvTarlokCheckHandle(const KvTarlokDevice* Device);

// Device-number census over the present members of the interface class: 1
// when no number occurs twice, 0 otherwise or when the devices cannot be
// listed (then the array is not written). Counts may be null.
int OsCountDevicesByDid(int Counts[kKvTarlokDeviceCount]);
int KvTarlokCountDids(int Counts[kKvTarlokDeviceCount]);

// Vendor id, product id and device number (revision) of a list member, read
// from its hardware-id list; 1 when all three were read. The outputs start -1.
int KvTarlokWinGetActualVidPidDid(pl::Handle List, pl::DevRef Member, int* VendorId, int* ProductId,
                                  int* DeviceNumber);

// Prepares the USB interface of an open device file: alternate setting 1 and
// the 10000 ms time-out of the command, reply and packet pipes. The
// interface handle, or 0.
pl::Handle GetWinUSBHandle(pl::Handle FileHandle);

std::uint32_t OsGetLastError();
void OsSleep(int Milliseconds);
int OsStubZero();

// Pipe index of a pipe type and direction; 0 only for a null output.
int KvTarlokHelperSetPipeNum(int PipeType, int PipeDir, int* PipeIndex);
int KvTarlokWinSetPipeTimeout(pl::Handle WinUsbHandle, int AltSetting, int PipeType, int PipeDir,
                              unsigned long Milliseconds);
int KvTarlokWinGetPipeTimeout(pl::Handle WinUsbHandle, int AltSetting, int PipeType, int PipeDir,
                              unsigned long* Milliseconds);
