// The windowed program's drawing at the top rate, offscreen: a TARL08 at
// 9765.625 Hz with all 13 traces shown on a 1024 x 768 screen. One tick that
// has a full buffer converts it into the plot data and redraws every trace
// incrementally (old curves erased, baselines, new curves, rulers); the full
// redraw of a paint is measured too. The program runs in this process as its
// main starts it, in a scratch folder (removed at the end), without a board
// (nothing is read).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "apps/tracewin/ui/testing.h"
#include "apps/tracewin/wavix_app.h"
#include "apps/tracewin/wavix_window.h"
#include "core/wavix_buffers.h"
#include "core/wavix_settings.h"

namespace {

struct Program {
  CWavixWindow* window = nullptr;
  std::string dir = (std::filesystem::temp_directory_path() / "tracewin-bench-XXXXXX").string();
  Program() {
    if (!mkdtemp(dir.data()) || chdir(dir.c_str()) != 0) std::abort();
    std::ofstream("screen.json") << R"({"screens":[{"name":"s0","x":0,"y":0,"width":1024,"height":768,)"
                                    R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})";
    std::ofstream("bench.ini") << "AtodModelName = TARL08\nSamplingRate = 9765.625\nDisplayClipping = On\n";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + dir + "/screen.json").c_str(), 1);
    setenv("TARLOK_DIALOGS", "log", 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    ui::testing::ensureApplication();
    ui::testing::setManualTimers(true);
    char name[] = "tracewin", ini[] = "bench.ini";
    char* argv[] = {name, ini};
    theApp.setArguments(2, argv);
    if (!theApp.InitInstance() || !(window = theApp.MainWindow())) std::abort();
    WavixSettings.DisplayFirstTrace = 0;
    WavixSettings.DisplayNtraces = WavixLayout.Ntraces;
    if (WavixLayout.Ntraces != 13 || !window->ComputeLayout()) std::abort();
    ui::testing::render(*window);
    std::printf("%d traces, %d points each of %d shown, buffer of %d samples\n", WavixSettings.DisplayNtraces,
                window->plotWidth, theApp.pointsPerTrace, WavixAcqState.ChBufPts);
  }
  // The scratch folder goes as the benchmarks end. The process stays in it,
  // so that nothing the program writes later lands in another folder.
  ~Program() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Program& program() {
  static Program p;
  return p;
}

// A buffer of the core's value array, noisy like real data: analog columns
// within a few hundred counts, digital lines and PPS toggling now and then.
void FillValues(unsigned seed) {
  const int n = WavixAcqState.ChBufPts, columns = WavixLayout.Channels;
  unsigned v = 12345u + seed;
  for (int k = 0; k < n; ++k) {
    for (int j = 0; j < columns; ++j) {
      v = v * 1103515245u + 12345u;
      const int kind = WavixLayout.ColumnKind[j];
      int& out = WavixBuffers.ValueBuf[k * columns + j];
      if (kind == kWavixKindAnalog) out = static_cast<int>((v >> 8) % 20000) - 10000;
      else if (kind == kWavixKindDigital) out = static_cast<int>((k / 200 + seed) & 0xF);
      else out = k % 4882 == 0 ? 1 : 0;
    }
  }
}

// One tick with a full buffer: convert it into the next slot, draw.
void BM_TickConvertAndDraw(benchmark::State& state) {
  CWavixWindow& w = *program().window;
  unsigned seed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FillValues(seed++);
    state.ResumeTiming();
    theApp.ConvertScanToPlot();
    theApp.bufferSlot = theApp.bufferSlot >= theApp.buffersPerScreen - 1 ? 0 : theApp.bufferSlot + 1;
    ui::Surface dc = w.clientSurface();
    w.DrawTraces(dc);
  }
}
BENCHMARK(BM_TickConvertAndDraw)->Unit(benchmark::kMicrosecond);

// The incremental redraw alone, alternating between two pictures.
void BM_IncrementalDrawTraces(benchmark::State& state) {
  CWavixWindow& w = *program().window;
  FillValues(1);
  theApp.bufferSlot = 0;
  theApp.ConvertScanToPlot();
  FillValues(2);
  theApp.bufferSlot = theApp.buffersPerScreen > 1 ? 1 : 0;
  theApp.ConvertScanToPlot();
  int first = 0;
  for (auto _ : state) {
    WavixSettings.DisplayFirstSample = first;
    first = first == 0 ? 1 : 0;  // every curve moves by a pixel
    ui::Surface dc = w.clientSurface();
    w.DrawTraces(dc);
  }
  WavixSettings.DisplayFirstSample = 0;
}
BENCHMARK(BM_IncrementalDrawTraces)->Unit(benchmark::kMicrosecond);

// The full redraw of a paint: the plot rectangle cleared, everything drawn.
void BM_FullDrawTraces(benchmark::State& state) {
  CWavixWindow& w = *program().window;
  FillValues(3);
  theApp.ConvertScanToPlot();
  for (auto _ : state) {
    theApp.fullRedraw = 1;
    ui::Surface dc = w.clientSurface();
    w.DrawTraces(dc);
  }
}
BENCHMARK(BM_FullDrawTraces)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
