// Test hooks of the framework layer.
#include "apps/tracewin/ui/testing.h"

#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPixmap>
#include <QStatusTipEvent>

#include <cstdio>
#include <cstdlib>

#include "apps/tracewin/ui/ui_internal.h"

namespace ui::testing {

using detail::FrameAccess;
using detail::FrameImpl;

void ensureApplication() {
  // Any existing application counts, including one made elsewhere, and then nothing here runs.
  if (QCoreApplication::instance()) return;
  // An overwrite flag of 0 keeps a value set meanwhile; the offscreen platform needs no display.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Lives for the rest of the process.
  static QApplication* app = detail::makeApplication("ui_tests");
  (void)app;
}

// Only deferred deletions are sent, so objects released with deleteLater are destroyed at once.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

void processEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // Deletions go last, so objects released during this round are already gone on return.
  flushDeletes();
}

bool runUntil(const std::function<bool()>& done, int maxRounds) {
  for (int i = 0; i < maxRounds; ++i) {
    if (done()) return true;
    processEvents();
  }
  // done() is checked before every round and once after the last, so maxRounds 0 just reports
  // done().
  return done();
}

void setManualTimers(bool manual) { detail::gManualTimers = manual; }

void setTimersFail(bool fail) { detail::gTimersFail = fail; }

int timerPeriod(const Frame& frame, int id) {
  const detail::TimerEntry* e = detail::timerTable().find(&frame, id);
  return e ? e->periodMs : 0;
}

bool fireTimer(Frame& frame, int id) {
  // onTimer is called directly, and only while the frame both has the timer and still has a
  // window.
  if (!detail::timerTable().find(&frame, id) || !frame.isWindow()) return false;
  FrameAccess::onTimer(frame, id);
  return true;
}

bool stepTimers() { return detail::stepTimer(detail::TimerMode::Manual); }

void press(Frame& frame, const KeyPress& key) { frame.keyDown(key); }

void release(Frame& frame, const KeyPress& key) { frame.keyUp(key); }

void qtKey(Frame& frame, bool down, int key, bool ctrl, bool keypad, int count,
           unsigned nativeScanCode) {
  FrameImpl& d = FrameAccess::impl(frame);
  if (!d.canvas) return;
  Qt::KeyboardModifiers mods;
  if (ctrl) mods |= Qt::ControlModifier;
  if (keypad) mods |= Qt::KeypadModifier;
  // The event goes straight to the canvas and is handled before sendEvent returns; count becomes
  // the key's repeat count.
  QKeyEvent ev(down ? QEvent::KeyPress : QEvent::KeyRelease, key, mods, nativeScanCode, 0, 0,
               QString(), false, static_cast<quint16>(count));
  QCoreApplication::sendEvent(d.canvas, &ev);
}

bool command(Frame& frame, int id) { return FrameAccess::dispatch(frame, id); }

namespace {

// The menu holding id, refreshed as it is when it opens.
QAction* openMenuAction(Frame& frame, int id) {
  FrameImpl& d = FrameAccess::impl(frame);
  auto it = d.actions.find(id);
  if (it == d.actions.end()) return nullptr;
  for (auto& m : d.menus)
    for (int item : m.second)
      if (item == id) {
        // The first menu holding the item announces it is about to show, so handlers that refresh
        // enabled and checked states run first; an action in no menu is returned unrefreshed.
        emit m.first->aboutToShow();
        return it->second;
      }
  return it->second;
}

}  // namespace

bool chooseMenuItem(Frame& frame, int id) {
  QAction* a = openMenuAction(frame, id);
  // A disabled item is never triggered.
  if (!a || !a->isEnabled()) return false;
  a->trigger();
  return true;
}

CommandState menuItemState(Frame& frame, int id) {
  QAction* a = openMenuAction(frame, id);
  if (!a) return CommandState{false, false};
  return CommandState{a->isEnabled(), a->isChecked()};
}

void highlightMenuItem(Frame& frame, int id) {
  FrameImpl& d = FrameAccess::impl(frame);
  if (!d.window) return;
  if (id == 0) {
    // An empty status tip is what the menu bar receives when a menu closes, which clears the
    // prompt pane.
    QStatusTipEvent tip{QString()};
    QCoreApplication::sendEvent(d.window->menuBar(), &tip);
    return;
  }
  auto it = d.actions.find(id);
  // The way an open menu reports the item under the mouse.
  if (it != d.actions.end()) it->second->showStatusText(d.window->menuBar());
}

void scrollBar(Frame& frame, Axis axis, ScrollAction action, int pos) {
  FrameImpl& d = FrameAccess::impl(frame);
  QScrollBar* bar = d.bars[static_cast<int>(axis)];
  if (!bar) return;
  switch (action) {
    case ScrollAction::LineBack: bar->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case ScrollAction::LineForward: bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    case ScrollAction::PageBack: bar->triggerAction(QAbstractSlider::SliderPageStepSub); break;
    case ScrollAction::PageForward: bar->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
    case ScrollAction::ToStart: bar->triggerAction(QAbstractSlider::SliderToMinimum); break;
    case ScrollAction::ToEnd: bar->triggerAction(QAbstractSlider::SliderToMaximum); break;
    // The thumb is left held down, so the position is tracked but no release is sent; ThumbFinal
    // presses, moves and releases.
    case ScrollAction::ThumbMoving:
      bar->setSliderDown(true);
      bar->setSliderPosition(pos);
      break;
    case ScrollAction::ThumbFinal:
      bar->setSliderDown(true);
      bar->setSliderPosition(pos);
      bar->setSliderDown(false);
      break;
    // EndScroll has no slider action, so it goes to the frame directly with position 0.
    case ScrollAction::EndScroll: frame.sendScroll(axis, action, 0); break;
  }
}

bool scrollBarEnabled(Frame& frame, Axis axis) {
  QScrollBar* bar = FrameAccess::impl(frame).bars[static_cast<int>(axis)];
  return bar && bar->isEnabled();
}

void mouseTo(Frame& frame, Pt point) {
  FrameImpl& d = FrameAccess::impl(frame);
  if (!d.canvas) return;
  const QPointF local(point.x, point.y);
  QMouseEvent ev(QEvent::MouseMove, local, d.canvas->mapToGlobal(local), Qt::NoButton,
                 Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(d.canvas, &ev);
}

void userResize(Frame& frame, int width, int height) {
  FrameImpl& d = FrameAccess::impl(frame);
  if (!d.window) return;
  // Noting the drag before resizing lets the frame treat the resize as the user's; settleSizeMove
  // ends it.
  d.noteUserSizeMove();
  d.window->resize(width, height);
  QCoreApplication::sendPostedEvents();
}

void settleSizeMove(Frame& frame) { FrameAccess::impl(frame).finishSizeMove(); }

bool resizeClient(Frame& frame, int width, int height) {
  FrameImpl& d = FrameAccess::impl(frame);
  if (!d.window || !d.canvas) return false;
  // The window grows by the gap between wanted and current client size; e.g. a window 800 wide
  // whose canvas is 780, asked for 600, becomes 620.
  d.window->resize(d.window->width() + width - d.canvas->width(),
                   d.window->height() + height - d.canvas->height());
  QCoreApplication::sendPostedEvents();
  // Posted events and a layout pass give the canvas its new size before it is compared; size
  // limits can still make this false.
  if (QWidget* c = d.window->centralWidget(); c && c->layout()) c->layout()->activate();
  return d.canvas->width() == width && d.canvas->height() == height;
}

void minimise(Frame& frame, bool minimised) {
  FrameImpl& d = FrameAccess::impl(frame);
  if (!d.window) return;
  d.window->setWindowState(minimised ? Qt::WindowMinimized : Qt::WindowNoState);
}

void clickClose(Frame& frame) {
  FrameImpl& d = FrameAccess::impl(frame);
  if (d.window) d.window->close();
}

void render(Frame& frame) { frame.renderNow(); }

Rgb pixel(Frame& frame, int x, int y) {
  const QImage& img = FrameAccess::impl(frame).image;
  // Coordinates outside the client image give a default Rgb.
  if (!img.valid(x, y)) return Rgb{};
  const QRgb p = img.pixel(x, y);
  return Rgb{static_cast<std::uint8_t>(qRed(p)), static_cast<std::uint8_t>(qGreen(p)),
             static_cast<std::uint8_t>(qBlue(p))};
}

bool saveClientImage(Frame& frame, const std::string& path) {
  // With no format given, QImage picks one from the path's suffix.
  return FrameAccess::impl(frame).image.save(QString::fromStdString(path));
}

bool saveWindowImage(Frame& frame, const std::string& path) {
  FrameImpl& d = FrameAccess::impl(frame);
  if (!d.window) return false;
  // grab renders the whole widget tree, menu and strips included, without needing a display.
  return d.window->grab().save(QString::fromStdString(path));
}

std::string shownPaneText(Frame& frame, int stripId, int index) {
  StatusStrip* strip = frame.findStrip(stripId);
  if (!strip) return "";
  auto& data = detail::StripAccess::data(*strip);
  // The label's own text is read, so this is what is shown, not what the strip stores.
  if (!data.widget || index < 0 || index >= static_cast<int>(data.widget->panes.size())) return "";
  QLabel* label = data.widget->panes[index].label;
  return label ? label->text().toStdString() : "";
}

// --- ScriptedDialogs -------------------------------------------------------------

ScriptedDialogs::ScriptedDialogs() {
  // By default an unscripted box stops the whole process, after naming the box on stderr.
  onUnexpected = [](const std::string& what) {
    std::fprintf(stderr, "unexpected dialog: %s\n", what.c_str());
    std::abort();
  };
}

ScriptedDialogs::~ScriptedDialogs() {
  // Uninstalling sets the hook to nullptr; any hook installed before is not put back.
  if (installed_) setDialogHook(nullptr);
}

void ScriptedDialogs::install() {
  setDialogHook(this);
  installed_ = true;
}

void ScriptedDialogs::expectOk() { script_.push_back(Answer{Kind::Ok, false, std::nullopt}); }

void ScriptedDialogs::expectYesNo(bool yes) { script_.push_back(Answer{Kind::YesNo, yes, std::nullopt}); }

void ScriptedDialogs::expectFile(std::optional<std::string> path) {
  script_.push_back(Answer{Kind::File, false, std::move(path)});
}

bool ScriptedDialogs::next(Kind kind, const std::string& text, Answer* out) {
  // Every box is recorded, unexpected ones too; names follows the order of Kind.
  shown_.push_back(Shown{kind, text});
  static const char* const names[] = {"message box", "yes/no question", "file dialog"};
  // On a mismatch the script is left untouched and out is not written, so the caller's preset
  // answer stands.
  if (script_.empty() || script_.front().kind != kind) {
    onUnexpected(std::string(names[static_cast<int>(kind)]) + ": " + text);
    return false;
  }
  *out = script_.front();
  script_.pop_front();
  return true;
}

void ScriptedDialogs::showOk(const std::string& text) {
  Answer a{Kind::Ok, false, std::nullopt};
  next(Kind::Ok, text, &a);
}

bool ScriptedDialogs::askYesNo(const std::string& text) {
  Answer a{Kind::YesNo, false, std::nullopt};
  // An unexpected question answers No.
  return next(Kind::YesNo, text, &a) && a.yes;
}

std::optional<std::string> ScriptedDialogs::chooseFileToOpen(const std::vector<FileFilter>& filters) {
  std::string described;
  // Filters join as label|pattern pairs; e.g. {"Traces", "*.trc"} and {"All", "*"} give
  // "Traces|*.trc|All|*".
  for (const auto& f : filters) described += (described.empty() ? "" : "|") + f.label + "|" + f.pattern;
  Answer a{Kind::File, false, std::nullopt};
  if (!next(Kind::File, described, &a)) return std::nullopt;
  // A scripted nullopt path stands for the user cancelling.
  return a.path;
}

// Beeps are only counted, and beeps() reports the count.
void ScriptedDialogs::beepInfo() { ++beeps_; }

}  // namespace ui::testing
