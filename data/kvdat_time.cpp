// Time arithmetic and the PC clock.
//
// Calendar fields and seconds since 1970 are converted with exact civil-date
// arithmetic in UTC, so the results never depend on the machine's time zone;
// only the local offset looks at the zone. The PC clock is the platform
// layer's clock (virtual in tests).
#include "data/kvdat_time.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "data/kvdat_acqrun.h"
#include "platform/clock.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Days from 1970-01-01 to the given proleptic Gregorian date (month 1..12).
constexpr int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The last second with a calendar: 9999-12-31 23:59:59 UTC, the end of the
// four-digit years.
constexpr int64_t kMaxSeconds = DaysFromCivil(10000, 1, 1) * kSecondsPerDay - 1;
static_assert(kMaxSeconds == 253402300799);

// Whole seconds since 1970 of the calendar fields, normalising fields out of
// range the way the calendar runs on. Unchecked: int32 fields keep it far
// inside the 64-bit range.
int64_t FieldsToWhole(int year, int month, int day, int hour, int minute, int second) {
  if (year == 0) year = 1970;
  if (month == 0) month = 1;
  if (day == 0) day = 1;
  int64_t m0 = static_cast<int64_t>(month) - 1;
  int64_t y = static_cast<int64_t>(year) + FloorDiv(m0, 12);
  int64_t m = m0 - FloorDiv(m0, 12) * 12 + 1;
  int64_t days = DaysFromCivil(y, m, 1) + (static_cast<int64_t>(day) - 1);
  return days * kSecondsPerDay + static_cast<int64_t>(hour) * 3600 +
         static_cast<int64_t>(minute) * 60 + static_cast<int64_t>(second);
}

// Whether whole seconds plus a microsecond (normalised as the other fields
// are, so -1 is the second before's last) lie within 1970-01-01 00:00:00 to
// 9999-12-31 23:59:59.999999. An int32 microsecond moves the instant by less
// than 2148 s, so whole seconds further out fail before the exact count.
bool InstantInRange(int64_t whole, int microsecond) {
  constexpr int64_t kMicroSpan = 2148;
  if (whole < -kMicroSpan || whole > kMaxSeconds + kMicroSpan) return false;
  const int64_t micro = whole * 1000000 + microsecond;
  return micro >= 0 && micro <= kMaxSeconds * 1000000 + 999999;
}

void Store(int* out, int value) {
  if (out) *out = value;
}

// Stores one reading of the PC clock into the calendar outputs given; the
// microsecond is the milliseconds x 1000.
void StoreClockFields(const pl::UtcTime& now, int* year, int* month, int* day, int* hour,
                      int* minute, int* second, int* microsecond) {
  Store(year, now.year);
  Store(month, now.month);
  Store(day, now.day);
  Store(hour, now.hour);
  Store(minute, now.minute);
  Store(second, now.second);
  Store(microsecond, now.millisecond * 1000);
}

}  // namespace

// ---- data library -------------------------------------------------------------

int KvDatSecondsToUtc(double seconds, int* year, int* month, int* day, int* hour, int* minute,
                      int* second, int* microsecond) {
  // Range first: converting NaN or a huge value to an integer is undefined.
  if (!(seconds >= 0.0 && seconds < static_cast<double>(kMaxSeconds) + 1.0)) return 0;
  int64_t whole = static_cast<int64_t>(seconds);
  int64_t micro = static_cast<int64_t>((seconds - static_cast<double>(whole) + 0.0000005) * 1000000.0);
  if (micro >= 1000000) {  // a fraction of .9999995 or more is the next second
    micro -= 1000000;
    ++whole;
    if (whole > kMaxSeconds) return 0;
  }
  std::time_t t = static_cast<std::time_t>(whole);
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return 0;
  Store(year, tm.tm_year + 1900);
  Store(month, tm.tm_mon + 1);
  Store(day, tm.tm_mday);
  Store(hour, tm.tm_hour);
  Store(minute, tm.tm_min);
  Store(second, tm.tm_sec);
  Store(microsecond, static_cast<int>(micro));
  return 1;
}

int32_t KvDatLocalOffset(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return 0;
  tm.tm_isdst = -1;
  std::time_t local = mktime(&tm);
  if (local == static_cast<std::time_t>(-1)) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(local) - static_cast<int64_t>(seconds));
}

int KvDatUtcToSeconds(int year, int month, int day, int hour, int minute, int second,
                      int microsecond, double* seconds) {
  const int64_t whole = FieldsToWhole(year, month, day, hour, minute, second);
  if (!InstantInRange(whole, microsecond)) return 0;
  if (seconds) *seconds = static_cast<double>(whole) + microsecond / 1000000.0;
  return 1;
}

int KvDatPcTimeFields(int* year, int* month, int* day, int* hour, int* minute, int* second,
                      int* microsecond) {
  pl::UtcTime now{};
  pl::GetSystemTimeUtc(&now);
  StoreClockFields(now, year, month, day, hour, minute, second, microsecond);
  return 1;
}

// ---- utility module -------------------------------------------------------------

int KvSecondsToUtc(double seconds, int* year, int* month, int* day, int* hour, int* minute,
                   int* second, int* microsecond) {
  return KvDatSecondsToUtc(seconds, year, month, day, hour, minute, second, microsecond);
}

int32_t KvLocalOffset(int64_t seconds) { return KvDatLocalOffset(seconds); }

int KvUtcToSeconds(double* seconds, int year, int month, int day, int hour, int minute, int second,
                   int microsecond) {
  return KvDatUtcToSeconds(year, month, day, hour, minute, second, microsecond, seconds);
}

int KvGetPcTime(double* seconds, int* year, int* month, int* day, int* hour, int* minute,
                int* second, int* microsecond) {
  return KvGetSystemTimeUtc(seconds, year, month, day, hour, minute, second, microsecond);
}

int KvGetSystemTimeUtc(double* seconds, int* year, int* month, int* day, int* hour, int* minute,
                       int* second, int* microsecond) {
  pl::UtcTime now{};
  pl::GetSystemTimeUtc(&now);
  const int micro = now.millisecond * 1000;
  if (seconds) {
    double value = 0.0;
    if (KvUtcToSeconds(&value, now.year, now.month, now.day, now.hour, now.minute, now.second,
                       micro))
      *seconds = value;
  }
  StoreClockFields(now, year, month, day, hour, minute, second, microsecond);
  return 1;
}

int KvSetPcTime(double seconds, int year, int month, int day, int hour, int minute, int second,
                int microsecond, int mode) {
  return KvSetSystemTimeUtc(seconds, year, month, day, hour, minute, second, microsecond, mode);
}

int KvSetSystemTimeUtc(double seconds, int year, int month, int day, int hour, int minute,
                       int second, int microsecond, int mode) {
  if (mode != 1) {
    // Seconds that have no calendar (before 1970, after the year 9999) cannot
    // be set; the fields are not left unset.
    if (!KvSecondsToUtc(seconds, &year, &month, &day, &hour, &minute, &second, &microsecond)) {
      KvTarlokMessageSet("time outside 1970-01-01 to 9999-12-31 23:59:59 UTC");
      return 0;
    }
  }
  pl::UtcTime t{};
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.millisecond = microsecond / 1000;
  // The clock's reason for a refusal (no privilege, a simulated board, fields
  // that are no time) becomes the message text for the caller to show.
  std::string why;
  if (!pl::SetSystemTimeUtc(t, &why)) {
    KvTarlokMessageSet(why.c_str());
    return 0;
  }
  return 1;
}

std::tm* KvGmtime(const int64_t* seconds) {
  static std::tm shared{};
  if (!seconds) return nullptr;
  std::time_t t = static_cast<std::time_t>(*seconds);
  return gmtime_r(&t, &shared);
}

int64_t KvMktime(std::tm* breakdown) {
  if (!breakdown) return -1;
  return static_cast<int64_t>(mktime(breakdown));
}

int KvTimeDiff64(int64_t a, int64_t b, int64_t* difference, double* differenceDouble) {
  // Wraps like the 64-bit machine arithmetic instead of overflowing.
  int64_t d = static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
  if (difference) *difference = d;
  if (differenceDouble) *differenceDouble = static_cast<double>(d);
  return 1;
}

int64_t KvTimeAdd64(int64_t a, int32_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(static_cast<int64_t>(b)));
}

namespace {

int64_t PackedSeconds(int64_t packed) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(packed) >> 32));
}

int64_t PackedMicro(int64_t packed) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(packed)));
}

}  // namespace

int KvTimeDiffUsec(int64_t a, int64_t b, int mode, int64_t* difference, double* differenceDouble) {
  if (mode == 1) {
    a = PackedSeconds(a) * 1000000 + PackedMicro(a);
    b = PackedSeconds(b) * 1000000 + PackedMicro(b);
  }
  return KvTimeDiff64(a, b, difference, differenceDouble);
}

int64_t KvTimeAddUsec(int64_t packed, int32_t microseconds, int mode) {
  if (mode == 0) return KvTimeAdd64(packed, microseconds);
  int64_t sec = PackedSeconds(packed);
  int64_t micro = PackedMicro(packed);
  int64_t delta = microseconds;
  sec += delta / 1000000;
  delta %= 1000000;
  micro += delta;
  if (micro >= 1000000) {
    micro -= 1000000;
    ++sec;
  } else if (micro < 0) {
    micro += 1000000;
    --sec;
  }
  return KvPackUsec(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(sec))),
                    static_cast<int32_t>(micro));
}
