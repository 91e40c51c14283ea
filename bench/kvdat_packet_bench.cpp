// Decoding speed of data packets: KvDatUsbAnalogFill over a large block of
// data packets in sequence, with a PPS sample now and then, as the packet loop
// calls it. Reports packets per second and heap allocations per call.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/alloc_counter.h"
#include "data/kvdat_packet.h"

namespace {

// 10000 packets (20000 halves, a whole number of sequence wraps), about two
// buffers of the highest rate; every 977th sample is a PPS sample.
std::vector<unsigned char> MakeBlock(int packets) {
  std::vector<unsigned char> block(static_cast<size_t>(packets) * kTarlokPacketSize);
  unsigned seed = 12345;
  for (int i = 0; i < packets * 2; ++i) {
    unsigned char* h = &block[static_cast<size_t>(i) * kTarlokHalfSize];
    h[0] = static_cast<unsigned char>(i & 0x0F);
    h[1] = static_cast<unsigned char>((i / 977) & 1);
    h[2] = static_cast<unsigned char>(i & 0x0F);
    h[3] = static_cast<unsigned char>((i / 977) & 0x0F);
    if (i % 977 == 0) h[7] = 0x03;
    for (int j = 8; j < kTarlokHalfSize; ++j) {
      seed = seed * 1103515245u + 12345u;
      h[j] = static_cast<unsigned char>(seed >> 16);
    }
  }
  return block;
}

void BM_KvDatUsbAnalogFill(benchmark::State& state) {
  const int packets = static_cast<int>(state.range(0));
  const std::vector<unsigned char> block = MakeBlock(packets);
  std::vector<TarlokAnalogStruct> samples(static_cast<size_t>(packets) * 2);
  KvDatResetSanity(1, 1);
  KvDatResetCounters(1, 1);
  long calls = 0;
  long allocations = 0;
  for (auto _ : state) {
    const long before = bench_alloc::Count();
    int error = 0;
    int written = 0;
    for (int p = 0; p < packets; ++p) {
      written += KvDatUsbAnalogFill(&block[static_cast<size_t>(p) * kTarlokPacketSize], 1,
                                    &samples[static_cast<size_t>(p) * 2], &error);
    }
    allocations += bench_alloc::Count() - before;
    calls += packets;
    if (written != packets * 2 || error != 0) {
      state.SkipWithError("decoding failed");
      break;
    }
    benchmark::DoNotOptimize(samples.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(calls);
  state.counters["packets/s"] = benchmark::Counter(static_cast<double>(calls),
                                                   benchmark::Counter::kIsRate);
  state.counters["allocs/call"] =
      calls ? static_cast<double>(allocations) / static_cast<double>(calls) : 0.0;
}
BENCHMARK(BM_KvDatUsbAnalogFill)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
