// Internals shared by the layer's source files: the Qt widgets behind a
// frame, its strips and its surfaces. Only the layer includes this header.
#pragma once

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apps/tracewin/ui/frame.h"
#include "apps/tracewin/ui/status_strip.h"
#include "apps/tracewin/ui/surface.h"
#include "apps/tracewin/ui/timers.h"

namespace ui {

class App;

struct FontData {
  FontSpec spec;
  QFont font;
};

struct SurfaceData {
  QImage* image = nullptr;    // null: the surface draws nothing
  QWidget* canvas = nullptr;  // shown again when a client surface ends
  QRgb pen = 0xFF000000u;
  Pt pos;
  QFont font;  // set by whoever makes the surface
  QRgb textColour = 0xFF000000u;
  bool transparent = false;
};

struct SurfaceAccess {
  static Surface make(std::unique_ptr<SurfaceData> d) { return Surface(std::move(d)); }
};

// The font a surface starts with: the system's fixed-pitch font.
QFont defaultFixedFont();
// A font as the layer draws every font: pixel-sized, never smoothed.
QFont makeQFont(const FontSpec& spec);

namespace detail {

class Canvas;
class FrameWindow;

struct Pane {
  int id = 0;
  unsigned style = 0;
  int width = 0;
  std::string text;
  QLabel* label = nullptr;
};

class StripWidget : public QWidget {
 public:
  explicit StripWidget(QWidget* parent);
  std::vector<Pane> panes;
  // Places the panes: fixed widths from the left, stretching panes sharing
  // what is left over; panes beyond the right edge are cut off.
  void layoutPanes();
  int stripHeight() const;

 protected:
  void resizeEvent(QResizeEvent*) override;
};

struct StripData {
  Frame* frame = nullptr;
  int id = 0;
  QPointer<StripWidget> widget;
  bool shown = false;
};

struct FrameImpl {
  Frame* self = nullptr;
  FrameWindow* window = nullptr;  // owned
  Canvas* canvas = nullptr;
  QScrollBar* bars[2] = {nullptr, nullptr};
  bool alive = false;   // created and not destroyed
  bool created = false; // create() has built the window
  ScrollState scroll[2];
  std::map<int, QAction*> actions;
  std::vector<std::pair<QMenu*, std::vector<int>>> menus;
  std::vector<AccelEntry> accels;
  std::vector<StatusStrip*> strips;  // in creation order, the first lowest
  std::string title;
  QImage image;
  bool dirty = false;
  bool eraseNext = false;
  Size lastSize{-1, -1};
  bool minimised = false;
  bool exposed = false;
  bool inSizeMove = false;
  QTimer* sizeMoveEnd = nullptr;

  Size canvasSize() const;
  void layoutStrips();
  void applyScroll(Axis axis);
  void paintIfDirty();
  void deliverSize();
  void noteUserSizeMove();
  void finishSizeMove();
  void refreshMenu(const std::vector<int>& ids);
  void showPrompt(const std::string& tip);
  void userScroll(Axis axis, int qtAction);
  void userScrollReleased(Axis axis);
};

struct StripAccess {
  static StripData& data(StatusStrip& s) { return *s.d_; }
};

// Calls into a frame's protected handlers.
struct FrameAccess {
  static FrameImpl& impl(Frame& f) { return *f.impl_; }
  static const FrameImpl& impl(const Frame& f) { return *f.impl_; }
  static bool onCreate(Frame& f) { return f.onCreate(); }
  static void onSize(Frame& f, int w, int h) { f.onSize(w, h); }
  static void onPaint(Frame& f, Surface& s) { f.onPaint(s); }
  static void onClose(Frame& f) { f.onClose(); }
  static void onDestroy(Frame& f) { f.onDestroy(); }
  static void onTimer(Frame& f, int id) { f.onTimer(id); }
  static void onKeyDown(Frame& f, const KeyPress& k) { f.onKeyDown(k); }
  static void onKeyUp(Frame& f, const KeyPress& k) { f.onKeyUp(k); }
  static void onMouseMove(Frame& f, Pt p) { f.onMouseMove(p); }
  static void onScroll(Frame& f, Axis a, ScrollAction s, int pos) { f.onScroll(a, s, pos); }
  static void onSizeMoveBegin(Frame& f) { f.onSizeMoveBegin(); }
  static void onSizeMoveEnd(Frame& f) { f.onSizeMoveEnd(); }
  static bool dispatch(Frame& f, int id) { return f.dispatchCommand(id); }
};

class Canvas : public QWidget {
 public:
  Canvas(FrameImpl* frame, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void keyReleaseEvent(QKeyEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  bool focusNextPrevChild(bool) override { return false; }  // Tab is a key like any other

 private:
  FrameImpl* frame_;
};

class FrameWindow : public QMainWindow {
 public:
  explicit FrameWindow(FrameImpl* frame);
  FrameImpl* frame;

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  void timerEvent(QTimerEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
};

// Qt's key event as the program's key press. x11Codes: the platform's
// native scan codes are X key codes (the evdev code plus 8).
KeyPress keyFromQt(int qtKey, Qt::KeyboardModifiers mods, int count, quint32 nativeScanCode,
                   bool x11Codes);

// A nested event loop (a box's or a dialog's) while the object lives. A frame
// destroyed while any runs is deleted only once all have returned: the code
// that runs the loop, and the loop itself, may still use what the frame owns
// (the window a box sits over is the box's parent). frame.cpp.
class NestedLoop {
 public:
  NestedLoop();
  ~NestedLoop();
  NestedLoop(const NestedLoop&) = delete;
  NestedLoop& operator=(const NestedLoop&) = delete;
  // How many run now.
  static int depth();
};

// Ends every box open now, as its Cancel (or No) would end it (dialogs.cpp).
void endOpenBoxes();

// Timers (frame.cpp): the table, the test switches, and one tick of the
// timer of a mode that is due first (moving a virtual clock to its due time).
TimerTable& timerTable();
extern bool gManualTimers;
extern bool gTimersFail;
bool stepTimer(TimerMode mode);
// Makes sure the virtual timers fire once the event loop is idle.
void armVirtualDriver();
void stopFrameTimersOf(Frame& f);
// Whether the frame is known to the layer (created and not yet deleted).
bool frameLive(const Frame* f);
// The Qt application the layer runs on, made once for the process (app.cpp).
QApplication* makeApplication(const char* programName);

// From the start of the run to the end of its loop: a broken connection to
// the X display gives the application its clean ending (App::onDisplayLost)
// and ends the process with its code (display_watch.cpp). Nothing on a
// platform other than xcb.
void watchDisplay(App& app);
void unwatchDisplay();

}  // namespace detail
}  // namespace ui
