// The main window: its status bars and their panes, the title, the layout
// of baselines, plot and rulers for a given client size, the colours and
// what the plot area shows of them, and the status-bar toggle.

#include <gmock/gmock.h>

#include <cstring>
#include <filesystem>

#include "apps/tracewin/ui/system.h"
#include "core/wavix_buffers.h"
#include "core/wavix_output.h"
#include "tests/support/alloc_faults.h"
#include "tests/tracewin/tracewin_fixture.h"

namespace tracewin_test {
namespace {

using ::testing::HasSubstr;

using MainWindow = TracewinTest;

// Converts a stored ColorRef into the Rgb that pixel reads return, so set colours can be compared
// with rendered pixels. The Brown background 0x000080 comes out as Rgb{128, 0, 0}, as a later test
// checks.
ui::Rgb Colour(ColorRef c) { return ui::rgbFromBgr(c); }

TEST_F(MainWindow, StatusBarsAreMadeAsTheSettingsSay) {
  // Each case adds one settings line to the start. Either display setting alone is enough to
  // create the message-pane bar, and the empty case creates none.
  const struct {
    const char* settings;
    bool msgPane;
  } cases[] = {
      {"", false},
      {"DisplaySerial = On\n", true},
      {"DisplayEquip = On\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    ASSERT_TRUE(StartWithSettings(std::string("AllowMultiple = On\n") + c.settings));
    CWavixWindow& w = Window();
    ui::StatusStrip* bar = w.findStrip(kMainStatusBarId);
    ASSERT_EQ(bar, &w.statusBar);
    ASSERT_EQ(bar->paneCount(), 4);
    // The first pane's width is a quarter of the screen width, not of the window, so it does not
    // change with the client size.
    const int quarter = ui::screenSize().width / 4;
    const ui::PaneInfo expected[] = {
        {0, ui::kPaneNoBorder, quarter},
        {kIndicatorCoordinates, ui::kPaneNormal, 120},
        {kIndicatorInfo, ui::kPaneStretch, 400},
        {kIndicatorMainEnd, ui::kPaneDisabled | ui::kPanePopOut | ui::kPaneNoBorder, 0},
    };
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(bar->pane(i).id, expected[i].id) << i;
      EXPECT_EQ(bar->pane(i).style, expected[i].style) << i;
      EXPECT_EQ(bar->pane(i).width, expected[i].width) << i;
    }
    EXPECT_EQ(bar->paneText(0), "Ctrl+R to run, + - changes amplitude");
    EXPECT_EQ(bar->paneText(1), "( , )");
    EXPECT_EQ(bar->paneText(3), "Dummy");
    // The fourth pane keeps the text "Dummy", but it is disabled and draws nothing, so what is
    // shown differs from paneText here.
    EXPECT_EQ(ui::testing::shownPaneText(w, kMainStatusBarId, 3), "");  // disabled: not shown

    ui::StatusStrip* msg = w.findStrip(kMsgPaneBarId);
    EXPECT_EQ(msg != nullptr, c.msgPane);
    if (msg) {
      ASSERT_EQ(msg->paneCount(), 2);
      EXPECT_EQ(msg->pane(0).style, ui::kPaneStretch);
      EXPECT_EQ(msg->pane(0).width, 600);
      EXPECT_EQ(msg->pane(1).id, kIndicatorMsgEnd);
      EXPECT_EQ(msg->pane(1).style, ui::kPaneDisabled | ui::kPanePopOut | ui::kPaneNoBorder);
      // The records hold nothing yet.
      EXPECT_EQ(msg->paneText(0), "No equipment data  No serial data");
      // Both bars count in the plot height.
      EXPECT_EQ(PlotHeight(), w.clientSize().height - bar->height() - msg->height());
    } else {
      // With only the main bar, the plot takes the rest of the client height.
      EXPECT_EQ(PlotHeight(), w.clientSize().height - bar->height());
    }
    // Each case tears down its window, pending deletes and application state before the next case
    // starts a fresh window from its own settings.
    w.destroy();
    ui::testing::flushDeletes();
    theApp.ExitInstance();
    theApp.cancelQuit();
  }
}

TEST_F(MainWindow, TheTitleSaysFileRunStateBitsAndTrigger) {
  ASSERT_TRUE(StartDefault());
  CWavixWindow& w = Window();
  // The default start names the settings file WavixSetupDefault.ini and reads stopped with 12
  // bits.
  EXPECT_EQ(w.title(), "Traceapp WavixSetupDefault.ini - Stopped (Ctrl+R to run) - Showing 12 bits");
  // The bit count shown is 24 minus DisplayNbits: 12 gives 12, 0 gives 24 and 23 gives 1. The file
  // name appears only when non-empty, and the title appears in parentheses only when non-empty.
  // TRIGGERED appears only when both the trigger type and the triggered flag are non-zero, and
  // "%s%n" is shown as typed rather than read as a format.
  const struct {
    const char* title;
    const char* bareName;
    int running, shift, triggerType, triggered;
    const char* expected;
  } cases[] = {
      {"", "", 0, 12, 0, 0, "Traceapp - Stopped (Ctrl+R to run) - Showing 12 bits"},
      {"Deck A", "a b.ini", 1, 0, 0, 1, "Traceapp a b.ini (Deck A) - Running (Ctrl+S to stop) - Showing 24 bits"},
      {"%s%n", "x.ini", 0, 23, 1, 1, "Traceapp x.ini (%s%n) - Stopped (Ctrl+R to run) - Showing 1 bits - TRIGGERED"},
      {"", "x.ini", 0, 12, 1, 0, "Traceapp x.ini - Stopped (Ctrl+R to run) - Showing 12 bits"},
  };
  for (const auto& c : cases) {
    std::strcpy(WavixSettings.Title, c.title);
    std::strcpy(WavixPaths.IniBareName, c.bareName);
    theApp.running = c.running;
    WavixSettings.DisplayNbits = c.shift;
    WavixSettings.TriggerType = c.triggerType;
    theApp.triggered = c.triggered;
    w.UpdateTitle();
    EXPECT_EQ(w.title(), c.expected);
  }
  // Stopped again, so the long-name check below ends in the stopped text.
  theApp.running = 0;
  // A title and a settings-file name of 255 characters each fit whole.
  std::memset(WavixSettings.Title, 'T', 255);
  WavixSettings.Title[255] = '\0';
  std::memset(WavixPaths.IniBareName, 'N', 255);
  WavixPaths.IniBareName[255] = '\0';
  w.UpdateTitle();
  // Worked length: "Traceapp " (9) plus 255 plus " (" (2) plus 255 plus ")" (1) plus the stopped
  // tail, so neither field is cut.
  EXPECT_EQ(w.title().size(), std::strlen("Traceapp ") + 255 + 2 + 255 + 1 +
                                  std::strlen(" - Stopped (Ctrl+R to run) - Showing 12 bits"));
}

TEST_F(MainWindow, TheInformationPaneSaysRateDisplayTriggerAndFile) {
  ASSERT_TRUE(StartDefault());
  CWavixWindow& w = Window();
  // The default start shows AutoDC, then "? Sat", then the output file's bare name.
  EXPECT_EQ(w.statusBar.paneText(2), "  130.208 Hz  AutoDC  ? Sat  " + std::string(WavixPaths.OutputBareName));
  // AutoDC and Clip appear only when on. With a non-zero trigger type, an active latch shows
  // Latch, plus Triggered when TriggerState is 2; without a latch, the type is named by its level
  // or edge. Type 9 adds nothing, and with an empty bare name only naming 0 shows "No file".
  const struct {
    int autoDc, clip, type, latch, state, level, edge, naming;
    const char* bare;
    const char* expected;
  } cases[] = {
      {0, 0, 0, 1, 2, 1, 1, 6, "00000003.dat", "  130.208 Hz  ? Sat  00000003.dat"},
      {1, 1, 0, 0, 1, 1, 1, 0, "", "  130.208 Hz  AutoDC  Clip  ? Sat  No file"},
      {0, 0, 1, 1, 2, 1, 1, 1, "Wavix.dat", "  130.208 Hz  Latch  Triggered  ? Sat  Wavix.dat"},
      {0, 0, 1, 0, 1, 1, 1, 6, "", "  130.208 Hz  Threshold trigger ?  ? Sat"},
      {0, 0, 2, 0, 1, 1, 1, 6, "", "  130.208 Hz  High level trigger ?  ? Sat"},
      {0, 0, 2, 0, 3, 0, 1, 6, "", "  130.208 Hz  Low level trigger ?  ? Sat"},
      {0, 0, 3, 0, 3, 1, 1, 6, "", "  130.208 Hz  Rising edge trigger ?  ? Sat"},
      {0, 0, 3, 0, 1, 1, 0, 6, "", "  130.208 Hz  Falling edge trigger ?  ? Sat"},
      {0, 0, 3, 1, 0, 1, 0, 6, "", "  130.208 Hz  Latch  ? Sat"},
      {0, 0, 9, 0, 1, 1, 1, 6, "", "  130.208 Hz  ? Sat"},
  };
  for (const auto& c : cases) {
    WavixSettingsStruct& s = WavixSettings;
    s.DisplayAutoDC = c.autoDc;
    s.DisplayClipping = c.clip;
    s.TriggerType = c.type;
    s.TriggerLatch = c.latch;
    WavixAcqState.TriggerState = c.state;
    s.TriggerActiveLevel = c.level;
    s.TriggerActiveEdge = c.edge;
    s.OutputFileNaming = c.naming;
    std::strcpy(WavixPaths.OutputBareName, c.bare);
    w.UpdateStatusText();
    EXPECT_EQ(w.statusBar.paneText(2), c.expected);
    // The set text and the drawn text agree because pane 2 is enabled, unlike pane 3.
    EXPECT_EQ(ui::testing::shownPaneText(w, kMainStatusBarId, 2), c.expected);
  }
}

TEST_F(MainWindow, TheMessagePaneShowsTheNewestEquipmentAndSentences) {
  ASSERT_TRUE(StartWithSettings("DisplayEquip = On\n"));
  CWavixWindow& w = Window();
  // Only entry 0 of each buffer is filled, and the pane is built from these two records.
  TarlokEquipStruct& e = WavixBuffers.EquipBuf[0];
  TarlokSerialStruct& g = WavixBuffers.SerialBuf[0];
  e.RawTemp = 0x1900;
  e.PpsEventNum = 12;
  e.VoltageGood = 1;
  g.NmeaCount = 0;
  // With no NMEA sentences the serial part reads "No serial data", joined to the equipment text
  // with no blank between.
  w.UpdateStatusText();
  EXPECT_EQ(w.msgPaneBar.paneText(0), "PPS 12: Temperature 77F/25.0C, Voltage GoodNo serial data");
  e.VoltageGood = 0;
  // As the expected text shows, each sentence adds two blanks and its text without the line end.
  // The bare "\r\n" therefore adds only its two blanks, and the unterminated sentence is kept
  // whole.
  g.NmeaCount = 3;
  std::strcpy(g.Msg[0], "$GPZDA,120000.00,08,02,2021,,*6F\r\n");
  std::strcpy(g.Msg[1], "$GPGGA,cut short");  // no line end: nothing of it is lost
  std::strcpy(g.Msg[2], "\r\n");
  w.UpdateStatusText();
  EXPECT_EQ(w.msgPaneBar.paneText(0),
            "PPS 12: Temperature 77F/25.0C, Voltage Bad   $GPZDA,120000.00,08,02,2021,,*6F  $GPGGA,cut short  ");
  // Seven sentences of 82 characters fit whole.
  g.NmeaCount = 7;
  for (auto& m : g.Msg) {
    std::memset(m, 'x', 82);
    m[82] = '\0';
  }
  e.RawTemp = 0xFFFF;
  w.UpdateStatusText();
  EXPECT_EQ(w.msgPaneBar.paneText(0).size(), std::strlen("No equipment data  ") + 7 * 84);
  // Without the serial and equipment display the pane keeps its text.
  WavixSettings.DisplayEquip = 0;
  e.RawTemp = 0x1900;
  w.UpdateStatusText();
  // The reading was changed back, yet the size is the same, so the old text stayed.
  EXPECT_EQ(w.msgPaneBar.paneText(0).size(), std::strlen("No equipment data  ") + 7 * 84);
}

// --- layout -------------------------------------------------------------------------

struct LayoutCase {
  const char* name;
  int width, plotHeight;  // the client area: plotHeight plus the status bar
  int shown;              // DisplayNtraces
  // Expected results: the spacing between baselines, the first baseline, the title font height and
  // the lower ruler's row.
  int spacing, firstBaseline, fontHeight, rulerBottom;
};

const LayoutCase kLayoutCases[] = {
    {"EightInSixHundred", 700, 600, 8, 71, 51, 26, 595},
    {"ThreeInThreeHundred", 700, 300, 3, 90, 60, 26, 295},
    {"NineSmall", 500, 219, 9, 21, 25, 10, 214},
    {"TooLowForAnyBand", 500, 40, 8, 1, 16, 2, 35},
};

// Runs the layout test once per LayoutCase, each with a fresh window started from that case's
// settings.
class Layout : public TracewinTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Layout, BaselinesPlotAndRulersFollowTheClientSize) {
  const LayoutCase& c = GetParam();
  ASSERT_TRUE(StartWithSettings("AtodModelName = TARL08\nDisplayNtraces = " + std::to_string(c.shown) +
                                "\nDisplayClipping = On\n"));
  CWavixWindow& w = Window();
  // The client is sized so that exactly plotHeight rows remain after the status bar.
  ResizeClient(c.width, c.plotHeight + w.statusBar.height());
  ASSERT_EQ(PlotHeight(), c.plotHeight);
  // The horizontal range (896 points) does not fit in these plots.
  ASSERT_LT(w.plotWidth, theApp.pointsPerTrace - 1);
  EXPECT_EQ(w.traceSpacing, c.spacing);
  EXPECT_EQ(w.titleLogFont.lfHeight, c.fontHeight);
  EXPECT_EQ(w.plotLeft, w.maxTitleWidth + 20);
  EXPECT_GT(w.maxTitleWidth, 0);
  EXPECT_EQ(w.plotRight, c.width - 10);
  EXPECT_EQ(w.plotWidth, c.width - 10 - w.plotLeft);
  EXPECT_EQ(w.rulerTop, 5);
  EXPECT_EQ(w.rulerBottom, c.rulerBottom);
  // Half the spacing bounds each band: with baseline 51 and spacing 71, half is 35, so the band is
  // rows 16 to 86.
  const int half = c.spacing / 2;
  // Every position, shown or not, continues the spacing downwards, and a
  // clipped trace keeps to its own band.
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(w.baseline[i], c.firstBaseline + i * c.spacing) << i;
    EXPECT_EQ(w.minY[i], w.baseline[i] - half) << i;
    EXPECT_EQ(w.maxY[i], w.baseline[i] + half) << i;
  }
  // Without clipping a trace may cross its neighbours but not the plot area.
  WavixSettings.DisplayClipping = 0;
  // SetClipLimits is called by hand after the setting changes. The limits then span rows 0 to
  // plotHeight - 1 for every position.
  w.SetClipLimits(c.plotHeight, half);
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(w.minY[i], 0);
    EXPECT_EQ(w.maxY[i], c.plotHeight - 1);
  }
  // The horizontal bar covers the 896 points (0 to 895) with a page of one plot width. The
  // vertical bar covers the 13 trace positions with a page of the traces shown. Both start at 0.
  EXPECT_EQ(w.scrollState(ui::Axis::Horizontal), (ui::ScrollState{0, 895, w.plotWidth, 0}));
  EXPECT_EQ(w.scrollState(ui::Axis::Vertical), (ui::ScrollState{0, 12, c.shown, 0}));
}

INSTANTIATE_TEST_SUITE_P(Tracewin, Layout, ::testing::ValuesIn(kLayoutCases),
                         [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.name); });

TEST_F(MainWindow, AHorizontalRangeThatFitsItsPageStillTakesTheBarsHeight) {
  ASSERT_TRUE(StartWithSettings("AtodModelName = TARL08\n"));
  CWavixWindow& w = Window();
  ResizeClient(1200, 600 + w.statusBar.height());
  // The page now covers the 896 points; the next layout counts the bar.
  ASSERT_GE(w.scrollState(ui::Axis::Horizontal).page, 895);
  ASSERT_EQ(w.ComputeLayout(), 1);
  const int hsb = ui::scrollBarThickness();
  ASSERT_GT(hsb, 0);
  // The height is reduced by the bar's thickness and a 30-row margin. Half of the remainder and of
  // the bar thickness goes above the first band, plus half a band plus 15.
  const int a = 600 - hsb - 30;
  EXPECT_EQ(w.traceSpacing, a / 8);
  EXPECT_EQ(w.baseline[0], (a - (a / 8) * 8 + hsb) / 2 + (a / 8) / 2 + 15);
  // The bar is disabled because the whole range fits, yet its thickness was still taken from the
  // height.
  EXPECT_FALSE(ui::testing::scrollBarEnabled(w, ui::Axis::Horizontal));
}

TEST_F(MainWindow, NarrowAndMinimisedWindowsKeepTheirFloors) {
  ASSERT_TRUE(StartDefault());
  CWavixWindow& w = Window();
  // As narrow as the frame goes: narrower than the title column.
  ui::testing::resizeClient(w, 1, 300);
  // A client narrower than plotLeft + 11 would make plotRight - plotLeft less than 1, so plotWidth
  // holds its floor of 1.
  ASSERT_LT(w.clientSize().width, w.plotLeft + 11);
  EXPECT_EQ(w.plotWidth, 1);
  ui::testing::minimise(w, true);
  ui::testing::processEvents();
  // Minimised, the client is 0 by 0. The spacing may reach zero or below, the font drops to
  // minFontHeight, and plotWidth stays 1.
  ASSERT_EQ(w.clientSize(), (ui::Size{0, 0}));
  EXPECT_LE(w.traceSpacing, 0);
  EXPECT_EQ(w.titleLogFont.lfHeight, w.minFontHeight);
  EXPECT_EQ(w.plotWidth, 1);
  ui::testing::minimise(w, false);
  ui::testing::processEvents();
  // Restoring the window lays it out again from its real size.
  EXPECT_GT(w.traceSpacing, 0);
  EXPECT_GT(w.titleLogFont.lfHeight, w.minFontHeight);
}

TEST_F(MainWindow, AWiderPlotPullsTheFirstSampleBack) {
  ASSERT_TRUE(StartDefault());
  CWavixWindow& w = Window();
  ResizeClient(500, 400);
  // This value is past what the wider plot allows, so the next resize must pull it back.
  WavixSettings.DisplayFirstSample = 800;
  ResizeClient(700, 400);
  // The first sample is clamped so that the last plotted column is the last point, and the scroll
  // position follows the new value.
  EXPECT_EQ(WavixSettings.DisplayFirstSample, theApp.pointsPerTrace - w.plotWidth - 1);
  EXPECT_EQ(w.scrollState(ui::Axis::Horizontal).pos, WavixSettings.DisplayFirstSample);
  WavixSettings.DisplayFirstSample = 10;
  ResizeClient(600, 400);
  // A first sample that already fits is left unchanged.
  EXPECT_EQ(WavixSettings.DisplayFirstSample, 10);
}

TEST_F(MainWindow, ThePlotPointArraysGrowOnlyAndRetryAfterAFailure) {
  ASSERT_TRUE(StartDefault());
  CWavixWindow& w = Window();
  // After start, the arrays hold exactly totalPoints.
  EXPECT_EQ(w.pointCapacity, theApp.totalPoints);
  ASSERT_NE(w.newPoints, nullptr);
  const int before = w.pointCapacity;
  theApp.totalPoints = before / 2;
  // Asking for half keeps the larger arrays, because the arrays only grow; success is 1.
  EXPECT_EQ(w.EnsurePlotPoints(), 1);
  EXPECT_EQ(w.pointCapacity, before);

  theApp.totalPoints = before * 2;
  dialogs.expectOk();
  // Array allocation fails only between the two helper calls. The failing call returns 0 and
  // reports through the message box, which ends the program.
  tarlok_test::FailNothrowArrayAllocation(2);
  EXPECT_EQ(w.EnsurePlotPoints(), 0);
  tarlok_test::FailNothrowArrayAllocation(0);
  EXPECT_THAT(dialogs.shown().back().text, HasSubstr(" Error = Can not allocate plot buffers."));
  EXPECT_FALSE(w.isWindow());  // the message ended the program
  // Nothing claims arrays that are not there; a later call tries again.
  EXPECT_EQ(w.newPoints, nullptr);
  EXPECT_EQ(w.oldPoints, nullptr);
  EXPECT_EQ(w.pointCapacity, 0);
  // The retry, with allocation working again, gets the doubled size.
  EXPECT_EQ(w.EnsurePlotPoints(), 1);
  EXPECT_EQ(w.pointCapacity, before * 2);
  // Zeroed, so that the first drawing's "old" points are defined.
  for (int i = 0; i < w.pointCapacity; ++i) ASSERT_EQ(w.newPoints[i], (ui::Pt{0, 0})) << i;
}

// --- the status bar toggle ------------------------------------------------------------

TEST_F(MainWindow, TheStatusBarToggleShowsHidesAndLaysOutAgain) {
  ASSERT_TRUE(StartDefault());
  CWavixWindow& w = Window();
  ResizeClient(700, 500);
  const int barHeight = w.statusBar.height();
  ASSERT_GT(barHeight, 0);
  EXPECT_EQ(PlotHeight(), 500 - barHeight);
  // The layout with the bar shown is kept, to compare with after the bar returns.
  const int shownBaseline = w.baseline[0];
  const int shownBottom = w.rulerBottom;
  EXPECT_TRUE(ui::testing::menuItemState(w, kCmdViewStatusBar).checked);

  // By the menu's key: hidden, the plot takes the whole client height.
  ui::KeyPress ctrlB;
  ctrlB.key = ui::Key::Letter;
  ctrlB.letter = 'B';
  ctrlB.ctrl = true;
  // Ctrl+B reaches the status-bar command. It clears StatusBarOn and hides the bar without
  // destroying it.
  ui::testing::press(w, ctrlB);
  EXPECT_EQ(WavixSettings.StatusBarOn, 0);
  EXPECT_FALSE(w.statusBar.isShown());
  EXPECT_TRUE(w.statusBar.exists());
  EXPECT_FALSE(ui::testing::menuItemState(w, kCmdViewStatusBar).checked);
  EXPECT_EQ(PlotHeight(), 500);
  // The lower ruler moves down by exactly the bar height, since it sits 5 rows above the plot's
  // bottom.
  EXPECT_EQ(w.rulerBottom, shownBottom + barHeight);
  EXPECT_NE(w.baseline[0], shownBaseline);
  // A hidden bar still gets its texts.
  w.UpdateStatusText();
  EXPECT_THAT(w.statusBar.paneText(2), HasSubstr("130.208 Hz"));
  ui::testing::render(w);
  // Row 499, where the bar was, is now painted as plot background.
  EXPECT_EQ(ui::testing::pixel(w, 300, 499), Colour(w.backgroundColor));

  // By the menu: shown again, and the layout as before.
  EXPECT_TRUE(ui::testing::chooseMenuItem(w, kCmdViewStatusBar));
  EXPECT_EQ(WavixSettings.StatusBarOn, 1);
  EXPECT_TRUE(w.statusBar.isShown());
  // Showing the bar again restores the exact earlier layout.
  EXPECT_EQ(w.baseline[0], shownBaseline);
  EXPECT_EQ(w.rulerBottom, shownBottom);
}

TEST_F(MainWindow, TheMessagePaneCountsOnlyWhileItsDisplayIsOn) {
  ASSERT_TRUE(StartWithSettings("DisplaySerial = On\n"));
  CWavixWindow& w = Window();
  const int client = w.clientSize().height;
  EXPECT_EQ(PlotHeight(), client - w.statusBar.height() - w.msgPaneBar.height());
  // It stays for the rest of the run.
  WavixSettings.DisplaySerial = 0;
  // Once the setting is cleared, ApplyStatusBarSetting takes the message bar out of the plot
  // height but keeps the bar itself.
  w.ApplyStatusBarSetting();
  EXPECT_TRUE(w.msgPaneBar.exists());
  EXPECT_EQ(PlotHeight(), client - w.statusBar.height());
}

TEST_F(MainWindow, AStatusBarSwitchedOffAtCreationStartsHiddenButExists) {
  ASSERT_TRUE(StartDefault());
  Window().destroy();
  ui::testing::flushDeletes();
  WavixSettings.StatusBarOn = 0;  // as a toggle in an earlier window would leave it
  // A new window is created directly, so the bar is off from its creation.
  CWavixWindow* w = theApp.CreateWavixWindow();
  ASSERT_TRUE(w && w->isWindow());
  theApp.setMainFrame(w);
  EXPECT_TRUE(w->statusBar.exists());
  EXPECT_FALSE(w->statusBar.isShown());
  EXPECT_EQ(PlotHeight(), w->clientSize().height);
  // The coordinates pane gets its text even though the bar starts hidden.
  EXPECT_EQ(w->statusBar.paneText(1), "( , )");
}

// --- colours and pixels ---------------------------------------------------------

struct SchemeCase {
  const char* name;
  int displayColor;
  // The four expected colours, read below in the order background, grid, text, trace.
  ColorScheme colours;
};

// Green and AnyOther differ only in the text colour. Monochrome is the only scheme on a white
// background with a black trace.
const SchemeCase kSchemes[] = {
    {"Monochrome", 0, {0xFFFFFF, 0xE0E0E0, 0x606060, 0x000000}},
    {"Green", 1, {0x000000, 0x808080, 0xA0FFA0, 0x00FF00}},
    {"Blue", 2, {0x800000, 0x808080, 0xFFFFFF, 0xFFFF00}},
    {"Brown", 3, {0x000080, 0x808080, 0xA0C0FF, 0xFFFFFF}},
    {"AnyOther", 7, {0x000000, 0x808080, 0x008000, 0x00FF00}},
};

class Scheme : public TracewinTest, public ::testing::WithParamInterface<SchemeCase> {};

// Pixels of colour c in the rectangle.
int CountColour(CWavixWindow& w, int x0, int y0, int x1, int y1, ui::Rgb c) {
  // Counts over the half-open rectangle: x0 to x1 - 1 and y0 to y1 - 1.
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += ui::testing::pixel(w, x, y) == c;
  return n;
}

TEST_P(Scheme, BackgroundRulersBaselinesAndTitlesTakeTheSchemesColours) {
  const SchemeCase& c = GetParam();
  ASSERT_TRUE(StartWithSettings("DisplayNtraces = 3\nDisplayFirstTrace = 1\n"));
  CWavixWindow& w = Window();
  theApp.buffersOk = 0;  // no traces over the baselines
  WavixSettings.DisplayColor = c.displayColor;
  // ResetColors takes the scheme from DisplayColor, and the pens carry the converted colours.
  w.ResetColors();
  EXPECT_EQ(w.backgroundColor, c.colours.background);
  EXPECT_EQ(w.gridColor, c.colours.grid);
  EXPECT_EQ(w.textColor, c.colours.text);
  EXPECT_EQ(w.traceColor, c.colours.trace);
  EXPECT_EQ(w.tracePen->colour, Colour(c.colours.trace));
  EXPECT_EQ(w.backgroundPen->colour, Colour(c.colours.background));
  // With the bar counted, the plot is 420 rows high.
  ResizeClient(700, 420 + w.statusBar.height());
  w.invalidate(true);
  ui::testing::render(w);

  const ui::Rgb bg = Colour(c.colours.background), grid = Colour(c.colours.grid), text = Colour(c.colours.text);
  auto at = [&](int x, int y) { return ui::testing::pixel(w, x, y); };
  const int left = w.plotLeft, right = w.plotRight, top = w.rulerTop, bottom = w.rulerBottom;
  // The background over the whole plot area.
  EXPECT_EQ(at(0, 0), bg);
  EXPECT_EQ(at(699, 419), bg);
  EXPECT_EQ(at(left + 50, w.baseline[0] + 7), bg);
  // The rulers: a line up to plotRight, its end point left out; ticks of 10
  // and 5 pixels, three pixels wide, pointing into the plot.
  for (int y : {top, bottom}) {
    EXPECT_EQ(at(left, y), grid);
    EXPECT_EQ(at(right, y), grid);
    EXPECT_EQ(at(right + 1, y), bg);
    EXPECT_EQ(at(left - 1, y), bg);
  }
  // Ticks at left and left + 100 cover rows top to top + 9; ticks at left + 20, 40 and 180 cover
  // top to top + 4. There is no tick at left + 190, and column left + 3 lies past a tick's 3-pixel
  // width.
  EXPECT_EQ(at(left, top + 9), grid);
  EXPECT_EQ(at(left + 2, top + 9), grid);
  EXPECT_EQ(at(left, top + 10), bg);
  EXPECT_EQ(at(left + 3, top + 1), bg);
  EXPECT_EQ(at(left + 20, top + 4), grid);
  EXPECT_EQ(at(left + 20, top + 5), bg);
  EXPECT_EQ(at(left + 100, top + 9), grid);
  EXPECT_EQ(at(left + 180, top + 4), grid);
  EXPECT_EQ(at(left + 190, top + 1), bg);
  // The lower ruler's ticks point up, from bottom to bottom - 9.
  EXPECT_EQ(at(left, bottom - 9), grid);
  EXPECT_EQ(at(left, bottom - 10), bg);
  EXPECT_EQ(at(left + 40, bottom - 4), grid);
  EXPECT_EQ(at(left + 40, bottom - 5), bg);
  // The baselines of the three traces shown, and nothing else across the
  // plot at mid-band.
  for (int t = 0; t < 3; ++t) {
    EXPECT_EQ(at(left, w.baseline[t]), grid) << t;
    EXPECT_EQ(at(right, w.baseline[t]), grid) << t;
    EXPECT_EQ(at(right + 1, w.baseline[t]), bg) << t;
    EXPECT_EQ(at(left - 1, w.baseline[t]), bg) << t;
    // Three rows under each baseline, the whole row from left to right is background, so no other
    // line crosses the band there.
    EXPECT_EQ(CountColour(w, left, w.baseline[t] + 3, right + 1, w.baseline[t] + 4, bg), right + 1 - left);
  }
  // Each title ("CH01" to "CH03") in the text colour, transparent over the
  // background, its line centred on its baseline; no other text.
  int inBoxes = 0;
  for (int t = 0; t < 3; ++t) {
    // Trace t's title box is lineHeight rows centred on its baseline, running from x 10 to 10 +
    // maxTitleWidth.
    const int y0 = w.baseline[t] - w.lineHeight / 2;
    const int n = CountColour(w, 10, y0, 10 + w.maxTitleWidth, y0 + w.lineHeight, text);
    EXPECT_GT(n, 10) << t;
    inBoxes += n;
  }
  // Every text-coloured pixel in the title column lies inside the three boxes. The column holds
  // only text and background pixels, left * 420 in all.
  EXPECT_EQ(CountColour(w, 0, 0, left, 420, text), inBoxes);
  EXPECT_EQ(CountColour(w, 0, 0, left, 420, bg) + inBoxes, left * 420);
}

INSTANTIATE_TEST_SUITE_P(Tracewin, Scheme, ::testing::ValuesIn(kSchemes),
                         [](const ::testing::TestParamInfo<SchemeCase>& i) { return std::string(i.param.name); });

TEST_F(MainWindow, TheSettingsFilesSchemeReachesTheNewWindow) {
  ASSERT_TRUE(StartWithSettings("DisplayColor = Brown\n"));
  // The settings file's Brown reaches the window at creation, stored as 0x000080 and drawn with
  // red 128.
  EXPECT_EQ(Window().backgroundColor, 0x000080u);
  ui::testing::render(Window());
  EXPECT_EQ(ui::testing::pixel(Window(), 1, 1), (ui::Rgb{128, 0, 0}));
}

TEST_F(MainWindow, NothingIsPaintedWhileMinimisedOrDragged) {
  ASSERT_TRUE(StartDefault());
  CWavixWindow& w = Window();
  const ui::Rgb bg = Colour(w.backgroundColor);
  ui::testing::render(w);
  ASSERT_EQ(ui::testing::pixel(w, 2, 2), bg);
  // A drag of the frame: every paint during it is put off, and one comes
  // when it ends.
  ui::testing::userResize(w, 800, 500);
  // The user's drag leaves the window in a size-move, during which a render only marks a paint as
  // pending.
  EXPECT_EQ(w.inSizeMove, 1);
  ui::testing::render(w);
  EXPECT_EQ(w.paintPending, 1);
  EXPECT_EQ(ui::testing::pixel(w, 2, 2), (ui::Rgb{255, 255, 255}));  // the erase only
  // Ending the drag clears both flags, and the next render draws the put-off paint.
  ui::testing::settleSizeMove(w);
  EXPECT_EQ(w.inSizeMove, 0);
  EXPECT_EQ(w.paintPending, 0);
  ui::testing::render(w);
  EXPECT_EQ(ui::testing::pixel(w, 2, 2), bg);
}

// One picture of the window, for looking at.
TEST_F(MainWindow, AScreenshotOfTheWindowIsWritten) {
  ASSERT_TRUE(StartWithSettings("AtodModelName = TARL08\nTitle = \"Screenshot\"\nDisplaySerial = On\n"));
  ui::testing::render(Window());
  ui::testing::processEvents();
  // The old image is removed first, so the size check reads the new file.
  std::filesystem::remove(TARLOK_TRACEWIN_SHOT);
  ASSERT_TRUE(ui::testing::saveWindowImage(Window(), TARLOK_TRACEWIN_SHOT));
  // A file over 1000 bytes shows that image data was written, not just an empty file.
  EXPECT_GT(std::filesystem::file_size(TARLOK_TRACEWIN_SHOT), 1000u);
}

}  // namespace
}  // namespace tracewin_test
