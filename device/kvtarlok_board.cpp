// Board life cycle: open with its recovery ladder, start, stop and close.
//
// A board that does not come up at once is recovered step by step: a USB port
// reset, then a port power cycle, then a board reset, opening it again by its
// driver name after each (the recoveries release the record's handles, and the
// board re-enumerates). The error code of a successful open says which rung it
// took. Every failed open leaves the record without handles. A stop request
// (platform/stop.h) ends the ladder's waits and abandons the open.
#include "device/kvtarlok_board.h"

#include <cstdio>

#include "data/kvdat_acqrun.h"
#include "data/kvdat_names.h"
#include "data/kvdat_nmea.h"
#include "data/kvdat_packet.h"
#include "data/kvdat_serial_ring.h"
#include "device/kvtarlok_command.h"
#include "device/kvtarlok_error.h"
#include "device/kvtarlok_firmware.h"
#include "device/kvtarlok_firmware_image.h"
#include "device/kvtarlok_sps.h"
#include "device/kvtarlok_usb.h"
#include "platform/clock.h"
#include "platform/stop.h"

namespace {

// Every retry loop of the ladder: at most 11 tries, 500 ms apart.
constexpr int kRetryTries = 11;
constexpr int kRetryWaitMs = 500;
// Busy polls allowed while the converters calibrate.
constexpr int kCalibrationPollLimit = 2000;

constexpr unsigned char kOpBoardReset = 0x04;
constexpr unsigned char kOpStart = 0x14;
constexpr unsigned char kOpStop = 0x16;

// The quiet configuration a closed board is left in.
constexpr int kQuietUserCfg = 0;
constexpr int kQuietGpsModel = 4;

// What the set-up sequence does on an open board.
struct SetUp {
  const char* const* records;  // the firmware image to load
  bool configure;              // also configure the board and its converters
  int userCfg;
  int gpsModel;
  int rateIndex;
};

// Step 1: load the firmware (the controller CPU is held in reset meanwhile).
bool Download(KvTarlokDevice* device, const SetUp& setUp) {
  return KvTarlokDownloadCode(device, setUp.records) == 1;
}

// Steps 2 to 5. On failure *code receives the code the board-reset rung
// reports for the failing step.
bool AfterDownload(KvTarlokDevice* device, const SetUp& setUp, int* code) {
  if (KvTarlokSetCpuReset(device, 0) != 1) {
    *code = kKvTarlokErrCantStartFirmware;
    return false;
  }
  if (KvTarlokPowerOk(device) != 1) {
    *code = kKvTarlokErrPowerLowForOpen;
    return false;
  }
  if (!setUp.configure) return true;
  // The configuration leaves the error untouched when it succeeds.
  int error = kKvTarlokErrConfigUserCfgGps;
  if (KvTarlokConfigUserCfgGps(device, setUp.userCfg, setUp.gpsModel, &error) != 1) {
    *code = error;
    return false;
  }
  error = kKvTarlokErrNone;
  if (KvTarlokHelperSpsInit(device, setUp.rateIndex, kCalibrationPollLimit, &error) != 1) {
    *code = error;
    return false;
  }
  return true;
}

bool Sequence(KvTarlokDevice* device, const SetUp& setUp, int* code) {
  if (!Download(device, setUp)) {
    *code = kKvTarlokErrNoCodeDownload;
    return false;
  }
  return AfterDownload(device, setUp, code);
}

// Opens the board by its name again after a recovery, while it re-enumerates.
// A stop request ends the tries.
KvTarlokDevice* Reopen(const char* driverName) {
  for (int i = 0; i < kRetryTries && !pl::StopRequested(); ++i) {
    if (i > 0) pl::SleepMs(kRetryWaitMs);
    if (KvTarlokDevice* device = OsDriverOpen(driverName)) return device;
  }
  return nullptr;
}

// A stop request (the user ending the program) abandons the open between its
// steps: the board is closed, the record left without handles, and the open
// fails with error 29.
KvTarlokDevice* Abandon(KvTarlokDevice* device, int* error) {
  KvTarlokClose(device);
  KvTarlokSetError(error, kKvTarlokErrKeypress);
  return nullptr;
}

// Rungs 1 to 4 on a board that the first open found.
KvTarlokDevice* Ladder(const char* driverName, KvTarlokDevice* device, const SetUp& setUp, int* error) {
  int code = kKvTarlokErrNone;

  // Rung 1: the board as it is.
  if (Sequence(device, setUp, &code)) {
    KvTarlokSetError(error, kKvTarlokErrNone);
    return device;
  }
  if (pl::StopRequested()) return Abandon(device, error);

  // Rung 2: a port reset, which releases the record's handles first.
  if (KvTarlokResetPort(device) == 1) {
    if (KvTarlokDevice* again = Reopen(driverName)) {
      device = again;
      if (Sequence(device, setUp, &code)) {
        KvTarlokSetError(error, kKvTarlokErrOpenAfterPortReset);
        return device;
      }
    }
  }
  if (pl::StopRequested()) return Abandon(device, error);

  // Rung 3: a port power cycle; the controller comes back empty, so the
  // download is retried while it settles.
  if (KvTarlokCyclePort(device) == 1) {
    if (KvTarlokDevice* again = Reopen(driverName)) {
      device = again;
      bool loaded = false;
      for (int i = 0; i < kRetryTries && !loaded && !pl::StopRequested(); ++i) {
        if (i > 0) pl::SleepMs(kRetryWaitMs);
        loaded = Download(device, setUp);
      }
      if (loaded && AfterDownload(device, setUp, &code)) {
        KvTarlokSetError(error, kKvTarlokErrOpenAfterPowerCycle);
        return device;
      }
    }
  }
  if (pl::StopRequested()) return Abandon(device, error);

  // Rung 4: a board reset. Its failures are the open's.
  KvTarlokBoardReset(device);
  device = Reopen(driverName);
  if (pl::StopRequested()) return Abandon(device, error);
  if (device == nullptr) {
    KvTarlokSetError(error, kKvTarlokErrNoReopenAfterBoardReset);
    return nullptr;
  }
  if (!Sequence(device, setUp, &code)) {
    KvTarlokClose(device);
    KvTarlokSetError(error, pl::StopRequested() ? kKvTarlokErrKeypress : code);
    return nullptr;
  }
  KvTarlokSetError(error, kKvTarlokErrOpenAfterBoardReset);
  return device;
}

// Writes a one-byte command; true when it went out whole. *sent and
// *writeError receive what the write reported.
bool SendOpcode(KvTarlokDevice* device, unsigned char opcode, int* sent, int* writeError) {
  unsigned char message[1] = {opcode};
  *writeError = kKvTarlokErrNone;
  *sent = KvTarlokBulkWrite(device, message, 1, writeError);
  return *writeError == kKvTarlokErrNone && *sent == 1;
}

}  // namespace

KvTarlokDevice* KvTarlokOpen(const char* driverName, int atodModel, int gpsModel, int userCfg, double rate,
                             double* actualRate, int* error) {
  KvTarlokSetError(error, kKvTarlokErrNone);
  if (atodModel != 17 && atodModel != 20 && atodModel != 24) {
    KvTarlokSetError(error, kKvTarlokErrAtodModel);
    return nullptr;
  }
  if (gpsModel < 0 || gpsModel > 5) {
    KvTarlokSetError(error, kKvTarlokErrGpsModel);
    return nullptr;
  }
  // The data library keeps the GPS model and its sentence list from here on,
  // also when the open fails later.
  KvTarlokSetGpsModel(gpsModel);
  KvDatNmeaSelectSentences(gpsModel);

  double trueRate = 0.0;
  int rateIndex = 0;
  int rateCode = 0;
  int rateError = kKvTarlokErrNone;
  int snapped = KvTarlokHelperSpsFromRate(rate, &trueRate, &rateIndex, &rateCode, &rateError);
  if (actualRate != nullptr) *actualRate = trueRate;
  if (snapped != 1) {
    KvTarlokSetError(error, rateError);
    return nullptr;
  }
  KvTarlokSetSamplePeriod(1.0 / trueRate);

  KvTarlokDevice* device = OsDriverOpen(driverName);
  if (device == nullptr) {
    KvTarlokSetError(error, kKvTarlokErrNoDeviceDriver);
    return nullptr;
  }
  const SetUp setUp{KvTarlokFirmware, true, userCfg, gpsModel, rateIndex};
  return Ladder(driverName, device, setUp, error);
}

int KvTarlokOpenResultOk(int error) {
  return error == kKvTarlokErrNone || error == kKvTarlokErrOpenAfterPortReset ||
                 error == kKvTarlokErrOpenAfterPowerCycle || error == kKvTarlokErrOpenAfterBoardReset
             ? 1
             : 0;
}

int KvTarlokStart(KvTarlokDevice* device, int* error) {
  // A null device touches nothing, the data library's run state included.
  if (device == nullptr) {
    KvTarlokSetError(error, kKvTarlokErrNoDeviceDriver);
    return 0;
  }
  KvDatResetSanity(1, 1);
  KvDatResetCounters(1, 1);
  KvTarlokAcqRunInit();  // its result does not stop the start
  KvDatUsbSerialReset();

  if (KvTarlokPowerOk(device) != 1) {
    KvTarlokSetError(error, kKvTarlokErrPowerLowForStart);
    return 0;
  }
  int sent = 0;
  int writeError = kKvTarlokErrNone;
  if (SendOpcode(device, kOpStart, &sent, &writeError)) {
    KvTarlokSetError(error, kKvTarlokErrNone);
    return 1;
  }
  std::printf("Start requested, BytesSent 0x%lX, Error %d\n", static_cast<unsigned long>(sent), writeError);
  KvTarlokSetError(error, kKvTarlokErrStartNotSent);
  return 0;
}

namespace {

// The stop command; a failure is told on standard output when report is set.
int Stop(KvTarlokDevice* device, int* error, bool report) {
  int sent = 0;
  int writeError = kKvTarlokErrNone;
  if (SendOpcode(device, kOpStop, &sent, &writeError)) {
    KvTarlokAcqRunFree();
    KvTarlokSetError(error, kKvTarlokErrNone);
    return 1;
  }
  // The run arrays stay; the next start releases them before it allocates.
  if (report) {
    std::printf("Stop  requested, BytesSent 0x%lX, Error %d\n", static_cast<unsigned long>(sent),
                writeError);
  }
  KvTarlokSetError(error, kKvTarlokErrStopNotSent);
  return 0;
}

}  // namespace

int KvTarlokStop(KvTarlokDevice* device, int* error) { return Stop(device, error, true); }

int KvTarlokStopSilently(KvTarlokDevice* device, int* error) { return Stop(device, error, false); }

int KvTarlokClose(KvTarlokDevice* device) {
  if (device == nullptr) {
    KvTarlokLastOsError = kKvTarlokOsInvalidHandle;
    return 1;
  }
  // Failures of the quiet configuration are of no further use here.
  int ignored = kKvTarlokErrNone;
  KvTarlokConfigUserCfgGps(device, kQuietUserCfg, kQuietGpsModel, &ignored);
  KvTarlokSetCpuReset(device, 1);
  OsDriverCloseHandles(device);
  KvTarlokLastOsError = 0;
  return 1;
}

int KvTarlokBoardReset(KvTarlokDevice* device) {
  int sent = 0;
  int writeError = kKvTarlokErrNone;
  SendOpcode(device, kOpBoardReset, &sent, &writeError);
  KvTarlokClose(device);
  return 0;
}

int KvTarlokPowerOk(KvTarlokDevice* device) {
  int status[8] = {};
  if (KvTarlokReadStatus(device, status) != 1) return 0;
  return KvDatBitTest(status[1], 0);
}

KvTarlokDevice* KvTarlokOpenAndDownload(const char* driverName, const char* const* records, int* error) {
  KvTarlokSetError(error, kKvTarlokErrNone);
  KvTarlokDevice* device = OsDriverOpen(driverName);
  if (device == nullptr) {
    KvTarlokSetError(error, kKvTarlokErrNoDeviceDriver);
    return nullptr;
  }
  const SetUp setUp{records, false, 0, 0, 0};
  return Ladder(driverName, device, setUp, error);
}

int KvTarlokDownloadAndCheck(const char* driverName) {
  int error = kKvTarlokErrNone;
  KvTarlokDevice* device = KvTarlokDriverOpen(driverName, &error);
  if (device == nullptr) return 0;
  if (KvTarlokDownloadCode(device, KvTarlokFirmware) != 1 || KvTarlokSetCpuReset(device, 0) != 1) {
    KvTarlokClose(device);
    return 0;
  }
  const int good = KvTarlokPowerOk(device);
  KvTarlokClose(device);
  return good == 1 ? 1 : 0;
}
