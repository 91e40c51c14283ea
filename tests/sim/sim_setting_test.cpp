/*
 * Tests for the TARLOK_SIM setting text. ParseSimSetting reads one comma-separated description
 * into a BoardConfig and a board count, and ParseSimBoards splits semicolon-separated descriptions
 * into one config per board. The tests check the defaults, how items map to fields, table-driven
 * readings of the timeline, temperature and per-channel keys, table-driven refusals, capture file
 * checks and board numbering. Every refusal is checked through the error string, which must name
 * the offending item. Each test builds its own config, count and error string, so no state passes
 * between tests.
 */
#include "sim/sim_setting.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Table rows print as their names in test listings.
template <class Row>
  requires requires(const Row& r) { r.name; }
// The requires clause admits only rows with a name member, so gtest lists ReadingCase and BadCase
// rows by their names rather than as raw bytes.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

TEST(SimSetting, EmptyMeansNoBoardAndOneMeansTheDefaultBoard) {
  sim::BoardConfig c;
  int boards = -1;
  std::string error;
  EXPECT_TRUE(sim::ParseSimSetting("", &c, &boards, &error));
  EXPECT_EQ(0, boards);
  EXPECT_TRUE(sim::ParseSimSetting(nullptr, &c, &boards, &error));
  EXPECT_EQ(0, boards);
  // Setting a model that no item gives first shows that "1" resets the whole config to the
  // defaults, here model 20 with a Garmin receiver and a sine signal.
  c.model = 99;
  ASSERT_TRUE(sim::ParseSimSetting("1", &c, &boards, &error));
  EXPECT_EQ(1, boards);
  EXPECT_EQ(20, c.model);
  EXPECT_EQ(sim::Receiver::Garmin, c.receiver);
  EXPECT_EQ(sim::Signal::Sine, c.signal);
}

TEST(SimSetting, ItemsSetTheirFieldsAndLaterItemsWin) {
  sim::BoardConfig c;
  int boards = 0;
  std::string error;
  // The list also shows a space after a comma being accepted, device filling revision, and a
  // lower-case model name being read, since the last item, tarl08, wins over TARL01 and gives
  // model 24.
  ASSERT_TRUE(sim::ParseSimSetting(
      "model=TARL01, device=3,boards=2,gps=trimble,fix=0,signal=pattern,amplitude=5000,frequency=2.5,"
      "seed=7,supply=bad,temperature=-3,inputs=9,loopback=1,fifo=64,reenum=6,wedge=powercycle,drop=10,"
      "badseq=11,badtype=12,typebyte=0x40,statuslen=7,busy=forever,badsum=2,nokey=3,extra=8,blockcount=9,"
      "lowerhex=1,longtext=72,config=1,dense=1,flush=5,instant=1,anyimage=1,model=tarl08",
      &c, &boards, &error))
      << error;
  EXPECT_EQ(24, c.model);
  EXPECT_EQ(3, c.revision);
  EXPECT_EQ(2, boards);
  EXPECT_EQ(sim::Receiver::Trimble, c.receiver);
  EXPECT_FALSE(c.fix);
  EXPECT_EQ(sim::Signal::Pattern, c.signal);
  EXPECT_EQ(5000.0, c.amplitude);
  EXPECT_EQ(2.5, c.frequency);
  EXPECT_EQ(7u, c.seed);
  EXPECT_FALSE(c.supplyGood);
  EXPECT_EQ(0, c.tempRaw);  // below 0 degC is carried as 0
  EXPECT_EQ(9, c.inputs);
  EXPECT_TRUE(c.loopback);
  EXPECT_EQ(64u, c.fifoCapacity);
  EXPECT_EQ(6.0, c.reenumDelay);
  EXPECT_EQ(sim::Wedge::UntilPowerCycle, c.wedge);
  EXPECT_EQ(10, c.dropPacket);
  EXPECT_EQ(11, c.badSeqPacket);
  EXPECT_EQ(12, c.badTypePacket);
  EXPECT_EQ(0x40, c.badType);
  EXPECT_EQ(7, c.statusReplyLength);
  EXPECT_TRUE(c.busyForever);
  EXPECT_EQ(2, c.badChecksumSentence);
  EXPECT_EQ(3, c.missingKeyedSecond);
  EXPECT_EQ(8, c.extraSentences);
  EXPECT_EQ(9, c.blockCount);
  EXPECT_TRUE(c.lowerCaseChecksum);
  EXPECT_EQ(72, c.longSentenceText);
  EXPECT_TRUE(c.configPacket);
  EXPECT_TRUE(c.dense);
  // flush is read in milliseconds: flush=5 gives 0.005 s.
  EXPECT_DOUBLE_EQ(0.005, c.flushDelay);
  EXPECT_TRUE(c.instantSerial);
  EXPECT_TRUE(c.acceptAnyImage);
}

TEST(SimSetting, TemperatureAndCaptureFile) {
  sim::BoardConfig c;
  int boards = 0;
  std::string error;
  const std::string capture = std::string("temperature=25.5,nmea=") + TARLOK_FIXTURES_DIR + "/nmea/oncore.log";
  ASSERT_TRUE(sim::ParseSimSetting(capture.c_str(), &c, &boards, &error)) << error;
  // The raw value matches degrees times 256: 25.5 × 256 = 6528 = 0x1980, as 30.5 gives 0x1E80 in
  // the stream test.
  EXPECT_EQ(0x1980, c.tempRaw);
  EXPECT_EQ(std::string(TARLOK_FIXTURES_DIR) + "/nmea/oncore.log", c.nmeaFile);
}

// The readings of the timeline, temperature and per-channel keys.
struct ReadingCase {
  const char* name;
  const char* text;
  // Gets the parsed config and runs the row's own assertions; an ASSERT inside it ends only that
  // function.
  void (*check)(const sim::BoardConfig&);
};

const ReadingCase kReadings[] = {
    {"OverflowGap", "overflow=5:2.5",
     [](const sim::BoardConfig& c) {
       ASSERT_EQ(1u, c.streamGaps.size());
       EXPECT_EQ(5.0, c.streamGaps[0].start);
       EXPECT_EQ(2.5, c.streamGaps[0].length);
       // overflow= marks the gap as a busy host, while nodata= leaves hostBusy false.
       EXPECT_TRUE(c.streamGaps[0].hostBusy);
     }},
    {"GapItemsAddUp", "overflow=5:2,fifo=64,nodata=30.5:0.25,overflow=40:1",
     [](const sim::BoardConfig& c) {
       // Gap items collect in order across the setting; the fifo item between them does not reset
       // the list.
       ASSERT_EQ(3u, c.streamGaps.size());
       EXPECT_EQ(30.5, c.streamGaps[1].start);
       EXPECT_EQ(0.25, c.streamGaps[1].length);
       EXPECT_FALSE(c.streamGaps[1].hostBusy);
       EXPECT_TRUE(c.streamGaps[2].hostBusy);
     }},
    {"SignalAt", "sigterm=7.5", [](const sim::BoardConfig& c) { EXPECT_EQ(7.5, c.sigtermAt); }},
    {"StopAt", "sigstop=4.25", [](const sim::BoardConfig& c) { EXPECT_EQ(4.25, c.sigstopAt); }},
    {"InputSchedule", "dinputs=0:1/2.5:15/10:0x0",
     [](const sim::BoardConfig& c) {
       // The schedule reads hexadecimal lines (0x0) and leaves inputs at 0, since dinputs does not
       // set the starting lines.
       ASSERT_EQ(3u, c.inputSchedule.size());
       EXPECT_EQ(0.0, c.inputSchedule[0].time);
       EXPECT_EQ(1, c.inputSchedule[0].lines);
       EXPECT_EQ(2.5, c.inputSchedule[1].time);
       EXPECT_EQ(15, c.inputSchedule[1].lines);
       EXPECT_EQ(10.0, c.inputSchedule[2].time);
       EXPECT_EQ(0, c.inputSchedule[2].lines);
       EXPECT_EQ(0, c.inputs);
     }},
    {"LaterScheduleReplaces", "dinputs=1:1/2:2,dinputs=3:3",
     [](const sim::BoardConfig& c) {
       // Unlike gaps and bursts, a second dinputs replaces the whole earlier schedule.
       ASSERT_EQ(1u, c.inputSchedule.size());
       EXPECT_EQ(3.0, c.inputSchedule[0].time);
       EXPECT_EQ(3, c.inputSchedule[0].lines);
     }},
    {"BurstsAddUp", "burst=1:0.5:-250000,burst=3:1:8388607",
     [](const sim::BoardConfig& c) {
       ASSERT_EQ(2u, c.bursts.size());
       EXPECT_EQ(1.0, c.bursts[0].start);
       EXPECT_EQ(0.5, c.bursts[0].length);
       EXPECT_EQ(-250000.0, c.bursts[0].counts);
       // 8388607 is accepted here, while 9000000 and 2.5 are refused in kBad.
       EXPECT_EQ(8388607.0, c.bursts[1].counts);
     }},
    {"TemperatureMissing", "temperature=25,temperature=Missing",
     [](const sim::BoardConfig& c) { EXPECT_EQ(0xFFFF, c.tempRaw); }},
    {"ChannelSignals", "signal=noise,signal.2=zero,amplitude.1=5,frequency.1=7.5,offset.7=-4,signal.0=pattern",
     [](const sim::BoardConfig& c) {
       EXPECT_EQ(sim::Signal::Noise, c.signal);  // the board's own stays
       // A per-channel amplitude leaves the board's amplitude at its default of 1000000.
       EXPECT_EQ(1000000.0, c.amplitude);
       EXPECT_EQ(sim::Signal::Pattern, c.channelSignals[0].signal);
       EXPECT_FALSE(c.channelSignals[0].amplitude.has_value());
       EXPECT_EQ(5.0, c.channelSignals[1].amplitude);
       EXPECT_EQ(7.5, c.channelSignals[1].frequency);
       EXPECT_FALSE(c.channelSignals[1].signal.has_value());
       // signal.2=zero is stored as Constant with offset 0 rather than as Zero.
       EXPECT_EQ(sim::Signal::Constant, c.channelSignals[2].signal);
       EXPECT_EQ(0.0, c.channelSignals[2].offset);
       EXPECT_EQ(-4.0, c.channelSignals[7].offset);
       for (int ch : {3, 4, 5, 6}) EXPECT_FALSE(c.channelSignals[ch].signal || c.channelSignals[ch].offset);
     }},
    {"NeverUnpluggedByDefault", "1", [](const sim::BoardConfig& c) { EXPECT_EQ(-1.0, c.unplugAfter); }},
    {"NoDriftByDefault", "1", [](const sim::BoardConfig& c) { EXPECT_EQ(0.0, c.driftPpm); }},
    {"Drift", "drift=-250.5,drift=1000", [](const sim::BoardConfig& c) { EXPECT_EQ(1000.0, c.driftPpm); }},
    {"DriftSlowest", "drift=-1000", [](const sim::BoardConfig& c) { EXPECT_EQ(-1000.0, c.driftPpm); }},
    {"Unplug", "unplug=2.5", [](const sim::BoardConfig& c) { EXPECT_EQ(2.5, c.unplugAfter); }},
};

class SimSettingReads : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(SimSettingReads, TimelineTemperatureAndChannelKeys) {
  const ReadingCase& c = GetParam();
  sim::BoardConfig cfg;
  int boards = 0;
  std::string error;
  // Every row must parse; its check function then looks only at the fields its keys touch.
  ASSERT_TRUE(sim::ParseSimSetting(c.text, &cfg, &boards, &error)) << error;
  c.check(cfg);
}

INSTANTIATE_TEST_SUITE_P(Sim, SimSettingReads, ::testing::ValuesIn(kReadings),
                         [](const auto& i) { return std::string(i.param.name); });

struct BadCase {
  const char* name;
  const char* text;
  const char* item;  // the item the message must name
};

// The third field is searched for in the error text; the empty item of "EmptyItem" shows up as a
// pair of quotes.
const BadCase kBad[] = {
    {"UnknownKey", "model=TARL04,colour=red", "colour=red"},
    {"UnknownModel", "model=TARL05", "model=TARL05"},
    {"NotANumber", "device=three", "device=three"},
    {"TrailingText", "fifo=64k", "fifo=64k"},
    {"OutOfRange", "inputs=16", "inputs=16"},
    {"NegativeCount", "boards=-1", "boards=-1"},
    {"BadFlag", "loopback=yes", "loopback=yes"},
    {"BadWedge", "wedge=sometimes", "wedge=sometimes"},
    {"NegativeUnplugTime", "unplug=-1", "unplug=-1"},
    {"MissingValue", "gps=", "gps="},
    {"NoEquals", "1,garmin", "garmin"},
    {"EmptyItem", "model=TARL04,,gps=none", "\"\""},
    {"MissingCapture", "nmea=/no/such/capture.log", "nmea=/no/such/capture.log"},
    {"TypeByteNotAType", "typebyte=0x31", "typebyte=0x31"},
    {"PercentIsJustText", "gps=%s%n", "gps=%s%n"},
    {"OverflowWithoutLength", "overflow=5", "overflow=5"},
    {"OverflowOfNoLength", "overflow=5:0", "overflow=5:0"},
    {"OverflowBeforeTheStart", "overflow=-1:2", "overflow=-1:2"},
    {"OverflowThreeFields", "overflow=5:2:1", "overflow=5:2:1"},
    {"OverflowEmptyField", "overflow=:2", "overflow=:2"},
    {"NodataWithoutLength", "nodata=5", "nodata=5"},
    {"SignalBeforeTheStart", "sigterm=-1", "sigterm=-1"},
    {"StopBeforeTheStart", "sigstop=-1", "sigstop=-1"},
    {"ScheduleFalling", "dinputs=2:1/1:2", "dinputs=2:1/1:2"},
    {"ScheduleRepeatedTime", "dinputs=2:1/2:2", "dinputs=2:1/2:2"},
    {"ScheduleLinesOutOfRange", "dinputs=1:16", "dinputs=1:16"},
    {"ScheduleTrailingSlash", "dinputs=1:1/", "dinputs=1:1/"},
    {"ScheduleEmpty", "dinputs=", "dinputs="},
    {"BurstWithoutCounts", "burst=1:1", "burst=1:1"},
    {"BurstCountsOutOfRange", "burst=1:1:9000000", "burst=1:1:9000000"},
    {"BurstCountsNotWhole", "burst=1:1:2.5", "burst=1:1:2.5"},
    {"BurstOfNoLength", "burst=1:0:5", "burst=1:0:5"},
    {"TemperatureUnknownWord", "temperature=absent", "temperature=absent"},
    {"ChannelPastSeven", "signal.8=zero", "signal.8=zero"},
    {"ChannelNotANumber", "amplitude.x=5", "amplitude.x=5"},
    {"ChannelTwoDigits", "offset.01=5", "offset.01=5"},
    {"ChannelBadValue", "amplitude.1=-5", "amplitude.1=-5"},
    {"ChannelOfAnUnknownKey", "colour.1=red", "colour.1=red"},
    {"ChannelOfAKeyWithoutOne", "fifo.1=64", "fifo.1=64"},
    {"DriftTooFast", "drift=1000.5", "drift=1000.5"},
    {"DriftTooSlow", "drift=-1001", "drift=-1001"},
    {"DriftNotANumber", "drift=fast", "drift=fast"},
};

class SimSettingRefuses : public ::testing::TestWithParam<BadCase> {};

TEST_P(SimSettingRefuses, BadItemsNamingThem) {
  const BadCase& c = GetParam();
  sim::BoardConfig cfg;
  int boards = 0;
  std::string error;
  EXPECT_FALSE(sim::ParseSimSetting(c.text, &cfg, &boards, &error));
  // Each refusal must name the item as written and carry the TARLOK_SIM prefix.
  EXPECT_NE(std::string::npos, error.find(c.item)) << error;
  EXPECT_NE(std::string::npos, error.find("TARLOK_SIM")) << error;
}

INSTANTIATE_TEST_SUITE_P(Sim, SimSettingRefuses, ::testing::ValuesIn(kBad),
                         [](const auto& i) { return std::string(i.param.name); });

// Capture files that are not captures are refused by name, with what is
// wrong; none of them is waited on or read without limit.
TEST(SimSetting, CaptureFilesThatAreNotCapturesAreRefused) {
  tarlok_test::ScopedTempDir dir;
  auto write = [&](const char* name, const std::string& content) {
    const std::string path = dir.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  };
  // NUL bytes, a '$' before junk, and a sentence id before bytes no text holds.
  static const char kBinary[] = "\x7F" "ELF\x02\x01\0\n$\x01\x02\x03\n$GPGGA,\x01\xFE\xFF\n";
  const std::string fifo = dir.path() + "/fifo";
  // mkfifo returns 0 on success; the named pipe has no writer at any time during the test.
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  struct Case {
    const char* name;
    std::string path;
    const char* why;
  };
  const Case kCases[] = {
      {"Directory", dir.path(), "the capture file is a directory"},
      {"Empty", write("empty.log", ""), "the capture file is empty"},
      {"Binary", write("binary.log", std::string(kBinary, sizeof kBinary - 1)),
       "the capture file holds no NMEA sentence"},
      {"TextWithoutSentences", write("notes.log", "receiver log\n$ 12:00 started\n$GP\n"),
       "the capture file holds no NMEA sentence"},
      {"DevNull", "/dev/null", "the capture file is not a regular file"},
      {"DevZero", "/dev/zero", "the capture file is not a regular file"},
      {"Fifo", fifo, "the capture file is not a regular file"},
      {"Missing", dir.path() + "/missing.log", "the capture file cannot be opened"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    sim::BoardConfig cfg;
    int boards = 0;
    std::string error;
    const std::string item = "nmea=" + c.path;
    // gps=garmin comes first so that the nmea item is the one that fails.
    EXPECT_FALSE(sim::ParseSimSetting(("gps=garmin," + item).c_str(), &cfg, &boards, &error));
    // The whole message is fixed: prefix, the item in quotes, a colon and the reason.
    EXPECT_EQ("TARLOK_SIM item \"" + item + "\": " + c.why, error);
  }
  // A capture needs one sentence, wherever it is; other lines are skipped.
  const std::string one = write("one.log", "\x01\x02 noise\r\n$GPGGA,123519.00,,,,,0,00,,,M,,M,,*45\r\n");
  sim::BoardConfig cfg;
  int boards = 0;
  std::string error;
  EXPECT_TRUE(sim::ParseSimSetting(("nmea=" + one).c_str(), &cfg, &boards, &error)) << error;
}

// Boards described one by one: each description from the defaults, numbered
// on from the previous one unless it names its device.
TEST(SimSetting, BoardsDescribedOneByOne) {
  std::vector<sim::BoardConfig> boards;
  std::string error;
  ASSERT_TRUE(sim::ParseSimBoards("model=TARL01,gps=trimble,fix=0; model=TARL08,boards=2,signal=pattern,serial=40;"
                                  "gps=none;device=9",
                                  &boards, &error))
      << error;
  // The second description's boards=2 turns into two entries, so four descriptions give five
  // boards.
  ASSERT_EQ(5u, boards.size());
  const int models[] = {17, 24, 24, 20, 20};
  // Devices count on from 0 across descriptions until device=9 sets its own number.
  const int devices[] = {0, 1, 2, 3, 9};
  for (std::size_t k = 0; k < boards.size(); ++k) {
    EXPECT_EQ(models[k], boards[k].model) << "board " << k;
    EXPECT_EQ(devices[k], boards[k].revision) << "board " << k;
  }
  EXPECT_EQ(sim::Receiver::Trimble, boards[0].receiver);
  EXPECT_FALSE(boards[0].fix);
  // Each description starts again from the defaults, so fix=0 from board 0 does not carry over.
  EXPECT_TRUE(boards[1].fix);  // not taken over from the description before
  EXPECT_EQ(sim::Signal::Pattern, boards[2].signal);
  EXPECT_EQ(40u, boards[1].serial);
  // serial counts up within a description: 40 for its first board, 41 for its second.
  EXPECT_EQ(41u, boards[2].serial);
  EXPECT_EQ(sim::Signal::Sine, boards[3].signal);
  EXPECT_EQ(sim::Receiver::None, boards[3].receiver);
  EXPECT_EQ(sim::Receiver::Garmin, boards[4].receiver);

  // The vector is refilled and not appended to; device=3 with two boards numbers them 3 and 4.
  ASSERT_TRUE(sim::ParseSimBoards("device=3,boards=2", &boards, &error)) << error;
  ASSERT_EQ(2u, boards.size());
  EXPECT_EQ(4, boards[1].revision);
  // A setting of only a space gives no boards and still succeeds.
  ASSERT_TRUE(sim::ParseSimBoards(" ", &boards, &error));
  EXPECT_TRUE(boards.empty());
}

TEST(SimSetting, BadBoardDescriptionsAreNamed) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Each message is compared whole; a description after an error gets its number in brackets,
  // counting from 1.
  const Case kCases[] = {
      {"1;colour=red", "TARLOK_SIM item \"colour=red\": unknown key (board description 2)"},
      {"model=TARL04;;1", "TARLOK_SIM board description 2 is empty"},
      {"1;", "TARLOK_SIM board description 2 is empty"},
      {"boards=64;1", "TARLOK_SIM: more than 64 boards"},
      {"device=65535,boards=2", "TARLOK_SIM: device numbers past 65535"},
      {"colour=red", "TARLOK_SIM item \"colour=red\": unknown key"},
  };
  for (const Case& c : kCases) {
    // The vector starts with one entry so that clearing it on failure can be seen.
    std::vector<sim::BoardConfig> boards(1);
    std::string error;
    EXPECT_FALSE(sim::ParseSimBoards(c.text, &boards, &error)) << c.text;
    EXPECT_EQ(c.message, error);
    EXPECT_TRUE(boards.empty()) << c.text;
  }
}

}  // namespace
