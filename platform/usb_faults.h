// Fault injection for the USB layer: rules that make chosen calls fail, come
// back short, time out, arrive corrupted or late, so that every failure path
// of the device library can be driven from a test.
//
// A rule matches a kind of call and, optionally, a device node, an endpoint,
// the first byte of an OUT transfer (the command opcode), a control request
// and value, or a state change. It lets `skip` matching calls pass, then acts
// on the next `times` of them (-1: on all). Rules are tried in the order they
// were added; the first one that acts wins, and every matching rule counts the
// call.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/usb.h"
#include "platform/usb_recorder.h"

namespace pl::fault {

enum class Action : std::uint8_t {
  Fail,     // no bytes move; the call fails with `error`
  Short,    // `bytes` bytes move (at most what the call would move); success
  Timeout,  // the clock advances by the pipe's time-out, then kErrSemTimeout
  Corrupt,  // the byte at `offset` of the payload is XORed with `xorMask`
  Delay,    // the clock advances by `seconds`, then the call runs normally
};

struct Match {
  Call call = Call::UsbBulkRead;
  std::optional<std::uint32_t> node;
  std::optional<std::uint8_t> ep;
  std::optional<std::uint8_t> opcode;   // first byte of a bulk OUT transfer
  std::optional<std::uint8_t> request;  // control transfers
  std::optional<std::uint16_t> value;   // control transfers
  std::optional<NodeChange> change;     // DevSetChange / DevRunChange
};

struct Rule {
  Match match;
  Action action = Action::Fail;
  std::uint32_t error = kErrGenFailure;  // Fail
  std::uint32_t bytes = 0;               // Short
  std::uint32_t offset = 0;              // Corrupt
  std::uint8_t xorMask = 0xFF;           // Corrupt
  double seconds = 0;                    // Delay
  int skip = 0;
  int times = 1;  // -1: every matching call after the skipped ones
};

// Adds a rule; the result indexes Fired.
int Add(const Rule& rule);
void Clear();
// How often rule index acted.
int Fired(int index);

// What a call looks like to the rules (filled in by the USB layer).
struct CallInfo {
  CallInfo(Call c, std::uint32_t n = 0, std::uint8_t e = 0) : call(c), node(n), ep(e) {}
  Call call;
  std::uint32_t node;
  std::uint8_t ep;
  std::optional<std::uint8_t> opcode;
  const SetupPacket* setup = nullptr;
  std::optional<NodeChange> change;
};
// The rule that acts on this call, or nullptr. Counts the call for every
// matching rule.
const Rule* Check(const CallInfo& info);

}  // namespace pl::fault
