/*
 * Checks the simulated receiver's NMEA text in four ways: the sentence bodies for each receiver
 * kind, the serial text a streaming board carries in its status packets, replay of a captured log,
 * and the configured sentence faults and PC time stamps. Most tests go through RunText, which
 * boots a Board, configures it and starts the stream with 0x14. It then streams for a given time
 * and takes the serial text out of the status packets. Equipment blocks are cut out, and kept for
 * counting, and then NUL padding is cut out. A run that records any firmware violation fails.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "sim/board_firmware.h"
#include "sim/receiver_text.h"
#include "tests/sim/board_fixture.h"

namespace {

// Table rows print as their names in test listings.
template <class Row>
  requires requires(const Row& r) { r.name; }
// The requires clause limits this overload to row types with a name member, so each table's rows
// print by name.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

using board_test::Board;
using board_test::Bytes;
using board_test::SerialText;
using board_test::WithoutBlocks;
using board_test::WithoutNul;

// This is the first whole second after kBootTime, which is x.4 s, so every sentence below is
// stamped 12:35:19.
constexpr std::int64_t k123519 = 1625402119;  // 2021-07-04 12:35:19 UTC

struct SentenceCase {
  const char* name;
  sim::Receiver kind;
  bool fix;
  std::vector<std::string> expected;
};

// With no fix, the fields are left empty and RMC carries V in place of A. Receiver None yields no
// sentences at all.
const SentenceCase kSentences[] = {
    {"Garmin",
     sim::Receiver::Garmin,
     true,
     {"$GPRMC,123519.00,A,4807.038,N,01131.000,E,000.0,000.0,040721,003.1,W*47\r\n",
      "$GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*69\r\n"}},
    {"GarminNoFix",
     sim::Receiver::Garmin,
     false,
     {"$GPRMC,123519.00,V,,,,,,,040721,,*12\r\n", "$GPGGA,123519.00,,,,,0,00,,,M,,M,,*45\r\n"}},
    {"Trimble",
     sim::Receiver::Trimble,
     true,
     {"$GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*69\r\n",
      "$GPZDA,123519.00,04,07,2021,00,00*69\r\n"}},
    {"Oncore",
     sim::Receiver::Oncore,
     true,
     {"$GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*69\r\n",
      "$GPRMC,123519.00,A,4807.038,N,01131.000,E,000.0,000.0,040721,003.1,W*47\r\n"}},
    {"None", sim::Receiver::None, true, {}},
};

class ReceiverSentences : public ::testing::TestWithParam<SentenceCase> {};

TEST_P(ReceiverSentences, MatchTheReceiverKind) {
  const SentenceCase& c = GetParam();
  std::vector<std::string> got;
  for (const std::string& body : sim::ReceiverSentenceBodies(c.kind, c.fix, k123519)) {
    // With both flags of FinishSentence false, the expected lines show an upper-case hex checksum
    // after '*' and a CRLF ending.
    got.push_back(sim::FinishSentence(body, false, false));
  }
  EXPECT_EQ(c.expected, got);
}

INSTANTIATE_TEST_SUITE_P(Board, ReceiverSentences, ::testing::ValuesIn(kSentences),
                         [](const auto& i) { return std::string(i.param.name); });

// The whole serial text of a run of `seconds` seconds from 2021-07-04 12:35:18.4.
std::string RunText(const sim::BoardConfig& cfg, double seconds, std::vector<Bytes>* blocks = nullptr,
                    const char* id = "RMC") {
  // Rate code 0x33, configuration byte 0, receiver flag 1, then start.
  Board b(cfg);
  b.Configure(0x33, 0x00, 0x01, id);
  b.Send({0x14});
  // Blocks are cut out before NULs are removed, because a block's bytes, including its count byte,
  // may themselves be NUL.
  const std::string text = WithoutNul(WithoutBlocks(SerialText(b.StreamUntil(b.t + seconds)), blocks));
  // This EXPECT is recorded against whichever test called RunText.
  EXPECT_TRUE(b.fw.Violations().empty());
  return text;
}

TEST(BoardReceiver, SentencesOfEachSecondCarryThatSecond) {
  std::vector<Bytes> blocks;
  // From boot at 18.4 s, 2.5 s reaches 20.9 s. That covers the edges at 19 and 20, so there are
  // two seconds of sentences and two blocks.
  const std::string text = RunText(sim::BoardConfig{}, 2.5, &blocks);
  EXPECT_EQ("$GPRMC,123519.00,A,4807.038,N,01131.000,E,000.0,000.0,040721,003.1,W*47\r\n"
            "$GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*69\r\n"
            "$GPRMC,123520.00,A,4807.038,N,01131.000,E,000.0,000.0,040721,003.1,W*4D\r\n"
            "$GPGGA,123520.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*63\r\n",
            text);
  EXPECT_EQ(2u, blocks.size());
}

TEST(BoardReceiver, NoReceiverMeansNoTextAndNoPps) {
  sim::BoardConfig cfg;
  cfg.receiver = sim::Receiver::None;
  Board b(cfg);
  b.Configure(0x82, 0x00, 0x01, "GGA");
  b.Send({0x14});
  const Bytes p = b.StreamUntil(b.t + 3.0);
  // Every packet must be a data packet (type nibble 0). Its PPS count bytes at 4–7 and 36–39 must
  // be zero in both halves.
  for (std::size_t k = 0; k < p.size(); k += 64) {
    ASSERT_EQ(0x00, p[k] & 0xF0);
    ASSERT_EQ(0, p[k + 4] | p[k + 5] | p[k + 6] | p[k + 7] | p[k + 36] | p[k + 37] | p[k + 38] | p[k + 39]);
  }
}

// Keeps only lines that start with '$', drops any CR and ends each line with CRLF to match the
// board's text. An unreadable file yields an empty string, which the caller rejects.
std::string CaptureLines(const std::string& path) {
  std::ifstream in(path);
  std::string line, all;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '$') all += line + "\r\n";
  }
  return all;
}

TEST(BoardReceiver, ReplayOfACaptureYieldsItsSentencesUnchanged) {
  const std::string path = std::string(TARLOK_FIXTURES_DIR) + "/nmea/garmin15x.log";
  sim::BoardConfig cfg;
  cfg.nmeaFile = path;
  std::vector<Bytes> blocks;
  const std::string text = RunText(cfg, 12.0, &blocks);
  const std::string expected = CaptureLines(path);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected, text);
  // One block per second, behind each RMC; the capture holds seven seconds.
  ASSERT_EQ(7u, blocks.size());
  // Byte 1 of a block, after its count byte, is its number, counted from 0.
  for (std::size_t k = 0; k < blocks.size(); ++k) EXPECT_EQ(k, blocks[k][1]);
}

TEST(BoardReceiver, ReplayOfAMissingFileIsRecordedAndSilent) {
  sim::BoardConfig cfg;
  cfg.nmeaFile = "no-such-capture.log";
  // Constructing the firmware is enough to record the missing file. The message names the path.
  sim::BoardFirmware fw(cfg);
  ASSERT_EQ(1u, fw.Violations().size());
  EXPECT_NE(std::string::npos, fw.Violations()[0].find("no-such-capture.log"));
}

struct SentenceFaultCase {
  const char* name;
  void (*set)(sim::BoardConfig*);
  const char* present;  // text that must appear
  const char* absent;   // text that must not (may be empty)
};

// Faults are counted from 0 within a second, so sentence 1 is the GGA, which then ends in *68
// instead of *69. missingKeyedSecond 0 drops the first second's RMC but keeps its GGA.
const SentenceFaultCase kSentenceFaults[] = {
    {"BadChecksumInSentenceOne", [](sim::BoardConfig* c) { c->badChecksumSentence = 1; },
     "M,46.9,M,,*68\r\n", "123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*69"},
    {"MissingKeyedSentence", [](sim::BoardConfig* c) { c->missingKeyedSecond = 0; },
     "$GPGGA,123519.00", "$GPRMC,123519.00"},
    {"ExtraSentences", [](sim::BoardConfig* c) { c->extraSentences = 2; },
     "*69\r\n$GPGSA,A,3,04,05,09,12,24,,,,,,,,2.5,1.3,2.1*39\r\n$GPGSA,", ""},
    {"LowerCaseChecksum", [](sim::BoardConfig* c) { c->lowerCaseChecksum = true; },
     "$GPRMC,123520.00,A,4807.038,N,01131.000,E,000.0,000.0,040721,003.1,W*4d\r\n", "*4D"},
    {"LongSentence", [](sim::BoardConfig* c) { c->longSentenceText = 72; },
     "$GPGSV,01,45,123,40,01,45,123,40,01,45,123,40,01,45,123,40,01,45,123,40,01,45,*", ""},
    {"NoFix", [](sim::BoardConfig* c) { c->fix = false; }, "$GPRMC,123519.00,V,,,,,,,040721,,*12\r\n",
     ",A,"},
};

class SentenceFaults : public ::testing::TestWithParam<SentenceFaultCase> {};

TEST_P(SentenceFaults, ChangeTheReceiverText) {
  const SentenceFaultCase& c = GetParam();
  sim::BoardConfig cfg;
  c.set(&cfg);
  const std::string text = RunText(cfg, 2.5);
  EXPECT_NE(std::string::npos, text.find(c.present)) << text;
  // An empty absent string skips the second check.
  if (*c.absent) {
    EXPECT_EQ(std::string::npos, text.find(c.absent)) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Board, SentenceFaults, ::testing::ValuesIn(kSentenceFaults),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(BoardReceiver, BadChecksumFiresOnce) {
  sim::BoardConfig cfg;
  cfg.badChecksumSentence = 0;
  const std::string text = RunText(cfg, 3.5);
  // Sentence 0 is the first RMC, whose sound checksum is *47.
  EXPECT_EQ(std::string::npos, text.find("W*47"));
  EXPECT_NE(std::string::npos, text.find("W*4D"));  // the next second's RMC is sound
}

TEST(BoardReceiver, PcTimeStampsEnterTheStreamWithTheBlockAfterTheirId) {
  Board b;
  // Configuration byte 0x08 with receiver flag 0 and id ZDA: the text comes from PC stamps, each
  // sent as 0x2A, a length byte, then the text.
  b.Configure(0x33, 0x08, 0x00, "ZDA");
  b.Send({0x14});
  const std::string zda = "$GPZDA,123518.500000,04,07,2021,,*5C\r\n";
  auto stamp = [&](const std::string& s) {
    Bytes m = {0x2A, static_cast<std::uint8_t>(s.size())};
    m.insert(m.end(), s.begin(), s.end());
    b.Send(m);
  };
  stamp(zda);  // before the first on-board PPS (boot + 0.25 s): no block
  Bytes p = b.StreamUntil(b.t + 0.1);
  std::vector<Bytes> blocks;
  EXPECT_EQ(zda, WithoutNul(WithoutBlocks(SerialText(p), &blocks)));
  EXPECT_TRUE(blocks.empty());
  // The clock jumps past the first edge without reading. Only the first stamp after the edge takes
  // a block, placed right after its "$GPZDA" id.
  b.t += 0.3;  // past the edge
  stamp(zda);
  stamp(zda);
  p = b.StreamUntil(b.t + 0.1);
  const std::string raw = SerialText(p);
  EXPECT_EQ(zda + zda, WithoutNul(WithoutBlocks(raw, &blocks)));
  ASSERT_EQ(1u, blocks.size());
  EXPECT_EQ(0, blocks[0][1]);
  EXPECT_EQ(0u, raw.find("$GPZDA^"));
  // The firmware keeps every stamp in arrival order, including the one sent before the edge.
  ASSERT_EQ(3u, b.fw.Stamps().size());
  EXPECT_EQ(zda, b.fw.Stamps()[2].text);
}

TEST(BoardReceiver, StampsAreIgnoredInReceiverMode) {
  sim::BoardConfig cfg;
  cfg.receiver = sim::Receiver::None;
  Board b(cfg);
  b.Configure(0x33, 0x00, 0x01, "GGA");
  b.Send({0x14});
  b.Send({0x2A, 3, 'a', 'b', 'c'});
  // The stamp is recorded but never reaches the serial text.
  EXPECT_EQ(1u, b.fw.Stamps().size());
  EXPECT_TRUE(SerialText(b.StreamUntil(b.t + 1.0)).empty());
}

}  // namespace
