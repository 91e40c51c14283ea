// Keys: Qt's key events as the program's key presses (the keys it tells
// apart, the repeat count, the PC scan code of X key codes), delivered
// through the window.

#include "apps/tracewin/ui/ui_internal.h"
#include "tests/ui/ui_fixture.h"

namespace ui_test {
namespace {

using ui::Key;

// One row of the key table: the Qt key code, whether it arrives with the keypad modifier, and the
// program key it must become.
struct KeyCase {
  const char* name;
  int qtKey;
  bool keypad;
  Key key;
};

// Prints a case by its name alone, so a failing row is reported as, for example, "PadDecimal"
// instead of gtest's byte dump of the struct.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyMapping : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyMapping, TellsTheKeysApart) {
  const KeyCase& c = GetParam();
  // The keypad flag is the only modifier passed, so one Qt key can map two ways: Key_Plus with it
  // gives PadPlus and without it PlusKey, while Key_Period with it gives Other and not PeriodKey.
  const Qt::KeyboardModifiers mods = c.keypad ? Qt::KeypadModifier : Qt::NoModifier;
  // Repeat 1, native code 0 and a false last flag are fixed, so only the key kind is checked here.
  EXPECT_EQ(ui::detail::keyFromQt(c.qtKey, mods, 1, 0, false).key, c.key);
}

// The name lambda turns each case's name into its test name, so names must stay unique and usable
// as identifiers.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyMapping,
    ::testing::Values(KeyCase{"Control", Qt::Key_Control, false, Key::Control},
                      KeyCase{"PageUp", Qt::Key_PageUp, false, Key::PageUp},
                      KeyCase{"PageDownOnKeypad", Qt::Key_PageDown, true, Key::PageDown},
                      KeyCase{"Home", Qt::Key_Home, false, Key::Home},
                      KeyCase{"End", Qt::Key_End, false, Key::End},
                      KeyCase{"Left", Qt::Key_Left, false, Key::Left},
                      KeyCase{"Right", Qt::Key_Right, false, Key::Right},
                      KeyCase{"Up", Qt::Key_Up, false, Key::Up},
                      KeyCase{"Down", Qt::Key_Down, false, Key::Down},
                      KeyCase{"PadPlus", Qt::Key_Plus, true, Key::PadPlus},
                      KeyCase{"PadMinus", Qt::Key_Minus, true, Key::PadMinus},
                      KeyCase{"Equal", Qt::Key_Equal, false, Key::PlusKey},
                      KeyCase{"Plus", Qt::Key_Plus, false, Key::PlusKey},
                      KeyCase{"Minus", Qt::Key_Minus, false, Key::MinusKey},
                      KeyCase{"Underscore", Qt::Key_Underscore, false, Key::MinusKey},
                      KeyCase{"Comma", Qt::Key_Comma, false, Key::CommaKey},
                      KeyCase{"Less", Qt::Key_Less, false, Key::CommaKey},
                      KeyCase{"Period", Qt::Key_Period, false, Key::PeriodKey},
                      KeyCase{"Greater", Qt::Key_Greater, false, Key::PeriodKey},
                      KeyCase{"PadDecimal", Qt::Key_Period, true, Key::Other},
                      KeyCase{"Letter", Qt::Key_Q, false, Key::Letter},
                      KeyCase{"F5", Qt::Key_F5, false, Key::Function},
                      KeyCase{"Space", Qt::Key_Space, false, Key::Other}),
    [](const ::testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });

TEST(KeyFromQt, CarriesRepeatModifiersAndTheScanCodeOfXKeyCodes) {
  // X key codes are the evdev codes plus 8, and the evdev codes of the main
  // block's - = , . keys are their PC scan codes 0x0C 0x0D 0x33 0x34.
  ui::KeyPress k = ui::detail::keyFromQt(Qt::Key_Minus, Qt::ControlModifier, 3, 0x0C + 8, true);
  EXPECT_EQ(k.pcScan, 0x0C);
  EXPECT_EQ(k.repeat, 3);
  EXPECT_TRUE(k.ctrl);
  EXPECT_FALSE(k.shift);
  // A repeat count of 0 is reported as 1.
  EXPECT_EQ(ui::detail::keyFromQt(Qt::Key_Period, {}, 0, 0x34 + 8, true).repeat, 1);
  EXPECT_EQ(ui::detail::keyFromQt(Qt::Key_Period, {}, 1, 0x34 + 8, true).pcScan, 0x34);
  // A native code of 3 is too small to carry the offset of 8, so with the flag true the scan code
  // is 0.
  EXPECT_EQ(ui::detail::keyFromQt(Qt::Key_Period, {}, 1, 3, true).pcScan, 0);
  // With the flag false the native code is taken as the scan code itself, so 0x34 stays 0x34.
  EXPECT_EQ(ui::detail::keyFromQt(Qt::Key_Period, {}, 1, 0x34, false).pcScan, 0x34);
  ui::KeyPress f = ui::detail::keyFromQt(Qt::Key_F12, {}, 1, 0, false);
  // A function key carries its number, so F12 gives 12.
  EXPECT_EQ(f.function, 12);
  // A letter key carries its capital, so Key_Y gives 'Y'.
  EXPECT_EQ(ui::detail::keyFromQt(Qt::Key_Y, {}, 1, 0, false).letter, 'Y');
}

class KeyEventTest : public UiTest {};

TEST_F(KeyEventTest, KeyEventsOfTheWindowReachTheProgram) {
  TestFrame& f = makeFrame();
  // The second argument picks press or release, the fourth holds Ctrl and the sixth is the repeat
  // count, as the checks below show.
  ui::testing::qtKey(f, true, Qt::Key_Control, true, false, 1, 0);
  ui::testing::qtKey(f, true, Qt::Key_PageDown, true, false, 1, 0);
  ui::testing::qtKey(f, true, Qt::Key_Up, false, false, 4, 0);
  ui::testing::qtKey(f, false, Qt::Key_Control, false, false, 1, 0);
  // Three presses and one release are sent; the release reaches the key-up handler and never
  // keysDown.
  ASSERT_EQ(f.keysDown.size(), 3u);
  EXPECT_EQ(f.keysDown[0].key, Key::Control);
  EXPECT_EQ(f.keysDown[1].key, Key::PageDown);
  EXPECT_TRUE(f.keysDown[1].ctrl);
  EXPECT_EQ(f.keysDown[2].repeat, 4);
  EXPECT_EQ(f.entries("keyup").size(), 1u);
}

}  // namespace
}  // namespace ui_test
