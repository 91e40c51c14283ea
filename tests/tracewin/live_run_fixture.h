// Fixture of the tests of the windowed program's live run: the program as
// TracewinTest starts it, with a simulated board of the test's choosing, the
// run's timer ticked by hand while the virtual clock moves to each tick, and
// the data files it wrote.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/wavix_buffers.h"
#include "tests/support/kvdat_reading.h"
#include "tests/tracewin/tracewin_fixture.h"

namespace tracewin_test {

class LiveRunTest : public TracewinTest {
 protected:
  // The simulated board (TARLOK_SIM items), in place of the fixture's.
  static void Board(const std::string& items) {
    setenv("TARLOK_SIM", items.c_str(), 1);
    std::string error;
    ASSERT_TRUE(sim::AttachFromEnvironment(&error)) << error;
  }

  // Ticks the run, the virtual clock moving to each tick, until n more
  // buffers have gone all through the tick, the run has stopped, or
  // maxTicks ticks have passed; the buffers done.
  static int Buffers(int n, int maxTicks = 2000) {
    const int first = WavixAcqState.BufferCounter;
    for (int i = 0; i < maxTicks && theApp.running == 1 && WavixAcqState.BufferCounter - first < n; ++i)
      if (!ui::testing::stepTimers()) break;
    return WavixAcqState.BufferCounter - first;
  }

  // The pattern signal's value of channel c in sample i of a stream.
  static int PatternValue(std::uint64_t i, int c) {
    const auto raw = static_cast<std::uint32_t>((i * 8 + static_cast<std::uint64_t>(c)) & 0xFFFFFF);
    return static_cast<std::int32_t>(raw << 8) >> 8;
  }
  // A sample as the plot data holds it: 24-bit offset binary.
  static int OffsetBinary(int v) { return static_cast<int>((static_cast<unsigned>(v) ^ 0x800000u) & 0xFFFFFFu); }

  // Plot value of display trace t, slot s, sample k.
  static int Plot(int t, int s, int k) {
    return theApp.plotData[t * theApp.pointsPerTrace + s * WavixAcqState.ChBufPts + k];
  }

  static std::vector<std::string> DataFiles() { return tarlok_test::DataFiles(); }

  // The samples of a data file's analog records, in file order.
  static std::vector<TarlokAnalogStruct> Samples(const tarlok_test::DataFileContent& f) {
    std::vector<TarlokAnalogStruct> out;
    for (const auto& r : f.records) {
      if (r.type != kKvDatTagAnalog) continue;
      const std::size_t n = r.data.size() / sizeof(TarlokAnalogStruct);
      const auto* p = reinterpret_cast<const TarlokAnalogStruct*>(r.data.data());
      out.insert(out.end(), p, p + n);
    }
    return out;
  }
  static int AnalogRecords(const tarlok_test::DataFileContent& f) {
    return static_cast<int>(std::count_if(f.records.begin(), f.records.end(),
                                          [](const auto& r) { return r.type == kKvDatTagAnalog; }));
  }
};

}  // namespace tracewin_test
