// Tests of the settings writer and the report: the default settings file line
// by line, settings written, read back and written again byte for byte, the
// report of the defaults and of an eight-channel board at the top rate, and
// every failure to write either file.
#include "core/wavix_ini_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/wavix_ini_parser.h"
#include "core/wavix_ini_select.h"
#include "platform/files.h"
#include "tests/core/ini_fixture.h"

namespace {

namespace ff = pl::filefault;
using tarlok_test::IniTest;
using tarlok_test::WriteText;

// The default settings file's body, as WavixSaveIniFile writes it after the header and as
// WavixWriteSettings writes it on its own. Names are right-aligned so that the longest,
// TriggerDigitalLevelLine, starts the line. The seven channel lines are the TARL04 default: four
// analog channels with triggers On, then DGTL, PPS and CNTR with triggers Off.
const char kDefaultBody[] =
    "                  Title = \"\"\n"
    "\n"
    "         AtodDriverName = KvTarlok0\n"
    "          AtodModelName = TARL04\n"
    "           GpsModelName = PcTime\n"
    "\n"
    "           SamplingRate = 130.208333\n"
    "              ToggleLed = On\n"
    "\n"
    "        ChannelTitle  0 = \"CH00\"   Trigger  0 = On\n"
    "        ChannelTitle  1 = \"CH01\"   Trigger  1 = On\n"
    "        ChannelTitle  2 = \"CH02\"   Trigger  2 = On\n"
    "        ChannelTitle  3 = \"CH03\"   Trigger  3 = On\n"
    "        ChannelTitle  4 = \"DGTL\"   Trigger  4 = Off\n"
    "        ChannelTitle  5 = \"PPS\"   Trigger  5 = Off\n"
    "        ChannelTitle  6 = \"CNTR\"   Trigger  6 = Off\n"
    "\n"
    "        DigitalTitle  0 = \"DIG0\"\n"
    "        DigitalTitle  1 = \"DIG1\"\n"
    "        DigitalTitle  2 = \"DIG2\"\n"
    "        DigitalTitle  3 = \"DIG3\"\n"
    "\n"
    "       OutputFileNaming = YmdHms\n"
    "     OutputFileNbuffers = 4\n"
    "\n"
    "            DisplayInfo = On\n"
    "        DisplayDataText = On\n"
    "           DisplayColor = Blue\n"
    "           DisplayNbits = 12\n"
    "          DisplayAutoDC = On\n"
    "        DisplayClipping = Off\n"
    "     DisplayFirstSample = 0\n"
    "      DisplayFirstTrace = 0\n"
    "         DisplayNtraces = 8\n"
    "          DisplaySerial = Off\n"
    "           DisplayEquip = Off\n"
    "\n"
    "            TriggerType = None\n"
    "       TriggerThreshold = 4194304\n"
    "TriggerDigitalLevelLine = 0\n"
    "     TriggerActiveLevel = High\n"
    " TriggerDigitalEdgeLine = 0\n"
    "      TriggerActiveEdge = Rising\n"
    "      TriggerActionSave = On\n"
    "     TriggerFilesToSave = 2\n"
    "    TriggerActionSignal = Off\n"
    "    TriggerLineToSignal = 0\n"
    "           TriggerLatch = Off\n"
    "\n"
    "  UserCfgNmeaTxPolarity = IdleHigh\n"
    "  UserCfgNmeaRxPolarity = IdleHigh\n"
    "          UserCfgPpsLed = Toggle\n"
    "     UserCfgPpsPolarity = IdleLow\n"
    "           UserCfgAdrdy = Off\n"
    " UserCfgTriggerPolarity = IdleLow\n"
    "\n"
    "            ExitOnError = On\n"
    "          AllowMultiple = Off\n"
    "          KeypressToRun = On\n"
    "             EditorName = \"notepad.exe\"\n"
    "\n";

// The fixed comment block that starts each saved settings file. The settings-selection tests find
// "; FILE: " plus the name at offset 0, so nothing may come before it.
std::string Header(const std::string& path) {
  return "; FILE: " + path +
         "\n;\n"
         "; *** This file is generated automatically and may be overwritten.\n"
         "; *** Please copy to a new name before editing so edits won't be lost.\n\n";
}

// The report: its settings part (the channel and digital blocks given) and
// the sizes it derives.
std::string Report(const std::string& iniPath, const std::string& model, const std::string& rate,
                   const std::string& channels, const std::string& sizes) {
  // The report differs from the settings file, and this builds it literally: names are
  // right-aligned one column further, GpsModelName is upper case, the trigger level and edge lines
  // are ordered differently, UserCfg items are numbers, and only four Display items appear. The
  // channel block and the derived sizes depend on the model and rate, so the caller passes them.
  return "; Tarlok INI DATA from [" + iniPath +
         "]:\n"
         "\n"
         "          AtodDriverName = KvTarlok0\n"
         "           AtodModelName = " + model +
         "\n"
         "            GpsModelName = PCTIME\n"
         "\n"
         "            SamplingRate = " + rate +
         "\n"
         "               ToggleLed = On\n"
         "\n" + channels +
         "\n"
         "         DigitalTitle  0 = \"DIG0\"\n"
         "         DigitalTitle  1 = \"DIG1\"\n"
         "         DigitalTitle  2 = \"DIG2\"\n"
         "         DigitalTitle  3 = \"DIG3\"\n"
         "\n"
         "             DisplayInfo = On\n"
         "         DisplayDataText = On\n"
         "           DisplaySerial = Off\n"
         "            DisplayEquip = Off\n"
         "\n"
         "        OutputFileNaming = YmdHms\n"
         "      OutputFileNbuffers = 4\n"
         "\n"
         "             TriggerType = None\n"
         "        TriggerThreshold = 4194304\n"
         " TriggerDigitalLevelLine = 0\n"
         "  TriggerDigitalEdgeLine = 0\n"
         "      TriggerActiveLevel = High\n"
         "       TriggerActiveEdge = Rising\n"
         "       TriggerActionSave = On\n"
         "      TriggerFilesToSave = 2\n"
         "     TriggerActionSignal = Off\n"
         "     TriggerLineToSignal = 0\n"
         "            TriggerLatch = Off\n"
         "\n"
         "   UserCfgNmeaTxPolarity = 0\n"
         "   UserCfgNmeaRxPolarity = 0\n"
         "           UserCfgPpsLed = 0\n"
         "      UserCfgPpsPolarity = 0\n"
         "            UserCfgAdrdy = 0\n"
         "  UserCfgTriggerPolarity = 0\n"
         "\n"
         "           AllowMultiple = Off\n"
         "           KeypressToRun = On\n"
         "             ExitOnError = On\n"
         "\n"
         "\n"
         "; Additional items implied by these parameters:\n"
         ";\n" + sizes;
}

// Builds the report's channel block: `analog` lines CH00, CH01, ... with Trigger On, then DGTL,
// PPS and CNTR with Trigger Off. For example, analog 4 gives channels 0 to 6, matching "Channels =
// 7", and analog 8 gives 11 lines.
std::string ChannelLines(int analog) {
  std::string lines;
  char line[128];
  const char* others[] = {"DGTL", "PPS", "CNTR"};
  // The three channels after the analog ones take their titles from `others`. c - analog is 0, 1
  // or 2 only where isAnalog is false.
  for (int c = 0; c < analog + 3; ++c) {
    const bool isAnalog = c < analog;
    char title[16];
    std::snprintf(title, sizeof title, "CH%02d", c);
    // %2d pads single-digit indexes with a space, which gives "ChannelTitle  0" but "ChannelTitle
    // 10".
    std::snprintf(line, sizeof line, "         ChannelTitle %2d = \"%s\"   Trigger %2d = %s\n", c,
                  isAnalog ? title : others[c - analog], c, isAnalog ? "On" : "Off");
    lines += line;
  }
  return lines;
}

class WriterTest : public IniTest {
 protected:
  void SetUp() override {
    IniTest::SetUp();
    WavixSettings.DisplayInfo = 0;  // no info lines unless a test looks at them
  }
  // The current settings as WavixWriteSettings writes them.
  std::string Written() {
    // Only the body is written here, with no header: callers compare the result with kDefaultBody
    // alone, so the header comes from WavixSaveIniFile and not from WavixWriteSettings.
    FILE* fp = pl::OpenStream("w.ini", "w");
    EXPECT_NE(nullptr, fp);
    EXPECT_EQ(1, WavixWriteSettings(fp));
    pl::CloseStream(fp);
    return dir.Read("w.ini");
  }
  // Each text is followed by its level, display and action digits in parentheses, so level 2,
  // display 1, action 1 reads "(211)".
  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> t;
    for (const auto& m : Messages()) t.push_back(m.text + " (" + std::to_string(m.level) + std::to_string(m.display) +
                                                 std::to_string(m.action) + ")");
    return t;
  }
};

using Texts = std::vector<std::string>;

TEST_F(WriterTest, WritesTheDefaultSettingsFile) {
  WavixSettings.ToggleLed = 0;  // the file holds the defaults whatever is set
  // The whole file is the header for this name followed by the default body, and saving it sends
  // no message to the host.
  ASSERT_EQ(1, WavixSaveIniFile("WavixSetupDefault.ini"));
  EXPECT_EQ(Header("WavixSetupDefault.ini") + kDefaultBody, dir.Read("WavixSetupDefault.ini"));
  EXPECT_TRUE(Messages().empty());
}

// Read back as often as wanted, the default file gives its own settings again.
TEST_F(WriterTest, TheDefaultFileReadsBackAndIsWrittenAgainByteForByte) {
  // Reading and writing are a fixed point: three rounds of reading d.ini and writing the settings
  // give kDefaultBody each time.
  ASSERT_EQ(1, WavixSaveIniFile("d.ini"));
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(1, WavixReadIniFile("d.ini"));
    EXPECT_EQ(kDefaultBody, Written());
  }
  EXPECT_EQ("", ErrorLine());
}

TEST_F(WriterTest, SettingsReadBackAsWritten) {
  // Several assignments share a line, the last line has no newline, and values come in odd forms,
  // such as a lower-case model, an unquoted editor name, and a quoted title holding ";".
  WriteText("t.ini",
            "AtodModelName = tarl08 GpsModelName = Trimble SamplingRate = 100 DisplayInfo = Off\n"
            "DisplayNbits = 16 ChannelTitle 5 = \"ELEVENCHARS\" Trigger 5 = Off DigitalTitle 1 = \"Door\"\n"
            "OutputFileNaming = Single TriggerType = DigitalEdge TriggerActiveEdge = Falling DisplayColor = Brown\n"
            "UserCfgNmeaRxPolarity = IdleLow UserCfgPpsPolarity = IdleHigh UserCfgPpsLed = Programmed\n"
            "Title = \"Station ; 7\" EditorName = vim DisplaySerial = On AtodDriverName = \"Kv 1\"");
  ASSERT_EQ(1, WavixReadIniFile("t.ini"));
  const std::string first = Written();
  // Traced through this input: tarl08 is written as TARL08, SamplingRate 100 is written as
  // 78.125000, and the eleven-character title is kept whole. Channel 10 is CNTR, so TARL08 gives
  // eleven channels. "vim" gets quotes, the ";" inside the quoted title is kept, and DisplaySerial
  // = On is written back as Off.
  for (const char* line : {"          AtodModelName = TARL08\n", "           GpsModelName = Trimble\n",
                           "           SamplingRate = 78.125000\n", "            DisplayInfo = Off\n",
                           "           DisplayNbits = 16\n", "        ChannelTitle  5 = \"ELEVENCHARS\"   Trigger  5 = Off\n",
                           "        ChannelTitle 10 = \"CNTR\"   Trigger 10 = Off\n", "        DigitalTitle  1 = \"Door\"\n",
                           "       OutputFileNaming = Single\n", "            TriggerType = DigitalEdge\n",
                           "      TriggerActiveEdge = Falling\n", "           DisplayColor = Brown\n",
                           "  UserCfgNmeaRxPolarity = IdleLow\n", "     UserCfgPpsPolarity = IdleHigh\n",
                           "          UserCfgPpsLed = Programmed\n", "                  Title = \"Station ; 7\"\n",
                           "             EditorName = \"vim\"\n", "          DisplaySerial = Off\n",
                           "         AtodDriverName = \"Kv 1\"\n"})
    EXPECT_NE(std::string::npos, first.find(line)) << line;
  // A second round starting from the written text must reproduce it byte for byte, so whatever the
  // first write normalized stays stable.
  WriteText("again.ini", first);
  ASSERT_EQ(1, WavixReadIniFile("again.ini"));
  EXPECT_EQ(first, Written());
}

// The report of the defaults (no settings file named) and of an
// eight-channel board at the top rate, line by line.
TEST_F(WriterTest, ReportsTheSettingsAndTheSizesTheyImply) {
  // `lines` is the number of newlines in the whole report. The two cases differ by four, which are
  // the four extra channel lines of the eight-channel board.
  struct Case {
    const char* name;  // the settings file named, "" for none
    const char* text;
    const char* model;
    const char* rate;
    int analog;
    const char* sizes;
    int lines;
  };
  // The sizes, traced: Nvalues is Channels times ChBufPts (7 × 64 = 448, 11 × 4882 = 53702), and
  // AcqBufBytes is four bytes per value (1792, 214808). BufferTime is ChBufPts divided by the rate
  // (64 / 130.208333 = 0.49152 s, 4882 / 9765.625 = 0.499917 s).
  const Case cases[] = {
      {"", "", "TARL04", "130.208333", 4,
       ";               Channels = 7\n"
       ";               Npackets = 34\n"
       ";               ChBufPts = 64\n"
       ";                Nvalues = 448\n"
       ";             NgpsValues = 2\n"
       ";            AcqBufBytes = 1792 bytes\n"
       ";            SerBufBytes = 1192 bytes\n"
       ";         OutputFileSize = 19824 bytes\n"
       ";      TriggerTimeToSave = 3 seconds\n"
       ";\n"
       ";       TrueSamplingRate = 130.208333 Hz\n"
       ";             BufferTime = 0.491520 sec\n"
       ";\n",
       69},
      {"top.ini", "AtodModelName = TARL08\nSamplingRate = 9765.625\n", "TARL08", "9765.625000", 8,
       ";               Channels = 11\n"
       ";               Npackets = 2443\n"
       ";               ChBufPts = 4882\n"
       ";                Nvalues = 53702\n"
       ";             NgpsValues = 2\n"
       ";            AcqBufBytes = 214808 bytes\n"
       ";            SerBufBytes = 1192 bytes\n"
       ";         OutputFileSize = 1099056 bytes\n"
       ";      TriggerTimeToSave = 3 seconds\n"
       ";\n"
       ";       TrueSamplingRate = 9765.625000 Hz\n"
       ";             BufferTime = 0.499917 sec\n"
       ";\n",
       73},
  };
  for (const Case& c : cases) {
    // With an empty name no file is prepared: the load itself writes WavixSetupDefault.ini and
    // reports from it.
    if (c.name[0]) WriteText(c.name, c.text);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(1, WavixLoadIniFile(c.name));
    // The default file and top.ini both leave DisplayInfo on, so the load prints this info line
    // even though SetUp turned it off.
    EXPECT_EQ("Generating Wavix.rpt ... \n", ::testing::internal::GetCapturedStdout());
    const std::string report = dir.Read("Wavix.rpt");
    const std::string iniPath = c.name[0] ? c.name : "WavixSetupDefault.ini";
    EXPECT_EQ(Report(iniPath, c.model, c.rate, ChannelLines(c.analog), c.sizes), report) << iniPath;
    EXPECT_EQ(c.lines, std::count(report.begin(), report.end(), '\n'));
  }
}

TEST_F(WriterTest, ReportShowsWhatTheFileSet) {
  // This file also ends without a newline. Its OutputFileNbuffers of -1 appears in the report as
  // 1.
  WriteText("t.ini", "DisplayInfo = Off\nSamplingRate = 100\nOutputFileNbuffers = -1");
  ASSERT_EQ(1, WavixLoadIniFile("t.ini"));  // the file turns the info lines off
  const std::string report = dir.Read("Wavix.rpt");
  // The leading "\n" ties each match to the start of a line. The settings part shows the rate as
  // the file gave it (100.000000), while the derived TrueSamplingRate shows the rate actually used
  // (78.125 Hz).
  for (const char* line : {"\n             DisplayInfo = Off\n", "\n            SamplingRate = 100.000000\n",
                           "\n      OutputFileNbuffers = 1\n", ";       TrueSamplingRate = 78.125000 Hz\n"})
    EXPECT_NE(std::string::npos, report.find(line)) << line;
}

// Each file that cannot be opened or written in full is reported (the
// report's info line comes all the same); the default file's result is 0.
TEST_F(WriterTest, AFileThatCannotBeWrittenIsReported) {
  struct Case {
    bool report;  // the report, else the settings file "s.ini"
    ff::Rule rule;
    const char* message;
  };
  // atByte 40 fails inside the header and 1500 inside the body. A failing close is reported like a
  // failing write, for both files.
  const Case cases[] = {
      {false, {.op = ff::Op::Open, .path = "s.ini"}, "Could not open ini file s.ini to write settings (211)"},
      {false, {.op = ff::Op::Write, .path = "s.ini", .atByte = 40}, "Could not write settings to ini file s.ini (211)"},
      {false, {.op = ff::Op::Write, .path = "s.ini", .atByte = 1500}, "Could not write settings to ini file s.ini (211)"},
      {false, {.op = ff::Op::Close, .path = "s.ini"}, "Could not write settings to ini file s.ini (211)"},
      {true, {.op = ff::Op::Open, .path = "Wavix.rpt"}, "unable to open Wavix.rpt report file (211)"},
      {true, {.op = ff::Op::Write, .path = "Wavix.rpt", .atByte = 1000}, "unable to write Wavix.rpt report file (211)"},
      {true, {.op = ff::Op::Close, .path = "Wavix.rpt"}, "unable to write Wavix.rpt report file (211)"},
  };
  for (const Case& c : cases) {
    // Rules and messages are cleared first, so each case sees only its own fault.
    ff::Clear();
    Messages().clear();
    ff::Add(c.rule);
    if (c.report) {
      // SetUp turned the info lines off. Turning them on shows that "Generating" is printed even
      // when the report then fails.
      WavixSettings.DisplayInfo = 1;
      ::testing::internal::CaptureStdout();
      WavixWriteReport();
      EXPECT_EQ("Generating Wavix.rpt ... \n", ::testing::internal::GetCapturedStdout());
    } else {
      // Each failure of the settings file makes the save return 0.
      EXPECT_EQ(0, WavixSaveIniFile("s.ini"));
    }
    EXPECT_EQ(Texts{c.message}, MessageTexts());
  }
}

TEST(WavixTrimLine, RemovesTheBlanksBeforeAFinalNewline) {
  struct Case {
    const char* line;
    const char* trimmed;
  };
  // Only spaces before a final newline go. Trimming stops at a tab, and a line with no final
  // newline is left unchanged.
  for (const Case& c : {Case{"abc   \n", "abc\n"}, Case{"abc   ", "abc   "}, Case{"   \n", "\n"}, Case{"\n", "\n"},
                        Case{"", ""}, Case{" a b \n", " a b\n"}, Case{"abc\t \n", "abc\t\n"}})
    EXPECT_STREQ(c.trimmed, WavixTrimLine(c.line)) << c.line;
  const std::string longLine = std::string(300, 'x') + "  \n";
  // A 300-character line comes back cut to 255 characters, and its newline is lost with the rest.
  EXPECT_EQ(std::string(255, 'x'), WavixTrimLine(longLine.c_str()));
}

TEST(WavixOnOffName, NamesOnlyTheTwoFlags) {
  EXPECT_STREQ("Off", WavixOnOffName(0));
  EXPECT_STREQ("On", WavixOnOffName(1));
  // Any value other than 0 or 1 gives nullptr, not a name.
  EXPECT_EQ(nullptr, WavixOnOffName(2));
  EXPECT_EQ(nullptr, WavixOnOffName(-1));
}

}  // namespace
