// Frame window of the framework layer: the program's one top-level window,
// with a menu bar, two scroll bars of its own around the client area, status
// strips at the bottom of the client area, timers, and the handlers the
// program overrides.
//
// Life: the program constructs its frame class with new and calls create().
// From then on the layer owns the object: destroy() (or a create() whose
// onCreate refused) ends the window at once and deletes the object later,
// from the event loop, so handlers that are still running on it stay safe,
// and every further call on it does nothing. Destroying the application's
// main frame makes the event loop end.
//
// Commands come from the menu, the accelerators, postCommand and
// sendCommand, and all go one way: the frame asks onCommandState first and
// drops a command that is disabled, else calls onCommand.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "apps/tracewin/ui/surface.h"
#include "apps/tracewin/ui/types.h"

namespace ui {

class StatusStrip;

struct FrameSpec {
  int x = 0, y = 0, width = 640, height = 480;  // the window, menu and bars included
  std::string title;
  std::vector<MenuItem> menu;
  std::vector<AccelEntry> accelerators;
};

namespace detail {
struct FrameImpl;
struct FrameAccess;
}  // namespace detail

class Frame {
 public:
  Frame();
  virtual ~Frame();
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // Builds the window (not yet shown), then calls onCreate. When onCreate
  // gives false the frame is destroyed and create gives false; false also
  // when Qt is not running (runApp runs it).
  bool create(const FrameSpec& spec);
  // True from a successful create() until destroy().
  bool isWindow() const;
  // True once create() has built the window, also when onCreate refused it:
  // the layer then owns the object and deletes it. False before create() and
  // when create() could build nothing (the object is still the caller's).
  bool layerOwned() const;
  void show();
  // Paints now what is invalid (the program's onPaint), without waiting for
  // the event loop.
  void renderNow();

  void setTitle(const std::string& title);
  std::string title() const;
  // The client area: the window less its menu and scroll bars; the status
  // strips lie inside it. 0 x 0 while minimised.
  Size clientSize() const;
  bool isMinimised() const;
  // Marks the whole client area for painting; erase fills it white first.
  void invalidate(bool erase);
  // Drops a pending paint.
  void validate();
  // A surface on the client area, for drawing outside onPaint; what it draws
  // is shown when it goes out of scope.
  Surface clientSurface();

  // Starts timer id with a period in milliseconds (10 ms at least), or
  // replaces the running one of that id; false when no timer can be had.
  bool startTimer(int id, int ms);
  void stopTimer(int id);

  // Runs the command once the event loop gets to it, after what is queued.
  void postCommand(int id);
  // Runs the command now. Both drop a disabled command.
  void sendCommand(int id);
  // The state onCommandState gives for id now.
  CommandState commandState(int id);

  // Hands a scroll action to onScroll now, as the bar would.
  void sendScroll(Axis axis, ScrollAction action, int pos = 0);
  ScrollState scrollState(Axis axis) const;
  // Sets range, page and position. The page is cut to the range and the
  // position to lo .. hi - page + 1. A bar whose range fits in its page stays
  // visible but disabled. The bars never move by themselves.
  void setScrollState(Axis axis, const ScrollState& state);
  void setScrollPos(Axis axis, int pos);

  // The status strip with this id, or null.
  StatusStrip* findStrip(int id) const;

  // Delivers a key as if typed in the window: an accelerator runs its
  // command (and the key goes no further), any other key goes to onKeyDown.
  void keyDown(const KeyPress& key);
  void keyUp(const KeyPress& key);

  // The framework's close: destroys the window.
  void closeNow();
  void destroy();

 protected:
  // false refuses the window.
  virtual bool onCreate() { return true; }
  // The client area's new size (also 0 x 0 on minimising).
  virtual void onSize(int, int) {}
  virtual void onPaint(Surface&) {}
  // The close box; the default closes.
  virtual void onClose() { closeNow(); }
  // The window is going: the last handler called.
  virtual void onDestroy() {}
  virtual void onTimer(int) {}
  virtual void onKeyDown(const KeyPress&) {}
  virtual void onKeyUp(const KeyPress&) {}
  virtual void onMouseMove(Pt) {}
  virtual void onScroll(Axis, ScrollAction, int) {}
  // The user starts and ends dragging the window's size or place.
  virtual void onSizeMoveBegin() {}
  virtual void onSizeMoveEnd() {}
  virtual void onCommand(int) {}
  // The update rule. The default enables everything and checks the
  // status-bar command while the status strip is shown.
  virtual void onCommandState(int id, CommandState& state);

 private:
  friend struct detail::FrameAccess;
  friend class StatusStrip;
  bool dispatchCommand(int id);  // false when dropped
  std::unique_ptr<detail::FrameImpl> impl_;
};

}  // namespace ui
