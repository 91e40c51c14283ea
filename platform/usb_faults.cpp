// Fault injection for the USB layer: the rule list and its matching.
#include "platform/usb_faults.h"

#include <vector>

namespace pl::fault {
namespace {

struct Entry {
  Rule rule;
  int seen = 0;
  int fired = 0;
};
std::vector<Entry> gRules;

bool Matches(const Match& m, const CallInfo& c) {
  if (m.call != c.call) return false;
  if (m.node && *m.node != c.node) return false;
  if (m.ep && *m.ep != c.ep) return false;
  if (m.opcode && (!c.opcode || *m.opcode != *c.opcode)) return false;
  if (m.request && (!c.setup || *m.request != c.setup->request)) return false;
  if (m.value && (!c.setup || *m.value != c.setup->value)) return false;
  if (m.change && (!c.change || *m.change != *c.change)) return false;
  return true;
}

}  // namespace

int Add(const Rule& rule) {
  gRules.push_back(Entry{rule});
  return static_cast<int>(gRules.size()) - 1;
}

void Clear() { gRules.clear(); }

int Fired(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= gRules.size()) return 0;
  return gRules[static_cast<std::size_t>(index)].fired;
}

const Rule* Check(const CallInfo& info) {
  const Rule* acting = nullptr;
  for (Entry& e : gRules) {
    if (!Matches(e.rule.match, info)) continue;
    ++e.seen;
    if (acting || e.seen <= e.rule.skip) continue;
    if (e.rule.times >= 0 && e.fired >= e.rule.times) continue;
    ++e.fired;
    acting = &e.rule;
  }
  return acting;
}

}  // namespace pl::fault
