// Tests of the board commands on the simulated board: the exact messages
// each operation sends, the replies it reads back, its refusals before any
// message is built, and its failures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "data/kvdat_acqrun.h"
#include "data/kvdat_nmea.h"
#include "device/kvtarlok_error.h"
#include "device/kvtarlok_sps.h"
#include "tests/device/device_fixture.h"

namespace {

using device_test::Bytes;
using device_test::DeviceTest;

// Drives the board command functions against a simulated board and checks three things for each
// call: the messages recorded as sent to that board, the return value, and the error code written
// through the out pointer. Two parameterised suites carry most of the cases. CommandTraceTest runs
// each TraceCase on a freshly opened board and compares the recorded messages. CommandFailureTest
// installs one fault rule before the call: FailWrite fails a bulk write carrying a given opcode,
// and ReplyRule fails or shortens bulk reads on endpoint 0x81. The remaining tests check decoded
// replies, the time-stamp sentence, poll limits, unusable device records and the
// user-configuration helper.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Appends b to a copy of a, so an expected message can be built from a header and a payload.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// n data bytes 0, 1, 2, ...
Bytes Counting(int n, int from = 0) {
  Bytes out;
  // The cast wraps values past 255, and from shifts the start, so Counting(17, 83) is bytes 83 to
  // 99 of a longer count.
  for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(from + i));
  return out;
}

// Five register values written from register 0 by several tests; entries 1 and 3 (0x10 and 0x82)
// are the ones read back and checked later.
const unsigned char kSetupRegisters[5] = {0x00, 0x10, 0x00, 0x82, 0x00};

// --- messages sent --------------------------------------------------------------------

struct TraceCase {
  const char* name;
  std::function<int(KvTarlokDevice*, int*)> op;
  // Messages the board receives, one entry per recorded message; an empty list means the operation
  // refused before sending anything, and result is what op must return.
  std::vector<Bytes> sent;
  int result;
  int error;  // -1: left untouched
};

// Lets gtest print a failing parameter as its case name.
void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

// Shared destination for the read cases; 20000 bytes covers the largest read, 16448.
std::vector<std::uint8_t> gScratch(20000);

// The first six rows fix the byte each GPS mode sends for a given configuration byte, which is not
// always the byte passed in: 0x08 with mode 4 goes out as 0x00 and 0xF5 with mode 3 as 0xFD, while
// the three trailing letters follow the mode. An error of -1 means the out pointer must stay
// untouched, since the test primes it with -1.
const TraceCase kTraceCases[] = {
    // User configuration and time source.
    {"ConfigGarmin",
     [](KvTarlokDevice* d, int* e) { return KvTarlokConfigUserCfgGps(d, 0x08, 4, e); },
     {{0x06, 0x00, 0x01, 'R', 'M', 'C'}},
     1,
     -1},
    {"ConfigTcxo",
     [](KvTarlokDevice* d, int* e) { return KvTarlokConfigUserCfgGps(d, 0x00, 5, e); },
     {{0x06, 0x08, 0x00, 'Z', 'D', 'A'}},
     1,
     -1},
    {"ConfigPcTime",
     [](KvTarlokDevice* d, int* e) { return KvTarlokConfigUserCfgGps(d, 0xF5, 3, e); },
     {{0x06, 0xFD, 0x00, 'Z', 'D', 'A'}},
     1,
     -1},
    {"ConfigTrimble",
     [](KvTarlokDevice* d, int* e) { return KvTarlokConfigUserCfgGps(d, 0xFD, 1, e); },
     {{0x06, 0xF5, 0x01, 'G', 'G', 'A'}},
     1,
     -1},
    {"ConfigOncore",
     [](KvTarlokDevice* d, int* e) { return KvTarlokConfigUserCfgGps(d, 0x20, 2, e); },
     {{0x06, 0x20, 0x01, 'G', 'G', 'A'}},
     1,
     -1},
    {"ConfigNone",
     [](KvTarlokDevice* d, int* e) { return KvTarlokConfigUserCfgGps(d, 0x28, 0, e); },
     {{0x06, 0x20, 0x01, 'G', 'G', 'A'}},
     1,
     -1},
    // The output byte: each operation changes only its own bits.
    {"OutputsKeepTheLed",
     [](KvTarlokDevice* d, int*) {
       // The three messages trace one shared output byte: 0x10 after the first flag call, 0x1F
       // after the digital outputs, then 0x2F, where the low four bits from the outputs survive
       // and only the flag bits change. The expected result, 2, is what the last call returns.
       KvTarlokSetOutputFlags(d, 1, 0);
       KvTarlokSetDigitalOutputs(d, 0x1F);
       return KvTarlokSetOutputFlags(d, 0, 1);
     },
     {{0x08, 0x10}, {0x08, 0x1F}, {0x08, 0x2F}},
     2,
     -1},
    // Status and converter commands.
    {"ReadStatus",
     [](KvTarlokDevice* d, int*) {
       // Only the one-byte request is recorded as sent.
       int s[8];
       return KvTarlokReadStatus(d, s);
     },
     {{0x02}},
     1,
     -1},
    {"ResetAtod",
     [](KvTarlokDevice* d, int* e) { return KvTarlokResetAtod(d, e); },
     {{0x0E}},
     1,
     0},
    {"WriteFiveRegisters",
     [](KvTarlokDevice* d, int* e) { return KvTarlokAtodWriteRegs(d, 0, 5, kSetupRegisters, e); },
     {{0x10, 7, 0x50, 4, 0x00, 0x10, 0x00, 0x82, 0x00}},
     1,
     0},
    {"WriteLastRegister",
     [](KvTarlokDevice* d, int* e) {
       // Writes carry a count of the bytes that follow, then 0x50 plus the first register, then
       // the register count minus one: one value at register 10 gives 3, 0x5A, 0, and five values
       // from register 0 give 7, 0x50, 4 in the row above.
       const unsigned char v = 0x40;
       return KvTarlokAtodWriteRegs(d, 10, 1, &v, e);
     },
     {{0x10, 3, 0x5A, 0, 0x40}},
     1,
     0},
    {"ReadAllRegisters",
     [](KvTarlokDevice* d, int* e) {
       // Eleven registers are read in blocks of at most eight: each block selects its registers
       // with 0x10 plus the start and the count minus one, then asks for count registers of 8
       // bytes each, so 8 registers give 64 bytes and the remaining 3 start at 0x18 and give 24.
       int v[11];
       return KvTarlokAtodReadRegs(d, 0, 11, v, e);
     },
     {{0x10, 2, 0x10, 7}, {0x12, 8, 64}, {0x10, 2, 0x18, 2}, {0x12, 3, 24}},
     1,
     0},
    {"ReadOneRegister",
     [](KvTarlokDevice* d, int* e) {
       // One register at index 3 selects 0x13 with count 0 and asks for 8 bytes.
       int v;
       return KvTarlokAtodReadRegs(d, 3, 1, &v, e);
     },
     {{0x10, 2, 0x13, 0}, {0x12, 1, 8}},
     1,
     0},
    {"Busy",
     [](KvTarlokDevice* d, int* e) {
       // The calibration rows below send the calibration byte as a one-byte register write and
       // then expect four busy polls before the simulated board reports done; both 0xF0 and 0xF4
       // are accepted, while 0xFE is refused further down.
       int b;
       return KvTarlokAtodBusy(d, &b, e);
     },
     {{0x18}},
     1,
     0},
    {"SelfCalibration",
     [](KvTarlokDevice* d, int* e) { return KvTarlokAtodCalibrate(d, 0xF0, 2000, e); },
     {{0x10, 1, 0xF0}, {0x18}, {0x18}, {0x18}, {0x18}},
     1,
     0},
    {"SystemGainCalibration",
     [](KvTarlokDevice* d, int* e) { return KvTarlokAtodCalibrate(d, 0xF4, 2000, e); },
     {{0x10, 1, 0xF4}, {0x18}, {0x18}, {0x18}, {0x18}},
     1,
     0},
    // Memory and data commands.
    {"DramReadAcrossRequests",
     [](KvTarlokDevice* d, int* e) { return KvTarlokDramRead(d, gScratch.data(), 16448, e); },
     {{0x1E, 255, 64}, {0x1E, 1, 0}},
     16448,
     0},
    {"DramReadOf256Blocks",
     [](KvTarlokDevice* d, int* e) { return KvTarlokDramRead(d, gScratch.data(), 16384, e); },
     {{0x1E, 255, 64}},
     16384,
     0},
    {"DramReadWithRemainder",
     [](KvTarlokDevice* d, int* e) { return KvTarlokDramRead(d, gScratch.data(), 100, e); },
     {{0x1E, 1, 36}},
     100,
     0},
    {"CommandWriteTwoChunks",
     [](KvTarlokDevice* d, int* e) {
       // The DRAM rows above encode a request as 64-byte blocks plus a remainder, blocks times 64
       // plus remainder: 255 and 64 give 16384, the most a request carries, so 16448 needs a
       // second request of 1 and 0, and 100 is 1 and 36. Here the generic write splits 124 bytes
       // into two 62-byte chunks, each with opcode and length, in one recorded message, and
       // returns the data count.
       return KvTarlokCommandWrite(d, Counting(124).data(), 124, 0x1C, e);
     },
     {Cat(Cat({0x1C, 62}, Counting(62)), Cat({0x1C, 62}, Counting(62, 62)))},
     124,
     0},
    {"Command1CWrite",
     [](KvTarlokDevice* d, int* e) {
       // 63 bytes leave one byte over the 62-byte chunk, sent as its own chunk of length 1 holding
       // the value 62.
       return KvTarlokCommand1CWrite(d, Counting(63).data(), 63, e);
     },
     {Cat(Cat({0x1C, 62}, Counting(62)), {0x1C, 1, 62})},
     63,
     0},
    {"Command22Write",
     [](KvTarlokDevice* d, int* e) {
       // This write uses 83-byte chunks, and its result counts the two header bytes of each chunk:
       // 83 + 2 + 17 + 2 = 104, unlike the generic write above, which returns the data count.
       return KvTarlokCommand22Write(d, Counting(100).data(), 100, e);
     },
     {Cat(Cat({0x22, 83}, Counting(83)), Cat({0x22, 17}, Counting(17, 83)))},
     104,
     0},
    {"Command24Read",
     [](KvTarlokDevice* d, int* e) { return KvTarlokCommand24Read(d, gScratch.data(), 10, e); },
     {{0x24, 10}},
     10,
     0},
    {"CommandReadInSteps",
     [](KvTarlokDevice* d, int* e) { return KvTarlokCommandRead(d, gScratch.data(), 70, 0x24, e); },
     {{0x24, 64}, {0x24, 6}},
     70,
     0},
    {"Command1A", [](KvTarlokDevice* d, int*) { return KvTarlokCommand1A(d); }, {{0x1A}}, 1, -1},
    {"Command20",
     [](KvTarlokDevice* d, int* e) { return KvTarlokCommand20(d, e); },
     {{0x20}},
     1,
     0},
    {"Command2CRead",
     [](KvTarlokDevice* d, int*) {
       // Reads are requested in steps of at most 64 bytes, so the generic read of 70 above sends
       // 64 then 6, while Command24Read refuses 65 outright below. This read returns 0 even though
       // its request goes out.
       int v;
       return KvTarlokCommand2CRead(d, &v);
     },
     {{0x2C}},
     0,
     -1},
    // Refused before any message is built.
    {"WriteNoRegisters",
     [](KvTarlokDevice* d, int* e) { return KvTarlokAtodWriteRegs(d, 0, 0, kSetupRegisters, e); },
     {},
     0,
     0},
    {"WriteTwelveRegisters",
     [](KvTarlokDevice* d, int* e) {
       // Twelve values exceed the eleven registers 0 to 10, so the call fails with error 16 and
       // sends nothing.
       return KvTarlokAtodWriteRegs(d, 0, 12, Counting(12).data(), e);
     },
     {},
     0,
     16},
    {"WriteNegativeCount",
     [](KvTarlokDevice* d, int* e) { return KvTarlokAtodWriteRegs(d, 0, -1, kSetupRegisters, e); },
     {},
     0,
     16},
    {"WriteRegisterEleven",
     [](KvTarlokDevice* d, int* e) { return KvTarlokAtodWriteRegs(d, 11, 1, kSetupRegisters, e); },
     {},
     0,
     16},
    {"WriteRegisterSixteen",
     [](KvTarlokDevice* d, int* e) { return KvTarlokAtodWriteRegs(d, 16, 1, kSetupRegisters, e); },
     {},
     0,
     16},
    {"WritePastTheLastRegister",
     [](KvTarlokDevice* d, int* e) { return KvTarlokAtodWriteRegs(d, 8, 4, kSetupRegisters, e); },
     {},
     0,
     16},
    {"WriteNullValues",
     [](KvTarlokDevice* d, int* e) { return KvTarlokAtodWriteRegs(d, 0, 5, nullptr, e); },
     {},
     0,
     16},
    {"ReadNoRegisters",
     [](KvTarlokDevice* d, int* e) {
       // An empty read is not an error: result 0 with error set to 0 rather than left at -1, and
       // no message sent; empty writes behave the same.
       int v;
       return KvTarlokAtodReadRegs(d, 0, 0, &v, e);
     },
     {},
     0,
     0},
    {"ReadRegisterEleven",
     [](KvTarlokDevice* d, int* e) {
       int v;
       return KvTarlokAtodReadRegs(d, 11, 1, &v, e);
     },
     {},
     0,
     16},
    {"ReadPastTheLastRegister",
     [](KvTarlokDevice* d, int* e) {
       int v[11];
       // Start plus count must stay within 11: 5 + 7 = 12 is refused even though the start itself
       // is valid.
       return KvTarlokAtodReadRegs(d, 5, 7, v, e);
     },
     {},
     0,
     16},
    {"ReadTwelveRegisters",
     [](KvTarlokDevice* d, int* e) {
       int v[12];
       return KvTarlokAtodReadRegs(d, 0, 12, v, e);
     },
     {},
     0,
     16},
    {"CalibrateWithAnotherCommand",
     [](KvTarlokDevice* d, int* e) { return KvTarlokAtodCalibrate(d, 0xFE, 2000, e); },
     {},
     0,
     16},
    {"DramReadNothing",
     [](KvTarlokDevice* d, int* e) { return KvTarlokDramRead(d, gScratch.data(), 0, e); },
     {},
     0,
     0},
    {"DramReadNegative",
     [](KvTarlokDevice* d, int* e) { return KvTarlokDramRead(d, gScratch.data(), -64, e); },
     {},
     0,
     16},
    {"DramReadNullBuffer",
     [](KvTarlokDevice* d, int* e) { return KvTarlokDramRead(d, nullptr, 64, e); },
     {},
     0,
     16},
    {"Command24ReadTooMuch",
     [](KvTarlokDevice* d, int* e) { return KvTarlokCommand24Read(d, gScratch.data(), 65, e); },
     {},
     0,
     37},
    {"Command24ReadNegative",
     [](KvTarlokDevice* d, int* e) { return KvTarlokCommand24Read(d, gScratch.data(), -1, e); },
     {},
     0,
     16},
    {"CommandReadNegative",
     [](KvTarlokDevice* d, int* e) { return KvTarlokCommandRead(d, gScratch.data(), -1, 0x24, e); },
     {},
     0,
     16},
    {"CommandWriteNothing",
     [](KvTarlokDevice* d, int* e) { return KvTarlokCommandWrite(d, "", 0, 0x1C, e); },
     {},
     0,
     0},
    {"CommandWriteNegative",
     [](KvTarlokDevice* d, int* e) { return KvTarlokCommandWrite(d, "ab", -2, 0x1C, e); },
     {},
     0,
     16},
    {"Command22WriteNull",
     [](KvTarlokDevice* d, int* e) { return KvTarlokCommand22Write(d, nullptr, 5, e); },
     {},
     0,
     16},
};

// gtest builds a new fixture for each case, so every operation starts on a newly added board.
class CommandTraceTest : public DeviceTest, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(CommandTraceTest, SendsExactlyItsMessages) {
  const TraceCase& c = GetParam();
  const std::uint32_t node = AddBoard(0);
  KvTarlokDevice* device = OpenRunning();
  ASSERT_NE(device, nullptr);
  // Primed with -1 so that a case can tell an untouched error from one set to 0.
  int error = -1;
  EXPECT_EQ(c.op(device, &error), c.result);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(Commands(node), c.sent);
}

INSTANTIATE_TEST_SUITE_P(Command, CommandTraceTest, ::testing::ValuesIn(kTraceCases),
                         device_test::Named<TraceCase>::Name);

// --- what comes back --------------------------------------------------------------------

TEST_F(DeviceTest, StatusReplyGivesSupplyInputsAndFlags) {
  sim::BoardConfig config;
  // Inputs 0x5 must surface both as status word 6 and through the digital-input getter.
  config.inputs = 0x5;
  const std::uint32_t node = AddBoard(0, config);
  KvTarlokDevice* device = OpenRunning();
  // Sets the two DRAM flags reported as EM and PF, leaving overflow clear, so each accessor below
  // has a known value.
  bus_->Firmware(node)->SetDramTestFlags(true, true);
  int status[8];
  ASSERT_EQ(KvTarlokReadStatus(device, status), 1);
  EXPECT_EQ(status[1] & 1, 1);
  EXPECT_EQ(status[6], 0x5);
  int lines = -1;
  EXPECT_EQ(KvTarlokGetDigitalInputs(device, &lines), 0x5);
  EXPECT_EQ(lines, 0x5);
  int em = -1, pf = -1, ov = -1;
  EXPECT_EQ(KvTarlokGetDramFlags(device, &em, &pf, &ov), 1);
  EXPECT_EQ(em, 1);
  EXPECT_EQ(pf, 1);
  EXPECT_EQ(ov, 0);
  // The single-flag accessors must agree with the combined getter.
  EXPECT_EQ(KvTarlokOverflow(device), 0);
  EXPECT_EQ(KvTarlokDramFlagEM(device), 1);
  EXPECT_EQ(KvTarlokDramFlagPF(device), 1);
  int byte0 = -1;
  EXPECT_EQ(KvTarlokStatusByte0(device, &byte0), 1);
  EXPECT_EQ(byte0, status[0]);
  // A null status array is refused with 0.
  EXPECT_EQ(KvTarlokReadStatus(device, nullptr), 0);
}

TEST_F(DeviceTest, ShortStatusReplyIsAFailedRead) {
  sim::BoardConfig config;
  // A seven-byte status reply is too short, so every accessor fails: the flag queries return -1,
  // the input and flag getters return 0 and clear their outputs, while StatusByte0 leaves its
  // output at -1.
  config.statusReplyLength = 7;
  config.inputs = 0x5;
  AddBoard(0, config);
  KvTarlokDevice* device = OpenRunning();
  int status[8];
  EXPECT_EQ(KvTarlokReadStatus(device, status), 0);
  EXPECT_EQ(KvTarlokOverflow(device), -1);
  EXPECT_EQ(KvTarlokDramFlagEM(device), -1);
  EXPECT_EQ(KvTarlokDramFlagPF(device), -1);
  int lines = -1;
  EXPECT_EQ(KvTarlokGetDigitalInputs(device, &lines), 0);
  EXPECT_EQ(lines, 0);
  int em = -1, pf = -1, ov = -1;
  EXPECT_EQ(KvTarlokGetDramFlags(device, &em, &pf, &ov), 0);
  EXPECT_EQ(em + pf + ov, 0);
  int byte0 = -1;
  EXPECT_EQ(KvTarlokStatusByte0(device, &byte0), 0);
  EXPECT_EQ(byte0, -1);
}

TEST_F(DeviceTest, RegisterReadBackHoldsOneConverterPerByte) {
  // Model 17 has one converter and model 20 has four; a register value holds one byte per
  // converter, byte k for converter k.
  for (int model : {17, 20}) {
    sim::BoardConfig config;
    config.model = model;
    const std::uint32_t node = AddBoard(model == 17 ? 1 : 2, config);
    KvTarlokDevice* device = OpenRunning(model == 17 ? "KvTarlok1" : "KvTarlok2");
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(KvTarlokAtodWriteRegs(device, 0, 5, kSetupRegisters, nullptr), 1);
    int values[11];
    int error = -1;
    ASSERT_EQ(KvTarlokAtodReadRegs(device, 0, 11, values, &error), 1);
    EXPECT_EQ(error, 0);
    // A written register reaches every converter, so a byte written as 0x10 reads back as 0x10 on
    // model 17 and as 0x10101010 on model 20.
    const std::uint32_t spread = model == 17 ? 0x00000001u : 0x01010101u;
    EXPECT_EQ(static_cast<std::uint32_t>(values[1]), 0x10 * spread) << model;
    EXPECT_EQ(static_cast<std::uint32_t>(values[3]), 0x82 * spread) << model;
    // After a calibration each converter holds offset and gain values of its
    // own: byte k of every register is converter k's.
    ASSERT_EQ(KvTarlokAtodCalibrate(device, 0xF0, 2000, &error), 1);
    ASSERT_EQ(KvTarlokAtodReadRegs(device, 0, 11, values, &error), 1);
    // After calibration the converters differ, so each byte is compared with that converter's
    // simulated register, and bytes for converters a model lacks must be 0.
    const int converters = model == 17 ? 1 : 4;
    for (int k = 0; k < 4; ++k) {
      const sim::ConverterRegisters& regs = bus_->Firmware(node)->Registers(k);
      for (int r = 0; r < 11; ++r) {
        EXPECT_EQ((values[r] >> (8 * k)) & 0xFF, k < converters ? regs[r] : 0)
            << model << " converter " << k << " register " << r;
      }
    }
  }
}

TEST_F(DeviceTest, DataReadsReturnTheBoardsBytes) {
  const std::uint32_t node = AddBoard(0);
  KvTarlokDevice* device = OpenRunning();
  // Adding i / 256 makes each 256-byte stretch differ, and 16448 bytes take two requests, so a
  // misplaced or dropped block changes the comparison.
  Bytes memory(16448);
  for (std::size_t i = 0; i < memory.size(); ++i)
    memory[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  bus_->Firmware(node)->SetMemoryImage(memory);
  Bytes got(16448);
  EXPECT_EQ(KvTarlokDramRead(device, got.data(), 16448, nullptr), 16448);
  EXPECT_EQ(got, memory);

  // Of 64 waiting bytes starting at 100, only the 12 requested must land; the 0xEE fill would show
  // any byte left unwritten.
  bus_->Firmware(node)->SetReadData(Counting(64, 100));
  Bytes small(12, 0xEE);
  EXPECT_EQ(KvTarlokCommand24Read(device, small.data(), 12, nullptr), 12);
  EXPECT_EQ(small, Counting(12, 100));

  int value = -1;
  // Command2CRead returns 0 on this path while still filling its value.
  EXPECT_EQ(KvTarlokCommand2CRead(device, &value), 0);
  EXPECT_EQ(value, 0x0100);
}

TEST_F(DeviceTest, TimeStampCarriesThePcClockAsAZdaSentence) {
  const std::uint32_t node = AddBoard(0);
  KvTarlokDevice* device = OpenRunning();
  // Mode 3 is the PC-time mode in which time stamps are sent.
  KvTarlokSetGpsModel(3);
  ASSERT_EQ(KvTarlokConfigUserCfgGps(device, 0, 3, nullptr), 1);
  // Clears the recording, so the configuration message above is not in Commands and only the
  // time-stamp message remains.
  pl::rec::Clear();
  int error = -1;
  EXPECT_EQ(KvTarlokSendTimeStamp(device, &error), 1);
  EXPECT_EQ(error, 0);
  const std::string body = "GPZDA,123518.400000,04,07,2021,,";
  int sum = 0;
  // The NMEA checksum is the XOR of every byte between $ and *, written as two uppercase hex
  // digits.
  for (char ch : body) sum ^= static_cast<unsigned char>(ch);
  char checksum[3];
  std::snprintf(checksum, sizeof checksum, "%02X", sum);
  const std::string sentence = "$" + body + "*" + checksum + "\r\n";
  // 32 body bytes plus $, *, two checksum digits and CR LF make 38.
  ASSERT_EQ(sentence.size(), 38u);  // 40 bytes with the opcode and length
  EXPECT_EQ(Commands(node), std::vector<Bytes>{Cat({0x2A, 38}, Text(sentence))});
  ASSERT_EQ(bus_->Firmware(node)->Stamps().size(), 1u);
  EXPECT_EQ(bus_->Firmware(node)->Stamps()[0].text, sentence);

  // A receiver keeps its own time: nothing is sent.
  KvTarlokSetGpsModel(4);
  // Switching to mode 4 must make the next call fail with the GPS-mode error.
  pl::rec::Clear();
  EXPECT_EQ(KvTarlokSendTimeStamp(device, &error), 0);
  EXPECT_EQ(error, kKvTarlokErrNotAllowedForGps);
  EXPECT_TRUE(Commands(node).empty());
}

// --- failures -------------------------------------------------------------------------

pl::fault::Rule FailWrite(std::uint8_t opcode, int skip = 0) {
  // Matches a bulk write carrying opcode; skip lets that many matching writes through first, so
  // FailWrite(0x1E, 1) fails only the second DRAM request.
  pl::fault::Rule r;
  r.match.call = pl::Call::UsbBulkWrite;
  r.match.opcode = opcode;
  r.skip = skip;
  return r;
}

// Matches bulk reads on endpoint 0x81, where the replies arrive; action decides whether the read
// fails or returns just the given byte count, and skip spares that many earlier matching reads.
pl::fault::Rule ReplyRule(pl::fault::Action action, std::uint32_t bytes = 0, int skip = 0) {
  pl::fault::Rule r;
  r.match.call = pl::Call::UsbBulkRead;
  r.match.ep = 0x81;
  r.action = action;
  r.bytes = bytes;
  r.skip = skip;
  return r;
}

struct FailureCase {
  const char* name;
  pl::fault::Rule rule;
  std::function<int(KvTarlokDevice*, int*)> op;
  int result;
  // Expected error after the call; -1 means left untouched.
  int error;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Partial results stand: with the second DRAM request or its reply failed, a 16448-byte read
// returns the 16384 bytes of the first request with an error, while a reply cut to 1000 bytes
// returns 1000 with error 0.
const FailureCase kFailureCases[] = {
    {"ConfigNotSent", FailWrite(0x06),
     [](KvTarlokDevice* d, int* e) { return KvTarlokConfigUserCfgGps(d, 0, 4, e); }, 0, 19},
    {"OutputsNotSent", FailWrite(0x08),
     [](KvTarlokDevice* d, int*) { return KvTarlokSetDigitalOutputs(d, 3); }, 0, -1},
    {"StatusNotAsked", FailWrite(0x02), [](KvTarlokDevice* d, int*) { return KvTarlokOverflow(d); },
     -1, -1},
    {"ResetAtodNotSent", FailWrite(0x0E),
     [](KvTarlokDevice* d, int* e) { return KvTarlokResetAtod(d, e); }, 0, 26},
    {"RegistersNotWritten", FailWrite(0x10),
     [](KvTarlokDevice* d, int* e) { return KvTarlokAtodWriteRegs(d, 0, 5, kSetupRegisters, e); },
     0, 40},
    {"ReadBackShort", ReplyRule(pl::fault::Action::Short, 10),
     [](KvTarlokDevice* d, int* e) {
       int v[11];
       return KvTarlokAtodReadRegs(d, 0, 11, v, e);
     },
     0, 35},
    {"ReadBackFails", ReplyRule(pl::fault::Action::Fail),
     [](KvTarlokDevice* d, int* e) {
       int v[11];
       return KvTarlokAtodReadRegs(d, 0, 11, v, e);
     },
     0, 38},
    {"ReadBackRequestNotSent", FailWrite(0x12),
     [](KvTarlokDevice* d, int* e) {
       int v[2];
       return KvTarlokAtodReadRegs(d, 0, 2, v, e);
     },
     0, 40},
    // A busy reply without its byte is a failed read, never a success.
    {"BusyReplyEmpty", ReplyRule(pl::fault::Action::Short, 0),
     [](KvTarlokDevice* d, int* e) {
       // Folds two facts into one result: 10 means the call returned 0 and set the busy value to
       // -1.
       int b = 5;
       int r = KvTarlokAtodBusy(d, &b, e);
       return r + 10 * (b == -1);
     },
     10, 38},
    {"CalibrationPollFails", ReplyRule(pl::fault::Action::Fail, 0, 1),
     [](KvTarlokDevice* d, int* e) { return KvTarlokAtodCalibrate(d, 0xF0, 2000, e); }, 0, 38},
    {"CalibrationNotStarted", FailWrite(0x10),
     [](KvTarlokDevice* d, int* e) { return KvTarlokAtodCalibrate(d, 0xF0, 2000, e); }, 0, 40},
    {"DramRequestNotSent", FailWrite(0x1E, 1),
     [](KvTarlokDevice* d, int* e) { return KvTarlokDramRead(d, gScratch.data(), 16448, e); },
     16384, 24},
    {"DramReadFails", ReplyRule(pl::fault::Action::Fail, 0, 1),
     [](KvTarlokDevice* d, int* e) { return KvTarlokDramRead(d, gScratch.data(), 16448, e); },
     16384, 25},
    {"DramReadShort", ReplyRule(pl::fault::Action::Short, 1000),
     [](KvTarlokDevice* d, int* e) { return KvTarlokDramRead(d, gScratch.data(), 16448, e); }, 1000,
     0},
    // A failed write is a result of 0, never a negative count.
    {"CommandWriteFails", FailWrite(0x1C),
     [](KvTarlokDevice* d, int* e) {
       // The generic write returns 0 on failure, with error 33, while Command1CWrite and
       // Command22Write report error 40 below.
       return KvTarlokCommandWrite(d, Counting(124).data(), 124, 0x1C, e);
     },
     0, 33},
    {"Command1CWriteFails", FailWrite(0x1C),
     [](KvTarlokDevice* d, int* e) {
       return KvTarlokCommand1CWrite(d, Counting(10).data(), 10, e);
     },
     0, 40},
    {"Command22WriteFails", FailWrite(0x22),
     [](KvTarlokDevice* d, int* e) {
       return KvTarlokCommand22Write(d, Counting(10).data(), 10, e);
     },
     0, 40},
    {"CommandReadFails", ReplyRule(pl::fault::Action::Fail),
     [](KvTarlokDevice* d, int* e) { return KvTarlokCommandRead(d, gScratch.data(), 10, 0x24, e); },
     0, 38},
    {"Command24ReadFails", ReplyRule(pl::fault::Action::Fail),
     [](KvTarlokDevice* d, int* e) { return KvTarlokCommand24Read(d, gScratch.data(), 10, e); }, 0,
     38},
    {"Command20NotSent", FailWrite(0x20),
     [](KvTarlokDevice* d, int* e) { return KvTarlokCommand20(d, e); }, 0, 33},
    {"Command1ANotSent", FailWrite(0x1A),
     [](KvTarlokDevice* d, int*) { return KvTarlokCommand1A(d); }, 0, -1},
    {"TimeStampNotSent", FailWrite(0x2A),
     [](KvTarlokDevice* d, int* e) {
       KvTarlokSetGpsModel(3);  // time stamps are sent in PC-time mode only
       return KvTarlokSendTimeStamp(d, e);
     },
     0, 40},
};

class CommandFailureTest : public DeviceTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CommandFailureTest, ReportsTheFailure) {
  const FailureCase& c = GetParam();
  AddBoard(0);
  KvTarlokDevice* device = OpenRunning();
  ASSERT_NE(device, nullptr);
  // Added after OpenRunning, so the rule acts only on the operation under test.
  pl::fault::Add(c.rule);
  int error = -1;
  EXPECT_EQ(c.op(device, &error), c.result);
  EXPECT_EQ(error, c.error);
}

INSTANTIATE_TEST_SUITE_P(Command, CommandFailureTest, ::testing::ValuesIn(kFailureCases),
                         device_test::Named<FailureCase>::Name);

TEST_F(DeviceTest, CommandsRefuseAnUnusableRecord) {
  // A record holding pl::kBadHandle must fail at the handle: the write reports no driver and
  // leaves the invalid-handle OS error in KvTarlokLastOsError, which is reset first so that a
  // stale value cannot pass.
  KvTarlokDevice bad{0, pl::kBadHandle, 0, ""};
  std::uint8_t buffer[8] = {};
  int error = -1;
  KvTarlokLastOsError = 0;
  EXPECT_EQ(KvTarlokCommandWrite(&bad, buffer, 8, 0x1C, &error), 0);
  EXPECT_EQ(error, kKvTarlokErrNoDeviceDriver);
  EXPECT_EQ(KvTarlokLastOsError, kKvTarlokOsInvalidHandle);
  error = -1;
  // A null device is refused the same way for reads and Command20, but the configuration call
  // reports its own error.
  EXPECT_EQ(KvTarlokCommandRead(nullptr, buffer, 8, 0x24, &error), 0);
  EXPECT_EQ(error, kKvTarlokErrNoDeviceDriver);
  error = -1;
  EXPECT_EQ(KvTarlokCommand20(nullptr, &error), 0);
  EXPECT_EQ(error, kKvTarlokErrNoDeviceDriver);
  EXPECT_EQ(KvTarlokConfigUserCfgGps(nullptr, 0, 4, &error), 0);
  EXPECT_EQ(error, kKvTarlokErrConfigUserCfgGps);
  // None of these calls reached a bulk write.
  EXPECT_TRUE(pl::rec::OfCall(pl::Call::UsbBulkWrite).empty());
}

// A read whose request did not go out still reads a reply, but never reports
// success: here the reply of an earlier request is waiting.
TEST_F(DeviceTest, ReadWithAFailedRequestKeepsItsError) {
  AddBoard(0);
  KvTarlokDevice* device = OpenRunning();
  for (bool generic : {false, true}) {
    // The test sends its own request for 4 bytes, so a reply is already waiting when the
    // function's own request is made to fail.
    const std::uint8_t request[2] = {0x24, 4};
    std::uint32_t sent = 0;
    ASSERT_TRUE(pl::UsbBulkWrite(device->WinUsbHandle, 0x01, request, 2, &sent));
    pl::fault::Add(FailWrite(0x24));
    std::uint8_t buffer[4];
    int error = -1;
    // Both the generic and the 0x24 read return the 4 waiting bytes, yet keep the send error.
    EXPECT_EQ(generic ? KvTarlokCommandRead(device, buffer, 4, 0x24, &error)
                      : KvTarlokCommand24Read(device, buffer, 4, &error),
              4);
    EXPECT_EQ(error, kKvTarlokErrSendCommand);
  }
}

TEST_F(DeviceTest, CalibrationThatNeverEndsStopsAfterItsPollLimit) {
  sim::BoardConfig config;
  config.busyForever = true;
  const std::uint32_t node = AddBoard(0, config);
  KvTarlokDevice* device = OpenRunning();
  int error = -1;
  // With a poll limit of 5 the calibration gives up after 6 polls, one more than the limit, and
  // reports a calibration error.
  EXPECT_EQ(KvTarlokAtodCalibrate(device, 0xF0, 5, &error), 0);
  EXPECT_EQ(error, kKvTarlokErrBadCalibration);
  const std::vector<Bytes> sent = Commands(node);
  ASSERT_EQ(sent.size(), 7u);  // the calibration and 6 polls
  EXPECT_EQ(sent[6], Bytes{0x18});
}

TEST(UserConfigByte, CountsOnlyFlagsOfOne) {
  struct Row {
    // Seven flags feed one byte; only a flag equal to 1 sets its bit, so 2 and -1 count as off.
    int flags[7];
    int byte;
  };
  // The rows pin bits: flag 0 is 0x80, flag 2 is 0x20, flag 6 is 0x01 and flag 5 sets nothing; row
  // two, with flag 0 at 2 and flag 2 at 0, drops 0x80 and 0x20 from 0xF5 to give 0x55.
  const Row kRows[] = {
      {{1, 1, 1, 1, 1, 1, 1}, 0xF5}, {{2, 1, 0, 1, 1, 1, 1}, 0x55}, {{0, 0, 0, 0, 0, 1, 0}, 0x00},
      {{1, 0, 0, 0, 0, 0, 0}, 0x80}, {{0, 0, 0, 0, 0, 0, 1}, 0x01}, {{-1, 0, 1, 0, 0, 0, 0}, 0x20},
  };
  for (const Row& r : kRows) {
    int byte = -1;
    const int* f = r.flags;
    EXPECT_EQ(KvTarlokHelperMakeUserCfg(f[0], f[1], f[2], f[3], f[4], f[5], f[6], &byte), 1);
    EXPECT_EQ(byte, r.byte);
  }
  // A null output is accepted and still returns 1.
  EXPECT_EQ(KvTarlokHelperMakeUserCfg(1, 1, 1, 1, 1, 1, 1, nullptr), 1);
  int two = 0;
  // Writes 2 whatever its first argument, and also accepts a null output.
  EXPECT_EQ(KvTarlokHelperFixedTwo(7, &two), 1);
  EXPECT_EQ(two, 2);
  EXPECT_EQ(KvTarlokHelperFixedTwo(7, nullptr), 1);
  EXPECT_EQ(KvTarlokHelperStubZero(), 0);
}

}  // namespace
