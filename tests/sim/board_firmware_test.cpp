/*
 * Exercises sim::BoardFirmware through the Board fixture: each test writes host command bytes with
 * Send, reads the answer with Reply, then inspects the firmware's logs, flags, output byte and
 * converter registers. Table-driven suites (TestWithParam with ValuesIn and a row-name generator)
 * cover status replies, command framing, per-opcode replies, converter register faults, recovery
 * actions and wedge levels. Plain TESTs cover the run/halt lifecycle, log bounds, user
 * configuration, reply reading and the converter busy flag. Many tests end by checking
 * Violations(), the firmware's list of protocol breaches, so an empty list means every byte sent
 * was accepted.
 */
#include "sim/board_firmware.h"

#include <gtest/gtest.h>

#include <cmath>

#include "data/kvdat_packet.h"
#include "tests/sim/board_fixture.h"

namespace {

// Table rows print as their names in test listings.
template <class Row>
  requires requires(const Row& r) { r.name; }
// gtest finds this overload by argument-dependent lookup because the row structs live in the same
// anonymous namespace; the requires clause limits it to types with a name member, so other types
// keep gtest's default printer.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

using board_test::Board;
using board_test::Bytes;

TEST(BoardFirmware, WithoutFirmwareNothingAnswers) {
  sim::BoardFirmware fw(sim::BoardConfig{});
  const std::uint8_t status[] = {0x02};
  EXPECT_FALSE(fw.WriteCommands(10.0, status, 1));
  std::uint8_t buf[64];
  EXPECT_EQ(0u, fw.Read(0x81, 10.0, buf, 64));
  EXPECT_TRUE(std::isinf(fw.NextReady(0x81, 10.0)));
  EXPECT_TRUE(std::isinf(fw.NextReady(0x86, 10.0)));
  fw.Boot(11.0);
  EXPECT_TRUE(fw.WriteCommands(11.0, status, 1));
  EXPECT_EQ(8u, fw.Read(0x81, 11.0, buf, 64));
  fw.Halt(12.0);
  EXPECT_FALSE(fw.Running());
  EXPECT_FALSE(fw.WriteCommands(12.0, status, 1));
}

// One status scenario: the supply, input-line and loopback settings, the byte sent with 0x08
// before the 0x02 request, and the exact reply expected.
struct StatusCase {
  const char* name;
  bool supplyGood;
  std::uint8_t inputs;
  bool loopback;
  std::uint8_t outputs;
  Bytes expected;
};

// Byte 1 follows supplyGood (0x01 or 0x00) and byte 6 carries the input lines. In the loopback row
// byte 6 is 0x05, the low four bits of the 0x35 output byte, while the configured inputs 0x0A do
// not appear; in InputLines the outputs 0x05 do not leak into the reply.
const StatusCase kStatusCases[] = {
    {"Defaults", true, 0, false, 0x00, {0x01, 0x01, 0, 0, 0, 0, 0x00, 0x00}},
    {"SupplyBad", false, 0, false, 0x00, {0x01, 0x00, 0, 0, 0, 0, 0x00, 0x00}},
    {"InputLines", true, 0x0A, false, 0x05, {0x01, 0x01, 0, 0, 0, 0, 0x0A, 0x00}},
    {"LoopbackFollowsOutputs", true, 0x0A, true, 0x35, {0x01, 0x01, 0, 0, 0, 0, 0x05, 0x00}},
};

class StatusReply : public ::testing::TestWithParam<StatusCase> {};

// The output byte is sent before the status request so loopback cases have something to reflect;
// Reply(64) must come back as exactly the expected bytes.
TEST_P(StatusReply, CarriesSupplyInputsAndFlags) {
  const StatusCase& c = GetParam();
  sim::BoardConfig cfg;
  cfg.supplyGood = c.supplyGood;
  cfg.inputs = c.inputs;
  cfg.loopback = c.loopback;
  Board b(cfg);
  b.Send({0x08, c.outputs});
  b.Send({0x02});
  EXPECT_EQ(c.expected, b.Reply(64));
  EXPECT_TRUE(b.fw.Violations().empty());
}

// The generator turns each row's name into the test name, so names in the table must be unique and
// valid identifiers.
INSTANTIATE_TEST_SUITE_P(Board, StatusReply, ::testing::ValuesIn(kStatusCases),
                         [](const auto& i) { return std::string(i.param.name); });

// SetDramTestFlags(true, true) reads back as 0x14 from DramFlags; with statusReplyLength 7 the
// reply is the default 8-byte answer cut to its first seven bytes.
TEST(BoardFirmware, DramTestFlagsAndShortStatusReply) {
  sim::BoardConfig cfg;
  cfg.statusReplyLength = 7;
  Board b(cfg);
  b.fw.SetDramTestFlags(true, true);
  EXPECT_EQ(0x14, b.fw.DramFlags());
  b.Send({0x02});
  EXPECT_EQ(Bytes({0x01, 0x01, 0, 0, 0, 0, 0x00}), b.Reply(64));
}

// One write's bytes, how many commands the firmware logs from it, and whether a violation is
// expected.
struct FramingCase {
  const char* name;
  Bytes write;
  std::size_t commandsRun;
  bool violation;
};

// Counts follow the operand sizes: 0x08 takes one byte and 0x20 and 0x1A none, giving 4; 0x1C and
// 0x22 take a count then that many bytes, so 0x1C 2 AA BB, 0x1C 1 CC and 0x22 0 make 3. A command
// whose operands run past the write is not run, and an unknown opcode stops parsing so the 0x08
// 0x02 after 0x42 never runs.
const FramingCase kFramingCases[] = {
    {"SeveralCommandsInOneWrite", {0x08, 0x01, 0x20, 0x1A, 0x08, 0x02}, 4, false},
    {"CountedCommandsUseTheirLength", {0x1C, 2, 0xAA, 0xBB, 0x1C, 1, 0xCC, 0x22, 0}, 3, false},
    {"TruncatedTrailingCommand", {0x08, 0x01, 0x06, 0x00, 0x01}, 1, true},
    {"TruncatedCountedCommand", {0x10, 5, 0xFC}, 0, true},
    {"UnknownOpcodeEndsTheParse", {0x08, 0x01, 0x42, 0x08, 0x02}, 1, true},
};

class Framing : public ::testing::TestWithParam<FramingCase> {};

// Every whole command parsed from the write lands in CommandLog, so its size is the number of
// commands run.
TEST_P(Framing, RunsWholeCommandsInOrder) {
  const FramingCase& c = GetParam();
  Board b;
  b.Send(c.write);
  EXPECT_EQ(c.commandsRun, b.fw.CommandLog().size());
  EXPECT_EQ(c.violation, !b.fw.Violations().empty());
}

INSTANTIATE_TEST_SUITE_P(Board, Framing, ::testing::ValuesIn(kFramingCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(BoardFirmware, OutputByteHistoryAndLed) {
  Board b;
  b.Send({0x08, 0x00});
  b.Send({0x08, 0x1F});
  ASSERT_EQ(2u, b.fw.OutputHistory().size());
  EXPECT_EQ(0x1F, b.fw.OutputHistory()[1].byte);
  EXPECT_FALSE(b.fw.Led());  // cfg bit 5 clear: the LED follows the PPS, not bit 4
  b.t += 1.0;                // one edge
  b.fw.Advance(b.t);
  EXPECT_TRUE(b.fw.Led());
  b.Send({0x06, 0x20, 0x01, 'R', 'M', 'C'});  // LED programmed
  b.Send({0x08, 0x00});
  EXPECT_FALSE(b.fw.Led());
  b.Send({0x08, 0x10});
  EXPECT_TRUE(b.fw.Led());
  // Once the LED is programmed, advancing by 3.0 leaves it at the value bit 4 of the output byte
  // gave it instead of following the edges.
  b.t += 3.0;
  b.fw.Advance(b.t);
  EXPECT_TRUE(b.fw.Led());
  EXPECT_TRUE(b.fw.Violations().empty());
  // 0x40 sets bit 6 of the output byte, which the firmware records as a violation.
  b.Send({0x08, 0x40});
  EXPECT_EQ(1u, b.fw.Violations().size());
}

// A board polled for days keeps its logs at their sizes: the most recent
// entries, oldest first across the ring's wrap, with every entry counted;
// the violations keep the first ones and say that more came.
TEST(BoardFirmware, LogsStayBoundedAndKeepTheMostRecentEntries) {
  using sim::BoardFirmware;
  // The output bytes cycle through 0..12, which keeps bits 6 and 7 clear and makes the order
  // visible across the wrap. Sending kOutputLogSize+5 outputs overwrites the five oldest, so
  // iteration starts at byte 5 % 13; the message prints k-6 because k was already incremented.
  Board b;
  const std::size_t outputs = BoardFirmware::kOutputLogSize + 5;
  for (std::size_t k = 0; k < outputs; ++k) b.Send({0x08, static_cast<std::uint8_t>(k % 13)});
  const sim::RecentLog<sim::OutputEvent>& out = b.fw.OutputHistory();
  ASSERT_EQ(BoardFirmware::kOutputLogSize, out.size());
  EXPECT_EQ(outputs, out.Total());
  std::size_t k = 5;
  for (const sim::OutputEvent& e : out) ASSERT_EQ((k++) % 13, e.byte) << "entry " << k - 6;
  EXPECT_EQ((outputs - 1) % 13, out.back().byte);

  const sim::RecentLog<sim::CommandEvent>& commands = b.fw.CommandLog();
  EXPECT_EQ(BoardFirmware::kCommandLogSize, commands.size());
  EXPECT_EQ(outputs, commands.Total());
  // Each write is one logged command, so the oldest kept command is write number outputs minus
  // kCommandLogSize and carries that index mod 13.
  EXPECT_EQ(Bytes({0x08, static_cast<std::uint8_t>((outputs - BoardFirmware::kCommandLogSize) % 13)}),
            commands.front().bytes);

  // 0x2A takes a length and that many text bytes; after kStampLogSize+3 stamps the three oldest
  // are gone, so the first kept is "stamp 3".
  const std::size_t stamps = BoardFirmware::kStampLogSize + 3;
  for (std::size_t n = 0; n < stamps; ++n) {
    const std::string text = "stamp " + std::to_string(n);
    Bytes m = {0x2A, static_cast<std::uint8_t>(text.size())};
    m.insert(m.end(), text.begin(), text.end());
    b.Send(m);
  }
  ASSERT_EQ(BoardFirmware::kStampLogSize, b.fw.Stamps().size());
  EXPECT_EQ("stamp 3", b.fw.Stamps()[0].text);
  EXPECT_EQ("stamp " + std::to_string(stamps - 1), b.fw.Stamps().back().text);

  // kViolationsKept+10 violations keep the first kViolationsKept messages plus one trailing note,
  // kViolationsKept+1 entries in all.
  for (std::size_t n = 0; n < BoardFirmware::kViolationsKept + 10; ++n) b.Send({0x08, 0x40});
  ASSERT_EQ(BoardFirmware::kViolationsKept + 1, b.fw.Violations().size());
  EXPECT_EQ("output byte with bit 6 or 7 set", b.fw.Violations()[BoardFirmware::kViolationsKept - 1]);
  EXPECT_EQ("further violations were not kept", b.fw.Violations().back());
}

// 0x06 takes a configuration byte, a flag byte and three sentence letters; the defaults before it
// are Cfg 0, RxFlag 1 and "GGA".
TEST(BoardFirmware, UserConfigurationAndTimeSource) {
  Board b;
  EXPECT_EQ(0, b.fw.Cfg());
  EXPECT_EQ(1, b.fw.RxFlag());
  EXPECT_EQ("GGA", b.fw.SentenceId());
  // Bit 3 set with flag 0 is a consistent pair, so no violation is recorded.
  b.Send({0x06, 0x08 | 0x80, 0x00, 'Z', 'D', 'A'});
  EXPECT_EQ(0x88, b.fw.Cfg());
  EXPECT_EQ(0, b.fw.RxFlag());
  EXPECT_EQ("ZDA", b.fw.SentenceId());
  EXPECT_TRUE(b.fw.Violations().empty());
  b.Send({0x06, 0x08, 0x01, 'R', 'M', 'C'});  // bit 3 and the flag disagree: the flag decides
  EXPECT_EQ(1, b.fw.RxFlag());
  EXPECT_EQ(1u, b.fw.Violations().size());
}

struct ReplyCase {
  const char* name;
  Bytes command;
  Bytes reply;
};

// Read data {A1, A2} and memory image {1, 2, 3} are set by the test: a 3-byte data read and a
// 4-byte memory read return what exists and pad with zeros, and reading back with nothing captured
// gives eight zeros. The memory read length is second byte times 64 plus third byte, so {0, 4}
// asks for 4.
const ReplyCase kReplyCases[] = {
    {"Read16", {0x2C}, {0x00, 0x01}},
    {"BusyIdle", {0x18}, {0x00}},
    {"DataRead", {0x24, 3}, {0xA1, 0xA2, 0x00}},
    {"MemoryRead", {0x1E, 0, 4}, {1, 2, 3, 0}},
    {"ReadBackWithoutCapture", {0x12, 1, 8}, {0, 0, 0, 0, 0, 0, 0, 0}},
};

class OpcodeReply : public ::testing::TestWithParam<ReplyCase> {};

// After Reply drains the answer, NextReady on 0x81 is infinite: nothing is left queued.
TEST_P(OpcodeReply, AnswersOnTheReplyPipe) {
  const ReplyCase& c = GetParam();
  Board b;
  b.fw.SetReadData({0xA1, 0xA2});
  b.fw.SetMemoryImage({1, 2, 3});
  b.Send(c.command);
  EXPECT_EQ(c.reply, b.Reply());
  EXPECT_TRUE(std::isinf(b.fw.NextReady(0x81, b.t)));
  EXPECT_TRUE(b.fw.Violations().empty());
}

INSTANTIATE_TEST_SUITE_P(Board, OpcodeReply, ::testing::ValuesIn(kReplyCases),
                         [](const auto& i) { return std::string(i.param.name); });

// The 26 bytes parse as ten commands: 0x06 with five operand bytes, 0x08 0, 0x0E, 0x10 1 FC, 0x1A,
// 0x20, 0x1C 1 0, 0x22 1 0, 0x2A 3 "abc" and 0x16, none of which queues a reply.
TEST(BoardFirmware, NoReplyCommandsLeaveTheReplyPipeEmpty) {
  Board b;
  b.Send({0x06, 0, 1, 'G', 'G', 'A', 0x08, 0, 0x0E, 0x10, 1, 0xFC, 0x1A, 0x20, 0x1C, 1, 0, 0x22, 1, 0,
          0x2A, 3, 'a', 'b', 'c', 0x16});
  EXPECT_EQ(10u, b.fw.CommandLog().size());
  EXPECT_TRUE(b.Reply().empty());
  EXPECT_TRUE(b.fw.Violations().empty());
}

TEST(BoardFirmware, ReplyIsReadInPiecesAndNeverRunsIntoTheNext) {
  Board b;
  Bytes image(200);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i);
  b.fw.SetMemoryImage(image);
  // 2 × 64 + 5 = 133 bytes; since image[i] = i, the second read starts at byte 64 and holds the
  // remaining 69.
  b.Send({0x1E, 2, 5});  // 133 bytes from cursor 0
  EXPECT_EQ(64u, b.Reply(64).size());
  Bytes rest = b.Reply(1000);
  ASSERT_EQ(69u, rest.size());
  EXPECT_EQ(64, rest[0]);
  b.Send({0x1E, 0, 2});  // the cursor carries on
  EXPECT_EQ(Bytes({133, 134}), b.Reply());
  EXPECT_TRUE(b.fw.Violations().empty());
  b.Send({0x2C});
  // Sending 0x18 while the two-byte 0x2C answer is unread is a violation, yet both replies stay
  // separate and are read in order, 2 bytes then 1.
  b.Send({0x18});  // the earlier reply is unread: stale
  EXPECT_EQ(1u, b.fw.Violations().size());
  EXPECT_EQ(2u, b.Reply().size());
  EXPECT_EQ(1u, b.Reply().size());
}

// 0x04 ends the write, so the 0x08 0x0F after it never runs and the output byte stays 0;
// TakeBoardResetRequest clears the request, returning true only once.
TEST(BoardFirmware, BoardResetCommandEndsTheWrite) {
  Board b;
  b.Send({0x04, 0x08, 0x0F});
  EXPECT_TRUE(b.fw.TakeBoardResetRequest());
  EXPECT_FALSE(b.fw.TakeBoardResetRequest());
  EXPECT_EQ(0, b.fw.OutputByte());
  b.fw.PowerLoss(b.t, true);
  EXPECT_FALSE(b.fw.Running());
}

// Reads registers first..first+count-1 as the device library does and
// decodes each into one 32-bit element, converter k in byte k.
std::vector<std::uint32_t> ReadRegs(Board& b, int first, int count) {
  std::vector<std::uint32_t> out;
  while (count > 0) {
    // Registers are read in groups of at most eight: 11 registers become a group of 8 then a group
    // of 3.
    const int g = std::min(count, 8);
    // The converter stream is RREG from register first with a count of g-1, as the 0x13, 0 read of
    // DRATE below also shows.
    b.Send({0x10, 2, static_cast<std::uint8_t>(0x10 | first), static_cast<std::uint8_t>(g - 1)});
    // Reads back g words of 8 encoded bytes each, so the reply must be g*8 bytes long.
    b.Send({0x12, static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(g * 8)});
    const Bytes r = b.Reply();
    EXPECT_EQ(static_cast<std::size_t>(g * 8), r.size());
    const unsigned char* cur = r.data();
    for (int k = 0; k < g; ++k) {
      unsigned char w[4];
      KvDatDecodeWord(&cur, w);
      // w[3] is cast before the 24-bit shift because an int promoted from a byte of 0x80 or more
      // would overflow when shifted that far.
      out.push_back(w[0] | w[1] << 8 | w[2] << 16 | static_cast<std::uint32_t>(w[3]) << 24);
    }
    first += g;
    count -= g;
  }
  return out;
}

// Configure(0x82) leaves DRATE (register 3) at 0x82; multiplying each expected byte by 0x01010101
// requires all four converters to hold the same value.
TEST(BoardConverters, WriteThenReadBackAllRegisters) {
  Board b;
  b.Configure(0x82);
  b.Send({0x10, 2, 0x13, 0});  // RREG DRATE
  b.Send({0x12, 1, 8});
  EXPECT_EQ(Bytes({0x0F, 0, 0, 0, 0, 0, 0x0F, 0}), b.Reply());
  const std::vector<std::uint32_t> regs = ReadRegs(b, 0, 11);
  const std::uint8_t expected[11] = {0x34, 0x01, 0x20, 0x82, 0xE0, 0, 0, 0, 0, 0, 0x40};
  ASSERT_EQ(11u, regs.size());
  for (int r = 0; r < 11; ++r) EXPECT_EQ(expected[r] * 0x01010101u, regs[r]) << "register " << r;
  EXPECT_TRUE(b.fw.Violations().empty());
}

// With model 17 only byte 0 of the element is set, leaving bytes 1 to 3 zero.
TEST(BoardConverters, ModelSetsTheNumberOfConverters) {
  sim::BoardConfig cfg;
  cfg.model = 17;
  Board b(cfg);
  b.Configure(0x82);
  EXPECT_EQ(std::vector<std::uint32_t>({0x82}), ReadRegs(b, 3, 1));
}

// DRATE keeps its default 0xF0 after every fault, and each stream is wrapped in 0x10 with its
// length before sending.
struct RegisterFaultCase {
  const char* name;
  Bytes stream;  // the bytes after [0x10][n]
  std::uint8_t drateAfter;
};

const RegisterFaultCase kRegisterFaults[] = {
    {"DrateOutsideTheTable", {0x53, 0, 0x84}, 0xF0},
    {"WritePastRegisterTen", {0x5A, 1, 0x11, 0x22}, 0xF0},
    {"OrderLsbFirst", {0x50, 0, 0x08}, 0xF0},
    {"UnknownConverterCommand", {0xE5}, 0xF0},
    {"WregWithoutItsValues", {0x53, 1, 0x82}, 0xF0},
};

class ConverterFaults : public ::testing::TestWithParam<RegisterFaultCase> {};

TEST_P(ConverterFaults, AreRecordedAndKeepTheOldState) {
  const RegisterFaultCase& c = GetParam();
  Board b;
  Bytes m = {0x10, static_cast<std::uint8_t>(c.stream.size())};
  m.insert(m.end(), c.stream.begin(), c.stream.end());
  b.Send(m);
  EXPECT_EQ(c.drateAfter, b.fw.Registers(0)[3]);
  EXPECT_EQ(1u, b.fw.Violations().size());
}

INSTANTIATE_TEST_SUITE_P(Board, ConverterFaults, ::testing::ValuesIn(kRegisterFaults),
                         [](const auto& i) { return std::string(i.param.name); });

// Polls 0x18 until it answers 0 or limit+1 queries were sent; returns the
// number of queries sent.
int PollBusy(Board& b, int limit) {
  // Returns as soon as a reply is anything other than one byte of 1; a busy converter that never
  // clears yields limit+1, so 2000 gives 2001.
  int polls = 0;
  for (;;) {
    b.Send({0x18});
    ++polls;
    const Bytes r = b.Reply();
    if (r.size() != 1 || r[0] != 1) return polls;
    if (polls > limit) return polls;
  }
}

// 0x10 1 F0 starts a self-calibration that answers busy three times, so the fourth poll reads 0
// and PollBusy returns 4; afterwards converter 3's calibration registers have moved off their
// defaults until 0x0E restores them.
TEST(BoardConverters, SelfCalibrationBusyForThreePolls) {
  Board b;
  b.Send({0x10, 1, 0xF0});
  EXPECT_TRUE(b.fw.ConverterBusy());
  EXPECT_EQ(4, PollBusy(b, 2000));
  EXPECT_FALSE(b.fw.ConverterBusy());
  const sim::ConverterRegisters& r = b.fw.Registers(3);
  EXPECT_NE(0, r[5] | r[6] | r[7]);  // OFC set by the calibration
  EXPECT_NE(0x40, r[10]);            // FSC too
  b.Send({0x0E});                    // reset: defaults again
  EXPECT_EQ(0x40, b.fw.Registers(3)[10]);
}

TEST(BoardConverters, ResetClearsBusyAndStuckBusyNeverEnds) {
  sim::BoardConfig cfg;
  cfg.busyForever = true;
  Board b(cfg);
  b.Send({0x10, 1, 0xF0});
  EXPECT_EQ(2001, PollBusy(b, 2000));
  // 0x0E clears even a stuck busy flag, so the first poll after it already reads not busy.
  b.Send({0x0E});
  EXPECT_EQ(1, PollBusy(b, 2000));
}

// --- recoveries ---------------------------------------------------------------

enum class Event { Start, Stop, ResetConverters, Halt, Boot, PortReset, PowerCycle, BoardReset };

// What should be true after one recovery event: whether the CPU runs and streams, and which of
// FIFO contents, the 0x08 DRAM flag, Cfg, outputs and converter registers survive.
struct RecoveryCase {
  const char* name;
  Event event;
  bool running, streaming, fifoKept, ovKept, cfgKept, outputsKept, convertersKept;
};

// Start restarts the stream but empties the FIFO and flag; ResetConverters loses only the
// converter registers; a held CPU keeps Cfg and converters but drops the outputs; Boot runs again
// with nothing kept.
const RecoveryCase kRecoveries[] = {
    {"Start", Event::Start, true, true, false, false, true, true, true},
    {"Stop", Event::Stop, true, false, false, true, true, true, true},
    {"ResetConverters", Event::ResetConverters, true, true, true, true, true, true, false},
    {"CpuHeld", Event::Halt, false, false, false, false, true, false, true},
    {"FirmwareBoot", Event::Boot, true, false, false, false, false, false, false},
    {"PortReset", Event::PortReset, true, false, false, true, true, true, true},
    {"PowerCycle", Event::PowerCycle, false, false, false, false, false, false, false},
    {"BoardReset", Event::BoardReset, false, false, false, false, false, false, false},
};

class Recovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(Recovery, ResetsWhatItShould) {
  const RecoveryCase& c = GetParam();
  sim::BoardConfig cfg;
  cfg.fifoCapacity = 8;
  cfg.streamGaps = {{0.0, 0.5, true}};  // the host too busy to read
  Board b(cfg);
  // Configure sets DRATE to 0x82 and Cfg to 0x21, and 0x14 starts streaming while the stream gap
  // keeps the host from reading until 0.5.
  b.Configure(0x82, 0x21);
  b.Send({0x08, 0x0F});
  b.Send({0x14});
  b.t += 0.5;  // 32 packets into a FIFO of 8: overflow
  b.fw.Advance(b.t);
  ASSERT_EQ(8u, b.fw.FifoDepth());
  // The overflow leaves the FIFO full at 8 and DRAM flag 0x08 set, the state each event is then
  // checked against.
  ASSERT_EQ(0x08, b.fw.DramFlags());
  switch (c.event) {
    case Event::Start: b.Send({0x14}); break;
    case Event::Stop: b.Send({0x16}); break;
    case Event::ResetConverters: b.Send({0x0E}); break;
    case Event::Halt: b.fw.Halt(b.t); break;
    case Event::Boot: b.fw.Halt(b.t); b.fw.Boot(b.t); break;
    case Event::PortReset: b.fw.PortReset(b.t); break;
    case Event::PowerCycle: b.fw.PowerLoss(b.t, false); break;
    case Event::BoardReset: b.fw.PowerLoss(b.t, true); break;
  }
  EXPECT_EQ(c.running, b.fw.Running());
  EXPECT_EQ(c.streaming, b.fw.Streaming());
  EXPECT_EQ(c.fifoKept ? 8u : 0u, b.fw.FifoDepth());
  EXPECT_EQ(c.ovKept ? 0x08 : 0x00, b.fw.DramFlags());
  EXPECT_EQ(c.cfgKept ? 0x21 : 0x00, b.fw.Cfg());
  EXPECT_EQ(c.outputsKept ? 0x0F : 0x00, b.fw.OutputByte());
  EXPECT_EQ(c.convertersKept ? 0x82 : 0xF0, b.fw.Registers(0)[3]);
  EXPECT_TRUE(b.fw.Violations().empty());
}

INSTANTIATE_TEST_SUITE_P(Board, Recovery, ::testing::ValuesIn(kRecoveries),
                         [](const auto& i) { return std::string(i.param.name); });

struct WedgeCase {
  const char* name;
  sim::Wedge level;
  bool afterPortReset, afterPowerCycle, afterBoardReset;  // reply once that recovery ran
};

const WedgeCase kWedges[] = {
    {"None", sim::Wedge::None, true, true, true},
    {"UntilPortReset", sim::Wedge::UntilPortReset, true, true, true},
    {"UntilPowerCycle", sim::Wedge::UntilPowerCycle, false, true, true},
    {"UntilBoardReset", sim::Wedge::UntilBoardReset, false, false, true},
    {"Forever", sim::Wedge::Forever, false, false, false},
};

class WedgeLevels : public ::testing::TestWithParam<WedgeCase> {};

TEST_P(WedgeLevels, WithholdTheStatusReplyUntilTheirRecovery) {
  const WedgeCase& c = GetParam();
  sim::BoardConfig cfg;
  cfg.wedge = c.level;
  Board b(cfg);
  // A status request counts as answered only when the full 8-byte reply arrives.
  auto answers = [&b] {
    b.Send({0x02});
    return b.Reply(64).size() == 8;
  };
  EXPECT_EQ(c.level == sim::Wedge::None, answers());
  b.Send({0x2C});  // other commands still work
  EXPECT_EQ(2u, b.Reply().size());
  // The recoveries run in sequence on one board, so each later check also follows every earlier
  // recovery.
  b.fw.PortReset(b.t);
  EXPECT_EQ(c.afterPortReset, answers());
  b.fw.PowerLoss(b.t, false);
  b.fw.Boot(b.t);
  EXPECT_EQ(c.afterPowerCycle, answers());
  b.fw.PowerLoss(b.t, true);
  b.fw.Boot(b.t);
  EXPECT_EQ(c.afterBoardReset, answers());
}

INSTANTIATE_TEST_SUITE_P(Board, WedgeLevels, ::testing::ValuesIn(kWedges),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
