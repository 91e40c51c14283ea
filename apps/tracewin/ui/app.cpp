// Application object of the framework layer and the program's run.
#include "apps/tracewin/ui/app.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <QTimer>

#include <memory>

#include "apps/tracewin/ui/scripted_keys.h"
#include "apps/tracewin/ui/ui_internal.h"
#include "platform/stop.h"

namespace ui {

namespace detail {
// Deletes the frames destroyed so far, then any still open (frame.cpp).
void endAllFrames();
}  // namespace detail

namespace {

App* gCurrent = nullptr;
QEventLoop* gMainLoop = nullptr;

// How often a stop request is looked at again while a box holds it up (and
// how often it is looked for, should the platform have no notifier).
constexpr int kStopLookMs = 50;

// Ends the main loop, if it runs; a nested loop (a modal box) that runs at
// that moment finishes first.
void postMainLoopExit() {
  if (QCoreApplication* qapp = QCoreApplication::instance())
    QMetaObject::invokeMethod(
        qapp, [] { if (gMainLoop) gMainLoop->exit(0); }, Qt::QueuedConnection);
}

}  // namespace

App::App() { gCurrent = this; }

App::~App() {
  if (gCurrent == this) gCurrent = nullptr;
}

App* App::current() { return gCurrent; }

void App::setArguments(int argc, char** argv) {
  arguments_.clear();
  commandLine_.clear();
  programPath_ = (argc > 0 && argv && argv[0]) ? argv[0] : "";
  for (int i = 1; i < argc && argv && argv[i]; ++i) {
    arguments_.emplace_back(argv[i]);
    if (i > 1) commandLine_ += ' ';
    commandLine_ += argv[i];
  }
}

void App::postQuit(int code) {
  if (!quitRequested_) quitCode_ = code;
  quitRequested_ = true;
  postMainLoopExit();
}

void App::onStopRequest() {
  if (mainFrame()) mainFrame()->destroy();
  else postQuit(0);
}

bool App::stopPending() const { return !stopTaken_ && pl::StopRequested(); }

void App::takeStopRequest() {
  if (stopTaken_ || !pl::StopRequested()) return;
  // A box's caller goes on once the box has ended: the end comes from the
  // loop below every box.
  if (detail::NestedLoop::depth() > 0) {
    detail::endOpenBoxes();
    return;
  }
  stopTaken_ = true;
  onStopRequest();
}

namespace detail {

QApplication* makeApplication(const char* programName) {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
  // Qt sees the program name only: it must not read (or take away) any of
  // the user's arguments, such as a settings file called "-style".
  static int argc = 1;
  static std::string name;
  name = programName && *programName ? programName : "tracewin";
  static char* argv[2] = {nullptr, nullptr};
  argv[0] = name.data();
  auto* qapp = new QApplication(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setApplicationName(QFileInfo(QString::fromLocal8Bit(name.c_str())).fileName());
  return qapp;
}

}  // namespace detail

int runApp(App& app, int argc, char** argv) {
  app.setArguments(argc, argv);
  const bool ownsQt = QCoreApplication::instance() == nullptr;
  std::unique_ptr<QApplication> qapp;
  if (ownsQt) qapp.reset(detail::makeApplication(app.programPath().c_str()));

  // From start-up on (a stop requested during a start-up box ends the box):
  // the platform's notifier wakes the loop for a stop request, which costs no
  // wake-up while none comes.
  const int notifierFd = pl::StopNotifier();
  QTimer stopLook;
  stopLook.setInterval(kStopLookMs);
  auto look = [&app, &stopLook, notifierFd] {
    app.takeStopRequest();
    if (notifierFd < 0 || app.stopPending()) stopLook.start();
    else stopLook.stop();
  };
  QObject::connect(&stopLook, &QTimer::timeout, look);
  std::unique_ptr<QSocketNotifier> notifier;
  if (notifierFd >= 0) {
    notifier = std::make_unique<QSocketNotifier>(notifierFd, QSocketNotifier::Read);
    QSocketNotifier* n = notifier.get();
    // It stays readable: once woken, the timer looks on.
    QObject::connect(n, &QSocketNotifier::activated, [n, look] {
      n->setEnabled(false);
      look();
    });
  } else {
    stopLook.start();
  }

  detail::watchDisplay(app);
  if (app.start()) {
    QEventLoop loop;
    gMainLoop = &loop;
    // A quit asked for during start-up (its queued exit may have been used
    // up by a box's own loop) ends the loop once it has run what is queued.
    if (app.quitRequested()) postMainLoopExit();
    startScriptedKeys();
    loop.exec();
    stopScriptedKeys();
    gMainLoop = nullptr;
  }
  detail::unwatchDisplay();
  const int code = app.finish();
  detail::endAllFrames();
  return code;
}

}  // namespace ui
