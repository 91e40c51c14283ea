// Drawing of the plot area: the background, the trace titles, the two time
// rulers, the baselines and the traces, and the paint handler, which puts
// painting off while the user drags the window's frame. A line's end point
// is never drawn, as everywhere in the plot.
//
// Traces: one pixel per sample, the visible stretch of each trace's circular
// plot data starting DisplayFirstSample points after its oldest buffer (the
// slot bufferSlot names), so the newest data is at the right. An analog value
// less its DC offset is shifted right by the display shift (by its
// magnitude, so the deflection truncates toward zero) and drawn up for
// positive values; a digital line or PPS value is the baseline (0) or half a
// spacing above it (1), with vertical edges. Points stay within their
// trace's band with clipping, within the plot area without.
//
// A full redraw clears the plot rectangle and draws everything; otherwise
// each trace's previous curve is drawn again in the background colour, then
// its baseline and its new curve, and at last the rulers, so the live
// display does not flicker.
#include <algorithm>
#include <cstddef>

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

void CWavixWindow::ComputeTracePoints(int n) {
  const WavixSettingsStruct& s = WavixSettings;
  const int perTrace = theApp.pointsPerTrace;
  const int shown = std::min(s.DisplayNtraces, theApp.traceCapacity);
  if (!newPoints || !oldPoints || !baseline || !theApp.plotData || !theApp.traceKind ||
      !theApp.traceDcOffset || perTrace <= 0 || n <= 0 || shown <= 0)
    return;
  const int half = traceSpacing / 2;
  const int shift = std::clamp(s.DisplayNbits, 0, 31);
  // The oldest buffer's first point, moved on by the scroll position; both
  // terms are below pointsPerTrace, so one subtraction wraps it.
  int start = WavixAcqState.ChBufPts * theApp.bufferSlot + s.DisplayFirstSample;
  if (start >= perTrace) start -= perTrace;
  int i = 0;
  for (int t = 0; t < shown; ++t) {
    const int c = s.DisplayFirstTrace + t;
    if (c < 0 || c >= WavixLayout.Ntraces || c >= theApp.traceCapacity || i + n > pointCapacity) break;
    const int* block = theApp.plotData + static_cast<std::size_t>(c) * perTrace;
    const int kind = theApp.traceKind[c];
    const int offset = theApp.traceDcOffset[c];
    const int base = baseline[t], low = minY[t], high = maxY[t];
    const bool analog = kind != kTraceDigital && kind != kTracePps;
    int index = start;
    int prev = 0;
    for (int k = 0, x = plotLeft; k < n; ++k, ++x, ++i) {
      oldPoints[i] = newPoints[i];
      ui::Pt p{x, base};
      if (analog) {
        const int v = block[index] - offset;
        p.y = v >= 0 ? base - (v >> shift) : base + ((-v) >> shift);
      } else {
        const int level = block[index] != 0 ? 1 : 0;
        if (level == 1) p.y = base - half;
        if (level < prev) {
          p.x = x - 1;  // falling: vertical at the previous point's x
        } else if (level > prev && k > 0) {
          newPoints[i - 1].x = x;  // rising: vertical at this x
        }
        prev = level;
      }
      if (p.y < low) p.y = low;
      else if (p.y > high) p.y = high;
      newPoints[i] = p;
      if (++index == perTrace) index = 0;
    }
  }
}

void CWavixWindow::DrawTraces(ui::Surface& dc) {
  const WavixSettingsStruct& s = WavixSettings;
  const int first = s.DisplayFirstSample;
  int n = std::max(0, std::min(plotWidth + first, theApp.pointsPerTrace) - first);
  // Shown traces that have plot data, and no more points than the arrays hold.
  int shown = std::clamp(std::min(s.DisplayNtraces, WavixLayout.Ntraces - s.DisplayFirstTrace), 0,
                         theApp.traceCapacity);
  if (shown > 0 && n > pointCapacity / shown) n = pointCapacity / shown;
  ComputeTracePoints(n);
  if (!newPoints || !oldPoints || !baseline) return;
  if (theApp.fullRedraw == 1) {
    theApp.fullRedraw = 0;
    int h = 0, w = 0;
    GetPlotArea(h, w);
    dc.fillRect(plotLeft, 0, plotWidth, h, ui::rgbFromBgr(backgroundColor));
    DrawTimeRulers(dc);
    DrawBaselines(dc);
    if (tracePen) dc.use(*tracePen);
    for (int t = 0; t < shown; ++t) dc.polyline(newPoints + t * n, n);
    return;
  }
  for (int t = 0; t < shown; ++t) {
    if (backgroundPen) dc.use(*backgroundPen);
    dc.polyline(oldPoints + t * n, n);
    if (gridPen) dc.use(*gridPen);
    dc.moveTo(plotLeft, baseline[t]);
    dc.lineTo(plotRight + 1, baseline[t]);
    if (tracePen) dc.use(*tracePen);
    dc.polyline(newPoints + t * n, n);
  }
  // Ticks that an erased curve crossed come back.
  DrawTimeRulers(dc);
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
  if (theApp.buffersOk == 1) DrawTraces(dc);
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
