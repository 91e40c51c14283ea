// The rule list shared by the platform layer's fault injection (USB calls and
// file operations): each rule lets `skip` matching calls pass, then acts on
// the next `times` of them (-1: on all). Rules are tried in the order they
// were added; the first one that acts wins, and every matching rule counts the
// call.
#pragma once

#include <cstddef>
#include <vector>

namespace pl {

template <typename Rule>
class FaultRules {
 public:
  int Add(const Rule& rule) {
    entries_.push_back(Entry{rule});
    return static_cast<int>(entries_.size()) - 1;
  }
  void Clear() { entries_.clear(); }
  // How often rule index acted.
  int Fired(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return 0;
    return entries_[static_cast<std::size_t>(index)].fired;
  }
  // How many calls rule index matched, acted on or not.
  int Seen(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return 0;
    return entries_[static_cast<std::size_t>(index)].seen;
  }
  // The rule that acts on a call, or nullptr; matches(rule) tells whether a
  // rule concerns the call.
  template <typename Matches>
  const Rule* Check(Matches matches) {
    const Rule* acting = nullptr;
    for (Entry& e : entries_) {
      if (!matches(e.rule)) continue;
      ++e.seen;
      if (acting || e.seen <= e.rule.skip) continue;
      if (e.rule.times >= 0 && e.fired >= e.rule.times) continue;
      ++e.fired;
      acting = &e.rule;
    }
    return acting;
  }

 private:
  struct Entry {
    Rule rule;
    int seen = 0;
    int fired = 0;
  };
  std::vector<Entry> entries_;
};

}  // namespace pl
