// The simulated board's firmware and hardware, as seen from the controller
// core: what runs once the controller's CPU is released with the project's
// firmware image, and answers on the board's bulk endpoints.
//
// The bus (topology, identity, the USB interface, the controller core with its
// 0xA0 load request and CPUCS) owns the device's presence and handles; it
// calls this model for everything the firmware does. Times are seconds on the
// active platform clock; the model catches up lazily to `now` on every call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/board_config.h"

namespace sim {

class BoardFirmware {
 public:
  explicit BoardFirmware(const BoardConfig& config);
  ~BoardFirmware();
  BoardFirmware(const BoardFirmware&) = delete;
  BoardFirmware& operator=(const BoardFirmware&) = delete;

  // --- events from the controller core and the bus ---------------------------
  // CPU released with the valid image: "firmware boot state".
  void Boot(double now);
  // CPU held (or released onto a wrong image): the firmware stops at once;
  // stream off, FIFO, replies and pending serial text discarded, outputs low.
  void Halt(double now);
  // USB port reset: stream off, FIFO and replies discarded; firmware state kept.
  // Clears a wedge "until port reset".
  void PortReset(double now);
  // Power lost (power cycle, or board reset when boardReset): all state back to
  // power-on defaults; the firmware is absent until the next Boot. Clears
  // wedges as a power cycle or a board reset does.
  void PowerLoss(double now, bool boardReset);
  bool Running() const;

  // --- endpoint traffic (the bus has checked handles, alt setting, direction) -
  // EP 0x01: false when the firmware does not accept the write (not running:
  // the host's write then times out). Otherwise every whole command in the
  // write is executed in order.
  bool WriteCommands(double now, const std::uint8_t* data, std::uint32_t len);
  // True once after a board reset command (0x04) was executed; the bus then
  // detaches the board and calls PowerLoss(now, true).
  bool TakeBoardResetRequest();
  // IN endpoints 0x81 (replies), 0x86 (packet stream), 0x88 (unused): bytes
  // moved now; 0 when nothing is ready (the bus then waits for NextReady).
  std::uint32_t Read(std::uint8_t ep, double now, std::uint8_t* buf, std::uint32_t len);
  // Earliest time at which a Read of ep may move data; +infinity when nothing
  // is pending (for example after stop).
  double NextReady(std::uint8_t ep, double now);

  // --- protocol violations (tests assert there are none) ---------------------
  const std::vector<std::string>& Violations() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace sim
