// Drawing of the plot area: the background, the trace titles, the two time
// rulers and the baselines, and the paint handler, which puts painting off
// while the user drags the window's frame. A line's end point is never
// drawn, as everywhere in the plot.
#include <algorithm>

#include "apps/tracewin/wavix_app.h"
#include "apps/tracewin/wavix_window.h"
#include "core/wavix_acquire.h"
#include "core/wavix_settings.h"

namespace {

// One ruler at y: a line over the plot's width, a major tick (10 pixels)
// every 100 pixels from the plot's left edge and minor ticks (5 pixels) at
// 20, 40, 60 and 80 past each, pointing into the plot (direction 1 down,
// -1 up). A tick is three one-pixel lines side by side.
void DrawRuler(ui::Surface& dc, int left, int right, int y, int direction) {
  const int end = right + 1;
  dc.moveTo(left, y);
  dc.lineTo(end, y);
  auto tick = [&](int x, int length) {
    for (int i = 0; i < 3; ++i) {
      dc.moveTo(x + i, y);
      dc.lineTo(x + i, y + length * direction);
    }
  };
  for (int x0 = left; x0 < end; x0 += 100) {
    tick(x0, 10);
    for (int x = x0 + 20; x <= x0 + 80 && x < end; x += 20) tick(x, 5);
  }
}

}  // namespace

void CWavixWindow::DrawBackground(ui::Surface& dc) {
  int h = 0, w = 0;
  GetPlotArea(h, w);
  dc.fillRect(0, 0, w + 1, h + 1, ui::rgbFromBgr(backgroundColor));
}

void CWavixWindow::DrawTraceTitles(ui::Surface& dc) {
  if (!baseline || !theApp.traceTitle) return;
  if (titleFont) dc.use(*titleFont);
  dc.setTextColour(ui::rgbFromBgr(textColor));
  dc.setTransparentText(true);
  const WavixSettingsStruct& s = WavixSettings;
  for (int t = 0; t < s.DisplayNtraces && t < theApp.traceCapacity; ++t) {
    const int c = s.DisplayFirstTrace + t;
    if (c < 0 || c >= theApp.traceCapacity) break;
    // The text line is centred on the baseline.
    dc.textAt(10, baseline[t] - lineHeight / 2, theApp.traceTitle[c]);
  }
}

void CWavixWindow::DrawTimeRulers(ui::Surface& dc) {
  if (gridPen) dc.use(*gridPen);
  DrawRuler(dc, plotLeft, plotRight, rulerTop, 1);
  DrawRuler(dc, plotLeft, plotRight, rulerBottom, -1);
}

void CWavixWindow::DrawBaselines(ui::Surface& dc) {
  if (!baseline) return;
  if (gridPen) dc.use(*gridPen);
  const int shown = std::min(WavixSettings.DisplayNtraces, theApp.traceCapacity);
  for (int t = 0; t < shown; ++t) {
    dc.moveTo(plotLeft, baseline[t]);
    dc.lineTo(plotRight + 1, baseline[t]);
  }
}

void CWavixWindow::OnPaint(ui::Surface& dc) {
  if (isMinimised()) {
    validate();
    return;
  }
  if (inSizeMove) {
    paintPending = 1;
    validate();
    return;
  }
  DrawBackground(dc);
  DrawTraceTitles(dc);
  DrawTimeRulers(dc);
  DrawBaselines(dc);
  // After an overflow during a run the traces wait for the run to recover.
  if (theApp.running == 1 && WavixAtodFifoOverflow() != 0) return;
  theApp.fullRedraw = 1;
}

int CWavixWindow::OnEnterSizeMove() {
  inSizeMove = 1;
  return 0;
}

int CWavixWindow::OnExitSizeMove() {
  inSizeMove = 0;
  if (paintPending == 1) {
    paintPending = 0;
    invalidate(false);
  }
  return 0;
}
