// What the fuzz targets share: their parameters read from the front of the
// input, a property check that libFuzzer counts as a finding, and the packet
// stream's state as the board start leaves it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/kvdat_nmea.h"
#include "data/kvdat_packet.h"
#include "data/kvdat_serial_ring.h"

namespace tarlok_fuzz {

// The input read from the front: a target's parameter bytes first, then the
// rest as its data. A byte read past the end is 0.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Two bytes, the first the high one.
  unsigned Word() {
    const unsigned high = Byte();
    return high << 8 | Byte();
  }
  const std::uint8_t* Rest() const { return data_ + at_; }
  std::size_t RestSize() const { return size_ - at_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// GPS model code 0 to 5 from any byte.
inline int GpsModel(std::uint8_t byte) { return byte % 6; }

// The data library's packet-stream state as the board start leaves it, with
// the sentence list of the GPS model.
inline void StartStream(int gpsModel) {
  KvDatResetSanity(1, 1);
  KvDatResetCounters(1, 1);
  KvDatUsbSerialReset();
  KvDatNmeaSelectSentences(gpsModel);
  KvTarlokSetGpsModel(gpsModel);
}

// Whether one of two lists begins the other: the outputs of two runs that
// may stop at different places, but agree as far as both get.
inline bool OneBeginsTheOther(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  return std::equal(a.begin(), a.begin() + static_cast<long>(n), b.begin());
}

[[noreturn]] inline void PropertyBroken(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
  std::abort();
}

}  // namespace tarlok_fuzz

// A property of the code under test; when it does not hold, the target
// aborts and libFuzzer keeps the input as a finding.
#define TARLOK_FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::tarlok_fuzz::PropertyBroken(#condition, __FILE__, __LINE__))
