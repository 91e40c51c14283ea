// Sample-rate table and converter set-up: the rates the board's converters
// can run at, and the set-up that puts them at one.
//
// The converters run from a clock that makes every data-sheet rate 1/0.768
// times faster, so the table holds the true rates. A requested rate snaps to
// the nearest selectable one (indices 3 to 13) and the true rate goes back to
// the caller. The set-up resets the converters, writes their five
// configuration registers, starts a self-calibration and waits for its end.
#pragma once

#include <cstdint>

#include "device/kvtarlok_driver.h"

// One rate: the converters' data-rate register code and the true rate.
struct KvTarlokSpsEntry {
  std::int32_t Code;
  double Rate;  // samples per second
};

inline constexpr int kKvTarlokSpsCount = 16;
inline constexpr int kKvTarlokSpsFirstIndex = 3;    // lowest selectable rate
inline constexpr int kKvTarlokSpsLastIndex = 13;    // highest selectable rate
inline constexpr int kKvTarlokSpsPollLimit = 2000;  // busy polls the open allows

extern const KvTarlokSpsEntry KvTarlokSpsTable[kKvTarlokSpsCount];

// Snaps a rate to the nearest selectable one (ties go to the higher rate);
// 0 with error 20 and index 13 for a rate above the highest.
int KvTarlokHelperSpsFromRate(double Requested, double* Actual, int* Index, int* Code, int* Error);
// The rate and code of an index 3 to 13; 0 with error 20 and entry 0 otherwise.
int KvTarlokHelperSpsFromIndex(int Index, double* Rate, int* Code, int* Error);
int KvTarlokGetSpsFromRate(double Requested, double* Actual, int* Error);
int KvTarlokGetSpsFromIndex(int Index, double* Rate, int* Error);

// Converter set-up at a rate index: reset, the five registers, self-calibration
// and at most PollLimit busy polls.
int KvTarlokHelperSpsInit(KvTarlokDevice* Device, int Index, int PollLimit, int* Error);
