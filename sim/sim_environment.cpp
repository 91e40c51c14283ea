// Simulated boards for the programs, from TARLOK_CLOCK and TARLOK_SIM.
#include "sim/sim_environment.h"

#include <cstdio>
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
std::vector<std::uint32_t> gBoards;  // nodes of its boards
bool gReport = false;

// Takes away the boards an earlier call attached.
void Detach() {
  if (!gBus) return;
  pl::InstallBackend(nullptr);
  pl::rec::Enable(true);
  delete gBus;
  gBus = nullptr;
  gBoards.clear();
  gReport = false;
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
  // A test hook asked for in any board's description reports on them all.
  for (const BoardConfig& board : boards) {
    gBoards.push_back(bus->AddBoard(board));
    gReport = gReport || board.report;
  }
  pl::InstallBackend(bus);
  pl::rec::Enable(false);  // a program may run for hours: keep no call log
  gBus = bus;
  pl::RefuseRealClockSet("the board is simulated");
  return true;
}

Bus* EnvironmentBus() { return gBus; }

bool EnvironmentReports() { return gReport; }

void ReportBoards(const char* program) {
  if (!gBus || !gReport) return;
  for (std::uint32_t node : gBoards) {
    BoardFirmware* firmware = gBus->Firmware(node);
    std::fprintf(stderr, "%s: simulated device %u: streaming %d, open files %d\n", program,
                 static_cast<unsigned>(firmware->Config().revision), firmware->Streaming() ? 1 : 0,
                 gBus->OpenFiles(node));
  }
}

}  // namespace sim
