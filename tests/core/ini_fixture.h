// Fixture of the settings-file tests: the core fixture, plus an error
// callback of the settings-file reader that records each message with the
// error line the reader formats for it (and returns, as the windowed
// program's does), and helpers that write and read small text files.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/wavix_ini_reader.h"
#include "tests/core/core_fixture.h"

namespace tarlok_test {

struct IniErrors {
  std::vector<std::string> messages;
  std::vector<std::string> lines;  // IniFormatError of each message
};

inline IniErrors& RecordedIniErrors() {
  static IniErrors errors;
  return errors;
}

inline void RecordIniError(const char* message) {
  RecordedIniErrors().messages.push_back(message);
  RecordedIniErrors().lines.push_back(IniFormatError(message));
}

inline void ClearIniErrors() { RecordedIniErrors() = {}; }

// The one error line of a failed read ("" when there was none; every line
// joined when there were several, so that a test sees them all).
inline std::string IniErrorLine() {
  std::string joined;
  for (const std::string& l : RecordedIniErrors().lines) joined += (joined.empty() ? "" : " | ") + l;
  return joined;
}

inline void WriteText(const std::string& name, const std::string& text) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << text;
}

class IniTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ClearIniErrors();
    IniSetErrorHandler(RecordIniError);
  }
  void TearDown() override {
    IniAbandon();
    IniSetErrorHandler(IniDefaultError);
    CoreTest::TearDown();
  }
  static std::string ErrorLine() { return IniErrorLine(); }
};

}  // namespace tarlok_test
