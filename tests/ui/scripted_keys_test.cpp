// Scripted keys: the platform's key script typed into the main frame, each
// key at its time, through accelerators and the key handlers as a user's
// typing would go.

#include "apps/tracewin/ui/scripted_keys.h"

#include "platform/console.h"
#include "tests/support/test_support.h"
#include "tests/ui/ui_fixture.h"

namespace ui_test {
namespace {

using ui::Key;

constexpr pl::Seconds kStart = 5000.0;

pl::ScriptedKey Parsed(const char* name) {
  std::vector<pl::ScriptedKey> keys;
  std::string error;
  EXPECT_TRUE(pl::ParseKeyScript((std::string("0:") + name).c_str(), &keys, &error)) << error;
  return keys.empty() ? pl::ScriptedKey{0, 0} : keys[0];
}

TEST(ScriptedKeyPress, IsTheKeyTheScriptNames) {
  const struct {
    const char* name;
    Key key;
    int pcScan;
    char letter;
    int function;
    bool ctrl, shift;
  } cases[] = {
      {"q", Key::Letter, 0, 'Q', 0, false, false},
      {"Q", Key::Letter, 0, 'Q', 0, false, true},
      {"ctrl+Q", Key::Letter, 0, 'Q', 0, true, false},
      {"ctrl-c", Key::Letter, 0, 'C', 0, true, false},
      {"minus", Key::MinusKey, 0x0C, 0, 0, false, false},
      {"_", Key::MinusKey, 0x0C, 0, 0, false, true},
      {"plus", Key::PlusKey, 0x0D, 0, 0, false, true},
      {"=", Key::PlusKey, 0x0D, 0, 0, false, false},
      {"comma", Key::CommaKey, 0x33, 0, 0, false, false},
      {".", Key::PeriodKey, 0x34, 0, 0, false, false},
      {"padplus", Key::PadPlus, 0x4E, 0, 0, false, false},
      {"padminus", Key::PadMinus, 0x4A, 0, 0, false, false},
      {"up", Key::Up, 0, 0, 0, false, false},
      {"down", Key::Down, 0, 0, 0, false, false},
      {"left", Key::Left, 0, 0, 0, false, false},
      {"right", Key::Right, 0, 0, 0, false, false},
      {"ctrl+pgup", Key::PageUp, 0, 0, 0, true, false},
      {"pgdn", Key::PageDown, 0, 0, 0, false, false},
      {"home", Key::Home, 0, 0, 0, false, false},
      {"end", Key::End, 0, 0, 0, false, false},
      {"f5", Key::Function, 0, 0, 5, false, false},
      {"enter", Key::Other, 0, 0, 0, false, false},
      {"space", Key::Other, 0, 0, 0, false, false},
      {"del", Key::Other, 0, 0, 0, false, false},
  };
  for (const auto& c : cases) {
    const ui::KeyPress p = ui::scriptedKeyPress(Parsed(c.name));
    EXPECT_EQ(p.key, c.key) << c.name;
    EXPECT_EQ(p.pcScan, c.pcScan) << c.name;
    EXPECT_EQ(p.letter, c.letter) << c.name;
    EXPECT_EQ(p.function, c.function) << c.name;
    EXPECT_EQ(p.ctrl, c.ctrl) << c.name;
    EXPECT_EQ(p.shift, c.shift) << c.name;
    EXPECT_EQ(p.repeat, 1) << c.name;
  }
  // A key given by its code alone (a test's own script) is its character.
  EXPECT_EQ(ui::scriptedKeyPress(pl::ScriptedKey{0, '-'}).key, Key::MinusKey);
}

// A program whose main frame logs each key and command with the clock's
// time; Ctrl+S ends it.
class KeyApp : public ui::App {
 public:
  std::vector<std::string> seen;
  bool start() override {
    auto* f = new TestFrame;
    if (!f->create(sampleSpec())) return false;
    setMainFrame(f);
    f->onCommandFn = [this, f](int id) {
      if (id == 102) note("keys " + std::to_string(f->keysDown.size()));
      note("command " + std::to_string(id));
      if (id == 102) f->destroy();
    };
    return true;
  }
  void note(const std::string& what) {
    seen.push_back(std::to_string(static_cast<int>((pl::ActiveClock().Now() - kStart) * 10)) + " " + what);
  }
};

class ScriptedKeys : public UiTest {
 protected:
  void TearDown() override {
    ui::stopScriptedKeys();
    pl::RemoveKeyScript();
    UiTest::TearDown();
  }
};

TEST_F(ScriptedKeys, ReachTheMainFrameAtTheirTimesOnTheVirtualClock) {
  tarlok_test::ScopedVirtualClock clock{kStart};
  std::string error;
  // Nothing else runs: the clock has to jump to each key by itself.
  ASSERT_TRUE(pl::InstallKeyScript("0.5:ctrl+r,2:pgdn,2:A,3.5:ctrl+pgup,7:ctrl+s,9:q", &error)) << error;
  KeyApp app;
  char name[] = "keys";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(ui::runApp(app, 1, argv), 0);
  // Before Ctrl+S: Control (the R went to its accelerator), Page Down, A,
  // Control and Page Up, Control.
  const std::vector<std::string> expected = {"5 command 101", "70 keys 6", "70 command 102"};
  EXPECT_EQ(app.seen, expected);
  // The run ended with Ctrl+S at 7 s; the key at 9 s never came.
  EXPECT_NEAR(pl::ActiveClock().Now() - kStart, 7.0, 1e-9);
}

TEST_F(ScriptedKeys, KeysWithCtrlComeBetweenTheControlKeysPressAndRelease) {
  tarlok_test::ScopedVirtualClock clock{kStart};
  ui::testing::setManualTimers(true);
  TestFrame& f = makeFrame();
  ui::App app;
  app.setMainFrame(&f);
  std::string error;
  ASSERT_TRUE(pl::InstallKeyScript("1:ctrl+pgup,1:ctrl+r,2.5:minus", &error)) << error;
  ui::startScriptedKeys();
  ASSERT_TRUE(ui::testing::stepTimers());  // both keys of second 1
  EXPECT_NEAR(pl::ActiveClock().Now() - kStart, 1.0, 1e-9);
  auto keyLog = [&] {
    std::vector<std::string> out;
    for (const auto& e : f.log)
      if (e.rfind("key", 0) == 0 || e.rfind("command", 0) == 0) out.push_back(e);
    return out;
  };
  const std::vector<std::string> first = {"keydown", "keydown", "keyup",       "keyup",
                                          "keydown", "command 101", "keyup", "keyup"};
  EXPECT_EQ(keyLog(), first);
  ASSERT_EQ(f.keysDown.size(), 3u);
  EXPECT_EQ(f.keysDown[0].key, Key::Control);
  EXPECT_EQ(f.keysDown[1].key, Key::PageUp);
  EXPECT_TRUE(f.keysDown[1].ctrl);
  EXPECT_EQ(f.keysDown[2].key, Key::Control);  // the accelerator took the R
  ASSERT_TRUE(ui::testing::stepTimers());
  EXPECT_NEAR(pl::ActiveClock().Now() - kStart, 2.5, 1e-9);
  ASSERT_EQ(f.keysDown.size(), 4u);
  EXPECT_EQ(f.keysDown[3].key, Key::MinusKey);
  EXPECT_FALSE(f.keysDown[3].ctrl);
  // The script has ended: nothing is left to fire.
  EXPECT_FALSE(ui::testing::stepTimers());
  app.setMainFrame(nullptr);
}

TEST_F(ScriptedKeys, UnderTheRealClockAKeyDueNowComesWithTheEventLoop) {
  TestFrame& f = makeFrame();
  ui::App app;
  app.setMainFrame(&f);
  std::string error;
  ASSERT_TRUE(pl::InstallKeyScript("0:home", &error)) << error;
  ui::startScriptedKeys();
  EXPECT_TRUE(f.keysDown.empty());
  ASSERT_TRUE(ui::testing::runUntil([&] { return !f.keysDown.empty(); }, 1000));
  EXPECT_EQ(f.keysDown[0].key, Key::Home);
  app.setMainFrame(nullptr);
}

}  // namespace
}  // namespace ui_test
