// Window timers: the firing rules, timers on a virtual platform clock (the
// clock jumps to the next due tick once the loop is idle), timers fired by
// hand, failing timers, and Qt timers under the real clock.

#include <QTimerEvent>

#include <cmath>
#include <utility>

#include "apps/tracewin/ui/timers.h"
#include "apps/tracewin/ui/ui_internal.h"
#include "tests/support/test_support.h"
#include "tests/ui/ui_fixture.h"

namespace ui_test {
namespace {

using ::testing::ElementsAre;
using ui::detail::TimerMode;
using ui::detail::TimerTable;

constexpr pl::Seconds kStart = 1612787696.789;

TEST(TimerTable, DueOnePeriodAfterStartAndEarliestFirst) {
  TimerTable t;
  int a = 0, b = 0;
  t.set(&a, 1, 250, TimerMode::Virtual, 10.0);
  t.set(&b, 1, 100, TimerMode::Virtual, 10.0);
  t.set(&a, 2, 250, TimerMode::Manual, 10.0);  // another mode is not looked at
  ASSERT_NE(t.next(TimerMode::Virtual), nullptr);
  EXPECT_EQ(t.next(TimerMode::Virtual)->owner, &b);
  EXPECT_DOUBLE_EQ(t.next(TimerMode::Virtual)->due, 10.1);
  // Starting a running id again replaces it, with a fresh due time.
  t.set(&b, 1, 500, TimerMode::Virtual, 10.0);
  EXPECT_EQ(t.next(TimerMode::Virtual)->owner, &a);
  // Equal due times go in the order the timers were set.
  t.set(&b, 1, 250, TimerMode::Virtual, 10.0);
  EXPECT_EQ(t.next(TimerMode::Virtual)->owner, &a);
  EXPECT_TRUE(t.remove(&a, 1));
  EXPECT_FALSE(t.remove(&a, 1));
  EXPECT_EQ(t.removeAll(&a).size(), 1u);
  EXPECT_FALSE(t.any(TimerMode::Manual));
}

TEST(TimerTable, ATickThatFellBehindSkipsTheMissedOnes) {
  ui::detail::TimerEntry e;
  e.periodMs = 100;
  e.due = 5.0;
  TimerTable::reschedule(e, 5.0);  // on time
  EXPECT_DOUBLE_EQ(e.due, 5.1);
  TimerTable::reschedule(e, 5.35);  // the tick took a quarter of a second
  EXPECT_DOUBLE_EQ(e.due, 5.45);
}

class TimerTest : public UiTest {
 protected:
  tarlok_test::ScopedVirtualClock clock{kStart};
};

TEST_F(TimerTest, OnAVirtualClockTheClockJumpsToEachDueTick) {
  TestFrame& f = makeFrame();
  std::vector<std::pair<int, double>> ticks;
  f.onTimerFn = [&](int id) { ticks.emplace_back(id, pl::ActiveClock().Now() - kStart); };
  ASSERT_TRUE(f.startTimer(1, 100));
  ASSERT_TRUE(f.startTimer(2, 250));
  ASSERT_TRUE(ui::testing::runUntil([&] { return ticks.size() >= 7; }));
  const std::vector<std::pair<int, double>> expected = {{1, 0.1}, {1, 0.2}, {2, 0.25}, {1, 0.3},
                                                        {1, 0.4}, {1, 0.5}, {2, 0.5}};
  ASSERT_EQ(ticks.size(), expected.size());
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    EXPECT_EQ(ticks[i].first, expected[i].first) << i;
    EXPECT_NEAR(ticks[i].second, expected[i].second, 1e-6) << i;
  }
  // A stopped timer stops moving the clock.
  f.stopTimer(1);
  f.stopTimer(2);
  const pl::Seconds now = pl::ActiveClock().Now();
  ui::testing::processEvents();
  ui::testing::processEvents();
  EXPECT_EQ(pl::ActiveClock().Now(), now);
  EXPECT_EQ(ticks.size(), expected.size());
}

// A program whose frame ticks for a simulated hour, then destroys itself.
class HourApp : public ui::App {
 public:
  int ticks = 0;
  bool start() override {
    auto* f = new TestFrame;
    if (!f->create(sampleSpec())) return false;
    setMainFrame(f);
    f->onTimerFn = [this, f](int) {
      if (++ticks == 3600 * 4) f->destroy();
    };
    return f->startTimer(1, 250);
  }
};

TEST_F(TimerTest, ASimulatedHourRunsThroughTheEventLoopWithoutWaiting) {
  HourApp app;
  char name[] = "hour";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(ui::runApp(app, 1, argv), 0);
  EXPECT_EQ(app.ticks, 3600 * 4);
  EXPECT_NEAR(pl::ActiveClock().Now() - kStart, 3600.0, 1e-6);
}

TEST_F(TimerTest, ManualTimersFireOnlyWhenATestSaysSo) {
  ui::testing::setManualTimers(true);
  TestFrame& f = makeFrame();
  std::vector<double> at;
  f.onTimerFn = [&](int) { at.push_back(pl::ActiveClock().Now() - kStart); };
  EXPECT_EQ(ui::testing::timerPeriod(f, 1), 0);
  ASSERT_TRUE(f.startTimer(1, 125));
  EXPECT_EQ(ui::testing::timerPeriod(f, 1), 125);
  ui::testing::processEvents();
  EXPECT_TRUE(at.empty());
  EXPECT_TRUE(ui::testing::fireTimer(f, 1));  // at once, the clock stays
  EXPECT_TRUE(ui::testing::stepTimers());     // the clock moves to the due tick
  EXPECT_TRUE(ui::testing::stepTimers());
  ASSERT_EQ(at.size(), 3u);
  EXPECT_EQ(at[0], 0.0);
  EXPECT_NEAR(at[1], 0.125, 1e-6);
  EXPECT_NEAR(at[2], 0.250, 1e-6);
  EXPECT_FALSE(ui::testing::fireTimer(f, 2));
  f.stopTimer(1);
  EXPECT_FALSE(ui::testing::stepTimers());
  // A period below the system's smallest is raised to it.
  ASSERT_TRUE(f.startTimer(3, 0));
  EXPECT_EQ(ui::testing::timerPeriod(f, 3), 10);
}

TEST_F(TimerTest, NoTimerWhenTheSystemHasNoneLeft) {
  TestFrame& f = makeFrame();
  ui::testing::setTimersFail(true);
  EXPECT_FALSE(f.startTimer(1, 100));
  EXPECT_EQ(ui::testing::timerPeriod(f, 1), 0);
}

TEST_F(TimerTest, ATickThatEndsTheFrameEndsItsTimers) {
  TestFrame& f = makeFrame();
  int ticks = 0;
  f.onTimerFn = [&](int) {
    ++ticks;
    f.destroy();
  };
  ASSERT_TRUE(f.startTimer(1, 100));
  ASSERT_TRUE(f.startTimer(2, 100));
  ui::testing::runUntil([&] { return *frames.back().second; }, 50);
  EXPECT_EQ(ticks, 1);
}

class RealTimerTest : public UiTest {};

TEST_F(RealTimerTest, UnderTheRealClockATimerIsAQtTimerOfTheWindow) {
  TestFrame& f = makeFrame();
  ASSERT_FALSE(pl::ActiveClock().IsVirtual());
  ASSERT_TRUE(f.startTimer(7, 500));
  const ui::detail::TimerEntry* e = ui::detail::timerTable().find(&f, 7);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->mode, TimerMode::Real);
  ASSERT_NE(e->qtTimer, 0);
  // Qt's timer event comes back as the program's timer id.
  QTimerEvent ev(e->qtTimer);
  QCoreApplication::sendEvent(ui::detail::FrameAccess::impl(f).window, &ev);
  EXPECT_THAT(f.entries("timer"), ElementsAre("timer 7"));
  f.stopTimer(7);
  EXPECT_EQ(ui::detail::timerTable().find(&f, 7), nullptr);
}

}  // namespace
}  // namespace ui_test
