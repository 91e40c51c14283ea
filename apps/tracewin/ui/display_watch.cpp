// The connection to the X display. When it breaks (the X server has ended,
// as at a logout), Qt's xcb platform ends the process with exit code 1
// wherever it notices: in its event loop, or in Xlib's I/O error handler.
// Both paths report it as a Qt warning first, on the thread that noticed.
// The watch's message handler passes every message on as before; when the
// message comes on the GUI thread and the connection has broken, it runs the
// application's clean ending (App::onDisplayLost, which must not use the
// display) and ends the process with that code, before Qt's own exit.
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QThread>
#include <QtGui/qguiapplication_platform.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "apps/tracewin/ui/app.h"
#include "apps/tracewin/ui/ui_internal.h"

namespace ui::detail {
namespace {

std::atomic<App*> gApp{nullptr};  // the application to end, while the watch is on
xcb_connection_t* gConnection = nullptr;
QtMessageHandler gPassOn = nullptr;  // the handler before the watch's (kept for a message on its way)

void OnMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  gPassOn(type, context, text);
  // Another thread may be the first to see it; the GUI thread, which owns
  // the program's state, ends the program.
  const QCoreApplication* qapp = QCoreApplication::instance();
  if (!gApp.load() || !qapp || QThread::currentThread() != qapp->thread()) return;
  if (xcb_connection_has_error(gConnection) == 0) return;
  App* app = gApp.exchange(nullptr);
  const int code = app->onDisplayLost();
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace

void watchDisplay(App& app) {
  auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  auto* x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return;
  gConnection = x11->connection();
  const QtMessageHandler before = qInstallMessageHandler(OnMessage);
  if (before != OnMessage) gPassOn = before;
  gApp = &app;
}

void unwatchDisplay() {
  if (!gApp.exchange(nullptr)) return;
  qInstallMessageHandler(gPassOn);
}

}  // namespace ui::detail
