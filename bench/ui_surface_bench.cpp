// Drawing on the framework layer's surface, offscreen: the incremental
// redraw of a full screen of traces (each old curve erased with the
// background pen, its baseline and new curve drawn, then the two rulers),
// as one timer tick draws it; and a full redraw of the same area.
#include <benchmark/benchmark.h>

#include <vector>

#include "apps/tracewin/ui/frame.h"
#include "apps/tracewin/ui/surface.h"
#include "apps/tracewin/ui/testing.h"

namespace {

constexpr int kTraces = 13;
constexpr int kWidth = 1004, kHeight = 655;
constexpr int kLeft = 100, kRight = kWidth - 10;

// Curves of kRight - kLeft points per trace, jagged like noisy data.
std::vector<ui::Pt> makeCurves(int seed) {
  std::vector<ui::Pt> pts;
  const int n = kRight - kLeft;
  unsigned v = 12345u + static_cast<unsigned>(seed);
  for (int t = 0; t < kTraces; ++t) {
    const int base = 40 + t * 45;
    for (int k = 0; k < n; ++k) {
      v = v * 1103515245u + 12345u;
      pts.push_back(ui::Pt{kLeft + k, base + static_cast<int>((v >> 16) % 41) - 20});
    }
  }
  return pts;
}

void drawRulers(ui::Surface& s, const ui::Pen& grid) {
  s.use(grid);
  for (int y : {5, kHeight - 5}) {
    const int dir = y == 5 ? 1 : -1;
    s.moveTo(kLeft, y);
    s.lineTo(kRight + 1, y);
    for (int x0 = kLeft; x0 < kRight + 1; x0 += 20) {
      const int len = (x0 - kLeft) % 100 == 0 ? 10 : 5;
      for (int i = 0; i < 3; ++i) {
        s.moveTo(x0 + i, y);
        s.lineTo(x0 + i, y + len * dir);
      }
    }
  }
}

struct Bench {
  ui::Frame* frame = nullptr;
  Bench() {
    ui::testing::ensureApplication();
    frame = new ui::Frame;
    ui::FrameSpec spec;
    spec.width = kWidth + 20;
    spec.height = kHeight + 60;
    frame->create(spec);
  }
};

Bench& bench() {
  static Bench b;
  return b;
}

void BM_IncrementalRedraw(benchmark::State& state) {
  const auto a = makeCurves(1), b = makeCurves(2);
  const int n = kRight - kLeft;
  const ui::Pen background{ui::rgbFromBgr(0x800000)}, grid{ui::rgbFromBgr(0x808080)},
      trace{ui::rgbFromBgr(0xFFFF00)};
  bool flip = false;
  for (auto _ : state) {
    const auto& oldPts = flip ? a : b;
    const auto& newPts = flip ? b : a;
    flip = !flip;
    ui::Surface s = bench().frame->clientSurface();
    for (int t = 0; t < kTraces; ++t) {
      s.use(background);
      s.polyline(&oldPts[t * n], n);
      s.use(grid);
      s.moveTo(kLeft, 40 + t * 45);
      s.lineTo(kRight + 1, 40 + t * 45);
      s.use(trace);
      s.polyline(&newPts[t * n], n);
    }
    drawRulers(s, grid);
  }
  state.SetItemsProcessed(state.iterations() * kTraces * n);
}
BENCHMARK(BM_IncrementalRedraw)->Unit(benchmark::kMicrosecond);

void BM_FullRedraw(benchmark::State& state) {
  const auto a = makeCurves(1);
  const int n = kRight - kLeft;
  const ui::Pen grid{ui::rgbFromBgr(0x808080)}, trace{ui::rgbFromBgr(0xFFFF00)};
  for (auto _ : state) {
    ui::Surface s = bench().frame->clientSurface();
    s.fillRect(kLeft, 0, n, kHeight, ui::rgbFromBgr(0x800000));
    drawRulers(s, grid);
    s.use(trace);
    for (int t = 0; t < kTraces; ++t) s.polyline(&a[t * n], n);
  }
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
