// Window timers of the framework layer: the table of running timers and the
// rules for when each fires next.
//
// A frame's timer runs in one of three modes, fixed when it is started:
// - Real: an ordinary Qt timer, under the real platform clock.
// - Virtual: under a virtual platform clock. The layer fires it when the event
//   loop has nothing else to do, after jumping the clock to the timer's due
//   time; a simulated hour then takes as long as its ticks take to run.
// - Manual: a test fires it by hand (ui::testing), nothing fires by itself.
// Once a stop is requested (platform/stop.h) no timer fires: a tick that is
// due takes the request in its place (ui::App::takeStopRequest).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/clock.h"

namespace ui::detail {

enum class TimerMode { Real, Virtual, Manual };

struct TimerEntry {
  const void* owner = nullptr;  // the frame
  int id = 0;                   // the program's timer id
  int periodMs = 0;
  pl::Seconds due = 0;          // platform-clock time of the next tick (Virtual, Manual)
  TimerMode mode = TimerMode::Real;
  int qtTimer = 0;              // Qt's timer id (Real)
  std::uint64_t order = 0;      // set order, to break ties between equal due times
  // Run at each tick in place of the owner frame's onTimer (the layer's own
  // timers, such as the scripted keys'); the owner is then no frame.
  std::function<void()> action;
};

class TimerTable {
 public:
  // Starts or replaces the timer (owner, id); its first tick is one period
  // from now.
  TimerEntry& set(const void* owner, int id, int periodMs, TimerMode mode, pl::Seconds now);
  // Removes one timer; false when it was not running. *removed gets it.
  bool remove(const void* owner, int id, TimerEntry* removed = nullptr);
  // Removes every timer of owner and gives them back.
  std::vector<TimerEntry> removeAll(const void* owner);
  TimerEntry* find(const void* owner, int id);
  TimerEntry* findQt(int qtTimer);
  // The timer of this mode that is due first (of equal due times, the one set
  // first), or null.
  TimerEntry* next(TimerMode mode);
  bool any(TimerMode mode) const;

  // After a tick at `now`: the next tick is one period after the due time;
  // a timer that fell more than a period behind skips the missed ticks and
  // fires next one period after now (as Qt's precise timers do).
  static void reschedule(TimerEntry& e, pl::Seconds now);

 private:
  std::vector<TimerEntry> entries_;
  std::uint64_t nextOrder_ = 0;
};

}  // namespace ui::detail
