// Time arithmetic and the PC clock.
//
// Times travel as seconds since 1970-01-01 00:00:00 UTC in a double (the
// fraction carries the microseconds) or as UTC calendar fields with a
// microsecond. The whole seconds pass through a 64-bit count, and the usable
// range is 1970-01-01 00:00:00 to 9999-12-31 23:59:59 UTC: the calendar
// fields' four-digit year. (A double keeps the microsecond until about the
// year 2242; later times lose it in the fraction, never in the whole seconds.)
// The PC clock is the platform layer's clock, read and set in UTC with
// milliseconds.
//
// The data library's conversions carry the prefix KvDat; the utility module's
// copies of the same conversions, the PC-clock reader and setter and the
// 64-bit arithmetic carry the prefix Kv. Twins behave the same way.
#pragma once

#include <cstdint>
#include <ctime>

// ---- data library -------------------------------------------------------------

// Splits seconds since 1970 into UTC calendar fields. Each output may be null.
// The microsecond is rounded to the nearest one; a fraction that rounds to a
// whole second carries into the second. 0 (nothing written) for seconds before
// 1970, after 9999-12-31 23:59:59, or not a number; else 1.
int KvDatSecondsToUtc(double seconds, int* year, int* month, int* day, int* hour, int* minute,
                      int* second, int* microsecond);

// UTC minus local time, in seconds, at the given instant (for example -3600 at
// UTC+1 in winter, +18000 at UTC-5). Follows the process's time zone (TZ).
int32_t KvDatLocalOffset(int64_t seconds);

// Converts UTC calendar fields into seconds since 1970 (+ microsecond / 1e6).
// A year, month or day of 0 stands for 1970, January, the 1st. Fields out of
// their range are normalised as the calendar goes on (second 60 is the next
// minute's 0, month 13 the next year's January). The result does not depend on
// the machine's time zone. 0 (output untouched) when the instant, microsecond
// included, lies before 1970 or after 9999-12-31 23:59:59.999999; else 1.
// seconds may be null.
int KvDatUtcToSeconds(int year, int month, int day, int hour, int minute, int second,
                      int microsecond, double* seconds);

// One reading of the PC clock in UTC; the microsecond is the milliseconds x
// 1000. Each output may be null. Always 1.
int KvDatPcTimeFields(int* year, int* month, int* day, int* hour, int* minute, int* second,
                      int* microsecond);

// ---- utility module -------------------------------------------------------------

// Same as KvDatSecondsToUtc.
int KvSecondsToUtc(double seconds, int* year, int* month, int* day, int* hour, int* minute,
                   int* second, int* microsecond);
// Same as KvDatLocalOffset.
int32_t KvLocalOffset(int64_t seconds);
// Same as KvDatUtcToSeconds, with the output first.
int KvUtcToSeconds(double* seconds, int year, int month, int day, int hour, int minute, int second,
                   int microsecond);

// Reads the PC clock once in UTC. *seconds receives the reading in seconds
// since 1970 (with the milliseconds), the calendar outputs its fields (the
// microsecond as milliseconds x 1000). Each of the eight may be null. Always 1.
int KvGetPcTime(double* seconds, int* year, int* month, int* day, int* hour, int* minute,
                int* second, int* microsecond);
// Same as KvGetPcTime.
int KvGetSystemTimeUtc(double* seconds, int* year, int* month, int* day, int* hour, int* minute,
                       int* second, int* microsecond);

// Sets the PC clock in UTC. Mode 1 takes the calendar fields; any other mode
// ignores them and splits the seconds. The clock gets the milliseconds
// microsecond / 1000. 1 when the clock accepted the time; 0 when it refused it
// (no privilege, real clock set refused while the board is simulated, fields
// that are not a time) or the seconds cannot be split (outside 1970..9999).
// On 0 the reason is in KvTarlokMessageText.
int KvSetPcTime(double seconds, int year, int month, int day, int hour, int minute, int second,
                int microsecond, int mode);
// Same as KvSetPcTime.
int KvSetSystemTimeUtc(double seconds, int year, int month, int day, int hour, int minute,
                       int second, int microsecond, int mode);

// UTC breakdown of 64-bit seconds into a breakdown shared by every call (the
// next call overwrites it). nullptr for a null argument or seconds whose year
// the breakdown cannot hold.
std::tm* KvGmtime(const int64_t* seconds);
// Local-time conversion of a breakdown into 64-bit seconds (the breakdown is
// normalised in place); -1 on failure or for a null argument.
int64_t KvMktime(std::tm* breakdown);

// a - b as a 64-bit integer and as a double, into the outputs given. Always 1.
int KvTimeDiff64(int64_t a, int64_t b, int64_t* difference, double* differenceDouble);
// a + b (b sign-extended).
int64_t KvTimeAdd64(int64_t a, int32_t b);

// Packed microsecond time: seconds in the high 32 bits, microseconds (0 to
// 999999) in the low 32 bits.
inline constexpr int64_t KvPackUsec(int32_t seconds, int32_t microseconds) {
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(seconds)) << 32) |
                              static_cast<uint32_t>(microseconds));
}

// a - b into the outputs given. Mode 1 takes a and b as packed times and
// subtracts them in microseconds; any other mode as plain 64-bit counts.
// Always 1.
int KvTimeDiffUsec(int64_t a, int64_t b, int mode, int64_t* difference, double* differenceDouble);
// Mode 0: plain 64-bit sum of packed and the sign-extended microseconds. Any
// other mode: adds the microseconds to the packed time with carry into and
// borrow from the seconds, so that microseconds in 0..999999 stay in range.
int64_t KvTimeAddUsec(int64_t packed, int32_t microseconds, int mode);
