// Fixture of the framework layer's tests: the Qt application on the
// offscreen platform, a scripted dialog hook that fails the test on any box
// it was not told about, manual timers switched off again, and a test frame
// that records what its handlers were given.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "apps/tracewin/ui/app.h"
#include "apps/tracewin/ui/frame.h"
#include "apps/tracewin/ui/status_strip.h"
#include "apps/tracewin/ui/strings.h"
#include "apps/tracewin/ui/surface.h"
#include "apps/tracewin/ui/testing.h"

namespace ui_test {

// A frame whose handlers log what they get: "create", "size 600x400",
// "command 7", "timer 1", "key Left", "scroll h LineForward 0", ...
class TestFrame : public ui::Frame {
 public:
  std::vector<std::string> log;
  bool createResult = true;
  std::function<void(ui::Surface&)> paint;
  std::function<void(int)> onCommandFn;
  std::function<void(int)> onTimerFn;
  std::function<void()> onCloseFn;
  std::map<int, ui::CommandState> states;  // ids not listed keep the default rule
  std::vector<ui::KeyPress> keysDown;
  int destroyed = 0;
  std::shared_ptr<bool> deleted = std::make_shared<bool>(false);  // set by the destructor

  ~TestFrame() override { *deleted = true; }

  // The log entries starting with prefix.
  std::vector<std::string> entries(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : log)
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }

 protected:
  bool onCreate() override {
    log.push_back("create");
    return createResult;
  }
  void onSize(int w, int h) override { log.push_back("size " + std::to_string(w) + "x" + std::to_string(h)); }
  void onPaint(ui::Surface& s) override {
    log.push_back("paint");
    if (paint) paint(s);
  }
  void onClose() override {
    log.push_back("close");
    if (onCloseFn) onCloseFn();
    else closeNow();
  }
  void onDestroy() override {
    ++destroyed;
    log.push_back("destroy");
  }
  void onTimer(int id) override {
    log.push_back("timer " + std::to_string(id));
    if (onTimerFn) onTimerFn(id);
  }
  void onKeyDown(const ui::KeyPress& k) override {
    keysDown.push_back(k);
    log.push_back("keydown");
  }
  void onKeyUp(const ui::KeyPress&) override { log.push_back("keyup"); }
  void onMouseMove(ui::Pt p) override {
    log.push_back("mouse " + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  void onScroll(ui::Axis a, ui::ScrollAction s, int pos) override;
  void onSizeMoveBegin() override { log.push_back("sizemove begin"); }
  void onSizeMoveEnd() override { log.push_back("sizemove end"); }
  void onCommand(int id) override {
    log.push_back("command " + std::to_string(id));
    if (onCommandFn) onCommandFn(id);
  }
  void onCommandState(int id, ui::CommandState& st) override {
    auto it = states.find(id);
    if (it != states.end()) st = it->second;
    else Frame::onCommandState(id, st);
  }
};

const char* actionName(ui::ScrollAction a);

// A small menu with accelerators: Run (Ctrl+R, 101), Stop (Ctrl+S, 102),
// Help (Ctrl+H and F1, 103), the status-bar toggle (Ctrl+B).
ui::FrameSpec sampleSpec(int width = 640, int height = 480);

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A created frame owned by the layer; destroyed (and deleted) by TearDown.
  TestFrame& makeFrame(const ui::FrameSpec& spec = sampleSpec());
  // Paints f with paint() into its backing image at once.
  void paintNow(TestFrame& f, std::function<void(ui::Surface&)> paint);

  ui::testing::ScriptedDialogs dialogs;
  std::vector<std::pair<TestFrame*, std::shared_ptr<bool>>> frames;
};



inline const char* actionName(ui::ScrollAction a) {
  switch (a) {
    case ui::ScrollAction::LineBack: return "LineBack";
    case ui::ScrollAction::LineForward: return "LineForward";
    case ui::ScrollAction::PageBack: return "PageBack";
    case ui::ScrollAction::PageForward: return "PageForward";
    case ui::ScrollAction::ThumbFinal: return "ThumbFinal";
    case ui::ScrollAction::ThumbMoving: return "ThumbMoving";
    case ui::ScrollAction::ToStart: return "ToStart";
    case ui::ScrollAction::ToEnd: return "ToEnd";
    case ui::ScrollAction::EndScroll: return "EndScroll";
  }
  return "?";
}

inline void TestFrame::onScroll(ui::Axis a, ui::ScrollAction s, int pos) {
  log.push_back(std::string("scroll ") + (a == ui::Axis::Horizontal ? "h " : "v ") +
                actionName(s) + " " + std::to_string(pos));
}

inline ui::FrameSpec sampleSpec(int width, int height) {
  ui::FrameSpec spec;
  spec.x = 10;
  spec.y = 10;
  spec.width = width;
  spec.height = height;
  spec.title = "Sample";
  spec.menu = {{101, "&Program", "&Run\tCtrl+R", false},
               {102, "&Program", "&Stop\tCtrl+S", false},
               {103, "&Help", "&Help...\tCtrl+H", false},
               {ui::kStatusBarId, "&View", "Status &Bar\tCtrl+B", false}};
  spec.accelerators = {{ui::Accel::ctrlLetter('R'), 101},
                       {ui::Accel::ctrlLetter('S'), 102},
                       {ui::Accel::ctrlLetter('H'), 103},
                       {ui::Accel::functionKey(1), 103},
                       {ui::Accel::ctrlLetter('B'), ui::kStatusBarId}};
  return spec;
}


// A private runtime folder for Qt (and the instance lock), made once per
// process before Qt starts and removed when the process ends.
inline void privateRuntimeDir() {
  static bool done = false;
  if (done) return;
  done = true;
  static std::string folder =
      (std::filesystem::temp_directory_path() / "tarlok-ui-run-XXXXXX").string();
  if (!mkdtemp(folder.data())) return;
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  // Registered before the application exists, so it runs after the
  // application has gone.
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
}

// The screen every test sees: CTest sets it, and a test program run by hand
// gets the same.
inline constexpr const char* kOffscreenScreen =
    "offscreen:configfile=" TARLOK_SOURCE_DIR "/tests/ui/offscreen-1024x700.json";

inline void UiTest::SetUp() {
  privateRuntimeDir();
  setenv("QT_QPA_PLATFORM", kOffscreenScreen, 0);
  ui::testing::ensureApplication();
  dialogs.onUnexpected = [](const std::string& what) { ADD_FAILURE() << "unexpected " << what; };
  dialogs.install();
  ui::testing::setManualTimers(false);
  ui::testing::setTimersFail(false);
  ui::Strings::clear();
}

inline void UiTest::TearDown() {
  for (auto& [f, deleted] : frames)
    if (!*deleted) f->destroy();
  frames.clear();
  ui::testing::flushDeletes();
  ui::testing::setManualTimers(false);
  ui::testing::setTimersFail(false);
  EXPECT_EQ(dialogs.pending(), 0u) << "expected dialogs that never came";
}

inline TestFrame& UiTest::makeFrame(const ui::FrameSpec& spec) {
  auto* f = new TestFrame;
  EXPECT_TRUE(f->create(spec));
  frames.emplace_back(f, f->deleted);
  return *f;
}

inline void UiTest::paintNow(TestFrame& f, std::function<void(ui::Surface&)> paint) {
  f.paint = std::move(paint);
  f.invalidate(true);
  ui::testing::render(f);
}

}  // namespace ui_test
