// Memory of a long run on the simulated board: a board streaming at the top
// rate for 1 and for 72 simulated hours through the platform layer, polled as
// the recorder polls it (the backlog read every fifth of a buffer, an overflow
// query and an LED toggle per buffer) and as the live display polls it (the
// backlog read every 250 ms tick, three status queries a tick, an LED toggle
// per buffer, a time stamp every fifth tick). Each run is a child process of
// its own, so that its peak resident size is its own; the counters give the
// two peaks in KiB, their difference, and flat = 1 when it is at most 1024 KiB.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_board.h"
#include "platform/clock.h"
#include "platform/usb.h"
#include "platform/usb_recorder.h"
#include "sim/bus.h"

namespace {

enum class Polling { Recorder, Display };

using bench_board::Send;

void Reply(pl::Handle ifc) {
  std::uint8_t buf[64];
  std::uint32_t n = 0;
  pl::UsbBulkRead(ifc, 0x81, buf, sizeof buf, &n);
}

// Reads everything the board holds, in reads of up to 255 packets.
std::uint64_t ReadBacklog(pl::Handle ifc, std::vector<std::uint8_t>& buf) {
  std::uint64_t packets = 0;
  for (;;) {
    std::uint32_t n = 0;
    if (!pl::UsbBulkRead(ifc, 0x86, buf.data(), static_cast<std::uint32_t>(buf.size()), &n)) break;
    packets += n / 64;
    if (n < buf.size()) break;
  }
  return packets;
}

// One run in this process; the packets read.
std::uint64_t Run(Polling polling, double hours) {
  pl::VirtualClock clock(1625402118.4);
  pl::InstallClock(&clock);
  pl::rec::Enable(false);  // as the programs run: no call log
  sim::Bus bus;
  bus.AddBoard();
  pl::InstallBackend(&bus);
  pl::Handle file = pl::kBadHandle;
  pl::Handle ifc = bench_board::OpenAndStart(&file, 0xD0);  // the top rate
  std::vector<std::uint8_t> buf(255 * 64);
  const double buffer = 4882 / 9765.625;  // seconds of one buffer at the top rate
  const double end = clock.Now() + hours * 3600.0;
  std::uint64_t packets = 0;
  std::uint8_t led = 0;
  double nextBuffer = clock.Now() + buffer;
  for (long tick = 0; clock.Now() < end; ++tick) {
    pl::SleepMs(polling == Polling::Recorder ? 99 : 250);
    packets += ReadBacklog(ifc, buf);
    const bool bufferDone = clock.Now() >= nextBuffer;
    if (bufferDone) nextBuffer += buffer;
    if (polling == Polling::Recorder) {
      if (!bufferDone) continue;
      Send(ifc, {0x02});
      Reply(ifc);
      led ^= 0x10;
      Send(ifc, {0x08, led});
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      Send(ifc, {0x02});
      Reply(ifc);
    }
    if (bufferDone) {
      led ^= 0x10;
      Send(ifc, {0x08, led});
    }
    if (tick % 5 == 0) {
      std::vector<std::uint8_t> stamp = {0x2A, 38};
      const char* zda = "$GPZDA,123519.000000,04,07,2021,,*5D\r\n";
      stamp.insert(stamp.end(), zda, zda + 38);
      Send(ifc, stamp);
    }
  }
  pl::UsbClose(ifc);
  pl::HandleClose(file);
  pl::InstallBackend(nullptr);
  pl::InstallClock(nullptr);
  return packets;
}

// Runs one run in a child process; its peak resident size in KiB, or -1.
long PeakKiB(Polling polling, double hours, std::uint64_t* packets) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    close(fds[0]);
    const std::uint64_t n = Run(polling, hours);
    if (write(fds[1], &n, sizeof n) != sizeof n) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  *packets = 0;
  if (read(fds[0], packets, sizeof *packets) != sizeof *packets) *packets = 0;
  close(fds[0]);
  int status = 0;
  struct rusage usage;
  std::memset(&usage, 0, sizeof usage);
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

void Compare(benchmark::State& state, Polling polling) {
  long oneHour = -1, threeDays = -1;
  std::uint64_t packetsHour = 0, packetsDays = 0;
  for (auto _ : state) {
    oneHour = PeakKiB(polling, 1.0, &packetsHour);
    threeDays = PeakKiB(polling, 72.0, &packetsDays);
  }
  if (oneHour < 0 || threeDays < 0) {
    state.SkipWithError("a child run failed");
    return;
  }
  state.counters["peak_1h_KiB"] = static_cast<double>(oneHour);
  state.counters["peak_72h_KiB"] = static_cast<double>(threeDays);
  state.counters["growth_KiB"] = static_cast<double>(threeDays - oneHour);
  state.counters["packets_72h"] = static_cast<double>(packetsDays);
  state.counters["flat"] = threeDays - oneHour <= 1024 ? 1 : 0;  // within 1 MiB
}

void BM_FlatMemoryRecorderPolling(benchmark::State& state) { Compare(state, Polling::Recorder); }
void BM_FlatMemoryDisplayPolling(benchmark::State& state) { Compare(state, Polling::Display); }

BENCHMARK(BM_FlatMemoryRecorderPolling)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_FlatMemoryDisplayPolling)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
