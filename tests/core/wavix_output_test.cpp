// Tests of the data-file output: paths and names, the dated directory, the
// run's and each file's header, files of buffers read back with the project's
// reader, the byte-exact layout of a small file, and every failure of a file
// operation with no data lost.
#include "core/wavix_output.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "tests/core/core_fixture.h"

namespace {

namespace ff = pl::filefault;
namespace fs = std::filesystem;
using tarlok_test::CoreTest;

class OutputTest : public CoreTest {
 protected:
  // A run as the hosts drive it: the naming, Nb buffers per file, the run's
  // header, the output file name made after the start. Info lines are off
  // unless a test looks at them.
  void Start(int naming, int nbuffers, int rateIndex = 3) {
    WavixSettings.DisplayInfo = 0;
    WavixSettings.OutputFileNaming = naming;
    WavixSettings.OutputFileNbuffers = nbuffers;
    UseRate(rateIndex);
    Allocate();
    if (naming == kWavixNamingYmdHms) {
      WavixAcqState.OutputFileNumber = 0;
      WavixMakeDatedDirectory();
      WavixMakePaths();
    }
    WavixInitDatHeader();
    WavixMakeOutputFileName();
  }
  // Saves buffer n (filled with serial and equipment records) and moves on.
  int Save(int n, int serial = 2, int equip = 1) {
    FillBuffer(n, serial, equip);
    const int r = WavixSaveBuffer();
    if (r) written.push_back(BufferRecords());
    else failed = BufferRecords();
    NextBuffer();
    return r;
  }
  // The records buffers first..last gave, one file's worth with its end.
  std::vector<Record> FileRecords(std::size_t first, std::size_t last) const {
    std::vector<Record> r;
    for (std::size_t i = first; i <= last; ++i) r.insert(r.end(), written.at(i).begin(), written.at(i).end());
    r.push_back({kKvDatTagEof, ""});
    return r;
  }
  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> t;
    for (const auto& m : Messages()) t.push_back(m.text);
    return t;
  }
  // The data and temporary files in a directory.
  static std::vector<std::string> Files(const std::string& dirName) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dirName)) {
      const std::string name = e.path().filename().string();
      if (name != "Wavix.log" && name != "KVDAT.ERR") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // A line of a table with "R" for the run's directory and "@" for the
  // working directory.
  static std::string Expanded(std::string line, const std::string& runDir) {
    for (std::size_t at = 0; (at = line.find('R', at)) != std::string::npos; ++at)
      if (at == 0 || line[at - 1] == ' ' || line[at - 1] == '/') line.replace(at, 1, runDir);
    for (std::size_t at; (at = line.find('@')) != std::string::npos;) line.replace(at, 1, fs::current_path().string());
    return line;
  }
  std::vector<std::vector<Record>> written;  // records of each buffer saved so far
  std::vector<Record> failed;               // records of the last buffer that failed
};

TEST_F(OutputTest, PathsFollowTheDirectoryAndTheNaming) {
  const WavixPathsStruct& p = WavixPaths;
  EXPECT_STREQ("./Wavix.rpt", p.ReportPath);
  EXPECT_STREQ("./Wavix.tmp", p.TmpPath);
  EXPECT_STREQ("Wavix.log", p.LogPath);
  EXPECT_STREQ("00000000.dat", p.OutputBareName);
  EXPECT_STREQ("./00000000.dat", p.OutputFileName);
  WavixAcqState.OutputFileNumber = 12;
  EXPECT_STREQ("./00000012.dat", WavixMakeOutputFileName());
  WavixSettings.OutputFileNaming = kWavixNamingSingle;
  EXPECT_STREQ("./Wavix.dat", WavixMakeOutputFileName());
  WavixSettings.OutputFileNaming = kWavixNamingNone;
  EXPECT_STREQ("", WavixMakeOutputFileName());
  EXPECT_STREQ("", p.OutputBareName);

  // A directory too long for its file names: the paths are refused, not cut.
  WavixSettings.OutputFileNaming = kWavixNamingSingle;
  std::string longDir(246, 'd');
  std::strcpy(WavixPaths.OutputDirectory, longDir.c_str());
  EXPECT_EQ(0, WavixMakePaths());
  EXPECT_STREQ("", p.TmpPath);
  EXPECT_STREQ("", p.OutputFileName);
  EXPECT_STREQ("Wavix.log", p.LogPath);
  longDir.resize(244);
  std::strcpy(WavixPaths.OutputDirectory, longDir.c_str());
  EXPECT_EQ(1, WavixMakePaths());
  EXPECT_EQ(longDir + "/Wavix.tmp", std::string(p.TmpPath));
}

TEST_F(OutputTest, TheDatedDirectoryIsNamedAfterTheLocalStartTime) {
  tarlok_test::ScopedTimeZone zone5("EST5");  // 07:08:09 UTC is 02:08:09 local
  EXPECT_EQ(1, WavixMakeDatedDirectory());
  EXPECT_STREQ("2024-05-06-at-02-08-09", WavixPaths.OutputDirectory);
  EXPECT_TRUE(fs::is_directory("2024-05-06-at-02-08-09"));
  EXPECT_EQ(0, WavixMakeDatedDirectory());  // a second start in the same second uses it
  ff::Add({.op = ff::Op::MakeDirectory});
  clock.clock().Advance(1.0);
  EXPECT_EQ(0, WavixMakeDatedDirectory());
  EXPECT_STREQ("2024-05-06-at-02-08-10", WavixPaths.OutputDirectory);
}

// A dated directory that cannot be made (a plain file of its name, no inode
// left) is reported with its name and the system's reason. Each buffer is
// then lost with its warning, and the run records in that directory as soon
// as it can be made.
TEST_F(OutputTest, ADatedDirectoryThatCannotBeMadeIsMadeAsSoonAsItCanBe) {
  const std::string runDir = "2024-05-06-at-07-08-09";
  std::ofstream(runDir) << "in the way";
  Start(kWavixNamingYmdHms, 2);
  const std::string lost =
      " left out.  " + runDir + "/00000000.dat starts with the next buffer that can be written.";
  EXPECT_EQ(0, Save(0));
  fs::remove(runDir);
  ff::Add({.op = ff::Op::MakeDirectory, .path = runDir});  // no inode free yet
  EXPECT_EQ(0, Save(1));
  EXPECT_EQ((std::vector<std::string>{"Could not create directory " + runDir +
                                          ": File exists.  Buffers are left out until it can be made.",
                                      "unable to open Wavix.tmp", "Buffer[0000000000]" + lost,
                                      "unable to open Wavix.tmp", "Buffer[0000000001]" + lost}),
            MessageTexts());
  for (int n = 2; n < 5; ++n) EXPECT_EQ(1, Save(n));
  EXPECT_EQ("Directory " + runDir + " created; recording resumes.", MessageTexts().at(5));
  EXPECT_EQ("Buffer[0000000000] to Buffer[0000000001] were left out (2 buffers).", MessageTexts().at(6));
  EXPECT_EQ(7u, Messages().size());
  EXPECT_EQ((std::vector<std::string>{"00000000.dat", "Wavix.tmp"}), Files(runDir));
  const DataFile first = ReadDataFile(runDir + "/00000000.dat");
  ASSERT_TRUE(first.ok);
  EXPECT_TRUE(tarlok_test::SameRecords(FileRecords(0, 1), first.records));  // buffers 2 and 3
  EXPECT_EQ(2 * 8, first.header.FirstSample);

  // The reason is the system's: here the one a fault rule gives.
  Messages().clear();
  clock.clock().Advance(1.0);
  ff::Add({.op = ff::Op::MakeDirectory});
  EXPECT_EQ(0, WavixMakeDatedDirectory());
  EXPECT_EQ((std::vector<std::string>{"Could not create directory 2024-05-06-at-07-08-10: Input/output error.  "
                                      "Buffers are left out until it can be made."}),
            MessageTexts());
}

TEST_F(OutputTest, TheRunHeaderDescribesTheModelsColumnsAndTrigger) {
  UseModel(24);
  WavixSettings.ChannelTrigger[0] = 0;
  WavixSettings.TriggerType = kWavixTriggerThreshold;
  std::strcpy(WavixSettings.ChannelTitle[9], "SecondPulse");
  Start(kWavixNamingYmdHms, 3);
  const KvDatHeader& h = WavixDatHeader;
  EXPECT_STREQ("KV Tarlok", h.FamilyId);
  EXPECT_STREQ("KV WAVIX", h.ProgramId);
  EXPECT_EQ((std::vector<int>{24, 3, 6, 1, 11, 8, 1, 8, 4, 1, 9, 1, 10, 8, 4, 24, 1, 1, 0x400000, 0xFE}),
            (std::vector<int>{h.AtodModel, h.GpsModel, h.OutputFileNaming, h.NamingFlag, h.Ncolumns,
                              h.Nanalog, h.HasDigital, h.DigitalColumn, h.Ndigital, h.HasPps, h.PpsColumn,
                              h.HasCounter, h.CounterColumn, h.SamplesPerBuffer, h.BytesPerValue,
                              h.SamplesPerFile, h.DataFormat, h.TriggerType, h.TriggerArg1, h.TriggerArg2}));
  EXPECT_DOUBLE_EQ(15 / 0.768, h.SampleRate);
  EXPECT_EQ((std::vector<double>{1.0, 0.0, 1.0}), (std::vector<double>{h.Real1432, h.Real1440, h.Real1448}));
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), (std::vector<int>{h.Word1460, h.Word1500, h.Word1504, h.Word1508}));
  const char* const titles[] = {"CH00", "CH01", "CH02", "CH03", "CH04", "CH05",
                                "CH06", "CH07", "DGTL", "SecondPulse", "CNTR", "CH11"};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(i, h.Column[i].Index);
    EXPECT_STREQ(titles[i], h.Column[i].Title) << i;
  }
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(i < 4 ? "DIG" + std::to_string(i) : "CH0" + std::to_string(i), h.DigitalLines[i].Title);

  struct Trigger {
    int type, arg1, arg2;
  };
  WavixSettings.TriggerDigitalLevelLine = 2;
  WavixSettings.TriggerActiveLevel = 0;
  WavixSettings.TriggerDigitalEdgeLine = 3;
  UseModel(20);
  WavixSettings.ChannelTrigger[0] = 0;
  for (const Trigger& t : {Trigger{kWavixTriggerThreshold, 0x400000, 14}, Trigger{kWavixTriggerDigitalLevel, 2, 0},
                           Trigger{kWavixTriggerDigitalEdge, 3, 1}, Trigger{kWavixTriggerNone, -12345, -12345}}) {
    WavixSettings.TriggerType = t.type;
    WavixInitDatHeader();
    EXPECT_EQ(t.arg1, h.TriggerArg1) << t.type;
    EXPECT_EQ(t.arg2, h.TriggerArg2) << t.type;
  }
  WavixSettings.OutputFileNbuffers = 1 << 30;
  WavixInitDatHeader();
  EXPECT_EQ(std::numeric_limits<int>::max(), h.SamplesPerFile);
  WavixSettings.OutputFileNaming = kWavixNamingNone;
  std::memset(&WavixDatHeader, 0x55, sizeof WavixDatHeader);
  WavixInitDatHeader();
  EXPECT_EQ(0x55555555, h.Version);
}

TEST_F(OutputTest, NamingNoneOnlyCountsBuffersIntoFiles) {
  Start(kWavixNamingNone, 2);
  WavixSettings.DisplayInfo = 1;
  WavixAcqState.FilesLeft = 2;
  WavixAcqState.BufferCounter = 10;
  testing::internal::CaptureStdout();
  for (int n = 0; n < 5; ++n) EXPECT_EQ(1, Save(n));
  EXPECT_EQ("Buffer[0000000A] processed\nBuffer[0000000B] processed\nBuffer[0000000C] processed\n"
            "Buffer[0000000D] processed\nBuffer[0000000E] processed\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ(1, WavixAcqState.BufferInFile);
  EXPECT_EQ(0, WavixAcqState.FilesLeft);
  EXPECT_EQ((std::vector<std::string>{}), Files("."));
}

TEST_F(OutputTest, YmdHmsFilesFillTheRunsDirectory) {
  Start(kWavixNamingYmdHms, 3);
  WavixSettings.DisplayInfo = 1;
  WavixAcqState.FilesLeft = 3;
  const std::string runDir = "2024-05-06-at-07-08-09";
  testing::internal::CaptureStdout();
  for (int n = 0; n < 7; ++n) {
    EXPECT_EQ(1, Save(n, n % 3, n % 2));  // buffer 0 holds neither serial nor equipment records
    WavixAcqState.BufferSeconds = 1714979290 + n;
    WavixAcqState.BufferMicroseconds = n == 2 ? 1000000 : 491519;
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ((std::vector<std::string>{"00000000.dat", "00000001.dat", "Wavix.tmp"}), Files(runDir));
  EXPECT_EQ(1, WavixAcqState.FilesLeft);
  EXPECT_EQ(2, WavixAcqState.OutputFileNumber);
  EXPECT_EQ(1, WavixAcqState.BufferInFile);
  EXPECT_STREQ("2024-05-06-at-07-08-09/00000002.dat", WavixPaths.OutputFileName);
  EXPECT_NE(std::string::npos,
            out.find("Buffer[0000000002], Nbuffer 02 -> Wavix.tmp\n"
                     "Wavix.tmp renamed to 2024-05-06-at-07-08-09/00000000.dat ... \n"
                     "Buffer[0000000003], Nbuffer 00 -> Wavix.tmp\n"))
      << out;

  const DataFile second = ReadDataFile(runDir + "/00000001.dat");
  ASSERT_TRUE(second.ok);
  EXPECT_TRUE(tarlok_test::SameRecords(FileRecords(3, 5), second.records));
  const KvDatHeader& h = second.header;
  EXPECT_STREQ("-05-06-at-07-08-09/00000001.dat", h.FileName);  // the last 31 characters
  EXPECT_EQ(1, h.FileNumber);
  EXPECT_EQ(3 * 8, h.FirstSample);
  const KvDatTimePoint& p = h.TimePoint[0];
  EXPECT_EQ((std::vector<int>{1, 24, 0, 0, 2024, 5, 6, 5, 7, 8, 12, 1000000, 5}),
            (std::vector<int>{p.PointKind, p.PointSample, p.Word2, p.Word3, p.Year, p.Month, p.Day, p.DateSource,
                              p.Hour, p.Minute, p.Second, p.Microsecond, p.TimeSource}));
  EXPECT_EQ(-12345, h.TimePoint[1].PointSample);
  EXPECT_EQ(0, h.FileTimeHigh);
  const fs::file_time_type mtime = fs::last_write_time(runDir + "/00000001.dat");
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::file_clock::to_sys(mtime).time_since_epoch()).count();
  EXPECT_NEAR(static_cast<double>(seconds), h.FileTime, 60.0);  // the file system's own clock

  const DataFile first = ReadDataFile(runDir + "/00000000.dat");
  ASSERT_TRUE(first.ok);
  EXPECT_TRUE(tarlok_test::SameRecords(FileRecords(0, 2), first.records));
  EXPECT_EQ(kKvDatTagAnalog, first.records[0].type);
  EXPECT_EQ(kKvDatTagAnalog, first.records[1].type);  // buffer 0 gave only its samples
  EXPECT_EQ(0, first.header.FileNumber);
  EXPECT_EQ(0, first.header.FirstSample);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(OutputTest, OneBufferPerFileMakesAWholeFileOfEachBuffer) {
  Start(kWavixNamingYmdHms, 1);
  for (int n = 0; n < 3; ++n) EXPECT_EQ(1, Save(n));
  for (int n = 0; n < 3; ++n) {
    const DataFile f = ReadDataFile("2024-05-06-at-07-08-09/0000000" + std::to_string(n) + ".dat");
    ASSERT_TRUE(f.ok) << n;
    EXPECT_TRUE(tarlok_test::SameRecords(FileRecords(n, n), f.records));
    EXPECT_EQ(8 * n, f.header.FirstSample);
  }
  EXPECT_FALSE(fs::exists("2024-05-06-at-07-08-09/Wavix.tmp"));
}

// The header and record layouts, pinned byte for byte: two buffers of the
// slowest rate in one Single file. Only the file time (the file system's
// clock) is left out of the comparison.
TEST_F(OutputTest, ASmallFileMatchesItsFixtureByteForByte) {
  WavixSettings.Title[0] = '\0';
  Start(kWavixNamingSingle, 2);
  WavixAcqState.BufferSeconds = 1714979289;
  WavixAcqState.BufferMicroseconds = 250000;
  EXPECT_EQ(1, Save(1, 2, 1));
  EXPECT_EQ(1, Save(2, 0, 0));
  std::string bytes = dir.Read("Wavix.dat");
  ASSERT_EQ(4096u + 16 + 448 + 16 + 1192 + 16 + 28 + 16 + 448 + 16, bytes.size());
  std::memset(bytes.data() + 112, 0, 4);
  const std::string fixture = std::string(TARLOK_FIXTURES_DIR) + "/kvdat/single-tarl04-two-buffers.dat";
  if (std::getenv("KV_REGOLD")) {
    std::ofstream(fixture, std::ios::binary) << bytes;
    GTEST_SKIP() << "rewrote " << fixture;
  }
  std::ifstream in(fixture, std::ios::binary);
  ASSERT_TRUE(in.good()) << "missing fixture " << fixture;
  const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(tarlok_test::SameBytes(expected, bytes));
}

// A failure of the file system at any point of a buffer: a warning, and the
// buffer taken off again; the file being filled ends with the buffers before
// it, whole and under its own name, and the next buffer starts a new file
// whose header is that buffer's. No file holds a gap. The line after the
// warning says what became of the buffer and of the file.
struct Fault {
  const char* name;
  ff::Op op;
  long long atByte;  // for Write: offset in the file of the buffer's first byte + this
  const char* warning;
};

const Fault kFaults[] = {
    {"OpenFails", ff::Op::Open, -1, "unable to open Wavix.tmp"},
    {"AnalogTag", ff::Op::Write, 3, "Could not write analog data to .DAT"},
    {"AnalogData", ff::Op::Write, 100, "Could not write analog data to .DAT"},
    {"AnalogFlush", ff::Op::Flush, -1, "Could not write analog data to .DAT"},
    {"SerialTag", ff::Op::Write, 16 + 448 + 8, "Could not write serial data to .DAT"},
    {"SerialData", ff::Op::Write, 16 + 448 + 16 + 700, "Could not write serial data to .DAT"},
    {"EquipTag", ff::Op::Write, 16 + 448 + 16 + 1192, "Could not write equipment data to .DAT"},
    {"EquipData", ff::Op::Write, 16 + 448 + 16 + 1192 + 16 + 27, "Could not write equipment data to .DAT"},
    {"EndRecord", ff::Op::Write, 16 + 448 + 16 + 1192 + 16 + 28 + 15, "Could not write EOF to .DAT"},
};

class OutputFaultTest : public OutputTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(OutputFaultTest, EndsTheFileWithTheBuffersBeforeIt) {
  const Fault& f = GetParam();
  Start(kWavixNamingYmdHms, 3);
  const std::string runDir = "2024-05-06-at-07-08-09/";
  ASSERT_EQ(1, Save(0));
  ASSERT_EQ(1, Save(1));
  const std::string before = dir.Read(runDir + "Wavix.tmp");
  ff::Rule rule{.op = f.op, .path = "Wavix.tmp"};
  if (f.op == ff::Op::Write) rule.atByte = static_cast<long long>(before.size()) + f.atByte;
  ff::Add(rule);
  EXPECT_EQ(0, Save(2));  // the last buffer of the file, so with its end record
  EXPECT_EQ((std::vector<std::string>{f.warning, "Buffer[0000000002] left out.  " + runDir +
                                                     "00000000.dat finished early with 2 buffers."}),
            MessageTexts());
  ASSERT_EQ(2u, Messages().size());
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ((std::vector<int>{1, 1, i == 0 ? 3 : 0}),
              (std::vector<int>{Messages()[i].level, Messages()[i].display, Messages()[i].action}));
  const std::string ended = dir.Read(runDir + "00000000.dat");
  EXPECT_TRUE(tarlok_test::SameBytes(before, ended.substr(0, before.size())));
  const DataFile first = ReadDataFile(runDir + "00000000.dat");
  ASSERT_TRUE(first.ok);
  EXPECT_TRUE(tarlok_test::SameRecords(FileRecords(0, 1), first.records));
  EXPECT_FALSE(fs::exists(runDir + "Wavix.tmp"));
  EXPECT_EQ(0, WavixAcqState.BufferInFile);

  WavixAcqState.BufferSeconds = 1714979299;  // 07:08:19
  WavixAcqState.BufferMicroseconds = 250000;
  for (int n = 3; n < 6; ++n) ASSERT_EQ(1, Save(n));
  const DataFile next = ReadDataFile(runDir + "00000001.dat");
  ASSERT_TRUE(next.ok);
  EXPECT_TRUE(tarlok_test::SameRecords(FileRecords(2, 4), next.records));
  const KvDatTimePoint& p = next.header.TimePoint[0];
  EXPECT_EQ((std::vector<int>{1, 3 * 8, 3 * 8, 7, 8, 19, 250000}),
            (std::vector<int>{next.header.FileNumber, next.header.FirstSample, p.PointSample, p.Hour, p.Minute,
                              p.Second, p.Microsecond}));
  ASSERT_EQ(3u, Messages().size());
  EXPECT_EQ("Buffer[0000000002] was left out (1 buffer).", MessageTexts().back());  // recording resumed
  EXPECT_EQ((std::vector<int>{1, 0, 0}),
            (std::vector<int>{Messages()[2].level, Messages()[2].display, Messages()[2].action}));
}

INSTANTIATE_TEST_SUITE_P(Output, OutputFaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto& i) { return std::string(i.param.name); });

// A disk still full when the file ends: its end record waits, and the file
// gets it and its name before the next file starts; until then every buffer
// is refused with a warning.
TEST_F(OutputTest, AnEndRecordThatCannotBeWrittenComesBeforeTheNextFile) {
  Start(kWavixNamingYmdHms, 3);
  const std::string runDir = "2024-05-06-at-07-08-09/";
  ASSERT_EQ(1, Save(0));
  const std::string before = dir.Read(runDir + "Wavix.tmp");
  ff::Add({.op = ff::Op::Write, .path = "Wavix.tmp", .atByte = static_cast<long long>(before.size()) + 3, .times = -1});
  EXPECT_EQ(0, Save(1));
  EXPECT_EQ(0, Save(2));
  EXPECT_EQ((std::vector<std::string>{"Could not write analog data to .DAT", "Buffer[0000000001] left out.",
                                      "Could not write EOF to .DAT",
                                      runDir + "00000000.dat waits as Wavix.tmp for its end record, with 1 "
                                               "buffer.",
                                      "unable to open Wavix.tmp",
                                      "Buffer[0000000002] left out.  " + runDir +
                                          "00000001.dat starts with the next buffer that can be written."}),
            MessageTexts());
  EXPECT_TRUE(tarlok_test::SameBytes(before, dir.Read(runDir + "Wavix.tmp")));
  EXPECT_EQ((std::vector<std::string>{"Wavix.tmp"}), Files(runDir));
  EXPECT_EQ(1, WavixAcqState.OutputFileNumber);

  ff::Clear();  // space again
  for (int n = 3; n < 6; ++n) ASSERT_EQ(1, Save(n));
  ASSERT_EQ(8u, Messages().size());
  EXPECT_EQ("Wavix.tmp of an earlier file saved as " + runDir + "00000000.dat.", MessageTexts()[6]);
  EXPECT_EQ("Buffer[0000000001] to Buffer[0000000002] were left out (2 buffers).", MessageTexts()[7]);
  const DataFile first = ReadDataFile(runDir + "00000000.dat");
  ASSERT_TRUE(first.ok);
  EXPECT_TRUE(tarlok_test::SameRecords(FileRecords(0, 0), first.records));
  const DataFile next = ReadDataFile(runDir + "00000001.dat");
  ASSERT_TRUE(next.ok);
  EXPECT_TRUE(tarlok_test::SameRecords(FileRecords(1, 3), next.records));
  EXPECT_EQ(3 * 8, next.header.FirstSample);
}

// A header that cannot be written leaves no file behind that looks finished.
TEST_F(OutputTest, AFailedHeaderStartsTheFileAgain) {
  Start(kWavixNamingSingle, 1);
  ff::Add({.op = ff::Op::Write, .path = "Wavix.tmp", .atByte = 2000});
  EXPECT_EQ(0, Save(0));
  EXPECT_EQ((std::vector<std::string>{"Could not write updated .DAT header",
                                      "Buffer[0000000000] left out.  ./Wavix.dat starts with the next buffer that "
                                      "can be written."}),
            MessageTexts());
  EXPECT_FALSE(fs::exists("Wavix.tmp"));  // it held nothing
  EXPECT_FALSE(fs::exists("Wavix.dat"));
  EXPECT_EQ(0, WavixAcqState.BufferInFile);
  EXPECT_EQ(1, Save(1));
  const DataFile file = ReadDataFile("Wavix.dat");
  ASSERT_TRUE(file.ok);
  EXPECT_TRUE(tarlok_test::SameRecords(FileRecords(0, 0), file.records));
  EXPECT_EQ(8, file.header.FirstSample);
  EXPECT_EQ(3u, Messages().size());
}

// A full disk makes the first buffer of a file fail, an overflow restart
// moves the run to a new directory, and space comes back: no empty
// Wavix.tmp stays in the old directory. One that cannot be removed when the
// buffer fails is removed when the run leaves it, or named then.
TEST_F(OutputTest, AnEmptyTemporaryFileIsNotLeftBehind) {
  const std::string first = "2024-05-06-at-07-08-09";
  for (const int removals : {0, 1, -1}) {
    SCOPED_TRACE(removals);
    tarlok_test::ResetCore();
    Messages().clear();
    ff::Clear();
    fs::remove_all(first);
    fs::remove_all("2024-05-06-at-07-08-14");
    clock.clock().Set(tarlok_test::kMay6, nullptr);
    Start(kWavixNamingYmdHms, 2);
    ff::Add({.op = ff::Op::Write, .path = "Wavix.tmp", .atByte = 100, .times = -1});  // the disk is full
    if (removals != 0) ff::Add({.op = ff::Op::Remove, .path = "Wavix.tmp", .times = removals});
    EXPECT_EQ(0, Save(0));
    EXPECT_EQ(removals == 0, !fs::exists(first + "/Wavix.tmp"));
    clock.clock().Advance(5.0);  // the restart
    WavixMakeDatedDirectory();
    WavixMakePaths();
    ff::Clear();  // space again
    EXPECT_EQ(1, Save(1));
    EXPECT_EQ(removals != -1, !fs::exists(first + "/Wavix.tmp"));
    std::vector<std::string> said = {"Could not write updated .DAT header",
                                     "Buffer[0000000000] left out.  " + first +
                                         "/00000000.dat starts with the next buffer that can be written."};
    if (removals == -1)
      said.push_back("Wavix.tmp of no buffer left as " + first + "/Wavix.tmp (Input/output error).");
    said.push_back("Buffer[0000000000] was left out (1 buffer).");
    EXPECT_EQ(said, MessageTexts());
    EXPECT_EQ((std::vector<std::string>{"Wavix.tmp"}), Files("2024-05-06-at-07-08-14"));
  }
}

// When the file cannot be cut back at once, it is cut before its end record;
// while it still cannot be cut, nothing is written after the damage.
TEST_F(OutputTest, AFileThatCouldNotBeCutBackIsCutBeforeItEnds) {
  Start(kWavixNamingSingle, 3);
  ASSERT_EQ(1, Save(0));
  long long size = static_cast<long long>(dir.Read("Wavix.tmp").size());
  ff::Add({.op = ff::Op::Write, .path = "Wavix.tmp", .atByte = size + 100});
  ff::Add({.op = ff::Op::Truncate, .path = "Wavix.tmp"});
  EXPECT_EQ(0, Save(1));
  const DataFile file = ReadDataFile("Wavix.dat");
  ASSERT_TRUE(file.ok);
  EXPECT_TRUE(tarlok_test::SameRecords(FileRecords(0, 0), file.records));

  ASSERT_EQ(1, Save(2));
  size = static_cast<long long>(dir.Read("Wavix.tmp").size());
  ff::Add({.op = ff::Op::Write, .path = "Wavix.tmp", .atByte = size + 100});
  ff::Add({.op = ff::Op::Truncate, .path = "Wavix.tmp", .times = 3});
  EXPECT_EQ(0, Save(3));
  EXPECT_EQ(size + 100, static_cast<long long>(dir.Read("Wavix.tmp").size()));
  EXPECT_EQ(0, Save(4));
  EXPECT_EQ((std::vector<std::string>{"Could not write analog data to .DAT",
                                      "Buffer[0000000001] left out.  ./Wavix.dat finished early with 1 buffer.",
                                      "Buffer[0000000001] was left out (1 buffer).",
                                      "Could not write analog data to .DAT", "Buffer[0000000003] left out.",
                                      "Could not write EOF to .DAT",
                                      "./Wavix.dat waits as Wavix.tmp for its end record, with 1 buffer.",
                                      "unable to open Wavix.tmp",
                                      "Buffer[0000000004] left out.  ./Wavix.dat starts with the next buffer that "
                                      "can be written."}),
            MessageTexts());
  EXPECT_EQ(size + 100, static_cast<long long>(dir.Read("Wavix.tmp").size()));
  EXPECT_EQ(1, Save(5));
  const DataFile next = ReadDataFile("Wavix.dat.1");
  ASSERT_TRUE(next.ok);
  EXPECT_TRUE(tarlok_test::SameRecords(FileRecords(1, 1), next.records));
  EXPECT_STREQ("./Wavix.dat.1", next.header.FileName);
}

TEST_F(OutputTest, AFinishedFileNeverReplacesAnExistingOne) {
  Start(kWavixNamingYmdHms, 1);
  const std::string runDir = "2024-05-06-at-07-08-09/";
  std::ofstream(runDir + "00000000.dat") << "earlier data";
  std::ofstream(runDir + "00000000.dat.1") << "more earlier data";
  EXPECT_EQ(0, Save(0));
  EXPECT_EQ((std::vector<std::string>{"Rename failed.  File " + runDir + "00000000.dat already exists.  "
                                      "Wavix.tmp saved as " + runDir + "00000000.dat.2."}),
            MessageTexts());
  EXPECT_EQ("earlier data", dir.Read(runDir + "00000000.dat"));
  EXPECT_EQ("more earlier data", dir.Read(runDir + "00000000.dat.1"));
  written.push_back(failed);
  const DataFile saved = ReadDataFile(runDir + "00000000.dat.2");
  ASSERT_TRUE(saved.ok);
  EXPECT_TRUE(tarlok_test::SameRecords(FileRecords(0, 0), saved.records));
  EXPECT_STREQ("5-06-at-07-08-09/00000000.dat.2", saved.header.FileName);  // the name it got
  EXPECT_EQ(1, WavixAcqState.OutputFileNumber);
  EXPECT_EQ(1, Save(1));
  EXPECT_TRUE(ReadDataFile(runDir + "00000001.dat").ok);
}

// Single naming: the run's first file is "Wavix.dat", the later ones
// "Wavix.dat.1", "Wavix.dat.2", ...; each is counted as a saved file.
TEST_F(OutputTest, SingleNamingKeepsEveryFile) {
  Start(kWavixNamingSingle, 1);
  WavixAcqState.FilesLeft = 5;
  EXPECT_EQ(1, Save(0));
  EXPECT_EQ(0, Save(1));
  written.push_back(failed);
  EXPECT_EQ(0, Save(2));
  written.push_back(failed);
  EXPECT_EQ((std::vector<std::string>{"Wavix.dat", "Wavix.dat.1", "Wavix.dat.2"}), Files("."));
  EXPECT_EQ("Rename failed.  File ./Wavix.dat already exists.  Wavix.tmp saved as ./Wavix.dat.2.",
            MessageTexts().back());
  for (int n = 0; n < 3; ++n) {
    const std::string name = n == 0 ? "Wavix.dat" : "Wavix.dat." + std::to_string(n);
    const DataFile file = ReadDataFile(name);
    EXPECT_TRUE(tarlok_test::SameRecords(FileRecords(n, n), file.records)) << name;
    EXPECT_EQ("./" + name, file.header.FileName);  // each header names its own file
  }
  EXPECT_EQ(2, WavixAcqState.FilesLeft);
}

// A rename that fails keeps the finished file; it gets its name when the
// next file starts, and the next file goes on under the next number.
TEST_F(OutputTest, AFailedRenameLosesNothing) {
  Start(kWavixNamingYmdHms, 2);
  WavixAcqState.FilesLeft = 3;
  const std::string runDir = "2024-05-06-at-07-08-09/";
  ff::Add({.op = ff::Op::Rename, .path = "00000000.dat"});
  EXPECT_EQ(1, Save(0));
  EXPECT_EQ(0, Save(1));
  written.push_back(failed);
  EXPECT_EQ((std::vector<std::string>{"Wavix.tmp rename failed",
                                      runDir + "00000000.dat waits as Wavix.tmp for its name."}),
            MessageTexts());
  EXPECT_EQ(3, WavixAcqState.FilesLeft);
  EXPECT_STREQ("2024-05-06-at-07-08-09/00000001.dat", WavixPaths.OutputFileName);
  EXPECT_TRUE(fs::exists(runDir + "Wavix.tmp"));

  EXPECT_EQ(1, Save(2));
  EXPECT_EQ(1, Save(3));
  EXPECT_EQ("Wavix.tmp of an earlier file saved as " + runDir + "00000000.dat.", MessageTexts().back());
  EXPECT_TRUE(tarlok_test::SameRecords(FileRecords(0, 1), ReadDataFile(runDir + "00000000.dat").records));
  EXPECT_TRUE(tarlok_test::SameRecords(FileRecords(2, 3), ReadDataFile(runDir + "00000001.dat").records));
  EXPECT_EQ(2, WavixAcqState.FilesLeft);
}

// What an earlier run left under the temporary name (stopped or killed
// before its file was complete) is kept as it is, under the first free
// temporary name "Wavix.tmp.N": never under a data file's name.
TEST_F(OutputTest, ALeftoverTemporaryFileKeepsATemporaryName) {
  std::ofstream("Wavix.tmp") << "partial file of an earlier run";
  std::ofstream("Wavix.tmp.1") << "taken";
  Start(kWavixNamingSingle, 2);
  EXPECT_EQ(1, Save(0));
  EXPECT_EQ(1, Save(1));
  EXPECT_EQ((std::vector<std::string>{"Wavix.tmp of an unfinished file saved as ./Wavix.tmp.2: this run did not "
                                      "make it."}),
            MessageTexts());
  EXPECT_EQ(0, Messages()[0].action);
  EXPECT_EQ("partial file of an earlier run", dir.Read("Wavix.tmp.2"));
  EXPECT_TRUE(tarlok_test::SameRecords(FileRecords(0, 1), ReadDataFile("Wavix.dat").records));
  EXPECT_FALSE(fs::exists("Wavix.dat.1"));
}

// A temporary file that disappeared in the middle of a file: its buffers
// are named as lost, and the next buffer starts a new file under the next
// number; when that file's first buffer cannot be written, the file holds
// nothing, and the next buffer starts it again with its header.
TEST_F(OutputTest, AMissingTemporaryFileStartsAgainWithItsHeader) {
  Start(kWavixNamingYmdHms, 3);
  const std::string runDir = "2024-05-06-at-07-08-09/";
  ASSERT_EQ(1, Save(0));
  ASSERT_EQ(1, Save(1));
  fs::remove(runDir + "Wavix.tmp");
  ff::Add({.op = ff::Op::Write, .path = "Wavix.tmp", .atByte = 4096 + 100});
  EXPECT_EQ(0, Save(2));
  EXPECT_EQ((std::vector<std::string>{"Wavix.tmp of " + runDir + "00000000.dat, with 2 buffers from "
                                      "Buffer[0000000000], is gone (No such file or directory): those buffers are "
                                      "lost.",
                                      "Could not write analog data to .DAT",
                                      "Buffer[0000000002] left out.  " + runDir +
                                          "00000001.dat starts with the next buffer that can be written."}),
            MessageTexts());
  for (int n = 3; n < 6; ++n) ASSERT_EQ(1, Save(n));
  EXPECT_EQ((std::vector<std::string>{"00000001.dat"}), Files(runDir));
  const DataFile next = ReadDataFile(runDir + "00000001.dat");
  ASSERT_TRUE(next.ok);
  EXPECT_TRUE(tarlok_test::SameRecords(FileRecords(2, 4), next.records));
  EXPECT_EQ(3 * 8, next.header.FirstSample);
  EXPECT_EQ(1, next.header.FileNumber);
  EXPECT_EQ(4u, Messages().size());
}

// The run's directory or the file being filled taken away between two
// buffers (moved, removed, replaced): said at the next buffer, with where it
// went when that can be told; the directory is made again with the same
// name and the run records on in it. The buffers that went are not in this
// run's files: the next buffer starts the next file, whole, with a header
// that says what it holds.
struct TakenAway {
  const char* name;
  void (*take)(const std::string& runDir);
  // What the next buffer's save says; "@" stands for the working directory.
  std::vector<std::string> said;
  // What the run's directory holds after three more buffers.
  std::vector<std::string> files;
};

const TakenAway kTakenAway[] = {
    {"DirectoryMoved",
     [](const std::string& d) {
       fs::create_directory("archive");
       fs::rename(d, "archive/" + d);
     },
     {"Directory R is gone (No such file or directory): it was moved to @/archive/R.",
      "Wavix.tmp of R/00000000.dat, with 2 buffers from Buffer[0000000000], went with it to @/archive/R/Wavix.tmp.",
      "Directory R created; recording resumes."},
     {"00000001.dat"}},
    {"DirectoryRemoved", [](const std::string& d) { fs::remove_all(d); },
     {"Directory R is gone (No such file or directory).",
      "Wavix.tmp of R/00000000.dat, with 2 buffers from Buffer[0000000000], went with it and is lost.",
      "Directory R created; recording resumes."},
     {"00000001.dat"}},
    {"DirectoryReplaced",
     [](const std::string& d) {
       fs::rename(d, d + ".old");
       fs::create_directory(d);
     },
     {"Directory R is gone: it was moved to @/R.old.",
      "Wavix.tmp of R/00000000.dat, with 2 buffers from Buffer[0000000000], went with it to @/R.old/Wavix.tmp.",
      "Directory R made again by another program; recording resumes."},
     {"00000001.dat"}},
    {"FileRemoved", [](const std::string& d) { fs::remove(d + "/Wavix.tmp"); },
     {"Wavix.tmp of R/00000000.dat, with 2 buffers from Buffer[0000000000], is gone (No such file or directory): "
      "those buffers are lost."},
     {"00000001.dat"}},
    {"FileLinkedElsewhereThenRemoved",
     [](const std::string& d) {
       fs::create_hard_link(d + "/Wavix.tmp", "linked.tmp");
       fs::remove(d + "/Wavix.tmp");
     },
     {"Wavix.tmp of R/00000000.dat, with 2 buffers from Buffer[0000000000], is gone from its folder (No such file or "
      "directory); another link to it is left elsewhere."},
     {"00000001.dat"}},
    {"FileMoved", [](const std::string& d) { fs::rename(d + "/Wavix.tmp", "kept.tmp"); },
     {"Wavix.tmp of R/00000000.dat, with 2 buffers from Buffer[0000000000], was moved to @/kept.tmp."},
     {"00000001.dat"}},
    {"FileReplaced",
     [](const std::string& d) {
       fs::remove(d + "/Wavix.tmp");
       std::ofstream(d + "/Wavix.tmp") << "someone else's";
     },
     {"Wavix.tmp of R/00000000.dat, with 2 buffers from Buffer[0000000000], was replaced by another file: those "
      "buffers are lost.",
      "Wavix.tmp of an unfinished file saved as R/Wavix.tmp.1: this run did not make it."},
     {"00000001.dat", "Wavix.tmp.1"}},
};

void PrintTo(const TakenAway& c, std::ostream* os) { *os << c.name; }

class OutputTakenAwayTest : public OutputTest, public ::testing::WithParamInterface<TakenAway> {};

TEST_P(OutputTakenAwayTest, IsSaidAndTheRunRecordsOnInANewFile) {
  const TakenAway& c = GetParam();
  const std::string runDir = "2024-05-06-at-07-08-09";
  Start(kWavixNamingYmdHms, 3);
  WavixSettings.DisplayInfo = 1;
  testing::internal::CaptureStdout();
  std::vector<int> saved;
  for (int n = 0; n < 2; ++n) saved.push_back(Save(n));
  const std::string before = dir.Read(runDir + "/Wavix.tmp");
  c.take(runDir);
  for (int n = 2; n < 5; ++n) saved.push_back(Save(n));
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(std::vector<int>(5, 1), saved);
  std::vector<std::string> said;
  for (const std::string& line : c.said) said.push_back(Expanded(line, runDir));
  EXPECT_EQ(said, MessageTexts());
  for (const auto& m : Messages()) EXPECT_EQ(0, m.action) << m.text;
  // The buffer after the change starts the next file, with its header.
  EXPECT_NE(std::string::npos, out.find("Buffer[0000000002], Nbuffer 00 -> Wavix.tmp\n")) << out;
  EXPECT_EQ(c.files, Files(runDir));
  const DataFile next = ReadDataFile(runDir + "/00000001.dat");
  ASSERT_TRUE(next.ok);
  EXPECT_TRUE(tarlok_test::SameRecords(FileRecords(2, 4), next.records));
  EXPECT_EQ(1, next.header.FileNumber);
  EXPECT_EQ(2 * 8, next.header.FirstSample);
  EXPECT_STREQ("-05-06-at-07-08-09/00000001.dat", next.header.FileName);
  // What was moved is as it was.
  for (const std::string& moved : {"archive/" + runDir + "/Wavix.tmp", runDir + ".old/Wavix.tmp", std::string("kept.tmp"),
                                   std::string("linked.tmp")}) {
    if (fs::exists(moved)) {
      EXPECT_TRUE(tarlok_test::SameBytes(before, dir.Read(moved))) << moved;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Output, OutputTakenAwayTest, ::testing::ValuesIn(kTakenAway),
                         [](const auto& i) { return std::string(i.param.name); });

// The moment between a look and an act: Wavix.tmp taken away (removed,
// replaced by another program's file, or its folder swapped for a new one)
// just before the open for a buffer, the open for the end record of a file
// ended early, or the rename. Whatever the moment, the run writes only into
// the file it made and names only that one: every data file is whole (its
// own header, consecutive buffers, its end record), the other program's
// file never gets a data file's name, and every buffer is in exactly one
// file or named in the log as lost.
struct Moment {
  const char* name;
  ff::Op op;       // Open: the buffer's (or, at -1, the end record's) open; Rename
  int at;          // the buffer saved at that moment; -1: the file ended early after two
  ff::TakeAway how;
  std::vector<std::string> said;  // "R": the run's directory, "@": the working directory
  // The data files with the buffers each holds, first and last.
  std::vector<std::tuple<std::string, int, int>> files;
  std::vector<std::string> names;  // what the run's directory holds at the end
};

const std::string kLost3 = "Wavix.tmp of R/00000000.dat, with 3 buffers from Buffer[0000000000], ";
const std::string kLost2 = "Wavix.tmp of R/00000000.dat, with 2 buffers from Buffer[0000000000], ";
const std::string kGone = "is gone (No such file or directory): those buffers are lost.";
const std::string kReplaced = "was replaced by another file: those buffers are lost.";
const std::string kOthers = "Wavix.tmp of an unfinished file saved as R/Wavix.tmp.1: this run did not make it.";
const std::vector<std::string> kSwapped = {"Directory R is gone: it was moved to @/R.old.",
                                           "Directory R made again by another program; recording resumes."};

const Moment kMoments[] = {
    {"BufferRemoved", ff::Op::Open, 2, ff::TakeAway::Remove, {kLost3 + kGone}, {{"R/00000001.dat", 3, 5}},
     {"00000001.dat"}},
    {"BufferReplaced", ff::Op::Open, 2, ff::TakeAway::Replace, {kLost3 + kReplaced, kOthers},
     {{"R/00000001.dat", 3, 5}}, {"00000001.dat", "Wavix.tmp.1"}},
    {"BufferFolderSwapped", ff::Op::Open, 2, ff::TakeAway::SwapFolder, kSwapped,
     {{"R.old/00000000.dat", 0, 2}, {"R/00000001.dat", 3, 5}}, {"00000001.dat"}},
    {"OneBufferFileRemoved", ff::Op::Open, 1, ff::TakeAway::Remove, {kLost2 + kGone}, {{"R/00000001.dat", 2, 4}},
     {"00000001.dat", "Wavix.tmp"}},
    {"EndRecordRemoved", ff::Op::Open, -1, ff::TakeAway::Remove, {kLost2 + kGone}, {{"R/00000001.dat", 2, 4}},
     {"00000001.dat", "Wavix.tmp"}},
    {"EndRecordReplaced", ff::Op::Open, -1, ff::TakeAway::Replace, {kLost2 + kReplaced, kOthers},
     {{"R/00000001.dat", 2, 4}}, {"00000001.dat", "Wavix.tmp", "Wavix.tmp.1"}},
    {"EndRecordFolderSwapped", ff::Op::Open, -1, ff::TakeAway::SwapFolder, kSwapped,
     {{"R.old/00000000.dat", 0, 1}, {"R/00000001.dat", 2, 4}}, {"00000001.dat", "Wavix.tmp"}},
    {"RenameRemoved", ff::Op::Rename, 2, ff::TakeAway::Remove, {kLost3 + kGone}, {{"R/00000001.dat", 3, 5}},
     {"00000001.dat"}},
    {"RenameReplaced", ff::Op::Rename, 2, ff::TakeAway::Replace, {kOthers, kLost3 + kReplaced},
     {{"R/00000001.dat", 3, 5}}, {"00000001.dat", "Wavix.tmp.1"}},
    {"RenameFolderSwapped", ff::Op::Rename, 2, ff::TakeAway::SwapFolder, kSwapped,
     {{"R.old/00000000.dat", 0, 2}, {"R/00000001.dat", 3, 5}}, {"00000001.dat"}},
};

void PrintTo(const Moment& c, std::ostream* os) { *os << c.name; }

class OutputMomentTest : public OutputTest, public ::testing::WithParamInterface<Moment> {};

TEST_P(OutputMomentTest, TheRunWritesAndNamesOnlyItsOwnFiles) {
  const Moment& c = GetParam();
  const std::string runDir = "2024-05-06-at-07-08-09";
  Start(kWavixNamingYmdHms, 3);
  const int first = c.at < 0 ? 2 : c.at;
  for (int n = 0; n < first; ++n) ASSERT_EQ(1, Save(n));
  ff::Add({.op = c.op, .path = "Wavix.tmp", .takeAway = c.how});
  if (c.at < 0) {
    EXPECT_EQ(1, WavixEndDataFile());
  } else {
    EXPECT_EQ(1, Save(c.at));
  }
  for (int n = first + (c.at < 0 ? 0 : 1); n < 6; ++n) ASSERT_EQ(1, Save(n)) << n;
  std::vector<std::string> said;
  for (const std::string& line : c.said) said.push_back(Expanded(line, runDir));
  EXPECT_EQ(said, MessageTexts());
  EXPECT_EQ(c.names, Files(runDir));
  // Every data file in either folder is the run's, whole, with the buffers
  // it should hold; the other program's file has a temporary name.
  std::size_t found = 0;
  for (const std::string& folder : {runDir, runDir + ".old"}) {
    if (!fs::exists(folder)) continue;
    for (const std::string& name : Files(folder)) {
      const std::string path = folder + "/" + name;
      if (name.rfind("Wavix.tmp", 0) == 0) {
        if (name != "Wavix.tmp") {
          EXPECT_EQ("another program's file\n", dir.Read(path));
        }
        continue;
      }
      ++found;
      const auto f = std::find_if(c.files.begin(), c.files.end(),
                                  [&](const auto& e) { return Expanded(std::get<0>(e), runDir) == path; });
      ASSERT_NE(c.files.end(), f) << path << " is not a file of the run";
      const DataFile file = ReadDataFile(path);
      ASSERT_TRUE(file.ok) << path;
      EXPECT_TRUE(tarlok_test::SameRecords(FileRecords(std::get<1>(*f), std::get<2>(*f)), file.records)) << path;
      EXPECT_EQ(std::get<1>(*f) * 8, file.header.FirstSample) << path;
    }
  }
  EXPECT_EQ(c.files.size(), found);
}

INSTANTIATE_TEST_SUITE_P(Output, OutputMomentTest, ::testing::ValuesIn(kMoments),
                         [](const auto& i) { return std::string(i.param.name); });

// What another recorder sees of a directory: its lock. Taken here on a
// descriptor of its own, which the core's hold never shares.
class OtherRecorder {
 public:
  explicit OtherRecorder(const std::string& path) {
    fs::create_directories(path);
    fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    locked_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~OtherRecorder() {
    if (fd_ >= 0) close(fd_);
  }
  bool locked() const { return locked_; }

 private:
  int fd_ = -1;
  bool locked_ = false;
};

// A directory taken away whose name another file then has: the run says so
// and leaves each buffer out, as for a directory that cannot be made, until
// it can be made again.
TEST_F(OutputTest, ADirectoryTakenAwayThatCannotBeMadeAgainIsMadeAsSoonAsItCanBe) {
  const std::string runDir = "2024-05-06-at-07-08-09";
  Start(kWavixNamingYmdHms, 2);
  ASSERT_EQ(1, Save(0));
  fs::remove_all(runDir);
  std::ofstream(runDir) << "in the way";
  EXPECT_EQ(0, Save(1));
  fs::remove(runDir);
  for (int n = 2; n < 4; ++n) ASSERT_EQ(1, Save(n));
  EXPECT_EQ((std::vector<std::string>{
                "Directory " + runDir + " is gone: another file has its name.",
                "Wavix.tmp of " + runDir + "/00000000.dat, with 1 buffer from Buffer[0000000000], went with it and "
                "is lost.",
                "Could not create directory " + runDir + ": File exists.  Buffers are left out until it can be made.",
                "unable to open Wavix.tmp",
                "Buffer[0000000001] left out.  " + runDir + "/00000001.dat starts with the next buffer that can be "
                "written.",
                "Directory " + runDir + " created; recording resumes.",
                "Buffer[0000000001] was left out (1 buffer)."}),
            MessageTexts());
  const DataFile next = ReadDataFile(runDir + "/00000001.dat");
  ASSERT_TRUE(next.ok);
  EXPECT_TRUE(tarlok_test::SameRecords(FileRecords(1, 2), next.records));
  EXPECT_EQ(2 * 8, next.header.FirstSample);
}

// A directory taken away that another recorder makes again and holds is
// not shared: the run leaves each buffer out, writing nothing there, until
// it can have the directory.
TEST_F(OutputTest, ADirectoryTakenAwayThatAnotherRecorderHoldsIsNotShared) {
  const std::string runDir = "2024-05-06-at-07-08-09";
  Start(kWavixNamingYmdHms, 2);
  ASSERT_EQ(1, Save(0));
  fs::remove_all(runDir);
  {
    OtherRecorder other(runDir);
    ASSERT_TRUE(other.locked());
    EXPECT_EQ(0, Save(1));
    EXPECT_TRUE(fs::is_empty(runDir));
  }
  ASSERT_EQ(1, Save(2));
  EXPECT_EQ((std::vector<std::string>{
                "Directory " + runDir + " is gone: another directory has its name.",
                "Wavix.tmp of " + runDir + "/00000000.dat, with 1 buffer from Buffer[0000000000], went with it and "
                "is lost.",
                "Could not create directory " + runDir + ": another recorder holds it.  Buffers are left out until it "
                "can be made.",
                "unable to open Wavix.tmp",
                "Buffer[0000000001] left out.  " + runDir + "/00000001.dat starts with the next buffer that can be "
                "written.",
                "Directory " + runDir + " made again by another program; recording resumes.",
                "Buffer[0000000001] was left out (1 buffer)."}),
            MessageTexts());
  EXPECT_EQ((std::vector<std::string>{"Wavix.tmp"}), Files(runDir));
}


// Two recorders never share a dated directory: one whose directory is held
// by another takes the next free second's, and starts in that second. Its
// own restart within that second goes on in it; a directory of the second
// that no one holds (an earlier run's) is used as it is.
TEST_F(OutputTest, ADatedDirectoryHeldByAnotherRecorderIsLeftToIt) {
  OtherRecorder a("2024-05-06-at-07-08-09"), b("2024-05-06-at-07-08-10");
  ASSERT_TRUE(a.locked() && b.locked());
  clock.clock().Advance(0.25);
  Start(kWavixNamingYmdHms, 1);
  EXPECT_STREQ("2024-05-06-at-07-08-11", WavixPaths.OutputDirectory);
  EXPECT_EQ((std::vector<std::string>{"Directory 2024-05-06-at-07-08-09 is held by another recorder: this run "
                                      "records in 2024-05-06-at-07-08-11."}),
            MessageTexts());
  EXPECT_EQ((std::vector<int>{1, 0, 0}),
            (std::vector<int>{Messages()[0].level, Messages()[0].display, Messages()[0].action}));
  EXPECT_DOUBLE_EQ(tarlok_test::kMay6 + 2, clock.clock().Now());  // the run starts in its folder's second
  ASSERT_EQ(1, Save(0));
  EXPECT_TRUE(ReadDataFile("2024-05-06-at-07-08-11/00000000.dat").ok);
  EXPECT_TRUE(fs::is_empty("2024-05-06-at-07-08-09"));

  // The same process's restart in that second keeps its directory.
  clock.clock().Advance(0.5);
  EXPECT_EQ(0, WavixMakeDatedDirectory(true));
  EXPECT_STREQ("2024-05-06-at-07-08-11", WavixPaths.OutputDirectory);
  EXPECT_EQ(1u, Messages().size());
  OtherRecorder c("2024-05-06-at-07-08-11");
  EXPECT_FALSE(c.locked());  // held by this run

  // A directory of the second that nobody holds is used.
  fs::create_directory("2024-05-06-at-07-08-12");
  clock.clock().Advance(1.0);
  EXPECT_EQ(0, WavixMakeDatedDirectory(true));
  EXPECT_STREQ("2024-05-06-at-07-08-12", WavixPaths.OutputDirectory);
  EXPECT_EQ(1u, Messages().size());
  OtherRecorder d("2024-05-06-at-07-08-11");
  EXPECT_TRUE(d.locked());  // the run let go of the one before
}

// Each run's start records in a folder of its own: the folder of its start
// second is left as it is when it holds files of an earlier run (this
// process's run before, another program's, the first pass through the hour
// the clock goes back), and the run takes the next free second's, in which it
// starts. An empty one is used; the restart of the run in progress goes on in
// the folder it holds.
TEST_F(OutputTest, EachRunStartsInAFolderOfItsOwn) {
  Start(kWavixNamingYmdHms, 1);
  ASSERT_EQ(1, Save(0));
  EXPECT_EQ(0, WavixMakeDatedDirectory(true));  // the restart, in the same second
  EXPECT_STREQ("2024-05-06-at-07-08-09", WavixPaths.OutputDirectory);
  EXPECT_TRUE(Messages().empty());
  clock.clock().Advance(0.25);
  EXPECT_EQ(1, WavixMakeDatedDirectory());  // a new run of this process
  EXPECT_STREQ("2024-05-06-at-07-08-10", WavixPaths.OutputDirectory);
  EXPECT_EQ((std::vector<std::string>{"Directory 2024-05-06-at-07-08-09 holds files of an earlier run: this run "
                                      "records in 2024-05-06-at-07-08-10."}),
            MessageTexts());
  EXPECT_EQ((std::vector<int>{1, 0, 0}),
            (std::vector<int>{Messages()[0].level, Messages()[0].display, Messages()[0].action}));
  EXPECT_DOUBLE_EQ(tarlok_test::kMay6 + 1, clock.clock().Now());  // it starts in its folder's second
  EXPECT_EQ((std::vector<std::string>{"00000000.dat"}), Files("2024-05-06-at-07-08-09"));

  // Another program's files, and an empty folder.
  fs::create_directory("2024-05-06-at-07-08-11");
  std::ofstream("2024-05-06-at-07-08-11/notes.txt") << "not ours";
  fs::create_directory("2024-05-06-at-07-08-12");
  clock.clock().Advance(1.0);
  Messages().clear();
  EXPECT_EQ(0, WavixMakeDatedDirectory());
  EXPECT_STREQ("2024-05-06-at-07-08-12", WavixPaths.OutputDirectory);
  EXPECT_EQ(1u, Messages().size());
  EXPECT_EQ((std::vector<std::string>{"notes.txt"}), Files("2024-05-06-at-07-08-11"));

  // The hour the clock goes back: 02:30 of the second pass finds the folder
  // of 02:30 of the first.
  tarlok_test::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  clock.clock().Set(1729989000.0, nullptr);  // 2024-10-27 00:30:00 UTC, 02:30:00 summer time
  WavixMakeDatedDirectory();
  WavixMakePaths();
  EXPECT_STREQ("2024-10-27-at-02-30-00", WavixPaths.OutputDirectory);
  WavixMakeOutputFileName();
  ASSERT_EQ(1, Save(1));
  Messages().clear();
  clock.clock().Set(1729989000.0 + 3600, nullptr);  // 02:30:00 again, standard time
  WavixMakeDatedDirectory();
  EXPECT_STREQ("2024-10-27-at-02-30-01", WavixPaths.OutputDirectory);
  EXPECT_EQ((std::vector<std::string>{"Directory 2024-10-27-at-02-30-00 holds files of an earlier run: this run "
                                      "records in 2024-10-27-at-02-30-01."}),
            MessageTexts());
  EXPECT_DOUBLE_EQ(1729989000.0 + 3601, clock.clock().Now());
}

// A folder the run cannot open and hold is not told as made: each buffer is
// left out until it can be, and then the run records on with its watch over
// the folder as before. One on a file system that takes no lock is used all
// the same, with a warning that another recorder could share it; it is
// watched as well.
TEST_F(OutputTest, AFolderThatCannotBeHeldIsNotToldAsMadeAndStaysWatched) {
  const std::string runDir = "2024-05-06-at-07-08-09";
  ff::Add({.op = ff::Op::Open, .path = runDir, .times = 2});  // the hold's open, at the start and once more
  Start(kWavixNamingYmdHms, 1);
  EXPECT_EQ(0, Save(0));
  ASSERT_EQ(1, Save(1));
  // Taken away, and made again while the hold's open fails once more (the
  // folder swapped at that moment).
  fs::rename(runDir, runDir + ".old");
  ff::Add({.op = ff::Op::Open, .path = runDir});
  EXPECT_EQ(0, Save(2));
  ASSERT_EQ(1, Save(3));
  std::vector<std::string> said;
  for (const std::string& line : std::vector<std::string>{
           "Could not open directory R: Input/output error.  Buffers are left out until it can be opened.",
           "unable to open Wavix.tmp", "Buffer[0000000000] left out.  R/00000000.dat starts with the next buffer "
           "that can be written.",
           "Directory R opened; recording resumes.", "Buffer[0000000000] was left out (1 buffer).",
           "Directory R is gone (No such file or directory): it was moved to @/R.old.",
           "Could not open directory R: Input/output error.  Buffers are left out until it can be opened.",
           "unable to open Wavix.tmp", "Buffer[0000000002] left out.  R/00000001.dat starts with the next buffer "
           "that can be written.",
           "Directory R opened; recording resumes.", "Buffer[0000000002] was left out (1 buffer)."})
    said.push_back(Expanded(line, runDir));
  EXPECT_EQ(said, MessageTexts());
  EXPECT_TRUE(ReadDataFile(runDir + ".old/00000000.dat").ok);
  EXPECT_TRUE(ReadDataFile(runDir + "/00000001.dat").ok);
  // Held again, so watched again.
  fs::remove_all(runDir);
  Messages().clear();
  ASSERT_EQ(1, Save(4));
  EXPECT_EQ(Expanded("Directory R is gone (No such file or directory).", runDir), MessageTexts().at(0));

  // No lock on the folder's file system.
  tarlok_test::ResetCore();
  Messages().clear();
  written.clear();
  clock.clock().Advance(1.0);
  ff::Add({.op = ff::Op::Lock, .times = -1});
  Start(kWavixNamingYmdHms, 1);
  const std::string unlocked = "2024-05-06-at-07-08-10";
  ASSERT_EQ(1, Save(0));
  fs::remove_all(unlocked);
  ASSERT_EQ(1, Save(1));
  EXPECT_EQ((std::vector<std::string>{
                "Directory " + unlocked + " cannot be locked on its file system: another recorder could record in "
                "it too.",
                "Directory " + unlocked + " is gone (No such file or directory).",
                "Directory " + unlocked + " cannot be locked on its file system: another recorder could record in "
                "it too.",
                "Directory " + unlocked + " created; recording resumes."}),
            MessageTexts());
  EXPECT_TRUE(ReadDataFile(unlocked + "/00000001.dat").ok);
}

// Single naming past ten thousand files: every file is kept ("Wavix.dat",
// then "Wavix.dat.1" ... "Wavix.dat.10049"), none is left out, and each one
// costs the same few looks at the folder as the first: the next free suffix
// is taken from the last one, not searched for from ".1".
TEST_F(OutputTest, SingleNamingKeepsEveryFilePastTenThousand) {
  Start(kWavixNamingSingle, 1);
  const int looks = ff::Add({.op = ff::Op::Status, .times = 0});
  constexpr int kFiles = 10050;
  int lastLooks = 0;
  for (int n = 0; n < kFiles; ++n) {
    FillBuffer(n, 0, 0);
    WavixSaveBuffer();
    NextBuffer();
    if (n == 100) lastLooks = ff::Seen(looks);
  }
  const double perFileLate = (ff::Seen(looks) - lastLooks) / static_cast<double>(kFiles - 101);
  EXPECT_LT(perFileLate, 5.0);
  std::size_t savedAside = 0;
  for (const auto& m : Messages()) {
    ASSERT_EQ(0u, m.text.find("Rename failed.  File ./Wavix.dat already exists.  Wavix.tmp saved as ./Wavix.dat."))
        << m.text;
    ++savedAside;
  }
  EXPECT_EQ(static_cast<std::size_t>(kFiles - 1), savedAside);
  EXPECT_EQ(static_cast<std::size_t>(kFiles), Files(".").size());
  const DataFile last = ReadDataFile("Wavix.dat.10049");
  ASSERT_TRUE(last.ok);
  EXPECT_EQ((kFiles - 1) * 8, last.header.FirstSample);
  EXPECT_STREQ("./Wavix.dat.10049", last.header.FileName);
}

// A full disk that holds Wavix.log too takes the warnings of the buffers it
// leaves out: the line written when recording resumes names them all.
TEST_F(OutputTest, TheBuffersLeftOutAreNamedInTheLogWhenRecordingResumes) {
  Start(kWavixNamingYmdHms, 2);
  ASSERT_EQ(1, Save(0));
  ff::Add({.op = ff::Op::Write, .times = -1});  // every file, the log among them
  WavixAcqState.BufferCounter = 24;
  for (int n = 0; n < 25; ++n) EXPECT_EQ(0, Save(n));
  ff::Clear();
  ASSERT_EQ(1, Save(25));
  const std::string log = dir.Read("Wavix.log");
  EXPECT_EQ(std::string::npos, log.find("left out.")) << log;
  EXPECT_NE(std::string::npos, log.find("Warning = Buffer[0000000024] to Buffer[0000000048] were left out (25 "
                                        "buffers).\n"))
      << log;
  // The stop names those no buffer saved since has named.
  ff::Add({.op = ff::Op::Write, .path = "Wavix.tmp", .times = -1});
  EXPECT_EQ(0, Save(26));
  ff::Clear();
  Messages().clear();
  WavixTellLeftOut();
  WavixTellLeftOut();
  EXPECT_EQ((std::vector<std::string>{"Buffer[0000000050] was left out (1 buffer)."}), MessageTexts());
}

// What a recorder holds open (its folder, with the folder's lock, and the
// file it fills) is closed on exec: a program started from it, such as the
// editor of the windowed program, holds neither, and so cannot keep the
// folder locked after the recorder has ended.
TEST_F(OutputTest, AProgramStartedDuringARunHoldsNothingOfIt) {
  Start(kWavixNamingYmdHms, 3);
  ASSERT_EQ(1, Save(0));
  const std::string runDir = fs::current_path().string() + "/2024-05-06-at-07-08-09";
  const std::string script = "ls -l /proc/$$/fd > fds.txt";
  char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(script.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(0, posix_spawnp(&pid, "sh", nullptr, nullptr, argv, environ));
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  const std::string fds = dir.Read("fds.txt");
  EXPECT_NE(std::string::npos, fds.find("fds.txt")) << fds;
  EXPECT_EQ(std::string::npos, fds.find(runDir)) << fds;
  OtherRecorder other("2024-05-06-at-07-08-09");
  EXPECT_FALSE(other.locked());  // still this run's
}

// Single naming keeps one Wavix.dat in the working folder: a second recorder
// there is refused before it opens the board, with the folder named.
TEST_F(OutputTest, SingleNamingRefusesAFolderHeldByAnotherRecorder) {
  Start(kWavixNamingSingle, 1);
  {
    OtherRecorder other(".");
    ASSERT_TRUE(other.locked());
    EXPECT_EQ(0, WavixHoldOutputDirectory());
    ASSERT_EQ(1u, Messages().size());
    EXPECT_EQ("Another recorder is recording in " + fs::current_path().string() +
                  ": give each recorder its own working folder.",
              Messages()[0].text);
    EXPECT_EQ((std::vector<int>{2, 1, 0}),
              (std::vector<int>{Messages()[0].level, Messages()[0].display, Messages()[0].action}));
    // Dated directories are held when they are made, and None writes nothing.
    for (const int naming : {kWavixNamingYmdHms, kWavixNamingNone}) {
      WavixSettings.OutputFileNaming = naming;
      EXPECT_EQ(1, WavixHoldOutputDirectory());
    }
    WavixSettings.OutputFileNaming = kWavixNamingSingle;
  }
  EXPECT_EQ(1, WavixHoldOutputDirectory());
  EXPECT_EQ(1, WavixHoldOutputDirectory());
  EXPECT_FALSE(OtherRecorder(".").locked());
  EXPECT_EQ(1u, Messages().size());
}

TEST_F(OutputTest, AFileTimeThatCannotBeReadKeepsItsUnsetValue) {
  Start(kWavixNamingSingle, 1);
  // The first look at the name is the one before the file is created.
  ff::Add({.op = ff::Op::Status, .path = "Wavix.tmp", .skip = 1});
  testing::internal::CaptureStdout();
  EXPECT_EQ(1, Save(0));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("Could not get file stats\n"));
  const DataFile file = ReadDataFile("Wavix.dat");
  EXPECT_EQ(-12345, file.header.FileTime);
  EXPECT_EQ(-12345, file.header.FileTimeHigh);
}

// A file time past 32 bits: its low 32 bits in FileTime, the high ones in
// the word beside it.
TEST_F(OutputTest, AFileTimePast2106FillsBothWords) {
  Start(kWavixNamingSingle, 1);
  std::FILE* fp = std::fopen("dated.dat", "w+b");
  ASSERT_NE(nullptr, fp);
  const timespec when[2] = {{4294967396, 0}, {4294967396, 0}};  // 2106-02-07 06:29:56
  ASSERT_EQ(0, futimens(fileno(fp), when));
  EXPECT_EQ(1, WavixUpdateDatHeader(fp));
  std::fclose(fp);
  const DataFile file = ReadDataFile("dated.dat");
  EXPECT_EQ(100, file.header.FileTime);
  EXPECT_EQ(1, file.header.FileTimeHigh);
}

// Called directly, the rename names the run's own Wavix.tmp, and only that:
// a Wavix.tmp the run did not make never gets a data file's name.
TEST_F(OutputTest, RenameAndDeleteCalledDirectly) {
  Start(kWavixNamingSingle, 3);
  WavixSettings.DisplayInfo = 1;
  std::ofstream("taken.dat") << "y";
  ASSERT_EQ(1, Save(0));
  const std::string first = dir.Read("Wavix.tmp");
  testing::internal::CaptureStdout();
  EXPECT_EQ(1, WavixRenameTmpFile("100%s.dat"));
  EXPECT_EQ("Wavix.tmp renamed to 100%s.dat ... \n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(first.size(), dir.Read("100%s.dat").size());
  WavixSettings.DisplayInfo = 0;
  ASSERT_EQ(1, Save(1));
  const std::string second = dir.Read("Wavix.tmp");
  EXPECT_EQ(0, WavixRenameTmpFile("taken.dat"));
  EXPECT_EQ(second.size(), dir.Read("taken.dat.1").size());
  EXPECT_EQ(0, WavixRenameTmpFile(""));
  std::ofstream("Wavix.tmp") << "another program's";
  EXPECT_EQ(0, WavixRenameTmpFile("other.dat"));
  EXPECT_EQ("another program's", dir.Read("Wavix.tmp"));
  EXPECT_FALSE(fs::exists("other.dat"));
  EXPECT_EQ(1, WavixDeleteTmpFile());
  EXPECT_EQ((std::vector<std::string>{"Rename failed.  File taken.dat already exists.  Wavix.tmp saved as taken.dat.1.",
                                      "Wavix.tmp rename failed", "Wavix.tmp rename failed",
                                      "Wavix.tmp delete not implemented yet"}),
            MessageTexts());
}

}  // namespace
