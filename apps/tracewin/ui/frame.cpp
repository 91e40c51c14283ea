// Frame window of the framework layer: the Qt main window behind a frame,
// its client canvas with the backing image, scroll bars, menu, accelerators,
// timers, the size/move emulation, and the frame's life from create() to its
// deferred deletion.
#include <QCloseEvent>
#include <QDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusTipEvent>
#include <QStyle>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <cctype>

#include "apps/tracewin/ui/app.h"
#include "apps/tracewin/ui/strings.h"
#include "apps/tracewin/ui/system.h"
#include "apps/tracewin/ui/ui_internal.h"
#include "platform/stop.h"

namespace ui {

// A shortcut takes the key only with the same Ctrl state and with Shift and Alt up. Letters
// compare without case, function keys by number, and any other key by its kind alone. For example,
// an accelerator of Ctrl and 's' matches a Letter press of 'S' with Ctrl down.
bool Accel::matches(const KeyPress& k) const {
  if (k.key != key || k.ctrl != ctrl || k.shift || k.alt) return false;
  if (key == Key::Letter)
    return std::toupper(static_cast<unsigned char>(k.letter)) ==
           std::toupper(static_cast<unsigned char>(letter));
  if (key == Key::Function) return k.function == function;
  return true;
}

namespace detail {

// While set, startTimer files new timers as Manual. No Qt timer and no virtual driver fires them;
// they run only when stepTimer is called for that mode.
bool gManualTimers = false;
// While set, startTimer refuses every timer and returns false.
bool gTimersFail = false;

namespace {

// startTimer raises any shorter interval to this one, so 0 or 5 ms becomes 10 ms.
constexpr int kMinTimerMs = 10;
// A size or move drag counts as ended once no change came for this long.
constexpr int kSizeMoveSettleMs = 150;
// Used to fill the backing image when it is made or erased, and to fill any part of the canvas
// that the image does not cover.
const QRgb kEraseColour = qRgb(255, 255, 255);

// A frame joins this list in create() once it is alive, and leaves it in its destructor. stepTimer
// looks here before it uses a stored owner pointer, and endAllFrames deletes whatever is left.
std::vector<Frame*> gLive;  // created and not yet deleted

// Deletes a destroyed frame once the event loop that destroyed it gets back
// to it (Qt's deferred deletion keeps the handlers still running safe).
class Reaper : public QObject {
 public:
  // The Reaper owns the frame: the deferred deletion of the Reaper is what deletes the frame.
  explicit Reaper(Frame* f) : frame_(f) {}
  ~Reaper() override { delete frame_; }

 private:
  Frame* frame_;
};

// Qt deletes a deferred object in the loop that asked for it, so a frame
// destroyed from inside a box's loop would go while that box still runs
// over its window. Such a frame waits here until every nested loop has
// returned, and is then left to the loop below them.
int gNestedLoops = 0;
// Filled by reapLater while gNestedLoops > 0, and emptied by the last NestedLoop to end.
std::vector<Frame*> gAwaitingLoops;

// Outside any box the frame is wrapped at once for deferred deletion. Inside one it is parked, so
// its window outlives the box's loop.
void reapLater(Frame* f) {
  if (gNestedLoops > 0) gAwaitingLoops.push_back(f);
  else (new Reaper(f))->deleteLater();
}

// Fires virtual timers: a zero-interval timer runs once the loop has handled
// what is queued, and then jumps the platform clock to the next due tick.
QPointer<QTimer> gVirtualDriver;

}  // namespace

// The driver is created once, parented to the application; the QPointer turns null if it is ever
// deleted, and it is then made again. Each shot fires one virtual tick and arms again while any
// virtual timer is left. The isActive check keeps a pending shot from being restarted.
void armVirtualDriver() {
  if (!gVirtualDriver) {
    gVirtualDriver = new QTimer(QCoreApplication::instance());
    gVirtualDriver->setSingleShot(true);
    gVirtualDriver->setInterval(0);
    QObject::connect(gVirtualDriver, &QTimer::timeout, [] {
      stepTimer(TimerMode::Virtual);
      if (timerTable().any(TimerMode::Virtual)) armVirtualDriver();
    });
  }
  if (!gVirtualDriver->isActive()) gVirtualDriver->start();
}

namespace {

// Only Real entries hold a Qt timer id, and that timer belongs to the frame's window, which may
// already be gone.
void killQtTimer(Frame& f, const TimerEntry& e) {
  if (e.mode == TimerMode::Real && e.qtTimer != 0) {
    FrameImpl& impl = FrameAccess::impl(f);
    if (impl.window) impl.window->killTimer(e.qtTimer);
  }
}

// The page is clamped to the span, and pos is kept where a full page still fits. Example: lo 0, hi
// 99, page 20 gives top = 99 - 19 = 80, so pos 95 becomes 80. With page 150, the page becomes 100
// and top becomes 0. With an empty range (lo 5, hi 4), the page becomes 0 and pos becomes 5.
ScrollState normalised(ScrollState s) {
  const int span = std::max(0, s.hi - s.lo + 1);
  s.page = std::clamp(s.page, 0, span);
  const int top = std::max(s.lo, s.hi - std::max(s.page - 1, 0));
  s.pos = std::clamp(s.pos, s.lo, top);
  return s;
}

}  // namespace

TimerTable& timerTable() {
  static TimerTable table;
  return table;
}

// removeAll hands back the entries it took out, so that the Qt timer of each Real one can be
// killed.
void stopFrameTimersOf(Frame& f) {
  for (const TimerEntry& e : timerTable().removeAll(&f)) killQtTimer(f, e);
}

// Each object counts one box loop for as long as it lives. reapLater reads the count to decide
// whether a frame must wait.
NestedLoop::NestedLoop() { ++gNestedLoops; }

// Only the outermost loop's end passes the parked frames on. The swap empties the list first, and
// reapLater, now at depth zero, wraps each frame in a Reaper.
NestedLoop::~NestedLoop() {
  if (--gNestedLoops > 0) return;
  std::vector<Frame*> frames;
  frames.swap(gAwaitingLoops);
  for (Frame* f : frames) reapLater(f);
}

int NestedLoop::depth() { return gNestedLoops; }

bool frameLive(const Frame* f) { return std::find(gLive.begin(), gLive.end(), f) != gLive.end(); }

// Once a stop is requested no tick runs: the request is taken in its place
// (a run's next read could only fail, its waits being cut short by it).
bool tickGivesWayToStop() {
  if (!pl::StopRequested()) return false;
  if (App* app = App::current()) app->takeStopRequest();
  return true;
}

// The next due entry of the mode is taken. On a virtual clock, the clock first sleeps forward to
// the entry's due time. The action, owner and id are copied before the tick runs, because the tick
// may stop timers and so remove or move this entry. The result is true whenever an entry was
// found, even when the tick gave way to a stop.
bool stepTimer(TimerMode mode) {
  TimerEntry* e = timerTable().next(mode);
  if (!e) return false;
  pl::Clock& clock = pl::ActiveClock();
  if (clock.IsVirtual()) {
    const pl::Seconds now = clock.Now();
    if (e->due > now) clock.Sleep(e->due - now);
  }
  const std::function<void()> action = e->action;
  // An entry without an action belongs to a frame, and its owner pointer is that frame.
  Frame* frame = action ? nullptr : static_cast<Frame*>(const_cast<void*>(e->owner));
  const int id = e->id;
  TimerTable::reschedule(*e, clock.Now());
  if (tickGivesWayToStop()) return true;
  // A frame's tick runs only if the frame is still in gLive and alive, because a frame destroyed
  // earlier may have left an entry's pointer behind.
  if (action) action();
  else if (frameLive(frame) && frame->isWindow()) FrameAccess::onTimer(*frame, id);
  return true;
}

// Pending deferred deletions are delivered first, so Reapers delete the frames already destroyed.
// Each remaining frame's destructor removes it from gLive, which is what ends the loop.
void endAllFrames() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  while (!gLive.empty()) delete gLive.back();
}

// The repeat count is at least 1. X keycodes are 8 above the PC scan code, so a native code of 38
// gives 30, and codes below 8 give 0. Keys that are not listed keep KeyPress's default kind.
KeyPress keyFromQt(int qtKey, Qt::KeyboardModifiers mods, int count, quint32 nativeScanCode,
                   bool x11Codes) {
  KeyPress k;
  k.repeat = std::max(1, count);
  k.ctrl = mods.testFlag(Qt::ControlModifier);
  k.shift = mods.testFlag(Qt::ShiftModifier);
  k.alt = mods.testFlag(Qt::AltModifier);
  if (x11Codes) k.pcScan = nativeScanCode >= 8 ? static_cast<int>(nativeScanCode - 8) : 0;
  else k.pcScan = static_cast<int>(nativeScanCode);
  const bool keypad = mods.testFlag(Qt::KeypadModifier);
  switch (qtKey) {
    case Qt::Key_Control: k.key = Key::Control; break;
    case Qt::Key_PageUp: k.key = Key::PageUp; break;
    case Qt::Key_PageDown: k.key = Key::PageDown; break;
    case Qt::Key_Home: k.key = Key::Home; break;
    case Qt::Key_End: k.key = Key::End; break;
    case Qt::Key_Left: k.key = Key::Left; break;
    case Qt::Key_Right: k.key = Key::Right; break;
    case Qt::Key_Up: k.key = Key::Up; break;
    case Qt::Key_Down: k.key = Key::Down; break;
    // On the keypad, + and - become the pad keys and , and . become Other. Outside it, = counts as
    // the plus key and _ as the minus key.
    case Qt::Key_Plus: k.key = keypad ? Key::PadPlus : Key::PlusKey; break;
    case Qt::Key_Equal: k.key = Key::PlusKey; break;
    case Qt::Key_Minus: k.key = keypad ? Key::PadMinus : Key::MinusKey; break;
    case Qt::Key_Underscore: k.key = Key::MinusKey; break;
    case Qt::Key_Comma:
    case Qt::Key_Less: k.key = keypad ? Key::Other : Key::CommaKey; break;
    case Qt::Key_Period:
    case Qt::Key_Greater: k.key = keypad ? Key::Other : Key::PeriodKey; break;
    default:
      // Qt's key codes for A to Z and for F1 to F24 run without gaps, so F3 gives function 3.
      if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
        k.key = Key::Letter;
        k.letter = static_cast<char>('A' + (qtKey - Qt::Key_A));
      } else if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) {
        k.key = Key::Function;
        k.function = 1 + (qtKey - Qt::Key_F1);
      }
      break;
  }
  return k;
}

// --- FrameImpl -------------------------------------------------------------------

Size FrameImpl::canvasSize() const {
  // The size is empty until FrameWindow has made the canvas.
  if (!canvas) return Size{};
  return Size{canvas->width(), canvas->height()};
}

// Shown strips are stacked upward from the canvas bottom, the first in the list lowest. Example:
// on a 400-pixel canvas, strips 20 and 18 high get y 380 and 362.
void FrameImpl::layoutStrips() {
  if (!canvas) return;
  int y = canvas->height();
  for (StatusStrip* strip : strips) {
    if (!strip->exists() || !strip->isShown()) continue;
    const int h = strip->height();
    y -= h;
    StripAccess::data(*strip).widget->setGeometry(0, y, canvas->width(), h);
  }
}

// The Qt maximum is the last position with a full page, hi - page + 1: lo 0, hi 99, page 20 gives
// the range 0..80 with a page step of 20. Signals are blocked so these settings do not come back
// as user scrolls. A page of 100 over 0..99 disables the bar.
void FrameImpl::applyScroll(Axis axis) {
  QScrollBar* bar = bars[static_cast<int>(axis)];
  if (!bar) return;
  const ScrollState& s = scroll[static_cast<int>(axis)];
  const QSignalBlocker block(bar);
  bar->setRange(s.lo, std::max(s.lo, s.hi - std::max(s.page, 1) + 1));
  bar->setPageStep(std::max(s.page, 1));
  bar->setValue(s.pos);
  bar->setSliderPosition(s.pos);
  bar->setEnabled(s.page <= s.hi - s.lo);
}

// dirty is cleared before onPaint, so an invalidate made during the handler marks the frame again.
// The handler draws into the backing image, not onto the screen.
void FrameImpl::paintIfDirty() {
  if (!alive || !dirty) return;
  dirty = false;
  if (eraseNext) {
    image.fill(kEraseColour);
    eraseNext = false;
  }
  auto d = std::make_unique<SurfaceData>();
  d->image = &image;
  d->font = defaultFixedFont();
  Surface s = SurfaceAccess::make(std::move(d));
  FrameAccess::onPaint(*self, s);
}

// The image is remade only when the canvas size changed; negative sizes give 0. onSize comes only
// while alive and not minimised, and only for a size different from the last one reported. Before
// create sets alive, this makes the image alone.
void FrameImpl::deliverSize() {
  const Size s = canvasSize();
  if (image.width() != s.width || image.height() != s.height) {
    image = QImage(std::max(s.width, 0), std::max(s.height, 0), QImage::Format_RGB32);
    image.fill(kEraseColour);
    dirty = true;
    eraseNext = true;
  }
  if (!alive || minimised || s == lastSize) return;
  lastSize = s;
  FrameAccess::onSize(*self, s.width, s.height);
}

// The first change reports a begin, and every change restarts the single-shot timer. Changes at 0,
// 100 and 200 ms give a begin at 0 and an end at 350 ms.
void FrameImpl::noteUserSizeMove() {
  if (!alive) return;
  if (!inSizeMove) {
    inSizeMove = true;
    FrameAccess::onSizeMoveBegin(*self);
  }
  if (sizeMoveEnd) sizeMoveEnd->start(kSizeMoveSettleMs);
}

// An end is reported only after a begin, and to a live frame only.
void FrameImpl::finishSizeMove() {
  if (sizeMoveEnd) sizeMoveEnd->stop();
  if (!inSizeMove) return;
  inSizeMove = false;
  if (alive) FrameAccess::onSizeMoveEnd(*self);
}

// Runs just before a menu opens, so each item shows the frame's current commandState. Ids without
// an action are skipped.
void FrameImpl::refreshMenu(const std::vector<int>& ids) {
  for (int id : ids) {
    auto it = actions.find(id);
    if (it == actions.end()) continue;
    const CommandState st = self->commandState(id);
    it->second->setEnabled(st.enabled);
    // Only a checked item is checkable, so unchecked items show no box.
    it->second->setCheckable(st.checked);
    it->second->setChecked(st.checked);
  }
}

// Writes to pane 0 of the status strip; an empty tip, as when a menu closes, brings back the idle
// message.
void FrameImpl::showPrompt(const std::string& tip) {
  if (!alive) return;
  StatusStrip* strip = self->findStrip(kStatusBarId);
  if (!strip || strip->paneCount() == 0) return;
  strip->setPaneText(0, tip.empty() ? text(kIdleMessageId) : tip);
}

// A SliderMove without a held thumb is the wheel. Qt has already moved the thumb, so comparing the
// thumb with the value gives the direction. The position reported with each action is 0.
void FrameImpl::userScroll(Axis axis, int qtAction) {
  if (!alive) return;
  QScrollBar* bar = bars[static_cast<int>(axis)];
  ScrollAction action;
  switch (qtAction) {
    case QAbstractSlider::SliderSingleStepAdd: action = ScrollAction::LineForward; break;
    case QAbstractSlider::SliderSingleStepSub: action = ScrollAction::LineBack; break;
    case QAbstractSlider::SliderPageStepAdd: action = ScrollAction::PageForward; break;
    case QAbstractSlider::SliderPageStepSub: action = ScrollAction::PageBack; break;
    case QAbstractSlider::SliderToMinimum: action = ScrollAction::ToStart; break;
    case QAbstractSlider::SliderToMaximum: action = ScrollAction::ToEnd; break;
    case QAbstractSlider::SliderMove:
      if (bar->isSliderDown()) return;  // a drag: reported by sliderMoved
      // The wheel: one line in its direction.
      action = bar->sliderPosition() > bar->value() ? ScrollAction::LineForward
                                                    : ScrollAction::LineBack;
      break;
    default:
      return;
  }
  // The bar does not move by itself: only the program sets its position.
  bar->setSliderPosition(scroll[static_cast<int>(axis)].pos);
  FrameAccess::onScroll(*self, axis, action, 0);
}

// The frame is checked after each handler, since either may destroy it. Finally the bar goes back
// to the program's own scroll state.
void FrameImpl::userScrollReleased(Axis axis) {
  if (!alive) return;
  QScrollBar* bar = bars[static_cast<int>(axis)];
  const int pos = bar->sliderPosition();
  FrameAccess::onScroll(*self, axis, ScrollAction::ThumbFinal, pos);
  if (!alive) return;
  FrameAccess::onScroll(*self, axis, ScrollAction::EndScroll, 0);
  if (alive) applyScroll(axis);
}

// --- Canvas ----------------------------------------------------------------------

Canvas::Canvas(FrameImpl* frame, QWidget* parent) : QWidget(parent), frame_(frame) {
  // paintEvent covers every pixel itself, so Qt clears no background. Strong focus lets keys reach
  // the canvas, and tracking reports moves with no button held.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setMinimumSize(0, 0);
}

// exposed marks the first paint, after which user size and move changes count. The strips beside
// and below a smaller image are filled with the erase colour.
void Canvas::paintEvent(QPaintEvent*) {
  frame_->exposed = true;
  frame_->paintIfDirty();
  QPainter p(this);
  p.drawImage(0, 0, frame_->image);
  if (frame_->image.width() < width() || frame_->image.height() < height()) {
    p.fillRect(frame_->image.width(), 0, width(), height(), QColor::fromRgb(kEraseColour));
    p.fillRect(0, frame_->image.height(), width(), height(), QColor::fromRgb(kEraseColour));
  }
}

// The strips are placed first, and then the new size is reported.
void Canvas::resizeEvent(QResizeEvent*) {
  frame_->layoutStrips();
  frame_->deliverSize();
}

namespace {
// On these platforms the native scan code is taken to be an X keycode, with its offset of 8.
bool x11KeyCodes() {
  const QString p = QGuiApplication::platformName();
  return p == QLatin1String("xcb") || p.startsWith(QLatin1String("wayland"));
}
}  // namespace

// Key and mouse events of a frame that is no longer alive are dropped.
void Canvas::keyPressEvent(QKeyEvent* e) {
  if (!frame_->alive) return;
  frame_->self->keyDown(
      keyFromQt(e->key(), e->modifiers(), e->count(), e->nativeScanCode(), x11KeyCodes()));
}

void Canvas::keyReleaseEvent(QKeyEvent* e) {
  if (!frame_->alive) return;
  frame_->self->keyUp(
      keyFromQt(e->key(), e->modifiers(), e->count(), e->nativeScanCode(), x11KeyCodes()));
}

void Canvas::mouseMoveEvent(QMouseEvent* e) {
  if (!frame_->alive) return;
  const QPoint p = e->position().toPoint();
  FrameAccess::onMouseMove(*frame_->self, Pt{p.x(), p.y()});
}

// --- FrameWindow -----------------------------------------------------------------

FrameWindow::FrameWindow(FrameImpl* f) : frame(f) {
  // The grid puts the canvas top left, the vertical bar at its right, the horizontal bar below it,
  // and a blank square in the corner.
  auto* central = new QWidget(this);
  auto* grid = new QGridLayout(central);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  f->canvas = new Canvas(f, central);
  auto* h = new QScrollBar(Qt::Horizontal, central);
  auto* v = new QScrollBar(Qt::Vertical, central);
  auto* corner = new QWidget(central);
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  corner->setFixedSize(extent, extent);
  grid->addWidget(f->canvas, 0, 0);
  grid->addWidget(v, 0, 1);
  grid->addWidget(h, 1, 0);
  grid->addWidget(corner, 1, 1);
  setCentralWidget(central);
  // The menu bar stays inside the window rather than going to a desktop-wide bar.
  menuBar()->setNativeMenuBar(false);
  setFocusProxy(f->canvas);
  // Index 0 is the horizontal bar, matching the axis chosen in the loop below.
  f->bars[0] = h;
  f->bars[1] = v;
  for (int i = 0; i < 2; ++i) {
    QScrollBar* bar = f->bars[i];
    const Axis axis = i == 0 ? Axis::Horizontal : Axis::Vertical;
    bar->setFocusPolicy(Qt::NoFocus);
    bar->setTracking(false);  // a drag moves the thumb, not the value
    QObject::connect(bar, &QAbstractSlider::actionTriggered,
                     [f, axis](int action) { f->userScroll(axis, action); });
    QObject::connect(bar, &QAbstractSlider::sliderMoved, [f, axis](int pos) {
      if (f->alive) FrameAccess::onScroll(*f->self, axis, ScrollAction::ThumbMoving, pos);
    });
    QObject::connect(bar, &QAbstractSlider::sliderReleased,
                     [f, axis] { f->userScrollReleased(axis); });
  }
  // The timer is a child of the window and is deleted with it.
  f->sizeMoveEnd = new QTimer(this);
  f->sizeMoveEnd->setSingleShot(true);
  QObject::connect(f->sizeMoveEnd, &QTimer::timeout, [f] { f->finishSizeMove(); });
}

// Menu hover tips go to the frame's own status strip instead of QMainWindow's status bar.
bool FrameWindow::event(QEvent* e) {
  if (e->type() == QEvent::StatusTip) {
    frame->showPrompt(static_cast<QStatusTipEvent*>(e)->tip().toStdString());
    return true;
  }
  return QMainWindow::event(e);
}

void FrameWindow::closeEvent(QCloseEvent* e) {
  // The window goes only when the program's close handler destroys it.
  e->ignore();
  if (frame->alive) FrameAccess::onClose(*frame->self);
}

// A minimise is reported as size 0 by 0, and lastSize is reset. The restore's deliverSize then
// differs and reports the real size again: 640x480, then 0x0, then 640x480.
void FrameWindow::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  if (e->type() != QEvent::WindowStateChange) return;
  const bool min = isMinimized();
  if (min == frame->minimised) return;
  frame->minimised = min;
  if (!frame->alive) return;
  if (min) {
    frame->lastSize = Size{0, 0};
    FrameAccess::onSize(*frame->self, 0, 0);
  } else {
    frame->deliverSize();
  }
}

// Qt ids that are not in the table, or that belong to another owner, go to QMainWindow.
void FrameWindow::timerEvent(QTimerEvent* e) {
  TimerEntry* t = timerTable().findQt(e->timerId());
  if (!t || t->owner != frame->self) {
    QMainWindow::timerEvent(e);
    return;
  }
  if (frame->alive && !tickGivesWayToStop()) FrameAccess::onTimer(*frame->self, t->id);
}

// Only window-system changes after the first paint, while the window is shown, count. The resize
// in create() does not start a size-move.
void FrameWindow::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  if (e->spontaneous() && frame->exposed && isVisible()) frame->noteUserSizeMove();
}

void FrameWindow::moveEvent(QMoveEvent* e) {
  QMainWindow::moveEvent(e);
  if (e->spontaneous() && frame->exposed && isVisible()) frame->noteUserSizeMove();
}

}  // namespace detail

// --- Frame -----------------------------------------------------------------------

using detail::FrameAccess;
using detail::FrameImpl;

Frame::Frame() : impl_(std::make_unique<FrameImpl>()) { impl_->self = this; }

// A frame deleted while still alive stops its timers and leaves the main frame slot, but gets no
// onDestroy and no quit. Strips are cut loose, and both lists drop the frame so no pointer to it
// remains. Deleting the window also deletes its canvas, bars and size-move timer.
Frame::~Frame() {
  FrameImpl& d = *impl_;
  const bool wasAlive = d.alive;
  d.alive = false;
  if (wasAlive) {
    detail::stopFrameTimersOf(*this);
    if (App* app = App::current(); app && app->mainFrame() == this) app->setMainFrame(nullptr);
  }
  for (StatusStrip* strip : d.strips) detail::StripAccess::data(*strip).frame = nullptr;
  d.strips.clear();
  detail::gLive.erase(std::remove(detail::gLive.begin(), detail::gLive.end(), this),
                      detail::gLive.end());
  detail::gAwaitingLoops.erase(
      std::remove(detail::gAwaitingLoops.begin(), detail::gAwaitingLoops.end(), this),
      detail::gAwaitingLoops.end());
  delete d.window;
  d.window = nullptr;
}

// Returns false on a second call. Menus appear in the order their names first occur, and each
// item's id is added to its menu's list for refreshMenu.
bool Frame::create(const FrameSpec& spec) {
  FrameImpl& d = *impl_;
  // Qt runs from runApp (or a test's ui::testing::ensureApplication).
  if (d.created || !qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  d.created = true;
  d.window = new detail::FrameWindow(&d);
  d.title = spec.title;
  d.window->setWindowTitle(QString::fromUtf8(spec.title.c_str()));

  std::map<std::string, QMenu*> menus;
  for (const MenuItem& item : spec.menu) {
    QMenu*& menu = menus[item.menu];
    if (!menu) {
      menu = d.window->menuBar()->addMenu(QString::fromUtf8(item.menu.c_str()));
      d.menus.emplace_back(menu, std::vector<int>{});
      const std::size_t index = d.menus.size() - 1;
      // The menu is captured by index, not by a pointer into d.menus, since later emplace_back
      // calls may move the vector.
      QObject::connect(menu, &QMenu::aboutToShow, [&d, index] {
        if (d.alive) d.refreshMenu(d.menus[index].second);
      });
      QObject::connect(menu, &QMenu::aboutToHide, [&d] { d.showPrompt(""); });
    }
    for (auto& m : d.menus)
      if (m.first == menu) m.second.push_back(item.id);
    if (item.separatorBefore) menu->addSeparator();
    QAction* action = menu->addAction(QString::fromUtf8(item.text.c_str()));
    action->setStatusTip(QString::fromUtf8(promptOf(text(item.id)).c_str()));
    const int id = item.id;
    QObject::connect(action, &QAction::triggered, [this, id] { dispatchCommand(id); });
    d.actions[id] = action;
  }
  d.accels = spec.accelerators;

  d.window->move(spec.x, spec.y);
  d.window->resize(spec.width, spec.height);
  // Lay the hidden window out now, so the client size is known to onCreate.
  d.window->layout()->activate();
  if (QWidget* c = d.window->centralWidget(); c && c->layout()) c->layout()->activate();
  // Bars get the initial scroll state, index 0 horizontal and 1 vertical.
  for (int i = 0; i < 2; ++i) d.applyScroll(static_cast<Axis>(i));

  d.deliverSize();  // the backing image only: no handler runs before onCreate
  d.alive = true;
  detail::gLive.push_back(this);
  // onCreate may destroy the frame itself, so alive is checked again before the first onSize.
  if (!FrameAccess::onCreate(*this)) {
    destroy();
    return false;
  }
  if (d.alive) d.deliverSize();  // the first onSize
  return d.alive;
}

bool Frame::isWindow() const { return impl_->alive; }

bool Frame::layerOwned() const { return impl_->created; }

void Frame::show() {
  FrameImpl& d = *impl_;
  if (!d.alive) return;
  d.window->show();
  d.window->raise();
  d.window->activateWindow();
  d.canvas->setFocus();
}

// A pending paint is done into the image now; the canvas shows it at its next repaint.
void Frame::renderNow() {
  FrameImpl& d = *impl_;
  d.paintIfDirty();
  if (d.alive) d.canvas->update();
}

void Frame::setTitle(const std::string& title) {
  FrameImpl& d = *impl_;
  if (!d.alive) return;
  d.title = title;
  d.window->setWindowTitle(QString::fromUtf8(title.data(), static_cast<int>(title.size())));
}

std::string Frame::title() const { return impl_->title; }

Size Frame::clientSize() const {
  const FrameImpl& d = *impl_;
  if (!d.alive || d.minimised) return Size{};
  return d.canvasSize();
}

bool Frame::isMinimised() const { return impl_->alive && impl_->minimised; }

// Erasing accumulates: once any call asks for it, the next paint erases even if later calls do
// not.
void Frame::invalidate(bool erase) {
  FrameImpl& d = *impl_;
  if (!d.alive) return;
  d.dirty = true;
  d.eraseNext = d.eraseNext || erase;
  d.canvas->update();
}

void Frame::validate() {
  impl_->dirty = false;
  impl_->eraseNext = false;
}

// For a frame that is not alive, the surface carries the font but no image or canvas.
Surface Frame::clientSurface() {
  FrameImpl& d = *impl_;
  auto s = std::make_unique<SurfaceData>();
  s->font = defaultFixedFont();
  if (d.alive) {
    s->image = &d.image;
    s->canvas = d.canvas;
  }
  return SurfaceAccess::make(std::move(s));
}

// A running timer with the same id is replaced. A Qt id of 0 means Qt refused the timer, and its
// entry is taken out again. Manual timers are left for explicit stepTimer calls.
bool Frame::startTimer(int id, int ms) {
  FrameImpl& d = *impl_;
  if (!d.alive || detail::gTimersFail) return false;
  ms = std::max(ms, detail::kMinTimerMs);
  stopTimer(id);
  pl::Clock& clock = pl::ActiveClock();
  const detail::TimerMode mode = detail::gManualTimers ? detail::TimerMode::Manual
                                 : clock.IsVirtual()   ? detail::TimerMode::Virtual
                                                       : detail::TimerMode::Real;
  detail::TimerEntry& e = detail::timerTable().set(this, id, ms, mode, clock.Now());
  if (mode == detail::TimerMode::Real) {
    e.qtTimer = d.window->startTimer(ms, Qt::PreciseTimer);
    if (e.qtTimer == 0) {
      detail::timerTable().remove(this, id);
      return false;
    }
  } else if (mode == detail::TimerMode::Virtual) {
    detail::armVirtualDriver();
  }
  return true;
}

void Frame::stopTimer(int id) {
  detail::TimerEntry e;
  if (detail::timerTable().remove(this, id, &e)) detail::killQtTimer(*this, e);
}

// The call is queued on the window, and dispatchCommand checks alive again when it runs.
void Frame::postCommand(int id) {
  FrameImpl& d = *impl_;
  if (!d.alive) return;
  QMetaObject::invokeMethod(
      d.window, [this, id] { dispatchCommand(id); }, Qt::QueuedConnection);
}

void Frame::sendCommand(int id) { dispatchCommand(id); }

// A command the frame reports as disabled is refused and returns false.
bool Frame::dispatchCommand(int id) {
  if (!impl_->alive) return false;
  CommandState st;
  onCommandState(id, st);
  if (!st.enabled) return false;
  onCommand(id);
  return true;
}

CommandState Frame::commandState(int id) {
  CommandState st;
  if (impl_->alive) onCommandState(id, st);
  return st;
}

// By default every command is enabled, and the status bar item is checked while its strip is
// shown.
void Frame::onCommandState(int id, CommandState& state) {
  state.enabled = true;
  if (id == kStatusBarId) {
    StatusStrip* strip = findStrip(kStatusBarId);
    state.checked = strip && strip->isShown();
  }
}

void Frame::sendScroll(Axis axis, ScrollAction action, int pos) {
  if (impl_->alive) onScroll(axis, action, pos);
}

ScrollState Frame::scrollState(Axis axis) const { return impl_->scroll[static_cast<int>(axis)]; }

void Frame::setScrollState(Axis axis, const ScrollState& state) {
  FrameImpl& d = *impl_;
  if (!d.alive) return;
  d.scroll[static_cast<int>(axis)] = detail::normalised(state);
  d.applyScroll(axis);
}

// pos 95 over 0..99 with page 20 is stored as 80.
void Frame::setScrollPos(Axis axis, int pos) {
  FrameImpl& d = *impl_;
  if (!d.alive) return;
  ScrollState s = d.scroll[static_cast<int>(axis)];
  s.pos = pos;
  d.scroll[static_cast<int>(axis)] = detail::normalised(s);
  d.applyScroll(axis);
}

// Strips that no longer exist are skipped.
StatusStrip* Frame::findStrip(int id) const {
  for (StatusStrip* s : impl_->strips)
    if (s->id() == id && s->exists()) return s;
  return nullptr;
}

// The first matching accelerator, in the spec's order, wins.
void Frame::keyDown(const KeyPress& key) {
  if (!impl_->alive) return;
  // Accelerators come first, and take the key.
  for (const AccelEntry& a : impl_->accels) {
    if (a.key.matches(key)) {
      dispatchCommand(a.command);
      return;
    }
  }
  onKeyDown(key);
}

void Frame::keyUp(const KeyPress& key) {
  if (impl_->alive) onKeyUp(key);
}

void Frame::closeNow() { destroy(); }

// alive is cleared first, so nothing later in this sequence or in its handlers reaches the frame's
// handlers again. A size-move in progress ends without onSizeMoveEnd. The window is only hidden
// here; it is deleted with the frame, later.
void Frame::destroy() {
  FrameImpl& d = *impl_;
  if (!d.alive) return;
  d.alive = false;
  detail::stopFrameTimersOf(*this);
  if (d.sizeMoveEnd) d.sizeMoveEnd->stop();
  d.inSizeMove = false;
  FrameAccess::onDestroy(*this);
  // The boxes over the window end with it, as their Cancel would end them;
  // the frame itself goes once their loops have returned.
  for (QDialog* box : d.window->findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
    if (box->isVisible()) box->reject();
  d.window->hide();
  if (App* app = App::current(); app && app->mainFrame() == this) {
    app->setMainFrame(nullptr);
    app->postQuit(0);
  }
  detail::reapLater(this);
}

}  // namespace ui

// Under LeakSanitizer: the font library and the desktop bus library that Qt
// uses keep buffers until the process ends and never free them; those are
// not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
  // One suppression per line, each naming a library whose leaks are ignored.
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
