// Data-file output at the top rate: buffers of an eight-channel board at
// 9765.625 Hz (4882 samples, with a serial and an equipment record every
// other buffer) saved through WavixSaveBuffer into files of 4 buffers with
// dated naming, every record flushed and every file renamed, as a recording
// run does. One iteration writes `minutes` of such buffers; the finished
// files are removed (untimed) as they come, so that the disk does not fill.
// Reports buffers per second (real time needs about 2), the peak heap in use
// during the run and its growth over the first minute's peak (0 when the
// output's memory does not grow with the run's length), and allocations per
// buffer.
//
// Beside it, many small files kept: one buffer a file at the slowest rate,
// 12000 files with Single naming ("Wavix.dat", then "Wavix.dat.1" ...) and
// with dated naming, every file left in place; files per second, which
// should be the same for both (a Single file's free name is found from the
// last one taken, not searched for from ".1").
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/alloc_counter.h"
#include "core/wavix_buffers.h"
#include "core/wavix_message.h"
#include "core/wavix_output.h"
#include "core/wavix_settings.h"
#include "core/wavix_startup.h"

// The host: messages go to the log only (none is expected).
void WavixHostMessage(int level, int, int, const char* text) { WavixLogMessage(level, text); }

namespace {

namespace fs = std::filesystem;

std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// A scratch directory on a memory file system when there is one.
std::string ScratchDirectory() {
  const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string pattern = (base / "tarlok-bench-XXXXXX").string();
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

void StartRun(int naming = kWavixNamingYmdHms, int rateIndex = kWavixLastRateIndex, int nbuffers = 4) {
  WavixInitLimits(800, 640, ".");
  WavixDefaultSettings();
  WavixSettings.DisplayInfo = 0;
  WavixSettings.AtodModelName = 24;
  WavixSettings.RateIndex = rateIndex;
  WavixRateFromIndex();
  WavixSettings.OutputFileNbuffers = nbuffers;
  WavixSettings.OutputFileNaming = naming;
  WavixSetModelLayout();
  WavixSetChannelIndices();
  WavixDefaultTitles();
  WavixApplySettings();
  WavixBuffersStruct& b = WavixBuffers;
  WavixAllocBuffers(&b.PacketBuf, &b.SampleBuf, &b.ValueBuf, &b.SerialBuf, &b.EquipBuf);
  for (int i = 0; i < WavixAcqState.ChBufPts; ++i)
    for (int c = 0; c < 8; ++c) b.SampleBuf[i].Channel[c] = (i * 7919 + c * 104729) & 0xFFFFFF;
  b.SerialBuf[0].NmeaCount = 2;
  b.NextPtAnalog = WavixAcqState.ChBufPts;
  WavixAcqState.OutputFileNumber = 0;
  WavixAcqState.BufferInFile = 0;
  if (naming == kWavixNamingYmdHms) {
    WavixMakeDatedDirectory();
    WavixMakePaths();
  } else {
    WavixHoldOutputDirectory();
  }
  WavixInitDatHeader();
  WavixMakeOutputFileName();
}

void BM_WavixSaveBuffer(benchmark::State& state) {
  const std::string scratch = ScratchDirectory();
  if (scratch.empty() || chdir(scratch.c_str()) != 0) {
    state.SkipWithError("no scratch directory");
    return;
  }
  const double bufferSeconds = 4882 / 9765.625;
  const long buffers = static_cast<long>(state.range(0) * 60 / bufferSeconds);
  std::size_t peak = 0;
  std::size_t firstMinutePeak = 0;
  long allocations = 0;
  long saved = 0;
  for (auto _ : state) {
    StartRun();
    const long before = bench_alloc::Count();
    for (long n = 0; n < buffers; ++n) {
      WavixBuffers.NextPtSerial = WavixBuffers.NextPtEquip = static_cast<int>(n & 1);
      if (!WavixSaveBuffer()) {
        state.SkipWithError("a buffer was not saved");
        break;
      }
      ++WavixAcqState.BufferCounter;
      WavixAcqState.TotalSamples += WavixAcqState.ChBufPts;
      peak = std::max(peak, HeapInUse());
      if (n * bufferSeconds < 60.0) firstMinutePeak = peak;
      if (WavixAcqState.BufferInFile == 0) {
        state.PauseTiming();
        char finished[300];
        std::snprintf(finished, sizeof finished, "%s/%08d.dat", WavixPaths.OutputDirectory,
                      WavixAcqState.OutputFileNumber - 1);
        std::remove(finished);
        state.ResumeTiming();
      }
    }
    allocations += bench_alloc::Count() - before;
    saved += buffers;
    state.PauseTiming();
    WavixBuffersStruct& b = WavixBuffers;
    WavixFreeBuffers(&b.PacketBuf, &b.SampleBuf, &b.ValueBuf, &b.SerialBuf, &b.EquipBuf);
    fs::remove_all(WavixPaths.OutputDirectory);
    state.ResumeTiming();
  }
  state.counters["buffers_per_second"] = benchmark::Counter(static_cast<double>(saved), benchmark::Counter::kIsRate);
  state.counters["peak_heap_bytes"] = static_cast<double>(peak);
  state.counters["heap_growth_after_first_minute"] = static_cast<double>(peak - firstMinutePeak);
  state.counters["allocations_per_buffer"] = static_cast<double>(allocations) / static_cast<double>(saved);
  if (chdir("/") == 0) fs::remove_all(scratch);
}

void BM_WavixManyFiles(benchmark::State& state) {
  const int naming = static_cast<int>(state.range(0));
  constexpr long kFiles = 12000;
  const std::string scratch = ScratchDirectory();
  if (scratch.empty() || chdir(scratch.c_str()) != 0) {
    state.SkipWithError("no scratch directory");
    return;
  }
  long saved = 0;
  for (auto _ : state) {
    state.PauseTiming();
    StartRun(naming, kWavixFirstRateIndex, 1);
    state.ResumeTiming();
    for (long n = 0; n < kFiles; ++n) {
      WavixSaveBuffer();  // with Single naming every file after the first gives 0 with its warning
      ++WavixAcqState.BufferCounter;
      WavixAcqState.TotalSamples += WavixAcqState.ChBufPts;
    }
    saved += kFiles;
    state.PauseTiming();
    WavixBuffersStruct& b = WavixBuffers;
    WavixFreeBuffers(&b.PacketBuf, &b.SampleBuf, &b.ValueBuf, &b.SerialBuf, &b.EquipBuf);
    for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
    state.ResumeTiming();
  }
  state.counters["files_per_second"] = benchmark::Counter(static_cast<double>(saved), benchmark::Counter::kIsRate);
  if (chdir("/") == 0) fs::remove_all(scratch);
}

}  // namespace

BENCHMARK(BM_WavixManyFiles)
    ->Arg(kWavixNamingSingle)
    ->Arg(kWavixNamingYmdHms)
    ->ArgName("naming")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WavixSaveBuffer)->Arg(1)->Arg(60)->ArgName("minutes")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
