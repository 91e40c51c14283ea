// Menu commands of the main window: which commands are enabled and checked,
// closing and Exit, the settings file (open, edit, re-read and apply), the
// help texts, the display toggles, the trigger latch and About.
//
// A command that its update rule disables is dropped, from the menu, an
// accelerator or a posted command alike: Run and Refresh only while stopped,
// Stop only while running.
#include <cstdio>
#include <optional>
#include <string>

#include "apps/tracewin/ui/dialogs.h"
#include "apps/tracewin/ui/process.h"
#include "apps/tracewin/wavix_app.h"
#include "apps/tracewin/wavix_editor.h"
#include "apps/tracewin/wavix_resources.h"
#include "apps/tracewin/wavix_window.h"
#include "core/wavix_ini_select.h"
#include "core/wavix_message.h"
#include "core/wavix_output.h"
#include "core/wavix_settings.h"
#include "core/wavix_trigger.h"
#include "data/kv_utility.h"

// --- message map ------------------------------------------------------------------

void CWavixWindow::onClose() { OnClose(); }

void CWavixWindow::onCommandState(int id, ui::CommandState& state) {
  if (id >= kCmdFirstUpdated && id <= kCmdLastUpdated) {
    OnUpdateCommandUI(id, state);
    return;
  }
  ui::Frame::onCommandState(id, state);  // the status bar: checked while shown
}

void CWavixWindow::OnUpdateCommandUI(int id, ui::CommandState& state) {
  const WavixSettingsStruct& s = WavixSettings;
  const bool running = theApp.running == 1;
  switch (id) {
    case kCmdStop: state.enabled = running; break;
    case kCmdRun:
    case kCmdRefreshIni: state.enabled = !running; break;
    default: state.enabled = true; break;
  }
  switch (id) {
    case kCmdClipping: state.checked = s.DisplayClipping == 1; break;
    case kCmdAutoDc: state.checked = s.DisplayAutoDC == 1; break;
    case kCmdTriggerLatch: state.checked = s.TriggerLatch == 1; break;
    default: break;
  }
}

// --- close and Exit ---------------------------------------------------------------

void CWavixWindow::OnClose() {
  if (theApp.running == 1) {
    // Shown interactively, the message also stops the run, so a second Exit
    // closes; unattended it is only logged.
    WavixHostMessage(1, 1, 0, "Please stop before exiting.");
    return;
  }
  if (!ConfirmEditorClosed(iniEditorProcess)) return;
  if (!ConfirmEditorClosed(helpProcess)) return;
  WavixHostMessage(0, 0, 0, "Ending Tracewin.");
  // Editors still open keep running after the program.
  closeNow();
}

void CWavixWindow::OnExit() { OnClose(); }

// Ctrl-C in the terminal that started the program, SIGTERM (a kill, a
// logout) or SIGHUP (its terminal gone): a run is stopped as Stop stops it,
// the board stopped and closed, and the program ends as Exit ends it; no
// box is shown and nothing is asked (editors still open keep running).
void CWavixWindow::OnStopRequest() {
  OnStop();
  WavixHostMessage(0, 0, 0, "Ending Tracewin.");
  closeNow();
}

int CWavixWindow::ConfirmEditorClosed(int process) {
  if (process == 0) return 1;
  switch (ui::childState(process)) {
    case ui::ChildState::QueryFailed:
      ui::showOk("Editor failed to get exit code\n");
      return 1;
    case ui::ChildState::Running:
      return ui::askYesNo(
                 "The settings file or a help text is still open in an editor started by Tracewin.\n"
                 "Exit Tracewin anyway?")
                 ? 1
                 : 0;
    case ui::ChildState::Ended: break;
  }
  return 1;
}

// --- editors -----------------------------------------------------------------------

void CWavixWindow::OnEditIni() {
  OpenWithEditor(WavixSettings.EditorName, WavixPaths.IniPath, &iniEditorProcess);
  ApplyStatusBarSetting();
}

void CWavixWindow::OnWavixHelp() {
  OpenWithEditor(WavixSettings.EditorName, WavixHelpPath(kWavixHelpName).c_str(), &helpProcess);
}

void CWavixWindow::OnIniSyntaxHelp() {
  OpenWithEditor(WavixSettings.EditorName, WavixHelpPath(kWavixSyntaxHelpName).c_str(), &helpProcess);
}

// --- the settings file -------------------------------------------------------------

void CWavixWindow::OnOpenIni() {
  if (theApp.running == 1) {
    if (!ui::askYesNo("Do you want to stop Wavix so you can open a new ini file?")) return;
    OnStop();
  }
  const std::optional<std::string> chosen = ui::chooseFileToOpen(
      {{"Initialization Files (*.ini)", "*.ini"}, {"All Files (*.*)", "*.*"}});
  if (!chosen) return;
  // Cut to fit, the path could name another file: it is refused whole, and
  // the settings stay as they are.
  if (chosen->size() >= sizeof WavixPaths.IniPath) {
    ui::showOk("Ini file path too long: " + *chosen);
    return;
  }
  // The load makes the file IniPath once it has been read; a file that fails
  // leaves the paths of the settings in force.
  RefreshIniFrom(*chosen);
}

void CWavixWindow::OnRefreshIni() {
  // The load writes IniPath itself: it reads from a copy.
  RefreshIniFrom(WavixPaths.IniPath);
}

void CWavixWindow::RefreshIniFrom(const std::string& path) {
  const int loaded = WavixLoadIniFile(path.c_str());
  // Single naming in a folder that another recorder holds: the error has
  // been sent, and the program ends as a Run there would end it.
  if (loaded == kWavixLoadRefused) {
    theApp.EndInHeldFolder();
    return;
  }
  if (loaded != kWavixLoaded) {
    // A missing file or a syntax error has already ended the program.
    std::snprintf(theApp.msgBuf, sizeof theApp.msgBuf, "Could not refresh settings from ini file %s", path.c_str());
    WavixHostMessage(1, 1, 0, theApp.msgBuf);
    return;
  }
  // The file is only said to be active when its settings reached the window.
  if (!ApplyNewSettings()) return;
  std::snprintf(theApp.msgBuf, sizeof theApp.msgBuf, "Ini file %s is now active.", path.c_str());
  ui::showOk(theApp.msgBuf);
}

int CWavixWindow::ApplyNewSettings() {
  theApp.dcResetRequest = 1;
  WavixSetChannelIndices();
  if (!theApp.AllocDataBuffers()) {
    ui::showOk("Failed to allocate data buffers.");
    return 0;
  }
  theApp.CopyChannelInfo();
  {
    ui::Surface dc = clientSurface();
    MeasureTitles(dc);
  }
  ApplyStatusBarSetting();
  ResetColors();
  // A layout that could not get its arrays has ended the program: a later
  // one that gets them does not make the settings active.
  if (!isWindow() || !ComputeLayout()) {
    ui::showOk("Failed compute plot positions.");
    return 0;
  }
  SetScrollRanges(3);
  invalidate(true);
  UpdateTitle();
  UpdateStatusText();
  return 1;
}

// --- display toggles ---------------------------------------------------------------

void CWavixWindow::OnViewStatusBar() {
  WavixToggleFlag(&WavixSettings.StatusBarOn);
  ApplyStatusBarSetting();
}

void CWavixWindow::ApplyStatusBarSetting() {
  if (ui::StatusStrip* bar = findStrip(kMainStatusBarId)) bar->setShown(WavixSettings.StatusBarOn == 1);
  if (ComputeLayout()) invalidate(true);
}

void CWavixWindow::OnClipping() {
  WavixToggleFlag(&WavixSettings.DisplayClipping);
  int height = 0, width = 0;
  GetPlotArea(height, width);
  const int traces = WavixLayout.Ntraces;
  const int half = baseline && traces > 1 ? (baseline[1] - baseline[0]) / 2 : traceSpacing / 2;
  SetClipLimits(height, half);
  UpdateTitle();
  UpdateStatusText();
  if (theApp.buffersOk == 1) {
    ui::Surface dc = clientSurface();
    DrawTraces(dc);
  }
}

void CWavixWindow::OnAutoDc() {
  WavixToggleFlag(&WavixSettings.DisplayAutoDC);
  // The next buffer sets the offsets either way; with Auto DC On they then
  // follow every buffer.
  theApp.dcResetRequest = 1;
  UpdateTitle();
  UpdateStatusText();
}

void CWavixWindow::OnTriggerLatch() {
  WavixSettingsStruct& s = WavixSettings;
  WavixToggleFlag(&s.TriggerLatch);
  // A trigger output held by the latch goes low at once when it is released.
  if (s.TriggerType != kWavixTriggerNone && s.TriggerLatch == 0 && theApp.running == 1) WavixClearTriggerSignal();
  UpdateTitle();
  UpdateStatusText();
}

// --- About ---------------------------------------------------------------------------

void CWavixWindow::OnAbout() {
  ui::showOk("Tracewin  Rev {2021/02/08}\n\nTarlok digitizer display and recorder");
}
