// Error codes and texts of the device and data libraries.
//
// Every library operation reports a failure as a small integer code through an
// optional trailing int pointer; the code indexes one table of short upper-case
// texts (kept by the data library, data/kvtarlok_error_text.h). Beside the code
// the device library keeps the last operating-system error, and both libraries
// write a one-line description of the last failure into KvTarlokMessageText
// (kept by the data library, see data/kvdat_acqrun.h).
#pragma once

#include <cstdint>

#include "data/kvtarlok_error_text.h"  // the table of texts and its reader

// The last operating-system error of a failed platform call, or one of the
// library's markers below; 0 after a successful driver open, request or close.
extern std::int32_t KvTarlokLastOsError;

// Markers kept in KvTarlokLastOsError.
enum : std::int32_t {
  kKvTarlokOsInvalidHandle = 0x422,   // device record null or not open
  kKvTarlokOsBadDeviceNumber = 182,   // driver name with a number outside 0..9
  kKvTarlokOsDuplicateDevice = 85,    // number used by more than one device
  kKvTarlokOsNoSuchDevice = 55,       // no present device matches the name
  kKvTarlokOsNoDetailBuffer = 122,    // interface detail buffer not allocated
  kKvTarlokOsCloseFailed = 20,        // releasing a record's handles failed
};

// The codes by name.
enum KvTarlokErrorCode : int {
  kKvTarlokErrNone = 0,
  kKvTarlokErrInvalidDriverName = 1,
  kKvTarlokErrInvalidSampleRate = 2,
  kKvTarlokErrAtodModel = 3,
  kKvTarlokErrGpsModel = 4,
  kKvTarlokErrNoReopenAfterBoardReset = 5,
  kKvTarlokErrNoCodeDownload = 6,
  kKvTarlokErrCantStartFirmware = 7,
  kKvTarlokErrPowerLowForOpen = 8,
  kKvTarlokErrOpenAfterPortReset = 9,
  kKvTarlokErrOpenAfterPowerCycle = 10,
  kKvTarlokErrOpenAfterBoardReset = 11,
  kKvTarlokErrPowerLowForStart = 12,
  kKvTarlokErrStartNotSent = 13,
  kKvTarlokErrStopNotSent = 14,
  kKvTarlokErrEvenSamplesRequired = 15,
  kKvTarlokErrInvalidParameter = 16,
  kKvTarlokErrInvalidPacket = 17,
  kKvTarlokErrBadNmeaString = 18,
  kKvTarlokErrConfigUserCfgGps = 19,
  kKvTarlokErrSpsOutOfRange = 20,
  kKvTarlokErrInvalidDecimation = 21,
  kKvTarlokErrNoDeviceDriver = 22,
  kKvTarlokErrDriverRequest = 23,
  kKvTarlokErrDramReadNotSent = 24,
  kKvTarlokErrDramReadNoResults = 25,
  kKvTarlokErrResetAtod = 26,
  kKvTarlokErrBadCalibration = 27,
  kKvTarlokErrOverflow = 28,
  kKvTarlokErrKeypress = 29,
  kKvTarlokErrDataSanity = 30,
  kKvTarlokErrStatusSanity = 31,
  kKvTarlokErrDigitalNotAvailable = 32,
  kKvTarlokErrSendCommand = 33,
  kKvTarlokErrNoSpace = 34,
  kKvTarlokErrNoDataOnRead = 35,
  kKvTarlokErrReadNeedsMorePackets = 36,
  kKvTarlokErrReadTooBig = 37,
  kKvTarlokErrReadResults = 38,
  kKvTarlokErrWriteTooBig = 39,
  kKvTarlokErrWriteFailed = 40,
  kKvTarlokErrEepromPageSize = 41,
  kKvTarlokErrEepromPageProtected = 42,
  kKvTarlokErrSerialBufferFull = 43,
  kKvTarlokErrSatelliteStatus = 44,
  kKvTarlokErrPak2ColumnInput = 45,
  kKvTarlokErrPak2ColumnOptionalInput = 46,
  kKvTarlokErrPak2ColumnArrayFull = 47,
  kKvTarlokErrPak2ColumnUnknownPacket = 48,
  kKvTarlokErrTsSampleInput = 49,
  kKvTarlokErrTsSampleBad = 50,
  kKvTarlokErrTsSampleNoTwoPoints = 51,
  kKvTarlokErrTsSampleArrayFull = 52,
  kKvTarlokErrTsSampleStatusFull = 53,
  kKvTarlokErrTsStatusInput = 54,
  kKvTarlokErrTsStatusBad = 55,
  kKvTarlokErrTsStatusArrayFull = 56,
  kKvTarlokErrTsStatusStatusFull = 57,
  kKvTarlokErrTsStatusSerialFull = 58,
  kKvTarlokErrTsTooManyNmea = 59,
  kKvTarlokErrTsBadNmea = 60,
  kKvTarlokErrTsOutOfRange = 61,
  kKvTarlokErrTsNotValid = 62,
  kKvTarlokErrProcessInput = 63,
  kKvTarlokErrProcessOutOfRange = 64,
  kKvTarlokErrProcessArrayFull = 65,
  kKvTarlokErrColumnsInput = 66,
  kKvTarlokErrColumnsNoStatus = 67,
  kKvTarlokErrCombineNoSample = 68,
  kKvTarlokErrCombineNoStatus = 69,
  kKvTarlokErrCombineFull = 70,
  kKvTarlokErrCantAlign = 71,
  kKvTarlokErrTooManyNmea = 72,
  kKvTarlokErrNotAllowedForGps = 73,
};

// The error-pointer convention: the pointer is the last argument and may be
// null, in which case nothing is written; a successful operation writes 0.
inline void KvTarlokSetError(int* Error, int code) {
  if (Error != nullptr) *Error = code;
}
