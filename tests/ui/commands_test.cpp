// Commands: one update-checked dispatch for the menu, the accelerators and
// posted or sent commands; accelerators before the key handler; menu check
// marks and prompts.

#include <QKeySequence>

#include "apps/tracewin/ui/ui_internal.h"
#include "tests/ui/ui_fixture.h"

namespace ui_test {
namespace {

using ::testing::ElementsAre;

// Builds a Ctrl+letter press; callers clear ctrl or add shift to make the near misses.
ui::KeyPress ctrl(char letter) {
  ui::KeyPress k;
  k.key = ui::Key::Letter;
  k.letter = letter;
  k.ctrl = true;
  return k;
}

// The ways a command reaches the frame.
enum class Source { Send, Post, Accelerator, QtKey, Menu };

struct SourceCase {
  const char* name;
  Source source;
};

// Lets gtest print a case by its name.
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class CommandSource : public UiTest, public ::testing::WithParamInterface<SourceCase> {
 protected:
  // Delivers the command by the parameter's route. The accelerator and Qt key routes always press
  // Ctrl+R and ignore id, so the tests pass 101, Ctrl+R's command.
  void give(TestFrame& f, int id) {
    switch (GetParam().source) {
      case Source::Send: f.sendCommand(id); break;
      case Source::Post:
        // A posted command waits for the event loop, so events are run before anything is checked.
        f.postCommand(id);
        ui::testing::processEvents();
        break;
      case Source::Accelerator: ui::testing::press(f, ctrl('R')); break;
      case Source::QtKey: ui::testing::qtKey(f, true, Qt::Key_R, true, false, 1, 0); break;
      case Source::Menu: ui::testing::chooseMenuItem(f, id); break;
    }
  }
};

TEST_P(CommandSource, RunsAnEnabledCommandOnceAndDropsADisabledOne) {
  TestFrame& f = makeFrame();
  give(f, 101);
  EXPECT_THAT(f.entries("command"), ElementsAre("command 101"));
  // Now disabled and unchecked, the command is dropped on every route, so the log still holds one
  // entry.
  f.states[101] = ui::CommandState{false, false};
  give(f, 101);
  EXPECT_THAT(f.entries("command"), ElementsAre("command 101"));
  EXPECT_TRUE(f.keysDown.empty());  // an accelerator key never reaches the key handler
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandSource,
                         ::testing::Values(SourceCase{"Send", Source::Send},
                                           SourceCase{"Post", Source::Post},
                                           SourceCase{"Accelerator", Source::Accelerator},
                                           SourceCase{"QtKey", Source::QtKey},
                                           SourceCase{"Menu", Source::Menu}),
                         [](const ::testing::TestParamInfo<SourceCase>& i) {
                           return std::string(i.param.name);
                         });

class CommandTest : public UiTest {};

TEST_F(CommandTest, AStaleEnabledMenuItemIsStillCheckedWhenChosen) {
  TestFrame& f = makeFrame();
  ASSERT_TRUE(ui::testing::menuItemState(f, 101).enabled);  // the menu opens: Run enabled
  f.states[101] = ui::CommandState{false, false};           // then the state changes
  auto& d = ui::detail::FrameAccess::impl(f);
  // The action is triggered directly, after the menu showed it enabled. Dispatch checks the state
  // again, so the now-disabled command is dropped.
  d.actions.at(101)->trigger();
  EXPECT_TRUE(f.entries("command").empty());
}

TEST_F(CommandTest, PostedCommandsRunInOrderOnceTheLoopGetsToThem) {
  TestFrame& f = makeFrame();
  f.postCommand(102);
  f.postCommand(101);
  // Nothing has run yet when the commands are posted.
  EXPECT_TRUE(f.entries("command").empty());
  ui::testing::processEvents();
  EXPECT_THAT(f.entries("command"), ElementsAre("command 102", "command 101"));
}

TEST_F(CommandTest, KeysThatAreNoAcceleratorGoToTheKeyHandler) {
  TestFrame& f = makeFrame();
  ui::KeyPress control;
  control.key = ui::Key::Control;
  control.ctrl = true;
  ui::testing::press(f, control);  // the Ctrl key itself
  ui::KeyPress plainR = ctrl('R');
  plainR.ctrl = false;
  ui::testing::press(f, plainR);
  ui::KeyPress shifted = ctrl('R');
  shifted.shift = true;  // Ctrl+Shift+R is not Ctrl+R
  ui::testing::press(f, shifted);
  ui::KeyPress f1;
  f1.key = ui::Key::Function;
  f1.function = 1;
  ui::testing::press(f, f1);  // a second key of command 103
  ui::testing::press(f, ctrl('h'));
  // The Ctrl key alone, plain R and Ctrl+Shift+R reach the key handler. F1 and Ctrl+h both run
  // command 103, so they do not.
  EXPECT_EQ(f.keysDown.size(), 3u);
  EXPECT_EQ(f.keysDown[0].key, ui::Key::Control);
  EXPECT_THAT(f.entries("command"), ElementsAre("command 103", "command 103"));
  ui::testing::release(f, control);
  // Only the Ctrl release arrives as a key-up.
  EXPECT_EQ(f.entries("keyup").size(), 1u);
}

TEST_F(CommandTest, MenuItemsShowTheUpdateRule) {
  TestFrame& f = makeFrame();
  f.states[101] = ui::CommandState{true, true};
  f.states[102] = ui::CommandState{false, false};
  EXPECT_EQ(ui::testing::menuItemState(f, 101).checked, true);
  EXPECT_EQ(ui::testing::menuItemState(f, 102).enabled, false);
  EXPECT_FALSE(ui::testing::chooseMenuItem(f, 102));
  // With no state entry, the item shows unchecked.
  f.states.erase(101);
  EXPECT_EQ(ui::testing::menuItemState(f, 101).checked, false);

  // The status-bar command keeps the framework's rule: checked while the
  // strip with its id is shown.
  EXPECT_FALSE(ui::testing::menuItemState(f, ui::kStatusBarId).checked);
  ui::StatusStrip bar;
  ASSERT_TRUE(bar.create(f, ui::kStatusBarId));
  EXPECT_TRUE(ui::testing::menuItemState(f, ui::kStatusBarId).checked);
  bar.setShown(false);
  // Hiding the strip unchecks the item.
  EXPECT_FALSE(f.commandState(ui::kStatusBarId).checked);
}

TEST_F(CommandTest, AHighlightedItemShowsItsPromptInTheFirstPaneAndThenTheIdleText) {
  // The text before the newline is the prompt shown while the item is highlighted.
  ui::Strings::add(101, "Start acquiring data\nRun");
  ui::Strings::add(ui::kIdleMessageId, "Ctrl+R to run");
  TestFrame& f = makeFrame();
  ui::StatusStrip bar;
  ASSERT_TRUE(bar.create(f, ui::kStatusBarId));
  ASSERT_TRUE(bar.setIndicators({0}));
  EXPECT_EQ(bar.paneText(0), "Ctrl+R to run");  // the bar opens idle
  ui::testing::highlightMenuItem(f, 101);
  EXPECT_EQ(bar.paneText(0), "Start acquiring data");
  // Highlighting 0 puts the pane back to the idle text.
  ui::testing::highlightMenuItem(f, 0);
  EXPECT_EQ(bar.paneText(0), "Ctrl+R to run");
  // The status-bar item has the framework's own prompt.
  ui::testing::highlightMenuItem(f, ui::kStatusBarId);
  EXPECT_EQ(bar.paneText(0), "Show or hide the status bar");
}

TEST_F(CommandTest, MenuTextsKeepTheirMnemonicsAndShowTheirKeys) {
  TestFrame& f = makeFrame();
  auto& d = ui::detail::FrameAccess::impl(f);
  // The menu text keeps the & before its mnemonic and shows the key after a tab.
  EXPECT_EQ(d.actions.at(101)->text().toStdString(), "&Run\tCtrl+R");
  // No Qt shortcut: the layer's own accelerator table decides.
  EXPECT_TRUE(d.actions.at(101)->shortcut().isEmpty());
  // There are three menus, and the first, Program, holds 101 and 102 in that order.
  ASSERT_EQ(d.menus.size(), 3u);
  EXPECT_EQ(d.menus[0].first->title().toStdString(), "&Program");
  EXPECT_THAT(d.menus[0].second, ElementsAre(101, 102));
}

}  // namespace
}  // namespace ui_test
