// The user's handles on the plot: the two scroll bars (which stretch of the
// circular plot data and which traces are shown), the keys that scroll and
// change the amplitude, the mouse read-out of the cursor, and the one-time
// DC-offset reset.
//
// Keys (Ctrl as held in this window):
//   Page Up / Down      traces up / down by a page; with Ctrl, samples left
//                       / right by a plot width
//   Home / End          first / last samples; with Ctrl, first / last traces
//   Left / Right        samples by a twentieth of the scroll range (5 at least)
//   Up, + (keypad or main), = and .   more bits shown (larger traces)
//   Down, - (keypad or main), and ,   fewer bits shown
// The main keyboard's minus and comma keys (PC scan codes 0x0C and 0x33)
// count as keypad minus, its equals and full-stop keys (0x0D, 0x34) as keypad
// plus, whatever the keyboard layout makes of them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "apps/tracewin/ui/dialogs.h"
#include "apps/tracewin/wavix_app.h"
#include "apps/tracewin/wavix_window.h"
#include "core/wavix_settings.h"

namespace {

constexpr int kScanMinus = 0x0C, kScanComma = 0x33;
constexpr int kScanEquals = 0x0D, kScanPeriod = 0x34;

// The display shift moved by delta, within the bits the converter has.
void MoveShift(int delta) {
  WavixSettingsStruct& s = WavixSettings;
  s.DisplayNbits = std::clamp(s.DisplayNbits + delta, WavixLimits.MinNbits, WavixLimits.MaxNbits - 1);
}

}  // namespace

void CWavixWindow::onKeyDown(const ui::KeyPress& key) { OnKeyDown(key); }
void CWavixWindow::onKeyUp(const ui::KeyPress& key) { OnKeyUp(key); }
void CWavixWindow::onMouseMove(ui::Pt point) { OnMouseMove(point); }

void CWavixWindow::onScroll(ui::Axis axis, ui::ScrollAction action, int pos) {
  if (axis == ui::Axis::Horizontal) OnHScroll(action, pos);
  else OnVScroll(action, pos);
}

void CWavixWindow::RefreshDisplay() {
  UpdateTitle();
  UpdateStatusText();
  // While running, the next tick draws with the new shift.
  if (theApp.running == 0 && theApp.buffersOk == 1) {
    ui::Surface dc = clientSurface();
    DrawTraces(dc);
  }
}

void CWavixWindow::OnHScroll(ui::ScrollAction code, int position) {
  using A = ui::ScrollAction;
  WavixSettingsStruct& s = WavixSettings;
  const int range = theApp.pointsPerTrace - plotWidth - 1;
  const int step = std::max(range / 20, 5);
  const int top = std::max(range, 0);
  const int f = s.DisplayFirstSample;
  int p = f;
  switch (code) {
    case A::LineBack: p = f - step; break;
    case A::LineForward: p = f + step; break;
    case A::PageBack: p = f - plotWidth; break;
    case A::PageForward: p = f + plotWidth; break;
    case A::ThumbFinal: p = position; break;
    case A::ToStart: p = 0; break;
    case A::ToEnd: p = top; break;
    default: break;  // a thumb being dragged scrolls when it is released
  }
  p = std::clamp(p, 0, top);
  if (p == f) return;
  setScrollPos(ui::Axis::Horizontal, p);
  s.DisplayFirstSample = p;
  invalidate(true);
}

void CWavixWindow::OnVScroll(ui::ScrollAction code, int position) {
  using A = ui::ScrollAction;
  WavixSettingsStruct& s = WavixSettings;
  const int top = WavixLayout.Ntraces - s.DisplayNtraces;
  const int f = s.DisplayFirstTrace;
  int p = f;
  switch (code) {
    case A::LineBack: p = f - 1; break;
    case A::LineForward: p = f + 1; break;
    case A::PageBack: p = f - s.DisplayNtraces; break;
    case A::PageForward: p = f + s.DisplayNtraces; break;
    case A::ThumbFinal: p = position; break;
    case A::ToStart: p = 0; break;
    case A::ToEnd: p = top; break;
    default: break;
  }
  if (p < 0) p = 0;
  if (p > top) p = top;
  if (p == f) return;
  setScrollPos(ui::Axis::Vertical, p);
  s.DisplayFirstTrace = p;
  theApp.fullRedraw = 1;
  invalidate(true);
}

void CWavixWindow::OnKeyDown(const ui::KeyPress& key) {
  using K = ui::Key;
  using A = ui::ScrollAction;
  constexpr ui::Axis kH = ui::Axis::Horizontal, kV = ui::Axis::Vertical;
  if (key.key == K::Control) ctrlDown = 1;
  K k = key.key;
  const int scan = key.pcScan & 0xFF;
  if (scan == kScanMinus || scan == kScanComma) k = K::PadMinus;
  else if (scan == kScanEquals || scan == kScanPeriod) k = K::PadPlus;
  const bool ctrl = ctrlDown == 1;
  switch (k) {
    case K::PageUp: ctrl ? sendScroll(kH, A::PageBack) : sendScroll(kV, A::PageBack); break;
    case K::PageDown: ctrl ? sendScroll(kH, A::PageForward) : sendScroll(kV, A::PageForward); break;
    case K::Home: ctrl ? sendScroll(kV, A::ToStart) : sendScroll(kH, A::ToStart); break;
    case K::End: ctrl ? sendScroll(kV, A::ToEnd) : sendScroll(kH, A::ToEnd); break;
    case K::Left: sendScroll(kH, A::LineBack); break;
    case K::Right: sendScroll(kH, A::LineForward); break;
    case K::Up:
    case K::PadPlus:
    case K::PlusKey:
    case K::PeriodKey:
      MoveShift(-key.repeat);
      RefreshDisplay();
      break;
    case K::Down:
    case K::PadMinus:
    case K::MinusKey:
    case K::CommaKey:
      MoveShift(key.repeat);
      RefreshDisplay();
      break;
    default:
      break;
  }
}

void CWavixWindow::OnKeyUp(const ui::KeyPress& key) {
  if (key.key == ui::Key::Control) ctrlDown = 0;
}

void CWavixWindow::OnResetDcOffset() {
  theApp.dcResetRequest = 1;
  ui::beepInfo();
}

void CWavixWindow::OnMouseMove(ui::Pt point) {
  const WavixSettingsStruct& s = WavixSettings;
  const int shown = std::min(s.DisplayNtraces, theApp.traceCapacity);
  if (!baseline || shown <= 0) return;
  const int half = traceSpacing / 2;
  // The last band whose top is at or above the cursor; the first when the
  // cursor is above them all.
  int t = shown - 1;
  for (int i = 0; i < shown; ++i) {
    if (point.y < baseline[i] - half) {
      t = i - 1;
      break;
    }
  }
  t = std::max(t, 0);
  const int x = std::clamp(point.x - plotLeft, 0, plotWidth);
  const int d = baseline[t] - point.y;
  char text[64];
  std::snprintf(text, sizeof text, "( %04d, %03d %1s %-2d )", x, std::abs(d), d >= 0 ? ">" : "<",
                s.DisplayFirstTrace + t);
  statusBar.setPaneText(1, text);
}
