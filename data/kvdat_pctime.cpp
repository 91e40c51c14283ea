// PC-time sentence: the PC clock in UTC as a "$GPZDA" sentence for the board.
#include "data/kvdat_pctime.h"

#include <cstdio>

#include "data/data_internal.h"
#include "data/kvdat_acqrun.h"
#include "data/kvdat_names.h"
#include "data/kvdat_nmea.h"
#include "data/kvdat_time.h"

// The format gives 38 characters before the NUL when each field has its two-, six- or four-digit
// width, which is why 39 bytes is the minimum size.
int KvDatMakePcTimeZda(char* buffer, int size) {
  if (!buffer || size < kPcTimeZdaSize) return 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, microsecond = 0;
  KvDatPcTimeFields(&year, &month, &day, &hour, &minute, &second, &microsecond);
  // "hh" holds the place of the checksum digits.
  const int n = std::snprintf(buffer, static_cast<std::size_t>(size),
                              "$GPZDA,%02d%02d%02d.%06d,%02d,%02d,%04d,,*hh\r\n", hour, minute,
                              second, microsecond, day, month, year);
  // A negative result or a cut text (n >= size) yields 0, so a wider field than expected never
  // produces a truncated sentence with a checksum.
  if (n < 0 || n >= size) return 0;
  // Runs only on the complete text, so the checksum covers the final sentence.
  KvDatNmeaChecksum(buffer, nullptr);
  return 1;
}

int KvTarlokPcTimeZda(char* buffer, int size, int* error) {
  const int model = KvTarlokAcqRun.GpsModel;
  // These models are refused before the buffer is touched.
  if (model == KVDAT_GPS_TRIMBLE || model == KVDAT_GPS_GARMIN || model == 6) {
    kvdat::SetError(error, kvdat::kErrNotAllowedForGps);
    return 0;
  }
  // One byte of the buffer is kept spare: a size of 39 passes 38 to the builder, which needs 39,
  // so at least 40 bytes are required.
  if (size < 1 || !KvDatMakePcTimeZda(buffer, size - 1)) {
    kvdat::SetError(error, kvdat::kErrBadNmeaString);
    return 0;
  }
  kvdat::SetError(error, kvdat::kErrNone);
  return 1;
}
