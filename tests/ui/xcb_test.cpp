// The layer in a real process: a program on it opens its window on a real X
// server (the path a user takes), ends on the window manager's close message
// and on its own timer under the virtual clock, and through its own ending
// when the display goes away; and Qt never reads the program's arguments.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"
#include "tests/support/xvfb_run.h"

namespace {

const std::string kDemo = TARLOK_UI_DEMO;

// Runs the demo directly on the offscreen platform; gives its output.
std::string runOffscreen(const std::string& args, int* code) {
  const std::string cmd = "QT_QPA_PLATFORM=offscreen '" + kDemo + "' " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  const int status = p ? pclose(p) : -1;
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

TEST(RealProcess, QtNeverSeesTheProgramsArguments) {
  int code = -1;
  // Were Qt to read them, "-platform xcb" would look for a display there is
  // none of and abort.
  const std::string out = runOffscreen("--args -platform xcb -style windows 'a b'", &code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("command line: --args -platform xcb -style windows a b\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("arg: a b\n"), std::string::npos) << out;
}

TEST(RealProcess, AFrameOpensOnAnXServerAndEndsOnTheCloseMessage) {
  tarlok_test::ScopedTempDir dir;
  const std::string shot = dir.path() + "/window.png";
  const tarlok_test::XvfbRun r =
      tarlok_test::runWindowUnderXvfb(kDemo, {"--title", "Layer demo on X", "--grab", shot},
                                      "Layer demo on X");
  ASSERT_TRUE(r.ran) << "xvfb-run is missing (Debian package xvfb)";
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // The work area of the 1024 x 768 screen, less the frame's margins.
  EXPECT_NE(r.output.find("MAPPED Layer demo on X 1004x723"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("EXIT 0"), std::string::npos) << r.output;
  EXPECT_TRUE(std::filesystem::exists(shot)) << r.output;
}

TEST(RealProcess, UnderTheVirtualClockTheTimerRunsAheadOfRealTime) {
  // 2400 ticks of 250 ms: ten simulated minutes, then the frame ends itself.
  const tarlok_test::XvfbRun r = tarlok_test::runWindowUnderXvfb(
      kDemo, {"--ticks", "2400"}, "Layer demo", {"TARLOK_CLOCK=virtual@2021-02-08T12:00:00Z"},
      /*keepOpen=*/true);
  ASSERT_TRUE(r.ran);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // 2021-02-08T12:10:00Z
  EXPECT_NE(r.output.find("ended at 1612786200.000"), std::string::npos) << r.output;
}

// A display connection that breaks ends the program through its own ending
// (the demo's prints "display lost" and gives 3), not through Qt's exit with
// 1, whichever of Qt's paths finds it broken: its event loop when the X
// server is killed, or its Xlib I/O error handler when an Xlib call finds it
// (Qt's message stays on standard error).
TEST(RealProcess, ALostDisplayEndsTheProgramThroughItsOwnEnding) {
  const tarlok_test::XvfbRun killed = tarlok_test::runWindowUnderXvfb(
      kDemo, {"--title", "Layer demo losing its display"}, "Layer demo losing its display", {}, false, 45,
      tarlok_test::kKillXServer);
  ASSERT_TRUE(killed.ran);
  EXPECT_NE(killed.output.find("MAPPED Layer demo losing its display"), std::string::npos) << killed.output;
  EXPECT_NE(killed.output.find("display lost\n"), std::string::npos) << killed.output;
  EXPECT_NE(killed.output.find("EXIT 3"), std::string::npos) << killed.output;

  const tarlok_test::XvfbRun cut =
      tarlok_test::runWindowUnderXvfb(kDemo, {"--lose-display"}, "Layer demo", {}, /*keepOpen=*/true);
  ASSERT_TRUE(cut.ran);
  EXPECT_NE(cut.output.find("The X11 connection broke: I/O error"), std::string::npos) << cut.output;
  EXPECT_NE(cut.output.find("display lost\n"), std::string::npos) << cut.output;
  EXPECT_NE(cut.output.find("EXIT 3"), std::string::npos) << cut.output;
}

}  // namespace
