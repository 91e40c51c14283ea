// The built program on a real X server, the way a user starts it: its
// window maps with its title and it ends cleanly, with exit code 0, on the
// window manager's close message and on Ctrl-C, SIGTERM and SIGHUP; scripted
// keys run it, change the bits shown and stop it. And started from a
// terminal on no display at all: what it says before any window.

#include <signal.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "tests/apps/program_run.h"
#include "tests/support/kvdat_reading.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb_run.h"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// A private runtime folder for the program's single-instance lock.
std::string RuntimeFolder(const tarlok_test::ScopedTempDir& dir) {
  const std::string runtime = dir.path() + "/run";
  std::filesystem::create_directory(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  return runtime;
}

TEST(TracewinProcess, OpensOnAnXServerAndEndsOnTheCloseMessage) {
  tarlok_test::ScopedTempDir dir;  // the program's working directory
  const std::string runtime = RuntimeFolder(dir);
  const tarlok_test::XvfbRun r = tarlok_test::runWindowUnderXvfb(
      TARLOK_BIN_DIR "/tracewin", {},
      "Traceapp WavixSetupDefault.ini - Stopped (Ctrl+R to run) - Showing 12 bits",
      {"TARLOK_DIALOGS=log", "TARLOK_CLOCK=virtual@2021-02-08T12:34:56Z", "TARLOK_SIM=1",
       "XDG_RUNTIME_DIR=" + runtime});
  ASSERT_TRUE(r.ran) << "xvfb-run is missing (Debian package xvfb)";
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // The work area of the 1024 x 768 screen, less the window's margins.
  EXPECT_THAT(r.output, HasSubstr("MAPPED Traceapp WavixSetupDefault.ini - Stopped (Ctrl+R to run) - "
                                  "Showing 12 bits 1004x723"));
  EXPECT_THAT(r.output, HasSubstr("EXIT 0"));
  // The one box of a start without a settings file, written instead of shown.
  EXPECT_THAT(r.output, HasSubstr(" Warning = No ini file "));
  EXPECT_THAT(dir.Read("Wavix.log"), HasSubstr(" Message = Beginning Tracewin.\n"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/WavixSetupDefault.ini"));
}

TEST(TracewinProcess, ScriptedKeysRunItChangeTheBitsShownAndStopIt) {
  tarlok_test::ScopedTempDir dir;
  const std::string runtime = RuntimeFolder(dir);
  // Ctrl+R and Ctrl+S, the accelerators of Run and Stop, around the up
  // arrow twice; the window closes once it says so.
  const std::string title = "Traceapp WavixSetupDefault.ini - Stopped (Ctrl+R to run) - Showing 14 bits";
  const tarlok_test::XvfbRun r = tarlok_test::runWindowUnderXvfb(
      TARLOK_BIN_DIR "/tracewin", {}, title,
      {"TARLOK_DIALOGS=log", "TARLOK_CLOCK=virtual@2021-02-08T12:34:56Z", "TARLOK_SIM=1",
       "TARLOK_KEYS=1:ctrl+r,2:up,3:up,4:ctrl+s", "XDG_RUNTIME_DIR=" + runtime});
  ASSERT_TRUE(r.ran) << "xvfb-run is missing (Debian package xvfb)";
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr("MAPPED " + title));
  EXPECT_THAT(r.output, HasSubstr("EXIT 0"));
  const std::string log = dir.Read("Wavix.log");
  EXPECT_THAT(log, HasSubstr("Starting acquisition"));
  EXPECT_THAT(log, HasSubstr("Ending Tracewin."));
}

// Ctrl-C (SIGINT), SIGTERM and SIGHUP end the program as Stop and then Exit
// do: a run is stopped with its board ("Stopping acquisition ..."),
// "Ending Tracewin." is logged, no box comes, the exit code is 0, and the
// data files are left as Stop leaves them (every finished one complete). A
// killed X server (its display gone, as at a logout) ends it the same way.
struct SignalCase {
  const char* name;
  int signal;  // or kKillXServer
  bool running;
};

class TracewinSignal : public ::testing::TestWithParam<SignalCase> {};

// The end of Stop and then Exit, in the program's output (with report=1 in
// TARLOK_SIM, when it could write its board report), its log and its files.
void ExpectStopThenExit(const tarlok_test::XvfbRun& r, const std::string& log, bool running, bool reported) {
  EXPECT_THAT(r.output, HasSubstr("EXIT 0"));
  if (reported) {
    EXPECT_THAT(r.output, HasSubstr("tracewin: simulated device 0: streaming 0, open files 0\n"));
  }
  EXPECT_THAT(log, EndsWith(" Message = Ending Tracewin.\n"));
  const std::size_t stopped = log.find(" Message = Stopping acquisition");
  EXPECT_EQ(stopped != std::string::npos, running) << log;
  EXPECT_LT(stopped == std::string::npos ? 0 : stopped, log.rfind("Ending Tracewin."));
  const std::vector<std::string> files = tarlok_test::DataFiles();
  EXPECT_EQ(files.empty(), !running);
  for (const std::string& path : files) EXPECT_TRUE(tarlok_test::ReadDataFile(path).ok) << path;
}

TEST_P(TracewinSignal, EndsTheProgramAsStopThenExit) {
  const SignalCase& c = GetParam();
  tarlok_test::ScopedTempDir dir;
  const std::string runtime = RuntimeFolder(dir);
  std::ofstream("run.ini") << "OutputFileNbuffers = 4\n";
  // A run: the signal comes once the window says it has run for 30 s (the
  // up arrow then shows one bit more).
  const std::string title = c.running ? "Traceapp run.ini - Running (Ctrl+S to stop) - Showing 13 bits"
                                      : "Traceapp run.ini - Stopped (Ctrl+R to run) - Showing 12 bits";
  std::vector<std::string> env = {"TARLOK_DIALOGS=log", "TARLOK_CLOCK=virtual@2021-02-08T12:34:56Z",
                                  "TARLOK_SIM=1,report=1", "XDG_RUNTIME_DIR=" + runtime};
  if (c.running) env.push_back("TARLOK_KEYS=1:ctrl+r,31:up");
  const tarlok_test::XvfbRun r =
      tarlok_test::runWindowUnderXvfb(TARLOK_BIN_DIR "/tracewin", {"run.ini"}, title, env, false, 45, c.signal);
  ASSERT_TRUE(r.ran) << "xvfb-run is missing (Debian package xvfb)";
  // xvfb-run itself fails once its server has gone.
  if (c.signal != tarlok_test::kKillXServer) {
    EXPECT_EQ(r.exitCode, 0) << r.output;
  }
  EXPECT_THAT(r.output, HasSubstr("MAPPED " + title));
  EXPECT_THAT(r.output, Not(HasSubstr("BOX:")));
  ExpectStopThenExit(r, dir.Read("Wavix.log"), c.running, true);
}

const SignalCase kSignalCases[] = {
    {"TermDuringARun", SIGTERM, true},
    {"HupDuringARun", SIGHUP, true},
    {"IntWhileStopped", SIGINT, false},
    {"XServerKilledDuringARun", tarlok_test::kKillXServer, true},
};

INSTANTIATE_TEST_SUITE_P(Tracewin, TracewinSignal, ::testing::ValuesIn(kSignalCases),
                         [](const ::testing::TestParamInfo<SignalCase>& i) { return std::string(i.param.name); });

// Started from a terminal, on the offscreen platform: the help goes to
// standard output as well as into its box, and a bad TARLOK_DIALOGS is named
// on standard error with exit code 2 before anything else happens (no box,
// which nobody would see, no log).
struct TerminalStartCase {
  const char* name;
  std::vector<std::string> args;
  const char* dialogs;
  int code;
  const char* out;
  const char* err;  // a part of standard error
  bool logged;      // Wavix.log written
};
// A failing case is named, not dumped as bytes.
void PrintTo(const TerminalStartCase& c, std::ostream* os) { *os << c.name; }

class TracewinFromATerminal : public ::testing::TestWithParam<TerminalStartCase> {};

TEST_P(TracewinFromATerminal, SaysWhatItDoes) {
  const TerminalStartCase& c = GetParam();
  tarlok_test::ScopedTempDir dir;
  const tarlok_test::Outcome r = tarlok_test::RunProgram(
      "tracewin", c.args,
      {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + dir.path(), std::string("TARLOK_DIALOGS=") + c.dialogs,
       "TARLOK_CLOCK=virtual@2021-02-08T12:34:56Z", "TARLOK_SIM=1"});
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.code, c.code) << r.err;
  EXPECT_EQ(r.out, c.out);
  EXPECT_THAT(r.err, HasSubstr(c.err));
  EXPECT_EQ(std::filesystem::exists(dir.path() + "/Wavix.log"), c.logged);
}

const TerminalStartCase kTerminalStartCases[] = {
    {"Help", {"-h"}, "log", 0, "USAGE: Tracewin [parameters.ini] [/?]\n",
     "BOX: 2021/02/08 12:34:56 Warning = Command line help     \\n\\nUSAGE: Tracewin [parameters.ini] [/?]\\n\n",
     true},
    {"BadDialogsSetting", {}, "bogus", 2, "", "tracewin: TARLOK_DIALOGS: expected log: \"bogus\"\n", false},
};

INSTANTIATE_TEST_SUITE_P(Tracewin, TracewinFromATerminal, ::testing::ValuesIn(kTerminalStartCases),
                         [](const ::testing::TestParamInfo<TerminalStartCase>& i) {
                           return std::string(i.param.name);
                         });

// A closed standard output or error ends the program as SIGTERM does, at
// the first write to it: standard output piped into `head`, which ends after
// five lines of a run (the program's info lines, one per buffer); standard
// error closed from the start (`2>&-`), where the first write is the box
// of Exit during a run, which also stops the run. (Without its number kept,
// the display's connection took number 2 and the box went into it.)
struct ClosedOutputCase {
  const char* name;
  const char* redirection;  // of the shell that starts the program
  const char* settings;
  const char* keys;
  bool reported;  // the board report reaches standard error
};

class TracewinClosedOutput : public ::testing::TestWithParam<ClosedOutputCase> {};

TEST_P(TracewinClosedOutput, EndsTheProgramAsSigtermDoes) {
  const ClosedOutputCase& c = GetParam();
  tarlok_test::ScopedTempDir dir;
  const std::string runtime = RuntimeFolder(dir);
  std::ofstream("run.ini") << "OutputFileNbuffers = 4\n" << c.settings;
  const std::string shell = std::string("exec \"$0\" \"$@\" ") + c.redirection;
  const tarlok_test::XvfbRun r = tarlok_test::runWindowUnderXvfb(
      "/bin/bash", {"-c", shell, TARLOK_BIN_DIR "/tracewin", "run.ini"}, "Traceapp run.ini",
      {"TARLOK_DIALOGS=log", "TARLOK_CLOCK=virtual@2021-02-08T12:34:56Z", "TARLOK_SIM=1,report=1",
       "TARLOK_KEYS=" + std::string(c.keys), "XDG_RUNTIME_DIR=" + runtime},
      /*keepOpen=*/true);
  ASSERT_TRUE(r.ran) << "xvfb-run is missing (Debian package xvfb)";
  EXPECT_EQ(r.exitCode, 0) << r.output;
  ExpectStopThenExit(r, dir.Read("Wavix.log"), true, c.reported);
}

const ClosedOutputCase kClosedOutputCases[] = {
    {"StandardOutputIntoHead", "> >(head -n 5 > /dev/null)", "KeypressToRun = Off\n", "", true},
    {"StandardErrorClosed", "2>&-", "", "1:ctrl+r,31:ctrl+q", false},
};

INSTANTIATE_TEST_SUITE_P(Tracewin, TracewinClosedOutput, ::testing::ValuesIn(kClosedOutputCases),
                         [](const ::testing::TestParamInfo<ClosedOutputCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
