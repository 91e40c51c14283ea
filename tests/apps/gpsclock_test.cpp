// Black-box tests of the GPS clock program: they run the built gpsclock as a
// user would, against the simulated board and under the virtual clock (set in
// the child's environment), and check its standard output and exit code.

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/apps/program_run.h"
#include "tests/support/test_support.h"

namespace {

const std::string kBanner = "Tarlok Gpsclock Rev {2021/02/08}\n\n";
// The virtual clock every run starts from, unless a test says otherwise.
const std::string kClock = "TARLOK_CLOCK=virtual@2021-02-08T12:34:50Z";

// A TARLOK_SIM setting with the test hook that makes the program report, on
// standard error, in which state it leaves each simulated board.
std::string Sim(const std::string& items) { return "TARLOK_SIM=" + items + ",report=1"; }

using tarlok_test::Child;
using tarlok_test::Lines;
using tarlok_test::Outcome;

Outcome RunGpsclock(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  return tarlok_test::RunProgram("gpsclock", args, env);
}

// The sentences of the last block of sentences printed (the block before the
// last empty line), each without its CR.
std::vector<std::string> LastBlock(const std::string& out) {
  std::vector<std::string> lines = Lines(out);
  std::vector<std::string> block;
  size_t i = lines.size();
  while (i > 0 && lines[i - 1].empty()) --i;  // the trailing empty line(s)
  while (i > 0 && !lines[i - 1].empty() && lines[i - 1][0] == '$') {
    std::string s = lines[--i];
    if (!s.empty() && s.back() == '\r') s.pop_back();
    block.insert(block.begin(), s);
  }
  return block;
}

// Field n (0 = the sentence id, without "$") of a sentence.
std::string Field(const std::string& sentence, int n) {
  size_t start = sentence.rfind('$', 0) == 0 ? 1 : 0;
  for (int i = 0; i < n; ++i) {
    start = sentence.find_first_of(",*", start);
    if (start == std::string::npos) return "";
    ++start;
  }
  return sentence.substr(start, sentence.find_first_of(",*", start) - start);
}

// Seconds since 1970 of an RMC sentence's date and time (whole seconds).
double RmcSeconds(const std::string& rmc) {
  const std::string t = Field(rmc, 1), d = Field(rmc, 9);
  std::tm tm{};
  tm.tm_hour = std::stoi(t.substr(0, 2));
  tm.tm_min = std::stoi(t.substr(2, 2));
  tm.tm_sec = std::stoi(t.substr(4, 2));
  tm.tm_mday = std::stoi(d.substr(0, 2));
  tm.tm_mon = std::stoi(d.substr(2, 2)) - 1;
  tm.tm_year = 100 + std::stoi(d.substr(4, 2));
  return static_cast<double>(timegm(&tm));
}

std::string SetLine(double seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "Set PC time to %4d/%02d/%02d %02d:%02d:%02d\n", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

std::string ClockLine(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "gpsclock: clock reads %.6f\n", seconds);
  return text;
}

void ExpectBoardsAtRest(const Outcome& r) { tarlok_test::ExpectBoardsAtRest("gpsclock", r); }

std::string UsageText(const std::string& reason) {
  return kBanner + "ERROR: Command line usage : " + reason + " \n\n ... Gpsclock /? for help\n";
}

// A capture file for the simulated receiver to replay: the sentences given
// (without "$", "*hh" and line end), with their checksums.
void WriteCapture(const std::string& path, const std::vector<std::string>& bodies) {
  std::ofstream out(path, std::ios::binary);
  out << "# Name: made-up capture\n";
  for (const std::string& body : bodies) {
    unsigned x = 0;
    for (unsigned char c : body) x ^= c;
    char sum[8];
    std::snprintf(sum, sizeof sum, "*%02X", x);
    out << "$" << body << sum << "\r\n";
  }
}

// --- command line -------------------------------------------------------------

struct ArgCase {
  const char* name;
  std::vector<std::string> args;
  const char* reason;  // usage-error text
};
void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }

const ArgCase kArgCases[] = {
    {"FiveArguments", {"g2", "forever", "0x01", "KvTarlok1", "/?"}, "too many command line arguments"},
    {"SetWithDefaultSource", {"set"}, "Set PC time not allowed when PC is time source (g1)"},
    {"SetWithG1", {"g1", "set"}, "Set PC time not allowed when PC is time source (g1)"},
    {"ForeverAndSet", {"g2", "forever", "set"}, "Choose forever or set, but not both"},
    {"ByteTooLarge", {"0x100"}, "invalid User Config Byte, must be 0x00 to 0xFF"},
    {"ByteFullWord", {"0xFFFFFFFF"}, "invalid User Config Byte, must be 0x00 to 0xFF"},
    {"ByteBeyond64Bits", {"0x1000000000000000000000001"}, "invalid User Config Byte, must be 0x00 to 0xFF"},
    {"ByteWithoutDigits", {"0x"}, "invalid User Config Byte, must be 0x00 to 0xFF"},
    {"TwoBytes", {"0x00", "0x05"}, "multiple 0x.. User Config Bytes"},
    {"NotHex", {"0x1G"}, "unknown argument > 0x1G"},
    {"DriverTwoDigits", {"KvTarlok10"}, "unknown argument > KvTarlok10"},
    {"DriverLowerCase", {"kvtarlok3"}, "unknown argument > kvtarlok3"},
    {"TwoDrivers", {"KvTarlok1", "KvTarlok2"}, "multiple driver arguments"},
    {"TwoForever", {"forever", "forever"}, "multiple \"forever\" arguments"},
    {"TwoSet", {"g2", "set", "set"}, "multiple \"set\" arguments"},
    {"TwoSources", {"g1", "g3"}, "multiple \"gn\" time sources"},
    {"UnknownSource", {"g4"}, "unknown argument > g4"},
    {"KeywordCase", {"Forever"}, "unknown argument > Forever"},
    {"PercentIsText", {"%s%n%x"}, "unknown argument > %s%n%x"},
};

class GpsclockArguments : public ::testing::TestWithParam<ArgCase> {};

TEST_P(GpsclockArguments, RefusedBeforeTheBoardIsOpened) {
  const ArgCase& c = GetParam();
  tarlok_test::ScopedTempDir dir;
  Outcome r = RunGpsclock(c.args, {kClock, "TARLOK_SIM=1"});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, UsageText(c.reason));
}

INSTANTIATE_TEST_SUITE_P(Gpsclock, GpsclockArguments, ::testing::ValuesIn(kArgCases),
                         [](const ::testing::TestParamInfo<ArgCase>& i) { return std::string(i.param.name); });

// No argument, "/?", "-h" and "--help" (each wherever it stands) show the
// same help.
TEST(GpsclockHelp, NoArgumentAndTheHelpFlagsShowTheHelp) {
  tarlok_test::ScopedTempDir dir;
  const std::vector<std::vector<std::string>> argLists = {
      {}, {"/?"}, {"g2", "/?", "bogus"}, {"-h"}, {"--help"}, {"forever", "-h", "bogus"}, {"g3", "--help"}};
  for (const auto& args : argLists) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Outcome r = RunGpsclock(args, {kClock});
    EXPECT_EQ(r.code, 0);
    ASSERT_EQ(r.out.rfind(kBanner, 0), 0u);
    std::vector<std::string> lines = Lines(r.out.substr(kBanner.size()));
    ASSERT_GT(lines.size(), 20u);
    const std::string usage = "USAGE: Gpsclock [gn] [forever] [set] [0xUC] [driver] [/?]";
    EXPECT_EQ(lines[2], usage + std::string(70 - usage.size(), ' '));
    int rows = 0;
    for (const std::string& line : lines) {
      if (line.find("   ->  ") != std::string::npos) {
        ++rows;  // the time-source rows keep their own width
      } else {
        EXPECT_EQ(line.size(), 70u) << "[" << line << "]";
      }
    }
    EXPECT_EQ(rows, 3);
    EXPECT_NE(r.out.find("\n    g2   ->  GARMIN   ( NMEA = RMC, GGA )           " "        \n"), std::string::npos);
  }
}

// --- summary and the open ---------------------------------------------------------

struct SummaryCase {
  const char* name;
  std::vector<std::string> args;
  const char* sim;
  const char* summary;
};
void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }

const SummaryCase kSummaryCases[] = {
    {"DefaultsWithoutBoard", {"forever"}, "",
     "             DriverName:  KvTarlok0\n"
     "            TarlokModel:  TARL04\n"
     "               GpsModel:  PcTime\n"
     "            UserCfgByte:  0x00\n"
     "                    Run:  forever\n"
     "            Set PC Time:  no\n"},
    {"GarminLowerX", {"g2", "0x1F"}, "",
     "             DriverName:  KvTarlok0\n"
     "            TarlokModel:  TARL04\n"
     "               GpsModel:  Garmin\n"
     "            UserCfgByte:  0x1F\n"
     "                    Run:  until first valid time\n"
     "            Set PC Time:  no\n"},
    {"TrimbleUpperXOtherDriver", {"0X1f", "set", "KvTarlok3", "g3"}, "TARLOK_SIM=device=0",
     "             DriverName:  KvTarlok3\n"
     "            TarlokModel:  TARL04\n"
     "               GpsModel:  Trimble\n"
     "            UserCfgByte:  0x1F\n"
     "                    Run:  until first valid time\n"
     "            Set PC Time:  yes\n"},
};

class GpsclockNoBoard : public ::testing::TestWithParam<SummaryCase> {};

// The summary shows what the arguments chose; with no board under that name
// the open fails with its text and exit code 2.
TEST_P(GpsclockNoBoard, SummaryThenOpenError) {
  const SummaryCase& c = GetParam();
  tarlok_test::ScopedTempDir dir;
  std::vector<std::string> env{kClock};
  if (c.sim[0]) env.push_back(c.sim);
  Outcome r = RunGpsclock(c.args, env);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, kBanner + "  Gpsclock runtime summary ... \n\n" + c.summary + "\n" +
                       "ERROR: KvTarlokOpen error: NO DEVICE DRIVER \n\n");
}

INSTANTIATE_TEST_SUITE_P(Gpsclock, GpsclockNoBoard, ::testing::ValuesIn(kSummaryCases),
                         [](const ::testing::TestParamInfo<SummaryCase>& i) {
                           return std::string(i.param.name);
                         });

TEST(GpsclockEnvironment, BadSettingIsAnErrorOnStandardError) {
  tarlok_test::ScopedTempDir dir;
  for (const char* bad : {"TARLOK_CLOCK=sometimes", "TARLOK_KEYS=soon:q"}) {
    Outcome r = RunGpsclock({"g2"}, {bad, bad[7] == 'C' ? "TARLOK_KEYS=" : kClock.c_str()});
    EXPECT_EQ(r.code, 2) << bad;
    EXPECT_NE(r.err.find(std::string(bad).substr(0, std::string(bad).find('='))), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "") << bad;
  }
}

// --- runs on the simulated board ---------------------------------------------------

struct FirstValidCase {
  const char* name;
  std::vector<std::string> args;
  const char* sim;
  std::vector<std::string> ids;  // sentence ids of the last block printed
};
void PrintTo(const FirstValidCase& c, std::ostream* os) { *os << c.name; }

const FirstValidCase kFirstValidCases[] = {
    {"GarminG2", {"g2"}, "gps=garmin", {"GPRMC", "GPGGA"}},
    {"TrimbleG3", {"g3"}, "gps=trimble", {"GPGGA", "GPZDA"}},
    {"PcTimeG1", {}, "gps=none", {"GPZDA"}},
    {"SevenSentencesFit", {"g2"}, "gps=garmin,extra=5",
     {"GPRMC", "GPGGA", "GPGSA", "GPGSA", "GPGSA", "GPGSA", "GPGSA"}},
};

class GpsclockFirstValid : public ::testing::TestWithParam<FirstValidCase> {};

// Without forever the run ends when the second after the first valid one
// begins: the valid second's sentences are the last block, followed by the
// empty line that opened the next second.
TEST_P(GpsclockFirstValid, EndsAfterTheFirstValidSecond) {
  const FirstValidCase& c = GetParam();
  tarlok_test::ScopedTempDir dir;
  std::vector<std::string> args = c.args;
  if (args.empty()) args.push_back("g1");
  Outcome r = RunGpsclock(args, {kClock, Sim(c.sim)});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("Acquisition starting ... \n\n"), std::string::npos);
  ASSERT_GE(r.out.size(), 3u);
  EXPECT_EQ(r.out.substr(r.out.size() - 3), "\r\n\n");
  std::vector<std::string> block = LastBlock(r.out);
  ASSERT_EQ(block.size(), c.ids.size()) << r.out;
  for (size_t i = 0; i < block.size(); ++i) EXPECT_EQ(Field(block[i], 0), c.ids[i]) << block[i];
  EXPECT_EQ(r.out.find("Set PC time"), std::string::npos);
  ExpectBoardsAtRest(r);
}

INSTANTIATE_TEST_SUITE_P(Gpsclock, GpsclockFirstValid, ::testing::ValuesIn(kFirstValidCases),
                         [](const ::testing::TestParamInfo<FirstValidCase>& i) {
                           return std::string(i.param.name);
                         });

// g2 set: the clock is set once, to the valid second's GPS time plus one
// second, and the (virtual) clock then reads exactly that time; also with a
// receiver past the end of 32-bit seconds (2038-01-19 03:14:07).
TEST(GpsclockSet, SetsTheClockToTheFirstValidTimePlusOneSecond) {
  for (const std::string& clock : {kClock, std::string("TARLOK_CLOCK=virtual@2039-03-01T10:00:00Z")}) {
    SCOPED_TRACE(clock);
    tarlok_test::ScopedTempDir dir;
    // q at 30 seconds ends a run that never sets the clock.
    Outcome r = RunGpsclock({"g2", "set"}, {clock, Sim("gps=garmin"), "TARLOK_KEYS=30:q"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("            Set PC Time:  yes\n"), std::string::npos);
    std::vector<std::string> block = LastBlock(r.out.substr(0, r.out.find("Set PC time")));
    ASSERT_FALSE(block.empty()) << r.out;
    ASSERT_EQ(Field(block[0], 0), "GPRMC");
    const double expected = RmcSeconds(block[0]) + 1.0;
    EXPECT_EQ(r.out.substr(r.out.size() - SetLine(expected).size()), SetLine(expected)) << r.out;
    EXPECT_NE(r.err.find(ClockLine(expected)), std::string::npos) << r.err;
    ExpectBoardsAtRest(r);
  }
}

struct ReplayCase {
  const char* name;
  const char* file;
  const char* source;
  const char* gps;
  double firstValid;  // the capture's first valid second
  const char* clock;  // near the capture's time: the set then moves the clock a little only
};
void PrintTo(const ReplayCase& c, std::ostream* os) { *os << c.name; }

const ReplayCase kReplayCases[] = {
    // The sentences before the first GGA (an RMC of 17:12:44 among them) come
    // before the first PPS block: printed, never parsed.
    {"OncoreG3", "oncore.log", "g3", "oncore", 1112980365.0,
     "TARLOK_CLOCK=virtual@2005-04-08T17:12:00Z"},  // 2005-04-08 17:12:45
    // Each second also holds GSA, GSV and proprietary sentences.
    {"Garmin15xG2", "garmin15x.log", "g2", "garmin", 1666092778.0,
     "TARLOK_CLOCK=virtual@2022-10-18T11:32:00Z"},  // 2022-10-18 11:32:58
};

class GpsclockReplay : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(GpsclockReplay, SetsTheClockFromTheCapturesFirstValidTime) {
  const ReplayCase& c = GetParam();
  tarlok_test::ScopedTempDir dir;
  const std::string sim =
      Sim(std::string("gps=") + c.gps + ",nmea=" + TARLOK_FIXTURES_DIR + "/nmea/" + c.file);
  Outcome r = RunGpsclock({c.source, "set"}, {c.clock, sim});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find(SetLine(c.firstValid + 1.0)), std::string::npos) << r.out;
  EXPECT_NE(r.err.find(ClockLine(c.firstValid + 1.0)), std::string::npos) << r.err;
  ExpectBoardsAtRest(r);
}

INSTANTIATE_TEST_SUITE_P(Gpsclock, GpsclockReplay, ::testing::ValuesIn(kReplayCases),
                         [](const ::testing::TestParamInfo<ReplayCase>& i) {
                           return std::string(i.param.name);
                         });

// A GPS time whose next second lies beyond what the clock can hold (after
// 9999-12-31 23:59:59): the set fails, which is reported as a run-time error
// (not as success), after the board has been stopped and closed.
TEST(GpsclockSet, FailedSetIsARuntimeError) {
  tarlok_test::ScopedTempDir dir;
  const std::string capture = dir.path() + "/y9999.log";
  const char* fix = ",4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
  WriteCapture(capture, {std::string("GPGGA,235959.00") + fix, "GPZDA,235959.00,31,12,9999,00,00",
                         std::string("GPGGA,235959.00") + fix});
  Outcome r = RunGpsclock({"g3", "set"}, {kClock, Sim("gps=trimble,nmea=" + capture), "TARLOK_KEYS=30:q"});
  EXPECT_EQ(r.code, 2) << r.out;
  const std::string error = "ERROR: KvSetPcTime error.  Could not set PC time (";
  const size_t at = r.out.rfind(error);
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - 4), ") \n\n");
  EXPECT_GT(r.out.size(), at + error.size() + 4);  // a reason is given
  EXPECT_EQ(r.out.find("Set PC time to"), std::string::npos);
  EXPECT_EQ(LastBlock(r.out.substr(0, at)).at(0).substr(0, 17), "$GPGGA,235959.00,");
  EXPECT_EQ(r.err.find("clock reads"), std::string::npos);
  ExpectBoardsAtRest(r);
}

// An eighth sentence in one second, or before the first PPS block, ends the
// run with the too-many error after the board was stopped and closed.
TEST(GpsclockRun, EightSentencesEndTheRun) {
  tarlok_test::ScopedTempDir dir;
  const std::string capture = dir.path() + "/leading.log";
  const std::string gga = "GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
  const std::string rmc = "GPRMC,123520.00,A,4807.038,N,01131.000,E,000.0,000.0,040721,003.1,W";
  WriteCapture(capture, {gga, gga, gga, gga, gga, gga, gga, gga, rmc, gga});
  const std::string tail = "ERROR: Too many NMEA messages per second, expecting 2, got at least 7 \n\n";
  for (const std::string& sim : {Sim("gps=garmin,extra=6"), Sim("gps=garmin,nmea=" + capture)}) {
    Outcome r = RunGpsclock({"g2"}, {kClock, sim});
    EXPECT_EQ(r.code, 2) << sim;
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << sim;
    ExpectBoardsAtRest(r);
  }
}

// A board pulled off the bus during the run: the failed read is a run-time
// error, and the stop on the way out, which cannot reach the board, says
// nothing.
TEST(GpsclockRun, AnUnpluggedBoardEndsTheRunWithTheReadErrorOnly) {
  tarlok_test::ScopedTempDir dir;
  Outcome r = RunGpsclock({"g2", "forever"}, {kClock, Sim("gps=garmin,unplug=5")});
  EXPECT_EQ(r.code, 2);
  const std::string tail = "\nERROR: KvTarlokGetDataAsPackets error: 38 \n\n";
  ASSERT_GE(r.out.size(), tail.size()) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
  EXPECT_EQ(r.out.find("requested"), std::string::npos) << r.out;
}

// g1 forever: a PC-time sentence goes out in the first round and then only
// when more than a second has passed; the board hands them back as ZDA
// sentences, which are printed. q ends the run, another key only says how.
TEST(GpsclockRun, PcTimeAtMostOnceASecondUntilQ) {
  tarlok_test::ScopedTempDir dir;
  Outcome r = RunGpsclock({"forever"}, {kClock, Sim("1"), "TARLOK_KEYS=2:x,8:q"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("Acquisition starting.  Press q to abort ... \n\n"), std::string::npos);
  const std::string tail = "\n ... Keypress 'q' abort ... \n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  size_t hint = r.out.find("To abort press q ... \n");
  EXPECT_NE(hint, std::string::npos);
  EXPECT_EQ(r.out.find("To abort press q ... \n", hint + 1), std::string::npos);

  std::vector<double> stamps;
  for (const std::string& line : Lines(r.out)) {
    if (line.rfind("$GPZDA,", 0) != 0) continue;
    const std::string t = Field(line, 1);
    stamps.push_back(std::stoi(t.substr(0, 2)) * 3600 + std::stoi(t.substr(2, 2)) * 60 + std::stod(t.substr(4)));
    EXPECT_EQ(Field(line, 2) + Field(line, 3) + Field(line, 4), "08022021") << line;
  }
  ASSERT_GE(stamps.size(), 5u) << r.out;
  EXPECT_LT(stamps[0], 12 * 3600 + 34 * 60 + 55.0);  // the first round sends at once
  for (size_t i = 1; i < stamps.size(); ++i) {
    EXPECT_GT(stamps[i] - stamps[i - 1], 1.0);
    EXPECT_LT(stamps[i] - stamps[i - 1], 1.3);
  }
  ExpectBoardsAtRest(r);
}

// Ctrl-C (as SIGINT, or read as a key), SIGTERM, SIGHUP (the terminal went
// away) and a closed standard output (0 here: a pipe into `head` that has
// read its lines) end a run as q does: the board stopped and closed, exit
// code 0, no error.
TEST(GpsclockRun, InterruptsEndTheRunCleanly) {
  tarlok_test::ScopedTempDir dir;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, 0}) {
    Child child("gpsclock", {"forever"}, {kClock, Sim("1")});
    if (sig != 0) {
      ASSERT_TRUE(child.ReadUntil("$GPZDA"));
      child.Signal(sig);
    } else {
      ASSERT_TRUE(child.CloseOutputOnce("$GPZDA"));
    }
    Outcome r = child.Finish();
    EXPECT_TRUE(r.exited) << sig;
    EXPECT_EQ(r.code, 0) << sig;
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << sig;
    ExpectBoardsAtRest(r);
  }
  Outcome r = RunGpsclock({"g2", "forever"}, {kClock, Sim("1"), "TARLOK_KEYS=3:ctrl-c"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.find("To abort press"), std::string::npos);
  ExpectBoardsAtRest(r);
}

// A signal while a board that never answers is being opened (the recovery
// ladder would go on for 44 s) ends the program at once, as q does: no open
// error, the board closed, exit code 0. The signal is pending as the program
// starts, so it arrives before the open and the open's first wait sees it.
TEST(GpsclockRun, ASignalDuringAWedgedOpenEndsTheProgramCleanly) {
  tarlok_test::ScopedTempDir dir;
  const std::string summaryEnd = "Set PC Time:  no\n\n";
  Outcome wedged = RunGpsclock({"g2"}, {kClock, Sim("wedge=forever")});
  EXPECT_EQ(wedged.code, 2);
  EXPECT_NE(wedged.out.find(summaryEnd + "ERROR: KvTarlokOpen error: "), std::string::npos) << wedged.out;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    Outcome r = Child("gpsclock", {"g2"}, {kClock, Sim("wedge=forever")}, sig).Finish();
    EXPECT_TRUE(r.exited) << sig;
    EXPECT_EQ(r.code, 0) << sig;
    ASSERT_GE(r.out.size(), summaryEnd.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - summaryEnd.size()), summaryEnd) << sig << r.out;
    ExpectBoardsAtRest(r);
  }
}

// A key script that forgets its ending key still ends the run: after its last
// key every key read gives Ctrl-C.
TEST(GpsclockRun, TheEndOfAKeyScriptEndsTheRun) {
  tarlok_test::ScopedTempDir dir;
  Outcome r = RunGpsclock({"g2", "forever"}, {kClock, Sim("gps=garmin"), "TARLOK_KEYS=2:enter"});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.code, 0);
  const std::string hint = "To abort press q ... \n";
  ASSERT_GE(r.out.size(), hint.size());
  EXPECT_EQ(r.out.substr(r.out.size() - hint.size()), hint);  // Enter, then Ctrl-C at once
  ExpectBoardsAtRest(r);
}

// Through a pipe the output comes line by line as it is printed, not in
// blocks at the end: no read of the pipe ever ends inside a line.
TEST(GpsclockOutput, ComesLineByLineThroughAPipe) {
  tarlok_test::ScopedTempDir dir;
  Outcome r = RunGpsclock({"g2", "forever"}, {kClock, "TARLOK_SIM=gps=garmin", "TARLOK_KEYS=120:q"});
  EXPECT_EQ(r.code, 0);
  EXPECT_GT(r.out.size(), 8192u);  // more than a block of output
  EXPECT_EQ(r.cutReads, 0);
}

// The state reports are test hooks: without report=1 the program writes
// nothing on standard error. With it, boards are named by their device
// numbers, as the setting and the driver names number them.
TEST(GpsclockOutput, ReportsOnlyWhenAskedForAndNamedAsTheUserNamesTheBoards) {
  tarlok_test::ScopedTempDir dir;
  Outcome plain = RunGpsclock({"g2", "set"}, {kClock, "TARLOK_SIM=gps=garmin"});
  EXPECT_EQ(plain.code, 0);
  EXPECT_EQ(plain.err, "");
  Outcome r = RunGpsclock({"g2", "KvTarlok4"}, {kClock, Sim("gps=garmin,device=3,boards=2")});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.err,
            "gpsclock: simulated device 3: streaming 0, open files 0\n"
            "gpsclock: simulated device 4: streaming 0, open files 0\n");
}

// --- on a terminal ------------------------------------------------------------------

struct TerminalCase {
  const char* name;
  std::vector<std::string> args;
  const char* sim;
  const char* typed;  // typed once the run has started ("" types nothing)
  int code;
};
void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

const TerminalCase kTerminalCases[] = {
    {"Help", {"/?"}, "TARLOK_SIM=1", "", 0},
    {"UsageError", {"0x"}, "TARLOK_SIM=1", "", 1},
    {"KeyQ", {"g2", "forever"}, "TARLOK_SIM=1", "q", 0},
    {"CtrlC", {"g2", "forever"}, "TARLOK_SIM=1", "\x03", 0},
    {"RuntimeError", {"g2"}, "TARLOK_SIM=gps=garmin,extra=6", "", 2},
};

class GpsclockTerminal : public ::testing::TestWithParam<TerminalCase> {};

// Run on a terminal, the program reads its keys from it (q, and Ctrl-C as the
// terminal's interrupt) and leaves it in its line mode with echo on every way
// out.
TEST_P(GpsclockTerminal, KeysFromTheTerminalAndItsModeRestored) {
  const TerminalCase& c = GetParam();
  tarlok_test::ScopedTempDir dir;
  tarlok_test::TerminalOutcome r =
      tarlok_test::RunOnTerminal("gpsclock", c.args, {kClock, c.sim}, {{"$GPRMC", c.typed}});
  ASSERT_TRUE(r.started);
  ASSERT_TRUE(r.modesBefore & ICANON);
  EXPECT_TRUE(WIFEXITED(r.status)) << r.out;
  EXPECT_EQ(WEXITSTATUS(r.status), c.code) << r.out;
  EXPECT_TRUE(r.modesAfter & ICANON);
  EXPECT_TRUE(r.modesAfter & ECHO);
  EXPECT_EQ(r.modesAfter, r.modesBefore);
  if (std::strcmp(c.typed, "q") == 0) {
    EXPECT_NE(r.out.find(" ... Keypress 'q' abort ... "), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Gpsclock, GpsclockTerminal, ::testing::ValuesIn(kTerminalCases),
                         [](const ::testing::TestParamInfo<TerminalCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
