// Tests of the recording run on the simulated board under the virtual clock:
// opening, the buffer reader at the lowest and highest rate with every
// sample proved present once and in order, streams with more non-data
// packets than a buffer leaves room for, real receivers' captures, the
// overflow restart with complete data files, read errors, the buffer clock,
// the pace of the PcTime stamps and the record dumps.
#include "core/wavix_acquire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "core/wavix_ini_parser.h"
#include "core/wavix_ini_reader.h"
#include "data/kvdat_names.h"
#include "data/kvdat_time.h"
#include "tests/core/run_fixture.h"

namespace {

namespace fs = std::filesystem;
using tarlok_test::PatternValue;
using tarlok_test::RunTest;
using tarlok_test::SeenBuffer;

constexpr int kTarl04 = 20;
constexpr int kTarl08 = 24;

// Messages other than the run's level-0 log lines.
std::vector<std::string> Problems() {
  std::vector<std::string> out;
  for (const auto& m : tarlok_test::HostMessages())
    if (m.level != 0 || m.display != 0) out.push_back(m.text);
  return out;
}

TEST_F(RunTest, AnOpenThatFailsSaysWhyAndLeavesNoDevice) {
  struct Case {
    const char* board;  // nullptr: no board at all
    const char* text;
  };
  const Case cases[] = {
      {nullptr,
       "Could not open and initialize the TARL04.  (NO DEVICE DRIVER)\n"
       "Check for active drivers by running Drvscan showall or Numtool showall."},
      {"supply=bad",
       "Could not open and initialize the TARL04.  (POWER IS TOO LOW FOR OPEN)\n"
       "Check power and cable.  Run Drvscan showall to check driver."},
  };
  for (const Case& c : cases) {
    Messages().clear();
    if (c.board) AddBoard(c.board);
    EXPECT_EQ(0, WavixAtodOpen());
    EXPECT_EQ(nullptr, WavixAcqState.Device);
    ASSERT_EQ(1u, Messages().size());
    EXPECT_EQ(c.text, Messages()[0].text);
    EXPECT_EQ(1, Messages()[0].level);
    EXPECT_EQ(1, Messages()[0].display);
    EXPECT_EQ(3, Messages()[0].action);
  }
}

TEST_F(RunTest, ABoardThatOpensOnlyAfterAPowerCycleIsOpenWithItsOutputsCleared) {
  AddBoard("wedge=powercycle");
  KvTarlokOutputByte = 0x1F;
  ASSERT_EQ(1, WavixAtodOpen());
  EXPECT_NE(nullptr, WavixAcqState.Device);
  EXPECT_GT(bus_->Detachments(node_), 0u);  // the open's recovery took place
  EXPECT_EQ(std::vector<std::string>{}, Problems());
  EXPECT_EQ(0, WavixAcqState.LedState);
  EXPECT_EQ(0, KvTarlokOutputByte);
  const auto& outputs = Board().OutputHistory();
  ASSERT_GE(outputs.size(), 2u);
  // The LED and auxiliary flag first, then the four lines.
  EXPECT_EQ(0x0F, outputs[outputs.size() - 2].byte);
  EXPECT_EQ(0x00, outputs[outputs.size() - 1].byte);
  EXPECT_DOUBLE_EQ(7500 / 0.768 / 75, WavixSettings.TrueSamplingRate);
}

struct RateCase {
  int rateIndex;
  int model;
  const char* board;
  int buffers;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << "rate index " << c.rateIndex; }

class RateTest : public RunTest, public ::testing::WithParamInterface<RateCase> {};

// Every sample of the stream once and in order across buffers and polls,
// with the value array's columns taken from it: the digital lines as the
// board's input schedule set them, the PPS mark exactly where the on-board
// count is set (once a second), the counter, and the run's first sample
// without a mark.
TEST_P(RateTest, BuffersHoldEverySampleOnceWithTheirColumns) {
  const RateCase& p = GetParam();
  AddBoard(p.board);
  WavixSettings.AtodModelName = p.model;
  WavixSettings.RateIndex = p.rateIndex;
  WavixRateFromIndex();
  Settle();
  ASSERT_TRUE(Start());
  ASSERT_EQ(1, Run(p.buffers));
  EXPECT_EQ(std::vector<std::string>{}, Problems());

  const double rate = WavixSettings.TrueSamplingRate;
  const WavixLayoutStruct& l = WavixLayout;
  const int analog = l.AnalogColumns;
  const std::vector<TarlokAnalogStruct> all = RunSamples(0);
  ASSERT_EQ(static_cast<std::size_t>(p.buffers * WavixAcqState.ChBufPts), all.size());
  const double origin = Board().TimelineOrigin();
  std::vector<std::size_t> marks;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const TarlokAnalogStruct& s = all[i];
    for (int c = 0; c < 8; ++c)
      ASSERT_EQ(c < analog ? PatternValue(i, c) : 0, s.Channel[c]) << "sample " << i << " channel " << c;
    const double t = Board().SampleClockTime(i) - origin;
    ASSERT_EQ(t < 1.3 ? 0 : t < 2.1 ? 5 : 10, s.Digital & 0xF) << "sample " << i;
    if (s.OnBoardCount != 0) {
      marks.push_back(i);
      EXPECT_LE(s.OnBoardCount, 1250000 / rate + 1) << "sample " << i;
    }
  }
  EXPECT_EQ(0, all[0].OnBoardCount);
  ASSERT_GE(marks.size(), 2u);
  for (std::size_t k = 1; k < marks.size(); ++k) EXPECT_NEAR(rate, double(marks[k] - marks[k - 1]), 1.0);

  int polled = 0;
  for (const SeenBuffer& b : seen_) {
    polled += b.polls > 0 ? 1 : 0;
    for (int i = 0; i < WavixAcqState.ChBufPts; ++i) {
      const TarlokAnalogStruct& s = b.samples[i];
      const int* row = &b.values[static_cast<std::size_t>(i) * l.Channels];
      for (int c = 0; c < analog; ++c) ASSERT_EQ(s.Channel[c], row[c]);
      ASSERT_EQ(s.Digital & 0xF, row[l.DgtlColumn]);
      ASSERT_EQ(s.OnBoardCount != 0 ? 1 : 0, row[l.PpsColumn]);
      ASSERT_EQ(s.OnBoardCount, row[l.CntrColumn]);
    }
  }
  // Buffers that took several polls; only the completing poll of each
  // toggled the LED and added to the totals.
  EXPECT_GT(polled, 0);
  int toggles = 0;
  for (std::size_t k = 1; k < Board().OutputHistory().size(); ++k)
    toggles += ((Board().OutputHistory()[k].byte ^ Board().OutputHistory()[k - 1].byte) & 0x10) != 0;
  EXPECT_EQ(p.buffers, toggles);
  EXPECT_EQ(p.buffers * WavixAcqState.ChBufPts, WavixBuffers.TotalAnalog);
  // PcTime: a time stamp at the start and one with every buffer.
  EXPECT_EQ(static_cast<std::uint64_t>(p.buffers + 1), Board().Stamps().Total());
}

const RateCase kRateCases[] = {
    {kWavixFirstRateIndex, kTarl04, "signal=pattern,dinputs=1.3:5/2.1:10", 9},
    {kWavixLastRateIndex, kTarl08, "model=TARL08,signal=pattern,dinputs=1.3:5/2.1:10", 8},
};
INSTANTIATE_TEST_SUITE_P(Rates, RateTest, ::testing::ValuesIn(kRateCases),
                         [](const auto& info) { return "Index" + std::to_string(info.param.rateIndex); });

// The first sample of a run has its mark cleared; a first buffer that fills
// over several polls keeps the marks of the later polls' first samples.
TEST_F(RunTest, OnlyTheRunsFirstSampleLosesItsMark) {
  Allocate();
  WavixBuffersStruct& b = WavixBuffers;
  for (int i = 0; i < WavixAcqState.ChBufPts; ++i) b.SampleBuf[i].OnBoardCount = i % 3 == 0 ? 100 + i : 0;
  WavixFillValues(3);
  WavixFillValues(4);
  const int columns = WavixLayout.Channels;
  const int pps = WavixLayout.PpsColumn;
  EXPECT_EQ(0, b.ValueBuf[pps]);
  EXPECT_EQ(0, b.SampleBuf[0].OnBoardCount);
  EXPECT_EQ(1, b.ValueBuf[3 * columns + pps]);
  EXPECT_EQ(103, b.ValueBuf[3 * columns + WavixLayout.CntrColumn]);
  EXPECT_EQ(7, b.NextPtAnalog);
  // After a completed buffer no sample is the run's first.
  b.TotalAnalog = WavixAcqState.ChBufPts;
  b.NextPtAnalog = 0;
  b.SampleBuf[0].OnBoardCount = 100;
  WavixFillValues(1);
  EXPECT_EQ(100, b.SampleBuf[0].OnBoardCount);
}

// A board description in which FIXTURE/ stands for the folder of the
// receivers' captures.
std::string WithFixtures(std::string board) {
  const std::size_t at = board.find("FIXTURE/");
  if (at != std::string::npos) board.replace(at, 8, std::string(TARLOK_FIXTURES_DIR) + "/nmea/");
  return board;
}

struct BudgetCase {
  const char* name;
  const char* board;
  int gps;
  const char* sentence;  // a text some serial record must hold, or ""
};

void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }

class BudgetTest : public RunTest, public ::testing::WithParamInterface<BudgetCase> {};

// Streams with more status or configuration packets in a buffer's time than
// the packets a buffer reads leave room for: every buffer still completes,
// no sample is lost, and the receivers' sentences arrive in serial records.
TEST_P(BudgetTest, EveryBufferCompletes) {
  const BudgetCase& p = GetParam();
  AddBoard(WithFixtures(std::string("signal=pattern,") + p.board));
  WavixSettings.GpsModelName = p.gps;
  Settle();
  constexpr int kBuffers = 24;  // about 12 s
  ASSERT_TRUE(Start());
  ASSERT_EQ(1, Run(kBuffers, 12)) << "stalled after " << seen_.size() << " buffers";
  EXPECT_EQ(std::vector<std::string>{}, Problems());
  const std::vector<TarlokAnalogStruct> all = RunSamples(0);
  for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(PatternValue(i, 0), all[i].Channel[0]) << i;
  int records = 0;
  bool found = p.sentence[0] == '\0';
  for (const SeenBuffer& b : seen_)
    for (const TarlokSerialStruct& r : b.serial) {
      ++records;
      for (int k = 0; k < r.NmeaCount; ++k) found = found || std::string(r.Msg[k]).find(p.sentence) == 0;
    }
  EXPECT_TRUE(found) << p.sentence;
  // A record per second of receiver text (the captures hold 6 to 9 s).
  if (p.gps != 0) {
    EXPECT_GE(records, 4);
  }
}

const BudgetCase kBudgetCases[] = {
    {"ConfigPacketWithoutGps", "gps=none,config=1", 0, ""},
    {"SevenSentencesASecond", "gps=trimble,extra=5", 1, "$GPGSA"},
    {"Garmin15xCapture", "gps=garmin,nmea=FIXTURE/garmin15x.log", 4, "$GPRMC,1132"},
    {"OncoreCapture", "gps=oncore,nmea=FIXTURE/oncore.log", 2, "$GPGGA,1712"},
    {"FireflyCapture", "gps=trimble,nmea=FIXTURE/firefly-II.log", 1, "$GPZDA,0059"},
};
INSTANTIATE_TEST_SUITE_P(Streams, BudgetTest, ::testing::ValuesIn(kBudgetCases),
                         [](const auto& info) { return std::string(info.param.name); });

const std::string kGarminTakes = "GpsModelName = Garmin takes $GPRMC, then up to 6 of $GPGGA $GPGSA $GPGSV $GPGLL $GPVTG.";
const std::string kNoRmc =
    "GPS receiver does not match GpsModelName = Garmin: it sends no $GPRMC, the sentence that opens each second. "
    "Garmin expects $GPRMC, then up to 6 of $GPGGA $GPGSA $GPGSV $GPGLL $GPVTG.";
const std::string kTooMany = "KvTarlokConvertPackets failed with error # 72: TOO MANY NMEA MESSAGES, SERIAL PARSE BUFFER FULL.";
const std::string kOverfull = "GPS receiver sent more than 7 NMEA sentences in a second. " + kGarminTakes;

// A receiver that sends ten sentences a second, three more than a serial
// record holds. With ExitOnError Off every buffer completes with every
// sample, each second's record keeps its first seven sentences, and the
// sentences dropped are told as warnings that end nothing, at most once a
// minute, each whole in its log line.
TEST_F(RunTest, SentencesPastTheSeventhAreDroppedAndToldAtMostOnceAMinute) {
  AddBoard("signal=pattern,gps=garmin,extra=8");
  WavixSettings.GpsModelName = KVDAT_GPS_GARMIN;
  WavixSettings.ExitOnError = 0;
  Settle();
  ASSERT_TRUE(Start());
  ASSERT_EQ(1, Run(300));  // about 147 s
  const std::vector<TarlokAnalogStruct> all = RunSamples(0);
  for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(PatternValue(i, 0), all[i].Channel[0]) << i;
  int records = 0;
  for (const SeenBuffer& b : seen_)
    for (const TarlokSerialStruct& r : b.serial) {
      ++records;
      ASSERT_EQ(7, r.NmeaCount);
      EXPECT_EQ(0, std::string(r.Msg[0]).rfind("$GPRMC,", 0));
      EXPECT_EQ(0, std::string(r.Msg[6]).rfind("$GPGSA,", 0));
    }
  EXPECT_GE(records, 140);
  std::vector<std::string> told;
  for (const auto& m : Messages()) {
    if (m.level == 0) continue;
    EXPECT_EQ(0, m.display);
    EXPECT_EQ(0, m.action);
    EXPECT_EQ(std::string::npos, m.logLine.find("= ...")) << m.logLine;
    told.push_back(m.text);
  }
  ASSERT_EQ(3u, told.size());
  EXPECT_EQ("GPS receiver sent more than 7 NMEA sentences in a second: 3 dropped, the first 7 kept. " + kGarminTakes,
            told[0]);
  for (int i = 1; i < 3; ++i)
    EXPECT_EQ("GPS receiver sent more than 7 NMEA sentences in a second: 180 more dropped, the first 7 kept. " +
                  kGarminTakes,
              told[i]);
}

struct GroupCase {
  const char* name;
  const char* board;
  int exitOnError;
  int result;  // of Run
  std::vector<std::string> problems;
};
void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

class GroupTest : public RunTest, public ::testing::WithParamInterface<GroupCase> {};

// Marked seconds that overflow their record with ExitOnError On end the read
// with error 72, after one plain warning that names what the Garmin model
// takes. A receiver that does not send the sentence the model opens each
// second with gets one warning that says so, and no other: with ExitOnError
// On before the error 72 of its eighth unmarked sentence (the replays send
// such a capture as one burst), with it Off once its sentences stay
// unmarked, and it records its samples on, without a serial record.
TEST_P(GroupTest, OverflowingSecondsEndTheReadOnlyWithExitOnError) {
  const GroupCase& c = GetParam();
  AddBoard(WithFixtures(c.board));
  WavixSettings.GpsModelName = KVDAT_GPS_GARMIN;
  WavixSettings.ExitOnError = c.exitOnError;
  Settle();
  ASSERT_TRUE(Start());
  EXPECT_EQ(c.result, Run(40));
  EXPECT_EQ(c.problems, Problems());
  for (const SeenBuffer& b : seen_) EXPECT_TRUE(b.serial.empty());
  if (c.result == 1) {
    const std::vector<TarlokAnalogStruct> all = RunSamples(0);
    for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(PatternValue(i, 0), all[i].Channel[0]) << i;
  }
}

const GroupCase kGroupCases[] = {
    {"LongSecondsWithExitOnError", "signal=pattern,gps=garmin,extra=8", 1, -1, {kOverfull, kTooMany}},
    {"NoRmcWithoutExitOnError", "signal=pattern,gps=garmin,nmea=FIXTURE/gga-gsa-zda.log", 0, 1, {kNoRmc}},
    {"NoRmcWithExitOnError", "signal=pattern,gps=garmin,nmea=FIXTURE/gga-gsa-zda.log", 1, -1, {kNoRmc, kTooMany}},
    {"GnTalkerWithoutExitOnError", "signal=pattern,gps=garmin,nmea=FIXTURE/gn-talker.log", 0, 1, {kNoRmc}},
};
INSTANTIATE_TEST_SUITE_P(Streams, GroupTest, ::testing::ValuesIn(kGroupCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A FIFO overflow restarts the board: the interrupted file is finished in its
// own directory, the new stream goes to a new directory from a new start
// time, the counters carry on, and every data file is complete and holds its
// stream's samples in order.
TEST_F(RunTest, AnOverflowRestartLeavesOnlyCompleteDataFiles) {
  AddBoard("signal=pattern,fifo=40,overflow=2.2:3");
  WavixSettings.ExitOnError = 0;
  WavixSettings.DisplayInfo = 0;
  WavixSettings.OutputFileNbuffers = 3;
  Settle();
  ASSERT_TRUE(Start());
  const std::string firstDirectory = WavixPaths.OutputDirectory;
  ASSERT_EQ(1, Run(14));
  EXPECT_EQ(1, restarts_);
  EXPECT_NE(firstDirectory, WavixPaths.OutputDirectory);
  EXPECT_EQ(std::vector<std::string>{}, Problems());

  // Buffers per run: the overflow is seen after the buffer that completes
  // during the gap, which ends the first run's second file early.
  std::vector<int> perRun(2, 0);
  for (const SeenBuffer& b : seen_) ++perRun[b.run];
  ASSERT_EQ(14, perRun[0] + perRun[1]);
  EXPECT_NE(0, perRun[0] % 3) << "the first run's last file is not cut short";
  EXPECT_EQ(seen_.back().counter, 13);

  const int points = WavixAcqState.ChBufPts;
  std::vector<std::vector<TarlokAnalogStruct>> filed(2);
  int files = 0;
  int before = 0;  // buffers in the files before
  for (const std::string& path : DataFiles()) {
    const DataFile f = ReadDataFile(path);
    ASSERT_TRUE(f.ok) << path;
    const int run = path.find(firstDirectory) != std::string::npos ? 0 : 1;
    int buffers = 0;
    for (const Record& r : f.records) {
      if (r.type != kKvDatTagAnalog) continue;
      ASSERT_EQ(static_cast<std::size_t>(points) * sizeof(TarlokAnalogStruct), r.data.size());
      const auto* s = reinterpret_cast<const TarlokAnalogStruct*>(r.data.data());
      filed[run].insert(filed[run].end(), s, s + points);
      ++buffers;
    }
    EXPECT_EQ(before * points, f.header.FirstSample) << path;
    EXPECT_EQ(run == 0 && files == 1 ? perRun[0] - 3 : 3, buffers) << path;
    if (run == 1 && before == perRun[0]) {
      // The new stream's first file starts at the new start time.
      const KvDatTimePoint& t = f.header.TimePoint[0];
      int year, month, day, hour, minute, second;
      ASSERT_TRUE(KvDatSecondsToUtc(WavixAcqState.StartSeconds, &year, &month, &day, &hour, &minute, &second,
                                    nullptr));
      EXPECT_EQ((std::vector<int>{hour, minute, second, WavixAcqState.StartMicroseconds}),
                (std::vector<int>{t.Hour, t.Minute, t.Second, t.Microsecond}));
    }
    before += buffers;
    ++files;
  }
  EXPECT_EQ(perRun[0] / 3 + (perRun[0] % 3 ? 1 : 0) + perRun[1] / 3, files);
  for (int run = 0; run < 2; ++run)
    for (std::size_t i = 0; i < filed[run].size(); ++i)
      ASSERT_EQ(PatternValue(i, 1), filed[run][i].Channel[1]) << "run " << run << " sample " << i;
  EXPECT_EQ(static_cast<std::size_t>(perRun[0] * points), filed[0].size());
}

// A file that still waits as Wavix.tmp for its end record or its name (the
// disk was full, the rename refused) when a restart or a failed settings
// read moves the paths elsewhere gets its last try first; one that stays as
// Wavix.tmp is named in a warning. The new paths never forget it silently.
struct Waiting {
  const char* name;
  bool endRecord;   // it waits for its end record (otherwise for its name)
  bool spaceAgain;  // the cause is gone before the paths move
  bool restart;     // a restart moves the paths (otherwise a failed settings read)
};
void PrintTo(const Waiting& c, std::ostream* os) { *os << c.name; }

class WaitingFileTest : public RunTest, public ::testing::WithParamInterface<Waiting> {};

TEST_P(WaitingFileTest, GetsItsLastTryOrIsNamedWhenThePathsMove) {
  const Waiting& c = GetParam();
  namespace ff = pl::filefault;
  AddBoard("signal=pattern");
  WavixSettings.OutputFileNbuffers = c.endRecord ? 3 : 1;
  Settle();
  ASSERT_TRUE(Start());
  const std::string dir = std::string(WavixPaths.OutputDirectory) + "/";
  if (c.endRecord) {
    ASSERT_EQ(1, Run(1));
    ff::Add({.op = ff::Op::Write, .path = "Wavix.tmp", .times = -1});  // the disk is full from now on
  } else {
    ff::Add({.op = ff::Op::Rename, .path = "00000000.dat", .times = -1});
  }
  ASSERT_EQ(1, Run(1));
  ASSERT_TRUE(fs::exists(dir + "Wavix.tmp"));
  if (c.spaceAgain) ff::Clear();
  Messages().clear();
  Clock().Advance(2.0);
  if (c.restart) {
    ASSERT_EQ(1, WavixAtodRestart());
    EXPECT_NE(dir, std::string(WavixPaths.OutputDirectory) + "/");
  } else {
    std::ofstream("broken.ini") << "NoSuchKeyword = 1\n";
    IniSetErrorHandler([](const char*) {});
    EXPECT_EQ(0, WavixReadIniFile("broken.ini"));
    IniSetErrorHandler(IniDefaultError);
    EXPECT_EQ(dir + "Wavix.tmp", WavixPaths.TmpPath);  // the paths are put back
  }
  const std::string left = "Wavix.tmp of an earlier file left as " + dir + "Wavix.tmp" +
                           (c.endRecord ? " without its end record" : ", complete");
  const std::string want = c.spaceAgain ? "Wavix.tmp of an earlier file saved as " + dir + "00000000.dat."
                                        : left + " (it was to be " + dir + "00000000.dat).";
  std::vector<std::string> problems{want};
  // The buffer the full disk left out is named before the paths move.
  if (c.endRecord) problems.insert(problems.begin(), "Buffer[0000000001] was left out (1 buffer).");
  EXPECT_EQ(problems, Problems());
  const DataFile file = ReadDataFile(dir + (c.spaceAgain ? "00000000.dat" : "Wavix.tmp"));
  EXPECT_EQ(c.spaceAgain || !c.endRecord, file.ok);
  EXPECT_EQ(static_cast<std::size_t>(WavixAcqState.ChBufPts) * sizeof(TarlokAnalogStruct),
            file.records.at(0).data.size());
  EXPECT_NE(c.spaceAgain, fs::exists(dir + "Wavix.tmp"));
}

const Waiting kWaitingCases[] = {
    {"EndRecordWrittenAtTheRestart", true, true, true},
    {"EndRecordStillRefusedAtTheRestart", true, false, true},
    {"NameGivenAtTheRestart", false, true, true},
    {"NameStillRefusedAtTheRestart", false, false, true},
    {"EndRecordWrittenAtAFailedRead", true, true, false},
    {"NameStillRefusedAtAFailedRead", false, false, false},
};
INSTANTIATE_TEST_SUITE_P(Paths, WaitingFileTest, ::testing::ValuesIn(kWaitingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The PcTime stamps' tests call the stamp with the PC clock where they like
// it, with no buffers read.
class StampTest : public RunTest {
 protected:
  // Sets the PC clock to `at` and calls the stamp; whether one went.
  bool StampedAt(double at) {
    Clock().Set(at, nullptr);
    const std::uint64_t before = Board().Stamps().Total();
    EXPECT_EQ(0, WavixPcTimeUpdate());
    return Board().Stamps().Total() == before + 1;
  }
};

// PcTime stamps spend a budget that grows by one stamp per BufferTime of PC
// time and holds two at most: the first goes at the start, a call that finds
// less than one stamp in it sends nothing, and after a pause two go back to
// back, not a third. A PC clock set forward or back fills it.
TEST_F(StampTest, ABudgetThatGrowsOnePerBufferTimeHoldsTwo) {
  AddBoard("gps=none");
  Settle();
  ASSERT_TRUE(Start());
  const double period = WavixAcqState.BufferTime;
  ASSERT_GT(period, 0.4);
  const struct {
    double advance;  // seconds, before the call
    bool sent;
  } steps[] = {{0.4 * period, true},  {0.2 * period, false}, {0.3 * period, false}, {0.2 * period, true},
               {3 * period, true},    {0.01, true},          {0.01, false},         {0.9 * period, false},
               {0.15 * period, true}, {-3600, true},         {0.01, true},          {0.3 * period, false},
               {0.3 * period, false}, {0.45 * period, true}, {3600, true},          {0.01, true},
               {0.01, false}};
  EXPECT_EQ(1u, Board().Stamps().Total());  // the start's
  for (const auto& step : steps) EXPECT_EQ(step.sent, StampedAt(Clock().Now() + step.advance)) << step.advance;
}

// How the buffers of a steady run come to the host, in BufferTimes.
enum class Jitter {
  None,
  Alternating,  // a quarter late, then a quarter early, and so on
  Random,       // anywhere within a quarter either way
};

struct PaceCase {
  const char* name;
  double phase;     // of the arrivals against the start time + k x BufferTime
  Jitter jitter;
  double driftPpm;  // the board's clock against the PC's: above 0 it brings its buffers more often
  int stepAt;       // the PC clock is set by stepBy before this arrival (0: never)
  double stepBy;    // seconds
  int buffers;
};

void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.name; }

class StampPaceTest : public StampTest, public ::testing::WithParamInterface<PaceCase> {};

// In a steady run every buffer that comes at the board's pace gets its PcTime
// stamp: whatever the phase of its arrival (a grid of slots fixed at the
// start shares a slot between two arrivals near the middle between its
// points and loses stamps there), with a host jitter of up to a quarter of a
// BufferTime, a board clock that runs fast or slow against the PC's (a
// budget that grows exactly one per BufferTime runs dry under a fast one),
// and a PC clock stepped forward or back.
TEST_P(StampPaceTest, EveryBufferAtTheBoardsPaceGetsItsStamp) {
  const PaceCase& c = GetParam();
  AddBoard("gps=none,fifo=64");
  Settle();
  ASSERT_TRUE(Start());
  const double period = WavixAcqState.BufferTime;
  ASSERT_GT(period, 0.4);
  const double start = Clock().Now();
  const double every = period / (1.0 + c.driftPpm * 1e-6);
  std::uint32_t random = 12345;
  double shift = 0.0;  // what the steps of the PC clock moved
  std::vector<int> missed;
  for (int k = 1; k <= c.buffers; ++k) {
    double jitter = 0.0;
    if (c.jitter == Jitter::Alternating) jitter = (k % 2 ? 0.25 : -0.25) * period;
    if (c.jitter == Jitter::Random) {
      random = random * 1664525u + 1013904223u;
      jitter = (static_cast<double>(random >> 8) / 16777216.0 - 0.5) * 0.5 * period;
    }
    if (k == c.stepAt) shift += c.stepBy;
    if (!StampedAt(start + shift + c.phase * period + k * every + jitter)) missed.push_back(k);
  }
  EXPECT_EQ(std::vector<int>{}, missed);
}

const PaceCase kPaceCases[] = {
    {"Phase0", 0.0, Jitter::None, 0, 0, 0, 400},
    {"Phase25", 0.25, Jitter::None, 0, 0, 0, 400},
    {"Phase50", 0.5, Jitter::None, 0, 0, 0, 400},
    {"Phase75", 0.75, Jitter::None, 0, 0, 0, 400},
    {"Phase0Alternating", 0.0, Jitter::Alternating, 0, 0, 0, 400},
    {"Phase25Alternating", 0.25, Jitter::Alternating, 0, 0, 0, 400},
    {"Phase45Alternating", 0.45, Jitter::Alternating, 0, 0, 0, 400},
    {"Phase50Alternating", 0.5, Jitter::Alternating, 0, 0, 0, 400},
    {"Phase55Alternating", 0.55, Jitter::Alternating, 0, 0, 0, 400},
    {"Phase75Alternating", 0.75, Jitter::Alternating, 0, 0, 0, 400},
    {"Phase10Random", 0.1, Jitter::Random, 0, 0, 0, 400},
    {"Phase30Random", 0.3, Jitter::Random, 0, 0, 0, 400},
    {"Phase49Random", 0.49, Jitter::Random, 0, 0, 0, 400},
    {"Phase51Random", 0.51, Jitter::Random, 0, 0, 0, 400},
    {"Phase70Random", 0.7, Jitter::Random, 0, 0, 0, 400},
    {"Phase90Random", 0.9, Jitter::Random, 0, 0, 0, 400},
    {"BoardFastRandom", 0.3, Jitter::Random, 1000, 0, 0, 3000},
    {"BoardFastAlternating", 0.5, Jitter::Alternating, 1000, 0, 0, 3000},
    {"BoardSlowRandom", 0.3, Jitter::Random, -1000, 0, 0, 3000},
    {"ClockForwardIntoTheMiddle", 0.0, Jitter::Random, 0, 100, 0.24, 400},
    {"ClockForwardAnHour", 0.2, Jitter::Random, 0, 100, 3600, 400},
    {"ClockBackAFraction", 0.3, Jitter::Random, 0, 100, -0.2, 400},
    {"ClockBackABufferTime", 0.3, Jitter::None, 0, 100, -0.49152, 400},
    {"ClockBackAnHour", 0.3, Jitter::Random, 0, 100, -3600, 400},
};
INSTANTIATE_TEST_SUITE_P(Arrivals, StampPaceTest, ::testing::ValuesIn(kPaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A backlog read back to back after a stall gets at most one stamp per
// BufferTime of PC time (two at once as the budget holds, then one per
// BufferTime), not one per buffer; once the buffers come at the board's pace
// again each gets its stamp.
TEST_F(StampTest, ABacklogGetsOneStampPerBufferTimeAndThePaceItsStampsAgain) {
  AddBoard("gps=none,fifo=64");
  Settle();
  ASSERT_TRUE(Start());
  const double period = WavixAcqState.BufferTime;
  const double start = Clock().Now();
  std::vector<bool> sent;
  auto arrive = [&](double at) { sent.push_back(StampedAt(at)); };
  // Twenty at the pace, then none for eight seconds, then the seventeen
  // buffers made meanwhile read 3 ms apart, then forty at the pace again.
  for (int k = 1; k <= 20; ++k) arrive(start + 0.3 * period + k * period);
  const double stallEnd = start + 0.3 * period + 20 * period + 8.0;
  for (int k = 0; k < 17; ++k) arrive(stallEnd + 0.003 * k);
  const int paced = static_cast<int>(sent.size());
  double next = start + 0.3 * period + 20 * period;
  while (next <= stallEnd + 0.003 * 16) next += period;
  for (int k = 0; k < 40; ++k) arrive(next + k * period);

  EXPECT_EQ(std::vector<bool>(20, true), std::vector<bool>(sent.begin(), sent.begin() + 20));
  EXPECT_EQ(2, std::count(sent.begin() + 20, sent.begin() + paced, true));
  // The first buffer at the pace may still find the budget short; every one
  // from the second on gets its stamp.
  EXPECT_EQ(std::vector<bool>(39, true), std::vector<bool>(sent.begin() + paced + 1, sent.end()));
  std::vector<double> times;
  for (const sim::StampEvent& e : Board().Stamps()) times.push_back(e.time);
  for (std::size_t i = 2; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 2], period - 0.002) << i;
}

// A host stall of several seconds in PcTime mode: the backlog read back to
// back after it gets one stamp per BufferTime of PC time, not one per buffer,
// so no second of the board's serial stream holds more sentences than its
// record takes, and the run records every buffer without an error (with one
// stamp per buffer it ended with error 72).
TEST_F(RunTest, AStallInPcTimeRecordsOnWithoutCrowdingTheStamps) {
  AddBoard("gps=none,signal=pattern,overflow=2:8");
  WavixSettings.OutputFileNbuffers = 5;
  Settle();
  ASSERT_TRUE(Start());
  ASSERT_EQ(1, Run(40));
  EXPECT_EQ(std::vector<std::string>{}, Problems());
  EXPECT_EQ(0, restarts_);
  const std::vector<TarlokAnalogStruct> all = RunSamples(0);
  for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(PatternValue(i, 2), all[i].Channel[2]) << i;
  const double period = WavixAcqState.BufferTime;
  std::vector<double> times;
  for (const sim::StampEvent& e : Board().Stamps()) times.push_back(e.time);
  ASSERT_GE(times.size(), 20u);
  for (std::size_t i = 2; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 2], period - 0.002) << i;
  // Before the stall, one with each buffer.
  const double origin = Board().TimelineOrigin();
  const auto early = std::count_if(times.begin(), times.end(), [&](double t) { return t < origin + 1.9; });
  EXPECT_EQ(1 + static_cast<long>(1.9 / period), early);
}

struct ReadFault {
  const char* name;
  pl::fault::Rule rule;
  const char* text;
};

void PrintTo(const ReadFault& c, std::ostream* os) { *os << c.name; }

class ReadFaultTest : public RunTest, public ::testing::WithParamInterface<ReadFault> {};

// A failed read ends the run with its message, also when not one packet came.
TEST_P(ReadFaultTest, EndsTheRunWithItsMessage) {
  AddBoard("1");
  Settle();
  ASSERT_TRUE(Start());
  ASSERT_EQ(1, Run(2));
  Messages().clear();
  pl::fault::Add(GetParam().rule);
  EXPECT_EQ(-1, Run(1));
  ASSERT_EQ(1u, Messages().size());
  EXPECT_EQ(GetParam().text, Messages()[0].text);
  EXPECT_EQ(2, Messages()[0].level);
  EXPECT_EQ(1, Messages()[0].action);
}

pl::fault::Rule PacketRead(pl::fault::Action action, std::uint32_t bytes = 0) {
  pl::fault::Rule r;
  r.match.call = pl::Call::UsbBulkRead;
  r.match.ep = 0x86;
  r.action = action;
  r.bytes = bytes;
  r.times = -1;
  return r;
}

const ReadFault kReadFaults[] = {
    {"NoPacket", PacketRead(pl::fault::Action::Fail),
     "KvTarlokGetDataAsPackets failed with error # 38: READ RESULTS FAILED."},
    {"RaggedRead", PacketRead(pl::fault::Action::Short, 100),
     "KvTarlokGetDataAsPackets failed with error # 35: NO DATA RECEIVED ON READ."},
};
INSTANTIATE_TEST_SUITE_P(Reads, ReadFaultTest, ::testing::ValuesIn(kReadFaults),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  bool statusFails;  // the board's status cannot be read
  std::vector<std::string> texts;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedPacketTest : public RunTest, public ::testing::WithParamInterface<RefusedCase> {};

// A packet the decoder refuses while the board's FIFO did not overflow, or
// while its status cannot be read, is the decode error it is: it ends the
// read with its message (after a warning that the status could not be read),
// and the decoder's lines are in KVDAT.ERR.
TEST_P(RefusedPacketTest, IsAnOverflowOnlyWhenTheBoardSaysSo) {
  const RefusedCase& c = GetParam();
  AddBoard("badseq=50");
  Settle();
  ASSERT_TRUE(Start());
  ASSERT_EQ(1, Run(1));
  Messages().clear();
  pl::fault::Rule status;
  status.match.call = pl::Call::UsbBulkWrite;
  status.match.opcode = 0x02;
  status.times = -1;
  if (c.statusFails) pl::fault::Add(status);
  EXPECT_EQ(-1, Run(1));
  std::vector<std::string> texts;
  for (const auto& m : Messages()) texts.push_back(m.text);
  EXPECT_EQ(c.texts, texts);
  ASSERT_FALSE(Messages().empty());
  EXPECT_EQ(2, Messages().back().level);
  EXPECT_EQ(1, Messages().back().action);
  std::ifstream log("KVDAT.ERR");
  const std::string lines((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, lines.find("Found Data Sanity 0x"));
}

const std::string kRefused = "KvTarlokConvertPackets failed with error # 30: BAD DATA PACKET (ANALOG) SANITY.";
const RefusedCase kRefusedCases[] = {
    {"NoOverflow", false, {kRefused}},
    {"StatusNotRead", true,
     {"Could not read the board's status, so whether its FIFO overflowed is not known.", kRefused}},
};
INSTANTIATE_TEST_SUITE_P(Reads, RefusedPacketTest, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunTest, StartAndStopLogWhereTheRunWrites) {
  AddBoard("1");
  WavixSettings.OutputFileNaming = kWavixNamingSingle;
  Settle();
  ASSERT_TRUE(Start());
  EXPECT_EQ(1, WavixAtodStop());
  EXPECT_EQ(nullptr, WavixAcqState.Device);
  WavixSettings.OutputFileNaming = kWavixNamingYmdHms;
  ASSERT_TRUE(Start());
  const std::string dated = WavixPaths.OutputDirectory;
  EXPECT_EQ(1, WavixAtodStop());
  EXPECT_EQ(0, WavixAtodStart());
  std::vector<std::string> lines;
  for (const auto& m : Messages()) {
    EXPECT_EQ(0, m.level);
    EXPECT_EQ(0, m.display);
    lines.push_back(m.text);
  }
  EXPECT_EQ((std::vector<std::string>{"Starting acquisition in current working directory.",
                                      "Stopping acquisition in current working directory.",
                                      "Starting acquisition in " + dated + ".",
                                      "Stopping acquisition in " + dated + ".",
                                      "Failed to start acquisition.  Error NO DEVICE DRIVER."}),
            lines);
}

TEST_F(RunTest, TheBufferClockCountsFromTheStartTime) {
  struct Case {
    int startMicro;
    double bufferTime;
    std::vector<std::pair<int, int>> times;  // seconds after the start, microseconds
  };
  const Case cases[] = {
      {600000, 0.5, {{1, 100000}, {1, 600000}, {2, 100000}}},
      // An exact second stays in the microseconds.
      {500000, 0.5, {{0, 1000000}, {1, 500000}}},
      // The default rate: start + n x BufferTime in floating point.
      {0, 64 / (100 / 0.768), {{0, 491519}, {0, 983039}, {1, 474559}}},
  };
  for (const Case& c : cases) {
    WavixSetStartTime(1000, c.startMicro);
    WavixAcqState.BufferTime = c.bufferTime;
    for (const auto& [seconds, micro] : c.times) {
      WavixAdvanceBufferTime();
      EXPECT_EQ(1000 + seconds, WavixAcqState.BufferSeconds) << c.startMicro;
      EXPECT_EQ(micro, WavixAcqState.BufferMicroseconds) << c.startMicro;
    }
  }
  clock.clock().Advance(0.25);
  std::int64_t seconds = 0;
  int micro = 0;
  WavixGetPcTime(&seconds, &micro);
  EXPECT_EQ(static_cast<std::int64_t>(tarlok_test::kMay6), seconds);
  EXPECT_EQ(250000, micro);
}

TEST_F(RunTest, SerialAndEquipmentRecordsAreDumpedWithTheirIndex) {
  Allocate();
  WavixSettings.DisplaySerial = 1;
  WavixSettings.DisplayEquip = 1;
  WavixBuffersStruct& b = WavixBuffers;
  TarlokSerialStruct& r = b.SerialBuf[1];
  r.ValidFields = 4;
  r.PpsEventNum = 7;
  r.NmeaCount = 2;
  std::snprintf(r.Msg[0], sizeof r.Msg[0], "$GPRMC,1*00\r\n");
  std::snprintf(r.Msg[1], sizeof r.Msg[1], "$GPGGA,%%s*00\r\n");
  b.EquipBuf[1] = TarlokEquipStruct{8, 7, 1, 0x1900, 0x06, 0, 0};
  b.NextPtSerial = b.NextPtEquip = 1;  // one record came in an earlier poll
  testing::internal::CaptureStdout();
  EXPECT_EQ(2, WavixAddSerial(1));
  EXPECT_EQ(2, WavixAddEquip(1));
  EXPECT_EQ(
      "\nTarlokSerialStruct[1]:\n PpsEventNum = 7\n NmeaCount   = 2\n ValidFields = 0x4\n"
      " Msg[0]= $GPRMC,1*00\r\n Msg[1]= $GPGGA,%s*00\r\n\n"
      "TarlokEquipStruct[1]:\n   PpsEventNum  = 7\n   Voltage Good = 1\n   Raw Temp     = 0x1900\n"
      "   Degrees C    =  25.0\n   Degrees F    =  77\n   DramFlags    = 0x06\n   EM/PF/OV     =  1/ 0/ 0\n\n",
      testing::internal::GetCapturedStdout());
  WavixSettings.DisplaySerial = WavixSettings.DisplayEquip = 0;
  testing::internal::CaptureStdout();
  WavixAddSerial(1);
  WavixAddEquip(1);
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

}  // namespace
