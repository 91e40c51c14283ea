// The live run: Run and Stop, the timer at a quarter of a buffer, every
// buffer converted into its slot of the plot data (analog in offset binary,
// digital lines, PPS) and drawn, the DC offsets, recording and triggering
// while the traces run, FIFO overflows with and without recovery, and the
// runs that cannot start.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/wavix_output.h"
#include "core/wavix_trigger.h"
#include "platform/clock.h"
#include "platform/stop.h"
#include "sim/board_firmware.h"
#include "sim/sim_environment.h"
#include "tests/tracewin/live_run_fixture.h"

namespace tracewin_test {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using LiveRun = LiveRunTest;

constexpr const char* kTarl08 = "AtodModelName = TARL08\n";

bool RunCommand(CWavixWindow& w) { return ui::testing::command(w, kCmdRun); }

TEST_F(LiveRun, RunTicksAtAQuarterOfABufferAndStopEndsIt) {
  Board("model=TARL08,signal=pattern");
  ASSERT_TRUE(StartWithSettings(kTarl08));
  CWavixWindow& w = Window();
  ASSERT_TRUE(RunCommand(w));
  EXPECT_EQ(theApp.running, 1);
  EXPECT_NE(WavixAcqState.Device, nullptr);
  const double bufferTime = WavixAcqState.ChBufPts / WavixSettings.TrueSamplingRate;
  EXPECT_DOUBLE_EQ(WavixAcqState.BufferTime, bufferTime);
  EXPECT_EQ(ui::testing::timerPeriod(w, 1), static_cast<int>(std::trunc(bufferTime * 1000 * 0.25)));
  EXPECT_THAT(w.title(), HasSubstr(" - Running (Ctrl+S to stop)"));
  EXPECT_EQ(Buffers(3), 3);
  EXPECT_TRUE(ui::testing::command(w, kCmdStop));
  EXPECT_EQ(theApp.running, 0);
  EXPECT_EQ(ui::testing::timerPeriod(w, 1), 0);
  EXPECT_EQ(WavixAcqState.Device, nullptr);
  EXPECT_THAT(w.title(), HasSubstr(" - Stopped (Ctrl+R to run)"));
  // A second stop does nothing.
  w.OnStop();
  EXPECT_EQ(theApp.running, 0);
}

TEST_F(LiveRun, EveryBufferGoesIntoTheNextSlotAndTheSlotsWrap) {
  Board("model=TARL08,signal=pattern");
  ASSERT_TRUE(StartWithSettings(kTarl08));
  CWavixWindow& w = Window();
  const int n = WavixAcqState.ChBufPts, slots = theApp.buffersPerScreen;
  ASSERT_GE(slots, 2);
  ASSERT_TRUE(RunCommand(w));
  for (int b = 0; b <= slots; ++b) {
    ASSERT_EQ(Buffers(1), 1) << b;
    EXPECT_EQ(theApp.bufferSlot, (b + 1) % slots) << b;
  }
  // Slot 0 holds the last buffer, slot 1 the oldest one left.
  for (int c = 0; c < 8; ++c) {
    for (int k = 0; k < n; ++k) {
      ASSERT_EQ(Plot(c, 0, k), OffsetBinary(PatternValue(static_cast<std::uint64_t>(slots) * n + k, c))) << c << " " << k;
      ASSERT_EQ(Plot(c, 1, k), OffsetBinary(PatternValue(static_cast<std::uint64_t>(n) + k, c))) << c << " " << k;
    }
  }
}

TEST_F(LiveRun, DigitalLinesAndPpsBecomeTracesOfNoughtsAndOnes) {
  Board("model=TARL08,signal=zero,inputs=10");
  ASSERT_TRUE(StartWithSettings(kTarl08));
  ASSERT_TRUE(RunCommand(Window()));
  ASSERT_EQ(Buffers(4), 4);
  const int n = WavixAcqState.ChBufPts;
  int pulses = 0;
  for (int s = 0; s < 4; ++s) {
    for (int k = 0; k < n; ++k) {
      ASSERT_EQ(Plot(0, s, k), 0x800000);  // a zero in offset binary
      // Input lines 0..3 of 0xA.
      ASSERT_EQ(Plot(8, s, k), 0);
      ASSERT_EQ(Plot(9, s, k), 1);
      ASSERT_EQ(Plot(10, s, k), 0);
      ASSERT_EQ(Plot(11, s, k), 1);
      const int pps = Plot(12, s, k);
      ASSERT_TRUE(pps == 0 || pps == 1) << pps;
      pulses += pps;
    }
  }
  // Two seconds of buffers hold a PPS pulse.
  EXPECT_GE(4 * n / WavixSettings.TrueSamplingRate, 1.9);
  EXPECT_GE(pulses, 1);
}

class DcOffsets : public LiveRunTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DcOffsets, ComeFromOneBufferOrFollowEveryBuffer) {
  const bool autoDc = GetParam();
  Board("model=TARL08,signal=pattern");
  ASSERT_TRUE(StartWithSettings(std::string(kTarl08) + (autoDc ? "DisplayAutoDC = On\n" : "DisplayAutoDC = Off\n")));
  const int n = WavixAcqState.ChBufPts;
  auto mean = [&](int c, int slot) {
    double sum = 0;
    for (int k = 0; k < n; ++k) sum += Plot(c, slot, k);
    return static_cast<int>(std::trunc(sum / n));
  };
  ASSERT_TRUE(RunCommand(Window()));
  ASSERT_EQ(Buffers(1), 1);
  const int first = mean(3, 0);
  EXPECT_EQ(theApp.traceDcOffset[3], first);
  ASSERT_EQ(Buffers(2), 2);
  ASSERT_NE(mean(3, 2), first);
  EXPECT_EQ(theApp.traceDcOffset[3], autoDc ? mean(3, 2) : first);
  // The reset command takes the next buffer's means once more.
  ui::testing::command(Window(), kCmdResetDcOffset);
  ASSERT_EQ(Buffers(1), 1);
  EXPECT_EQ(theApp.traceDcOffset[5], mean(5, 3));
  EXPECT_EQ(theApp.dcResetRequest, autoDc ? 1 : 0);
  // A mean with a fraction is cut toward zero, not rounded: n - 1 samples of
  // 1 and one of 0 have the mean 0x800000 + (n - 1) / n in offset binary.
  ui::testing::command(Window(), kCmdStop);
  ui::testing::command(Window(), kCmdResetDcOffset);
  const int columns = WavixLayout.Channels;
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < columns; ++j) WavixBuffers.ValueBuf[k * columns + j] = 0;
  for (int k = 0; k < n - 1; ++k) WavixBuffers.ValueBuf[k * columns + 2] = 1;
  theApp.ConvertScanToPlot();
  EXPECT_EQ(theApp.traceDcOffset[2], 0x800000);
}

INSTANTIATE_TEST_SUITE_P(Tracewin, DcOffsets, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "AutoDcOn" : "AutoDcOff"; });

TEST_F(LiveRun, EachBufferIsDrawnAsItComes) {
  // The second channel is constant, 30 steps of the shift above zero.
  Board("model=TARL08,signal=zero,signal.1=constant,offset.1=122880");
  ASSERT_TRUE(StartWithSettings(std::string(kTarl08) + "DisplayNtraces = 3\nDisplayAutoDC = Off\n"));
  CWavixWindow& w = Window();
  ASSERT_EQ(WavixSettings.DisplayNbits, 12);
  ResizeClient(700, 420 + w.statusBar.height());
  theApp.dcResetRequest = 0;
  for (int c = 0; c < 3; ++c) theApp.traceDcOffset[c] = 0x800000;
  ASSERT_TRUE(RunCommand(w));
  const ui::Rgb trace = ui::rgbFromBgr(w.traceColor), bg = ui::rgbFromBgr(w.backgroundColor);
  const int n = WavixAcqState.ChBufPts;
  // The newest buffer is at the right end of the data: the plot shows the
  // stretch that ends there once the first sample is at the range's end.
  ui::testing::scrollBar(w, ui::Axis::Horizontal, ui::ScrollAction::ToEnd);
  ui::testing::render(w);
  const int newest = w.plotLeft + w.plotWidth - n + 5;  // in the newest buffer's columns
  EXPECT_EQ(ui::testing::pixel(w, newest, w.baseline[1] - 30), bg);
  ASSERT_EQ(Buffers(theApp.buffersPerScreen), theApp.buffersPerScreen);
  EXPECT_EQ(ui::testing::pixel(w, newest, w.baseline[1] - 30), trace);
  EXPECT_EQ(ui::testing::pixel(w, newest, w.baseline[0]), trace);
  EXPECT_EQ(ui::testing::pixel(w, w.plotLeft + 5, w.baseline[1] - 30), trace);
  EXPECT_THAT(ui::testing::shownPaneText(w, kMainStatusBarId, 2), HasSubstr(" Hz"));
}

TEST_F(LiveRun, TheMessagePaneFollowsTheNewestBuffer) {
  Board("model=TARL08,gps=garmin");
  ASSERT_TRUE(StartWithSettings(std::string(kTarl08) + "GpsModelName = Garmin\nDisplaySerial = On\n"));
  CWavixWindow& w = Window();
  ASSERT_TRUE(w.msgPaneBar.exists());
  ASSERT_TRUE(RunCommand(w));
  ASSERT_EQ(Buffers(6), 6);
  const std::string pane = w.msgPaneBar.paneText(0);
  EXPECT_THAT(pane, HasSubstr("PPS "));
  EXPECT_THAT(pane, HasSubstr("  $GP"));
  EXPECT_THAT(pane, Not(HasSubstr("\r")));
}

class PcTimeStamps : public LiveRunTest, public ::testing::WithParamInterface<const char*> {};

// In PcTime mode a time stamp goes out with every full buffer that comes at
// the board's pace, whatever the delay of the board's first sample: the tick
// count restarts with each full buffer, and the board has a stamp for each
// buffer besides the start's.
TEST_P(PcTimeStamps, GoWithEveryFullBuffer) {
  Board(std::string("model=TARL08,gps=none") + GetParam());
  ASSERT_TRUE(StartWithSettings(kTarl08));
  CWavixWindow& w = Window();
  ASSERT_TRUE(RunCommand(w));
  EXPECT_EQ(w.tickCount, 0);
  const sim::BoardFirmware& board = *sim::EnvironmentBus()->Firmware(2);
  EXPECT_EQ(board.Stamps().Total(), 1u);
  std::uint64_t buffers = 0;
  for (int i = 0; i < 400; ++i) {
    const int before = WavixAcqState.BufferCounter, ticks = w.tickCount;
    ASSERT_TRUE(ui::testing::stepTimers());
    if (WavixAcqState.BufferCounter != before) {
      EXPECT_EQ(w.tickCount, 0) << i;
      ++buffers;
    } else {
      EXPECT_EQ(w.tickCount, ticks + 1) << i;
    }
  }
  EXPECT_GE(buffers, 95u);  // four ticks a buffer
  EXPECT_EQ(board.Stamps().Total(), 1 + buffers);
}

INSTANTIATE_TEST_SUITE_P(Tracewin, PcTimeStamps, ::testing::Values("", ",first=0.24"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param[0] ? "FirstSampleLate" : "FirstSampleAtOnce");
                         });

TEST_F(LiveRun, DataFilesAreCompleteAndHoldEverySampleWhileTheTracesRun) {
  Board("model=TARL08,signal=pattern");
  ASSERT_TRUE(StartWithSettings(std::string(kTarl08) + "OutputFileNbuffers = 2\n"));
  CWavixWindow& w = Window();
  const int n = WavixAcqState.ChBufPts;
  ASSERT_TRUE(RunCommand(w));
  ASSERT_EQ(Buffers(5), 5);
  ui::testing::command(w, kCmdStop);
  // A new run ends the file the first one left part-filled, complete.
  ASSERT_TRUE(RunCommand(w));
  ASSERT_EQ(Buffers(2), 2);
  ui::testing::command(w, kCmdStop);
  const std::vector<std::string> files = DataFiles();
  ASSERT_EQ(files.size(), 4u);
  std::vector<TarlokAnalogStruct> first, second;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const tarlok_test::DataFileContent f = tarlok_test::ReadDataFile(files[i]);
    EXPECT_TRUE(f.ok) << files[i];
    EXPECT_EQ(AnalogRecords(f), i == 2 ? 1 : 2) << files[i];
    const std::vector<TarlokAnalogStruct> s = Samples(f);
    (i < 3 ? first : second).insert((i < 3 ? first : second).end(), s.begin(), s.end());
  }
  ASSERT_EQ(first.size(), 5u * n);
  ASSERT_EQ(second.size(), 2u * n);
  for (std::size_t i = 0; i < first.size(); ++i)
    for (int c = 0; c < 8; ++c) ASSERT_EQ(first[i].Channel[c], PatternValue(i, c)) << i << " " << c;
  for (std::size_t i = 0; i < second.size(); ++i)
    for (int c = 0; c < 8; ++c) ASSERT_EQ(second[i].Channel[c], PatternValue(i, c)) << i << " " << c;
}

// Run again within the second of the run before (Stop, then Run): the new
// run records in a folder of its own, the next second's, in which it starts.
// Its first file is not refused as taken, so the interactive run goes on.
TEST_F(LiveRun, ARunAgainWithinTheSameSecondRecordsInAFolderOfItsOwn) {
  Board("signal=pattern");
  ASSERT_TRUE(StartWithSettings("SamplingRate = 1302\nOutputFileNbuffers = 1\n"));
  CWavixWindow& w = Window();
  ASSERT_TRUE(RunCommand(w));
  const std::string first = WavixPaths.OutputDirectory;
  ASSERT_EQ(Buffers(1), 1);
  ui::testing::command(w, kCmdStop);
  ASSERT_TRUE(RunCommand(w));
  const std::string second = WavixPaths.OutputDirectory;
  EXPECT_EQ(first.substr(0, first.size() - 2) + "57", second) << first;  // 12:34:56, then 12:34:57
  ASSERT_EQ(Buffers(2), 2);
  EXPECT_EQ(theApp.running, 1);
  ui::testing::command(w, kCmdStop);
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr(" Warning = Directory " + first + " holds files of an earlier run: this run records in " +
                             second + ".\n"));
  EXPECT_THAT(log, Not(HasSubstr("Rename failed")));
  EXPECT_EQ(DataFiles(), (std::vector<std::string>{"./" + first + "/00000000.dat", "./" + second + "/00000000.dat",
                                                   "./" + second + "/00000001.dat"}));
}

// A burst of 0.05 s at 2 s on a quiet board crosses a threshold of 1000.
constexpr const char* kBurstBoard = "model=TARL08,signal=zero,burst=2:0.05:100000";
constexpr const char* kThresholdSettings =
    "AtodModelName = TARL08\nTriggerType = Threshold\nTriggerThreshold = 1000\n"
    "TriggerFilesToSave = 1\nOutputFileNbuffers = 2\n";

bool HoldsTheBurst(const std::vector<TarlokAnalogStruct>& samples) {
  for (const TarlokAnalogStruct& s : samples)
    if (s.Channel[0] == 100000) return true;
  return false;
}

TEST_F(LiveRun, AnUnattendedRunKeepsTheTriggeredBuffersAndSaysSo) {
  Board(kBurstBoard);
  ASSERT_TRUE(StartWithSettings(std::string(kThresholdSettings) + "KeypressToRun = Off\n"));
  CWavixWindow& w = Window();
  ui::testing::processEvents();  // the Run posted at start-up
  ASSERT_EQ(theApp.running, 1);
  int triggeredAt = -1;
  for (int b = 0; b < 10 && triggeredAt < 0; ++b) {
    ASSERT_EQ(Buffers(1), 1);
    if (theApp.triggered == 1) triggeredAt = b;
  }
  ASSERT_GE(triggeredAt, 1);
  EXPECT_THAT(w.title(), HasSubstr(" - TRIGGERED"));
  EXPECT_THAT(ui::testing::shownPaneText(w, kMainStatusBarId, 2), HasSubstr("  Triggered"));
  // The triggered buffer is shown too.
  const int slot = (theApp.bufferSlot + theApp.buffersPerScreen - 1) % theApp.buffersPerScreen;
  bool shown = false;
  for (int k = 0; k < WavixAcqState.ChBufPts; ++k) shown |= Plot(0, slot, k) == 0x800000 + 100000;
  EXPECT_TRUE(shown);
  ASSERT_EQ(Buffers(6), 6);
  EXPECT_EQ(theApp.triggered, 0);
  EXPECT_THAT(w.title(), Not(HasSubstr("TRIGGERED")));
  // One complete file of the two buffers from the trigger on.
  const std::vector<std::string> files = DataFiles();
  ASSERT_EQ(files.size(), 1u);
  const tarlok_test::DataFileContent f = tarlok_test::ReadDataFile(files[0]);
  EXPECT_TRUE(f.ok);
  ASSERT_EQ(AnalogRecords(f), 2);
  EXPECT_TRUE(HoldsTheBurst(Samples(f)));
}

TEST_F(LiveRun, AnInteractiveRunStopsOnItsTriggerAfterSavingTheBuffer) {
  Board(kBurstBoard);
  ASSERT_TRUE(StartWithSettings(std::string(kThresholdSettings) + "OutputFileNbuffers = 1\n"));
  CWavixWindow& w = Window();
  ASSERT_TRUE(RunCommand(w));
  Buffers(20);
  // "Amplitude exceeds threshold" stops the run, without a box.
  EXPECT_EQ(theApp.running, 0);
  EXPECT_THAT(Log(), HasSubstr("Amplitude exceeds threshold"));
  EXPECT_THAT(Log(), Not(HasSubstr("Overflow")));
  const std::vector<std::string> files = DataFiles();
  ASSERT_EQ(files.size(), 1u);
  const tarlok_test::DataFileContent f = tarlok_test::ReadDataFile(files[0]);
  EXPECT_TRUE(f.ok);
  EXPECT_TRUE(HoldsTheBurst(Samples(f)));
}

TEST_F(LiveRun, AnInteractiveRunWithoutSavingStopsOnItsFirstKeptBuffer) {
  // Without a trigger every buffer is kept; not saving it is a message that
  // stops the run, without a box, once the buffer has been shown.
  Board("model=TARL08,signal=pattern");
  ASSERT_TRUE(StartWithSettings(std::string(kTarl08) + "TriggerActionSave = Off\n"));
  ASSERT_TRUE(RunCommand(Window()));
  EXPECT_EQ(Buffers(5), 0);
  EXPECT_EQ(theApp.running, 0);
  EXPECT_EQ(theApp.bufferSlot, 1);
  EXPECT_EQ(Plot(2, 0, 7), OffsetBinary(PatternValue(7, 2)));
  EXPECT_THAT(Log(), HasSubstr("Buffer[00000000] discarded"));
  EXPECT_TRUE(DataFiles().empty());
}

// A pipe that delivers nothing for 3 s from 2 s on, over a FIFO of 64 packets.
constexpr const char* kOverflowBoard = "model=TARL08,signal=pattern,fifo=64,overflow=2:3";

TEST_F(LiveRun, AnUnattendedRunWithoutExitOnErrorRecoversFromAnOverflow) {
  Board(kOverflowBoard);
  ASSERT_TRUE(StartWithSettings(std::string(kTarl08) + "KeypressToRun = Off\nExitOnError = Off\nOutputFileNbuffers = 2\n"));
  ui::testing::processEvents();
  ASSERT_EQ(theApp.running, 1);
  ASSERT_EQ(Buffers(16), 16);
  EXPECT_EQ(theApp.running, 1);
  EXPECT_THAT(Log(), HasSubstr("A/D Overflow occurred"));
  EXPECT_EQ(ui::testing::timerPeriod(Window(), 1), static_cast<int>(std::trunc(WavixAcqState.BufferTime * 250)));
  ui::testing::command(Window(), kCmdStop);
  // Every file complete; the first run's samples are the pattern from its
  // start, the new run's from its own.
  const std::vector<std::string> files = DataFiles();
  ASSERT_GE(files.size(), 4u);
  for (const std::string& path : files) {
    const tarlok_test::DataFileContent f = tarlok_test::ReadDataFile(path);
    EXPECT_TRUE(f.ok) << path;
  }
  const std::vector<TarlokAnalogStruct> first = Samples(tarlok_test::ReadDataFile(files[0]));
  for (std::size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i].Channel[2], PatternValue(i, 2)) << i;
}

// At the top rate a FIFO of 64 packets (a buffer is 2441) records at the
// normal pace, four ticks a buffer; a second's stall overflows it, and the
// run recovers, with complete files and no read or decode error.
TEST_F(LiveRun, ASmallFifoAtTheTopRateRecordsAndRecoversFromAStall) {
  Board("model=TARL08,signal=pattern,gps=none,fifo=64,overflow=3.1:1");
  ASSERT_TRUE(StartWithSettings(std::string(kTarl08) + "SamplingRate = 9765.625\nGpsModelName = None\n"
                                "KeypressToRun = Off\nExitOnError = Off\nOutputFileNbuffers = 2\n"));
  ui::testing::processEvents();
  ASSERT_EQ(theApp.running, 1);
  ASSERT_EQ(Buffers(16), 16);
  ui::testing::command(Window(), kCmdStop);
  EXPECT_THAT(Log(), HasSubstr(" Error = A/D Overflow occurred"));
  EXPECT_THAT(Log(), Not(HasSubstr(" Error = Kv")));
  const std::vector<std::string> files = DataFiles();
  ASSERT_GE(files.size(), 5u);
  for (const std::string& path : files) EXPECT_TRUE(tarlok_test::ReadDataFile(path).ok) << path;
  const std::vector<TarlokAnalogStruct> first = Samples(tarlok_test::ReadDataFile(files[0]));
  ASSERT_EQ(first.size(), 2u * WavixAcqState.ChBufPts);
  for (std::size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i].Channel[5], PatternValue(i, 5)) << i;
}

TEST_F(LiveRun, ARecoveryThatCannotReopenTheBoardLeavesTheProgramOpenAndStopped) {
  // The board is pulled off the bus during the gap.
  Board(std::string(kOverflowBoard) + ",unplug=3");
  ASSERT_TRUE(StartWithSettings(std::string(kTarl08) + "KeypressToRun = Off\nExitOnError = Off\n"));
  ui::testing::processEvents();
  ASSERT_EQ(theApp.running, 1);
  Buffers(40);
  EXPECT_EQ(theApp.running, 0);
  EXPECT_EQ(theApp.buffersOk, 0);
  EXPECT_THAT(Log(), HasSubstr("A/D Overflow occurred"));
  EXPECT_THAT(Log(), HasSubstr("Could not open and initialize the TARL08"));
  EXPECT_NE(theApp.MainWindow(), nullptr);
  EXPECT_FALSE(theApp.quitRequested());
}

TEST_F(LiveRun, AnOverflowEndsAnUnattendedRunWithExitOnError) {
  Board(kOverflowBoard);
  ASSERT_TRUE(StartWithSettings(std::string(kTarl08) + "KeypressToRun = Off\nExitOnError = On\n"));
  ui::testing::processEvents();
  ASSERT_EQ(theApp.running, 1);
  Buffers(40);
  EXPECT_EQ(theApp.running, 0);
  EXPECT_THAT(Log(), HasSubstr("A/D Overflow occurred"));
  EXPECT_THAT(Log(), HasSubstr("Ending wavix on error."));
  ui::testing::flushDeletes();
  EXPECT_EQ(theApp.MainWindow(), nullptr);
  EXPECT_EQ(WavixAcqState.Device, nullptr);
}

// A receiver's capture with one second of 14 sentences, at 20 s. Unattended
// with ExitOnError Off the surplus is dropped with one warning and the run
// records on, every file complete and the samples consecutive; with it On
// the run ends the program with the reader's error 72.
class LongSecond : public LiveRunTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LongSecond, EndsAnUnattendedRunOnlyWithExitOnError) {
  const bool exitOnError = GetParam();
  Board(std::string("model=TARL08,signal=pattern,gps=garmin,nmea=") + TARLOK_FIXTURES_DIR +
        "/nmea/garmin-long-second.log");
  ASSERT_TRUE(StartWithSettings(std::string(kTarl08) + "GpsModelName = Garmin\nKeypressToRun = Off\nExitOnError = " +
                                (exitOnError ? "On" : "Off") + "\nOutputFileNbuffers = 4\n"));
  ui::testing::processEvents();
  ASSERT_EQ(theApp.running, 1);
  const int done = Buffers(80);  // about 39 s
  const std::string error = "error # 72: TOO MANY NMEA MESSAGES";
  if (exitOnError) {
    EXPECT_LT(done, 50);
    EXPECT_EQ(theApp.running, 0);
    EXPECT_THAT(Log(), HasSubstr(error));
    EXPECT_THAT(Log(), HasSubstr("Ending wavix on error."));
    ui::testing::flushDeletes();
    EXPECT_EQ(theApp.MainWindow(), nullptr);
    return;
  }
  ASSERT_EQ(done, 80);
  EXPECT_EQ(theApp.running, 1);
  const std::string log = Log();
  const std::string warning = "Warning = GPS receiver sent more than 7 NMEA sentences in a second: 7 dropped";
  ASSERT_THAT(log, HasSubstr(warning));
  EXPECT_EQ(log.find(warning), log.rfind(warning));
  EXPECT_THAT(log, Not(HasSubstr(error)));
  ui::testing::command(Window(), kCmdStop);
  std::vector<TarlokAnalogStruct> all;
  for (const std::string& path : DataFiles()) {
    const tarlok_test::DataFileContent f = tarlok_test::ReadDataFile(path);
    EXPECT_TRUE(f.ok) << path;
    const std::vector<TarlokAnalogStruct> s = Samples(f);
    all.insert(all.end(), s.begin(), s.end());
  }
  ASSERT_EQ(all.size(), 80u * WavixAcqState.ChBufPts);
  for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i].Channel[2], PatternValue(i, 2)) << i;
}

INSTANTIATE_TEST_SUITE_P(Tracewin, LongSecond, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "ExitOnErrorOn" : "ExitOnErrorOff";
                         });

// Interactive, the run stops with the box and is not restarted, with
// "ExitOnError" On or Off.
class InteractiveOverflow : public LiveRunTest, public ::testing::WithParamInterface<bool> {};

TEST_P(InteractiveOverflow, StopsTheRunWithABox) {
  Board(kOverflowBoard);
  ASSERT_TRUE(StartWithSettings(std::string(kTarl08) + (GetParam() ? "ExitOnError = On\n" : "ExitOnError = Off\n")));
  ASSERT_TRUE(RunCommand(Window()));
  dialogs.expectOk();
  Buffers(40);
  EXPECT_EQ(theApp.running, 0);
  ASSERT_FALSE(dialogs.shown().empty());
  EXPECT_THAT(dialogs.shown().back().text, HasSubstr("A/D Overflow occurred"));
  EXPECT_NE(theApp.MainWindow(), nullptr);
  EXPECT_EQ(WavixAcqState.Device, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Tracewin, InteractiveOverflow, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "ExitOnErrorOn" : "ExitOnErrorOff";
                         });

TEST_F(LiveRun, RunRefusesWithoutPlotDataOrTheCoresArrays) {
  ASSERT_TRUE(StartWithSettings(kTarl08));
  // The plot data alone, then both after a failed allocation.
  int* plot = theApp.plotData;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    if (i == 0) {
      theApp.plotData = nullptr;
    } else {
      theApp.plotData = plot;
      theApp.FreeDataBuffers();
    }
    dialogs.expectOk();
    RunCommand(Window());
    EXPECT_EQ(theApp.running, 0);
    EXPECT_EQ(WavixAcqState.Device, nullptr);
    ASSERT_EQ(dialogs.shown().size(), i + 1u);
    EXPECT_THAT(dialogs.shown()[i].text, HasSubstr("Error = Can not allocate data buffers."));
  }
}

TEST_F(LiveRun, RunWithoutATimerStopsTheBoardAgain) {
  ASSERT_TRUE(StartWithSettings(kTarl08));
  ui::testing::setTimersFail(true);
  dialogs.expectOk();
  RunCommand(Window());
  ui::testing::setTimersFail(false);
  EXPECT_EQ(theApp.running, 0);
  EXPECT_EQ(WavixAcqState.Device, nullptr);
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_THAT(dialogs.shown()[0].text, HasSubstr("Error = Not enough timers.  Close some other apps."));
}

TEST_F(LiveRun, ABoardThatDoesNotOpenLeavesTheProgramStoppedWithoutTraces) {
  Board("model=TARL08,device=5");  // not the board the settings name
  ASSERT_TRUE(StartWithSettings(kTarl08));
  CWavixWindow& w = Window();
  ui::testing::render(w);
  const int x = w.plotLeft + 10, y = w.baseline[0];
  ASSERT_EQ(ui::testing::pixel(w, x, y), ui::rgbFromBgr(w.traceColor));  // the flat trace
  dialogs.expectOk();
  RunCommand(w);
  EXPECT_EQ(theApp.running, 0);
  EXPECT_EQ(theApp.buffersOk, 0);
  EXPECT_EQ(dialogs.shown().size(), 1u);
  w.invalidate(true);
  ui::testing::render(w);
  EXPECT_EQ(ui::testing::pixel(w, x, y), ui::rgbFromBgr(w.gridColor));
}

// A host that cannot read for seconds, with a FIFO that holds what comes
// meanwhile, in an unattended run with "ExitOnError" On: no message at all,
// every buffer recorded into complete files with the samples running on
// across them, and in PcTime mode no more time stamps than the PC clock's
// pace allows.
struct StallCase {
  int seconds;  // no reading from 5 s on for this long
  bool pcTime;  // else a Garmin-like receiver
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.seconds << (c.pcTime ? " s PcTime" : " s Garmin"); }

class HostStall : public LiveRunTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(HostStall, RecordsEveryBufferWithoutAMessage) {
  const StallCase& c = GetParam();
  Board(std::string("model=TARL08,signal=pattern,") + (c.pcTime ? "gps=none" : "gps=garmin") +
        ",overflow=5:" + std::to_string(c.seconds));
  ASSERT_TRUE(StartWithSettings(std::string(kTarl08) + (c.pcTime ? "" : "GpsModelName = Garmin\n") +
                                "KeypressToRun = Off\nExitOnError = On\nOutputFileNbuffers = 10\n"));
  ui::testing::processEvents();  // the posted Run
  ASSERT_EQ(theApp.running, 1);
  const double start = pl::ActiveClock().Now();
  // Whole files of ten buffers, for some seconds past the stall.
  const int buffers = (static_cast<int>((5 + c.seconds + 5) / WavixAcqState.BufferTime) / 10 + 1) * 10;
  ASSERT_EQ(Buffers(buffers, 40 * buffers), buffers);
  const double seconds = pl::ActiveClock().Now() - start;
  ui::testing::command(Window(), kCmdStop);
  EXPECT_THAT(Log(), Not(HasSubstr(" Warning = ")));
  EXPECT_THAT(Log(), Not(HasSubstr(" Error = ")));
  std::vector<TarlokAnalogStruct> samples;
  int stamps = 0;
  const std::vector<std::string> files = DataFiles();
  for (std::size_t k = 0; k < files.size(); ++k) {
    const tarlok_test::DataFileContent f = tarlok_test::ReadDataFile(files[k]);
    EXPECT_TRUE(f.ok) << files[k];
    const std::vector<TarlokAnalogStruct> s = Samples(f);
    samples.insert(samples.end(), s.begin(), s.end());
    for (const auto& r : f.records) {
      if (r.type != kKvDatTagSerial) continue;
      for (std::size_t at = 0; at + sizeof(TarlokSerialStruct) <= r.data.size(); at += sizeof(TarlokSerialStruct)) {
        const auto* g = reinterpret_cast<const TarlokSerialStruct*>(r.data.data() + at);
        for (int m = 0; m < g->NmeaCount && m < kTarlokSerialSlots; ++m)
          stamps += std::string(g->Msg[m]).rfind("$GPZDA,", 0) == 0 ? 1 : 0;
      }
    }
  }
  ASSERT_EQ(samples.size(), static_cast<std::size_t>(buffers) * WavixAcqState.ChBufPts);
  for (std::size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(samples[i].Channel[3], PatternValue(i, 3)) << i;
  if (c.pcTime) {
    EXPECT_GE(stamps, static_cast<int>(seconds - c.seconds) / 2);
    EXPECT_LE(stamps, static_cast<int>(seconds / WavixAcqState.BufferTime) + 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Tracewin, HostStall,
                         ::testing::Values(StallCase{3, true}, StallCase{4, true}, StallCase{8, true},
                                           StallCase{60, true}, StallCase{3, false}, StallCase{4, false},
                                           StallCase{8, false}, StallCase{60, false}),
                         [](const ::testing::TestParamInfo<StallCase>& i) {
                           return std::to_string(i.param.seconds) + "s" + (i.param.pcTime ? "PcTime" : "Garmin");
                         });

// A stop request (Ctrl-C, SIGTERM, SIGHUP) while the board is being opened:
// the recovery ladder of a board that never answers (44 s of waits) gives up
// at once, the log holds the stop as the stop it is (one line, no failed
// open and no hint), nothing is shown, and the program ends as the request
// does, with "Ending Tracewin.", unattended or interactive.
class StopInTheOpen : public LiveRunTest, public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    pl::ClearStopRequest();
    LiveRunTest::TearDown();
  }
};

TEST_P(StopInTheOpen, CutsTheRecoveryShortAndEndsTheProgram) {
  const bool unattended = GetParam();
  Board("model=TARL08,wedge=forever");
  pl::ClearStopRequest();
  ASSERT_TRUE(StartWithSettings(std::string(kTarl08) + (unattended ? "KeypressToRun = Off\n" : "")));
  const double before = pl::ActiveClock().Now();
  pl::RequestStop();
  if (unattended) ui::testing::processEvents();  // the posted Run
  else RunCommand(Window());
  EXPECT_LT(pl::ActiveClock().Now() - before, 1.0);
  EXPECT_EQ(WavixAcqState.Device, nullptr);
  theApp.takeStopRequest();
  EXPECT_EQ(theApp.MainWindow(), nullptr);
  EXPECT_TRUE(theApp.quitRequested());
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr(" Message = Stop requested while opening the TARL08.\n"));
  EXPECT_THAT(log, Not(HasSubstr("Could not open")));
  EXPECT_THAT(log, Not(HasSubstr("Check power")));
  EXPECT_THAT(log, EndsWith(" Message = Ending Tracewin.\n"));
  EXPECT_THAT(log, Not(HasSubstr("Ending wavix on error.")));
}

INSTANTIATE_TEST_SUITE_P(Tracewin, StopInTheOpen, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Unattended" : "Interactive"; });

// SIGTERM while a tick's read waits for data, the board silent (nodata=) or
// the host stalled (overflow=): the stop ends the wait, and the program ends
// as Stop and Exit do; the log holds the stop and the ending, no error.
class StopInARead : public LiveRunTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void TearDown() override {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
    pl::ClearStopRequest();
    LiveRunTest::TearDown();
  }
};

TEST_P(StopInARead, EndsTheProgramWithoutAnError) {
  pl::ClearStopRequest();
  pl::StopOnSignals();  // as the program's main does: the signal becomes a stop request
  // The board raises SIGTERM 5 s into the run, 2 s into the wait.
  Board(std::string("model=TARL08,") + GetParam() + ",sigterm=5");
  ASSERT_TRUE(StartWithSettings(std::string(kTarl08) + "KeypressToRun = Off\n"));
  ui::testing::processEvents();  // the posted Run
  ASSERT_EQ(theApp.running, 1);
  Buffers(100);
  EXPECT_TRUE(pl::StopRequested());
  theApp.takeStopRequest();
  EXPECT_EQ(theApp.MainWindow(), nullptr);
  EXPECT_TRUE(theApp.quitRequested());
  EXPECT_EQ(WavixAcqState.Device, nullptr);
  const std::string log = Log();
  EXPECT_THAT(log, Not(HasSubstr(" Error = ")));
  EXPECT_THAT(log, HasSubstr(" Message = Stopping acquisition"));
  EXPECT_THAT(log, EndsWith(" Message = Ending Tracewin.\n"));
  EXPECT_FALSE(std::filesystem::exists("KvTarlok.err"));
}

INSTANTIATE_TEST_SUITE_P(Tracewin, StopInARead, ::testing::Values("nodata=3:60", "overflow=3:60"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param[0] == 'n' ? "BoardSilent" : "HostStalled");
                         });

// Single naming (with "AllowMultiple" On) in a folder that another recorder
// holds, at start-up and on a Refresh that brings it: the load refuses it
// before the report, so the other recorder's report stays as it is, and the
// program ends before a board is opened, with exit code 1 and the error that
// names the folder, shown in a box when interactive.
TEST_F(LiveRun, ASingleRecorderInAFolderAnotherRecorderHoldsEndsTheProgram) {
  const std::string error = " Error = Another recorder is recording in " + std::filesystem::current_path().string() +
                            ": give each recorder its own working folder.\n";
  const std::string single = "AllowMultiple = On\nOutputFileNaming = Single\n";
  const std::string theirs = "the other recorder's report\n";
  for (const bool refresh : {false, true}) {
    for (const bool interactive : {false, true}) {
      SCOPED_TRACE(std::string(refresh ? "Refresh" : "start-up") + (interactive ? ", interactive" : ", unattended"));
      const std::string keys = interactive ? "KeypressToRun = On\n" : "KeypressToRun = Off\n";
      const std::size_t logged = Log().size();
      const std::size_t boxes = dialogs.shown().size();
      int other = -1;  // the other recorder's hold
      auto otherStarts = [&] {
        other = open(".", O_RDONLY | O_DIRECTORY);
        ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
        WriteFile("Wavix.rpt", theirs);
      };
      if (interactive) dialogs.expectOk();
      if (refresh) {
        // Interactive, so that the posted Run does not start a run first.
        ASSERT_TRUE(StartWithSettings("AllowMultiple = On\nKeypressToRun = On\n"));
        otherStarts();
        WriteFile("test.ini", single + keys);
        ui::testing::press(Window(), FunctionKey(5));
      } else {
        otherStarts();
        EXPECT_FALSE(StartWithSettings(single + keys));
      }
      close(other);
      ASSERT_EQ(dialogs.shown().size(), boxes + (interactive ? 1 : 0));
      if (interactive) {
        EXPECT_THAT(dialogs.shown().back().text, EndsWith(error));
      }
      EXPECT_EQ(dir.Read("Wavix.rpt"), theirs);
      EXPECT_EQ(WavixAcqState.Device, nullptr);
      EXPECT_EQ(theApp.MainWindow(), nullptr);
      EXPECT_TRUE(theApp.quitRequested());
      ui::testing::flushDeletes();
      EXPECT_EQ(theApp.finish(), 1);
      theApp.cancelQuit();
      const std::string log = Log().substr(logged);
      EXPECT_THAT(log, HasSubstr(error));
      EXPECT_THAT(log, Not(HasSubstr("Starting acquisition")));
      EXPECT_THAT(log, EndsWith(" Message = Ending Tracewin.\n"));
      EXPECT_TRUE(DataFiles().empty());
    }
  }
}

}  // namespace
}  // namespace tracewin_test
