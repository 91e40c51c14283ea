// A seeded, deterministic fuzz of the settings-file parser: a few thousand
// mutations of real settings files. Each must give either settings (read
// whole, in range, and written back as a file that reads back to the same
// text) or exactly one error line naming the file, and never crash (the test
// programs also run under the address and undefined-behaviour sanitizers).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/wavix_ini_parser.h"
#include "core/wavix_ini_reader.h"
#include "core/wavix_ini_writer.h"
#include "platform/files.h"
#include "tests/core/ini_fixture.h"

namespace {

using tarlok_test::ClearIniErrors;
using tarlok_test::IniTest;
using tarlok_test::RecordedIniErrors;
using tarlok_test::WriteText;

const char* const kWords[] = {
    "ChannelTitle", "Trigger",      "DigitalTitle",  "=",          "\"",          ";",           "\n",
    " ",            "On",           "off",           "-",          "+",           "0x",          "1e999",
    "1.5e-3",       ".",            "2147483648",    "-1",         "4294967296",  "0",           "11",
    "TARL08",       "tarl01",       "DEFAULT",       "Garmin",     "SamplingRate", "9765.625",   "19.5",
    "DisplayNtraces", "13",         "DisplayFirstTrace", "DisplayNbits", "Channel", "Digital", "ObsoleteOptions",
    "\"quoted text\"", "AtodDriverName", "\"Kv 1\"", "OutputFileNbuffers", "TriggerThreshold", "8388608",
    "\xFF",         "\t",           "\r\n",          "\"\"",       "EditorName",  "_x/y",        "Title",
};

class FuzzTest : public IniTest {
 protected:
  void SetUp() override {
    IniTest::SetUp();
    WavixSettings.DisplayInfo = 0;
  }
  // The current settings as the writer writes them.
  std::string Written() {
    FILE* fp = pl::OpenStream("w.ini", "w");
    EXPECT_NE(nullptr, fp);
    WavixWriteSettings(fp);
    pl::CloseStream(fp);
    return dir.Read("w.ini");
  }
  std::uint32_t Next(std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); }
  std::string Mutate(std::string text) {
    const int steps = 1 + static_cast<int>(Next(4));
    for (int i = 0; i < steps; ++i) {
      const std::size_t at = text.empty() ? 0 : Next(static_cast<std::uint32_t>(text.size()));
      switch (Next(6)) {
        case 0:  // one byte changed
          if (!text.empty()) text[at] = static_cast<char>(Next(256));
          break;
        case 1:  // a stretch removed
          text.erase(at, Next(40));
          break;
        case 2:  // a word of the syntax inserted
          text.insert(at, kWords[Next(sizeof kWords / sizeof kWords[0])]);
          break;
        case 3:  // a stretch repeated
          text.insert(at, text.substr(at, Next(60)));
          break;
        case 4:  // a long run of one character
          text.insert(at, std::string(Next(300), "x7\" ;=\n"[Next(7)]));
          break;
        default:  // cut short
          text.resize(at);
          break;
      }
    }
    return text;
  }
  std::mt19937 rng{20240506};
};

TEST_F(FuzzTest, MutatedFilesGiveSettingsOrOneErrorLine) {
  ASSERT_EQ(1, WavixSaveIniFile("default.ini"));
  const std::vector<std::string> seeds = {
      dir.Read("default.ini"),
      "AtodModelName = TARL08 SamplingRate = 100 DisplayNbits = 16\n"
      "ChannelTitle 5 = \"East\" Trigger 5 = Off DigitalTitle 1 = \"Door\"\n"
      "TriggerType = DigitalEdge TriggerThreshold = 8388608 OutputFileNbuffers = 7\n"
      "Title = \"Station ; 7\" EditorName = vim ObsoleteOptions = 3 AtodDriverName = \"Kv Tarlok 1\"\n",
  };
  int whole = 0;
  int failed = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string text = Mutate(seeds[i % seeds.size()]);
    WriteText("f.ini", text);
    ClearIniErrors();
    const int r = WavixReadIniFile("f.ini");
    ASSERT_EQ(nullptr, IniFile()) << "case " << i;
    const auto& lines = RecordedIniErrors().lines;
    if (r == 0) {
      ++failed;
      ASSERT_EQ(1u, lines.size()) << "case " << i << ": " << text;
      ASSERT_EQ(0u, lines[0].find("ERROR[f.ini] : line ")) << lines[0];
      continue;
    }
    ++whole;
    ASSERT_EQ(1, r);
    ASSERT_TRUE(lines.empty()) << "case " << i << ": " << lines[0];
    // Validated settings stay as they are when validated again.
    WavixSettingsStruct before;
    std::memcpy(&before, &WavixSettings, sizeof before);
    WavixValidateSettings();
    ASSERT_EQ(0, std::memcmp(&before, &WavixSettings, sizeof before)) << "case " << i << ": " << text;
    // Written out, the settings read back and are written the same again.
    const std::string written = Written();
    WriteText("g.ini", written);
    ASSERT_EQ(1, WavixReadIniFile("g.ini")) << "case " << i << ": " << tarlok_test::IniErrorLine() << "\n" << written;
    ASSERT_EQ(written, Written()) << "case " << i;
  }
  // Both ways out are taken often.
  EXPECT_GT(whole, 200);
  EXPECT_GT(failed, 1000);
}

}  // namespace
