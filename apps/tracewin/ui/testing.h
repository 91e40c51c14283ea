// Test hooks of the framework layer, for in-process tests of the windowed
// program: a Qt application without a display (QT_QPA_PLATFORM=offscreen),
// timers fired by hand, input delivered as a user would, rendering read back
// pixel by pixel, and a scripted dialog hook. Nothing here is used by the
// program itself.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apps/tracewin/ui/dialogs.h"
#include "apps/tracewin/ui/types.h"

namespace ui {
class Frame;
}

namespace ui::testing {

// Makes the process's Qt application once (program name only, the layer's
// style). Without QT_QPA_PLATFORM it uses the offscreen platform.
void ensureApplication();
// Runs what the event loop has queued (posted commands, paints, deferred
// deletions), without waiting.
void processEvents();
// Runs the event loop until done() or after maxRounds rounds; gives done().
// Under a virtual clock every round may fire a due timer.
bool runUntil(const std::function<bool()>& done, int maxRounds = 100000);
// Deletes the frames destroyed so far.
void flushDeletes();

// Timers. In manual mode startTimer only records; nothing fires by itself.
void setManualTimers(bool manual);
// Makes every startTimer fail (as when the system has no timer left).
void setTimersFail(bool fail);
// The period of a running timer, 0 when it does not run.
int timerPeriod(const Frame& frame, int id);
// Calls onTimer(id) now when the timer runs; the clock does not move.
bool fireTimer(Frame& frame, int id);
// Fires the manual timer that is due first, after moving a virtual platform
// clock on to its due time; false when no manual timer runs.
bool stepTimers();

// Input, the way the user gives it.
void press(Frame& frame, const KeyPress& key);
void release(Frame& frame, const KeyPress& key);
// A Qt key event through the window's own key handling (Qt key code, as the
// platform would deliver it).
void qtKey(Frame& frame, bool down, int qtKey, bool ctrl, bool keypad, int count,
           unsigned nativeScanCode);
// The command through the update-checked dispatch; false when dropped.
bool command(Frame& frame, int id);
// The menu item of id chosen with the mouse; false when it has none or it
// is disabled in the menu.
bool chooseMenuItem(Frame& frame, int id);
// The menu item's state as the open menu shows it.
CommandState menuItemState(Frame& frame, int id);
// The prompt pane as it stands after the item of id is highlighted (0: the
// menu closes).
void highlightMenuItem(Frame& frame, int id);
// A user action on a scroll bar (position for a thumb drag or release).
void scrollBar(Frame& frame, Axis axis, ScrollAction action, int pos = 0);
// Whether a scroll bar is enabled as shown.
bool scrollBarEnabled(Frame& frame, Axis axis);
void mouseTo(Frame& frame, Pt point);
// The user drags the frame's size; then the drag ends.
void userResize(Frame& frame, int width, int height);
void settleSizeMove(Frame& frame);
// The frame resized (not by the user) so that its client area is width x
// height; false when it did not come out so.
bool resizeClient(Frame& frame, int width, int height);
void minimise(Frame& frame, bool minimised);
// The close box.
void clickClose(Frame& frame);

// Rendering: paints what is invalid, then reads back.
void render(Frame& frame);
Rgb pixel(Frame& frame, int x, int y);
bool saveClientImage(Frame& frame, const std::string& path);
// The whole window (menu, bars and strips) as it would be on screen.
bool saveWindowImage(Frame& frame, const std::string& path);
// The text of a strip's pane as shown (empty for a disabled pane).
std::string shownPaneText(Frame& frame, int stripId, int index);

// A dialog hook that answers from a script. Each box pops the next expected
// answer; a box of another kind, or one with nothing left to answer, calls
// onUnexpected (the default aborts) and answers OK / No / cancel.
class ScriptedDialogs : public DialogHook {
 public:
  enum class Kind { Ok, YesNo, File };
  struct Shown {
    Kind kind;
    std::string text;
  };

  ScriptedDialogs();
  ~ScriptedDialogs() override;
  // Installs itself for its lifetime.
  void install();

  void expectOk();
  void expectYesNo(bool yes);
  void expectFile(std::optional<std::string> path);

  const std::vector<Shown>& shown() const { return shown_; }
  int beeps() const { return beeps_; }
  // Expected answers not used.
  std::size_t pending() const { return script_.size(); }
  std::function<void(const std::string&)> onUnexpected;

  void showOk(const std::string& text) override;
  bool askYesNo(const std::string& text) override;
  std::optional<std::string> chooseFileToOpen(const std::vector<FileFilter>& filters) override;
  void beepInfo() override;

 private:
  struct Answer {
    Kind kind;
    bool yes = false;
    std::optional<std::string> path;
  };
  bool next(Kind kind, const std::string& text, Answer* out);
  std::deque<Answer> script_;
  std::vector<Shown> shown_;
  int beeps_ = 0;
  bool installed_ = false;
};

}  // namespace ui::testing
