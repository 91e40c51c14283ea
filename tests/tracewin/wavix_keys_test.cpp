// The user's handles on the plot: the scroll bars' ranges and steps, each
// key's effect on the first sample, the first trace and the bits shown (with
// the Ctrl key as the window saw it), the mouse read-out, and the DC-offset
// reset.

#include <gmock/gmock.h>

#include <string>

#include "tests/tracewin/tracewin_fixture.h"

namespace tracewin_test {
namespace {

using ::testing::HasSubstr;
using K = ui::Key;
using A = ui::ScrollAction;

// Each test starts the program with a TARL08 converter and 8 traces shown, and sizes the client
// area so that 420 rows remain above the status bar. The scroll cases below depend on this layout:
// 13 traces with 8 shown puts the first trace in 0..5.
class Keys : public TracewinTest {
 protected:
  void SetUp() override {
    TracewinTest::SetUp();
    ASSERT_TRUE(StartWithSettings("AtodModelName = TARL08\nDisplayNtraces = 8\n"));
    ResizeClient(700, 420 + Window().statusBar.height());
  }

  // The press carries the repeat count and scan code, and a matching key-up follows with a repeat
  // of 1. The window therefore sees every key go up again, except Control, which is driven only
  // through Ctrl.
  void Press(K key, int repeat = 1, int scan = 0) {
    ui::KeyPress k;
    k.key = key;
    k.repeat = repeat;
    k.pcScan = scan;
    ui::testing::press(Window(), k);
    ui::KeyPress up = k;
    up.repeat = 1;
    ui::testing::release(Window(), up);
  }
  // Only Control's own press and release change how the window reads the keys. A press left
  // without its release keeps later keys in their Ctrl meaning, as
  // CtrlIsHeldUntilTheWindowSeesItGoUp shows.
  void Ctrl(bool down) {
    ui::KeyPress k;
    k.key = K::Control;
    down ? ui::testing::press(Window(), k) : ui::testing::release(Window(), k);
  }

  // These return references into the global settings, so a test can place the view directly and
  // read where a key or scroll left it. Shift is the number of low bits dropped: the title shows
  // 24 minus it.
  static int& FirstSample() { return WavixSettings.DisplayFirstSample; }
  static int& FirstTrace() { return WavixSettings.DisplayFirstTrace; }
  static int& Shift() { return WavixSettings.DisplayNbits; }
};

// A case sets pointsPerTrace and plotWidth, starts at sample from, passes position (read only by
// the thumb actions) and expects the first sample to become to.
struct HScrollCase {
  const char* name;
  int points, width;  // points per trace, plot width
  A action;
  int from, position, to;
};

class HScroll : public Keys, public ::testing::WithParamInterface<HScrollCase> {};

// 1600 points and a plot of 600: the range ends at 999, a line is 49.
const HScrollCase kHScrolls[] = {
    {"LineRight", 1600, 600, A::LineForward, 0, 0, 49},
    {"LineLeftStopsAtZero", 1600, 600, A::LineBack, 10, 0, 0},
    {"PageRight", 1600, 600, A::PageForward, 100, 0, 700},
    {"PageRightStopsAtTheEnd", 1600, 600, A::PageForward, 600, 0, 999},
    {"PageLeft", 1600, 600, A::PageBack, 700, 0, 100},
    {"ToTheEnd", 1600, 600, A::ToEnd, 5, 0, 999},
    {"ToTheStart", 1600, 600, A::ToStart, 500, 0, 0},
    {"ThumbMovingLeavesTheView", 1600, 600, A::ThumbMoving, 10, 500, 10},
    {"ThumbReleased", 1600, 600, A::ThumbFinal, 10, 500, 500},
    {"ThumbBeyondTheEnd", 1600, 600, A::ThumbFinal, 10, 5000, 999},
    // A plot wider than the data: a step of 5, and every scroll ends at 0.
    {"WiderPlotLine", 500, 600, A::LineForward, 0, 0, 0},
    {"WiderPlotEnd", 500, 600, A::ToEnd, 0, 0, 0},
};

// The scroll handler is called directly. For 1600 points and a width of 600, the last first sample
// is 1600 - 600 - 1 = 999. A line is max(999 / 20, 5) = 49 samples and a page is the plot width,
// so 100 goes to 700 and 600 is held at 999. A moving thumb leaves the view alone, and a released
// one is clamped, so 5000 gives 999.
TEST_P(HScroll, MovesTheFirstSampleWithinTheRange) {
  const HScrollCase& c = GetParam();
  CWavixWindow& w = Window();
  theApp.pointsPerTrace = c.points;
  w.plotWidth = c.width;
  FirstSample() = c.from;
  w.OnHScroll(c.action, c.position);
  EXPECT_EQ(FirstSample(), c.to);
}

INSTANTIATE_TEST_SUITE_P(Tracewin, HScroll, ::testing::ValuesIn(kHScrolls),
                         [](const ::testing::TestParamInfo<HScrollCase>& i) { return std::string(i.param.name); });

// The step is max(39 / 20, 5) = max(1, 5) = 5.
TEST_F(Keys, AWiderPlotStillStepsByFive) {
  // Above the width by 40 points: a range of 39, a line step of 5 (not 1).
  CWavixWindow& w = Window();
  // The test measures from the window's current width, so it holds for any window size.
  theApp.pointsPerTrace = w.plotWidth + 40;
  w.OnHScroll(A::LineForward, 0);
  EXPECT_EQ(FirstSample(), 5);
}

TEST_F(Keys, VerticalScrollingKeepsTheShownTracesWithinTheTraces) {
  // 13 traces, 8 shown: the first trace runs 0..5.
  CWavixWindow& w = Window();
  ASSERT_EQ(WavixLayout.Ntraces, 13);
  struct {
    A action;
    int from, position, to;
  } cases[] = {
      {A::PageForward, 3, 0, 5}, {A::PageBack, 3, 0, 0},   {A::LineForward, 5, 0, 5}, {A::LineForward, 2, 0, 3},
      {A::LineBack, 0, 0, 0},    {A::ToEnd, 1, 0, 5},      {A::ToStart, 4, 0, 0},     {A::ThumbFinal, 0, 4, 4},
      {A::ThumbMoving, 0, 4, 0},
  };
  for (const auto& c : cases) {
    FirstTrace() = c.from;
    // fullRedraw is cleared before each case, so the check below sees only that scroll's request.
    theApp.fullRedraw = 0;
    w.OnVScroll(c.action, c.position);
    EXPECT_EQ(FirstTrace(), c.to) << static_cast<int>(c.action) << " from " << c.from;
    // A move redraws everything, since the traces' places change.
    EXPECT_EQ(theApp.fullRedraw, c.to != c.from ? 1 : 0);
  }
}

// The same actions sent through the scroll bar controls reach the same handlers. A vertical page
// of 8 traces stops at the last first trace, 5.
TEST_F(Keys, TheScrollBarsMoveTheViewAsTheirKeysDo) {
  CWavixWindow& w = Window();
  const int range = theApp.pointsPerTrace - w.plotWidth - 1;
  ASSERT_GT(range, 0);
  ui::testing::scrollBar(w, ui::Axis::Horizontal, A::ToEnd);
  EXPECT_EQ(FirstSample(), range);
  ui::testing::scrollBar(w, ui::Axis::Horizontal, A::ThumbMoving, 20);
  EXPECT_EQ(FirstSample(), range);
  ui::testing::scrollBar(w, ui::Axis::Horizontal, A::ThumbFinal, 20);
  EXPECT_EQ(FirstSample(), 20);
  ui::testing::scrollBar(w, ui::Axis::Vertical, A::PageForward);
  EXPECT_EQ(FirstTrace(), 5);
}

TEST_F(Keys, EachScrollKeyMovesWhatItShould) {
  CWavixWindow& w = Window();
  const int top = theApp.pointsPerTrace - w.plotWidth - 1;
  // The line step uses the same rule as the horizontal scroll cases.
  const int step = std::max(top / 20, 5);
  struct {
    const char* name;
    K key;
    bool ctrl;
    int sample, trace;  // where the view goes from sample 100, trace 2
  } cases[] = {
      {"PageDown", K::PageDown, false, 100, 5},
      {"PageUp", K::PageUp, false, 100, 0},
      {"CtrlPageDown", K::PageDown, true, std::min(100 + w.plotWidth, top), 2},
      {"CtrlPageUp", K::PageUp, true, 0, 2},
      {"Home", K::Home, false, 0, 2},
      {"End", K::End, false, top, 2},
      {"CtrlHome", K::Home, true, 100, 0},
      {"CtrlEnd", K::End, true, 100, 5},
      {"Left", K::Left, false, 100 - step, 2},
      {"CtrlRight", K::Right, true, 100 + step, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FirstSample() = 100;
    FirstTrace() = 2;
    // Ctrl is released after each case so that it cannot carry over into the next one.
    if (c.ctrl) Ctrl(true);
    Press(c.key);
    if (c.ctrl) Ctrl(false);
    EXPECT_EQ(FirstSample(), c.sample);
    EXPECT_EQ(FirstTrace(), c.trace);
  }
}

// From sample 300, the first Ctrl+Page Up goes back a plot width and stops at 0, and the second
// stays at 0. Once the release is seen, Page Up moves the traces instead.
TEST_F(Keys, CtrlIsHeldUntilTheWindowSeesItGoUp) {
  // The Ctrl key went up while another window had the focus: Page Up goes
  // on scrolling sideways until a Ctrl key comes up here.
  Ctrl(true);
  FirstSample() = 300;
  FirstTrace() = 3;
  Press(K::PageUp);
  Press(K::PageUp);
  EXPECT_EQ(FirstSample(), 0);
  EXPECT_EQ(FirstTrace(), 3);
  Ctrl(false);
  Press(K::PageUp);
  EXPECT_EQ(FirstTrace(), 0);
}

// Up, plus and full stop drop fewer bits, and Down, minus and comma drop more. The shift stays in
// 0..23, and each repeat counts as one step, so Down repeated 4 times takes 10 to 14. A given scan
// code decides the key over the key code, and an unrelated scan code changes nothing.
TEST_F(Keys, AmplitudeKeysChangeTheBitsShownWithinTheConverters) {
  CWavixWindow& w = Window();
  struct {
    const char* name;
    K key;
    int scan, repeat, from, to;
  } cases[] = {
      {"Up", K::Up, 0, 1, 12, 11},
      {"KeypadPlus", K::PadPlus, 0, 1, 12, 11},
      {"PlusKey", K::PlusKey, 0, 1, 12, 11},
      {"PeriodKey", K::PeriodKey, 0, 1, 12, 11},
      {"Down", K::Down, 0, 1, 12, 13},
      {"KeypadMinus", K::PadMinus, 0, 1, 12, 13},
      {"MinusKey", K::MinusKey, 0, 1, 12, 13},
      {"CommaKey", K::CommaKey, 0, 1, 12, 13},
      {"RepeatedPlusStopsAtAllBits", K::PlusKey, 0, 3, 2, 0},
      {"PlusAtAllBits", K::Up, 0, 1, 0, 0},
      {"DownAtOneBit", K::Down, 0, 1, 23, 23},
      {"RepeatedMinus", K::Down, 0, 4, 10, 14},
      // The main keyboard's keys by their place, whatever the layout says.
      {"MinusByScanCode", K::Other, 0x0C, 1, 12, 13},
      {"CommaByScanCode", K::Other, 0x33, 1, 12, 13},
      {"EqualsByScanCode", K::Other, 0x0D, 1, 12, 11},
      {"FullStopByScanCode", K::Up, 0x34, 1, 12, 11},
      {"MinusScanOverAPlusKey", K::PlusKey, 0x0C, 1, 12, 13},
      {"OtherScanCode", K::Other, 0x10, 1, 12, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shift() = c.from;
    // The title is reset first, so a title left from an earlier case cannot pass the check.
    w.setTitle("-");
    Press(c.key, c.repeat, c.scan);
    EXPECT_EQ(Shift(), c.to);
    // The title tells, even when the shift stays.
    if (c.key != K::Other || c.scan != 0x10) {
      EXPECT_THAT(w.title(), HasSubstr(" - Showing " + std::to_string(24 - c.to) + " bits"));
    }
  }
}

TEST_F(Keys, ANewShiftIsDrawnAtOnceWhileStopped) {
  CWavixWindow& w = Window();
  const int c = 0;
  // Trace 0 is flat at 5 << 12 below its DC offset. With a shift of 12 it is drawn 5 rows below
  // the baseline, and with 11 it is drawn 10 rows below.
  for (int i = 0; i < theApp.pointsPerTrace; ++i) theApp.plotData[i] = theApp.traceDcOffset[c] - (5 << 12);
  Shift() = 12;
  theApp.fullRedraw = 1;
  {
    ui::Surface dc = w.clientSurface();
    w.DrawTraces(dc);
  }
  const ui::Rgb trace = ui::rgbFromBgr(w.traceColor), bg = ui::rgbFromBgr(w.backgroundColor);
  ASSERT_EQ(ui::testing::pixel(w, w.plotLeft + 30, w.baseline[0] + 5), trace);
  Press(K::Up);  // twice the size
  EXPECT_EQ(ui::testing::pixel(w, w.plotLeft + 30, w.baseline[0] + 10), trace);
  EXPECT_EQ(ui::testing::pixel(w, w.plotLeft + 30, w.baseline[0] + 5), bg);
}

// The read-out shows the sample as the x distance from plotLeft in four digits, the distance to
// the band's baseline in three digits, '>' for above or on the baseline and '<' for below, and
// FirstTrace plus the band index. Points outside the plot are read at the nearest edge band or
// column.
TEST_F(Keys, TheMouseReadOutNamesTraceDistanceAndSide) {
  CWavixWindow& w = Window();
  FirstTrace() = 3;
  const int half = w.traceSpacing / 2, left = w.plotLeft;
  struct {
    const char* name;
    ui::Pt at;
    const char* text;
  } cases[] = {
      {"OnTheFirstBaseline", {left + 7, w.baseline[0]}, "( 0007, 000 > 3  )"},
      {"BelowTheFirstBaseline", {left + 123, w.baseline[0] + 4}, "( 0123, 004 < 3  )"},
      {"AboveAllBands", {left, w.baseline[0] - half - 3}, ""},
      {"AtTheSecondBandsTop", {left + 1, w.baseline[1] - half}, "( 0001, "},
      {"BelowTheLastBand", {left + 2, w.baseline[7] + half + 2}, ""},
      {"LeftOfThePlot", {3, w.baseline[2] - 1}, "( 0000, 001 > 5  )"},
      {"RightOfThePlot", {w.plotRight + 5, w.baseline[4] + 10}, ""},
  };
  // These texts depend on traceSpacing, so they are formatted at run time. The top of the second
  // band lies half above baseline[1] and reads "> 4". Below the last band the trace is 3 + 7 = 10.
  char text[64];
  std::snprintf(text, sizeof text, "( 0000, %03d > 3  )", half + 3);
  cases[2].text = text;
  char second[64];
  std::snprintf(second, sizeof second, "( 0001, %03d > 4  )", half);
  cases[3].text = second;
  char last[64];
  std::snprintf(last, sizeof last, "( 0002, %03d < 10 )", half + 2);
  cases[4].text = last;
  char right[64];
  std::snprintf(right, sizeof right, "( %04d, 010 < 7  )", w.plotWidth);
  cases[6].text = right;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::testing::mouseTo(w, c.at);
    EXPECT_EQ(ui::testing::shownPaneText(w, kMainStatusBarId, 1), c.text);
  }
}

// The command only raises dcResetRequest. The run tests show the next converted buffer supplying
// the new offsets.
TEST_F(Keys, ResetDcOffsetAsksTheNextBufferAndBeeps) {
  theApp.dcResetRequest = 0;
  EXPECT_TRUE(ui::testing::command(Window(), kCmdResetDcOffset));
  EXPECT_EQ(theApp.dcResetRequest, 1);
  EXPECT_EQ(dialogs.beeps(), 1);
}

}  // namespace
}  // namespace tracewin_test
