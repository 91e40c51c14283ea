// Black-box tests of the command-line recorder: they run the built tracecmd
// as a user would, each in a fresh working directory, against the simulated
// board and under the virtual clock (set in the child's environment), and
// check its standard output, its exit code and the files it leaves: the log,
// the report, the default settings file and the data files, read back with
// the project's reader.

#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/kvdat_nmea_stream.h"
#include "data/kvdat_packet.h"
#include "data/kvdat_time.h"
#include "tests/apps/program_run.h"
#include "tests/support/kvdat_reading.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using tarlok_test::Child;
using tarlok_test::DataFileContent;
using tarlok_test::Lines;
using tarlok_test::Outcome;

const std::string kBanner = "Tarlok Tracecmd [/?]: Rev {2021/02/08\n\n";
// The virtual clock every run starts from, unless a test says otherwise.
const std::string kClock = "TARLOK_CLOCK=virtual@2021-02-08T12:34:50Z";
const std::string kPrompt = "\nPress ENTER to start, then ENTER again to quit ... \n";
// At the default 130.208333 Hz: samples per buffer and seconds per buffer.
constexpr int kChBufPts = 64;
constexpr double kBufferTime = 0.49152;

// A TARLOK_SIM setting with the test hook that makes the program report, on
// standard error, in which state it leaves each simulated board.
std::string Sim(const std::string& items) { return "TARLOK_SIM=" + items + ",report=1"; }
// Keys: Enter at the start prompt at once, then q after `seconds`.
std::string StartThenQuitAt(int seconds) { return "TARLOK_KEYS=0:enter," + std::to_string(seconds) + ":q"; }

Outcome RunTracecmd(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  return tarlok_test::RunProgram("tracecmd", args, env);
}
void ExpectBoardsAtRest(const Outcome& r) { tarlok_test::ExpectBoardsAtRest("tracecmd", r); }

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The settings of most runs: a Garmin-like receiver, no sample dump.
const std::string kQuiet = "GpsModelName = Garmin\nDisplayDataText = Off\n";

// The log's entries without their date and time ("Message = Beginning
// Tracecmd."); the lines of a text of several lines are left out.
std::vector<std::string> LogEntries() {
  std::vector<std::string> entries;
  static const std::regex stamp(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d (.*)$)");
  for (const std::string& line : Lines(ReadFile("Wavix.log"))) {
    std::smatch m;
    if (std::regex_match(line, m, stamp)) entries.push_back(m[1]);
  }
  return entries;
}
bool Logged(const std::string& entry) {
  const std::vector<std::string> entries = LogEntries();
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// What the run said of each buffer, in order: K for a kept one ("Buffer[%010u],
// Nbuffer %02d -> Wavix.tmp"), D for a discarded one ("Buffer[%08X]
// discarded"), ? for a line whose buffer number is not the next one.
std::string Trail(const std::string& out) {
  static const std::regex kept(R"(^Buffer\[(\d{10})\], Nbuffer \d{2,} -> Wavix\.tmp$)");
  static const std::regex dropped(R"(^Buffer\[([0-9A-F]{8})\] discarded$)");
  std::string trail;
  for (const std::string& line : Lines(out)) {
    std::smatch m;
    if (std::regex_match(line, m, kept)) {
      trail += std::stoul(m[1]) == trail.size() ? 'K' : '?';
    } else if (std::regex_match(line, m, dropped)) {
      trail += std::stoul(m[1], nullptr, 16) == trail.size() ? 'D' : '?';
    }
  }
  return trail;
}

// The data files below the working directory: the finished ones by path, and
// the one being filled ("Wavix.tmp") when there is one.
struct RunFiles {
  std::vector<std::string> finished;
  std::vector<std::string> tmp;
};
RunFiles DataFiles() {
  RunFiles f;
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().lexically_relative(".").string();
    if (entry.path().extension() == ".dat") f.finished.push_back(path);
    if (entry.path().filename() == "Wavix.tmp") f.tmp.push_back(path);
  }
  std::sort(f.finished.begin(), f.finished.end());
  return f;
}

// The samples of a file's analog records, in order.
std::vector<TarlokAnalogStruct> Samples(const DataFileContent& f) {
  std::vector<TarlokAnalogStruct> samples;
  for (const auto& r : f.records) {
    if (r.type != kKvDatTagAnalog) continue;
    const size_t n = r.data.size() / sizeof(TarlokAnalogStruct);
    const size_t at = samples.size();
    samples.resize(at + n);
    std::memcpy(samples.data() + at, r.data.data(), n * sizeof(TarlokAnalogStruct));
  }
  return samples;
}

// The sentences of a file's serial records, in order.
std::vector<std::string> Sentences(const DataFileContent& f) {
  std::vector<std::string> sentences;
  for (const auto& r : f.records) {
    if (r.type != kKvDatTagSerial) continue;
    for (size_t at = 0; at + sizeof(TarlokSerialStruct) <= r.data.size(); at += sizeof(TarlokSerialStruct)) {
      TarlokSerialStruct s;
      std::memcpy(&s, r.data.data() + at, sizeof s);
      for (int k = 0; k < s.NmeaCount && k < kTarlokSerialSlots; ++k) sentences.emplace_back(s.Msg[k]);
    }
  }
  return sentences;
}

// The bytes a file's records take: 4096 for the header area, then each tag
// and its data.
size_t RecordBytes(const DataFileContent& f) {
  size_t n = 4096;
  for (const auto& r : f.records) n += 16 + r.data.size();
  return n;
}

// The pattern signal's value of channel c in sample i of a stream.
int PatternValue(std::uint64_t i, int c) {
  const auto raw = static_cast<std::uint32_t>((i * 8 + static_cast<std::uint64_t>(c)) & 0xFFFFFF);
  return static_cast<std::int32_t>(raw << 8) >> 8;
}

// --- command line -------------------------------------------------------------

const char* const kHelp[] = {
    "Acquires and saves data from the command line",
    "",
    "USAGE: Tracecmd [parameters.ini] [/?]",
    "",
    "    parameters.ini = file with program settings",
    "                /? = show help screen and quit",
    "",
    "Examples:",
    "",
    "    Tracecmd /?                   < show help screen and quit",
    "    Tracecmd WavixSetup130Hz.ini  < run with 130Hz settings",
    "",
    "See WavixHelpIniSyntax.txt for descriptions of the allowed",
    "parameter settings.",
    "",
};

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  const char* reason;  // "?" for the help alone
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

const UsageCase kUsageCases[] = {
    {"Help", {"/?"}, "?"},
    {"HelpAfterAFile", {"run.ini", "/?"}, "?"},
    {"HelpBeforeAFile", {"/?", "run.ini"}, "?"},
    // "-h" and "--help" are the same help, wherever they stand.
    {"ShortHelp", {"-h"}, "?"},
    {"LongHelp", {"--help"}, "?"},
    {"LongHelpAfterAFile", {"run.ini", "--help"}, "?"},
    {"ShortHelpBeforeAFile", {"-h", "run.ini"}, "?"},
    {"TwoFiles", {"run.ini", "other.ini"}, "Too many .ini filenames"},
    {"ThreeArguments", {"run.ini", "other.ini", "/?"}, "wrong number of command line arguments"},
};

class TracecmdUsage : public ::testing::TestWithParam<UsageCase> {};

// Banner, the usage error line (not for the help) and the 15 help lines of 62
// characters; exit code 1, before any settings file is selected or read and
// before the board is opened.
TEST_P(TracecmdUsage, HelpAndExitCodeOneBeforeAnythingIsOpened) {
  const UsageCase& c = GetParam();
  tarlok_test::ScopedTempDir dir;
  WriteFile("run.ini", "DisplayInfo = Off\n");
  Outcome r = RunTracecmd(c.args, {kClock, Sim("1")});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.code, 1);
  std::string expected = kBanner;
  if (std::strcmp(c.reason, "?") != 0) expected += std::string("\nERROR: Command line usage (") + c.reason + ").\n\n";
  for (const char* line : kHelp) expected += line + std::string(62 - std::strlen(line), ' ') + "\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(LogEntries(), std::vector<std::string>{"Message = Ending Tracecmd."});
  EXPECT_FALSE(fs::exists("Wavix.rpt"));
  EXPECT_FALSE(fs::exists("WavixSetupDefault.ini"));
  ExpectBoardsAtRest(r);
}

INSTANTIATE_TEST_SUITE_P(Tracecmd, TracecmdUsage, ::testing::ValuesIn(kUsageCases),
                         [](const ::testing::TestParamInfo<UsageCase>& i) { return std::string(i.param.name); });

// Without a settings file the defaults are written to WavixSetupDefault.ini
// and read from it: its warning comes first, as its log line, then the
// banner, the report's line and the summary of the defaults. Ctrl-C at the
// start prompt ends the program with 0 after closing the board.
TEST(TracecmdStart, NoArgumentWritesAndUsesTheDefaultFile) {
  tarlok_test::ScopedTempDir dir;
  Outcome r = RunTracecmd({}, {kClock, Sim("1"), "TARLOK_KEYS=0:ctrl-c"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "2021/02/08 12:34:50 Warning = No ini file       \n\n"
            "  ... saving settings to default ini file\n"
            "  ... running with defaults\n\n" +
                kBanner +
                "Generating Wavix.rpt ... \n"
                "\n"
                "Initializing Tarlok with: (see Wavix.rpt for more details)\n"
                "\n"
                "       AtodDriverName = KvTarlok0\n"
                "        AtodModelName = TARL04\n"
                "         GpsModelName = PCTIME\n"
                "     TrueSamplingRate = 130.208333 Hz\n"
                "     OutputFileNaming = YmdHms\n"
                "          TriggerType = None\n"
                "\n" +
                kPrompt);
  EXPECT_EQ(Lines(ReadFile("WavixSetupDefault.ini")).at(0), "; FILE: WavixSetupDefault.ini");
  EXPECT_EQ(Lines(ReadFile("Wavix.rpt")).at(0), "; Tarlok INI DATA from [WavixSetupDefault.ini]:");
  const std::vector<std::string> log = LogEntries();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "Warning = No ini file       ");
  EXPECT_EQ(log[1], "Message = Beginning Tracecmd.");
  EXPECT_EQ(log.back(), "Message = Ending Tracecmd.");
  EXPECT_FALSE(Logged("Message = Starting acquisition in 2021-02-08-at-12-34-50."));
  EXPECT_TRUE(DataFiles().finished.empty());
  ExpectBoardsAtRest(r);
}

struct SettingsFileCase {
  const char* name;
  const char* file;     // written as bad.ini
  const char* content;  // of bad.ini
  const char* arg;
  const char* out;  // all of standard output
  bool logged;      // whether the program logs anything
};
void PrintTo(const SettingsFileCase& c, std::ostream* os) { *os << c.name; }

const SettingsFileCase kSettingsFileCases[] = {
    {"Missing", "bad.ini", "", "x.ini",
     "2021/02/08 12:34:50 Error = ini file x.ini does not exist     \n\n   Try again or run with no ini file\n", true},
    // A settings file named like the help flag is given with its folder.
    {"MissingNamedLikeTheHelpFlag", "bad.ini", "", "./-h",
     "2021/02/08 12:34:50 Error = ini file ./-h does not exist     \n\n   Try again or run with no ini file\n", true},
    // The log line is printed as it stands, per-cent signs and all.
    {"MissingWithPercentSigns", "bad.ini", "", "50%s%n%x.ini",
     "2021/02/08 12:34:50 Error = ini file 50%s%n%x.ini does not exist     \n\n   Try again or run with no ini "
     "file\n",
     true},
    // The reader's own error line, a whole line; nothing is logged.
    {"SyntaxError", "bad.ini", "SamplingRate = 1000\nToggleLed = maybe\n", "bad.ini",
     "ERROR[bad.ini] : line 2 : ToggleLed must = {ON,OFF}\n", false},
    // A file saved on another system: a byte-order mark, CR and CR LF line ends.
    {"SyntaxErrorInAFileSavedElsewhere", "bad.ini", "\xEF\xBB\xBF; run\rSamplingRate = 1000\r\nToggleLed = maybe\r",
     "bad.ini", "ERROR[bad.ini] : line 3 : ToggleLed must = {ON,OFF}\n", false},
};

class TracecmdSettingsFile : public ::testing::TestWithParam<SettingsFileCase> {};

TEST_P(TracecmdSettingsFile, EndsWithItsLineAndExitCodeOne) {
  const SettingsFileCase& c = GetParam();
  tarlok_test::ScopedTempDir dir;
  WriteFile(c.file, c.content);
  Outcome r = RunTracecmd({c.arg}, {kClock, Sim("1")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, c.out);
  EXPECT_FALSE(fs::exists("WavixSetupDefault.ini"));
  if (c.logged) {
    EXPECT_EQ(LogEntries().back(), "Message = Ending Tracecmd.");
    ExpectBoardsAtRest(r);
  } else {
    EXPECT_FALSE(fs::exists("Wavix.log"));
  }
}

INSTANTIATE_TEST_SUITE_P(Tracecmd, TracecmdSettingsFile, ::testing::ValuesIn(kSettingsFileCases),
                         [](const ::testing::TestParamInfo<SettingsFileCase>& i) {
                           return std::string(i.param.name);
                         });

// With no board the open fails with the core's message and exit code 1.
TEST(TracecmdStart, NoBoardEndsWithTheOpenFailure) {
  tarlok_test::ScopedTempDir dir;
  WriteFile("run.ini", kQuiet);
  Outcome r = RunTracecmd({"run.ini"}, {kClock});
  EXPECT_EQ(r.code, 1);
  const std::string tail =
      "2021/02/08 12:34:50 Warning = Could not open and initialize the TARL04.  (NO DEVICE DRIVER)\n"
      "Check for active drivers by running Drvscan showall or Numtool showall.\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(LogEntries().back(), "Message = Ending Tracecmd.");
  EXPECT_EQ(r.err, "");
}

// With "DisplayInfo" Off neither banner, summary nor info lines show; the
// start prompt and messages shown as they are logged still do.
TEST(TracecmdStart, DisplayInfoOffLeavesThePromptAndShownMessages) {
  tarlok_test::ScopedTempDir dir;
  WriteFile("run.ini", kQuiet + "DisplayInfo = Off\nTriggerType = Threshold\nTriggerThreshold = 1000\n");
  Outcome r = RunTracecmd({"run.ini"}, {kClock, Sim("signal=zero,burst=3:0.2:5000"), StartThenQuitAt(5)});
  EXPECT_EQ(r.code, 0);
  // Enter echoes a newline; the burst's buffer raises the threshold message.
  EXPECT_EQ(r.out, kPrompt + "\n2021/02/08 12:34:53 Message = Amplitude exceeds threshold\n\n");
  EXPECT_EQ(DataFiles().finished.size(), 1u);
}

// --- recording -------------------------------------------------------------------

// A run with dated naming: one directory named after the start time, files
// numbered from 0 of three buffers each and the unfinished rest in
// Wavix.tmp; every header as the settings and the buffer clock make it; and
// with the pattern signal, every sample of the run in the files once and in
// order.
TEST(TracecmdRecording, DatedFilesHoldEverySampleOnceInOrder) {
  tarlok_test::ScopedTempDir dir;
  WriteFile("run.ini", kQuiet + "OutputFileNaming = YmdHms\nOutputFileNbuffers = 3\n");
  Outcome r = RunTracecmd({"run.ini"}, {"TARLOK_CLOCK=virtual@2024-05-06T07:08:09Z",
                                        Sim("signal=pattern"), StartThenQuitAt(10)});
  EXPECT_EQ(r.code, 0) << r.out;
  ExpectBoardsAtRest(r);
  const std::string trail = Trail(r.out);
  ASSERT_EQ(trail, std::string(trail.size(), 'K'));
  const size_t buffers = trail.size();
  ASSERT_GE(buffers, 19u);  // ten seconds of half-second buffers, the first after the start
  EXPECT_LE(buffers, 21u);

  const RunFiles files = DataFiles();
  ASSERT_EQ(files.finished.size(), buffers / 3);
  std::vector<std::string> all = files.finished;
  if (buffers % 3) {
    ASSERT_EQ(files.tmp, std::vector<std::string>{"2024-05-06-at-07-08-09/Wavix.tmp"});
    all.push_back(files.tmp[0]);
  } else {
    EXPECT_TRUE(files.tmp.empty());
  }
  std::vector<TarlokAnalogStruct> samples;
  KvDatTimePoint first{};
  for (size_t k = 0; k < all.size(); ++k) {
    SCOPED_TRACE(all[k]);
    const DataFileContent f = tarlok_test::ReadDataFile(all[k]);
    const bool finished = k < files.finished.size();
    char name[64];
    std::snprintf(name, sizeof name, "2024-05-06-at-07-08-09/%08zu.dat", k);
    if (finished) {
      EXPECT_EQ(all[k], name);
      EXPECT_TRUE(f.ok);
      ASSERT_FALSE(f.records.empty());
      EXPECT_EQ(f.records.back().type, kKvDatTagEof);
    } else {
      EXPECT_FALSE(f.ok);  // no end record
    }
    EXPECT_EQ(fs::file_size(all[k]), RecordBytes(f));  // nothing but the header and whole records
    const KvDatHeader& h = f.header;
    EXPECT_EQ(std::string(h.Magic, 4), "KVKV");
    EXPECT_EQ(h.Version, 106);
    EXPECT_STREQ(h.FamilyId, "KV Tarlok");
    EXPECT_STREQ(h.ProgramId, "KV WAVIX");
    EXPECT_EQ(h.AtodModel, 20);
    EXPECT_EQ(h.GpsModel, 4);
    EXPECT_EQ(h.OutputFileNaming, 6);
    EXPECT_EQ(h.NamingFlag, 1);
    EXPECT_EQ(h.Ncolumns, 7);
    EXPECT_EQ(h.Nanalog, 4);
    EXPECT_NEAR(h.SampleRate, 130.208333, 1e-6);
    EXPECT_EQ(h.SamplesPerBuffer, kChBufPts);
    EXPECT_EQ(h.SamplesPerFile, 3 * kChBufPts);
    EXPECT_STREQ(h.FileName, std::string(name).substr(std::strlen(name) - 31).c_str());
    EXPECT_EQ(h.FileNumber, static_cast<int>(k));
    EXPECT_EQ(h.FirstSample, static_cast<int>(k * 3 * kChBufPts));
    const KvDatTimePoint& t = h.TimePoint[0];
    EXPECT_EQ(t.PointKind, 1);
    EXPECT_EQ(t.PointSample, h.FirstSample);
    EXPECT_EQ(t.Year * 10000 + t.Month * 100 + t.Day, 20240506);
    EXPECT_EQ(t.TimeSource, 5);
    if (k == 0) {
      first = t;
      EXPECT_EQ(t.Hour * 10000 + t.Minute * 100 + t.Second, 70809);
    }
    // Each file starts three buffer times after the one before it.
    const double since = (t.Hour - first.Hour) * 3600.0 + (t.Minute - first.Minute) * 60.0 +
                         (t.Second - first.Second) + (t.Microsecond - first.Microsecond) / 1e6;
    EXPECT_NEAR(since, k * 3 * kBufferTime, 2e-6);
    const std::vector<TarlokAnalogStruct> s = Samples(f);
    EXPECT_EQ(s.size(), (finished ? 3 : buffers % 3) * kChBufPts);
    samples.insert(samples.end(), s.begin(), s.end());
  }
  ASSERT_EQ(samples.size(), buffers * kChBufPts);
  for (size_t i = 0; i < samples.size(); ++i) {
    for (int c = 0; c < 8; ++c) {
      // The model's four channels carry the pattern, the others read 0.
      ASSERT_EQ(samples[i].Channel[c], c < 4 ? PatternValue(i, c) : 0) << "sample " << i << " channel " << c;
    }
  }
  const std::vector<std::string> log = LogEntries();
  EXPECT_EQ(log, (std::vector<std::string>{"Message = Beginning Tracecmd.",
                                           "Message = Starting acquisition in 2024-05-06-at-07-08-09.",
                                           "Message = Stopping acquisition in 2024-05-06-at-07-08-09.",
                                           "Message = Ending Tracecmd."}));
}

// A dated folder that cannot be made (a plain file of that name is in the
// way) is named in the log with the system's reason; every buffer is then
// lost with its warning and a line that says so, and once the folder can be
// made the run records in it, its files complete and their samples
// consecutive from the first buffer kept.
TEST(TracecmdRecording, ADatedFolderThatCannotBeMadeIsMadeAsSoonAsItCanBe) {
  tarlok_test::ScopedTempDir dir;
  const std::string folder = "2021-02-08-at-12-34-50";
  WriteFile(folder, "in the way");
  WriteFile("run.ini", kQuiet + "OutputFileNbuffers = 2\n");
  // q ends the run should the folder never be made; the program cannot run
  // that far ahead while its output waits unread in the pipe.
  Child child("tracecmd", {"run.ini"}, {kClock, Sim("signal=pattern"), StartThenQuitAt(1200)});
  ASSERT_TRUE(child.ReadUntil("Buffer[0000000002] left out."));
  fs::remove(folder);
  ASSERT_TRUE(child.ReadUntil("Wavix.tmp renamed to " + folder + "/00000001.dat"));
  child.Signal(SIGTERM);
  Outcome r = child.Finish();
  EXPECT_EQ(r.code, 0);
  ExpectBoardsAtRest(r);
  const std::string why = "Warning = Could not create directory " + folder +
                          ": File exists.  Buffers are left out until it can be made.";
  EXPECT_NE(r.out.find(why.substr(10)), std::string::npos);
  const std::vector<std::string> log = LogEntries();
  ASSERT_GE(log.size(), 11u);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 3),
            (std::vector<std::string>{"Message = Beginning Tracecmd.", why,
                                      "Message = Starting acquisition in " + folder + "."}));
  size_t lost = 0;
  while (3 + 2 * lost < log.size() && log[3 + 2 * lost] == "Warning = unable to open Wavix.tmp") {
    char line[128];
    std::snprintf(line, sizeof line, "Warning = Buffer[%010zu] left out.  %s/00000000.dat starts with the next "
                  "buffer that can be written.", lost, folder.c_str());
    EXPECT_EQ(log.at(4 + 2 * lost), line);
    ++lost;
  }
  EXPECT_GE(lost, 3u);
  char resumed[128];  // the buffers left out, all named again once recording resumes
  std::snprintf(resumed, sizeof resumed, "Warning = Buffer[0000000000] to Buffer[%010zu] were left out (%zu buffers).",
                lost - 1, lost);
  EXPECT_EQ(std::vector<std::string>(log.begin() + 3 + 2 * lost, log.end()),
            (std::vector<std::string>{"Message = Directory " + folder + " created; recording resumes.", resumed,
                                      "Message = Stopping acquisition in " + folder + ".",
                                      "Message = Ending Tracecmd."}));
  const RunFiles files = DataFiles();
  ASSERT_GE(files.finished.size(), 2u);
  std::vector<TarlokAnalogStruct> samples;
  for (size_t k = 0; k < files.finished.size(); ++k) {
    char name[64];
    std::snprintf(name, sizeof name, "%s/%08zu.dat", folder.c_str(), k);
    ASSERT_EQ(files.finished[k], name);
    const DataFileContent f = tarlok_test::ReadDataFile(name);
    EXPECT_TRUE(f.ok) << name;
    EXPECT_EQ(f.header.FirstSample, static_cast<int>((lost + 2 * k) * kChBufPts)) << name;
    const std::vector<TarlokAnalogStruct> s = Samples(f);
    samples.insert(samples.end(), s.begin(), s.end());
  }
  const std::uint64_t first = static_cast<std::uint32_t>(samples.at(0).Channel[0]) / 8;
  for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(samples[i].Channel[1], PatternValue(first + i, 1)) << i;
}

// Past the end of 32-bit seconds: a run across 2038-01-19 03:14:07 UTC and one
// started in 2040 give every file the time of its first sample, the start
// plus FirstSample / rate, in every calendar field.
TEST(TracecmdRecording, FileTimesAdvanceWithTheSamplesPast2038) {
  struct Case {
    const char* clock;
    double start;  // the same instant in seconds since 1970
  };
  const Case cases[] = {
      {"TARLOK_CLOCK=virtual@2038-01-19T03:14:00Z", 2147483640.0},
      {"TARLOK_CLOCK=virtual@2040-06-01T00:00:00Z", 2222121600.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clock);
    tarlok_test::ScopedTempDir dir;
    WriteFile("run.ini", kQuiet + "OutputFileNbuffers = 3\n");
    Outcome r = RunTracecmd({"run.ini"}, {c.clock, Sim("gps=garmin"), StartThenQuitAt(20)});
    EXPECT_EQ(r.code, 0) << r.out;
    const RunFiles files = DataFiles();
    ASSERT_GE(files.finished.size(), 12u);  // twenty seconds of files of 1.5 seconds
    for (const std::string& path : files.finished) {
      SCOPED_TRACE(path);
      const KvDatHeader h = tarlok_test::ReadDataFile(path).header;
      const KvDatTimePoint& t = h.TimePoint[0];
      double at = 0;
      ASSERT_EQ(1, KvDatUtcToSeconds(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Microsecond, &at));
      EXPECT_NEAR(at, c.start + h.FirstSample / h.SampleRate, 2e-6);
    }
  }
}

// The report's "OutputFileSize" is the size of a finished data file: most
// files of a run have it, and the others differ from it only by the records
// of a second more or less of serial text (a serial and an equipment record
// with their tags).
struct FileSizeCase {
  const char* name;
  const char* settings;
  const char* sim;
  int seconds;
};
void PrintTo(const FileSizeCase& c, std::ostream* os) { *os << c.name; }

const FileSizeCase kFileSizeCases[] = {
    {"DefaultsPcTime", "", "1", 20},
    {"NoGps", "GpsModelName = None\n", "gps=none", 20},
    {"Tarl08TopRateGarmin", "AtodModelName = TARL08\nSamplingRate = 9765.625\nGpsModelName = Garmin\n",
     "model=TARL08,gps=garmin", 20},
    {"Tarl01SlowestTrimble",
     "AtodModelName = TARL01\nSamplingRate = 19.53125\nGpsModelName = Trimble\nOutputFileNbuffers = 10\n",
     "model=TARL01,gps=trimble", 60},
};

class TracecmdFileSize : public ::testing::TestWithParam<FileSizeCase> {};

TEST_P(TracecmdFileSize, TheReportGivesTheSizeOfAFinishedFile) {
  const FileSizeCase& c = GetParam();
  tarlok_test::ScopedTempDir dir;
  WriteFile("run.ini", std::string("DisplayDataText = Off\n") + c.settings);
  Outcome r = RunTracecmd({"run.ini"}, {kClock, Sim(c.sim), StartThenQuitAt(c.seconds)});
  EXPECT_EQ(r.code, 0);
  static const std::regex line(R"(;         OutputFileSize = (\d+) bytes\n)");
  const std::string report = ReadFile("Wavix.rpt");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(report, m, line)) << report;
  const std::uintmax_t reported = std::stoull(m[1]);
  const std::vector<std::string> files = DataFiles().finished;
  ASSERT_GE(files.size(), 5u);
  size_t same = 0;
  for (const std::string& path : files) {
    const std::uintmax_t size = fs::file_size(path);
    if (size == reported) ++same;
    const std::uintmax_t difference = size > reported ? size - reported : reported - size;
    EXPECT_EQ(difference % (16 + sizeof(TarlokSerialStruct) + 16 + sizeof(TarlokEquipStruct)), 0u) << path;
  }
  EXPECT_GT(2 * same, files.size()) << reported;
}

INSTANTIATE_TEST_SUITE_P(Tracecmd, TracecmdFileSize, ::testing::ValuesIn(kFileSizeCases),
                         [](const ::testing::TestParamInfo<FileSizeCase>& i) { return std::string(i.param.name); });

// "DisplayDataText": a header of the titles, then one row per sample, each
// value as a 32-bit word in eight hex digits (a negative one starting with
// F), the digital lines and the PPS counter as one digit, the on-board count
// right-aligned; the rows are exactly the samples the files hold.
TEST(TracecmdRecording, SampleDumpShowsTheRecordedSamples) {
  tarlok_test::ScopedTempDir dir;
  WriteFile("run.ini", "GpsModelName = Garmin\nOutputFileNbuffers = 2\nChannelTitle 1 = \"North\"\n");
  Outcome r = RunTracecmd({"run.ini"}, {kClock, Sim("signal=pattern,signal.0=constant,offset.0=-1,inputs=10"),
                                        StartThenQuitAt(6)});
  EXPECT_EQ(r.code, 0);
  static const std::regex row(R"(( [0-9A-F]{8}){4} [0-9A-F] [0-9A-F] [ 0-9A-F]{8})");
  std::vector<std::string> rows;
  int headers = 0;
  for (const std::string& line : Lines(r.out)) {
    if (line == " CH00     North    CH02     CH03    D0G0     OBC0") ++headers;
    if (std::regex_match(line, row)) rows.push_back(line);
  }
  std::vector<TarlokAnalogStruct> samples;
  RunFiles files = DataFiles();
  files.finished.insert(files.finished.end(), files.tmp.begin(), files.tmp.end());
  for (const std::string& path : files.finished) {
    const auto s = Samples(tarlok_test::ReadDataFile(path));
    samples.insert(samples.end(), s.begin(), s.end());
  }
  ASSERT_GT(headers, 5);
  ASSERT_EQ(rows.size(), headers * static_cast<size_t>(kChBufPts));
  ASSERT_EQ(samples.size(), rows.size());
  int marks = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const TarlokAnalogStruct& s = samples[i];
    char row[128];
    std::snprintf(row, sizeof row, " %08X %08X %08X %08X %1X %1X %8X", static_cast<unsigned>(s.Channel[0]),
                  static_cast<unsigned>(s.Channel[1]), static_cast<unsigned>(s.Channel[2]),
                  static_cast<unsigned>(s.Channel[3]), static_cast<unsigned>(s.Digital & 0xF),
                  static_cast<unsigned>(s.GGA & 0xF), static_cast<unsigned>(s.OnBoardCount));
    ASSERT_EQ(rows[i], row) << "sample " << i;
    ASSERT_EQ(rows[i].substr(0, 10), " FFFFFFFF ");
    ASSERT_EQ(rows[i].substr(36, 3), " A ");
    if (s.OnBoardCount != 0) ++marks;
  }
  EXPECT_GE(marks, 4);  // a PPS mark with its count each second
}

// "DisplaySerial" and "DisplayEquip" with a Garmin-like receiver, and with
// the PC time stamps that the program sends with every buffer: after each
// buffer its serial records (the count, then the sentences) and equipment
// readings; the serial records shown are those the files hold.
struct EquipCase {
  const char* name;
  const char* gps;  // the settings file's GPS model
  const char* sim;
  const char* reading;
  bool pcTime;  // each second's record holds the stamps of its buffers, two or three
};
void PrintTo(const EquipCase& c, std::ostream* os) { *os << c.name; }

const EquipCase kEquipCases[] = {
    {"Normal", "Garmin", "gps=garmin,temperature=25", "Temperature 77 F or 25.0 C, Voltage Good", false},
    {"MissingSensor", "Garmin", "gps=garmin,temperature=missing", "Temperature 999 F or 999.0 C, Voltage Good", false},
    {"PcTimeStamps", "PcTime", "temperature=25", "Temperature 77 F or 25.0 C, Voltage Good", true},
};

class TracecmdDumps : public ::testing::TestWithParam<EquipCase> {};

TEST_P(TracecmdDumps, SerialAndEquipmentRecordsAfterEachBuffer) {
  const EquipCase& c = GetParam();
  tarlok_test::ScopedTempDir dir;
  WriteFile("run.ini", std::string("GpsModelName = ") + c.gps +
                           "\nDisplayDataText = Off\nDisplaySerial = On\nDisplayEquip = On\nOutputFileNbuffers = 2\n");
  Outcome r = RunTracecmd({"run.ini"}, {kClock, Sim(c.sim), StartThenQuitAt(8)});
  EXPECT_EQ(r.code, 0);
  // The program's own dump: "Serial: ..." and the sentences, an empty line
  // after a buffer's records; "Equipment: ..." and the reading.
  static const std::regex serial(R"(Serial: PpsEvent=(\d+), NMEA string count = (\d)\n((?:\$[^\n]*\r\n)*)\n)");
  static const std::regex equip(R"(Equipment: PpsEvent=(\d+)\n([^\n]*)\n)");
  std::vector<std::string> shown;
  int events = 0;
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), serial), end; it != end; ++it, ++events) {
    EXPECT_EQ(std::stoi((*it)[1]), events);
    const std::vector<std::string> block = Lines((*it)[3]);
    EXPECT_EQ(block.size(), static_cast<size_t>(std::stoi((*it)[2])));
    for (const std::string& s : block) shown.push_back(s + "\n");
    if (c.pcTime) {
      // A buffer lasts a little under half a second.
      EXPECT_GE(block.size(), 2u) << "second " << events;
      EXPECT_LE(block.size(), 3u) << "second " << events;
      for (const std::string& s : block) EXPECT_EQ(s.rfind("$GPZDA,", 0), 0u) << s;
    }
  }
  int readings = 0;
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), equip), end; it != end; ++it, ++readings) {
    EXPECT_EQ(std::stoi((*it)[1]), readings);
    EXPECT_EQ((*it)[2], c.reading);
  }
  EXPECT_GE(events, 6);
  EXPECT_GE(readings, 6);
  std::vector<std::string> recorded;
  RunFiles files = DataFiles();
  files.finished.insert(files.finished.end(), files.tmp.begin(), files.tmp.end());
  for (const std::string& path : files.finished) {
    const auto s = Sentences(tarlok_test::ReadDataFile(path));
    recorded.insert(recorded.end(), s.begin(), s.end());
  }
  EXPECT_EQ(shown, recorded);
  // The core's own record dumps come with them.
  EXPECT_NE(r.out.find("\nTarlokSerialStruct[0]:\n PpsEventNum = 0\n"), std::string::npos);
  EXPECT_NE(r.out.find("TarlokEquipStruct[0]:\n   PpsEventNum  = 0\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Tracecmd, TracecmdDumps, ::testing::ValuesIn(kEquipCases),
                         [](const ::testing::TestParamInfo<EquipCase>& i) { return std::string(i.param.name); });

// --- trigger ----------------------------------------------------------------------

struct TriggerCase {
  const char* name;
  const char* settings;
  const char* sim;
  const char* trail;     // K kept, D discarded, per buffer
  const char* detected;  // the line each trigger prints
};
void PrintTo(const TriggerCase& c, std::ostream* os) { *os << c.name; }

const TriggerCase kTriggerCases[] = {
    // A burst in buffer 6 (board seconds 3.0 to 3.2) keeps that buffer and
    // the next: one file of two buffers.
    {"Threshold", "TriggerType = Threshold\nTriggerThreshold = 1000\n", "signal=zero,burst=3:0.2:5000",
     "DDDDDDKKDDDDDDDD", "2021/02/08 12:34:53 Message = Amplitude exceeds threshold"},
    // Input line 2 rises at 3 s (seen by buffer 6), falls at 5 s and rises
    // again at 6 s (buffer 12): a file for each rising edge.
    {"DigitalEdge", "TriggerType = DigitalEdge\nTriggerDigitalEdgeLine = 2\nTriggerActiveEdge = Rising\n",
     "dinputs=3:4/5:0/6:4", "DDDDDDKKDDDDKKDDDD", "Digital edge detected"},
};

class TracecmdTrigger : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(TracecmdTrigger, KeepsTheTriggeredBuffersAndDiscardsTheOthers) {
  const TriggerCase& c = GetParam();
  tarlok_test::ScopedTempDir dir;
  WriteFile("run.ini", kQuiet + "OutputFileNbuffers = 2\nTriggerFilesToSave = 1\n" + c.settings);
  const int seconds = static_cast<int>(std::strlen(c.trail) * kBufferTime) + 1;
  Outcome r = RunTracecmd({"run.ini"}, {kClock, Sim(c.sim), StartThenQuitAt(seconds)});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(Trail(r.out), c.trail) << r.out;
  const size_t files = std::count(c.trail, c.trail + std::strlen(c.trail), 'K') / 2;
  EXPECT_EQ(DataFiles().finished.size(), files);
  EXPECT_TRUE(DataFiles().tmp.empty());
  size_t detected = 0;
  for (size_t at = 0; (at = r.out.find(c.detected, at)) != std::string::npos; at += 1) ++detected;
  EXPECT_GE(detected, 1u);
  // Each file holds the kept buffers: its first sample is that of the first
  // kept buffer of its run of K.
  const std::string trail = c.trail;
  size_t kept = trail.find('K');
  for (const std::string& path : DataFiles().finished) {
    const DataFileContent f = tarlok_test::ReadDataFile(path);
    EXPECT_TRUE(f.ok) << path;
    EXPECT_EQ(f.header.FirstSample, static_cast<int>(kept * kChBufPts)) << path;
    EXPECT_EQ(Samples(f).size(), 2u * kChBufPts);
    kept = trail.find('K', kept + 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Tracecmd, TracecmdTrigger, ::testing::ValuesIn(kTriggerCases),
                         [](const ::testing::TestParamInfo<TriggerCase>& i) { return std::string(i.param.name); });

// The threshold trigger's file holds the burst where the board made it: the
// samples taken from 3.0 s to 3.2 s read the burst's counts on the model's
// channels, every other sample 0.
TEST(TracecmdTriggerData, TheThresholdFileHoldsTheBurst) {
  tarlok_test::ScopedTempDir dir;
  WriteFile("run.ini", kQuiet + "OutputFileNbuffers = 2\nTriggerFilesToSave = 1\n" + kTriggerCases[0].settings);
  Outcome r = RunTracecmd({"run.ini"}, {kClock, Sim(kTriggerCases[0].sim), StartThenQuitAt(5)});
  EXPECT_EQ(r.code, 0);
  const RunFiles files = DataFiles();
  ASSERT_EQ(files.finished.size(), 1u);
  const DataFileContent f = tarlok_test::ReadDataFile(files.finished[0]);
  const std::vector<TarlokAnalogStruct> samples = Samples(f);
  ASSERT_EQ(samples.size(), 2u * kChBufPts);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Sample n is taken (n + 1) / R seconds after the start.
    const size_t n = f.header.FirstSample + i;
    const bool inBurst = n >= 390 && n <= 415;
    for (int c = 0; c < 8; ++c) {
      ASSERT_EQ(samples[i].Channel[c], inBurst && c < 4 ? 5000 : 0) << "sample " << n << " channel " << c;
    }
  }
}

// --- FIFO overflow -------------------------------------------------------------------

// Unattended, "ExitOnError" On: the overflow is logged as a warning, not
// shown, and ends the program with exit code 1. Keys are never read, so the
// scripted q at 0 s does not end the run first.
TEST(TracecmdOverflow, ExitOnErrorEndsTheRunWithCodeOne) {
  tarlok_test::ScopedTempDir dir;
  WriteFile("run.ini", kQuiet + "KeypressToRun = Off\nExitOnError = On\n");
  Outcome r = RunTracecmd({"run.ini"}, {kClock, Sim("overflow=3:2,fifo=100"), "TARLOK_KEYS=0:q"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out.find("FIFO overflow"), std::string::npos);
  EXPECT_TRUE(Logged("Warning = FIFO overflow during PC processing ..."));
  EXPECT_EQ(LogEntries().back(), "Message = Ending Tracecmd.");
  EXPECT_GE(Trail(r.out).size(), 6u);
  ExpectBoardsAtRest(r);
}

// "ExitOnError" Off: the board is stopped and started again and the
// recording goes on in a new dated directory; the file being filled at the
// overflow is finished early, and every finished file is complete; the
// buffer counter carries on.
TEST(TracecmdOverflow, RestartGoesOnRecordingWithCompleteFiles) {
  tarlok_test::ScopedTempDir dir;
  WriteFile("run.ini", kQuiet + "ExitOnError = Off\nOutputFileNbuffers = 3\n");
  Outcome r = RunTracecmd({"run.ini"}, {kClock, Sim("overflow=3:4,fifo=100"), StartThenQuitAt(13)});
  EXPECT_EQ(r.code, 0);
  ExpectBoardsAtRest(r);
  const std::string trail = Trail(r.out);
  EXPECT_EQ(trail, std::string(trail.size(), 'K'));
  EXPECT_GE(trail.size(), 16u);
  EXPECT_EQ(LogEntries(), (std::vector<std::string>{"Message = Beginning Tracecmd.",
                                                    "Message = Starting acquisition in 2021-02-08-at-12-34-50.",
                                                    "Warning = FIFO overflow during PC processing ...",
                                                    "Message = Stopping acquisition in 2021-02-08-at-12-34-50.",
                                                    "Message = Starting acquisition in 2021-02-08-at-12-34-57.",
                                                    "Message = Stopping acquisition in 2021-02-08-at-12-34-57.",
                                                    "Message = Ending Tracecmd."}));
  const RunFiles files = DataFiles();
  int before = 0, after = 0;
  for (const std::string& path : files.finished) {
    const DataFileContent f = tarlok_test::ReadDataFile(path);
    EXPECT_TRUE(f.ok) << path;
    EXPECT_EQ(fs::file_size(path), RecordBytes(f)) << path;
    (path.rfind("2021-02-08-at-12-34-50/", 0) == 0 ? before : after) += 1;
  }
  EXPECT_GE(before, 2);
  EXPECT_GE(after, 2);
  EXPECT_EQ(before + after, static_cast<int>(files.finished.size()));
  for (const std::string& tmp : files.tmp) EXPECT_EQ(tmp.rfind("2021-02-08-at-12-34-57/", 0), 0u) << tmp;
}

// A board that does not come back for the restart (pulled off the bus while
// the host was too busy to read) ends the run with exit code 1 at once, with
// the open's message: never a silent run that records nothing. The file
// being filled was finished first.
TEST(TracecmdOverflow, RestartThatCannotReopenEndsWithCodeOne) {
  tarlok_test::ScopedTempDir dir;
  WriteFile("run.ini", kQuiet + "ExitOnError = Off\nOutputFileNbuffers = 4\n");
  Outcome r = RunTracecmd({"run.ini"}, {kClock, Sim("overflow=3:2,fifo=100,unplug=4"), StartThenQuitAt(20)});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("Warning = Could not open and initialize the TARL04.  (NO DEVICE DRIVER)\n"),
            std::string::npos);
  const std::vector<std::string> log = LogEntries();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 2], "Warning = Could not open and initialize the TARL04.  (NO DEVICE DRIVER)");
  EXPECT_EQ(log.back(), "Message = Ending Tracecmd.");
  const RunFiles files = DataFiles();
  EXPECT_TRUE(files.tmp.empty());
  ASSERT_EQ(files.finished.size(), 2u);  // seven buffers: four, then three finished early
  EXPECT_EQ(Samples(tarlok_test::ReadDataFile(files.finished[1])).size(), 3u * kChBufPts);
  for (const std::string& path : files.finished) EXPECT_TRUE(tarlok_test::ReadDataFile(path).ok) << path;
}

// --- host stalls that the FIFO holds ---------------------------------------------------

struct StallCase {
  int seconds;  // the host does not read from 5 s on for this long
  bool pcTime;  // PcTime (time stamps from the PC), else a Garmin-like receiver
  bool late = false;  // the board's first sample comes at the middle of a buffer time
};
void PrintTo(const StallCase& c, std::ostream* os) {
  *os << c.seconds << (c.pcTime ? " s PcTime" : " s Garmin") << (c.late ? ", first sample late" : "");
}

class TracecmdStall : public ::testing::TestWithParam<StallCase> {};

// A host that cannot read for seconds, with a FIFO that holds what comes
// meanwhile: the run records every buffer with no message at all, with
// "ExitOnError" On; every file is complete and the samples run on across
// them. In PcTime mode the backlog read after the stall gets no more time
// stamps than the PC clock's pace allows (one per buffer time), where one
// with every buffer crowded a second of the board's serial stream.
TEST_P(TracecmdStall, RecordsEveryBufferWithoutAnError) {
  const StallCase& c = GetParam();
  tarlok_test::ScopedTempDir dir;
  WriteFile("run.ini", std::string(c.pcTime ? "" : "GpsModelName = Garmin\n") +
                           "DisplayDataText = Off\nOutputFileNbuffers = 10\nExitOnError = On\n");
  const int quit = 5 + c.seconds + 5;
  const std::string board = std::string(c.pcTime ? "gps=none" : "gps=garmin") + (c.late ? ",first=0.24" : "");
  Outcome r = RunTracecmd({"run.ini"}, {kClock, Sim(board + ",signal=pattern,overflow=5:" + std::to_string(c.seconds)),
                                        StartThenQuitAt(quit)});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(LogEntries(), (std::vector<std::string>{"Message = Beginning Tracecmd.",
                                                    "Message = Starting acquisition in 2021-02-08-at-12-34-50.",
                                                    "Message = Stopping acquisition in 2021-02-08-at-12-34-50.",
                                                    "Message = Ending Tracecmd."}));
  const std::string trail = Trail(r.out);
  EXPECT_EQ(trail, std::string(trail.size(), 'K'));
  EXPECT_GE(trail.size(), static_cast<size_t>((quit - 1) / kBufferTime));
  RunFiles files = DataFiles();
  std::vector<std::string> all = files.finished;
  all.insert(all.end(), files.tmp.begin(), files.tmp.end());
  std::vector<TarlokAnalogStruct> samples;
  size_t stamps = 0;
  for (const std::string& path : all) {
    const DataFileContent f = tarlok_test::ReadDataFile(path);
    EXPECT_EQ(f.ok, path != all.back() || files.tmp.empty()) << path;
    EXPECT_EQ(fs::file_size(path), RecordBytes(f)) << path;
    const std::vector<TarlokAnalogStruct> s = Samples(f);
    samples.insert(samples.end(), s.begin(), s.end());
    for (const std::string& n : Sentences(f)) stamps += n.rfind("$GPZDA,", 0) == 0;
  }
  ASSERT_EQ(samples.size(), trail.size() * kChBufPts);
  for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(samples[i].Channel[1], PatternValue(i, 1)) << i;
  if (c.pcTime) {
    // None while the host is stalled; about two a second otherwise.
    EXPECT_GE(stamps, static_cast<size_t>(quit - c.seconds));
    EXPECT_LE(stamps, static_cast<size_t>(quit / kBufferTime) + 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Tracecmd, TracecmdStall,
                         ::testing::Values(StallCase{3, true}, StallCase{4, true}, StallCase{8, true},
                                           StallCase{60, true}, StallCase{60, true, true}, StallCase{3, false},
                                           StallCase{4, false}, StallCase{8, false}, StallCase{60, false}),
                         [](const ::testing::TestParamInfo<StallCase>& i) {
                           return std::to_string(i.param.seconds) + "s" + (i.param.pcTime ? "PcTime" : "Garmin") +
                                  (i.param.late ? "FirstSampleLate" : "");
                         });

// The seconds of the day a PC time stamp gives ("$GPZDA,hhmmss.uuuuuu,...").
double StampSeconds(const std::string& zda) {
  int hours = 0, minutes = 0;
  double seconds = 0;
  EXPECT_EQ(std::sscanf(zda.c_str(), "$GPZDA,%2d%2d%lf,", &hours, &minutes, &seconds), 3) << zda;
  return hours * 3600.0 + minutes * 60.0 + seconds;
}

struct StampCase {
  const char* name;
  const char* sim;
  int seconds;  // of the run
};
void PrintTo(const StampCase& c, std::ostream* os) { *os << c.name; }

class TracecmdStamps : public ::testing::TestWithParam<StampCase> {};

// In PcTime mode every buffer that comes at the board's pace sends its time
// stamp, whatever the delay of the board's first sample and however its
// clock drifts: the files hold a stamp for every buffer but the last few
// (whose stamps go into the serial stream after the last buffer), and no two
// stamps lie further apart than a buffer time and a half.
TEST_P(TracecmdStamps, OneForEveryBufferAtTheBoardsPace) {
  const StampCase& c = GetParam();
  tarlok_test::ScopedTempDir dir;
  WriteFile("run.ini", "DisplayDataText = Off\nExitOnError = On\n");
  Outcome r = RunTracecmd({"run.ini"}, {kClock, Sim(std::string("gps=none,") + c.sim), StartThenQuitAt(c.seconds)});
  EXPECT_EQ(r.code, 0) << r.out;
  const std::string trail = Trail(r.out);
  EXPECT_EQ(trail, std::string(trail.size(), 'K'));
  EXPECT_GE(trail.size(), static_cast<size_t>((c.seconds - 1) / kBufferTime));
  RunFiles files = DataFiles();
  std::vector<std::string> all = files.finished;
  all.insert(all.end(), files.tmp.begin(), files.tmp.end());
  std::vector<double> stamps;
  for (const std::string& path : all)
    for (const std::string& n : Sentences(tarlok_test::ReadDataFile(path)))
      if (n.rfind("$GPZDA,", 0) == 0) stamps.push_back(StampSeconds(n));
  EXPECT_GE(stamps.size() + 3, trail.size());
  EXPECT_LE(stamps.size(), trail.size() + 1);
  for (size_t i = 1; i < stamps.size(); ++i) EXPECT_LE(stamps[i] - stamps[i - 1], 0.75) << i;
}

// A board clock a thousandth fast brings a buffer more every 500: for ten
// minutes, well past where a budget of exactly one per buffer time runs dry.
const StampCase kStampCases[] = {
    {"FirstSampleLate", "first=0.24", 60},
    {"FirstSampleLateBoardFast", "first=0.24,drift=1000", 600},
};
INSTANTIATE_TEST_SUITE_P(Tracecmd, TracecmdStamps, ::testing::ValuesIn(kStampCases),
                         [](const ::testing::TestParamInfo<StampCase>& i) { return std::string(i.param.name); });

// --- small FIFOs --------------------------------------------------------------------------

constexpr const char* kTopRate = "9765.625";
constexpr const char* kDefaultRate = "130.208333";

struct SmallFifoCase {
  const char* name;
  const char* rate;  // SamplingRate
  const char* sim;
  bool exitOnError;
  int code;
  bool overflow;  // the run sees a FIFO overflow
  size_t buffers;  // kept, at least
};
void PrintTo(const SmallFifoCase& c, std::ostream* os) { *os << c.name; }

const SmallFifoCase kSmallFifos[] = {
    // The FIFO drains into the host's queued transfers as the board makes
    // packets: any size records at the normal pace.
    {"OnePacket", kTopRate, "fifo=1", true, 0, false, 9},
    {"Of64", kTopRate, "fifo=64", true, 0, false, 9},
    {"Of256", kTopRate, "fifo=256", true, 0, false, 9},
    {"Of384", kTopRate, "fifo=384", true, 0, false, 9},
    // A second's stall fills it, and the stream breaks inside a buffer where
    // the full FIFO lost packets: that is the overflow, which restarts the
    // board or, with "ExitOnError" On, ends the run with code 1.
    {"StallRestarts", kTopRate, "fifo=256,overflow=2.1:1", false, 0, true, 6},
    {"StallEndsTheRun", kTopRate, "fifo=256,overflow=2.1:1", true, 1, true, 4},
    // The same at the default rate, where a buffer is 32 data packets.
    {"StallOf4RestartsAtTheDefaultRate", kDefaultRate, "fifo=4,overflow=2.1:1", false, 0, true, 6},
    {"StallOf16EndsTheRunAtTheDefaultRate", kDefaultRate, "fifo=16,overflow=2.1:1", true, 1, true, 4},
};

class TracecmdSmallFifo : public ::testing::TestWithParam<SmallFifoCase> {};

// At the top rate (a buffer of 2441 packets) and at the default one, with no
// message but the overflow's: the break the overflow leaves in the stream is
// no decode error, so nothing on standard output and nothing in KVDAT.ERR. Every
// finished file is complete, and within each run's folder the samples run
// on, file after file.
TEST_P(TracecmdSmallFifo, RecordsAtTheNormalPaceAndOverflowsOnlyInAStall) {
  const SmallFifoCase& c = GetParam();
  tarlok_test::ScopedTempDir dir;
  WriteFile("run.ini", std::string("SamplingRate = ") + c.rate +
                           "\nGpsModelName = None\nDisplayDataText = Off\n"
                           "OutputFileNbuffers = 2\nExitOnError = " +
                           (c.exitOnError ? "On" : "Off") + "\n");
  Outcome r = RunTracecmd({"run.ini"}, {kClock, Sim(std::string("gps=none,signal=pattern,") + c.sim),
                                        StartThenQuitAt(5)});
  EXPECT_EQ(r.code, c.code) << r.out;
  ExpectBoardsAtRest(r);
  for (const std::string& entry : LogEntries()) {
    EXPECT_EQ(entry.rfind("Error", 0), std::string::npos) << entry;
    if (entry.rfind("Warning", 0) == 0) {
      EXPECT_EQ(entry, "Warning = FIFO overflow during PC processing ...");
    }
  }
  EXPECT_EQ(Logged("Warning = FIFO overflow during PC processing ..."), c.overflow);
  EXPECT_EQ(Logged("Message = Starting acquisition in 2021-02-08-at-12-34-53."), c.overflow && c.code == 0);
  EXPECT_EQ(r.out.find("ERROR[kvdat]"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("packet demux"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists("KVDAT.ERR")) << ReadFile("KVDAT.ERR");
  const std::string trail = Trail(r.out);
  EXPECT_EQ(trail, std::string(trail.size(), 'K'));
  EXPECT_GE(trail.size(), c.buffers);
  std::string folder;
  std::vector<TarlokAnalogStruct> stream;
  for (const std::string& path : DataFiles().finished) {
    SCOPED_TRACE(path);
    const DataFileContent f = tarlok_test::ReadDataFile(path);
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(fs::file_size(path), RecordBytes(f));
    if (fs::path(path).parent_path().string() != folder) {
      folder = fs::path(path).parent_path().string();
      stream.clear();
    }
    const std::vector<TarlokAnalogStruct> s = Samples(f);
    stream.insert(stream.end(), s.begin(), s.end());
    for (size_t i = 0; i < stream.size(); ++i) ASSERT_EQ(stream[i].Channel[1], PatternValue(i, 1)) << i;
  }
  EXPECT_FALSE(DataFiles().finished.empty());
}

INSTANTIATE_TEST_SUITE_P(Tracecmd, TracecmdSmallFifo, ::testing::ValuesIn(kSmallFifos),
                         [](const ::testing::TestParamInfo<SmallFifoCase>& i) { return std::string(i.param.name); });

// --- replayed receivers -------------------------------------------------------------

struct ReplayCase {
  const char* name;
  const char* file;
  const char* sim;       // the receiver
  const char* settings;  // the GPS model
  const char* clock;     // near the capture's own time
  const char* key;       // the sentence that opens each second
  std::vector<std::string> ids;  // the sentences the model takes
};
void PrintTo(const ReplayCase& c, std::ostream* os) { *os << c.name; }

const ReplayCase kReplayCases[] = {
    {"Garmin15x", "garmin15x.log", "gps=garmin", "GpsModelName = Garmin\n",
     "TARLOK_CLOCK=virtual@2022-10-18T11:32:50Z", "GPRMC", {"GPRMC", "GPGGA", "GPGSA", "GPGSV", "GPGLL", "GPVTG"}},
    {"Oncore", "oncore.log", "gps=oncore", "GpsModelName = Oncore\n", "TARLOK_CLOCK=virtual@2005-04-08T17:12:40Z", "GPGGA",
     {"GPGGA", "GPGLL", "GPGSA", "GPGSV", "GPRMC", "GPVTG", "GPZDA"}},
    {"FireflyII", "firefly-II.log", "gps=trimble", "GpsModelName = Trimble\n",
     "TARLOK_CLOCK=virtual@2010-07-08T00:59:40Z", "GPGGA", {"GPZDA", "GPGGA", "GPGLL", "GPVTG", "GPGSA", "GPGSV", "GPRMC"}},
};

// The capture's sentences that the files hold: those of every whole second,
// from the first keyed sentence to the last (the last second stays open: the
// receiver falls silent after it), that a reader of the model takes (an id of
// its list and a valid checksum); each with its CR LF. A refused keyed
// sentence still opens its second.
std::vector<std::string> RecordedSentences(const std::string& path, const ReplayCase& c) {
  std::vector<std::string> lines;
  for (std::string line : Lines(ReadFile(path))) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '$') lines.push_back(line);
  }
  auto keyed = [&](const std::string& line) { return line.compare(1, 5, c.key) == 0; };
  const auto first = std::find_if(lines.begin(), lines.end(), keyed);
  const auto last = std::find_if(lines.rbegin(), lines.rend(), keyed).base() - 1;
  std::vector<std::string> kept;
  for (auto it = first; it < last; ++it) {
    const std::string& line = *it;
    const size_t star = line.rfind('*');
    if (star == std::string::npos || star + 3 != line.size()) continue;
    if (std::find(c.ids.begin(), c.ids.end(), line.substr(1, 5)) == c.ids.end()) continue;
    unsigned sum = 0;
    for (size_t i = 1; i < star; ++i) sum ^= static_cast<unsigned char>(line[i]);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum);
    if (line.substr(star + 1) == hex) kept.push_back(line + "\r\n");
  }
  return kept;
}

class TracecmdReplay : public ::testing::TestWithParam<ReplayCase> {};

// A real receiver's capture replayed: the run records every buffer (nothing
// stalls on the receiver's own sentences), and the files' serial records hold
// the capture's sentences that the model takes, in order, each once.
TEST_P(TracecmdReplay, FilesHoldTheCapturesSentences) {
  const ReplayCase& c = GetParam();
  tarlok_test::ScopedTempDir dir;
  const std::string capture = std::string(TARLOK_FIXTURES_DIR) + "/nmea/" + c.file;
  WriteFile("run.ini", std::string(c.settings) + "DisplayDataText = Off\nOutputFileNbuffers = 4\n");
  const int seconds = 40;  // longer than every capture
  Outcome r = RunTracecmd({"run.ini"}, {c.clock, Sim(std::string(c.sim) + ",nmea=" + capture), StartThenQuitAt(seconds)});
  EXPECT_EQ(r.code, 0) << r.out;
  ExpectBoardsAtRest(r);
  const std::string trail = Trail(r.out);
  EXPECT_EQ(trail, std::string(trail.size(), 'K'));
  EXPECT_GE(trail.size(), static_cast<size_t>(seconds / kBufferTime) - 1);
  RunFiles files = DataFiles();
  files.finished.insert(files.finished.end(), files.tmp.begin(), files.tmp.end());
  std::vector<std::string> recorded;
  for (const std::string& path : files.finished) {
    const auto s = Sentences(tarlok_test::ReadDataFile(path));
    recorded.insert(recorded.end(), s.begin(), s.end());
  }
  const std::vector<std::string> expected = RecordedSentences(capture, c);
  ASSERT_GT(expected.size(), 20u);
  EXPECT_EQ(recorded, expected);
}

INSTANTIATE_TEST_SUITE_P(Tracecmd, TracecmdReplay, ::testing::ValuesIn(kReplayCases),
                         [](const ::testing::TestParamInfo<ReplayCase>& i) { return std::string(i.param.name); });

// --- keys and stop requests -----------------------------------------------------------

struct KeyCase {
  const char* name;
  const char* keys;  // TARLOK_KEYS; "": the keys come from standard input
  size_t buffers;    // at least
  size_t most;       // at most
  const char* input = nullptr;  // standard input's text; nullptr: /dev/null
  const char* sim = "1";
  int code = 0;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

const KeyCase kKeyCases[] = {
    // y clears the trigger signal and goes on; any other key quits.
    {"YGoesOnOtherKeysQuit", "0:enter,2:y,5:x", 9, 10},
    {"QuitAtOnce", "0:enter,2:x", 3, 4},
    // Once the script's last key has been read, every key read gives Ctrl-C:
    // a y that ends the script ends the run too.
    {"YEndingTheScript", "0:enter,2:y", 3, 4},
    {"CtrlCAtThePrompt", "0:ctrl-c", 0, 0},
    // Standard input that ends before the start key (a run from cron, nohup
    // or a service) can never start the run: an error that names
    // KeypressToRun = Off, exit code 1, and no acquisition started or
    // stopped. A Ctrl-C read from standard input is the key, not its end;
    // input that ends after the start key changes nothing: the run goes on,
    // here until SIGTERM 5 s into it.
    {"InputEndedBeforeTheStartKey", "", 0, 0, nullptr, "1", 1},
    {"KeyScriptEndedBeforeTheStartKey", " ", 0, 0},  // blanks: a script with no key
    {"CtrlCFromStandardInput", "", 0, 0, "\x03"},
    {"InputEndedAfterTheStartKey", "", 9, 10, "\r", "sigterm=5"},
};

const std::string kNoStartKey =
    "Error = Standard input ended before the start key, so no key can start the run. Set KeypressToRun = Off to "
    "record unattended.";

class TracecmdKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(TracecmdKeys, EndTheRunAsTheySay) {
  const KeyCase& c = GetParam();
  tarlok_test::ScopedTempDir dir;
  WriteFile("run.ini", kQuiet);
  if (c.input) WriteFile("input.txt", c.input);
  Outcome r = Child("tracecmd", {"run.ini"}, {kClock, Sim(c.sim), std::string("TARLOK_KEYS=") + c.keys}, 0,
                    c.input ? "input.txt" : "/dev/null")
                  .Finish();
  EXPECT_EQ(r.code, c.code) << r.out;
  const std::string trail = Trail(r.out);
  EXPECT_GE(trail.size(), c.buffers) << trail;
  EXPECT_LE(trail.size(), c.most) << trail;
  const std::vector<std::string> log = LogEntries();
  EXPECT_EQ(log.back(), "Message = Ending Tracecmd.");
  EXPECT_EQ(Logged("Message = Starting acquisition in 2021-02-08-at-12-34-50."), c.most > 0);
  // The board was open: closed with the stop's line, unless no key could start the run.
  const bool stopped = std::any_of(log.begin(), log.end(), [](const std::string& e) {
    return e.rfind("Message = Stopping acquisition", 0) == 0;
  });
  EXPECT_EQ(stopped, c.code == 0);
  EXPECT_EQ(Logged(kNoStartKey), c.code == 1);
  EXPECT_EQ(r.out.find(kNoStartKey) != std::string::npos, c.code == 1) << r.out;
  ExpectBoardsAtRest(r);
}

INSTANTIATE_TEST_SUITE_P(Tracecmd, TracecmdKeys, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });

// Ctrl-C, SIGTERM and SIGHUP end an unattended run as a quit key does: exit
// code 0, the board stopped and closed, "Ending Tracecmd." logged; the file
// being filled stays as it is, its whole buffers in it, without an end record.
TEST(TracecmdStop, SignalsEndTheRunCleanlyAndLeaveTheFileBeingFilled) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    tarlok_test::ScopedTempDir dir;
    WriteFile("run.ini", kQuiet + "KeypressToRun = Off\nOutputFileNbuffers = 100000\n");
    Child child("tracecmd", {"run.ini"}, {kClock, Sim("1")});
    ASSERT_TRUE(child.ReadUntil("Nbuffer 02 -> Wavix.tmp\n"));
    child.Signal(sig);
    Outcome r = child.Finish();
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos);
    EXPECT_EQ(r.out.find("Error"), std::string::npos);
    ExpectBoardsAtRest(r);
    const std::vector<std::string> log = LogEntries();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "Message = Stopping acquisition in 2021-02-08-at-12-34-50.");
    EXPECT_EQ(log.back(), "Message = Ending Tracecmd.");
    const RunFiles files = DataFiles();
    EXPECT_TRUE(files.finished.empty());
    ASSERT_EQ(files.tmp.size(), 1u);
    const DataFileContent f = tarlok_test::ReadDataFile(files.tmp[0]);
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(fs::file_size(files.tmp[0]), RecordBytes(f));
    EXPECT_EQ(Samples(f).size(), Trail(r.out).size() * kChBufPts);
  }
}

// A closed standard output (a pipe into `head` that has read its lines)
// ends an unattended run as SIGTERM does: exit code 0, the board stopped and
// closed, "Ending Tracecmd." logged, no error; and nothing recorded is lost:
// the finished files are complete and, with the file being filled, hold
// every sample from the first on, once and in order.
TEST(TracecmdStop, AClosedOutputEndsTheRunAsSigtermDoes) {
  tarlok_test::ScopedTempDir dir;
  // The default sample dump: every sample is printed.
  WriteFile("run.ini", "GpsModelName = Garmin\nKeypressToRun = Off\nOutputFileNbuffers = 3\n");
  Child child("tracecmd", {"run.ini"}, {kClock, Sim("signal=pattern")});
  ASSERT_TRUE(child.CloseOutputOnce("Buffer[0000000007], Nbuffer 01 -> Wavix.tmp\n"));
  Outcome r = child.Finish();
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.code, 0);
  ExpectBoardsAtRest(r);
  const std::vector<std::string> log = LogEntries();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "Message = Stopping acquisition in 2021-02-08-at-12-34-50.");
  EXPECT_EQ(log.back(), "Message = Ending Tracecmd.");
  for (const std::string& entry : log) EXPECT_EQ(entry.find("Error"), std::string::npos) << entry;
  const RunFiles files = DataFiles();
  ASSERT_GE(files.finished.size(), 2u);
  EXPECT_LE(files.tmp.size(), 1u);
  std::vector<std::string> all = files.finished;
  all.insert(all.end(), files.tmp.begin(), files.tmp.end());
  std::vector<TarlokAnalogStruct> samples;
  for (size_t k = 0; k < all.size(); ++k) {
    SCOPED_TRACE(all[k]);
    const DataFileContent f = tarlok_test::ReadDataFile(all[k]);
    EXPECT_EQ(f.ok, k < files.finished.size());  // only the one being filled has no end record
    EXPECT_EQ(fs::file_size(all[k]), RecordBytes(f));
    const std::vector<TarlokAnalogStruct> more = Samples(f);
    samples.insert(samples.end(), more.begin(), more.end());
  }
  ASSERT_GE(samples.size(), 8u * kChBufPts);
  for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(samples[i].Channel[1], PatternValue(i, 1)) << i;
}

// A signal while a read waits for data, the board silent (nodata=) or the
// host stalled (overflow=): the stop ends the wait and the run cleanly, exit
// code 0, and the log holds the stop and the ending but no read error (nor
// does KvTarlok.err); the file being filled keeps its whole buffers.
TEST(TracecmdStop, ASignalWhileAReadWaitsLogsNoError) {
  for (const char* gap : {"nodata=5:60", "overflow=5:60"}) {
    SCOPED_TRACE(gap);
    tarlok_test::ScopedTempDir dir;
    WriteFile("run.ini", kQuiet + "KeypressToRun = Off\nOutputFileNbuffers = 100\n");
    // The board sends SIGTERM 7 s into the run, 2 s into the wait.
    Outcome r = RunTracecmd({"run.ini"}, {kClock, Sim(std::string("gps=garmin,") + gap + ",sigterm=7")});
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
    ExpectBoardsAtRest(r);
    EXPECT_EQ(LogEntries(), (std::vector<std::string>{"Message = Beginning Tracecmd.",
                                                      "Message = Starting acquisition in 2021-02-08-at-12-34-50.",
                                                      "Message = Stopping acquisition in 2021-02-08-at-12-34-50.",
                                                      "Message = Ending Tracecmd."}));
    EXPECT_NE(ReadFile("Wavix.log").find("12:34:57 Message = Stopping acquisition"), std::string::npos);
    EXPECT_FALSE(fs::exists("KvTarlok.err"));
    const RunFiles files = DataFiles();
    ASSERT_EQ(files.tmp.size(), 1u);
    const DataFileContent f = tarlok_test::ReadDataFile(files.tmp[0]);
    EXPECT_EQ(fs::file_size(files.tmp[0]), RecordBytes(f));
    EXPECT_EQ(Samples(f).size(), Trail(r.out).size() * kChBufPts);
    EXPECT_GE(Trail(r.out).size(), 9u);
  }
}

// A signal while a board that never answers is being opened (its recovery
// ladder would wait for 44 s): the open gives up at once, and the log holds
// the stop as the stop it is, in one line without a hint of a failed open;
// exit code 0, the board closed. The signal is pending as the program
// starts, so the open's first wait sees it.
TEST(TracecmdStop, ASignalDuringTheOpenIsLoggedAsTheStop) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    tarlok_test::ScopedTempDir dir;
    WriteFile("run.ini", kQuiet + "KeypressToRun = Off\n");
    Outcome r = Child("tracecmd", {"run.ini"}, {kClock, Sim("gps=none,wedge=forever")}, sig).Finish();
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 0) << r.out;
    ExpectBoardsAtRest(r);
    EXPECT_EQ(LogEntries(), (std::vector<std::string>{"Message = Beginning Tracecmd.",
                                                      "Message = Stop requested while opening the TARL04.",
                                                      "Message = Ending Tracecmd."}));
    const std::string log = ReadFile("Wavix.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
    EXPECT_EQ(r.out.find("Check power"), std::string::npos) << r.out;
  }
}

// On a terminal: Enter starts the run, Ctrl-C typed during it (the
// terminal's interrupt) ends it with 0, and the terminal is left in its line
// mode with echo. An empty TARLOK_KEYS is no key script: the keys still come
// from the terminal.
TEST(TracecmdStop, CtrlCOnTheTerminalEndsTheRunAndRestoresIt) {
  for (const bool emptyKeys : {false, true}) {
    SCOPED_TRACE(emptyKeys ? "TARLOK_KEYS=" : "no TARLOK_KEYS");
    tarlok_test::ScopedTempDir dir;
    WriteFile("run.ini", kQuiet);
    std::vector<std::string> env{kClock, "TARLOK_SIM=1"};
    if (emptyKeys) env.push_back("TARLOK_KEYS=");
    tarlok_test::TerminalOutcome r = tarlok_test::RunOnTerminal(
        "tracecmd", {"run.ini"}, env, {{"Press ENTER to start", "\r"}, {"Nbuffer 01 -> Wavix.tmp", "\x03"}});
    ASSERT_TRUE(r.started);
    ASSERT_TRUE(r.modesBefore & ICANON);
    EXPECT_TRUE(WIFEXITED(r.status)) << r.out;
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.out;
    EXPECT_NE(r.out.find("Nbuffer 01 -> Wavix.tmp"), std::string::npos) << r.out;
    EXPECT_EQ(r.modesAfter, r.modesBefore);
    EXPECT_EQ(LogEntries().back(), "Message = Ending Tracecmd.");
  }
}

// Through a pipe the output comes line by line as it is printed (the sample
// dump included), never cut inside a line; and without report=1 nothing is
// written on standard error.
TEST(TracecmdOutput, ComesLineByLineThroughAPipe) {
  tarlok_test::ScopedTempDir dir;
  WriteFile("run.ini", "GpsModelName = Garmin\n");
  Outcome r = RunTracecmd({"run.ini"}, {kClock, "TARLOK_SIM=model=TARL08", StartThenQuitAt(120)});
  EXPECT_EQ(r.code, 0);
  EXPECT_GT(r.out.size(), 200000u);
  EXPECT_EQ(r.cutReads, 0);
  EXPECT_EQ(r.err, "");
}

// --- output taken away, and two recorders in one folder ----------------------------

const std::string kBegin = "Message = Beginning Tracecmd.";
const std::string kEnd = "Message = Ending Tracecmd.";
std::string Starting(const std::string& at) { return "Message = Starting acquisition in 2021-02-08-at-" + at + "."; }
std::string Stopping(const std::string& at) { return "Message = Stopping acquisition in 2021-02-08-at-" + at + "."; }

const std::string kFolder = "2021-02-08-at-12-34-50";

// Every file a run left below the working directory (data files, Wavix.tmp
// files, those moved away too) is whole, and holds consecutive samples of
// the pattern signal from the one its header names as its first; channel 3
// is either the pattern too or the constant 777 throughout. The samples
// they hold in all, and the files named "<name>.N".
struct FileCheck {
  size_t samples = 0;
  std::vector<std::string> suffixed;
};
FileCheck CheckEveryFile() {
  FileCheck check;
  static const std::regex suffixed(R"(.*\.(dat|tmp)\.\d+$)");
  static const std::regex data(R"(.*\.dat(\.\d+)?$)");
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    const std::string path = entry.path().lexically_relative(".").string();
    if (std::regex_match(path, suffixed)) check.suffixed.push_back(path);
    const bool finished = std::regex_match(path, data);
    if (!finished && entry.path().filename() != "Wavix.tmp") continue;
    SCOPED_TRACE(path);
    const DataFileContent f = tarlok_test::ReadDataFile(path);
    EXPECT_EQ(f.ok, finished);
    EXPECT_EQ(fs::file_size(path), RecordBytes(f));
    const std::vector<TarlokAnalogStruct> samples = Samples(f);
    EXPECT_EQ(samples.size() % kChBufPts, 0u);
    const bool constant = !samples.empty() && samples[0].Channel[3] == 777;
    size_t wrong = 0;  // the first sample out of place
    for (; wrong < samples.size(); ++wrong) {
      const std::uint64_t at = static_cast<std::uint64_t>(f.header.FirstSample) + wrong;
      if (samples[wrong].Channel[1] != PatternValue(at, 1) ||
          samples[wrong].Channel[3] != (constant ? 777 : PatternValue(at, 3)))
        break;
    }
    EXPECT_EQ(wrong, samples.size());
    check.samples += samples.size();
  }
  return check;
}

// A run's output taken away while it records: the board stops the program
// at 4.2 s, between two buffers (the third file then holds buffers 6 and 7
// in Wavix.tmp); the test takes the folder or the file away and lets the
// program go on. The next buffer says so in the log (and on the console),
// with where it went when that can be told; a folder is made again under
// its name, and the run records to its end, every buffer kept. Only the
// buffers of a Wavix.tmp that was removed are missing; the files after the
// change take the numbers after its.
struct TakeAwayCase {
  const char* name;
  void (*take)();
  std::vector<std::string> said;  // logged between the start and the stop; "@": the working folder
  size_t lost;                    // buffers that no file holds any more
};
void PrintTo(const TakeAwayCase& c, std::ostream* os) { *os << c.name; }

const TakeAwayCase kTakeAwayCases[] = {
    {"FolderMoved",
     [] {
       fs::create_directory("archive");
       fs::rename(kFolder, "archive/" + kFolder);
     },
     {"Warning = Directory " + kFolder + " is gone (No such file or directory): it was moved to @/archive/" +
          kFolder + ".",
      "Warning = Wavix.tmp of " + kFolder + "/00000002.dat, with 2 buffers from Buffer[0000000006], went with it "
      "to @/archive/" + kFolder + "/Wavix.tmp.",
      "Message = Directory " + kFolder + " created; recording resumes."},
     0},
    {"FolderRemoved", [] { fs::remove_all(kFolder); },
     {"Warning = Directory " + kFolder + " is gone (No such file or directory).",
      "Warning = Wavix.tmp of " + kFolder + "/00000002.dat, with 2 buffers from Buffer[0000000006], went with it "
      "and is lost.",
      "Message = Directory " + kFolder + " created; recording resumes."},
     8},  // the two finished files went with it too
    {"TmpRemoved", [] { fs::remove(kFolder + "/Wavix.tmp"); },
     {"Warning = Wavix.tmp of " + kFolder + "/00000002.dat, with 2 buffers from Buffer[0000000006], is gone (No "
      "such file or directory): those buffers are lost."},
     2},
};

class TracecmdTakenAway : public ::testing::TestWithParam<TakeAwayCase> {};

TEST_P(TracecmdTakenAway, IsSaidAndTheRunRecordsToItsEnd) {
  const TakeAwayCase& c = GetParam();
  tarlok_test::ScopedTempDir dir;
  WriteFile("run.ini", kQuiet + "KeypressToRun = Off\nExitOnError = Off\nOutputFileNbuffers = 3\n");
  Child child("tracecmd", {"run.ini"}, {kClock, Sim("signal=pattern,sigstop=4.2,sigterm=14")});
  ASSERT_TRUE(child.WaitUntilStopped());
  c.take();
  child.Signal(SIGCONT);
  const Outcome r = child.Finish();
  EXPECT_EQ(r.code, 0);
  ExpectBoardsAtRest(r);
  const std::string trail = Trail(r.out);
  EXPECT_EQ(trail, std::string(trail.size(), 'K'));
  EXPECT_GE(trail.size(), 27u);
  std::vector<std::string> log{kBegin, Starting("12-34-50")};
  for (std::string line : c.said) {
    for (size_t at; (at = line.find('@')) != std::string::npos;) line.replace(at, 1, fs::current_path().string());
    if (line.rfind("Warning = ", 0) == 0) {
      EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line;
    }
    log.push_back(line);
  }
  log.insert(log.end(), {Stopping("12-34-50"), kEnd});
  EXPECT_EQ(LogEntries(), log);
  const FileCheck files = CheckEveryFile();
  EXPECT_EQ(files.samples, (trail.size() - c.lost) * kChBufPts);
  EXPECT_EQ(files.suffixed, std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(kFolder + "/00000002.dat"));
  EXPECT_TRUE(fs::exists(kFolder + "/00000003.dat"));
}

INSTANTIATE_TEST_SUITE_P(Tracecmd, TracecmdTakenAway, ::testing::ValuesIn(kTakeAwayCases),
                         [](const ::testing::TestParamInfo<TakeAwayCase>& i) { return std::string(i.param.name); });

// Two recorders started together in one folder, one board each (board 1's
// channel 3 reads 777): each takes a dated folder of its own, the second
// one the next second's, in which it starts; so each folder holds one
// board's consecutive samples, and nothing is saved as "<name>.N". Each
// board stops its program at 2 s until both have: both are alive when the
// other takes its folder, whichever comes first.
TEST(TracecmdTwoRecorders, EachTakesAFolderOfItsOwn) {
  tarlok_test::ScopedTempDir dir;
  const std::string boards = "TARLOK_SIM=signal=pattern,sigstop=2,sigterm=10;"
                             "signal=pattern,signal.3=constant,offset.3=777,sigstop=2,sigterm=10,report=1";
  for (const char* board : {"0", "1"})
    WriteFile(std::string("board") + board + ".ini",
              kQuiet + "KeypressToRun = Off\nOutputFileNbuffers = 3\nAtodDriverName = KvTarlok" + board + "\n");
  Child first("tracecmd", {"board0.ini"}, {kClock, boards});
  Child second("tracecmd", {"board1.ini"}, {kClock, boards});
  ASSERT_TRUE(first.WaitUntilStopped());
  ASSERT_TRUE(second.WaitUntilStopped());
  first.Signal(SIGCONT);
  second.Signal(SIGCONT);
  size_t kept = 0;
  for (Child* child : {&first, &second}) {
    const Outcome r = child->Finish();
    EXPECT_EQ(r.code, 0);
    ExpectBoardsAtRest(r);
    const std::string trail = Trail(r.out);
    EXPECT_EQ(trail, std::string(trail.size(), 'K'));
    EXPECT_GE(trail.size(), 18u);
    kept += trail.size();
  }
  const std::vector<std::string> log = LogEntries();
  EXPECT_EQ(std::count(log.begin(), log.end(),
                       "Warning = Directory " + kFolder + " is held by another recorder: this run records in "
                       "2021-02-08-at-12-34-51."),
            1);
  EXPECT_EQ(std::count(log.begin(), log.end(), Starting("12-34-50")), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), Starting("12-34-51")), 1);
  const FileCheck files = CheckEveryFile();
  EXPECT_EQ(files.samples, kept * kChBufPts);
  EXPECT_EQ(files.suffixed, std::vector<std::string>{});
  // One board in each folder.
  for (const char* folder : {"2021-02-08-at-12-34-50", "2021-02-08-at-12-34-51"}) {
    std::vector<int> boardOf;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::vector<TarlokAnalogStruct> s = Samples(tarlok_test::ReadDataFile(entry.path().string()));
      if (!s.empty()) boardOf.push_back(s[0].Channel[3] == 777 ? 1 : 0);
    }
    ASSERT_GE(boardOf.size(), 6u) << folder;
    EXPECT_EQ(std::count(boardOf.begin(), boardOf.end(), boardOf[0]), static_cast<long>(boardOf.size())) << folder;
  }
}

// Every file of the working folder but the log, with its size and a hash of
// its contents.
std::vector<std::string> FolderBesidesTheLog() {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(".")) {
    if (entry.path().filename() == "Wavix.log") continue;
    const std::string text = ReadFile(entry.path());
    files.push_back(entry.path().filename().string() + " " + std::to_string(text.size()) + " " +
                    std::to_string(std::hash<std::string>{}(text)));
  }
  std::sort(files.begin(), files.end());
  return files;
}

// With Single naming one Wavix.dat is kept in the working folder: a second
// recorder there ends before it opens a board (it has none: an open would
// fail with its own message), with exit code 1 and a message that names the
// folder and says what to do. It writes nothing there but its lines in
// Wavix.log: the first one's report stays, not the second's settings. The
// first records on, its files its board's.
TEST(TracecmdTwoRecorders, WithSingleNamingTheSecondEndsWithItsMessage) {
  tarlok_test::ScopedTempDir dir;
  const std::string single = kQuiet + "KeypressToRun = Off\nOutputFileNaming = Single\n";
  WriteFile("first.ini", single + "OutputFileNbuffers = 3\n");
  WriteFile("second.ini", single + "OutputFileNbuffers = 7\nAtodDriverName = KvTarlok1\n");
  Child first("tracecmd", {"first.ini"}, {kClock, Sim("signal=pattern,sigstop=2,sigterm=10")});
  ASSERT_TRUE(first.WaitUntilStopped());
  const std::vector<std::string> folder = FolderBesidesTheLog();
  const std::string report = ReadFile("Wavix.rpt");
  const std::string logBefore = ReadFile("Wavix.log");
  ASSERT_NE(report.find("      OutputFileNbuffers = 3\n"), std::string::npos);
  const Outcome second = RunTracecmd({"second.ini"}, {kClock});
  EXPECT_EQ(ReadFile("Wavix.rpt"), report);
  EXPECT_EQ(FolderBesidesTheLog(), folder);
  const std::string logAfter = ReadFile("Wavix.log");
  EXPECT_EQ(logAfter.substr(0, logBefore.size()), logBefore);
  first.Signal(SIGCONT);
  const Outcome r = first.Finish();
  const std::string error = "Error = Another recorder is recording in " + fs::current_path().string() +
                            ": give each recorder its own working folder.";
  EXPECT_EQ(second.code, 1);
  EXPECT_NE(second.out.find("2021/02/08 12:34:50 " + error + "\n"), std::string::npos) << second.out;
  EXPECT_EQ(second.out.find("Waiting"), std::string::npos);
  EXPECT_EQ(r.code, 0);
  ExpectBoardsAtRest(r);
  // The first run's later files are saved as Wavix.dat.1, ..., each said.
  std::vector<std::string> log = LogEntries();
  const auto saved = std::remove_if(log.begin(), log.end(), [](const std::string& e) {
    return e.rfind("Warning = Rename failed.  File ./Wavix.dat already exists.  Wavix.tmp saved as ./Wavix.dat.", 0) == 0;
  });
  const long laterFiles = log.end() - saved;
  log.erase(saved, log.end());
  EXPECT_EQ(log, (std::vector<std::string>{kBegin, "Message = Starting acquisition in current working directory.",
                                           error, kEnd,
                                           "Message = Stopping acquisition in current working directory.", kEnd}));
  const std::string trail = Trail(r.out);
  EXPECT_GE(trail.size(), 18u);
  const FileCheck files = CheckEveryFile();
  EXPECT_EQ(files.samples, trail.size() * kChBufPts);
  EXPECT_EQ(static_cast<long>(files.suffixed.size()), laterFiles);
  EXPECT_TRUE(fs::exists("Wavix.dat"));
}

// A run started in the second of the run before it (the one ended, the next
// started at once: both clocks read 12:34:50 at their start): the second
// leaves the folder of the first as it is, records in the next second's,
// starts in that second and says so. No file of either is saved as ".dat.N",
// so with ExitOnError On neither ends on its files.
TEST(TracecmdTwoRecorders, OneStartedInTheSecondOfTheOneBeforeRecordsInAFolderOfItsOwn) {
  tarlok_test::ScopedTempDir dir;
  WriteFile("run.ini", kQuiet + "KeypressToRun = Off\nOutputFileNbuffers = 1\nExitOnError = On\n");
  size_t kept = 0;
  for (int run = 0; run < 2; ++run) {
    const Outcome r = RunTracecmd({"run.ini"}, {kClock, Sim("signal=pattern,sigterm=4")});
    EXPECT_EQ(r.code, 0) << run;
    ExpectBoardsAtRest(r);
    const std::string trail = Trail(r.out);
    EXPECT_EQ(trail, std::string(trail.size(), 'K'));
    EXPECT_GE(trail.size(), 6u);
    kept += trail.size();
  }
  const std::vector<std::string> log = LogEntries();
  EXPECT_EQ(log, (std::vector<std::string>{kBegin, Starting("12-34-50"), Stopping("12-34-50"), kEnd, kBegin,
                                           "Warning = Directory " + kFolder + " holds files of an earlier run: this "
                                           "run records in 2021-02-08-at-12-34-51.",
                                           Starting("12-34-51"), Stopping("12-34-51"), kEnd}));
  const FileCheck files = CheckEveryFile();
  EXPECT_EQ(files.samples, kept * kChBufPts);
  EXPECT_EQ(files.suffixed, std::vector<std::string>{});
}

// --- board faults ------------------------------------------------------------------

// What one run with a fault gives: its exit code, its log entries in order,
// and the text standard output ends with ("": not checked).
struct FaultOutcome {
  int code;
  std::vector<std::string> log;
  std::string shownLast;
};

struct FaultCase {
  const char* name;
  std::string sim;
  FaultOutcome exitOnErrorOn, exitOnErrorOff;
  size_t buffers;   // kept buffers, at least
  bool continuous;  // the stream loses nothing: every sample once and in order
  bool brokenCapture = false;  // replays capture.log, a receiver's capture with broken sentences
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// A run that records until the quit key.
FaultOutcome Recorded(const std::string& at) { return {0, {kBegin, Starting(at), Stopping(at), kEnd}, ""}; }
// An open that fails: exit code 1 after the open's message.
FaultOutcome OpenFails(const std::string& at, const std::string& why) {
  const std::string warning = "Warning = Could not open and initialize the TARL04.  (" + why + ")";
  return {1, {kBegin, warning, kEnd},
          "2021/02/08 12:" + at + " " + warning + "\nCheck power and cable.  Run Drvscan showall to check driver.\n"};
}
// A packet the decoder refuses ends the run with the reader's error.
FaultOutcome PacketRefused() {
  const std::string error = "Error = KvTarlokConvertPackets failed with error # 30: BAD DATA PACKET (ANALOG) SANITY.";
  return {1, {kBegin, Starting("12-34-50"), error, Stopping("12-34-50"), kEnd}, "2021/02/08 12:34:53 " + error + "\n"};
}
// A stream read that times out 30 s into the run ends it with the reader's error.
FaultOutcome ReadTimesOut() {
  const std::string error = "Error = KvTarlokGetDataAsPackets failed with error # 38: READ RESULTS FAILED.";
  return {1, {kBegin, Starting("12-34-50"), error, Stopping("12-34-50"), kEnd}, "2021/02/08 12:35:20 " + error + "\n"};
}
const std::string kOverflow = "Warning = FIFO overflow during PC processing ...";
// A FIFO overflow with ExitOnError On ends the run with code 1; with Off the
// board restarts at `at` and the run records on in a new directory.
FaultOutcome OverflowEnds() { return {1, {kBegin, Starting("12-34-50"), kOverflow, Stopping("12-34-50"), kEnd}, ""}; }
FaultOutcome OverflowRestarts(const std::string& at) {
  return {0, {kBegin, Starting("12-34-50"), kOverflow, Stopping("12-34-50"), Starting(at), Stopping(at), kEnd}, ""};
}

// A receiver whose seconds overflow their serial records: with ExitOnError
// On the run ends with the reader's error 72, after one warning of the cause
// seen (a marked second that brought more than seven, with what the model
// takes; or, before the board has marked any second, that the receiver does
// not send what the model expects); with it Off the surplus is dropped, the
// warning logged (the one that the receiver does not send what the model
// expects, once its sentences stay unmarked), and the run records on.
std::string Capture(const std::string& file) {
  return "gps=garmin,signal=pattern,nmea=" + std::string(TARLOK_FIXTURES_DIR) + "/nmea/" + file;
}
const std::string kLongSecond =
    "Warning = GPS receiver sent more than 7 NMEA sentences in a second: 7 dropped, the first 7 kept. GpsModelName = "
    "Garmin takes $GPRMC, then up to 6 of $GPGGA $GPGSA $GPGSV $GPGLL $GPVTG.";
const std::string kNoRmc =
    "Warning = GPS receiver does not match GpsModelName = Garmin: it sends no $GPRMC, the sentence that opens each "
    "second. Garmin expects $GPRMC, then up to 6 of $GPGGA $GPGSA $GPGSV $GPGLL $GPVTG.";
const std::string kGarminTakes =
    "Warning = GPS receiver sent more than 7 NMEA sentences in a second. GpsModelName = Garmin takes $GPRMC, then up "
    "to 6 of $GPGGA $GPGSA $GPGSV $GPGLL $GPVTG.";
FaultOutcome TooMany(const std::string& at, const std::vector<std::string>& before) {
  const std::string error = "Error = KvTarlokConvertPackets failed with error # 72: TOO MANY NMEA MESSAGES, SERIAL "
                            "PARSE BUFFER FULL.";
  std::vector<std::string> log{kBegin, Starting("12-34-50")};
  log.insert(log.end(), before.begin(), before.end());
  log.insert(log.end(), {error, Stopping("12-34-50"), kEnd});
  return {1, log, "2021/02/08 12:" + at + " " + error + "\n"};
}
FaultOutcome RecordedWarned(const std::string& warning) {
  return {0, {kBegin, Starting("12-34-50"), warning, Stopping("12-34-50"), kEnd}, ""};
}

const FaultCase kFaultCases[] = {
    {"NoFault", "signal=pattern", Recorded("12-34-50"), Recorded("12-34-50"), 120, true},
    // A wedged status reply: the open climbs its ladder of resets until the
    // board answers, and the run records from then on.
    {"WedgedUntilPortReset", "signal=pattern,wedge=portreset", Recorded("12-35-01"), Recorded("12-35-01"), 95, true},
    {"WedgedUntilPowerCycle", "signal=pattern,wedge=powercycle", Recorded("12-35-13"), Recorded("12-35-13"), 70, true},
    {"WedgedUntilBoardReset", "signal=pattern,wedge=boardreset", Recorded("12-35-24"), Recorded("12-35-24"), 50, true},
    {"WedgedForever", "wedge=forever", OpenFails("35:34", "POWER IS TOO LOW FOR OPEN"),
     OpenFails("35:34", "POWER IS TOO LOW FOR OPEN"), 0, true},
    {"ShortStatusReply", "statuslen=3", OpenFails("34:54", "POWER IS TOO LOW FOR OPEN"),
     OpenFails("34:54", "POWER IS TOO LOW FOR OPEN"), 0, true},
    {"EmptyStatusReply", "statuslen=0", OpenFails("35:34", "POWER IS TOO LOW FOR OPEN"),
     OpenFails("35:34", "POWER IS TOO LOW FOR OPEN"), 0, true},
    {"BadSupply", "supply=bad", OpenFails("34:54", "POWER IS TOO LOW FOR OPEN"),
     OpenFails("34:54", "POWER IS TOO LOW FOR OPEN"), 0, true},
    {"StuckBusy", "busy=forever", OpenFails("34:54", "BAD CALIBRATION"), OpenFails("34:54", "BAD CALIBRATION"), 0, true},
    // Packet 200 comes in the seventh buffer, after two finished files.
    {"DroppedPacket", "signal=pattern,drop=200", PacketRefused(), PacketRefused(), 6, true},
    {"WrongNibble", "signal=pattern,badseq=200", PacketRefused(), PacketRefused(), 6, true},
    {"UnknownPacketType", "signal=pattern,badtype=200", PacketRefused(), PacketRefused(), 6, true},
    // The host too busy to read for two seconds: the FIFO overflows. Nothing
    // is shown; ExitOnError On ends the run with code 1, Off restarts the
    // board and records on in a new directory.
    {"FifoOverflow", "signal=pattern,overflow=3:2,fifo=100", OverflowEnds(), OverflowRestarts("12-34-55"), 7, false},
    // The host too busy to read for longer than the pipe's 10 s time-out: its
    // late read gets the FIFO's backlog at once, and the run goes on as for
    // a short stall.
    {"LongHostStall", "signal=pattern,overflow=20:15,fifo=512", OverflowEnds(), OverflowRestarts("12-35-25"), 40,
     false},
    // A board that sends nothing for longer than the time-out: the read
    // times out and the run ends with the reader's error.
    {"BoardSendsNothing", "signal=pattern,nodata=20:15", ReadTimesOut(), ReadTimesOut(), 40, true},
    {"CaptureWithBrokenSentences", "gps=garmin,signal=pattern,nmea=capture.log", Recorded("12-34-50"),
     Recorded("12-34-50"), 120, true, true},
    // The capture's 20th second (from 12:35:09) holds 14 sentences; the two
    // receivers' captures, which have no second the board marks, come as
    // one stream from the first PPS on, too many for one second before a
    // second PPS could show that they stay unmarked: with ExitOnError On no
    // second has been marked when their error 72 comes.
    {"LongSecond", Capture("garmin-long-second.log"), TooMany("35:10", {kGarminTakes}), RecordedWarned(kLongSecond),
     40, true},
    {"ReceiverWithoutRmc", Capture("gga-gsa-zda.log"), TooMany("34:51", {kNoRmc}), RecordedWarned(kNoRmc), 3, true},
    {"ReceiverWithGnTalkerIds", Capture("gn-talker.log"), TooMany("34:52", {kNoRmc}), RecordedWarned(kNoRmc), 4,
     true},
    // Eight sentences before the first RMC, as a start in the middle of a
    // second brings them: with ExitOnError On they are too many for the
    // group before the first mark, and the run ends before an RMC came; with
    // it Off they are dropped, and every later second is recorded.
    {"ReceiverWithLeadIn", Capture("garmin-lead-in.log"), TooMany("34:51", {kNoRmc}), Recorded("12-34-50"), 3, true},
};

// garmin15x.log with some of its sentences broken: a wrong checksum, cut in
// the middle, made far too long, and lines of junk between them. Gives the
// capture and the sentences of it that a reader takes whole (with CR LF).
std::vector<std::string> WriteBrokenCapture(const std::string& path) {
  std::string text;
  std::vector<std::string> whole;
  int k = 0;
  for (std::string line : Lines(ReadFile(std::string(TARLOK_FIXTURES_DIR) + "/nmea/garmin15x.log"))) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '$') {
      switch (++k % 6) {
        case 1: line[line.size() - 1] = line.back() == '0' ? '1' : '0'; break;
        case 3: line.resize(line.size() / 2); break;
        case 5: line.insert(7, 100, 'A'); break;
        case 4: text += "junk \x7f\x01 without a start\r\n"; [[fallthrough]];
        default: whole.push_back(line + "\r\n");
      }
    }
    text += line + "\r\n";
  }
  WriteFile(path, text);
  return whole;
}

class TracecmdFaults : public ::testing::TestWithParam<std::tuple<FaultCase, bool>> {};

// Each fault of the board, with ExitOnError On and Off: the exit code, the
// log and the message the fault gives, the board left at rest, and every data
// file on disk complete and readable: the finished ones numbered from 0 in
// each directory with their end records, the one being filled at the end
// (the only one) with whole records, and together every kept buffer's samples, once and in order
// when the stream lost nothing.
TEST_P(TracecmdFaults, EndAsTheFaultSaysWithEveryDataFileWhole) {
  const auto& [c, exitOnError] = GetParam();
  tarlok_test::ScopedTempDir dir;
  std::vector<std::string> whole;
  if (c.brokenCapture) whole = WriteBrokenCapture("capture.log");
  WriteFile("run.ini", kQuiet + "OutputFileNbuffers = 3\nExitOnError = " + (exitOnError ? "On" : "Off") + "\n");
  Outcome r = RunTracecmd({"run.ini"}, {kClock, Sim(c.sim), StartThenQuitAt(60)});
  const FaultOutcome& want = exitOnError ? c.exitOnErrorOn : c.exitOnErrorOff;
  EXPECT_EQ(r.code, want.code) << r.out;
  EXPECT_EQ(LogEntries(), want.log);
  if (!want.shownLast.empty()) {
    ASSERT_GE(r.out.size(), want.shownLast.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - want.shownLast.size()), want.shownLast);
  }
  EXPECT_EQ(r.out.find("FIFO overflow"), std::string::npos);
  // The decoder's lines (KVDAT.ERR, echoed) come with a refused stream only:
  // the break an overflow leaves in the stream is the overflow.
  const bool refused = std::any_of(want.log.begin(), want.log.end(), [](const std::string& e) {
    return e.find("KvTarlokConvertPackets failed") != std::string::npos;
  });
  EXPECT_EQ(fs::exists("KVDAT.ERR"), refused);
  EXPECT_EQ(r.out.find("ERROR[kvdat]") != std::string::npos, refused);
  ExpectBoardsAtRest(r);

  const std::string trail = Trail(r.out);
  EXPECT_EQ(trail, std::string(trail.size(), 'K'));
  EXPECT_GE(trail.size(), c.buffers);
  const RunFiles files = DataFiles();
  EXPECT_EQ(files.finished.empty() && files.tmp.empty(), trail.empty());
  // Only the last file of the run may be left unfinished.
  EXPECT_LE(files.tmp.size(), 1u);
  // Each directory: its finished files in order, then the one being filled.
  std::vector<std::string> all = files.finished;
  all.insert(all.end(), files.tmp.begin(), files.tmp.end());
  std::stable_sort(all.begin(), all.end(), [](const std::string& a, const std::string& b) {
    return fs::path(a).parent_path() < fs::path(b).parent_path();
  });
  size_t samples = 0;
  std::vector<std::string> sentences;
  std::string directory;
  int number = 0;
  std::vector<TarlokAnalogStruct> stream;
  auto checkStream = [&] {
    for (size_t i = 0; c.continuous && i < stream.size(); ++i) {
      const std::uint64_t first = static_cast<std::uint32_t>(stream[0].Channel[0]) / 8;
      ASSERT_EQ(stream[i].Channel[1], PatternValue(first + i, 1)) << directory << " sample " << i;
    }
    stream.clear();
  };
  for (const std::string& path : all) {
    SCOPED_TRACE(path);
    const std::string parent = fs::path(path).parent_path().string();
    if (parent != directory) {
      checkStream();
      directory = parent;
      number = 0;
    }
    const DataFileContent f = tarlok_test::ReadDataFile(path);
    EXPECT_EQ(std::string(f.header.Magic, 4), "KVKV");
    EXPECT_EQ(fs::file_size(path), RecordBytes(f));
    if (fs::path(path).filename() == "Wavix.tmp") {
      EXPECT_FALSE(f.ok);
      EXPECT_EQ(path, all.back());
    } else {
      char name[16];
      std::snprintf(name, sizeof name, "%08d.dat", number++);
      EXPECT_EQ(fs::path(path).filename(), name);
      EXPECT_TRUE(f.ok);
    }
    const std::vector<TarlokAnalogStruct> s = Samples(f);
    samples += s.size();
    stream.insert(stream.end(), s.begin(), s.end());
    const std::vector<std::string> n = Sentences(f);
    sentences.insert(sentences.end(), n.begin(), n.end());
  }
  checkStream();
  EXPECT_EQ(samples, trail.size() * kChBufPts);
  if (c.brokenCapture) {
    EXPECT_GE(sentences.size(), 15u);
    for (const std::string& n : sentences) EXPECT_NE(std::find(whole.begin(), whole.end(), n), whole.end()) << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Tracecmd, TracecmdFaults,
                         ::testing::Combine(::testing::ValuesIn(kFaultCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<FaultCase, bool>>& i) {
                           return std::string(std::get<0>(i.param).name) +
                                  (std::get<1>(i.param) ? "ExitOnErrorOn" : "ExitOnErrorOff");
                         });

}  // namespace
