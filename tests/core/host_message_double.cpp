/*
 * Each host message is logged, then kept with its fields and the last log line after logging, in
 * one static list for tests.
 */
#include "tests/core/host_message_double.h"

#include "core/wavix_message.h"

namespace tarlok_test {

std::vector<HostMessage>& HostMessages() {
  static std::vector<HostMessage> messages;
  return messages;
}

}  // namespace tarlok_test

void WavixHostMessage(int level, int display, int action, const char* text) {
  WavixLogMessage(level, text);
  // A null text is stored as an empty string; WavixLastLogLine is read only after WavixLogMessage
  // returns.
  tarlok_test::HostMessages().push_back({level, display, action, text ? text : "", WavixLastLogLine});
}
