// Fault injection for the USB layer: the rule list and its matching.
#include "platform/usb_faults.h"

#include "platform/fault_rules.h"

namespace pl::fault {
namespace {

// The process-wide rule list that Add, Clear, Fired and Check all share.
FaultRules<Rule> gRules;

// Each field set in the match must agree with the call. A match on opcode, request, value or
// change also refuses any call that lacks that part (no opcode, no setup packet, no change).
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

int Add(const Rule& rule) { return gRules.Add(rule); }

void Clear() { gRules.Clear(); }

int Fired(int index) { return gRules.Fired(index); }

const Rule* Check(const CallInfo& info) {
  // Each rule is tested by comparing its match against this one call.
  return gRules.Check([&](const Rule& rule) { return Matches(rule.match, info); });
}

}  // namespace pl::fault
