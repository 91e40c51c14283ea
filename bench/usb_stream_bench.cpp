// Packet stream through the whole USB path: the platform layer (handles, call
// log, fault rules), the simulated bus (pipe waits on the virtual clock) and
// the firmware model, read as a recorder reads it at the top rate: a poll
// every 99 ms, the backlog in reads of up to 255 packets. The counter
// "sim_s_per_s" is simulated seconds per real second; an hour must take no
// more than a few seconds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_board.h"
#include "platform/clock.h"
#include "platform/usb.h"
#include "platform/usb_recorder.h"
#include "sim/bus.h"

namespace {

void StreamOneHour(benchmark::State& state, bool logged) {
  const double seconds = 3600.0;
  std::vector<std::uint8_t> buf(255 * 64);
  std::uint64_t packets = 0;
  for (auto _ : state) {
    pl::VirtualClock clock(1625402118.4);
    pl::InstallClock(&clock);
    pl::rec::Clear();
    pl::rec::Enable(logged);
    pl::rec::SetPayloadLimit(0x86, 0);
    sim::Bus bus;
    bus.AddBoard();
    pl::InstallBackend(&bus);
    pl::Handle file = pl::kBadHandle;
    pl::Handle ifc = bench_board::OpenAndStart(&file, 0xD0);
    const double end = clock.Now() + seconds;
    while (clock.Now() < end) {
      pl::SleepMs(99);
      for (;;) {
        std::uint32_t n = 0;
        if (!pl::UsbBulkRead(ifc, 0x86, buf.data(), static_cast<std::uint32_t>(buf.size()), &n)) break;
        packets += n / 64;
        if (n < buf.size()) break;
      }
    }
    pl::UsbClose(ifc);
    pl::HandleClose(file);
    pl::InstallBackend(nullptr);
    pl::InstallClock(nullptr);
    benchmark::DoNotOptimize(buf.data());
  }
  pl::rec::Clear();
  pl::rec::Enable(true);
  state.counters["sim_s_per_s"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["packets"] = static_cast<double>(packets) / static_cast<double>(state.iterations());
}

void BM_UsbHourAt9765Hz(benchmark::State& state) { StreamOneHour(state, false); }
void BM_UsbHourAt9765HzLogged(benchmark::State& state) { StreamOneHour(state, true); }

BENCHMARK(BM_UsbHourAt9765Hz)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_UsbHourAt9765HzLogged)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
