// Simulated boards for the programs: reads TARLOK_CLOCK and TARLOK_SIM at
// start-up and, when boards are asked for, installs a simulated bus with them
// as the USB back end, so that a program runs end to end with no hardware.
#pragma once

#include <string>

#include "sim/bus.h"

namespace sim {

// Chooses the clock from TARLOK_CLOCK (pl::ClockFromEnvironment), then reads
// TARLOK_SIM. Unset or empty: no board is attached and the USB layer keeps
// its back end. Set: a bus with the boards it describes (ParseSimBoards, each
// under a hub of its own, in the order described) becomes the USB back end, and
// setting the real clock is refused from then on, since a simulated GPS time
// must never move the machine's clock; the USB call log is turned off. Boards
// that an earlier call attached are taken away first. false with a message
// naming the bad item (of either variable) in *error; no board is attached
// then.
bool AttachFromEnvironment(std::string* error);

// The bus that AttachFromEnvironment installed, or nullptr.
Bus* EnvironmentBus();

// Whether the setting asked for reports (report=1). Reports are test hooks:
// they never show unless a test asks for them.
bool EnvironmentReports();

// With report=1: one line on standard error for each simulated board,
// "<program>: simulated device N: streaming S, open files F", N the device
// number as the setting gave it (the digit of its driver name). Nothing
// otherwise.
void ReportBoards(const char* program);

}  // namespace sim
