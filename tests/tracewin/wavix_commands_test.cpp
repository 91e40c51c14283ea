// The main window's commands: which are enabled and checked in each state
// (a disabled one is dropped, from the menu, a key or a posted command),
// closing and Exit, a stop request (a signal), opening and re-reading a settings file and applying it
// to the window, the display toggles, the trigger latch and About.

#include <signal.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <optional>
#include <set>
#include <thread>

#include "apps/tracewin/ui/process.h"
#include "apps/tracewin/ui/system.h"
#include "core/wavix_output.h"
#include "device/kvtarlok_command.h"
#include "sim/board_firmware.h"
#include "sim/bus.h"
#include "tests/support/alloc_faults.h"
#include "platform/stop.h"
#include "tests/tracewin/tracewin_fixture.h"

namespace tracewin_test {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

using Commands = TracewinTest;

// The digital output lines of the simulated board (node 1 is its hub).
int BoardOutputs() { return sim::EnvironmentBus()->Firmware(2)->OutputByte() & 0x0F; }

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(Commands, RunAndRefreshOnlyWhileStoppedStopOnlyWhileRunning) {
  ASSERT_TRUE(StartWithSettings("AllowMultiple = On\n"));
  CWavixWindow& w = Window();
  const int always[] = {kCmdExit,          kCmdOpenIni,       kCmdEditIni,  kCmdIniSyntaxHelpAlt,
                        kCmdClipping,      kCmdAutoDc,        kCmdTriggerLatch, kCmdResetDcOffset,
                        kCmdWavixHelp,     kCmdIniSyntaxHelp, kCmdAbout,    kCmdViewStatusBar};
  for (bool running : {false, true}) {
    SCOPED_TRACE(running ? "running" : "stopped");
    if (running) StartBoardRun();
    EXPECT_EQ(w.commandState(kCmdRun).enabled, !running);
    EXPECT_EQ(w.commandState(kCmdRefreshIni).enabled, !running);
    EXPECT_EQ(w.commandState(kCmdStop).enabled, running);
    // The menu shows the same.
    EXPECT_EQ(ui::testing::menuItemState(w, kCmdRun).enabled, !running);
    EXPECT_EQ(ui::testing::menuItemState(w, kCmdRefreshIni).enabled, !running);
    EXPECT_EQ(ui::testing::menuItemState(w, kCmdStop).enabled, running);
    for (int id : always) EXPECT_TRUE(w.commandState(id).enabled) << id;
  }

  // Running: Run and Refresh are dropped however they come (a Refresh that
  // ran would show its box, which the script does not allow).
  EXPECT_FALSE(ui::testing::command(w, kCmdRun));
  EXPECT_FALSE(ui::testing::command(w, kCmdRefreshIni));
  EXPECT_FALSE(ui::testing::chooseMenuItem(w, kCmdRefreshIni));
  ui::testing::press(w, CtrlKey('R'));
  ui::testing::press(w, FunctionKey(5));
  w.postCommand(kCmdRefreshIni);
  ui::testing::processEvents();
  EXPECT_EQ(theApp.running, 1);
  EXPECT_EQ(ui::testing::timerPeriod(w, 1), 125);  // the run's timer is the one it had

  // Ctrl+S stops; after that Stop is dropped and F5 re-reads the file.
  ui::testing::press(w, CtrlKey('S'));
  EXPECT_EQ(theApp.running, 0);
  EXPECT_EQ(WavixAcqState.Device, nullptr);
  EXPECT_FALSE(ui::testing::command(w, kCmdStop));
  dialogs.expectOk();
  ui::testing::press(w, FunctionKey(5));
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(dialogs.shown()[0].text, "Ini file test.ini is now active.");
  EXPECT_TRUE(ui::testing::command(w, kCmdRun));  // enabled: it reaches the window
}

TEST_F(Commands, CheckMarksFollowTheirSettingsAndTheToggles) {
  ASSERT_TRUE(StartWithSettings("DisplayClipping = On\nDisplayAutoDC = Off\nTriggerLatch = On\n"));
  CWavixWindow& w = Window();
  const struct {
    int id;
    int* setting;
  } marks[] = {
      {kCmdClipping, &WavixSettings.DisplayClipping},
      {kCmdAutoDc, &WavixSettings.DisplayAutoDC},
      {kCmdTriggerLatch, &WavixSettings.TriggerLatch},
  };
  for (const auto& m : marks) {
    SCOPED_TRACE(m.id);
    const bool before = *m.setting == 1;
    EXPECT_EQ(ui::testing::menuItemState(w, m.id).checked, before);
    ASSERT_TRUE(ui::testing::chooseMenuItem(w, m.id));
    EXPECT_EQ(*m.setting, before ? 0 : 1);
    EXPECT_EQ(ui::testing::menuItemState(w, m.id).checked, !before);
    EXPECT_EQ(w.commandState(m.id).checked, !before);
  }
  // Nothing else carries a check, and the status bar's follows the bar.
  for (int id : {kCmdRun, kCmdStop, kCmdOpenIni, kCmdEditIni, kCmdRefreshIni, kCmdAbout})
    EXPECT_FALSE(w.commandState(id).checked) << id;
  EXPECT_TRUE(w.commandState(kCmdViewStatusBar).checked);
  ui::testing::press(w, CtrlKey('B'));
  EXPECT_FALSE(w.commandState(kCmdViewStatusBar).checked);
  EXPECT_FALSE(ui::testing::menuItemState(w, kCmdViewStatusBar).checked);
}

// --- close and Exit ---------------------------------------------------------------

TEST_F(Commands, ExitWhileStoppedLogsAndEndsTheProgram) {
  for (bool closeBox : {false, true}) {
    SCOPED_TRACE(closeBox ? "close box" : "Ctrl+Q");
    ASSERT_TRUE(StartWithSettings("AllowMultiple = On\n"));
    CWavixWindow& w = Window();
    if (closeBox) ui::testing::clickClose(w);
    else ui::testing::press(w, CtrlKey('Q'));
    EXPECT_EQ(theApp.MainWindow(), nullptr);
    EXPECT_TRUE(theApp.quitRequested());
    EXPECT_THAT(Log(), EndsWith(" Message = Ending Tracewin.\n"));
    ui::testing::flushDeletes();
    theApp.ExitInstance();
    theApp.cancelQuit();
  }
}

TEST_F(Commands, AnInteractiveRunStopsAtTheFirstExitAndEndsAtTheSecond) {
  ASSERT_TRUE(StartWithSettings("AllowMultiple = On\n"));
  CWavixWindow& w = Window();
  StartBoardRun();
  dialogs.expectOk();
  ui::testing::press(w, CtrlKey('Q'));
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_THAT(dialogs.shown()[0].text, EndsWith(" Warning = Please stop before exiting.\n"));
  EXPECT_EQ(theApp.running, 0);
  EXPECT_EQ(WavixAcqState.Device, nullptr);
  ASSERT_EQ(theApp.MainWindow(), &w);
  EXPECT_THAT(Log(), Not(HasSubstr("Ending Tracewin.")));
  ASSERT_TRUE(ui::testing::command(w, kCmdExit));
  EXPECT_EQ(theApp.MainWindow(), nullptr);
  EXPECT_THAT(Log(), EndsWith(" Message = Ending Tracewin.\n"));
}

TEST_F(Commands, AnUnattendedRunOnlyLogsTheCloseBoxUntilItIsStopped) {
  ASSERT_TRUE(StartWithSettings("AllowMultiple = On\nKeypressToRun = Off\n"));
  CWavixWindow& w = Window();
  // The posted Run, where it starts the board; else the test does.
  ui::testing::processEvents();
  if (theApp.running != 1) StartBoardRun();
  for (int i = 0; i < 2; ++i) ui::testing::clickClose(w);
  EXPECT_EQ(dialogs.shown().size(), 0u);
  EXPECT_EQ(theApp.running, 1);
  ASSERT_EQ(theApp.MainWindow(), &w);
  EXPECT_FALSE(theApp.quitRequested());
  EXPECT_EQ(Count(Log(), " Warning = Please stop before exiting.\n"), 2u);
  ui::testing::press(w, CtrlKey('S'));
  ui::testing::clickClose(w);
  EXPECT_EQ(theApp.MainWindow(), nullptr);
  EXPECT_THAT(Log(), EndsWith(" Message = Ending Tracewin.\n"));
}

// --- stop requests ---------------------------------------------------------------

// A stop request (Ctrl-C in the terminal, SIGTERM, SIGHUP) does what Stop and
// then Exit do, in whatever state it finds the program, and shows no box and
// asks nothing: the run stopped with its board, "Ending Tracewin." logged,
// the window gone and the loop asked to end; an editor still open (a box
// would ask about it) keeps running.
struct StopCase {
  const char* name;
  const char* settings;
  bool running, editor;
};

class StopRequest : public TracewinTest, public ::testing::WithParamInterface<StopCase> {
 protected:
  void SetUp() override {
    TracewinTest::SetUp();
    pl::ClearStopRequest();
  }
  void TearDown() override {
    pl::ClearStopRequest();
    TracewinTest::TearDown();
  }
};

TEST_P(StopRequest, EndsAsStopThenExitWithoutABox) {
  const StopCase& c = GetParam();
  ASSERT_TRUE(StartWithSettings(std::string("AllowMultiple = On\n") + c.settings));
  CWavixWindow& w = Window();
  ui::testing::processEvents();  // the Run an unattended start posts
  if (c.running && theApp.running != 1) StartBoardRun();
  ASSERT_EQ(theApp.running, c.running ? 1 : 0);
  int editor = 0;
  if (c.editor) {
    editor = ui::spawnNoWait("sleep", {"60"}).pid;
    ASSERT_GT(editor, 0);
    w.iniEditorProcess = editor;
  }
  const std::size_t logBefore = Log().size();
  pl::RequestStop();
  // A run's next tick gives way to the request (its read would fail now).
  if (c.running) ASSERT_TRUE(ui::testing::stepTimers());
  else theApp.takeStopRequest();
  EXPECT_EQ(theApp.running, 0);
  EXPECT_EQ(WavixAcqState.Device, nullptr);
  EXPECT_EQ(theApp.MainWindow(), nullptr);
  EXPECT_TRUE(theApp.quitRequested());
  const std::string log = Log().substr(logBefore);
  EXPECT_THAT(log, EndsWith(" Message = Ending Tracewin.\n"));
  EXPECT_EQ(log.find(" Message = Stopping acquisition") != std::string::npos, c.running) << log;
  EXPECT_THAT(log, Not(HasSubstr(" Error = ")));
  if (editor) {
    EXPECT_EQ(ui::childState(editor), ui::ChildState::Running);
    kill(editor, SIGKILL);
    while (ui::childState(editor) == ui::ChildState::Running) std::this_thread::yield();
  }
}

const StopCase kStopCases[] = {
    {"WhileStopped", "", false, false},
    {"DuringAnInteractiveRun", "", true, false},
    {"DuringAnUnattendedRun", "KeypressToRun = Off\n", true, false},
    {"WithAnEditorOpen", "", false, true},
};

INSTANTIATE_TEST_SUITE_P(Tracewin, StopRequest, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& i) { return std::string(i.param.name); });

// --- Open and Refresh ------------------------------------------------------------

TEST_F(Commands, OpenTakesTheChosenFileAndAppliesIt) {
  ASSERT_TRUE(StartWithSettings("AllowMultiple = On\n"));
  CWavixWindow& w = Window();
  std::filesystem::create_directory("other dir");
  const std::string chosen = dir.path() + "/other dir/green one.ini";
  WriteFile(chosen, "DisplayColor = Green\nTitle = \"Deck B\"\n");
  dialogs.expectFile(chosen);
  dialogs.expectOk();
  ui::testing::press(w, CtrlKey('O'));
  ASSERT_EQ(dialogs.shown().size(), 2u);
  EXPECT_EQ(dialogs.shown()[0].kind, ui::testing::ScriptedDialogs::Kind::File);
  EXPECT_EQ(dialogs.shown()[0].text, "Initialization Files (*.ini)|*.ini|All Files (*.*)|*.*");
  EXPECT_EQ(dialogs.shown()[1].text, "Ini file " + chosen + " is now active.");
  EXPECT_STREQ(WavixPaths.IniPath, chosen.c_str());
  EXPECT_STREQ(WavixPaths.IniBareName, "green one.ini");
  EXPECT_EQ(w.backgroundColor, WavixColorScheme(1).background);
  EXPECT_EQ(w.title(), "Traceapp green one.ini (Deck B) - Stopped (Ctrl+R to run) - Showing 12 bits");
  EXPECT_THAT(dir.Read("Wavix.rpt"), HasSubstr(chosen));
}

TEST_F(Commands, OpenDuringARunAsksFirstAndACancelLeavesTheSettings) {
  ASSERT_TRUE(StartWithSettings("AllowMultiple = On\nDisplayColor = Brown\n"));
  CWavixWindow& w = Window();
  StartBoardRun();
  // No: nothing happens.
  dialogs.expectYesNo(false);
  ui::testing::press(w, CtrlKey('O'));
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(dialogs.shown()[0].text, "Do you want to stop Wavix so you can open a new ini file?");
  EXPECT_EQ(theApp.running, 1);
  // Yes, then the dialog is cancelled: the run is stopped, the settings stay.
  dialogs.expectYesNo(true);
  dialogs.expectFile(std::nullopt);
  ui::testing::press(w, CtrlKey('O'));
  EXPECT_EQ(dialogs.shown().size(), 3u);
  EXPECT_EQ(theApp.running, 0);
  EXPECT_EQ(WavixAcqState.Device, nullptr);
  EXPECT_STREQ(WavixPaths.IniPath, "test.ini");
  EXPECT_EQ(WavixSettings.DisplayColor, 3);
}

TEST_F(Commands, AChosenPathTooLongForTheSettingsIsRefusedWhole) {
  ASSERT_TRUE(StartWithSettings("AllowMultiple = On\nDisplayColor = Brown\n"));
  CWavixWindow& w = Window();
  // A path that names a real file, and whose first 255 characters name
  // another one.
  std::string folder = dir.path();
  while (folder.size() < 240) {
    folder += "/dddddddddddddddddddd";
    std::filesystem::create_directory(folder);
  }
  const std::string longPath = folder + "/" + std::string(300 - folder.size() - 1, 'n') + ".ini";
  WriteFile(longPath, "DisplayColor = Green\n");
  WriteFile(longPath.substr(0, 255), "DisplayColor = Monochrome\n");
  dialogs.expectFile(longPath);
  dialogs.expectOk();
  ASSERT_TRUE(ui::testing::command(w, kCmdOpenIni));
  ASSERT_EQ(dialogs.shown().size(), 2u);
  EXPECT_EQ(dialogs.shown()[1].text, "Ini file path too long: " + longPath);
  EXPECT_STREQ(WavixPaths.IniPath, "test.ini");
  EXPECT_EQ(WavixSettings.DisplayColor, 3);
  EXPECT_TRUE(w.isWindow());
}

TEST_F(Commands, RefreshAppliesNewColoursTitlesAndModelToTheWindow) {
  ASSERT_TRUE(StartWithSettings("AllowMultiple = On\nAtodModelName = TARL04\nDisplayColor = Blue\n"
                                "ChannelTitle 0 = \"A\"\nDisplayNtraces = 5\n"));
  CWavixWindow& w = Window();
  ResizeClient(800, 600);
  ASSERT_EQ(WavixLayout.Ntraces, 9);
  const int plotLeftBefore = w.plotLeft;
  const int pointsBefore = theApp.totalPoints;
  const int spacingBefore = w.traceSpacing;
  theApp.dcResetRequest = 0;

  WriteFile("test.ini",
            "AllowMultiple = On\nAtodModelName = TARL08\nDisplayColor = Green\nTitle = \"two\"\n"
            "ChannelTitle 0 = \"LongerTitle\"\nChannelTitle 7 = \"Last\"\nDisplayNtraces = 9\n");
  dialogs.expectOk();
  ui::testing::press(w, FunctionKey(5));
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(dialogs.shown()[0].text, "Ini file test.ini is now active.");

  // The model: thirteen traces with their kinds and titles, data for all.
  EXPECT_EQ(WavixLayout.Ntraces, 13);
  EXPECT_EQ(theApp.totalPoints, theApp.pointsPerTrace * 13);
  EXPECT_GT(theApp.totalPoints, pointsBefore);
  EXPECT_GE(w.pointCapacity, theApp.totalPoints);
  EXPECT_EQ(theApp.buffersOk, 1);
  EXPECT_EQ(theApp.dcResetRequest, 1);
  EXPECT_STREQ(theApp.traceTitle[0], "LongerTitle");
  EXPECT_STREQ(theApp.traceTitle[7], "Last");
  EXPECT_STREQ(theApp.traceTitle[8], "DIG0");
  EXPECT_EQ(theApp.traceKind[8], kTraceDigital);
  EXPECT_EQ(theApp.traceKind[12], kTracePps);
  // The titles: measured again, so the plot moves right of the longer one.
  EXPECT_GT(w.plotLeft, plotLeftBefore);
  EXPECT_EQ(w.plotLeft, w.maxTitleWidth + 20);
  // The layout and the scroll bars for thirteen traces.
  EXPECT_LT(w.traceSpacing, spacingBefore);
  EXPECT_EQ(w.baseline[12] - w.baseline[0], 12 * w.traceSpacing);
  EXPECT_EQ(w.scrollState(ui::Axis::Vertical), (ui::ScrollState{0, 12, 9, 0}));
  // The colours: pens and what the plot shows.
  const ColorScheme green = WavixColorScheme(1);
  EXPECT_EQ(w.backgroundColor, green.background);
  EXPECT_EQ(w.traceColor, green.trace);
  ASSERT_NE(w.gridPen, nullptr);
  EXPECT_EQ(w.gridPen->colour, ui::rgbFromBgr(green.grid));
  ui::testing::render(w);
  EXPECT_EQ(ui::testing::pixel(w, w.plotLeft + 3, w.rulerTop + 1), ui::rgbFromBgr(green.background));
  // The first digital line, low: its trace lies on its baseline.
  EXPECT_EQ(ui::testing::pixel(w, w.plotLeft, w.baseline[8]), ui::rgbFromBgr(green.trace));
  EXPECT_EQ(ui::testing::pixel(w, w.plotRight, w.baseline[8]), ui::rgbFromBgr(green.grid));
  EXPECT_EQ(w.title(), "Traceapp test.ini (two) - Stopped (Ctrl+R to run) - Showing 12 bits");
}

TEST_F(Commands, AFileThatCannotBeReadOnRefreshEndsTheProgram) {
  const struct {
    const char* name;
    bool remove;  // the file is gone; else it has a syntax error
    const char* firstBox;
  } cases[] = {
      {"missing", true, "does not exist"},
      {"syntax error", false, "ini parsing failure"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(StartWithSettings("AllowMultiple = On\nDisplayColor = Brown\n"));
    CWavixWindow& w = Window();
    if (c.remove) std::filesystem::remove("test.ini");
    else WriteFile("test.ini", "DisplayColor = Purple\n");
    const std::size_t before = dialogs.shown().size();
    dialogs.expectOk();
    dialogs.expectOk();
    ui::testing::press(w, FunctionKey(5));
    ASSERT_EQ(dialogs.shown().size(), before + 2);
    EXPECT_THAT(dialogs.shown()[before].text, HasSubstr(c.firstBox));
    EXPECT_THAT(dialogs.shown()[before + 1].text, EndsWith(" Warning = Could not refresh settings from ini file test.ini\n"));
    EXPECT_EQ(theApp.MainWindow(), nullptr);
    EXPECT_TRUE(theApp.quitRequested());
    ui::testing::flushDeletes();
    theApp.ExitInstance();
    theApp.cancelQuit();
  }
}

// A chosen file that fails to load ends the program as on Refresh, with the
// paths and the report still those of the settings in force.
TEST_F(Commands, AChosenFileThatFailsLeavesThePathsAndTheReport) {
  ASSERT_TRUE(StartWithSettings("AllowMultiple = On\nDisplayColor = Brown\n"));
  CWavixWindow& w = Window();
  const std::string report = dir.Read("Wavix.rpt");
  const std::string chosen = dir.path() + "/broken.ini";
  WriteFile(chosen, "ToggleLed = maybe\n");
  dialogs.expectFile(chosen);
  dialogs.expectOk();
  dialogs.expectOk();
  ui::testing::press(w, CtrlKey('O'));
  ASSERT_EQ(dialogs.shown().size(), 3u);
  EXPECT_THAT(dialogs.shown()[1].text, HasSubstr("ini parsing failure"));
  EXPECT_THAT(dialogs.shown()[2].text, EndsWith(" Warning = Could not refresh settings from ini file " + chosen + "\n"));
  EXPECT_STREQ(WavixPaths.IniPath, "test.ini");
  EXPECT_STREQ(WavixPaths.IniBareName, "test.ini");
  EXPECT_EQ(WavixSettings.DisplayColor, 3);
  EXPECT_EQ(dir.Read("Wavix.rpt"), report);
  EXPECT_EQ(theApp.MainWindow(), nullptr);
  ui::testing::flushDeletes();
  theApp.ExitInstance();
  theApp.cancelQuit();
}

TEST_F(Commands, ASettingsFileIsOnlyActiveWhenTheWindowTookIt) {
  // Each allocation of a refresh that changes the model fails in turn, until
  // a refresh has none left to fail: no refresh that failed says the file is
  // active, and the last one does.
  dialogs.onUnexpected = [](const std::string&) {};
  const std::string four = "AllowMultiple = On\nAtodModelName = TARL04\n";
  const std::string eight = "AllowMultiple = On\nAtodModelName = TARL08\n";
  std::set<std::string> failures;
  bool succeeded = false;
  for (int n = 1; n < 50 && !succeeded; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(StartWithSettings(four));
    CWavixWindow& w = Window();
    WriteFile("test.ini", eight);
    const std::size_t before = dialogs.shown().size();
    tarlok_test::FailNothrowArrayAllocation(n);
    ui::testing::press(w, FunctionKey(5));
    tarlok_test::FailNothrowArrayAllocation(0);
    std::vector<std::string> boxes;
    for (std::size_t i = before; i < dialogs.shown().size(); ++i) boxes.push_back(dialogs.shown()[i].text);
    ASSERT_FALSE(boxes.empty());
    succeeded = boxes.back() == "Ini file test.ini is now active.";
    if (succeeded) {
      EXPECT_EQ(boxes.size(), 1u);
      EXPECT_EQ(theApp.buffersOk, 1);
    } else {
      for (const std::string& b : boxes) EXPECT_THAT(b, Not(HasSubstr("now active")));
      failures.insert(boxes.back());
    }
    if (CWavixWindow* left = theApp.MainWindow()) left->destroy();
    ui::testing::flushDeletes();
    theApp.ExitInstance();
    theApp.cancelQuit();
  }
  EXPECT_TRUE(succeeded);
  EXPECT_EQ(failures.count("Failed to allocate data buffers."), 1u);
  EXPECT_EQ(failures.count("Failed compute plot positions."), 1u);
}

// --- display toggles ---------------------------------------------------------------

TEST_F(Commands, ClippingSetsTheTraceBands) {
  ASSERT_TRUE(StartWithSettings("AllowMultiple = On\n"));
  CWavixWindow& w = Window();
  ResizeClient(800, 600);
  const int half = (w.baseline[1] - w.baseline[0]) / 2;
  const int height = PlotHeight();
  ui::testing::press(w, CtrlKey('L'));
  EXPECT_EQ(WavixSettings.DisplayClipping, 1);
  for (int i = 0; i < WavixLayout.Ntraces; ++i) {
    EXPECT_EQ(w.minY[i], w.baseline[i] - half) << i;
    EXPECT_EQ(w.maxY[i], w.baseline[i] + half) << i;
  }
  EXPECT_THAT(w.statusBar.paneText(2), HasSubstr("  Clip"));
  ui::testing::press(w, CtrlKey('L'));
  EXPECT_EQ(WavixSettings.DisplayClipping, 0);
  for (int i = 0; i < WavixLayout.Ntraces; ++i) {
    EXPECT_EQ(w.minY[i], 0) << i;
    EXPECT_EQ(w.maxY[i], height - 1) << i;
  }
  EXPECT_THAT(w.statusBar.paneText(2), Not(HasSubstr("Clip")));
}

TEST_F(Commands, AutoDcAsksTheNextBufferForTheOffsetsEitherWay) {
  ASSERT_TRUE(StartWithSettings("AllowMultiple = On\n"));
  CWavixWindow& w = Window();
  for (int expected : {0, 1}) {
    theApp.dcResetRequest = 0;
    ui::testing::press(w, CtrlKey('U'));
    EXPECT_EQ(WavixSettings.DisplayAutoDC, expected);
    EXPECT_EQ(theApp.dcResetRequest, 1);
    EXPECT_EQ(w.statusBar.paneText(2).find("AutoDC") != std::string::npos, expected == 1);
  }
}

TEST_F(Commands, ReleasingTheLatchDuringATriggeredRunClearsTheOutputAtOnce) {
  const struct {
    const char* type;
    bool running;
    bool cleared;
  } cases[] = {
      {"Threshold", true, true},
      {"None", true, false},      // no trigger: the outputs are not the trigger's
      {"Threshold", false, false},  // no run: no board to tell
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + (c.running ? " running" : " stopped"));
    ASSERT_TRUE(StartWithSettings(std::string("AllowMultiple = On\nTriggerLatch = On\nTriggerActionSignal = On\n"
                                              "TriggerType = ") + c.type + "\n"));
    CWavixWindow& w = Window();
    if (c.running) {
      StartBoardRun();
      KvTarlokSetDigitalOutputs(WavixAcqState.Device, 0x4);
      ASSERT_EQ(BoardOutputs(), 0x4);
    }
    ui::testing::press(w, CtrlKey('T'));
    EXPECT_EQ(WavixSettings.TriggerLatch, 0);
    if (c.running) {
      EXPECT_EQ(BoardOutputs(), c.cleared ? 0x0 : 0x4);
    }
    EXPECT_EQ(w.statusBar.paneText(2).find("Latch") != std::string::npos, false);
    // Latching again leaves the outputs alone.
    ui::testing::press(w, CtrlKey('T'));
    EXPECT_EQ(WavixSettings.TriggerLatch, 1);
    if (c.running) {
      EXPECT_EQ(BoardOutputs(), c.cleared ? 0x0 : 0x4);
    }
    w.OnStop();
    w.destroy();
    ui::testing::flushDeletes();
    theApp.ExitInstance();
    theApp.cancelQuit();
  }
}

TEST_F(Commands, AboutShowsTheProgramAndItsRevision) {
  ASSERT_TRUE(StartWithSettings("AllowMultiple = On\n"));
  dialogs.expectOk();
  ASSERT_TRUE(ui::testing::chooseMenuItem(Window(), kCmdAbout));
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(dialogs.shown()[0].text, "Tracewin  Rev {2021/02/08}\n\nTarlok digitizer display and recorder");
}

}  // namespace
}  // namespace tracewin_test
