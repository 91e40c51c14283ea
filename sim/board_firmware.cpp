// Simulated board firmware: the program that runs on the board once the
// controller's CPU is released, answering commands on EP 0x01/0x81 and
// producing the packet stream on EP 0x86 under the active platform clock.
#include "sim/board_firmware.h"

#include <limits>

namespace sim {

int ChannelsOfModel(int model) {
  switch (model) {
    case 17: return 1;
    case 20: return 4;
    case 24: return 8;
    default: return 4;
  }
}

struct BoardFirmware::State {
  BoardConfig config;
  bool running = false;
  bool boardResetRequest = false;
  std::vector<std::string> violations;
};

BoardFirmware::BoardFirmware(const BoardConfig& config) : s_(std::make_unique<State>()) {
  s_->config = config;
}

BoardFirmware::~BoardFirmware() = default;

void BoardFirmware::Boot(double) { s_->running = true; }
void BoardFirmware::Halt(double) { s_->running = false; }
void BoardFirmware::PortReset(double) {}
void BoardFirmware::PowerLoss(double, bool) { s_->running = false; }
bool BoardFirmware::Running() const { return s_->running; }

bool BoardFirmware::WriteCommands(double, const std::uint8_t*, std::uint32_t) { return s_->running; }

bool BoardFirmware::TakeBoardResetRequest() {
  bool r = s_->boardResetRequest;
  s_->boardResetRequest = false;
  return r;
}

std::uint32_t BoardFirmware::Read(std::uint8_t, double, std::uint8_t*, std::uint32_t) { return 0; }

double BoardFirmware::NextReady(std::uint8_t, double) { return std::numeric_limits<double>::infinity(); }

const std::vector<std::string>& BoardFirmware::Violations() const { return s_->violations; }

}  // namespace sim
