// Fault injection for the file layer: the rule list and its matching.
#include "platform/files_faults.h"

#include <cstring>

#include "platform/fault_rules.h"

namespace pl::filefault {
namespace {

FaultRules<Rule> gRules;

// path equals name, or ends in "/" followed by name; an empty name matches all.
bool PathMatches(const std::string& name, const char* path) {
  if (name.empty()) return true;
  if (!path) return false;
  const std::size_t n = std::strlen(path);
  if (n < name.size()) return false;
  const char* tail = path + (n - name.size());
  if (name.compare(tail) != 0) return false;
  return n == name.size() || tail[-1] == '/';
}

bool Matches(const Rule& r, const CallInfo& c) {
  if (r.op != c.op) return false;
  if (!PathMatches(r.path, c.path) && !(c.other && PathMatches(r.path, c.other))) return false;
  if ((r.op == Op::Write || r.op == Op::Read) && r.atByte >= 0 && c.offset + c.size <= r.atByte) return false;
  return true;
}

}  // namespace

int Add(const Rule& rule) { return gRules.Add(rule); }

void Clear() { gRules.Clear(); }

int Fired(int index) { return gRules.Fired(index); }

int Seen(int index) { return gRules.Seen(index); }

const Rule* Check(const CallInfo& info) {
  return gRules.Check([&](const Rule& rule) { return Matches(rule, info); });
}

}  // namespace pl::filefault
