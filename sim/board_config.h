// Configuration of one simulated board: its USB identity (read by the bus)
// and its hardware, receiver and fault settings (read by the firmware model).
// TARLOK_SIM items and tests both end up here.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

struct BoardConfig {
  // --- identity, used by the bus -------------------------------------------
  int model = 20;                  // A/D model code: 17 TARL01, 20 TARL04, 24 TARL08
  std::uint16_t revision = 0;      // the device number (USB revision field)
  std::uint32_t serial = 0;        // instance-id serial; 0 lets the bus choose one
  bool mixedCaseIds = false;       // "USB\Vid_%04x&Pid_%04x&Rev_%04x" form of the hardware ids
  bool secondProductId = false;    // present the second of the two board product ids
  int hub = -1;                    // hub node to hang under; -1 gives the board a hub of its own

  // --- hardware, receiver, stream and fault settings: the firmware model's --
  // (fields are added by the firmware model; the bus reads none of them)
};

// Number of analog channels of a model code (1, 4 or 8; 4 for unknown codes).
int ChannelsOfModel(int model);

}  // namespace sim
