// Window timers of the framework layer: the table and its firing rules.
#include "apps/tracewin/ui/timers.h"

#include <algorithm>

namespace ui::detail {

TimerEntry& TimerTable::set(const void* owner, int id, int periodMs, TimerMode mode,
                            pl::Seconds now) {
  // Removing first keeps each (owner, id) pair at most once in the table, so a second set replaces
  // the timer and gives it a new order.
  remove(owner, id);
  TimerEntry e;
  e.owner = owner;
  e.id = id;
  e.periodMs = periodMs;
  // The period is in milliseconds and due is in seconds: 250 ms set at 10.0 gives due 10.25.
  e.due = now + periodMs / 1000.0;
  e.mode = mode;
  // The order counter only grows, so next() can rank timers with equal due times by when they were
  // set.
  e.order = nextOrder_++;
  entries_.push_back(e);
  // This reference points into the vector, so a later set, remove or removeAll may invalidate it.
  return entries_.back();
}

bool TimerTable::remove(const void* owner, int id, TimerEntry* removed) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const TimerEntry& e) { return e.owner == owner && e.id == id; });
  if (it == entries_.end()) return false;
  if (removed) *removed = *it;
  entries_.erase(it);
  return true;
}

std::vector<TimerEntry> TimerTable::removeAll(const void* owner) {
  std::vector<TimerEntry> out;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->owner == owner) {
      out.push_back(*it);
      // erase returns the following element, so no entry is skipped.
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

TimerEntry* TimerTable::find(const void* owner, int id) {
  for (auto& e : entries_)
    if (e.owner == owner && e.id == id) return &e;
  return nullptr;
}

TimerEntry* TimerTable::findQt(int qtTimer) {
  for (auto& e : entries_)
    if (e.mode == TimerMode::Real && e.qtTimer == qtTimer) return &e;
  return nullptr;
}

TimerEntry* TimerTable::next(TimerMode mode) {
  TimerEntry* best = nullptr;
  for (auto& e : entries_) {
    if (e.mode != mode) continue;
    if (!best || e.due < best->due || (e.due == best->due && e.order < best->order)) best = &e;
  }
  return best;
}

bool TimerTable::any(TimerMode mode) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const TimerEntry& e) { return e.mode == mode; });
}

void TimerTable::reschedule(TimerEntry& e, pl::Seconds now) {
  const pl::Seconds period = e.periodMs / 1000.0;
  e.due += period;
  // With a 0.5 s period, due 10.0 and now 11.2, due first becomes 10.5; that is not after now, so
  // it becomes 11.7.
  if (e.due <= now) e.due = now + period;
}

}  // namespace ui::detail
