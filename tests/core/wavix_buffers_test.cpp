// Tests of buffer sizing and allocation: the derived sizes at every
// selectable rate, for each model and GPS model, sizes that would overflow,
// the arrays and their initial records, and every failed allocation.
#include "core/wavix_buffers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "tests/core/core_fixture.h"
#include "tests/support/alloc_faults.h"

namespace {

using tarlok_test::CoreTest;

struct RateSizes {
  int index;
  int chBufPts;
  double bufferTime;
  int pollMs;
};

// The eleven selectable rates (19.53125 Hz to 9765.625 Hz).
const RateSizes kRates[] = {
    {3, 8, 0.4096, 81},        {4, 16, 0.49152, 98},     {5, 18, 0.4608, 92},
    {6, 32, 0.49152, 98},      {7, 38, 0.4864, 97},      {8, 64, 0.49152, 98},
    {9, 324, 0.497664, 99},    {10, 650, 0.4992, 99},    {11, 1302, 0.499968, 99},
    {12, 2440, 0.499712, 99},  {13, 4882, 0.4999168, 99},
};

class SizesTest : public CoreTest, public ::testing::WithParamInterface<RateSizes> {};

TEST_P(SizesTest, FollowTheRate) {
  const RateSizes& r = GetParam();
  UseRate(r.index);
  const WavixAcqStateStruct& a = WavixAcqState;
  EXPECT_EQ(r.chBufPts, a.ChBufPts);
  EXPECT_NEAR(r.bufferTime, a.BufferTime, 1e-9);
  EXPECT_EQ(r.pollMs, a.PollMs);
  EXPECT_EQ(r.chBufPts / 2 + 2, a.Npackets);  // PcTime
  EXPECT_EQ(7 * r.chBufPts, a.Nvalues);
  EXPECT_EQ(28 * r.chBufPts, a.AcqBufBytes);
  EXPECT_EQ(2, a.NgpsValues);
  EXPECT_EQ(1192, a.SerBufBytes);
  UseModel(24);
  EXPECT_EQ(11 * r.chBufPts, WavixAcqState.Nvalues);
  EXPECT_EQ(44 * r.chBufPts, WavixAcqState.AcqBufBytes);
}

INSTANTIATE_TEST_SUITE_P(Rates, SizesTest, ::testing::ValuesIn(kRates),
                         [](const auto& i) { return "Index" + std::to_string(i.param.index); });

TEST_F(CoreTest, PacketsPerBufferLeaveRoomForTheGpsText) {
  const std::pair<int, int> extra[] = {{0, 0}, {1, 3}, {2, 4}, {3, 2}, {4, 4}, {5, 4}, {9, 4}, {-1, 4}};
  for (const auto& [gps, packets] : extra) {
    WavixSettings.GpsModelName = gps;
    WavixComputeSizes();
    EXPECT_EQ(32 + packets, WavixAcqState.Npackets) << gps;
  }
}

TEST_F(CoreTest, ReportedSizesOfTheDefaults) {
  // Header area, 4 analog records of 64 samples, the end record, and for the
  // 2 seconds the file spans a serial and an equipment record each.
  EXPECT_EQ(4096 + 4 * (16 + 56 * 64) + 16 + 2 * (16 + 596 + 16 + 28), WavixAcqState.OutputFileSize);
  WavixSettings.GpsModelName = 0;  // no serial text
  WavixComputeSizes();
  EXPECT_EQ(4096 + 4 * (16 + 56 * 64) + 16, WavixAcqState.OutputFileSize);
  EXPECT_EQ(3, WavixAcqState.TriggerTimeToSave);
  WavixSettings.TrueSamplingRate = 0.0;
  WavixComputeSizes();
  EXPECT_EQ(0, WavixAcqState.ChBufPts);
  EXPECT_EQ(0.0, WavixAcqState.BufferTime);
  EXPECT_EQ(2, WavixAcqState.NgpsValues);
}

// Products that do not fit 32 bits are held at the largest value that does,
// never wrapped into small or negative sizes.
TEST_F(CoreTest, SizesThatWouldOverflowAreHeldAtTheLimit) {
  UseRate(13);
  WavixSettings.OutputFileNbuffers = 2000000000;
  WavixSettings.TriggerFilesToSave = 2000000000;
  WavixComputeSizes();
  EXPECT_EQ(std::numeric_limits<int>::max(), WavixAcqState.OutputFileSize);
  EXPECT_EQ(std::numeric_limits<int>::max(), WavixAcqState.TriggerTimeToSave);
  EXPECT_EQ(4882, WavixAcqState.ChBufPts);
}

TEST_F(CoreTest, AllocationGivesInitialisedRecords) {
  WavixAcqState.SerialKey = 12;
  UseRate(13);
  Allocate();
  const WavixBuffersStruct& b = WavixBuffers;
  ASSERT_NE(nullptr, b.PacketBuf);
  ASSERT_NE(nullptr, b.SampleBuf);
  ASSERT_NE(nullptr, b.ValueBuf);
  EXPECT_EQ(-1, WavixAcqState.SerialKey);
  for (int i = 0; i < WavixAcqState.NgpsValues; ++i) {
    const TarlokSerialStruct zero{};
    EXPECT_EQ(0, std::memcmp(&zero, &b.SerialBuf[i], sizeof zero)) << i;
    TarlokEquipStruct unknown;
    KvDatEquipInit(&unknown);
    EXPECT_EQ(0, std::memcmp(&unknown, &b.EquipBuf[i], sizeof unknown)) << i;
  }
  // The arrays are as long as the sizes say (ASan would catch a short one).
  b.PacketBuf[WavixAcqState.Npackets - 1].Bytes[63] = 1;
  b.SampleBuf[WavixAcqState.ChBufPts - 1].Channel[7] = 1;
  b.ValueBuf[WavixAcqState.Nvalues - 1] = 1;

  // A second allocation releases the first arrays itself.
  const std::size_t held = tarlok_test::HeapBytesInUse();
  for (int i = 0; i < 20; ++i) Allocate();
  EXPECT_LT(tarlok_test::HeapBytesInUse(), held + 4096);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(1, WavixFreeBuffers(&WavixBuffers.PacketBuf, &WavixBuffers.SampleBuf, &WavixBuffers.ValueBuf,
                                  &WavixBuffers.SerialBuf, &WavixBuffers.EquipBuf));
    EXPECT_EQ(nullptr, b.PacketBuf);
    EXPECT_EQ(nullptr, b.EquipBuf);
  }
}

TEST_F(CoreTest, EachFailedAllocationSendsItsMessage) {
  const char* const messages[] = {
      "Unable to malloc TARL04 usb packet array",         "Unable to malloc TARL04 data structure and buffer",
      "Unable to malloc TARL04 data structure and buffer", "Unable to malloc GPS data structure and buffer",
      "Unable to malloc equipment data structure",
  };
  for (int step = 1; step <= 5; ++step) {
    Messages().clear();
    tarlok_test::FailNothrowArrayAllocation(step);
    EXPECT_EQ(0, WavixAllocBuffers(&WavixBuffers.PacketBuf, &WavixBuffers.SampleBuf, &WavixBuffers.ValueBuf,
                                   &WavixBuffers.SerialBuf, &WavixBuffers.EquipBuf));
    tarlok_test::FailNothrowArrayAllocation(0);
    ASSERT_EQ(1u, Messages().size()) << step;
    EXPECT_EQ(messages[step - 1], Messages()[0].text);
    EXPECT_EQ((std::vector<int>{2, 1, 1}),
              (std::vector<int>{Messages()[0].level, Messages()[0].display, Messages()[0].action}));
    EXPECT_EQ(step > 1, WavixBuffers.PacketBuf != nullptr) << step;
    EXPECT_EQ(nullptr, WavixBuffers.EquipBuf);
  }
}

}  // namespace
