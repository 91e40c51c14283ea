// Simulated boards for the programs, from TARLOK_CLOCK and TARLOK_SIM.
#include "sim/sim_environment.h"

#include <cstdlib>
#include <vector>

#include "platform/clock.h"
#include "platform/usb.h"
#include "platform/usb_recorder.h"
#include "sim/sim_setting.h"

namespace sim {
namespace {

// Lives until the next attach or the end of the process (the USB layer
// points at it).
Bus* gBus = nullptr;

// Takes away the boards an earlier call attached.
void Detach() {
  if (!gBus) return;
  pl::InstallBackend(nullptr);
  pl::rec::Enable(true);
  delete gBus;
  gBus = nullptr;
}

}  // namespace

bool AttachFromEnvironment(std::string* error) {
  Detach();
  if (!pl::ClockFromEnvironment(error)) return false;
  const char* text = std::getenv("TARLOK_SIM");
  if (!text || !*text) return true;
  std::vector<BoardConfig> boards;
  if (!ParseSimBoards(text, &boards, error)) return false;
  if (boards.empty()) return true;
  Bus* bus = new Bus;
  for (const BoardConfig& board : boards) bus->AddBoard(board);
  pl::InstallBackend(bus);
  pl::rec::Enable(false);  // a program may run for hours: keep no call log
  gBus = bus;
  pl::RefuseRealClockSet("the board is simulated");
  return true;
}

Bus* EnvironmentBus() { return gBus; }

}  // namespace sim
