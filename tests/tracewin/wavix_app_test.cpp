// The windowed program's start-up and end, its plot data, and its handling
// of host messages: what is shown, what stops, what ends the program.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <set>

#include "apps/tracewin/ui/instance_lock.h"
#include "core/wavix_buffers.h"
#include "core/wavix_ini_reader.h"
#include "core/wavix_message.h"
#include "core/wavix_output.h"
#include "tests/support/alloc_faults.h"
#include "tests/tracewin/tracewin_fixture.h"

namespace tracewin_test {
namespace {

using ::testing::ContainsRegex;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The title of a start with the default settings file: the file's name, the stopped state with its
// run key, and 12 bits shown.
constexpr const char* kDefaultTitle =
    "Traceapp WavixSetupDefault.ini - Stopped (Ctrl+R to run) - Showing 12 bits";

// Another process that holds the program's single-instance lock until the
// object goes (the lock as the program takes it: an exclusive flock).
class LockHolder {
 public:
  // Forks a child that opens the lock file and tries the exclusive lock. The child answers 'y' or
  // 'n' on the ready pipe, then blocks on the release pipe until the parent closes its end. So the
  // lock stays held by another process for as long as this object lives.
  explicit LockHolder(const std::string& name) {
    const std::string path = ui::InstanceLock::pathFor(name);
    int ready[2], release[2];
    // If a pipe cannot be made, nothing is forked and taken() stays false.
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    // The child closes the write end of the release pipe so that its read sees end of file once
    // the parent's copy is closed. Without this it would hold a writer itself and never return.
    if (pid_ == 0) {
      close(release[1]);
      close(ready[0]);
      const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
      // LOCK_NB makes a lock already held by anyone fail at once with 'n' instead of waiting for
      // it.
      const char ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
      (void)!write(ready[1], &ok, 1);
      char c;
      (void)!read(release[0], &c, 1);  // until the test closes its end
      // _exit, so the child runs none of the test process's exit handlers or gtest's teardown.
      _exit(0);
    }
    // With its copy of the ready write end closed, the parent's read returns 0 if the child ends
    // before answering, and taken_ is then false.
    close(ready[1]);
    close(release[0]);
    char ok = 0;
    // The lock counts as taken only on exactly one byte 'y'.
    taken_ = read(ready[0], &ok, 1) == 1 && ok == 'y';
    close(ready[0]);
    // Kept open until the destructor, which is what holds the child and its lock.
    release_ = release[1];
  }
  // Closing the release end lets the child's read return and the child exit. Waiting for it means
  // its descriptor, and with it the flock, is gone before the destructor returns.
  ~LockHolder() {
    if (release_ >= 0) close(release_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool taken() const { return taken_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool taken_ = false;
};

using StartUp = TracewinTest;

// Six spellings of the help option: "/?", "-h" and "--help", also amid empty arguments, blanks or
// a tab. Each shows the usage box once and refuses to start. None makes a window, a default
// settings file or a report.
TEST_F(StartUp, TheHelpOptionShowsTheUsageAndEnds) {
  const std::vector<std::vector<std::string>> lines = {{"/?"}, {"", "/?", ""}, {"  /?\t"},
                                                       {"-h"}, {"--help"}, {" --help "}};
  for (const auto& args : lines) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // The shown boxes pile up over the iterations, so each one counts from where the last left
    // off.
    const std::size_t before = dialogs.shown().size();
    dialogs.expectOk();
    EXPECT_FALSE(Start(args));
    ASSERT_EQ(dialogs.shown().size(), before + 1);
    EXPECT_THAT(dialogs.shown().back().text,
                EndsWith(" Warning = Command line help     \n\nUSAGE: Tracewin [parameters.ini] [/?]\n"));
    EXPECT_EQ(theApp.MainWindow(), nullptr);
    EXPECT_FALSE(theApp.quitRequested());  // "Ending Tracewin." is only logged
    EXPECT_EQ(theApp.ExitInstance(), 0);
  }
  EXPECT_THAT(Log(), HasSubstr(" Message = Ending Tracewin.\n"));
  EXPECT_FALSE(std::filesystem::exists("WavixSetupDefault.ini"));
  EXPECT_FALSE(std::filesystem::exists("Wavix.rpt"));
}

// An argument that only begins like the help option, or help with more after it, is taken as a
// settings file name. The arguments are joined by a blank, so {"/?", "x"} is looked up as "/? x".
// Each case gives two boxes: the missing file, then the failed input.
TEST_F(StartUp, AnyOtherLineIsOneFileNameQuotesIncluded) {
  WriteFile("q.ini", "Title = \"q\"\n");
  const struct {
    std::vector<std::string> args;
    const char* missing;
  } cases[] = {
      {{"/?x"}, "/?x"},
      {{"/?", "x"}, "/? x"},
      {{"-h", "x"}, "-h x"},
      {{"--help", "x"}, "--help x"},
      {{"\"q.ini\""}, "\"q.ini\""},  // looked up with its quotes: not found
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.missing);
    // One expected answer for each of the two boxes.
    dialogs.expectOk();
    dialogs.expectOk();
    const std::size_t before = dialogs.shown().size();
    EXPECT_FALSE(Start(c.args));
    const auto& shown = dialogs.shown();
    ASSERT_EQ(shown.size(), before + 2);
    EXPECT_THAT(shown[shown.size() - 2].text,
                HasSubstr(std::string(" Error = ini file ") + c.missing + " does not exist"));
    EXPECT_THAT(shown.back().text, EndsWith(" Warning = Input from .ini file failed.\n"));
    // The missing file's message ends the program; with no window yet, by
    // the quit request.
    EXPECT_TRUE(theApp.quitRequested());
    EXPECT_EQ(theApp.MainWindow(), nullptr);
    EXPECT_EQ(theApp.ExitInstance(), 0);
    // Clears the quit request so that it does not carry over into the next case's start.
    theApp.cancelQuit();
  }
  EXPECT_THAT(Log(), HasSubstr(" Message = Ending wavix on error.\n"));
}

// No argument: the box about the missing file, then the default file and the report are written
// and the window comes up stopped.
TEST_F(StartUp, WithoutANameTheDefaultFileIsWrittenAndUsed) {
  dialogs.expectOk();
  ASSERT_TRUE(Start());
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_THAT(dialogs.shown()[0].text, HasSubstr(" Warning = No ini file "));
  EXPECT_TRUE(std::filesystem::exists("WavixSetupDefault.ini"));
  EXPECT_TRUE(std::filesystem::exists("Wavix.rpt"));
  EXPECT_FALSE(theApp.quitRequested());
  CWavixWindow& w = Window();
  EXPECT_TRUE(w.isWindow());
  EXPECT_EQ(w.title(), kDefaultTitle);
  EXPECT_EQ(theApp.buffersOk, 1);
  EXPECT_EQ(theApp.running, 0);
  EXPECT_THAT(Log(), HasSubstr(" Message = Beginning Tracewin.\n"));
  EXPECT_EQ(std::string(WavixSettings.ProgramName), "Tracewin");
  EXPECT_EQ(theApp.appName, "Traceapp");
}

// The two arguments join into the one name "my settings.ini". Monochrome gives the white
// background, and TARL08 gives 13 traces.
TEST_F(StartUp, ANamedFileWithBlanksIsReadAndNamedInTheTitle) {
  WriteFile("my settings.ini",
            "Title = \"Deck A\"\nDisplayColor = Monochrome\nAtodModelName = TARL08\n"
            "ChannelTitle 0 = \"Seismometer-North\"\n");
  ASSERT_TRUE(Start({"my", "settings.ini"}));
  EXPECT_EQ(Window().title(),
            "Traceapp my settings.ini (Deck A) - Stopped (Ctrl+R to run) - Showing 12 bits");
  EXPECT_EQ(Window().backgroundColor, 0xFFFFFFu);
  // Titles keep 11 characters.
  EXPECT_STREQ(theApp.traceTitle[0], "Seismometer");
  EXPECT_EQ(WavixLayout.Ntraces, 13);
}

TEST_F(StartUp, ASyntaxErrorShowsItsLineAndEnds) {
  dialogs.expectOk();
  dialogs.expectOk();
  EXPECT_FALSE(StartWithSettings("Title = \"x\"\nNoSuchKeyword = 3\n"));
  ASSERT_EQ(dialogs.shown().size(), 2u);
  EXPECT_THAT(dialogs.shown()[0].text,
              HasSubstr(" Error = ini parsing failure\n\nERROR[test.ini] : line 2 : "));
  EXPECT_THAT(dialogs.shown()[1].text, EndsWith(" Warning = Input from .ini file failed.\n"));
  EXPECT_TRUE(theApp.quitRequested());
  EXPECT_EQ(theApp.MainWindow(), nullptr);
}

// The holder takes the same lock a running copy would. The second copy then ends with only a log
// line, no box. With AllowMultiple On it starts even while the lock is still held.
TEST_F(StartUp, ASecondCopyOnlyLogsAndEndsUnlessMultipleAreAllowed) {
  LockHolder other("SemaphoreForTraceapp");
  ASSERT_TRUE(other.taken());
  EXPECT_FALSE(StartWithSettings("Title = \"second\"\n"));
  EXPECT_TRUE(dialogs.shown().empty());
  EXPECT_THAT(Log(), HasSubstr(" Message = Another instance of this program is already running.\n"));
  // It has read its settings and rewritten the report before it ends.
  EXPECT_THAT(dir.Read("Wavix.rpt"), HasSubstr("second"));
  EXPECT_EQ(theApp.MainWindow(), nullptr);
  EXPECT_EQ(theApp.ExitInstance(), 0);

  EXPECT_TRUE(StartWithSettings("AllowMultiple = On\n"));
  EXPECT_NE(theApp.MainWindow(), nullptr);
}

// Once this copy has started, another process can no longer take the lock.
TEST_F(StartUp, TheFirstCopyHoldsTheLockForItsLife) {
  ASSERT_TRUE(StartDefault());
  LockHolder other("SemaphoreForTraceapp");
  EXPECT_FALSE(other.taken());
}

// KeypressToRun Off: neither message shows a box, and the error still ends the program.
TEST_F(StartUp, UnattendedNoMessageShowsABox) {
  ASSERT_TRUE(StartWithSettings("KeypressToRun = Off\n"));
  WavixHostMessage(2, 1, 0, "a warning nobody sees");
  WavixHostMessage(1, 1, 3, "an error with ExitOnError On");  // ends the program
  EXPECT_TRUE(dialogs.shown().empty());
  EXPECT_EQ(theApp.MainWindow(), nullptr);
  EXPECT_TRUE(theApp.quitRequested());
}

// ExitInstance on its own closes a board left running and frees the plot data, the trace kinds and
// the value buffer. No Stop needs to come first.
TEST_F(StartUp, AnEndingStartUpMessageLeavesNoBoardRunning) {
  // A board still open at the end, however the program got there.
  ASSERT_TRUE(StartDefault());
  StartBoardRun();
  ASSERT_NE(WavixAcqState.Device, nullptr);
  EXPECT_EQ(theApp.ExitInstance(), 0);
  EXPECT_EQ(WavixAcqState.Device, nullptr);
  EXPECT_EQ(theApp.running, 0);
  EXPECT_EQ(theApp.plotData, nullptr);
  EXPECT_EQ(theApp.traceKind, nullptr);
  EXPECT_EQ(WavixBuffers.ValueBuf, nullptr);
}

// Allocation n of each start fails in turn. The loop ends at the first n whose start shows no box,
// and more than ten allocations must have been tried by then.
TEST_F(StartUp, EveryFailedAllocationIsReportedAndEndsCleanly) {
  // Each allocation of the start-up in turn fails, until one start-up has
  // none left to fail.
  // Boxes come as the failures make them.
  dialogs.onUnexpected = [](const std::string&) {};
  WriteFile("multi.ini", "AllowMultiple = On\n");
  std::set<std::string> seen;
  for (int n = 1; n < 100; ++n) {
    SCOPED_TRACE(n);
    const std::size_t before = dialogs.shown().size();
    tarlok_test::FailNothrowArrayAllocation(n);
    const bool started = Start({"multi.ini"});
    const bool failedOne = dialogs.shown().size() > before;
    // Reset right after the start, so the clean-up that follows allocates normally.
    tarlok_test::FailNothrowArrayAllocation(0);
    if (!failedOne) {
      EXPECT_TRUE(started);
      EXPECT_GT(n, 10);
      break;
    }
    for (std::size_t i = before; i < dialogs.shown().size(); ++i) {
      const std::string& box = dialogs.shown()[i].text;
      // Only the text after " = " is kept, without date and level, so the same message from
      // different n counts once.
      seen.insert(box.substr(box.find(" = ") + 3));
    }
    // Whatever failed, the program ends.
    EXPECT_TRUE(!started || theApp.quitRequested());
    if (CWavixWindow* w = theApp.MainWindow()) w->destroy();
    ui::testing::flushDeletes();
    EXPECT_EQ(theApp.ExitInstance(), 0);
    theApp.cancelQuit();
  }
  for (const char* text : {"Could not allocate scan buffers or offset.\n", "Can not allocate data buffers.\n",
                           "Could not allocate vertical position arrays.\n", "Can not allocate plot buffers.\n"})
    EXPECT_EQ(seen.count(text), 1u) << text;
}

using PlotData = TracewinTest;

// With the default rate a channel buffer is 64 points. The cases fit buffers = (width − 128) / 64,
// rounded down and at least 1. So 1024 gives 896 / 64 = 14, while 191 gives 0 and 100 is negative,
// and both give 1.
TEST_F(PlotData, SizesFollowTheWorkAreaAndTheBufferLength) {
  theApp.InitMembers();
  ASSERT_EQ(WavixAcqState.ChBufPts, 64);  // 130.2 Hz
  const struct {
    int screenWidth, buffers;
  } cases[] = {{1024, 14}, {128 + 64, 1}, {128 + 63, 1}, {100, 1}, {128 + 3 * 64 + 63, 3}};
  for (const auto& c : cases) {
    WavixLimits.ScreenWidth = c.screenWidth;
    EXPECT_EQ(theApp.ComputePlotSizes(), 1);
    EXPECT_EQ(theApp.buffersPerScreen, c.buffers) << c.screenWidth;
    EXPECT_EQ(theApp.pointsPerTrace, c.buffers * 64);
    EXPECT_EQ(theApp.totalPoints, c.buffers * 64 * WavixLayout.Ntraces);
  }
}

// Kind 1 is an analog channel, 2 a digital one and 3 the PPS trace, as the titles show. TARL04 has
// 9 traces, TARL08 13.
TEST_F(PlotData, TracesFollowTheColumnsAndStartFlatAtTheirOffsets) {
  const struct {
    const char* model;
    std::vector<int> kinds;
    std::vector<std::string> titles;
  } cases[] = {
      {"TARL04", {1, 1, 1, 1, 2, 2, 2, 2, 3},
       {"CH00", "CH01", "CH02", "CH03", "DIG0", "DIG1", "DIG2", "DIG3", "PPS"}},
      {"TARL08", {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3},
       {"CH00", "CH01", "CH02", "CH03", "CH04", "CH05", "CH06", "CH07", "DIG0", "DIG1", "DIG2", "DIG3",
        "PPS"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    ASSERT_TRUE(StartWithSettings(std::string("AllowMultiple = On\nAtodModelName = ") + c.model + "\n"));
    const int n = WavixLayout.Ntraces;
    ASSERT_EQ(n, static_cast<int>(c.kinds.size()));
    for (int t = 0; t < n; ++t) {
      EXPECT_EQ(theApp.traceKind[t], c.kinds[t]) << t;
      EXPECT_EQ(theApp.traceTitle[t], c.titles[t]) << t;
    }
    // A new allocation lays every trace down flat at its offset.
    for (int t = 0; t < n; ++t) theApp.traceDcOffset[t] = 0x800000 + 1000 * t;
    ASSERT_EQ(theApp.AllocDataBuffers(), 1);
    for (int t = 0; t < n; ++t)
      for (int k = 0; k < theApp.pointsPerTrace; k += 97)
        ASSERT_EQ(theApp.plotData[t * theApp.pointsPerTrace + k], 0x800000 + 1000 * t) << t << " " << k;
    // Ends as the fixture's teardown would, so the next model starts from nothing.
    Window().destroy();
    ui::testing::flushDeletes();
    theApp.ExitInstance();
    theApp.cancelQuit();
  }
}

// --- host messages ------------------------------------------------------------------

struct MessageCase {
  // The message's level, display flag and action as passed to WavixHostMessage.
  const char* name;
  int level, display, action;
  // KeypressToRun, ExitOnError, and whether a board run is going when the message comes.
  bool interactive, exitOnError, running;
  // The expected outcome: a box shown, the run stopped, the program ended.
  bool box, stops, ends;
};

// The inputs of each row are in its first six columns, the expected outcome in its last three. A
// level above 2, as in the last row, is logged as a Note.
const MessageCase kMessageCases[] = {
    // name                         lvl dsp act  inter  EoE    run    box    stops  ends
    {"InteractiveErrorStopsAndShows", 2, 1, 3, true, true, true, true, true, false},
    {"UnattendedWithExitOnErrorEnds", 2, 1, 3, false, true, true, false, true, true},
    {"UnattendedWithoutExitOnErrorGoesOn", 2, 1, 3, false, false, true, false, false, false},
    {"LevelZeroStopsWithoutABox", 0, 1, 0, true, true, true, false, true, false},
    {"DisplayZeroNeitherShowsNorStops", 1, 0, 0, true, true, true, false, false, false},
    {"ActionOneEndsInteractive", 1, 1, 1, true, true, false, true, false, true},
    {"ActionOneEndsUnattended", 2, 1, 1, false, false, true, false, true, true},
    {"ActionTwoGoesOnInteractive", 0, 0, 2, true, true, true, false, false, false},
    {"ActionTwoEndsUnattended", 0, 0, 2, false, false, true, false, true, true},
    {"ActionThreeGoesOnInteractive", 1, 0, 3, true, true, true, false, false, false},
    {"OtherActionsNeverEnd", 5, 1, 7, true, true, false, true, false, false},
};

class HostMessage : public TracewinTest, public ::testing::WithParamInterface<MessageCase> {};

// Each row starts with its settings, starts a board run if asked, sends one message and checks the
// box, the log, the run and the window.
TEST_P(HostMessage, ShowsStopsAndEndsAsTheSettingsSay) {
  const MessageCase& c = GetParam();
  ASSERT_TRUE(StartWithSettings(std::string("KeypressToRun = ") + (c.interactive ? "On" : "Off") +
                                "\nExitOnError = " + (c.exitOnError ? "On" : "Off") + "\n"));
  if (c.running) StartBoardRun();
  if (c.box) dialogs.expectOk();
  WavixHostMessage(c.level, c.display, c.action, "The message");

  const char* levels[] = {"Message", "Warning", "Error"};
  const std::string level = c.level <= 2 ? levels[c.level] : "Note";
  if (c.box) {
    ASSERT_EQ(dialogs.shown().size(), 1u);
    // The whole logged line: date, time, level, the text.
    EXPECT_THAT(dialogs.shown()[0].text,
                ContainsRegex("^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} " + level +
                              " = The message\n$"));
  }
  EXPECT_THAT(Log(), HasSubstr(" " + level + " = The message\n"));
  // A run is stopped both by a stopping message and by an ending one. A stop only counts if a run
  // was going.
  const bool stopped = c.running && (c.stops || c.ends);
  EXPECT_EQ(theApp.running, c.running && !stopped ? 1 : 0);
  EXPECT_EQ(WavixAcqState.Device != nullptr, c.running && !stopped);
  EXPECT_EQ(theApp.quitRequested(), c.ends);
  EXPECT_EQ(theApp.MainWindow() == nullptr, c.ends);
  if (c.ends) EXPECT_THAT(Log(), HasSubstr(" Message = Ending wavix on error.\n"));
  else EXPECT_THAT(Log(), Not(HasSubstr("Ending wavix on error.")));
  // A stop that does not end the program kills timer 1 (period 0) and puts the title back to
  // Stopped.
  if (!c.ends && stopped) {
    EXPECT_EQ(ui::testing::timerPeriod(Window(), 1), 0);
    EXPECT_THAT(Window().title(), HasSubstr(" - Stopped (Ctrl+R to run)"));
  }
}

INSTANTIATE_TEST_SUITE_P(Tracewin, HostMessage, ::testing::ValuesIn(kMessageCases),
                         [](const ::testing::TestParamInfo<MessageCase>& i) { return std::string(i.param.name); });

TEST_F(StartUp, ASettingsFileErrorLaterEndsTheProgram) {
  for (bool interactive : {true, false}) {
    SCOPED_TRACE(interactive);
    ASSERT_TRUE(StartWithSettings(std::string("AllowMultiple = On\nKeypressToRun = ") +
                                  (interactive ? "On" : "Off") + "\n"));
    StartBoardRun();
    const std::size_t before = dialogs.shown().size();
    if (interactive) dialogs.expectOk();
    ASSERT_EQ(IniOpen("test.ini"), 1);
    WavixIniErrorHandler("unexpected token");
    IniAbandon();
    ASSERT_EQ(dialogs.shown().size(), before + (interactive ? 1 : 0));
    if (interactive) {
      EXPECT_THAT(dialogs.shown().back().text,
                  EndsWith(" Error = ini parsing failure\n\nERROR[test.ini] : line 1 : unexpected token  \n"));
    }
    EXPECT_EQ(theApp.MainWindow(), nullptr);
    EXPECT_EQ(WavixAcqState.Device, nullptr);
    ui::testing::flushDeletes();
    theApp.ExitInstance();
    theApp.cancelQuit();
  }
}

// --- operations no caller uses ----------------------------------------------------

TEST_F(StartUp, TheSpareOperationsDoWhatTheySay) {
  // WriteOutputIni writes the settings back to the file they came from, test.ini.
  ASSERT_TRUE(StartWithSettings("AllowMultiple = On\nAtodModelName = TARL08\nTitle = \"spare\"\n"));
  // The settings written back, under a line naming the file.
  ASSERT_EQ(theApp.WriteOutputIni(), 1);
  const std::string written = dir.Read("test.ini");
  EXPECT_THAT(written, StartsWith("; FILE: test.ini\n\n"));
  EXPECT_THAT(written, HasSubstr("spare"));
  std::filesystem::remove("test.ini");
  // A folder where the file was makes the open fail, so the call returns 0 and shows its error
  // box.
  std::filesystem::create_directory("test.ini");
  dialogs.expectOk();
  EXPECT_EQ(theApp.WriteOutputIni(), 0);
  EXPECT_THAT(dialogs.shown().back().text, EndsWith(" Error = Can not open output ini file test.ini.\n"));

  const std::string text = "appended line\n";
  // The text goes onto the end of Wavix.log as it is.
  theApp.AppendLogText(&text);
  EXPECT_THAT(Log(), EndsWith(text));

  // A reset selection starts at trace 0 and shows all 13 traces of TARL08.
  WavixSettings.DisplayFirstTrace = 3;
  WavixSettings.DisplayNtraces = 2;
  EXPECT_EQ(theApp.ResetTraceSelection(), 1);
  EXPECT_EQ(WavixSettings.DisplayFirstTrace, 0);
  EXPECT_EQ(WavixSettings.DisplayNtraces, 13);

  // The kinds are overwritten with 9, a kind this model never uses. WavixSetChannelKinds must then
  // put back eight analog columns followed by kinds 2, 3 and 4, with 8 traces shown by default.
  std::fill(std::begin(WavixLayout.ColumnKind), std::end(WavixLayout.ColumnKind), 9);
  EXPECT_EQ(WavixSetChannelKinds(), 1);
  const std::vector<int> kinds(std::begin(WavixLayout.ColumnKind), std::end(WavixLayout.ColumnKind));
  EXPECT_EQ(kinds, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 2, 3, 4}));
  EXPECT_EQ(WavixLimits.DefaultDisplayNtraces, 8);
}

}  // namespace
}  // namespace tracewin_test
