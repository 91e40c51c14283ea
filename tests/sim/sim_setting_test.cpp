#include "sim/sim_setting.h"

#include <gtest/gtest.h>

namespace {

// Table rows print as their names in test listings.
template <class Row>
  requires requires(const Row& r) { r.name; }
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
  EXPECT_EQ(0x1980, c.tempRaw);
  EXPECT_EQ(std::string(TARLOK_FIXTURES_DIR) + "/nmea/oncore.log", c.nmeaFile);
}

struct BadCase {
  const char* name;
  const char* text;
  const char* item;  // the item the message must name
};

const BadCase kBad[] = {
    {"UnknownKey", "model=TARL04,colour=red", "colour=red"},
    {"UnknownModel", "model=TARL05", "model=TARL05"},
    {"NotANumber", "device=three", "device=three"},
    {"TrailingText", "fifo=64k", "fifo=64k"},
    {"OutOfRange", "inputs=16", "inputs=16"},
    {"NegativeCount", "boards=-1", "boards=-1"},
    {"BadFlag", "loopback=yes", "loopback=yes"},
    {"BadWedge", "wedge=sometimes", "wedge=sometimes"},
    {"MissingValue", "gps=", "gps="},
    {"NoEquals", "1,garmin", "garmin"},
    {"EmptyItem", "model=TARL04,,gps=none", "\"\""},
    {"MissingCapture", "nmea=/no/such/capture.log", "nmea=/no/such/capture.log"},
    {"TypeByteNotAType", "typebyte=0x31", "typebyte=0x31"},
    {"PercentIsJustText", "gps=%s%n", "gps=%s%n"},
};

class SimSettingRefuses : public ::testing::TestWithParam<BadCase> {};

TEST_P(SimSettingRefuses, BadItemsNamingThem) {
  const BadCase& c = GetParam();
  sim::BoardConfig cfg;
  int boards = 0;
  std::string error;
  EXPECT_FALSE(sim::ParseSimSetting(c.text, &cfg, &boards, &error));
  EXPECT_NE(std::string::npos, error.find(c.item)) << error;
  EXPECT_NE(std::string::npos, error.find("TARLOK_SIM")) << error;
}

INSTANTIATE_TEST_SUITE_P(Sim, SimSettingRefuses, ::testing::ValuesIn(kBad),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
