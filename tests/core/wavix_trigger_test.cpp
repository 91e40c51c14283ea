// Tests of the trigger: the threshold window, the countdown of files that a
// trigger saves, and, on the simulated board under the virtual clock, the
// digital level and edge triggers with the board's trigger output line and a
// threshold trigger by a burst of the signal.
#include "core/wavix_trigger.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/core/run_fixture.h"

namespace {

using tarlok_test::CoreTest;
using tarlok_test::RunTest;

// Column c of the value array := v (every sample).
void FillColumn(int c, int v) {
  for (int i = 0; i < WavixAcqState.ChBufPts; ++i) WavixBuffers.ValueBuf[i * WavixLayout.Channels + c] = v;
}
void SetValue(int sample, int c, int v) { WavixBuffers.ValueBuf[sample * WavixLayout.Channels + c] = v; }

int ThresholdMessages() {
  int n = 0;
  for (const auto& m : tarlok_test::HostMessages())
    if (m.text == "Amplitude exceeds threshold\n" && m.level == 0 && m.display == 1 && m.action == 0) ++n;
  return n;
}

TEST_F(CoreTest, TheThresholdWindowLiesAroundTheBufferMean) {
  struct Case {
    const char* name;
    int threshold;
    int base;                    // every value of columns 0 and 1
    int outlier, pair;           // samples 1 and 2 of the checked column
    int column;                  // the column with the outliers
    int low, high;               // its window
    bool trigger;
  };
  const Case cases[] = {
      // A mean of 0 is 0x800000 in offset binary.
      {"inside", 0x400000, 0, -0x300000, 0x300000, 0, 0x400000, 0xC00000, false},
      {"outside", 0x400000, 0, -0x500000, 0x500000, 0, 0x400000, 0xC00000, true},
      // Threshold 0: anything that differs from the truncated mean.
      {"zero", 0, 7, 8, 7, 0, 0x800007, 0x800007, true},
      {"flat", 0, 7, 7, 7, 0, 0x800007, 0x800007, false},
      // Near the top the window is held at 0xFFFFFF: nothing lies above it.
      {"top", 0x400000, 0x7F0000, 0x7FFFFF, 0x7E0001, 0, 0xBF0000, 0xFFFFFF, false},
      // At the bottom it is held at 0; a value on an end is inside.
      {"bottom", 0x400000, -0x7F0000, -0x800000, -0x7E0000, 0, 0, 0x410000, false},
      // Column 1 is not armed.
      {"unarmed", 0, 0, 5, 0, 1, 0x800000, 0x800000, false},
      // The digital column (4 on the default four-channel model) takes no
      // part, armed or not.
      {"digital", 0, 0, 5, 0, 4, 0x800000, 0x800000, false},
  };
  Allocate();
  WavixSettings.TriggerType = kWavixTriggerThreshold;
  WavixSettings.ChannelTrigger[1] = 0;
  ASSERT_EQ(4, WavixLayout.DgtlColumn);
  WavixSettings.ChannelTrigger[WavixLayout.DgtlColumn] = 1;
  for (const Case& c : cases) {
    Messages().clear();
    WavixSettings.TriggerThreshold = c.threshold;
    WavixResetTrigger();
    for (int col = 0; col < WavixLayout.Channels; ++col) FillColumn(col, 0);
    FillColumn(0, c.base);
    FillColumn(1, c.base);
    SetValue(1, c.column, c.outlier);
    SetValue(2, c.column, c.pair);
    int low = -1, high = -1;
    ASSERT_EQ(1, WavixThresholdWindow(c.column, &low, &high)) << c.name;
    EXPECT_EQ(c.low, low) << c.name;
    EXPECT_EQ(c.high, high) << c.name;
    EXPECT_EQ(c.trigger ? 1 : 0, WavixCheckTrigger()) << c.name;
    EXPECT_EQ(c.trigger ? 1 : 0, ThresholdMessages()) << c.name;
  }
  EXPECT_EQ(0, WavixThresholdWindow(WavixLayout.Channels, nullptr, nullptr));
}

struct Countdown {
  const char* name;
  int type;
  int save;                // "TriggerActionSave"
  const char* conditions;  // per buffer: 'T' a value outside the window, '.' none
  const char* kept;        // per buffer: K kept, D dropped
};

void PrintTo(const Countdown& c, std::ostream* os) { *os << c.name; }

class CountdownTest : public CoreTest, public ::testing::WithParamInterface<Countdown> {};

// Files of 3 buffers, 2 files saved per trigger; naming None counts buffers
// into files as the saving does.
TEST_P(CountdownTest, KeepsTheBuffersOfTheFilesATriggerSaves) {
  const Countdown& p = GetParam();
  KvTarlokOutputByte = 0;
  WavixSettings.DisplayInfo = 0;
  WavixSettings.OutputFileNaming = kWavixNamingNone;
  WavixSettings.OutputFileNbuffers = 3;
  WavixSettings.TriggerFilesToSave = 2;
  WavixSettings.TriggerType = p.type;
  WavixSettings.TriggerActionSave = p.save;
  WavixSettings.TriggerActionSignal = 1;
  WavixSettings.TriggerLineToSignal = 2;
  WavixSettings.TriggerThreshold = 1000;
  WavixApplySettings();
  Allocate();
  WavixResetTrigger();
  std::string kept;
  std::vector<std::string> discarded;
  for (const char* c = p.conditions; *c; ++c) {
    FillBuffer(0, 0, 0);
    for (int col = 0; col < WavixLayout.Channels; ++col) FillColumn(col, 0);
    if (*c == 'T') SetValue(5, 2, 5000);
    Messages().clear();
    const bool keep = WavixCheckTrigger() != 0;
    kept += keep ? 'K' : 'D';
    if (keep) WavixProcessTriggeredBuffer();
    else WavixTriggerSignalOff();
    // The output line is high exactly while buffers are kept, and only with a
    // trigger type.
    EXPECT_EQ(keep && p.type != kWavixTriggerNone ? 4 : 0, KvTarlokOutputByte & 0x0F) << kept;
    for (const auto& m : Messages())
      if (m.text.find("discarded") != std::string::npos) discarded.push_back(m.text);
    NextBuffer();
  }
  EXPECT_EQ(p.kept, kept);
  // With saving off every kept buffer is logged as discarded, by number.
  std::vector<std::string> expected;
  if (!p.save)
    for (int n = 0; p.kept[n]; ++n)
      if (p.kept[n] == 'K') expected.push_back("Buffer[0000000" + std::to_string(n) + "] discarded\n");
  EXPECT_EQ(expected, discarded);
}

const Countdown kCountdowns[] = {
    {"OneTrigger", kWavixTriggerThreshold, 1, "T.........", "KKKKKKDDDD"},
    // A trigger in the fifth buffer, during the second file: that file and
    // two more.
    {"TriggerWhileSaving", kWavixTriggerThreshold, 1, "T...T........", "KKKKKKKKKKKKD"},
    // The first check after the countdown re-arms and may trigger at once.
    {"TriggerAtTheEnd", kWavixTriggerThreshold, 1, "T.....T......", "KKKKKKKKKKKKD"},
    {"SavingOff", kWavixTriggerThreshold, 0, "T.........", "KKKKKKDDDD"},
    {"None", kWavixTriggerNone, 1, "T...", "KKKK"},
};
INSTANTIATE_TEST_SUITE_P(Triggers, CountdownTest, ::testing::ValuesIn(kCountdowns),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CoreTest, AnUnknownTypeOrLineDropsEveryBuffer) {
  Allocate();
  WavixSettings.TriggerType = 9;
  EXPECT_EQ(0, WavixCheckTrigger());
  ASSERT_EQ(1u, Messages().size());
  EXPECT_EQ("Unknown trigger type", Messages()[0].text);
  EXPECT_EQ(3, Messages()[0].action);
  Messages().clear();
  for (int type : {kWavixTriggerDigitalLevel, kWavixTriggerDigitalEdge}) {
    WavixSettings.TriggerType = type;
    WavixSettings.TriggerDigitalLevelLine = WavixSettings.TriggerDigitalEdgeLine = 4;
    WavixResetTrigger();
    const int state = WavixAcqState.TriggerState;
    WavixAcqState.FilesLeft = 2;
    EXPECT_EQ(0, WavixCheckTrigger()) << type;
    EXPECT_EQ(state, WavixAcqState.TriggerState);
    EXPECT_EQ(2, WavixAcqState.FilesLeft);
  }
  EXPECT_TRUE(Messages().empty());
}

// The value helpers no host uses: bits of a value, and a value on or beyond
// an end counted as outside.
TEST_F(CoreTest, ValueHelpers) {
  Allocate();
  FillColumn(0, 0);
  SetValue(1, 0, 6);
  const int index = WavixLayout.Channels;
  EXPECT_EQ(1, WavixTestValueBits(index, 2));
  EXPECT_EQ(0, WavixTestValueBits(index, 1));
  EXPECT_EQ(1, WavixValueOutside(index, 0x800000, 0x800006));
  EXPECT_EQ(0, WavixValueOutside(index, 0x800005, 0x800007));
  EXPECT_EQ(0, WavixTestValueBits(WavixAcqState.Nvalues, -1));
}

// Buffers of 0.49 s checked at about 0.5, 1.0, 1.5, 2.0, 2.5 s ... of the
// board's timeline (each within a tenth of a second after its end); the
// input schedules change between the checks.
class BoardTriggerTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    WavixSettings.OutputFileNaming = kWavixNamingNone;
    WavixSettings.OutputFileNbuffers = 2;
    WavixSettings.TriggerFilesToSave = 1;
  }
};

struct LevelCase {
  const char* name;
  const char* board;  // the input line's schedule
  int level;          // "TriggerActiveLevel"
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class LevelTest : public BoardTriggerTest, public ::testing::WithParamInterface<LevelCase> {};

// Line 1 is at its active level from 2.2 to 3.2 s only.
TEST_P(LevelTest, KeepsBuffersWhileTheLineIsActiveAndAFileAfter) {
  AddBoard(GetParam().board);
  WavixSettings.TriggerType = kWavixTriggerDigitalLevel;
  WavixSettings.TriggerDigitalLevelLine = 1;
  WavixSettings.TriggerActiveLevel = GetParam().level;
  Settle();
  ASSERT_TRUE(Start());
  ASSERT_EQ(1, Run(10));
  // The second active buffer triggers again during saving: one file more.
  EXPECT_EQ("DDDDKKKKDD", KeptPattern());
}

const LevelCase kLevelCases[] = {
    {"High", "dinputs=2.2:2/3.2:0", 1},
    {"Low", "inputs=2,dinputs=2.2:0/3.2:2", 0},
};
INSTANTIATE_TEST_SUITE_P(Level, LevelTest, ::testing::ValuesIn(kLevelCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct EdgeCase {
  const char* name;
  const char* board;  // the input line's schedule
  int edge;           // "TriggerActiveEdge"
  int latch;
  std::vector<int> lines;  // the output lines as they changed
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class EdgeTest : public BoardTriggerTest, public ::testing::WithParamInterface<EdgeCase> {};

// The line is active at the start: buffers are dropped until it has been
// seen inactive, then until it is active again. A second edge comes after
// the line went inactive in the last buffer of the last file, and the very
// next buffer is an edge again. The trigger output line 3 follows the kept
// buffers, or stays high with the latch.
TEST_P(EdgeTest, CountsOnlyAfterTheLineWasInactive) {
  AddBoard(GetParam().board);
  WavixSettings.TriggerType = kWavixTriggerDigitalEdge;
  WavixSettings.TriggerDigitalEdgeLine = 1;
  WavixSettings.TriggerActiveEdge = GetParam().edge;
  WavixSettings.TriggerActionSignal = 1;
  WavixSettings.TriggerLineToSignal = 3;
  WavixSettings.TriggerLatch = GetParam().latch;
  Settle();
  ASSERT_TRUE(Start());
  ASSERT_EQ(1, Run(14));
  EXPECT_EQ("DDDDKKDDDDKKKK", KeptPattern());
  EXPECT_EQ(GetParam().lines, OutputLineChanges());
}

constexpr char kRising[] = "inputs=2,dinputs=1.2:0/2.2:2/4.2:0/5.2:2/5.7:0/6.2:2";
// The same line the other way up: active when low.
constexpr char kFalling[] = "dinputs=1.2:2/2.2:0/4.2:2/5.2:0/5.7:2/6.2:0";

const EdgeCase kEdgeCases[] = {
    {"NoLatch", kRising, 1, 0, {0, 8, 0, 8}},
    {"Latch", kRising, 1, 1, {0, 8}},
    {"FallingNoLatch", kFalling, 0, 0, {0, 8, 0, 8}},
};
INSTANTIATE_TEST_SUITE_P(Edge, EdgeTest, ::testing::ValuesIn(kEdgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A burst on a flat signal: the buffer that holds it triggers with its
// message, and it and the rest of its file are saved.
TEST_F(BoardTriggerTest, AThresholdTriggerSavesTheBurst) {
  AddBoard("signal=zero,burst=2.2:0.1:100000");
  WavixSettings.TriggerType = kWavixTriggerThreshold;
  WavixSettings.TriggerThreshold = 1000;
  WavixSettings.OutputFileNaming = kWavixNamingYmdHms;
  Settle();
  ASSERT_TRUE(Start());
  ASSERT_EQ(1, Run(10));
  EXPECT_EQ("DDDDKKDDDD", KeptPattern());
  EXPECT_EQ(1, ThresholdMessages());
  const std::vector<std::string> files = DataFiles();
  ASSERT_EQ(1u, files.size());
  const DataFile f = ReadDataFile(files[0]);
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(4 * WavixAcqState.ChBufPts, f.header.FirstSample);
  int analog = 0;
  for (const Record& r : f.records) analog += r.type == kKvDatTagAnalog ? 1 : 0;
  EXPECT_EQ(2, analog);
}

}  // namespace
