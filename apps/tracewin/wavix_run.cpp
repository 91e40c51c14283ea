// The acquisition run of the main window: stopping it.
#include "apps/tracewin/wavix_app.h"
#include "apps/tracewin/wavix_window.h"
#include "core/wavix_acquire.h"

namespace {

constexpr int kRunTimer = 1;

}  // namespace

// Does nothing while stopped, so a second stop, or one after an ending
// message destroyed the window, has no effect.
void CWavixWindow::OnStop() {
  if (theApp.running != 1) return;
  stopTimer(kRunTimer);
  theApp.running = 0;
  WavixAtodStop();
  UpdateTitle();
  UpdateStatusText();
}
