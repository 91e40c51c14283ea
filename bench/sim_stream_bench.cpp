// Simulated board stream: how fast the firmware model produces and hands out
// packets under a virtual clock. A recorder at the top rate reads the backlog
// about ten times a second; the counter "sim_s_per_s" is simulated seconds
// per real second (an hour must take no more than a few seconds).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "sim/board_firmware.h"

namespace {

void StreamOneHour(benchmark::State& state, sim::Signal signal, std::uint8_t drate) {
  const double seconds = 3600.0;
  std::vector<std::uint8_t> buf(255 * 64);
  std::uint64_t packets = 0;
  for (auto _ : state) {
    sim::BoardConfig cfg;
    cfg.signal = signal;
    sim::BoardFirmware fw(cfg);
    double t = 1625402118.4;
    fw.Boot(t);
    const std::uint8_t setup[] = {0x06, 0x00, 0x01, 'R', 'M', 'C', 0x0E, 0x10, 7, 0x50, 4,
                                  0x04, 0x01, 0x20, drate, 0xE0, 0x14};
    fw.WriteCommands(t, setup, sizeof setup);
    const double end = t + seconds;
    while (t < end) {
      t += 0.099;
      for (;;) {
        const std::uint32_t n = fw.Read(0x86, t, buf.data(), static_cast<std::uint32_t>(buf.size()));
        packets += n / 64;
        if (n < buf.size()) break;
      }
    }
    benchmark::DoNotOptimize(buf.data());
  }
  state.counters["sim_s_per_s"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["packets"] = static_cast<double>(packets) / static_cast<double>(state.iterations());
}

void BM_HourAt9765HzPattern(benchmark::State& state) { StreamOneHour(state, sim::Signal::Pattern, 0xD0); }
void BM_HourAt9765HzSine(benchmark::State& state) { StreamOneHour(state, sim::Signal::Sine, 0xD0); }
void BM_HourAt130HzSine(benchmark::State& state) { StreamOneHour(state, sim::Signal::Sine, 0x82); }

BENCHMARK(BM_HourAt9765HzPattern)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_HourAt9765HzSine)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_HourAt130HzSine)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
