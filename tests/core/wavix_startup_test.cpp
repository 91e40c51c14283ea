// Tests of the core's start-up limits, the defaults and applying settings.
#include "core/wavix_startup.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/core/core_fixture.h"

namespace {

using tarlok_test::CoreTest;

// Each case pairs a screen width with the points per channel buffer and the buffers per file it
// yields. Widths 800 and 100 give a fifth of the width (160 and 20), 60000 stops at 5000, and
// widths 3 and 0 are raised to 1. The buffers per file are 4, 1, 11, 1 and 1.
TEST_F(CoreTest, LimitsFollowTheScreenWidth) {
  struct Case {
    int width, chBufPts, nbuffers;
  };
  for (const Case& c : {Case{800, 160, 4}, Case{100, 20, 1}, Case{60000, 5000, 11}, Case{3, 1, 1}, Case{0, 1, 1}}) {
    // A null work directory falls back to "."; an empty one below does too, while a real path is
    // kept as given.
    WavixInitLimits(c.width, 480, nullptr);
    EXPECT_EQ(c.chBufPts, WavixLimits.DefaultChBufPts) << c.width;
    EXPECT_EQ(c.nbuffers, WavixLimits.DefaultOutputFileNbuffers) << c.width;
    EXPECT_EQ(c.width, WavixLimits.ScreenWidth);
    EXPECT_STREQ(".", WavixLimits.WorkDirectory);
  }
  WavixInitLimits(800, 640, "");
  EXPECT_STREQ(".", WavixLimits.WorkDirectory);
  WavixInitLimits(800, 640, "/home/run");
  EXPECT_STREQ("/home/run", WavixLimits.WorkDirectory);
}

TEST_F(CoreTest, ApplyingTakesTheNearestSelectableRate) {
  // A request of 100 gets the selectable 60/0.768 = 78.125 as its true rate, while SamplingRate
  // keeps the requested 100.
  WavixSettings.SamplingRate = 100.0;
  WavixApplySettings();
  EXPECT_DOUBLE_EQ(60 / 0.768, WavixSettings.TrueSamplingRate);
  EXPECT_EQ(100.0, WavixSettings.SamplingRate);
  // A request of 1e6 takes 7500/0.768 = 9765.625, and the channel buffer is resized to 4882
  // points.
  WavixSettings.SamplingRate = 1e6;
  WavixApplySettings();
  EXPECT_DOUBLE_EQ(7500 / 0.768, WavixSettings.TrueSamplingRate);
  EXPECT_EQ(4882, WavixAcqState.ChBufPts);
  // The bare name is the part of this ini path after its directory.
  std::strcpy(WavixPaths.IniPath, "C:\\cfg\\run.ini");
  WavixApplySettings();
  EXPECT_STREQ("run.ini", WavixPaths.IniBareName);
}

TEST_F(CoreTest, AGpsCodeWithoutANameEndsTheProgramWhenApplied) {
  // Code 5 has no name, so applying turns it into -1 and "GPS UNKNOWN" and posts one message with
  // action 1.
  WavixSettings.GpsModelName = 5;
  WavixApplySettings();
  EXPECT_EQ(-1, WavixSettings.GpsModelName);
  EXPECT_STREQ("GPS UNKNOWN", WavixLayout.GpsName);
  ASSERT_EQ(1u, Messages().size());
  EXPECT_EQ("Invalid GPS model, please set GpsModelName correctly", Messages()[0].text);
  EXPECT_EQ(1, Messages()[0].action);
  // With code 6 and argument 0 no second message is posted; with code 4 and argument 1 the name
  // becomes "GARMIN".
  WavixSettings.GpsModelName = 6;
  WavixSetGpsModelName(0);
  EXPECT_EQ(1u, Messages().size());
  WavixSettings.GpsModelName = 4;
  WavixSetGpsModelName(1);
  EXPECT_STREQ("GARMIN", WavixLayout.GpsName);
}

// Does nothing; the test only compares its address with the stored callback.
void CountMessage(int, int, int, const char*) {}

// A host's start-up: the start time from the clock, the limits of its screen,
// the run state and buffer counts at their start values (arrays held before
// are released), the message function kept, and the defaults applied.
TEST_F(CoreTest, InitStartsTheCoreForAHost) {
  // Arrays, counters and the log line get stale values first so the test can see that WavixInit
  // resets them.
  Allocate();
  WavixBuffers.NextPtAnalog = 5;
  WavixAcqState.TriggerState = 2;
  WavixAcqState.BufferCounter = 9;
  std::strcpy(WavixLastLogLine, "old\n");
  // Advancing the clock by 0.789 s gives a StartMicroseconds of 789000.
  clock.clock().Advance(0.789);
  ASSERT_EQ(1, WavixInit(800, 640, nullptr, CountMessage));
  const WavixAcqStateStruct& a = WavixAcqState;
  EXPECT_EQ(static_cast<int>(tarlok_test::kMay6), a.StartSeconds);
  EXPECT_EQ(789000, a.StartMicroseconds);
  EXPECT_EQ(a.StartSeconds, a.BufferSeconds);
  EXPECT_EQ(kWavixHeaderTimeSource, a.HeaderTimeSource);
  EXPECT_EQ(160, WavixLimits.DefaultChBufPts);
  EXPECT_EQ(4, WavixLimits.DefaultOutputFileNbuffers);
  EXPECT_STREQ(".", WavixLimits.WorkDirectory);
  // The defaults applied: sizes from the default rate, not the screen.
  EXPECT_EQ(64, a.ChBufPts);
  // Buffers of 64 points take 34 packets, and 130.208333 is 100/0.768.
  EXPECT_EQ(34, a.Npackets);
  EXPECT_EQ(7, WavixLayout.Channels);
  EXPECT_EQ(9, WavixLayout.Ntraces);
  EXPECT_NEAR(130.208333, WavixSettings.TrueSamplingRate, 1e-6);
  EXPECT_EQ(-1, a.SerialKey);
  EXPECT_EQ(-1, a.Satellites);
  EXPECT_EQ(4, a.BytesPerValue);
  EXPECT_EQ(nullptr, a.Device);
  EXPECT_EQ(1, a.TriggerState);
  EXPECT_EQ(0, a.BufferCounter);
  EXPECT_EQ(nullptr, WavixBuffers.PacketBuf);
  EXPECT_EQ(nullptr, WavixBuffers.EquipBuf);
  EXPECT_EQ(0, WavixBuffers.NextPtAnalog);
  EXPECT_STREQ("Wavix Message\n", WavixLastLogLine);
  EXPECT_EQ(&CountMessage, WavixMessageCallback);
  EXPECT_TRUE(Messages().empty());
  // A null callback puts WavixDefaultMessage in its place.
  WavixInit(800, 640, ".", nullptr);
  EXPECT_EQ(&WavixDefaultMessage, WavixMessageCallback);
}

}  // namespace
