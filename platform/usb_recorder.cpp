// Call log of the USB layer: storage and the queries tests use.
#include "platform/usb_recorder.h"

#include <map>

namespace pl {
namespace {

// Clear empties only gLog, so gSeq keeps rising: after three records and a Clear, the next record
// gets seq 4. A missing gLimits entry means no limit.
std::vector<Transfer> gLog;
std::map<std::uint8_t, int> gLimits;
std::uint64_t gSeq = 0;
bool gEnabled = true;

// Returns copies of the matching records, in log order.
template <class Pred>
std::vector<Transfer> Select(Pred pred) {
  std::vector<Transfer> out;
  for (const Transfer& t : gLog)
    if (pred(t)) out.push_back(t);
  return out;
}

}  // namespace

const char* CallName(Call call) {
  static const char* const kNames[] = {
      "DevListOpen",  "DevListAt",        "DevListClose", "DevHardwareIds", "DevInstanceId", "DevInterfaceAt",
      "DevInterfacePath", "DevFindByInstanceId", "NodeParent", "NodeInstanceId", "DevSetChange", "DevRunChange",
      "DevPathOpen",  "HandleClose",      "UsbOpen",      "UsbClose",       "UsbSelectAlt",  "UsbPipeAt",
      "UsbSetPolicy", "UsbGetPolicy",     "UsbBulkRead",  "UsbBulkWrite",   "UsbControl",    "UsbDescriptor",
      "UsbAbort",     "UsbFlush",         "UsbResetPipe", "Sleep"};
  // The names must follow the order of Call, and Sleep must stay its last member.
  static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<std::size_t>(Call::Sleep) + 1,
                "every call kind has a name");
  return kNames[static_cast<std::size_t>(call)];
}

namespace rec {

const std::vector<Transfer>& All() { return gLog; }

void Clear() { gLog.clear(); }

void Enable(bool on) { gEnabled = on; }
bool Enabled() { return gEnabled; }

// A negative value removes the limit; 0 keeps only the counts.
void SetPayloadLimit(std::uint8_t ep, int bytes) {
  if (bytes < 0)
    gLimits.erase(ep);
  else
    gLimits[ep] = bytes;
}

int PayloadLimit(std::uint8_t ep) {
  auto it = gLimits.find(ep);
  return it == gLimits.end() ? -1 : it->second;
}

// While logging is off, the record is dropped before it can use up a sequence number.
void Append(Transfer&& t) {
  if (!gEnabled) return;
  t.seq = ++gSeq;
  gLog.push_back(std::move(t));
}

std::vector<Transfer> Commands(std::uint32_t node) {
  return Select([&](const Transfer& t) { return t.call == Call::UsbBulkWrite && t.node == node && t.ep == 0x01; });
}

std::vector<Transfer> Replies(std::uint32_t node) {
  return Select([&](const Transfer& t) { return t.call == Call::UsbBulkRead && t.node == node && t.ep == 0x81; });
}

std::vector<Transfer> ControlWrites(std::uint32_t node, std::uint8_t request) {
  return Select([&](const Transfer& t) {
    // Per the USB setup encoding, bit 7 clear is host-to-device and bits 5-6 equal to 01 mean
    // vendor type. So 0x40 passes, 0xC0 (device-to-host) fails and 0x21 (class) fails.
    return t.call == Call::UsbControl && t.node == node && t.setup.request == request &&
           (t.setup.requestType & 0x80) == 0 && (t.setup.requestType & 0x60) == 0x40;
  });
}

// For Sleep records, asked holds the milliseconds.
std::vector<int> Sleeps() {
  std::vector<int> out;
  for (const Transfer& t : gLog)
    if (t.call == Call::Sleep) out.push_back(static_cast<int>(t.asked));
  return out;
}

std::vector<Transfer> OfCall(Call call) {
  return Select([&](const Transfer& t) { return t.call == call; });
}

}  // namespace rec
}  // namespace pl
