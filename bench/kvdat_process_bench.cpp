// Packet processing speed at the top rate: KvDatUsbPacketProcess over one
// buffer of 2441 data packets (4882 samples at 9765.625 Hz) with the status
// packets of a second's sentences among them, as the acquisition run hands
// them over. Two such buffers alternate, so that every call also finishes a
// PPS event and writes its serial and equipment record. Reports packets per
// second and heap allocations per call.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/alloc_counter.h"
#include "data/kvdat_nmea.h"
#include "data/kvdat_process.h"
#include "data/kvdat_serial_ring.h"

namespace {

constexpr int kDataPackets = 2441;

std::string Sentence(const std::string& id, const std::string& block, const std::string& text) {
  unsigned x = 0;
  for (unsigned char c : id + text) x ^= c;
  char sum[3];
  std::snprintf(sum, sizeof sum, "%02X", x);
  return "$" + id + block + text + "*" + sum + "\r\n";
}

// One buffer: data packets, with the second's RMC (keyed with event) and GGA
// in status packets after the first hundred.
std::vector<unsigned char> MakeBuffer(unsigned char event) {
  const unsigned char block[] = {'^', 8, event, 1, 0x19, 0x00, 0, 0, 0, '^'};
  std::string text =
      Sentence("GPRMC", std::string(reinterpret_cast<const char*>(block), sizeof block),
               ",123519.00,A,4807.038,N,01131.000,E,000.0,000.0,040721,003.1,W") +
      Sentence("GPGGA", "", ",123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
  std::vector<unsigned char> out;
  int half = 0;
  int status = 0;
  for (int p = 0; p < kDataPackets; ++p) {
    unsigned char packet[64] = {};
    packet[0] = static_cast<unsigned char>(half++ & 0x0F);
    packet[32] = static_cast<unsigned char>(half++ & 0x0F);
    for (int j = 8; j < 32; ++j) {
      packet[j] = static_cast<unsigned char>(p * 31 + j);
      packet[32 + j] = static_cast<unsigned char>(p * 17 + j);
    }
    out.insert(out.end(), packet, packet + 64);
    if (p == 100) {
      for (size_t at = 0; at < text.size(); at += 63) {
        unsigned char sp[64] = {};
        sp[0] = static_cast<unsigned char>(0x10 | (status++ & 0x0F));
        std::memcpy(sp + 1, text.data() + at, std::min<size_t>(63, text.size() - at));
        out.insert(out.end(), sp, sp + 64);
      }
    }
  }
  return out;
}

void BM_KvDatUsbPacketProcess(benchmark::State& state) {
  const std::vector<unsigned char> buffers[2] = {MakeBuffer(1), MakeBuffer(2)};
  const unsigned count = static_cast<unsigned>(buffers[0].size() / 64);
  std::vector<TarlokAnalogStruct> samples(kDataPackets * 2);
  TarlokSerialStruct serial[4];
  TarlokEquipStruct equip[4];
  KvDatNmeaSelectSentences(4);
  KvDatUsbSerialReset();
  KvDatResetCounters(1, 1);
  long packets = 0;
  long calls = 0;
  long records = 0;
  long allocations = 0;
  for (auto _ : state) {
    // Each buffer starts its sequence numbers from 0, as after a start.
    KvDatResetSanity(1, 1);
    int analog = 0, nserial = 0, nequip = 0, processed = 0, error = 0;
    const long before = bench_alloc::Count();
    KvDatUsbPacketProcess(buffers[calls & 1].data(), count, 1, nullptr, samples.data(),
                          kDataPackets * 2, &analog, serial, 4, &nserial, equip, 4, &nequip,
                          &processed, nullptr, nullptr, &error);
    allocations += bench_alloc::Count() - before;
    if (error != 0 || analog != kDataPackets * 2 || processed != static_cast<int>(count)) {
      state.SkipWithError("processing failed");
      break;
    }
    packets += processed;
    records += nserial;
    ++calls;
    benchmark::DoNotOptimize(samples.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(packets);
  state.counters["packets/s"] =
      benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
  state.counters["allocs/call"] =
      calls ? static_cast<double>(allocations) / static_cast<double>(calls) : 0.0;
  state.counters["records/call"] =
      calls ? static_cast<double>(records) / static_cast<double>(calls) : 0.0;
}
BENCHMARK(BM_KvDatUsbPacketProcess);

}  // namespace

BENCHMARK_MAIN();
