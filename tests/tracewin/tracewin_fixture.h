// Fixture of the windowed program's tests: the program in this process, as
// its main starts it, on the offscreen platform with a 1024 x 700 screen:
// a fresh working directory, a private runtime folder (so each test has its
// own single-instance lock), the virtual clock and a simulated board from
// TARLOK_CLOCK and TARLOK_SIM, and a scripted dialog hook that fails the
// test on any box it was not told about. Start() runs the application's
// start-up with a command line; the test's end closes what is left as the
// program's end would.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/tracewin/ui/status_strip.h"
#include "apps/tracewin/ui/testing.h"
#include "apps/tracewin/wavix_app.h"
#include "apps/tracewin/wavix_resources.h"
#include "apps/tracewin/wavix_window.h"
#include "core/wavix_acquire.h"
#include "core/wavix_settings.h"
#include "sim/sim_environment.h"
#include "tests/support/test_support.h"

namespace tracewin_test {

// The screen every test sees: CTest sets it, and a test program run by hand
// gets the same.
inline constexpr const char* kOffscreenScreen =
    "offscreen:configfile=" TARLOK_SOURCE_DIR "/tests/ui/offscreen-1024x700.json";

// Keys as the user presses them: Ctrl with a letter, and a function key.
inline ui::KeyPress CtrlKey(char letter) {
  ui::KeyPress k;
  k.key = ui::Key::Letter;
  k.letter = letter;
  k.ctrl = true;
  return k;
}

inline ui::KeyPress FunctionKey(int n) {
  ui::KeyPress k;
  k.key = ui::Key::Function;
  k.function = n;
  return k;
}

class TracewinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", kOffscreenScreen, 0);
    // A runtime folder of its own for every test: Qt's, and the lock's.
    std::string runtime = (std::filesystem::temp_directory_path() / "tracewin-run-XXXXXX").string();
    ASSERT_NE(mkdtemp(runtime.data()), nullptr);
    runtimeDir_ = runtime;
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("TARLOK_CLOCK", "virtual@2021-02-08T12:34:56Z", 1);
    setenv("TARLOK_SIM", "1", 1);
    std::string error;
    ASSERT_TRUE(sim::AttachFromEnvironment(&error)) << error;
    ui::testing::ensureApplication();
    dialogs.onUnexpected = [](const std::string& what) { ADD_FAILURE() << "unexpected " << what; };
    dialogs.install();
    ui::testing::setManualTimers(true);
    theApp.cancelQuit();
  }

  void TearDown() override {
    if (CWavixWindow* w = theApp.MainWindow()) w->destroy();
    ui::testing::flushDeletes();
    EXPECT_EQ(theApp.ExitInstance(), 0);
    theApp.cancelQuit();
    ui::testing::setManualTimers(false);
    EXPECT_EQ(dialogs.pending(), 0u) << "expected dialogs that never came";
    std::filesystem::remove_all(runtimeDir_);
  }

  // The application's start-up with the program's arguments after its name.
  bool Start(const std::vector<std::string>& args = {}) {
    std::vector<std::string> store = {"tracewin"};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : store) argv.push_back(a.data());
    theApp.setArguments(static_cast<int>(argv.size()), argv.data());
    return theApp.InitInstance();
  }

  // Starts with a settings file of these lines (the box about a missing file
  // does not come then).
  bool StartWithSettings(const std::string& lines, const std::string& name = "test.ini") {
    WriteFile(name, lines);
    return Start({name});
  }

  // Starts with the default settings file, answering its box.
  bool StartDefault() {
    dialogs.expectOk();
    return Start();
  }

  static void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  std::string Log() const { return dir.Read("Wavix.log"); }

  CWavixWindow& Window() {
    CWavixWindow* w = theApp.MainWindow();
    if (!w) {
      ADD_FAILURE() << "no main window";
      std::abort();
    }
    return *w;
  }

  // Gives the client area this size, lays it out once more (a layout reads
  // the horizontal bar's page as the layout before it left it: this makes it
  // the page of this size), and paints.
  void ResizeClient(int width, int height) {
    ASSERT_TRUE(ui::testing::resizeClient(Window(), width, height));
    Window().ComputeLayout();
    ui::testing::render(Window());
  }

  // The height of the plot area as the window computes it.
  int PlotHeight() {
    int h = 0, w = 0;
    Window().GetPlotArea(h, w);
    return h;
  }

  // A run of the simulated board as the Run command starts one: open,
  // start, and timer 1 at a quarter of a buffer.
  void StartBoardRun() {
    ASSERT_EQ(WavixAtodOpen(), 1);
    ASSERT_EQ(WavixAtodStart(), 1);
    ASSERT_TRUE(Window().startTimer(1, 125));
    theApp.running = 1;
  }

  tarlok_test::ScopedTempDir dir;
  ui::testing::ScriptedDialogs dialogs;

 private:
  std::string runtimeDir_;
};

}  // namespace tracewin_test
