// Menu commands of the main window: the status-bar toggle.
#include "apps/tracewin/wavix_resources.h"
#include "apps/tracewin/wavix_window.h"
#include "core/wavix_message.h"
#include "core/wavix_settings.h"

void CWavixWindow::OnViewStatusBar() {
  WavixToggleFlag(&WavixSettings.StatusBarOn);
  ApplyStatusBarSetting();
}

void CWavixWindow::ApplyStatusBarSetting() {
  if (ui::StatusStrip* bar = findStrip(kMainStatusBarId)) bar->setShown(WavixSettings.StatusBarOn == 1);
  if (ComputeLayout()) invalidate(true);
}
