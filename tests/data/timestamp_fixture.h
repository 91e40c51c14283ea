// Test fixture of the timestamp engine: the data library as the board open
// and start leave it (GPS model, sentence list, sample period, decoder
// counters, serial ring, run state), in a scratch directory for "KVDAT.ERR",
// with builders for DATA packets whose halves carry chosen PPS fields and
// for the STATUS packets of a serial text.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/data_internal.h"
#include "data/kvdat_acqrun.h"
#include "data/kvdat_nmea.h"
#include "data/kvdat_packet.h"
#include "data/kvdat_serial_ring.h"
#include "tests/data/board_stream.h"
#include "tests/support/test_support.h"

namespace ts_test {

// The PPS fields of one data half.
struct Half {
  int toggle = 0;
  int gga = 0;
  int obc = 0;  // on-board count, 16 bits
};

// A DATA packet of two halves numbered 2j and 2j + 1; channel c of half h
// holds the value 100 * h + c.
inline TarlokPacket DataPacket(const Half& first, const Half& second, int j = 0) {
  TarlokPacket p = {};
  const Half halves[2] = {first, second};
  for (int h = 0; h < 2; ++h) {
    unsigned char* half = p.Bytes + 32 * h;
    half[0] = static_cast<unsigned char>((2 * j + h) & 0x0F);
    half[1] = static_cast<unsigned char>(halves[h].toggle);
    half[3] = static_cast<unsigned char>(halves[h].gga);
    for (int b = 0; b < 4; ++b)
      half[4 + b] = static_cast<unsigned char>((halves[h].obc >> (12 - 4 * b)) & 0xF);
    for (int c = 0; c < 8; ++c) {
      const int v = 100 * h + c;
      for (int bit = 0; bit < 24; ++bit) {
        if ((v >> (23 - bit)) & 1)
          half[8 + bit] = static_cast<unsigned char>(half[8 + bit] | (1 << c));
      }
    }
  }
  return p;
}

// The STATUS packets of a serial text, cut into 63-character pieces, the last
// one padded.
inline std::vector<TarlokPacket> StatusPackets(const std::string& text) {
  tarlok_test::BoardStream stream;
  stream.Text(text);
  stream.Flush();
  std::vector<TarlokPacket> out(stream.Count());
  for (unsigned i = 0; i < stream.Count(); ++i) std::memcpy(out[i].Bytes, stream.Packets(i), 64);
  return out;
}

// The RMC and GGA of UTC second hhmmss of 2021-07-04, the RMC keyed with the
// event byte and block temperature given.
inline std::string GarminSecond(const std::string& hhmmss, unsigned char event,
                                unsigned char tempHi = 0x19) {
  const std::string rmc = tarlok_test::Sentence(
      "GPRMC", "," + hhmmss + ".00,A,4807.038,N,01131.000,E,000.0,000.0,040721,003.1,W",
      tarlok_test::Block(event, tempHi));
  return rmc + tarlok_test::Sentence(
                   "GPGGA", "," + hhmmss + ".00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
}

class EngineTest : public testing::Test {
 protected:
  // period: seconds per sample; gps: the GPS model code.
  explicit EngineTest(double period = 0.001, int gps = 4) {
    KvTarlokSetGpsModel(gps);
    KvDatNmeaSelectSentences(gps);
    KvTarlokSetSamplePeriod(period);
    KvDatResetSanity(1, 1);
    KvDatResetCounters(1, 1);
    // As after the run's first PPS, which the decoder takes as its base.
    kvdat::PpsCountBase = 0;
    KvDatUsbSerialReset();
    EXPECT_EQ(KvTarlokAcqRunInit(), 1);
  }
  ~EngineTest() override { KvTarlokAcqRunFree(); }

  tarlok_test::ScopedTempDir dir_;
  tarlok_test::ScopedVirtualClock clock_{1625402118.0};
  KvTarlokAcqRunStruct& run = KvTarlokAcqRun;
};

}  // namespace ts_test
