// Tests of the data library's run state: start and end of a run, the record
// initialisers and the text form of a timestamp point.
#include "data/kvdat_acqrun.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/alloc_faults.h"
#include "tests/support/test_support.h"

namespace {

using tarlok_test::ScopedVirtualClock;

// Every test here shares the one global run state through the reference run. TearDown therefore
// turns allocation faults off and frees the run, so the next test starts clean.
class AcqRunTest : public ::testing::Test {
 protected:
  void TearDown() override {
    tarlok_test::FailNothrowArrayAllocation(0);
    KvTarlokAcqRunFree();
  }
  KvTarlokAcqRunStruct& run = KvTarlokAcqRun;
};

// Prints one point into an in-memory stream and returns the text; the print's own return value
// comes back through result. The stream is closed before text and size are used, because
// open_memstream updates them only on flush or close.
std::string Printed(const TarlokTimestampStruct* point, int withHeader, int* result) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  *result = KvDatTimestampPrint(out, point, withHeader);
  std::fclose(out);
  std::string s(text, size);
  std::free(text);
  return s;
}

TEST(KvTarlokMessageText, IsTheFirstFieldOfTheRunState) {
  // The message text sits at offset 0 of the run state, and the accessor returns that same array.
  EXPECT_EQ(0u, offsetof(KvTarlokAcqRunStruct, KvTarlokMessageText));
  EXPECT_EQ(KvTarlokAcqRun.KvTarlokMessageText, KvTarlokMessageText());
  // A fresh process is needed because the other tests in this file leave text in the shared state.
  TARLOK_EXPECT_IN_FRESH_PROCESS([] { EXPECT_STREQ("", KvTarlokMessageText()); });  // at the start
}

TEST(KvTarlokMessageText, EachLineReplacesTheOneBeforeAndIsBounded) {
  KvTarlokMessageFormat("Packet %lu is Unknown!!!", static_cast<unsigned long>(7));
  EXPECT_STREQ("Packet 7 is Unknown!!!", KvTarlokMessageText());
  KvTarlokMessageSet("short");
  EXPECT_STREQ("short", KvTarlokMessageText());

  const std::string longText(400, 'x');
  KvTarlokMessageFormat("%s", longText.c_str());
  // Text is cut to 255 characters, whether it is formatted or set directly.
  EXPECT_EQ(std::string(255, 'x'), KvTarlokMessageText());
  KvTarlokMessageSet(longText.c_str());
  EXPECT_EQ(std::string(255, 'x'), KvTarlokMessageText());

  // Outside text is never a format; an argument may be the text itself.
  KvTarlokMessageSet("100% %s %n");
  EXPECT_STREQ("100% %s %n", KvTarlokMessageText());
  // The current text is passed as its own argument. The bracketed copy shows that the argument was
  // taken whole before the new text replaced it.
  KvTarlokMessageFormat("[%s]", KvTarlokMessageText());
  EXPECT_STREQ("[100% %s %n]", KvTarlokMessageText());
  KvTarlokMessageSet(nullptr);
  EXPECT_STREQ("", KvTarlokMessageText());
}

TEST_F(AcqRunTest, TicksPerSampleFollowTheStoredPeriod) {
  ScopedVirtualClock clock;
  struct Case {
    double period;
    int ticks;
  };
  // Ticks per sample are the period times 1,250,000. 0.001 s gives 1250, and 19.53125 Hz is 0.0512
  // s, giving 64000. 130.2083 Hz is 0.00768 s, giving 9600, and 9765.625 Hz is 0.0001024 s, giving
  // 128.
  const Case kCases[] = {
      {0.001, 1250}, {0.0512, 64000}, {1.0 / 19.53125, 64000}, {1.0 / 130.20833333333334, 9600}, {1.0 / 9765.625, 128},
  };
  for (const Case& c : kCases) {
    KvTarlokSetSamplePeriod(c.period);
    ASSERT_EQ(KvTarlokAcqRunInit(), 1);
    EXPECT_EQ(run.TicksPerSample, c.ticks) << c.period;
    // The period is kept exactly as set, to the last bit of the double.
    EXPECT_EQ(run.SamplePeriod, c.period);
  }
}

TEST_F(AcqRunTest, InitResetsTheRunAndReadsThePcClock) {
  ScopedVirtualClock clock(1612787696.789);
  KvTarlokSetSamplePeriod(0.0512);
  run.GpsModel = 4;
  // Leave traces of an earlier run everywhere.
  run.SamplePacketWrite = run.SamplePacketOutput = run.SamplePacketFill = 7;
  run.SamplePacketHeld = run.SamplePacketFilled = 7;
  run.StatusPacketWrite = run.StatusPacketRead = run.StatusPacketHeld = 7;
  run.StatusCount = run.StatusWrite = run.StatusRead = 7;
  for (KvTarlokTsRing* ring : {&run.SampleTsRing, &run.StatusTsRing, &run.CombinedTsRing}) {
    ring->Write = ring->Read = ring->Count = 7;
    // Index 999 reaches deep into each ring, so a reset that cleared only the front entries would
    // be caught.
    ring->Points[999].Valid = 5;
    ring->Points[0].PpsCount = 3;
  }
  run.TsLeft.Valid = run.TsRight.Valid = 5;
  run.ValidPoints = 2;
  run.OutputSample = run.SampleNumber = run.PrevGGA = run.PrevToggle = run.PrevObc = run.LastPointPps = 7;
  run.TsGroupCount = 3;
  run.TsGroupKey = 12;
  std::strcpy(run.TsGroupLines[6], "$GPRMC");
  TarlokColumnStruct column;
  // SampleData points at a stack column, so Init must drop the pointer without releasing it.
  run.SampleData = &column;
  run.SampleDataMax = run.SampleDataCount = 1;

  ASSERT_EQ(KvTarlokAcqRunInit(), 1);

  EXPECT_NE(run.SamplePacketArray, nullptr);
  EXPECT_NE(run.StatusPacketArray, nullptr);
  EXPECT_NE(run.StatusArray, nullptr);
  for (int v : {run.SamplePacketWrite, run.SamplePacketOutput, run.SamplePacketFill, run.SamplePacketHeld,
                run.SamplePacketFilled, run.StatusPacketWrite, run.StatusPacketRead, run.StatusPacketHeld,
                run.StatusCount, run.StatusWrite, run.StatusRead, run.ValidPoints, run.OutputSample,
                run.SampleNumber, run.PrevGGA, run.PrevToggle, run.PrevObc, run.LastPointPps, run.TsGroupCount,
                run.SampleDataMax, run.SampleDataCount}) {
    EXPECT_EQ(v, 0);
  }
  // The group key resets to -1, not 0. In all three rings every point gets Valid 0 and PpsCount
  // -1, the same values the timestamp initialiser gives.
  EXPECT_EQ(run.TsGroupKey, -1);
  EXPECT_EQ(run.SampleData, nullptr);
  for (const KvTarlokTsRing* ring : {&run.SampleTsRing, &run.StatusTsRing, &run.CombinedTsRing}) {
    EXPECT_EQ(ring->Write + ring->Read + ring->Count, 0);
    // ASSERT stops at the first bad point instead of reporting every entry of a ring.
    for (const TarlokTimestampStruct& p : ring->Points) {
      ASSERT_EQ(p.Valid, 0);
      ASSERT_EQ(p.PpsCount, -1);
    }
  }
  EXPECT_EQ(run.TsLeft.Valid, 0);
  EXPECT_EQ(run.TsRight.PpsCount, -1);
  EXPECT_EQ(run.TsGroupLines[6][0], '\0');
  // The PC clock in UTC, to the millisecond it gives.
  EXPECT_NEAR(run.PcStartTime, 1612787696.789, 1e-6);
  // What the open stored stays.
  EXPECT_EQ(run.SamplePeriod, 0.0512);
  EXPECT_EQ(run.GpsModel, 4);
}

TEST_F(AcqRunTest, FreeReleasesTheStoresAndForgetsTheOutput) {
  ScopedVirtualClock clock;
  EXPECT_EQ(KvTarlokAcqRunFree(), 1);  // nothing allocated yet
  ASSERT_EQ(KvTarlokAcqRunInit(), 1);
  TarlokStatusStruct status[2];
  // StatusOut points at the test's stack array, so Free must clear the pointer and both counts
  // without releasing it.
  run.StatusOut = status;
  run.StatusOutMax = 2;
  run.StatusOutCount = 1;
  EXPECT_EQ(KvTarlokAcqRunFree(), 1);
  EXPECT_EQ(run.SamplePacketArray, nullptr);
  EXPECT_EQ(run.StatusPacketArray, nullptr);
  EXPECT_EQ(run.StatusArray, nullptr);
  EXPECT_EQ(run.StatusOut, nullptr);
  EXPECT_EQ(run.StatusOutMax + run.StatusOutCount, 0);
  EXPECT_EQ(KvTarlokAcqRunFree(), 1);  // twice is harmless
}

// A start after a failed stop (no free in between) releases the stores of the
// earlier run before it allocates new ones: memory in use does not grow.
TEST_F(AcqRunTest, RestartWithoutFreeDoesNotLeak) {
  ScopedVirtualClock clock;
  ASSERT_EQ(KvTarlokAcqRunInit(), 1);
  // The baseline is taken after one start, so it already holds one run's stores. Twenty more
  // starts must leave the heap within 64 KiB of it.
  const std::size_t before = tarlok_test::HeapBytesInUse();
  for (int i = 0; i < 20; ++i) ASSERT_EQ(KvTarlokAcqRunInit(), 1);
  const std::size_t after = tarlok_test::HeapBytesInUse();
  // One run's stores are well over a megabyte; allow for allocator noise only.
  EXPECT_LT(after, before + 64 * 1024) << before << " -> " << after;
}

TEST_F(AcqRunTest, AllocationFailureNamesTheStoreAndKeepsTheEarlierOnes) {
  ScopedVirtualClock clock;
  struct Case {
    int failAt;
    const char* message;
  };
  // The stores are allocated in this order, so failing the nth allocation keeps only the stores
  // before it. Failing at 2 keeps SamplePacketArray and leaves the other two null.
  const Case kCases[] = {
      {1, "KvTarlokAcqRunInit could not allocate SamplePacketArray\n"},
      {2, "KvTarlokAcqRunInit could not allocate StatusPacketArray\n"},
      {3, "KvTarlokAcqRunInit could not allocate StatusArray\n"},
  };
  for (const Case& c : kCases) {
    // The message is cleared first, so the text checked can only come from this failed start.
    KvTarlokMessageSet("");
    tarlok_test::FailNothrowArrayAllocation(c.failAt);
    EXPECT_EQ(KvTarlokAcqRunInit(), 0) << c.failAt;
    EXPECT_STREQ(KvTarlokMessageText(), c.message);
    EXPECT_EQ(run.SamplePacketArray != nullptr, c.failAt > 1);
    EXPECT_EQ(run.StatusPacketArray != nullptr, c.failAt > 2);
    EXPECT_EQ(run.StatusArray, nullptr);
    // The next start releases what was left and works (the sanitizer build
    // reports any store that was lost on the way).
    tarlok_test::FailNothrowArrayAllocation(0);
    EXPECT_EQ(KvTarlokAcqRunInit(), 1);
    EXPECT_NE(run.StatusArray, nullptr);
    EXPECT_EQ(KvTarlokAcqRunFree(), 1);
  }
}

TEST(AcqRunRecords, InitialisersSetTheirInitialValues) {
  EXPECT_EQ(KvDatTimestampInit(nullptr), 0);
  EXPECT_EQ(KvDatColumnInit(nullptr), 0);
  EXPECT_EQ(KvDatStatusRecordInit(nullptr), 0);

  TarlokTimestampStruct p;
  // The 0x5A fill means every field checked below must have been set by the initialiser, not left
  // over in memory.
  std::memset(&p, 0x5A, sizeof p);
  ASSERT_EQ(KvDatTimestampInit(&p), 1);
  EXPECT_EQ(p.Valid, 0);
  EXPECT_EQ(p.PpsCount, -1);
  EXPECT_EQ(p.Sample, 0);
  EXPECT_EQ(p.TotalTime + p.PpsTime + p.ExtraSec, 0.0);
  EXPECT_EQ(p.ObcCount + p.Sat + p.Ysrc + p.Hsrc, 0);
  EXPECT_EQ(p.Pwr, 9);
  EXPECT_EQ(p.Temp, 0xFFFF);

  TarlokColumnStruct c;
  std::memset(&c, 0x5A, sizeof c);
  ASSERT_EQ(KvDatColumnInit(&c), 1);
  EXPECT_EQ(c.Reserved, -1);
  EXPECT_EQ(c.Sample, -1);
  for (int v : c.Channel) EXPECT_EQ(v, 0);
  EXPECT_EQ(c.Digital + c.Sanity + c.Toggle + c.GGA, 0);
  EXPECT_EQ(c.OnBoardCount, 0);
  EXPECT_EQ(c.SampleTime, -12345.0);

  TarlokStatusStruct s;
  std::memset(&s, 0x5A, sizeof s);
  ASSERT_EQ(KvDatStatusRecordInit(&s), 1);
  EXPECT_EQ(s.PpsCount, -1);
  EXPECT_EQ(s.Sample, -1);
  EXPECT_EQ(s.VoltageGood, 9);
  EXPECT_EQ(s.DramFlags, -1);
  EXPECT_EQ(s.RawTemp, 0xFFFF);
  EXPECT_EQ(s.Nmea.Time, -12345.0);
  EXPECT_EQ(s.Nmea.Satellites, 0);
  EXPECT_EQ(s.NmeaCount, 0);
  for (const auto& line : s.Sentences) {
    for (char ch : line) ASSERT_EQ(ch, '\0');
  }
}

TEST(AcqRunRecords, TimestampPrintWritesOneTableLine) {
  TarlokTimestampStruct p;
  KvDatTimestampInit(&p);
  int result = 0;
  // Without the header only the data line is printed. The two times have six decimals, ObcCount is
  // shown as 0x with eight hex digits, and Temp as 0x with four.
  EXPECT_EQ(Printed(&p, 0, &result),
            "        -1          0            0.000000      0.000000  0x00000000   0   0   0    9  0xFFFF\n");
  EXPECT_EQ(result, 1);

  p.PpsCount = 7;
  p.Sample = 123456;
  p.TotalTime = 1612787697.0025;
  p.ExtraSec = 0.0025;
  p.ObcCount = 3125;
  p.Sat = 8;
  p.Ysrc = 0;
  p.Hsrc = 1;
  p.Pwr = 1;
  p.Temp = 0x1900;
  // ObcCount 3125 is 0xC35, printed as 0x00000C35. TotalTime 1612787697.0025 shows its fraction as
  // .002500.
  EXPECT_EQ(Printed(&p, 1, &result),
            "  PpsCount     Sample       TotalTime          ExtraSec   ObcCount  Sat Ysrc Hsrc Pwr  Temp\n"
            "         7     123456   1612787697.002500      0.002500  0x00000C35   8   0   1    1  0x1900\n");
  EXPECT_EQ(result, 1);

  // A null point or a null stream prints nothing and returns 0.
  EXPECT_EQ(Printed(nullptr, 1, &result), "");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(KvDatTimestampPrint(nullptr, &p, 1), 0);
}

}  // namespace
