// Sample-rate table and converter set-up: the rates the board's converters
// can run at, and the set-up that puts them at one.
//
// The table's rates are the data-sheet rates of the codes divided by 0.768,
// computed in double precision.
#include "device/kvtarlok_sps.h"

#include <cmath>
#include <cstdio>

#include "device/kvtarlok_command.h"
#include "device/kvtarlok_error.h"

namespace {
constexpr double kClockFactor = 0.768;
}  // namespace

const KvTarlokSpsEntry KvTarlokSpsTable[kKvTarlokSpsCount] = {
    {0x03, 2.5 / kClockFactor},   {0x13, 5 / kClockFactor},    {0x23, 10 / kClockFactor},
    {0x33, 15 / kClockFactor},    {0x43, 25 / kClockFactor},   {0x53, 30 / kClockFactor},
    {0x63, 50 / kClockFactor},    {0x72, 60 / kClockFactor},   {0x82, 100 / kClockFactor},
    {0x92, 500 / kClockFactor},   {0xA1, 1000 / kClockFactor}, {0xB0, 2000 / kClockFactor},
    {0xC0, 3750 / kClockFactor},  {0xD0, 7500 / kClockFactor}, {0xE0, 15000 / kClockFactor},
    {0xF0, 30000 / kClockFactor},
};

namespace {

void Give(int index, double* rate, int* index_out, int* code) {
  if (rate != nullptr) *rate = KvTarlokSpsTable[index].Rate;
  if (index_out != nullptr) *index_out = index;
  if (code != nullptr) *code = KvTarlokSpsTable[index].Code;
}

}  // namespace

int KvTarlokHelperSpsFromRate(double Requested, double* Actual, int* Index, int* Code, int* Error) {
  if (Requested > KvTarlokSpsTable[kKvTarlokSpsLastIndex].Rate) {
    Give(kKvTarlokSpsLastIndex, Actual, Index, Code);
    KvTarlokSetError(Error, kKvTarlokErrSpsOutOfRange);
    return 0;
  }
  // The first rate at or above the request; a rate that is not a number
  // compares with nothing and stays at the lowest.
  int i = kKvTarlokSpsFirstIndex;
  if (!std::isnan(Requested)) {
    while (i < kKvTarlokSpsLastIndex && !(KvTarlokSpsTable[i].Rate >= Requested)) ++i;
  }
  // The rate below competes; a tie goes to the higher rate.
  if (i > kKvTarlokSpsFirstIndex && std::fabs(Requested - KvTarlokSpsTable[i - 1].Rate) <
                                        std::fabs(KvTarlokSpsTable[i].Rate - Requested)) {
    --i;
  }
  Give(i, Actual, Index, Code);
  KvTarlokSetError(Error, kKvTarlokErrNone);
  return 1;
}

int KvTarlokHelperSpsFromIndex(int Index, double* Rate, int* Code, int* Error) {
  if (Index < kKvTarlokSpsFirstIndex || Index > kKvTarlokSpsLastIndex) {
    Give(0, Rate, nullptr, Code);
    KvTarlokSetError(Error, kKvTarlokErrSpsOutOfRange);
    return 0;
  }
  Give(Index, Rate, nullptr, Code);
  KvTarlokSetError(Error, kKvTarlokErrNone);
  return 1;
}

int KvTarlokGetSpsFromRate(double Requested, double* Actual, int* Error) {
  return KvTarlokHelperSpsFromRate(Requested, Actual, nullptr, nullptr, Error);
}

int KvTarlokGetSpsFromIndex(int Index, double* Rate, int* Error) {
  return KvTarlokHelperSpsFromIndex(Index, Rate, nullptr, Error);
}

int KvTarlokHelperSpsInit(KvTarlokDevice* Device, int Index, int PollLimit, int* Error) {
  if (Index < kKvTarlokSpsFirstIndex || Index > kKvTarlokSpsLastIndex) {
    std::printf("KvTarlokHelperSpsInit - index < %d or > %d\n", kKvTarlokSpsFirstIndex,
                kKvTarlokSpsLastIndex);
    KvTarlokSetError(Error, kKvTarlokErrSpsOutOfRange);
    return 0;
  }
  int error = 0;
  if (!KvTarlokResetAtod(Device, &error)) {
    KvTarlokSetError(Error, error);
    return 0;
  }
  // STATUS: most significant bit first, no automatic calibration, no input
  // buffer; MUX: AIN1 against AIN0; ADCON: no clock output, no sensor
  // detection, gain 1; DRATE: the chosen rate; IO: port pins driven low.
  const unsigned char registers[5] = {
      0x00, 0x10, 0x00, static_cast<unsigned char>(KvTarlokSpsTable[Index].Code), 0x00};
  if (!KvTarlokAtodWriteRegs(Device, 0, 5, registers, &error)) {
    KvTarlokSetError(Error, error);
    return 0;
  }
  // Self-calibration; whatever goes wrong with it is a bad calibration.
  if (!KvTarlokAtodCalibrate(Device, kKvTarlokAtodSelfCal, PollLimit, &error)) {
    KvTarlokSetError(Error, kKvTarlokErrBadCalibration);
    return 0;
  }
  KvTarlokSetError(Error, kKvTarlokErrNone);
  return 1;
}
