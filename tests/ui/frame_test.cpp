// Frame window: creation and its refusal, the client area with its status
// strips, painting, the close box, destruction, minimising and the size/move
// emulation.

#include "apps/tracewin/ui/system.h"
#include <QMouseEvent>

#include "apps/tracewin/ui/ui_internal.h"
#include "tests/ui/ui_fixture.h"

namespace ui_test {
namespace {

using ::testing::ElementsAre;

class FrameTest : public UiTest {};

TEST_F(FrameTest, CreateRunsOnCreateThenTheFirstSizeWithTheClientArea) {
  TestFrame& f = makeFrame(sampleSpec(640, 480));
  const ui::Size c = f.clientSize();
  ASSERT_THAT(f.log, ElementsAre("create", "size " + std::to_string(c.width) + "x" +
                                               std::to_string(c.height)));
  EXPECT_TRUE(f.isWindow());
  EXPECT_EQ(f.title(), "Sample");
  // The scroll bars lie outside the client area, and so does the menu bar.
  EXPECT_EQ(c.width, 640 - ui::scrollBarThickness());
  EXPECT_LT(c.height, 480 - ui::scrollBarThickness());
  EXPECT_GT(c.height, 480 - ui::scrollBarThickness() - 60);
  // Showing the window does not report the same size again.
  f.show();
  ui::testing::processEvents();
  EXPECT_EQ(f.entries("size").size(), 1u);
}

TEST_F(FrameTest, RefusedCreateDestroysTheFrameAndDeletesItFromTheLoop) {
  auto* f = new TestFrame;
  f->createResult = false;
  auto deleted = f->deleted;
  EXPECT_FALSE(f->create(sampleSpec()));
  EXPECT_FALSE(f->isWindow());
  EXPECT_EQ(f->destroyed, 1);
  EXPECT_TRUE(f->entries("size").empty());
  EXPECT_FALSE(*deleted);  // still there for the code that called create
  ui::testing::flushDeletes();
  EXPECT_TRUE(*deleted);
}

TEST_F(FrameTest, StripsStackFromTheBottomInCreationOrderAndKeepTheirOwnShownFlag) {
  ui::Strings::add(302, "Coordinates");
  TestFrame& f = makeFrame();
  ui::StatusStrip lower, upper;
  ASSERT_TRUE(lower.create(f, 32794));
  ASSERT_TRUE(upper.create(f, ui::kStatusBarId));
  EXPECT_FALSE(upper.create(f, 1));  // once only
  ASSERT_TRUE(upper.setIndicators({0, 302}));
  EXPECT_EQ(f.findStrip(ui::kStatusBarId), &upper);
  EXPECT_EQ(f.findStrip(32794), &lower);
  EXPECT_EQ(f.findStrip(5), nullptr);

  // Before the window was ever shown Qt calls every child invisible; the
  // strip's own flag and height do not depend on that.
  EXPECT_TRUE(upper.isShown());
  EXPECT_GT(upper.height(), 10);
  EXPECT_EQ(upper.height(), lower.height());

  auto& d = ui::detail::FrameAccess::impl(f);
  auto geometry = [](ui::StatusStrip& s) {
    return ui::detail::StripAccess::data(s).widget->geometry();
  };
  const int h = f.clientSize().height;
  EXPECT_EQ(geometry(lower).bottom(), h - 1);
  EXPECT_EQ(geometry(upper).bottom(), h - 1 - lower.height());
  EXPECT_EQ(geometry(upper).width(), d.canvas->width());

  lower.setShown(false);  // the one above moves down at once
  EXPECT_FALSE(lower.isShown());
  EXPECT_EQ(geometry(upper).bottom(), h - 1);
  EXPECT_EQ(f.clientSize().height, h);  // strips lie inside the client area
}

TEST_F(FrameTest, IndicatorsTakeTheirTextsAndSeparatorsAQuarterScreen) {
  ui::Strings::add(302, "Coordinates");
  ui::Strings::add(303, "Current information");
  TestFrame& f = makeFrame();
  ui::StatusStrip s;
  ASSERT_TRUE(s.create(f, ui::kStatusBarId));
  ASSERT_TRUE(s.setIndicators({0, 302, 303}));
  ASSERT_EQ(s.paneCount(), 3);
  const ui::PaneInfo first = s.pane(0);
  EXPECT_EQ(first.width, ui::screenSize().width / 4);
  EXPECT_EQ(first.style, ui::kPaneStretch | ui::kPaneNoBorder);
  EXPECT_EQ(s.paneText(1), "Coordinates");
  EXPECT_EQ(s.pane(1).style, ui::kPaneNormal);
  EXPECT_GT(s.pane(1).width, 0);

  ASSERT_TRUE(s.setPane(2, 303, ui::kPaneDisabled | ui::kPanePopOut, 0));
  ASSERT_TRUE(s.setPaneText(2, "Dummy"));
  EXPECT_EQ(s.paneText(2), "Dummy");  // kept, but a disabled pane shows nothing
  EXPECT_EQ(ui::testing::shownPaneText(f, ui::kStatusBarId, 2), "");
  ASSERT_TRUE(s.setPaneText(1, "( 0001, 002 > 3  )"));
  EXPECT_EQ(ui::testing::shownPaneText(f, ui::kStatusBarId, 1), "( 0001, 002 > 3  )");
  EXPECT_FALSE(s.setPaneText(3, "x"));

  // An indicator without a string fails, as a missing resource does.
  ui::StatusStrip other;
  ASSERT_TRUE(other.create(f, 32794));
  EXPECT_FALSE(other.setIndicators({0, 999}));
}

TEST_F(FrameTest, PaintsOnlyWhatIsInvalidAndEraseWhitensFirst) {
  TestFrame& f = makeFrame();
  const ui::Rgb grey{50, 50, 50};
  paintNow(f, [&](ui::Surface& s) { s.fillRect(0, 0, 10, 10, grey); });
  EXPECT_EQ(ui::testing::pixel(f, 20, 20), (ui::Rgb{255, 255, 255}));
  const auto paints = f.entries("paint").size();
  ui::testing::render(f);  // nothing invalid
  EXPECT_EQ(f.entries("paint").size(), paints);

  // Without erase, what was there stays under the new paint.
  f.paint = [&](ui::Surface& s) { s.fillRect(0, 0, 5, 5, ui::Rgb{1, 2, 3}); };
  f.invalidate(false);
  ui::testing::render(f);
  EXPECT_EQ(ui::testing::pixel(f, 7, 7), grey);

  f.invalidate(true);
  f.validate();  // the paint is dropped
  ui::testing::render(f);
  EXPECT_EQ(f.entries("paint").size(), paints + 1);
  EXPECT_EQ(ui::testing::pixel(f, 7, 7), grey);

  // A client surface draws at once, outside any paint.
  {
    ui::Surface s = f.clientSurface();
    s.fillRect(30, 30, 2, 2, grey);
  }
  EXPECT_EQ(ui::testing::pixel(f, 31, 31), grey);
}

TEST_F(FrameTest, TheCloseBoxAsksTheProgram) {
  TestFrame& f = makeFrame();
  f.onCloseFn = [] {};  // refuses, as "stop before exiting" does
  ui::testing::clickClose(f);
  EXPECT_TRUE(f.isWindow());
  f.onCloseFn = nullptr;  // the default closes
  ui::testing::clickClose(f);
  EXPECT_FALSE(f.isWindow());
  EXPECT_THAT(f.entries("close"), ElementsAre("close", "close"));
  EXPECT_EQ(f.destroyed, 1);
}

TEST_F(FrameTest, AfterDestroyEveryCallDoesNothingUntilTheFrameIsDeleted) {
  TestFrame& f = makeFrame();
  auto deleted = f.deleted;
  f.postCommand(101);  // queued before the end: dropped with the window
  f.destroy();
  f.destroy();
  EXPECT_EQ(f.destroyed, 1);
  EXPECT_FALSE(f.startTimer(1, 100));
  f.setTitle("changed");
  EXPECT_EQ(f.title(), "Sample");
  f.invalidate(true);
  ui::testing::render(f);
  f.sendCommand(101);
  EXPECT_EQ(f.clientSize(), ui::Size{});
  {
    ui::Surface s = f.clientSurface();  // draws nowhere
    s.fillRect(0, 0, 5, 5, ui::Rgb{});
    s.lineTo(4, 4);
  }
  EXPECT_TRUE(f.entries("command").empty());
  EXPECT_TRUE(f.entries("paint").empty());
  EXPECT_FALSE(*deleted);
  ui::testing::processEvents();
  EXPECT_TRUE(*deleted);
}

TEST_F(FrameTest, DestroyingTheMainFrameEndsTheApplication) {
  ui::App app;
  TestFrame& f = makeFrame();
  TestFrame& other = makeFrame();
  app.setMainFrame(&f);
  other.destroy();  // not the main frame
  EXPECT_FALSE(app.quitRequested());
  f.destroy();
  EXPECT_EQ(app.mainFrame(), nullptr);
  EXPECT_TRUE(app.quitRequested());
}

TEST_F(FrameTest, MinimisingReportsAnEmptyClientAreaAndRestoringItsSize) {
  TestFrame& f = makeFrame();
  f.show();
  ui::testing::processEvents();
  const ui::Size full = f.clientSize();
  f.log.clear();
  ui::testing::minimise(f, true);
  EXPECT_TRUE(f.isMinimised());
  EXPECT_EQ(f.clientSize(), ui::Size{});
  ui::testing::minimise(f, false);
  EXPECT_FALSE(f.isMinimised());
  EXPECT_EQ(f.clientSize(), full);
  EXPECT_THAT(f.entries("size"), ElementsAre("size 0x0", "size " + std::to_string(full.width) +
                                                             "x" + std::to_string(full.height)));
}

TEST_F(FrameTest, ADragOfTheFrameIsOneSizeMoveWithItsSizesInside) {
  TestFrame& f = makeFrame();
  f.show();
  ui::testing::processEvents();
  f.log.clear();
  ui::testing::userResize(f, 600, 400);
  ui::testing::userResize(f, 580, 390);
  ui::testing::settleSizeMove(f);
  ui::testing::settleSizeMove(f);  // nothing more to end
  const auto log = f.log;
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.front(), "sizemove begin");
  EXPECT_EQ(log.back(), "sizemove end");
  EXPECT_EQ(f.entries("sizemove").size(), 2u);
  EXPECT_EQ(f.entries("size ").size(), 2u);
  // A resize the program makes itself is no drag.
  f.log.clear();
  ui::detail::FrameAccess::impl(f).window->resize(500, 380);
  EXPECT_TRUE(f.entries("sizemove").empty());
}

TEST_F(FrameTest, MouseMovesComeInClientCoordinatesAndNotFromTheStrips) {
  TestFrame& f = makeFrame();
  ui::StatusStrip s;
  ASSERT_TRUE(s.create(f, ui::kStatusBarId));
  f.show();
  ui::testing::processEvents();
  ui::testing::mouseTo(f, ui::Pt{12, 34});
  EXPECT_THAT(f.entries("mouse"), ElementsAre("mouse 12,34"));
  auto* strip = ui::detail::StripAccess::data(s).widget.data();
  QMouseEvent over(QEvent::MouseMove, QPointF(5, 5), strip->mapToGlobal(QPointF(5, 5)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(strip, &over);
  EXPECT_EQ(f.entries("mouse").size(), 1u);
}

}  // namespace
}  // namespace ui_test
