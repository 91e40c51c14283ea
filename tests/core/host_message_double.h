// The host of the core tests: a WavixHostMessage that behaves as the
// recording programs' does (it logs the message first, then takes note of
// it) and always returns, whatever the action, so that a test sees the core
// go on along its failure path.
#pragma once

#include <string>
#include <vector>

namespace tarlok_test {

struct HostMessage {
  int level;
  int display;
  int action;
  std::string text;
  std::string logLine;  // WavixLastLogLine right after the host logged it
};

// Every message the host received since the last Clear.
std::vector<HostMessage>& HostMessages();

}  // namespace tarlok_test
