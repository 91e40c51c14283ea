// The buffer reader of a recording run at the top rate: an eight-channel
// simulated board at 9765.625 Hz (4882 samples a buffer) under the virtual
// clock, read by WavixAtodGetReadyData with a sleep of a fifth of a buffer
// after each poll that finds no full buffer, and each full buffer checked by
// the threshold trigger on every analog channel, as a recording run does
// (nothing is saved: the data-file output has a benchmark of its own). One
// iteration reads `minutes` of simulated time. Reports buffers per second of
// real time (real time needs 2; the simulated board's own work is included),
// simulated seconds per real second, the peak heap in use during the run and
// its growth over the first minute's peak (0 when nothing grows with the
// run's length). The LED is not toggled, so that no command goes to the
// board per buffer.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/wavix_acquire.h"
#include "core/wavix_buffers.h"
#include "core/wavix_message.h"
#include "core/wavix_settings.h"
#include "core/wavix_startup.h"
#include "core/wavix_trigger.h"
#include "platform/clock.h"
#include "platform/usb.h"
#include "platform/usb_recorder.h"
#include "sim/bus.h"

// The host: messages go to the log only.
void WavixHostMessage(int level, int, int, const char* text) { WavixLogMessage(level, text); }

namespace {

namespace fs = std::filesystem;

std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

void BM_WavixAtodGetReadyData(benchmark::State& state) {
  std::string scratch = (fs::temp_directory_path() / "tarlok-bench-XXXXXX").string();
  if (!mkdtemp(scratch.data()) || chdir(scratch.c_str()) != 0) {
    state.SkipWithError("no scratch directory");
    return;
  }
  const double seconds = static_cast<double>(state.range(0)) * 60.0;
  long buffers = 0;
  std::size_t peak = 0;
  std::size_t firstMinutePeak = 0;
  for (auto _ : state) {
    pl::VirtualClock clock(1625402118.4);
    pl::InstallClock(&clock);
    pl::rec::Enable(false);
    sim::Bus bus;
    sim::BoardConfig config;
    config.model = 24;
    bus.AddBoard(config);
    pl::InstallBackend(&bus);

    WavixInit(800, 640, ".", nullptr);
    WavixSettings.DisplayInfo = 0;
    WavixSettings.AtodModelName = 24;
    WavixSettings.RateIndex = kWavixLastRateIndex;
    WavixRateFromIndex();
    WavixSettings.OutputFileNaming = kWavixNamingNone;
    WavixSettings.TriggerType = kWavixTriggerThreshold;
    // No command per buffer: the simulated board keeps the commands it gets
    // in logs that fill (up to a fixed size) over the first hour, which would
    // hide whether the reader's own memory stays flat.
    WavixSettings.ToggleLed = 0;
    WavixSetModelLayout();
    WavixSetChannelIndices();
    WavixDefaultTitles();
    WavixApplySettings();
    WavixBuffersStruct& b = WavixBuffers;
    WavixAllocBuffers(&b.PacketBuf, &b.SampleBuf, &b.ValueBuf, &b.SerialBuf, &b.EquipBuf);
    if (!WavixAtodOpen()) {
      state.SkipWithError("the board did not open");
      break;
    }
    WavixResetTrigger();
    WavixAtodStart();
    std::int64_t s = 0;
    int us = 0;
    WavixGetPcTime(&s, &us);
    WavixSetStartTime(s, us);
    const double start = clock.Now();
    while (clock.Now() - start < seconds) {
      const int r = WavixAtodGetReadyData();
      if (r < 0) {
        state.SkipWithError("the reader failed");
        break;
      }
      if (r == 0) {
        pl::SleepMs(WavixAcqState.PollMs);
        continue;
      }
      if (WavixCheckTrigger()) WavixProcessTriggeredBuffer();
      WavixAtodShiftPackets();
      WavixAdvanceBufferTime();
      WavixClearBufferCounts();
      ++buffers;
      peak = std::max(peak, HeapInUse());
      if (clock.Now() - start < 60.0) firstMinutePeak = peak;
    }
    WavixAtodStop();
    WavixFreeBuffers(&b.PacketBuf, &b.SampleBuf, &b.ValueBuf, &b.SerialBuf, &b.EquipBuf);
    pl::InstallBackend(nullptr);
    pl::InstallClock(nullptr);
  }
  pl::rec::Enable(true);
  state.counters["buffers_per_second"] = benchmark::Counter(static_cast<double>(buffers), benchmark::Counter::kIsRate);
  state.counters["sim_s_per_s"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["peak_heap_bytes"] = static_cast<double>(peak);
  state.counters["heap_growth_after_first_minute"] = static_cast<double>(peak - firstMinutePeak);
  if (chdir("/") == 0) fs::remove_all(scratch);
}

}  // namespace

BENCHMARK(BM_WavixAtodGetReadyData)->Arg(1)->Arg(30)->ArgName("minutes")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
