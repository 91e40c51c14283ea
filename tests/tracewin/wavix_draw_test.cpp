// Trace drawing: the plot data of chosen traces turned into points and
// pixels, with the display shift, the DC offset, the band limits, the
// digital and PPS levels and their edges, the oldest buffer at the left edge
// with the circular wrap, and the incremental redraw that leaves the same
// picture as a full one.

#include <vector>

#include "tests/tracewin/tracewin_fixture.h"

namespace tracewin_test {
namespace {

class Drawing : public TracewinTest {
 protected:
  void SetUp() override {
    TracewinTest::SetUp();
    ASSERT_TRUE(StartWithSettings("AtodModelName = TARL08\nDisplayNtraces = 3\nDisplayClipping = On\n"));
    ResizeClient(700, 420 + Window().statusBar.height());
    theApp.bufferSlot = 0;
    for (int c = 0; c < WavixLayout.Ntraces; ++c) theApp.traceDcOffset[c] = kOffset;
  }

  static constexpr int kOffset = 0x800000;

  // Sets every value of trace c's block from its position in the block.
  template <class F>
  static void Fill(int c, F value) {
    int* block = theApp.plotData + c * theApp.pointsPerTrace;
    for (int i = 0; i < theApp.pointsPerTrace; ++i) block[i] = value(i);
  }

  void Draw(bool full) {
    theApp.fullRedraw = full ? 1 : 0;
    ui::Surface dc = Window().clientSurface();
    Window().DrawTraces(dc);
  }

  ui::Rgb At(int x, int y) { return ui::testing::pixel(Window(), x, y); }
  ui::Rgb Trace() { return ui::rgbFromBgr(Window().traceColor); }
  ui::Rgb Background() { return ui::rgbFromBgr(Window().backgroundColor); }

  // The plot rectangle's pixels, row by row.
  std::vector<ui::Rgb> PlotPixels() {
    std::vector<ui::Rgb> out;
    for (int y = 0; y < 420; ++y)
      for (int x = Window().plotLeft; x <= Window().plotRight; ++x) out.push_back(At(x, y));
    return out;
  }
};

TEST_F(Drawing, AnAnalogSquareWaveIsTenPixelsBelowThenAboveItsBaseline) {
  CWavixWindow& w = Window();
  const int s = WavixSettings.DisplayNbits;
  ASSERT_GT(s, 0);
  // The deflection is the magnitude shifted, so that it truncates toward
  // zero on both sides: 10.99 steps are 10 pixels either way.
  const int v = (10 << s) + (1 << s) - 1;
  Fill(0, [&](int i) { return kOffset + (i < 300 ? -v : v); });
  Fill(1, [](int) { return kOffset; });
  Draw(true);
  const int b = w.baseline[0], left = w.plotLeft;
  for (int x = left; x < left + 299; ++x) {
    ASSERT_EQ(At(x, b + 10), Trace()) << x;
    ASSERT_EQ(At(x, b + 11), Background()) << x;
    ASSERT_EQ(At(x, b - 10), Background()) << x;
  }
  for (int x = left + 301; x < left + 600; ++x) {
    ASSERT_EQ(At(x, b - 10), Trace()) << x;
    ASSERT_EQ(At(x, b - 11), Background()) << x;
    ASSERT_EQ(At(x, b + 10), Background()) << x;
  }
  // The baseline under it, and the second trace flat on its own.
  EXPECT_EQ(At(left + 50, b), ui::rgbFromBgr(w.gridColor));
  EXPECT_EQ(At(left + 50, w.baseline[1]), Trace());
}

TEST_F(Drawing, ShiftAndClippingDecideHowFarADeflectionGoes) {
  CWavixWindow& w = Window();
  const int half = w.traceSpacing / 2;
  Fill(0, [](int i) { return kOffset + (i % 2 == 0 ? 0x7FFFFF : -0x800000); });
  // Shift 0: all 24 bits, far outside any band: cut at the band with
  // clipping, at the plot area without.
  WavixSettings.DisplayNbits = 0;
  Draw(true);
  EXPECT_EQ(w.newPoints[0].y, w.baseline[0] - half);
  EXPECT_EQ(w.newPoints[1].y, w.baseline[0] + half);
  WavixSettings.DisplayClipping = 0;
  w.SetClipLimits(PlotHeight(), half);
  Draw(true);
  EXPECT_EQ(w.newPoints[0].y, w.minY[0]);
  EXPECT_EQ(w.newPoints[1].y, w.maxY[0]);
  EXPECT_LT(w.minY[0], w.baseline[0] - half);
  EXPECT_GT(w.maxY[0], w.baseline[0] + half);
  // Shift 23: one bit, a pixel either way.
  WavixSettings.DisplayNbits = 23;
  Draw(true);
  EXPECT_EQ(w.newPoints[0].y, w.baseline[0] - 0);  // 0x7FFFFF >> 23 = 0
  EXPECT_EQ(w.newPoints[1].y, w.baseline[0] + 1);
}

TEST_F(Drawing, DigitalAndPpsLevelsHaveVerticalEdges) {
  CWavixWindow& w = Window();
  const int left = w.plotLeft;
  // High for the first three samples, a pulse of four from 10, one of one at 20.
  auto level = [](int i) { return i < 3 || (i >= 10 && i < 14) || i == 20 ? 1 : 0; };
  const int digital = 8, pps = 12;  // TARL08: 8 analog, 4 digital lines, PPS
  ASSERT_EQ(theApp.traceKind[digital], kTraceDigital);
  ASSERT_EQ(theApp.traceKind[pps], kTracePps);
  for (int c : {digital, pps}) {
    SCOPED_TRACE(c);
    Fill(c, level);
    WavixSettings.DisplayFirstTrace = c;
    Draw(true);
    const int b = w.baseline[0], high = b - w.traceSpacing / 2;
    const ui::Pt expected[] = {
        {left, high},      {left + 1, high},  {left + 2, high},  {left + 2, b},   // starts high, no edge
        {left + 8, b},     {left + 10, b},    {left + 10, high}, {left + 11, high},  // rise at 10
        {left + 13, high}, {left + 13, b},    {left + 15, b},                     // fall at 13
        {left + 20, b},    {left + 20, high}, {left + 20, b},    {left + 22, b},  // spike at 20
    };
    const int at[] = {0, 1, 2, 3, 8, 9, 10, 11, 13, 14, 15, 19, 20, 21, 22};
    for (std::size_t i = 0; i < std::size(at); ++i) EXPECT_EQ(w.newPoints[at[i]], expected[i]) << "point " << at[i];
    // The one-sample pulse is a single column.
    EXPECT_EQ(At(left + 20, high + 1), Trace());
    EXPECT_EQ(At(left + 19, high), Background());
    EXPECT_EQ(At(left + 21, high), Background());
  }
}

struct StartCase {
  const char* name;
  int slot, first, start;
};
class DrawingStart : public Drawing, public ::testing::WithParamInterface<StartCase> {};

// 896 points per trace (14 slots of 64) and a plot 606 wide.
const StartCase kStarts[] = {
    {"FirstSlot", 0, 0, 0},
    {"OldestSlotLeft", 2, 10, 138},
    {"StartAtTheBlocksEnd", 13, 64, 0},
    {"StartPastTheBlocksEnd", 13, 100, 36},
    {"WrapWithinTheStretch", 5, 0, 320},
};

TEST_P(DrawingStart, TheOldestBufferIsAtTheLeftAndTheStretchWraps) {
  const StartCase& c = GetParam();
  CWavixWindow& w = Window();
  ASSERT_EQ(theApp.pointsPerTrace, 896);
  ASSERT_EQ(WavixAcqState.ChBufPts, 64);
  ASSERT_EQ(w.plotWidth, 606);
  WavixSettings.DisplayNbits = 0;
  WavixSettings.DisplayClipping = 0;
  w.SetClipLimits(PlotHeight(), w.traceSpacing / 2);
  // Each value tells its place: y is the baseline plus the place mod 97.
  Fill(0, [](int i) { return kOffset - i % 97; });
  theApp.bufferSlot = c.slot;
  WavixSettings.DisplayFirstSample = c.first;
  Draw(true);
  for (int k = 0; k < 606; ++k) {
    ASSERT_EQ(w.newPoints[k].x, w.plotLeft + k) << k;
    ASSERT_EQ(w.newPoints[k].y, w.baseline[0] + (c.start + k) % 896 % 97) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Tracewin, DrawingStart, ::testing::ValuesIn(kStarts),
                         [](const ::testing::TestParamInfo<StartCase>& i) { return std::string(i.param.name); });

TEST_F(Drawing, ThePointsShownAreThePlotsWidthOrWhatIsLeftOfTheData) {
  CWavixWindow& w = Window();
  WavixSettings.DisplayNtraces = 1;
  ASSERT_EQ(w.ComputeLayout(), 1);
  Fill(0, [](int) { return kOffset - (3 << WavixSettings.DisplayNbits); });
  auto drawn = [&] {
    for (int i = 0; i < w.pointCapacity; ++i) w.newPoints[i] = ui::Pt{};
    Draw(true);
    int n = 0;
    while (n < w.pointCapacity && w.newPoints[n].y == w.baseline[0] + 3) ++n;
    return n;
  };
  WavixSettings.DisplayFirstSample = 100;
  EXPECT_EQ(drawn(), w.plotWidth);
  // A plot wider than the data left after the first sample.
  ResizeClient(1000, 420 + w.statusBar.height());
  WavixSettings.DisplayFirstSample = 100;
  ASSERT_GT(w.plotWidth, theApp.pointsPerTrace - 100);
  EXPECT_EQ(drawn(), theApp.pointsPerTrace - 100);
}

TEST_F(Drawing, AnIncrementalRedrawLeavesThePictureAFullOneWould) {
  CWavixWindow& w = Window();
  const int s = WavixSettings.DisplayNbits;
  for (int c = 0; c < 3; ++c) Fill(c, [&](int i) { return kOffset + ((i / 37 + c) % 2 ? 20 : -25) * (1 << s); });
  Draw(true);
  // The next buffer: every curve moves on; one even runs off its band.
  theApp.bufferSlot = 1;
  for (int c = 0; c < 3; ++c)
    Fill(c, [&](int i) { return kOffset + (c == 1 ? 0x7FFFFF : ((i / 23) % 3 - 1) * (15 << s)); });
  Draw(false);
  const std::vector<ui::Rgb> incremental = PlotPixels();
  Draw(true);
  const std::vector<ui::Rgb> full = PlotPixels();
  ASSERT_EQ(incremental.size(), full.size());
  int differ = 0;
  for (std::size_t i = 0; i < full.size(); ++i) differ += !(incremental[i] == full[i]);
  EXPECT_EQ(differ, 0);
  // And it did draw: the old square wave's levels are gone.
  EXPECT_EQ(At(w.plotLeft + 5, w.baseline[0] + 25), Background());
  EXPECT_EQ(At(w.plotLeft + 5, w.baseline[0] + 15), Trace());
}

TEST_F(Drawing, APaintDrawsTracesOnlyWithValidBuffers) {
  CWavixWindow& w = Window();
  Fill(0, [&](int) { return kOffset - (12 << WavixSettings.DisplayNbits); });
  w.invalidate(true);
  ui::testing::render(w);
  EXPECT_EQ(At(w.plotLeft + 50, w.baseline[0] + 12), Trace());
  theApp.buffersOk = 0;
  w.invalidate(true);
  ui::testing::render(w);
  EXPECT_EQ(At(w.plotLeft + 50, w.baseline[0] + 12), Background());
  EXPECT_EQ(At(w.plotLeft + 50, w.baseline[0]), ui::rgbFromBgr(w.gridColor));
}

}  // namespace
}  // namespace tracewin_test
