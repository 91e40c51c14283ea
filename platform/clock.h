// Process clock of the platform layer: the one source of time for every
// library and program.
//
// Two clocks exist. The real clock reads and sets the machine's wall clock.
// The virtual clock starts at a chosen instant and moves only when it is set,
// when the program sleeps, or when a blocking wait jumps it to the next thing
// that can happen; a test or a fast-forward run then takes no real time at all.
// Programs choose with TARLOK_CLOCK; tests install a clock directly.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
#include <string>

namespace pl {

// Seconds since 1970-01-01 00:00:00 UTC.
using Seconds = double;
inline constexpr Seconds kForever = std::numeric_limits<double>::infinity();

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Seconds Now() = 0;
  // Sleeps s seconds (nothing for s <= 0). A stop request (platform/stop.h)
  // ends the sleep at once: no further time passes.
  virtual void Sleep(Seconds s) = 0;
  // Waits until ready() is true or the deadline passes; false when the
  // deadline passed first, or at once when a stop is requested. nextChange()
  // tells when ready() may next turn true (kForever when nothing is pending).
  // The real clock sleeps towards the earlier of the two; the virtual clock
  // jumps there. A virtual wait with neither a deadline nor a pending change
  // would hang: it aborts instead.
  virtual bool WaitFor(Seconds deadline, const std::function<bool()>& ready,
                       const std::function<Seconds()>& nextChange) = 0;
  // Sets the clock; false when refused (the reason is in *why when given).
  virtual bool Set(Seconds t, std::string* why) = 0;
  virtual bool IsVirtual() const = 0;
};

// The machine's wall clock (CLOCK_REALTIME). Setting it needs the privilege
// to do so, and is refused outright while RefuseRealClockSet is in force.
class RealClock final : public Clock {
 public:
  Seconds Now() override;
  void Sleep(Seconds s) override;
  bool WaitFor(Seconds deadline, const std::function<bool()>& ready,
               const std::function<Seconds()>& nextChange) override;
  bool Set(Seconds t, std::string* why) override;
  bool IsVirtual() const override { return false; }
};

// A clock that only moves when told to.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(Seconds start = 1612787696.789) : now_(start) {}
  Seconds Now() override { return now_; }
  void Sleep(Seconds s) override;
  bool WaitFor(Seconds deadline, const std::function<bool()>& ready,
               const std::function<Seconds()>& nextChange) override;
  bool Set(Seconds t, std::string* why) override;
  bool IsVirtual() const override { return true; }
  void Advance(Seconds s);
  // Number of times Set succeeded (tests check that a program set it).
  int SetCount() const { return sets_; }

 private:
  Seconds now_;
  int sets_ = 0;
};

// The active clock. Until something is installed it is the real clock.
Clock& ActiveClock();
// Installs a clock (nullptr restores the real clock). The caller keeps
// ownership and keeps it alive while installed.
void InstallClock(Clock* clock);

// Refuses every set of the real clock from now on, with this reason (for
// example while the board is simulated, so that a simulated GPS time never
// moves a real machine's clock). nullptr lifts the refusal.
void RefuseRealClockSet(const char* reason);

// UTC calendar reading with milliseconds, as the PC clock gives it.
struct UtcTime {
  int year;    // four digits
  int month;   // 1..12
  int day;     // 1..31
  int hour;    // 0..23
  int minute;  // 0..59
  int second;  // 0..59 (60 never comes from the clock)
  int millisecond;  // 0..999
};

// Reads the active clock in UTC, truncated to the millisecond.
void GetSystemTimeUtc(UtcTime* out);
// Sets the active clock from UTC fields; false when refused or when the
// fields are not a valid time (reason in *why when given).
bool SetSystemTimeUtc(const UtcTime& in, std::string* why = nullptr);
// Reads the active clock in local time through the process's time zone
// (TZ). *millisecond may be null.
void GetLocalTime(std::tm* out, int* millisecond);
// Sleeps through the active clock; ms <= 0 does nothing.
void SleepMs(int ms);
// Called with the milliseconds of every SleepMs, before it sleeps (the USB
// layer's call recorder logs sleeps this way); nullptr removes it.
using SleepObserver = void (*)(int ms);
void SetSleepObserver(SleepObserver observer);

// Chooses the clock from TARLOK_CLOCK: unset, empty or "real" keeps the real
// clock; "virtual" installs a virtual clock that starts at the current wall
// time; "virtual@YYYY-MM-DDTHH:MM:SS[.ffffff]Z" starts it at that instant.
// false with a message naming the bad value otherwise.
bool ClockFromEnvironment(std::string* error);
// Parses the text of TARLOK_CLOCK without installing anything. *isVirtual and
// *start receive the result.
bool ParseClockSetting(const char* text, bool* isVirtual, Seconds* start, std::string* error);

}  // namespace pl
