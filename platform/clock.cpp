// Process clock of the platform layer: real and virtual clocks, the UTC and
// local readings built on them, and the TARLOK_CLOCK setting.
#include "platform/clock.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <time.h>

#include "platform/stop.h"

namespace pl {
namespace {

RealClock gRealClock;
// Every reading and sleep through ActiveClock goes to this clock; InstallClock with null points it
// back at the real clock.
Clock* gActive = &gRealClock;
std::string gRealSetRefusal;  // empty: setting the real clock is allowed
// SleepMs calls it with every requested length before sleeping, even for zero or negative lengths
// that never sleep.
SleepObserver gSleepObserver = nullptr;

// Splits t into whole seconds and microseconds, rounding to the nearest
// microsecond first so that 0.789 does not read as 0.788999.
void Split(Seconds t, std::time_t* whole, int* micro) {
  // Rounding happens before the split, so 0.789 gives 789000 microseconds and not 788999.
  long long us = std::llround(t * 1e6);
  long long w = us / 1000000;
  long long f = us % 1000000;
  // The modulo keeps the sign of us, so a negative remainder is moved into the previous second:
  // -0.5 gives us = -500000, w = 0 and f = -500000, which becomes w = -1 and f = 500000.
  if (f < 0) {
    f += 1000000;
    --w;
  }
  *whole = static_cast<std::time_t>(w);
  *micro = static_cast<int>(f);
}

// Sleeps s seconds, or less when a stop is requested meanwhile.
void SleepReal(Seconds s) {
  // The negated comparison also turns away NaN, which fails every comparison.
  if (!(s > 0) || StopRequested()) return;
  struct timespec req;
  // With s = 1.25 this gives tv_sec 1 and tv_nsec 250000000.
  req.tv_sec = static_cast<time_t>(s);
  req.tv_nsec = static_cast<long>((s - static_cast<double>(req.tv_sec)) * 1e9);
  // nanosleep rejects nanoseconds of a full second or more, which a value just below a whole
  // second can round up to.
  if (req.tv_nsec >= 1000000000L) req.tv_nsec = 999999999L;
  struct timespec rem;
  while (nanosleep(&req, &rem) != 0 && errno == EINTR && !StopRequested()) req = rem;
}

}  // namespace

// Whole seconds and nanoseconds of CLOCK_REALTIME, joined into one double.
Seconds RealClock::Now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void RealClock::Sleep(Seconds s) { SleepReal(s); }

bool RealClock::WaitFor(Seconds deadline, const std::function<bool()>& ready,
                        const std::function<Seconds()>& nextChange) {
  for (;;) {
    // Readiness is checked before the stop and the deadline, so a wait that is ready at its
    // deadline still succeeds.
    if (ready()) return true;
    if (StopRequested()) return false;
    Seconds now = Now();
    if (now >= deadline) return false;
    Seconds target = deadline;
    if (nextChange) {
      Seconds next = nextChange();
      if (next < target) target = next;
    }
    // Sleep towards the target, but wake at least every 50 ms so that a
    // change nobody announced is still seen.
    Seconds step = target - now;
    if (step > 0.05) step = 0.05;
    // The floor keeps a target at or behind now from becoming a busy loop of zero-length sleeps.
    if (step < 0.0005) step = 0.0005;
    SleepReal(step);
  }
}

bool RealClock::Set(Seconds t, std::string* why) {
  // A refusal set by RefuseRealClockSet comes before any range check and is reported as given.
  if (!gRealSetRefusal.empty()) {
    if (why) *why = gRealSetRefusal;
    return false;
  }
  // Negative times are refused here, while the virtual clock accepts any finite time.
  if (!std::isfinite(t) || t < 0) {
    if (why) *why = "time out of range";
    return false;
  }
  std::time_t whole;
  int micro;
  Split(t, &whole, &micro);
  struct timespec ts;
  ts.tv_sec = whole;
  ts.tv_nsec = static_cast<long>(micro) * 1000L;
  if (clock_settime(CLOCK_REALTIME, &ts) != 0) {
    // Setting the system clock usually needs privilege; the errno text becomes the reason.
    if (why) *why = std::strerror(errno);
    return false;
  }
  return true;
}

void VirtualClock::Sleep(Seconds s) {
  // Virtual time moves on at once with no real waiting, and not at all once a stop is requested.
  if (s > 0 && !StopRequested()) now_ += s;
}

void VirtualClock::Advance(Seconds s) {
  // Unlike Sleep, this ignores a stop request.
  if (s > 0) now_ += s;
}

// Instead of sleeping, the wait jumps now_ to the earlier of the deadline and the next announced
// change, then asks again.
bool VirtualClock::WaitFor(Seconds deadline, const std::function<bool()>& ready,
                           const std::function<Seconds()>& nextChange) {
  int stalls = 0;
  for (;;) {
    if (ready()) return true;
    if (StopRequested() || now_ >= deadline) return false;
    Seconds target = deadline;
    if (nextChange) {
      Seconds next = nextChange();
      if (next < target) target = next;
    }
    // An infinite target means an infinite deadline and no earlier change, so no jump could ever
    // end the wait.
    if (std::isinf(target)) {
      std::fprintf(stderr,
                   "virtual clock: a wait with no deadline and nothing pending would never end\n");
      std::abort();
    }
    if (target > now_) {
      now_ = target;
      stalls = 0;
    } else if (++stalls > 1000) {
      std::fprintf(stderr, "virtual clock: a pending change never makes the wait ready\n");
      std::abort();
    }
  }
}

bool VirtualClock::Set(Seconds t, std::string* why) {
  if (!std::isfinite(t)) {
    if (why) *why = "time out of range";
    return false;
  }
  now_ = t;
  // sets_ counts only successful sets.
  ++sets_;
  return true;
}

Clock& ActiveClock() { return *gActive; }

void InstallClock(Clock* clock) { gActive = clock ? clock : &gRealClock; }

// A null reason clears the refusal, as an empty one does.
void RefuseRealClockSet(const char* reason) { gRealSetRefusal = reason ? reason : ""; }

void GetSystemTimeUtc(UtcTime* out) {
  if (!out) return;
  std::time_t whole;
  int micro;
  Split(ActiveClock().Now(), &whole, &micro);
  std::tm tm{};
  gmtime_r(&whole, &tm);
  out->year = tm.tm_year + 1900;
  out->month = tm.tm_mon + 1;
  out->day = tm.tm_mday;
  out->hour = tm.tm_hour;
  out->minute = tm.tm_min;
  out->second = tm.tm_sec;
  // Milliseconds are truncated: 789500 microseconds give 789.
  out->millisecond = micro / 1000;
}

bool SetSystemTimeUtc(const UtcTime& in, std::string* why) {
  if (in.month < 1 || in.month > 12 || in.day < 1 || in.day > 31 || in.hour < 0 || in.hour > 23 ||
      in.minute < 0 || in.minute > 59 || in.second < 0 || in.second > 59 || in.millisecond < 0 ||
      in.millisecond > 999 || in.year < 1970) {
    if (why) *why = "invalid time fields";
    return false;
  }
  std::tm tm{};
  tm.tm_year = in.year - 1900;
  tm.tm_mon = in.month - 1;
  tm.tm_mday = in.day;
  tm.tm_hour = in.hour;
  tm.tm_min = in.minute;
  tm.tm_sec = in.second;
  std::time_t whole = timegm(&tm);
  if (whole == static_cast<std::time_t>(-1)) {
    if (why) *why = "invalid time fields";
    return false;
  }
  // Whole seconds from timegm plus the milliseconds as a fraction, handed to whichever clock is
  // active.
  return ActiveClock().Set(static_cast<double>(whole) + in.millisecond / 1000.0, why);
}

void GetLocalTime(std::tm* out, int* millisecond) {
  std::time_t whole;
  int micro;
  Split(ActiveClock().Now(), &whole, &micro);
  std::tm tm{};
  localtime_r(&whole, &tm);
  if (out) *out = tm;
  if (millisecond) *millisecond = micro / 1000;
}

void SleepMs(int ms) {
  // The observer hears of every call, before the length is checked.
  if (gSleepObserver) gSleepObserver(ms);
  if (ms > 0) ActiveClock().Sleep(ms / 1000.0);
}

void SetSleepObserver(SleepObserver observer) { gSleepObserver = observer; }

bool ParseClockSetting(const char* text, bool* isVirtual, Seconds* start, std::string* error) {
  auto fail = [&](const char* what) {
    if (error) {
      *error = "TARLOK_CLOCK: ";
      *error += what;
      *error += ": \"";
      *error += text ? text : "";
      *error += "\"";
    }
    return false;
  };
  // Null, empty or "real" choose the real clock and leave start untouched.
  if (!text || !*text || std::strcmp(text, "real") == 0) {
    if (isVirtual) *isVirtual = false;
    return true;
  }
  if (std::strcmp(text, "virtual") == 0) {
    if (isVirtual) *isVirtual = true;
    // Plain "virtual" starts from the real clock's current time.
    if (start) *start = gRealClock.Now();
    return true;
  }
  if (std::strncmp(text, "virtual@", 8) != 0)
    return fail("expected real, virtual or virtual@YYYY-MM-DDTHH:MM:SS[.ffffff]Z");
  const char* p = text + 8;
  int f[6];
  const int width[6] = {4, 2, 2, 2, 2, 2};
  const char sep[6] = {'-', '-', 'T', ':', ':', '\0'};
  for (int i = 0; i < 6; ++i) {
    int v = 0;
    // Each field takes exactly its width in digits, so a four-digit year and two-digit others,
    // with no sign.
    for (int d = 0; d < width[i]; ++d, ++p) {
      if (*p < '0' || *p > '9') return fail("bad date and time");
      v = v * 10 + (*p - '0');
    }
    f[i] = v;
    if (sep[i]) {
      if (*p != sep[i]) return fail("bad date and time");
      ++p;
    }
  }
  double fraction = 0;
  if (*p == '.') {
    ++p;
    // Each digit weighs a tenth of the one before: ".25" adds 0.2 and then 0.05.
    double scale = 0.1;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      if (++digits > 6) return fail("more than six fraction digits");
      fraction += (*p - '0') * scale;
      scale /= 10;
      ++p;
    }
    if (digits == 0) return fail("bad fraction");
  }
  // The Z must be the very last character.
  if (*p != 'Z' || p[1] != '\0') return fail("the time must end in Z");
  // Fields are built from digits alone, so hour, minute and second need no lower bound.
  if (f[0] < 1970 || f[1] < 1 || f[1] > 12 || f[2] < 1 || f[2] > 31 || f[3] > 23 || f[4] > 59 ||
      f[5] > 59)
    return fail("date or time out of range");
  // February 30 or April 31 would otherwise move into the next month.
  const bool leap = (f[0] % 4 == 0 && f[0] % 100 != 0) || f[0] % 400 == 0;
  const int monthDays[12] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The leap rule refuses February 29 in 2100, which is divisible by 100 but not by 400.
  if (f[2] > monthDays[f[1] - 1]) return fail("no such day in that month");
  std::tm tm{};
  tm.tm_year = f[0] - 1900;
  tm.tm_mon = f[1] - 1;
  tm.tm_mday = f[2];
  tm.tm_hour = f[3];
  tm.tm_min = f[4];
  tm.tm_sec = f[5];
  // timegm reads the fields as UTC.
  std::time_t whole = timegm(&tm);
  if (isVirtual) *isVirtual = true;
  if (start) *start = static_cast<double>(whole) + fraction;
  return true;
}

bool ClockFromEnvironment(std::string* error) {
  bool isVirtual = false;
  Seconds start = 0;
  // An unset variable makes getenv return null, which chooses the real clock.
  if (!ParseClockSetting(std::getenv("TARLOK_CLOCK"), &isVirtual, &start, error)) return false;
  if (isVirtual) {
    // Lives for the rest of the process, as the programs' clock.
    static VirtualClock* programClock = nullptr;
    // The first virtual setting creates the clock; later ones only reset its time, so the
    // installed pointer stays the same.
    if (!programClock) programClock = new VirtualClock(start);
    else programClock->Set(start, nullptr);
    InstallClock(programClock);
  } else {
    InstallClock(nullptr);
  }
  return true;
}

}  // namespace pl
