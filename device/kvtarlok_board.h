// Board life cycle: the device library's front door.
//
// Takes a digitizer board from present on the USB bus to streaming packets and
// back: the open checks its arguments, snaps the rate, opens the board by its
// driver name, loads and starts the controller firmware, checks the supply,
// configures the board and sets up the converters, climbing a fixed ladder of
// recoveries (USB port reset, port power cycle, board reset) when that fails.
// Start and stop begin and end the packet stream; close leaves the board quiet
// with its controller held in reset, and releases it.
#pragma once

#include "device/kvtarlok_driver.h"  // KvTarlokDevice

// Opens and configures a board. atodModel is 17, 20 or 24; gpsModel 0 to 5;
// userCfg the user-configuration byte; rate the requested samples per second.
// The true rate goes to *actualRate (when given) as soon as it is known. The
// error code tells on which rung the open succeeded (0, 9, 10 or 11) or why it
// failed; null on failure, and then the board's record holds no handles. A
// stop request (platform/stop.h) ends the recovery ladder as promptly as its
// waits allow: the open then fails with error 29 (KEYPRESS).
KvTarlokDevice* KvTarlokOpen(const char* driverName, int atodModel, int gpsModel, int userCfg, double rate,
                             double* actualRate, int* error);

// 1 when an error code of KvTarlokOpen means the open succeeded (0, 9, 10, 11).
int KvTarlokOpenResultOk(int error);

// Prepares the data library's run state and starts the packet stream.
int KvTarlokStart(KvTarlokDevice* device, int* error);

// Stops the packet stream; after a stop that went out the run arrays of the
// data library are released.
int KvTarlokStop(KvTarlokDevice* device, int* error);
// The same stop without the line a failed stop prints: for a best-effort stop
// on a program's way out, where a failure is of no further use.
int KvTarlokStopSilently(KvTarlokDevice* device, int* error);

// Puts the board into its quiet configuration (controller held in reset) and
// releases the record's handles. Always 1; a null device only sets the
// not-open marker.
int KvTarlokClose(KvTarlokDevice* device);

// Sends the board-reset command and closes the device. Always 0.
int KvTarlokBoardReset(KvTarlokDevice* device);

// 1 when the board reports a good supply; 0 when not, or when its status
// cannot be read.
int KvTarlokPowerOk(KvTarlokDevice* device);

// The open ladder with another firmware record list (null-terminated), and a
// sequence of download, controller start and supply check only.
KvTarlokDevice* KvTarlokOpenAndDownload(const char* driverName, const char* const* records, int* error);

// 1 when the board opens, loads, starts and reports a good supply; the board
// is closed again in every case.
int KvTarlokDownloadAndCheck(const char* driverName);
