// Timestamp engine speed at the top rate: KvTarlokConvertPak2Column over
// twenty seconds of the simulated board's packet stream at 9765.625 Hz (a
// Garmin-like receiver's RMC and GGA each second), handed over as a host
// reads it: polls ten times a second, reads of at most 255 packets. One
// iteration is one run, from the start to the final call. Reports samples per
// second (items), seconds of the board's stream per second, and heap
// allocations per conversion call.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/alloc_counter.h"
#include "data/kvdat_acqrun.h"
#include "data/kvdat_nmea.h"
#include "data/kvdat_packet.h"
#include "data/kvdat_serial_ring.h"
#include "data/kvdat_tsconvert.h"
#include "sim/board_firmware.h"

namespace {

constexpr double kTopRate = 9765.625;
constexpr double kSeconds = 20.0;

// The board's stream, read by polls: each read's packets.
std::vector<std::vector<TarlokPacket>> RecordStream() {
  sim::BoardConfig config;
  config.signal = sim::Signal::Pattern;
  sim::BoardFirmware board(config);
  double t = 1625402118.4;
  board.Boot(t);
  const std::uint8_t setup[] = {0x06, 0x00, 0x01, 'R',  'M',  'C',  0x0E, 0x10, 7,
                                0x50, 4,    0x04, 0x01, 0x20, 0xD0, 0xE0, 0x14};
  board.WriteCommands(t, setup, sizeof setup);
  std::vector<std::vector<TarlokPacket>> reads;
  const double end = t + kSeconds;
  while (t < end) {
    t += 0.1;
    for (;;) {
      std::vector<TarlokPacket> read(255);
      const std::uint32_t n = board.Read(0x86, t, read[0].Bytes, 255 * 64);
      read.resize(n / 64);
      if (!read.empty()) reads.push_back(std::move(read));
      if (n < 255 * 64) break;
    }
  }
  return reads;
}

void BM_KvTarlokConvertPak2Column(benchmark::State& state) {
  const std::vector<std::vector<TarlokPacket>> reads = RecordStream();
  std::vector<TarlokColumnStruct> columns(2 * kKvTarlokSamplePackets);
  TarlokStatusStruct status[2];
  TarlokTimestampStruct points[2];
  KvTarlokSetGpsModel(4);
  KvDatNmeaSelectSentences(4);
  KvTarlokSetSamplePeriod(1.0 / kTopRate);
  long samples = 0;
  long calls = 0;
  long allocations = 0;
  for (auto _ : state) {
    KvDatResetSanity(1, 1);
    KvDatResetCounters(1, 1);
    KvDatUsbSerialReset();
    KvTarlokAcqRunInit();
    const long before = bench_alloc::Count();
    int nColumns = 0, nStatus = 0, nPoints = 0, error = 0;
    for (const std::vector<TarlokPacket>& read : reads) {
      KvTarlokConvertPak2Column(0, read.data(), static_cast<int>(read.size()), columns.data(),
                                static_cast<int>(columns.size()), &nColumns, status, 2, &nStatus,
                                points, 2, &nPoints, &error);
      if (error != 0) state.SkipWithError("conversion failed");
      samples += nColumns;
    }
    KvTarlokConvertPak2Column(1, reads[0].data(), 0, columns.data(),
                              static_cast<int>(columns.size()), &nColumns, status, 2, &nStatus,
                              points, 2, &nPoints, &error);
    samples += nColumns;
    allocations += bench_alloc::Count() - before;
    calls += static_cast<long>(reads.size()) + 1;
    KvTarlokAcqRunFree();
    benchmark::DoNotOptimize(columns.data());
  }
  state.SetItemsProcessed(samples);
  state.counters["board_s_per_s"] =
      benchmark::Counter(static_cast<double>(samples) / kTopRate, benchmark::Counter::kIsRate);
  state.counters["allocs_per_call"] = static_cast<double>(allocations) / static_cast<double>(calls);
  state.counters["samples_per_run"] =
      static_cast<double>(samples) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_KvTarlokConvertPak2Column)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
