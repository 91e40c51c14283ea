// Fixture of the core tests: a fresh working directory, the virtual clock in
// the UTC time zone, no file fault rules, the host's messages cleared and the
// core's records at their defaults (as the core's start-up leaves them for a
// host with an 800 x 640 screen); and helpers that fill a buffer the way a run
// does and read a data file back with the project's reader.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/wavix_buffers.h"
#include "core/wavix_message.h"
#include "core/wavix_output.h"
#include "core/wavix_settings.h"
#include "core/wavix_startup.h"
#include "platform/files_faults.h"
#include "tests/core/host_message_double.h"
#include "tests/support/kvdat_reading.h"
#include "tests/support/test_support.h"

namespace tarlok_test {

// 2024-05-06 07:08:09 UTC.
inline constexpr double kMay6 = 1714979289.0;

inline void ResetCore() {
  WavixFreeBuffers(&WavixBuffers.PacketBuf, &WavixBuffers.SampleBuf, &WavixBuffers.ValueBuf,
                   &WavixBuffers.SerialBuf, &WavixBuffers.EquipBuf);
  std::memset(&WavixSettings, 0, sizeof WavixSettings);
  std::memset(&WavixLayout, 0, sizeof WavixLayout);
  std::memset(&WavixAcqState, 0, sizeof WavixAcqState);
  std::memset(&WavixBuffers, 0, sizeof WavixBuffers);
  std::memset(&WavixPaths, 0, sizeof WavixPaths);
  WavixAcqState.BytesPerValue = 4;
  WavixAcqState.SerialKey = -1;
  WavixAcqState.Satellites = -1;
  WavixAcqState.HeaderTimeSource = kWavixHeaderTimeSource;
  std::strcpy(WavixLastLogLine, "Wavix Message\n");
  WavixInitLimits(800, 640, ".");
  WavixDefaultSettings();
}

// Equal byte strings; otherwise the sizes and the first byte that differs
// (a data file printed whole would bury the failure).
inline ::testing::AssertionResult SameBytes(const std::string& expected, const std::string& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
  return ::testing::AssertionFailure() << "expected " << expected.size() << " bytes, got " << actual.size()
                                       << "; first difference at byte " << i;
}

// Equal record lists; otherwise the counts and the first record that differs.
inline ::testing::AssertionResult SameRecords(const std::vector<DataRecord>& expected,
                                              const std::vector<DataRecord>& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
  auto failure = ::testing::AssertionFailure() << "expected " << expected.size() << " records, got "
                                               << actual.size() << "; first difference at record " << i;
  if (i < expected.size() && i < actual.size())
    failure << " (type " << std::hex << expected[i].type << " vs " << actual[i].type << std::dec << ", "
            << expected[i].data.size() << " vs " << actual[i].data.size() << " bytes)";
  return failure;
}

class CoreTest : public ::testing::Test {
 protected:
  explicit CoreTest(double start = kMay6) : clock(start) {}
  void SetUp() override {
    pl::filefault::Clear();
    HostMessages().clear();
    ResetCore();
  }
  void TearDown() override {
    pl::filefault::Clear();
    ResetCore();
  }

  static std::vector<HostMessage>& Messages() { return HostMessages(); }

  // Settings changed the way a settings file would, then applied.
  static void UseModel(int code) {
    WavixSettings.AtodModelName = code;
    WavixSetModelLayout();
    WavixSetChannelIndices();
    WavixDefaultTitles();
    WavixApplySettings();
  }
  static void UseRate(int index) {
    WavixSettings.RateIndex = index;
    WavixRateFromIndex();
    WavixApplySettings();
  }
  static void Allocate() {
    ASSERT_EQ(1, WavixAllocBuffers(&WavixBuffers.PacketBuf, &WavixBuffers.SampleBuf, &WavixBuffers.ValueBuf,
                                   &WavixBuffers.SerialBuf, &WavixBuffers.EquipBuf));
  }

  // A completed buffer with recognisable samples (buffer number n in every
  // value), `serial` serial records (the first with no sentence at all, as
  // after an event whose sentences were refused) and `equip` equipment records.
  static void FillBuffer(int n, int serial, int equip) {
    WavixBuffersStruct& b = WavixBuffers;
    for (int i = 0; i < WavixAcqState.ChBufPts; ++i) {
      TarlokAnalogStruct& s = b.SampleBuf[i];
      s = TarlokAnalogStruct{};
      s.Sanity = i & 0xF;
      s.Digital = n & 0xF;
      s.OnBoardCount = i == 0 ? 0 : 1000 * n + i;
      for (int c = 0; c < 8; ++c) s.Channel[c] = (n << 16) | (c << 12) | i;
    }
    for (int k = 0; k < serial; ++k) {
      TarlokSerialStruct& r = b.SerialBuf[k];
      KvDatSerialInit(&r);
      r.ValidFields = 4;
      r.PpsEventNum = 100 * n + k;
      r.NmeaCount = k == 0 ? 0 : 1;
      if (k > 0) std::snprintf(r.Msg[0], sizeof r.Msg[0], "$GPZDA,%06d,06,05,2024,,*00\r\n", n);
    }
    for (int k = 0; k < equip; ++k) {
      TarlokEquipStruct& e = b.EquipBuf[k];
      e = TarlokEquipStruct{8, n & 0xFF, 1, 0x1900, 0, 0, 0};
    }
    b.NextPtAnalog = WavixAcqState.ChBufPts;
    b.NextPtSerial = serial;
    b.NextPtEquip = equip;
  }
  // What the run does after a buffer has been processed.
  static void NextBuffer() {
    ++WavixAcqState.BufferCounter;
    WavixAcqState.TotalSamples += WavixAcqState.ChBufPts;
  }

  using Record = DataRecord;
  using DataFile = DataFileContent;
  static DataFile ReadDataFile(const std::string& path) { return tarlok_test::ReadDataFile(path); }
  // The records one buffer filled by FillBuffer gives, in file order.
  static std::vector<Record> BufferRecords() {
    const WavixBuffersStruct& b = WavixBuffers;
    std::vector<Record> r;
    auto bytes = [](const void* p, int n) { return std::string(static_cast<const char*>(p), n); };
    r.push_back({kKvDatTagAnalog, bytes(b.SampleBuf, WavixAcqState.ChBufPts * 56)});
    if (b.NextPtSerial > 0) r.push_back({kKvDatTagSerial, bytes(b.SerialBuf, b.NextPtSerial * 596)});
    if (b.NextPtEquip > 0) r.push_back({kKvDatTagEquip, bytes(b.EquipBuf, b.NextPtEquip * 28)});
    return r;
  }

  ScopedTimeZone zone{"UTC0"};
  ScopedTempDir dir;
  ScopedVirtualClock clock;
};

}  // namespace tarlok_test
