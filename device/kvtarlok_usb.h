// USB requests and port recovery: every transfer between the library and a
// board.
//
// One dispatcher, DriverIoctl, maps a numbered request onto one call of the
// platform's USB layer (control transfer, bulk read or write, descriptor,
// pipe abort, flush or reset, port recovery). Thin wrappers give the command
// layer its primitives: vendor and standard control transfers, one command
// message out, one reply in, and the controller's CPU-reset request. The port
// recovery restarts or power-cycles the hub of the device a record opened.
#pragma once

#include <cstdint>

#include "device/kvtarlok_driver.h"

// Request codes of DriverIoctl.
enum KvTarlokDriverIoctlCode : int {
  kKvTarlokIoctlDeviceDescriptor = 1,
  kKvTarlokIoctlConfigHeader = 2,
  kKvTarlokIoctlConfigDescriptor = 3,
  kKvTarlokIoctlVendorOut = 4,
  kKvTarlokIoctlBulkRead = 5,
  kKvTarlokIoctlBulkWrite = 6,
  kKvTarlokIoctlAbortPipe = 7,
  kKvTarlokIoctlFlushPipe = 8,
  kKvTarlokIoctlResetPipe = 9,
  kKvTarlokIoctlResetPort = 10,
  kKvTarlokIoctlCyclePort = 11,
  kKvTarlokIoctlStandardRequest = 14,
};

// Input block of the two control-transfer requests. Request 4 (vendor OUT)
// uses Request, Value, Index and Length; request 14 (standard request) also
// the direction and the type-and-recipient bits, which OR into the request
// type. Only the low 16 bits of Length are sent.
struct KvTarlokIoctlBlock {
  std::uint8_t Direction;
  std::uint8_t TypeRecipient;
  std::uint8_t Request;
  std::uint16_t Value;
  std::uint16_t Index;
  std::uint32_t Length;
};

// The controller's built-in load request and its CPU control register.
inline constexpr int kKvTarlokLoadRequest = 0xA0;
inline constexpr int kKvTarlokCpuControlAddress = 0xE600;

// Port recovery modes of CycleOrResetPort.
inline constexpr int kKvTarlokPortPowerCycle = 0;
inline constexpr int kKvTarlokPortReset = 1;

// State changes of OsChangeDeviceState.
enum KvTarlokStateChange : int {
  kKvTarlokStateEnable = 1,
  kKvTarlokStateDisable = 2,
  kKvTarlokStateRestart = 3,
};

// Carries out one request; 1/0. ByteCount (may be null) receives the count of
// the request, 0 on failure.
int DriverIoctl(KvTarlokDevice* Device, const void* Input, int Request, int InputSize, void* Output,
                int OutputSize, unsigned long* ByteCount);

// Vendor control OUT transfer; the bytes sent.
int KvTarlokVendorOut(KvTarlokDevice* Device, int Request, int Value, int Index, const void* Data,
                      int Length, int* Error);
// Standard control transfer; the bytes transferred.
int KvTarlokStandardRequest(KvTarlokDevice* Device, int DirectionBits, int TypeRecipientBits,
                            int Request, int Value, int Index, void* Buffer, int Length,
                            int* Error);
// One command message on the command pipe: the length, or 0.
int KvTarlokBulkWrite(KvTarlokDevice* Device, const void* Message, int Length, int* Error);
// One reply from the reply pipe: the bytes read.
int KvTarlokBulkRead(KvTarlokDevice* Device, void* Buffer, int Length, int* Error);
// Holds the controller CPU in reset (1) or lets it run (0); 1 when the byte went.
int KvTarlokSetCpuReset(KvTarlokDevice* Device, int Value);

// Port recovery; both release the record's handles before they act.
int KvTarlokResetPort(KvTarlokDevice* Device);
int KvTarlokCyclePort(KvTarlokDevice* Device);

int KvTarlokResetPipe(KvTarlokDevice* Device, int PipeIndex);
int KvTarlokResetPipeAgain(KvTarlokDevice* Device, int PipeIndex);
int KvTarlokAbortPipe(KvTarlokDevice* Device, int PipeIndex);
int KvTarlokFlushPipe(KvTarlokDevice* Device, int PipeIndex);
// Resets pipes 0 to 5, all six even after a failure; 1 when all succeed.
int KvTarlokResetAllPipes(KvTarlokDevice* Device);
// GET_STATUS of a pipe's endpoint; its library error code goes to
// KvTarlokLastOsError and a line to the message text.
int KvTarlokEndpointStatus(KvTarlokDevice* Device, int PipeIndex);

// Restarts (mode 1) or power-cycles (mode 0) the hub port of the device the
// record opened. The record stays closed afterwards.
int CycleOrResetPort(KvTarlokDevice* Device, int Mode);
// Applies a state change to a list member; *OsError receives the platform
// error (0 on success).
int OsChangeDeviceState(pl::Handle List, pl::DevRef Member, int StateChange, int* OsError);

// Pipe index to endpoint address (Direction 1) or back (Direction 0).
int KvTarlokHelperPipeAddress(int Direction, int* PipeIndex, int* EndpointAddress);
