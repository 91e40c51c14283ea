// Scroll bars: the state the layer keeps, how it shows on Qt's bars, and
// user actions that reach the program without moving the bar by themselves.

#include "apps/tracewin/ui/ui_internal.h"
#include "tests/ui/ui_fixture.h"

namespace ui_test {
namespace {

using ::testing::ElementsAre;
using ui::Axis;
using ui::ScrollAction;
using ui::ScrollState;

class ScrollTest : public UiTest {
 protected:
  QScrollBar* bar(TestFrame& f, Axis a) {
    return ui::detail::FrameAccess::impl(f).bars[static_cast<int>(a)];
  }
};

TEST_F(ScrollTest, AFreshBarReportsRangeZeroToHundredWithNoPage) {
  TestFrame& f = makeFrame();
  EXPECT_EQ(f.scrollState(Axis::Horizontal), (ScrollState{0, 100, 0, 0}));
  EXPECT_EQ(f.scrollState(Axis::Vertical), (ScrollState{0, 100, 0, 0}));
}

struct StateCase {
  const char* name;
  ScrollState given, kept;
  int qtMax, qtPage;
  bool enabled;
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class ScrollMapping : public ScrollTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(ScrollMapping, KeepsTheStateAndShowsItOnTheBar) {
  const StateCase& c = GetParam();
  TestFrame& f = makeFrame();
  f.setScrollState(Axis::Horizontal, c.given);
  EXPECT_EQ(f.scrollState(Axis::Horizontal), c.kept);
  QScrollBar* b = bar(f, Axis::Horizontal);
  EXPECT_EQ(b->minimum(), c.kept.lo);
  EXPECT_EQ(b->maximum(), c.qtMax);
  EXPECT_EQ(b->pageStep(), c.qtPage);
  EXPECT_EQ(b->value(), c.kept.pos);
  EXPECT_EQ(b->isEnabled(), c.enabled);
  EXPECT_TRUE(!b->isHidden());  // never hidden, only disabled
}

INSTANTIATE_TEST_SUITE_P(
    Scroll, ScrollMapping,
    ::testing::Values(
        // 1600 points, 600 shown: the thumb's last place is 1000.
        StateCase{"Scrollable", {0, 1599, 600, 999}, {0, 1599, 600, 999}, 1000, 600, true},
        // A position beyond the last thumb place is pulled back to it.
        StateCase{"PosPulledBack", {0, 1599, 600, 1500}, {0, 1599, 600, 1000}, 1000, 600, true},
        // A page larger than the range is cut to it; the bar stays, disabled.
        StateCase{"PageFitsAll", {0, 1599, 2000, 0}, {0, 1599, 1600, 0}, 0, 1600, false},
        // 13 traces, 8 shown: positions 0..5.
        StateCase{"Traces", {0, 12, 8, 3}, {0, 12, 8, 3}, 5, 8, true},
        StateCase{"NegativePos", {0, 12, 8, -4}, {0, 12, 8, 0}, 5, 8, true}),
    [](const ::testing::TestParamInfo<StateCase>& i) { return std::string(i.param.name); });

TEST_F(ScrollTest, UserActionsReachTheProgramAndTheBarWaitsForItsPosition) {
  TestFrame& f = makeFrame();
  f.setScrollState(Axis::Horizontal, ScrollState{0, 1599, 600, 100});
  f.setScrollState(Axis::Vertical, ScrollState{0, 12, 8, 2});
  ui::testing::scrollBar(f, Axis::Horizontal, ScrollAction::LineForward);
  ui::testing::scrollBar(f, Axis::Horizontal, ScrollAction::PageBack);
  ui::testing::scrollBar(f, Axis::Vertical, ScrollAction::ToEnd);
  ui::testing::scrollBar(f, Axis::Vertical, ScrollAction::ToStart);
  EXPECT_THAT(f.entries("scroll"),
              ElementsAre("scroll h LineForward 0", "scroll h PageBack 0", "scroll v ToEnd 0",
                          "scroll v ToStart 0"));
  // Nothing moved: only the program sets positions.
  EXPECT_EQ(bar(f, Axis::Horizontal)->value(), 100);
  EXPECT_EQ(bar(f, Axis::Vertical)->value(), 2);
  EXPECT_EQ(f.scrollState(Axis::Horizontal).pos, 100);

  f.setScrollPos(Axis::Horizontal, 160);
  EXPECT_EQ(bar(f, Axis::Horizontal)->value(), 160);
}

TEST_F(ScrollTest, AThumbDragReportsItsTrackThenTheReleaseAndEnd) {
  TestFrame& f = makeFrame();
  f.setScrollState(Axis::Horizontal, ScrollState{0, 1599, 600, 0});
  ui::testing::scrollBar(f, Axis::Horizontal, ScrollAction::ThumbFinal, 420);
  EXPECT_THAT(f.entries("scroll"),
              ElementsAre("scroll h ThumbMoving 420", "scroll h ThumbFinal 420",
                          "scroll h EndScroll 0"));
  // The program did not take the position: the thumb goes back.
  EXPECT_EQ(bar(f, Axis::Horizontal)->value(), 0);
  EXPECT_EQ(bar(f, Axis::Horizontal)->sliderPosition(), 0);
}

TEST_F(ScrollTest, SendScrollIsHandledAtOnce) {
  TestFrame& f = makeFrame();
  f.sendScroll(Axis::Vertical, ScrollAction::PageForward);
  EXPECT_THAT(f.entries("scroll"), ElementsAre("scroll v PageForward 0"));
}

}  // namespace
}  // namespace ui_test
