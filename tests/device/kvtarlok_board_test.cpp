// Tests of the board life cycle on the simulated board: the open with its
// recovery ladder, start, streaming, stop and close, on the virtual clock (the
// ladder's waits and the 10 s time-outs cost nothing). Every test leaves no
// handle open, and the board records no protocol violation.
#include "device/kvtarlok_board.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "data/kvdat_acqrun.h"
#include "data/kvdat_nmea.h"
#include "data/kvdat_nmea_stream.h"
#include "data/kvdat_packet.h"
#include "data/kvdat_process.h"
#include "device/kvtarlok_command.h"
#include "device/kvtarlok_error.h"
#include "device/kvtarlok_firmware_image.h"
#include "device/kvtarlok_read.h"
#include "platform/usb.h"
#include "platform/usb_faults.h"
#include "platform/stop.h"
#include "platform/usb_recorder.h"
#include "sim/bus.h"
#include "tests/support/test_support.h"

namespace {

using pl::fault::Action;
using pl::fault::Rule;

constexpr const char* kName = "KvTarlok0";
constexpr int kTarl04 = 20;
constexpr int kGarmin = 4;

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

class BoardTest : public ::testing::Test {
 protected:
  ~BoardTest() override {
    if (!HasFailure()) {
      EXPECT_EQ(pl::OpenHandleCount(), 0) << "a test left a handle open";
      EXPECT_EQ(Joined(bus_->AllViolations()), "");
    }
  }

  std::uint32_t AddBoard(sim::BoardConfig config = {}) {
    node_ = bus_->AddBoard(config);
    return node_;
  }
  sim::BoardFirmware& Board() { return *bus_->Firmware(node_); }

  KvTarlokDevice* Open(int* error, double rate = 130.2, int gps = kGarmin) {
    return KvTarlokOpen(kName, kTarl04, gps, 0, rate, &actual_, error);
  }

  // A board that opens and starts at rung 1, for tests of what follows.
  KvTarlokDevice* OpenAndStart(double rate = 130.2) {
    int error = -1;
    KvTarlokDevice* device = Open(&error, rate);
    EXPECT_NE(device, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(KvTarlokStart(device, &error), 1);
    EXPECT_EQ(error, 0);
    return device;
  }

  static void StopAndClose(KvTarlokDevice* device) {
    int error = -1;
    EXPECT_EQ(KvTarlokStop(device, &error), 1);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(KvTarlokClose(device), 1);
  }

  tarlok_test::ScopedVirtualClock clock_{1625402118.0};
  sim::ScopedBus bus_;
  std::uint32_t node_ = 0;
  double actual_ = -1.0;
};

// --- arguments, rate and the first open ------------------------------------

TEST_F(BoardTest, OpenChecksItsArgumentsBeforeAnyUsbCall) {
  AddBoard();
  struct Case {
    const char* name;
    int model;
    int gps;
    double rate;
    int error;
    double actual;  // -1: the output is not written
  };
  const Case kCases[] = {
      {"Model0", 0, kGarmin, 130.0, 3, -1},       {"Model1", 1, kGarmin, 130.0, 3, -1},
      {"Model4", 4, kGarmin, 130.0, 3, -1},       {"Model8", 8, kGarmin, 130.0, 3, -1},
      {"Model21", 21, kGarmin, 130.0, 3, -1},     {"GpsMinus1", kTarl04, -1, 130.0, 4, -1},
      {"Gps6BeforeRate", kTarl04, 6, 20000.0, 4, -1}, {"Rate20000", kTarl04, kGarmin, 20000.0, 20, 9765.625},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    pl::rec::Clear();
    double actual = -1.0;
    int error = -1;
    EXPECT_EQ(KvTarlokOpen(kName, c.model, c.gps, 0, c.rate, &actual, &error), nullptr);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(actual, c.actual);
    EXPECT_TRUE(pl::rec::All().empty()) << "the board was touched";
  }
}

TEST_F(BoardTest, OpenConfiguresTheBoardForEveryModel) {
  struct Case {
    const char* name;
    int model;
    int gps;
    double rate;
    double actual;
    std::uint8_t drate;
    std::string sentenceId;
  };
  const Case kCases[] = {
      {"Tarl01Garmin", 17, 4, 19.5, 19.53125, 0x33, "RMC"},
      {"Tarl04Tcxo", 20, 5, 100.0, 78.125, 0x72, "ZDA"},
      {"Tarl08None", 24, 0, 9765.625, 9765.625, 0xD0, "GGA"},
  };
  AddBoard();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    double actual = -1.0;
    int error = -1;
    KvTarlokDevice* device = KvTarlokOpen(kName, c.model, c.gps, 0x20, c.rate, &actual, &error);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(KvTarlokOpenResultOk(error), 1);
    EXPECT_EQ(actual, c.actual);
    EXPECT_EQ(KvTarlokAcqRun.SamplePeriod, 1.0 / c.actual);
    EXPECT_EQ(KvTarlokAcqRun.GpsModel, c.gps);
    EXPECT_TRUE(Board().Running());
    EXPECT_EQ(Board().Registers(0)[3], c.drate);
    EXPECT_EQ(Board().SentenceId(), c.sentenceId);
    EXPECT_EQ(Board().Cfg() & 0x20, 0x20);
    EXPECT_EQ(KvTarlokClose(device), 1);
  }
}

TEST_F(BoardTest, OpenWithoutBoardGives22AndKeepsWhatItStored) {
  int error = -1;
  EXPECT_EQ(KvTarlokOpen(kName, kTarl04, 3, 0, 19.5, &actual_, &error), nullptr);
  EXPECT_EQ(error, 22);
  EXPECT_EQ(KvTarlokOpenResultOk(error), 0);
  // The rate, the sample period, the GPS model and its sentence list stay.
  EXPECT_EQ(actual_, 19.53125);
  EXPECT_EQ(KvTarlokAcqRun.SamplePeriod, 0.0512);
  EXPECT_EQ(KvTarlokAcqRun.GpsModel, 3);
  EXPECT_STREQ(NmeaSentenceList[0], "GPZDA");
  EXPECT_EQ(NmeaSentenceList[1], nullptr);
}

TEST(BoardOpenResult, OnlyTheFourOpenOutcomesAreSuccesses) {
  for (int code = -1; code <= 74; ++code) {
    const bool ok = code == 0 || code == 9 || code == 10 || code == 11;
    EXPECT_EQ(KvTarlokOpenResultOk(code), ok ? 1 : 0) << code;
  }
}

// An open of a name whose slot still holds handles (no close in between)
// releases them first: the board opens again and no handle leaks.
TEST_F(BoardTest, OpenAgainWithoutCloseReusesTheSlot) {
  AddBoard();
  int error = -1;
  KvTarlokDevice* first = Open(&error);
  ASSERT_NE(first, nullptr);
  const int handles = pl::OpenHandleCount();
  KvTarlokDevice* second = Open(&error);
  EXPECT_EQ(second, first);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(pl::OpenHandleCount(), handles);
  KvTarlokClose(second);
}

// --- the recovery ladder ---------------------------------------------------

struct LadderCase {
  const char* name;
  sim::Wedge wedge;
  bool supplyGood;
  int error;  // the open's code; a device comes back for 0, 9, 10 and 11
  std::size_t waits;  // 500 ms waits of the ladder
  std::vector<Rule> faults;
};

void PrintTo(const LadderCase& c, std::ostream* os) { *os << c.name; }

Rule FailHubRestart() {
  Rule r;
  r.match.call = pl::Call::DevRunChange;
  r.match.change = pl::NodeChange::Restart;
  r.action = Action::Fail;
  r.error = pl::kErrInstallerFailed;
  r.times = -1;
  return r;
}

// The load request of the first data record (address 0) of the download on
// rung 4: rungs 1 to 3 each load the image once before it.
Rule FailFourthImageLoad() {
  Rule r;
  r.match.call = pl::Call::UsbControl;
  r.match.request = 0xA0;
  r.match.value = 0x0000;
  r.action = Action::Fail;
  r.skip = 3;
  return r;
}

// Every image load from the third on (rungs 1 and 2 load once each).
Rule FailImageLoadsFromTheThird() {
  Rule r = FailFourthImageLoad();
  r.skip = 2;
  r.times = -1;
  return r;
}

// The fourth release of the controller CPU (a 0 written to 0xE600).
Rule FailFourthCpuRelease() {
  Rule r = FailFourthImageLoad();
  r.match.value = 0xE600;
  r.match.opcode = 0x00;
  return r;
}

// Every open by name after the first one.
Rule FailEveryReopen() {
  Rule r;
  r.match.call = pl::Call::DevPathOpen;
  r.action = Action::Fail;
  r.error = pl::kErrFileNotFound;
  r.skip = 1;
  r.times = -1;
  return r;
}

class BoardLadderTest : public BoardTest, public ::testing::WithParamInterface<LadderCase> {};

TEST_P(BoardLadderTest, OpenEndsOnItsRung) {
  const LadderCase& c = GetParam();
  sim::BoardConfig config;
  config.wedge = c.wedge;
  config.supplyGood = c.supplyGood;
  config.signal = sim::Signal::Pattern;
  AddBoard(config);
  for (const Rule& r : c.faults) pl::fault::Add(r);

  int error = -1;
  KvTarlokDevice* device = Open(&error);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(device != nullptr, KvTarlokOpenResultOk(c.error) == 1);
  // Every wait of the ladder is 500 ms.
  for (int ms : pl::rec::Sleeps()) EXPECT_EQ(ms, 500);
  // At most 11 tries, 10 waits, in each retry loop: the loops that run out
  // show it in the count.
  EXPECT_EQ(pl::rec::Sleeps().size(), c.waits);
  if (device == nullptr) {
    EXPECT_EQ(pl::OpenHandleCount(), 0) << "a failed open left handles";
    return;
  }
  // A board that came up works: it streams once started.
  EXPECT_TRUE(Board().Running());
  EXPECT_EQ(Board().Registers(0)[3], 0x82);
  pl::fault::Clear();
  EXPECT_EQ(KvTarlokStart(device, &error), 1);
  unsigned char packets[4 * 64];
  unsigned long got = 0;
  EXPECT_GT(KvTarlokGetDataAsPackets(device, packets, 4, &got, &error), 0ul);
  EXPECT_EQ(error, 0);
  StopAndClose(device);
}

// A reopen waits 3 times while the board re-enumerates (1.2 s).
const LadderCase kLadderCases[] = {
    {"NoFault", sim::Wedge::None, true, 0, 0, {}},
    {"WedgedUntilPortReset", sim::Wedge::UntilPortReset, true, 9, 3, {}},
    {"WedgedUntilPowerCycle", sim::Wedge::UntilPowerCycle, true, 10, 6, {}},
    {"WedgedUntilBoardReset", sim::Wedge::UntilBoardReset, true, 11, 9, {}},
    {"WedgedForever", sim::Wedge::Forever, true, 8, 9, {}},
    {"BadSupply", sim::Wedge::None, false, 8, 9, {}},
    // The port reset cannot restart the hub; the power cycle clears the wedge.
    {"HubRestartFails", sim::Wedge::UntilPortReset, true, 10, 3, {FailHubRestart()}},
    {"DownloadFailsAfterBoardReset", sim::Wedge::UntilBoardReset, true, 6, 9, {FailFourthImageLoad()}},
    {"FirmwareStartFailsAfterBoardReset", sim::Wedge::UntilBoardReset, true, 7, 9, {FailFourthCpuRelease()}},
    // Rung 3 tries its download 11 times; with no firmware running, the board
    // reset of rung 4 does not reach the board, which reopens at once.
    {"DownloadKeepsFailingAfterPowerCycle", sim::Wedge::UntilPowerCycle, true, 6, 3 + 3 + 10,
     {FailImageLoadsFromTheThird()}},
    // Each of the three reopens tries 11 times.
    {"NoReopenAfterAnyRecovery", sim::Wedge::Forever, true, 5, 30, {FailEveryReopen()}},
};

INSTANTIATE_TEST_SUITE_P(Lifecycle, BoardLadderTest, ::testing::ValuesIn(kLadderCases),
                         [](const ::testing::TestParamInfo<LadderCase>& i) { return std::string(i.param.name); });

// The fixture's virtual clock, with a stop requested (as a signal handler
// would) when the nth wait that is not ready at once begins, or the nth sleep.
class StopInWait final : public pl::Clock {
 public:
  StopInWait(pl::VirtualClock& clock, int nthWait, int nthSleep)
      : clock_(clock), nthWait_(nthWait), nthSleep_(nthSleep) {}
  pl::Seconds Now() override { return clock_.Now(); }
  void Sleep(pl::Seconds s) override {
    if (++sleeps_ == nthSleep_) pl::RequestStop();
    clock_.Sleep(s);
  }
  bool WaitFor(pl::Seconds deadline, const std::function<bool()>& ready,
               const std::function<pl::Seconds()>& nextChange) override {
    if (!ready() && ++waits_ == nthWait_) pl::RequestStop();
    return clock_.WaitFor(deadline, ready, nextChange);
  }
  bool Set(pl::Seconds t, std::string* why) override { return clock_.Set(t, why); }
  bool IsVirtual() const override { return true; }
  int sleeps() const { return sleeps_; }

 private:
  pl::VirtualClock& clock_;
  int nthWait_, nthSleep_;
  int waits_ = 0, sleeps_ = 0;
};

// A stop request (a signal to the program) during the ladder's waits on a
// board that never answers ends the open at that wait: no further rung, no
// further time, the record without handles and error 29. Without it the
// ladder climbs on to rung 4 and ends with error 8 after 9 waits.
TEST_F(BoardTest, AStopRequestDuringTheLadderEndsTheOpenAtOnce) {
  struct Case {
    const char* name;
    int nthWait, nthSleep;
    int sleeps;            // 500 ms waits that began
    std::uint64_t resets;  // recoveries the board saw
    double seconds;        // time the open took
  } cases[] = {
      {"in rung 1's status read", 1, 0, 0, 0, 0.0},
      // Rung 1's status read timed out (10 s), rung 2 reset the port.
      {"in rung 2's second reopen wait", 0, 2, 2, 1, 10.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::BoardConfig config;
    config.wedge = sim::Wedge::Forever;
    AddBoard(config);
    StopInWait clock(clock_.clock(), c.nthWait, c.nthSleep);
    pl::InstallClock(&clock);
    const double start = clock.Now();
    int error = -1;
    KvTarlokDevice* device = KvTarlokOpen(kName, kTarl04, kGarmin, 0, 130.2, nullptr, &error);
    pl::InstallClock(&clock_.clock());
    const bool stopped = pl::StopRequested();
    pl::ClearStopRequest();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(error, 29);
    EXPECT_EQ(clock.sleeps(), c.sleeps);
    EXPECT_NEAR(clock_.clock().Now() - start, c.seconds, 0.001);
    EXPECT_EQ(pl::OpenHandleCount(), 0);
    EXPECT_EQ(bus_->Detachments(node_), c.resets);
    bus_->Detach(node_);  // out of the way of the next case's board
  }
}

TEST_F(BoardTest, OpenAndDownloadRunsTheLadderWithoutConfiguring) {
  sim::BoardConfig config;
  config.wedge = sim::Wedge::UntilPortReset;
  AddBoard(config);
  int error = -1;
  EXPECT_EQ(KvTarlokOpenAndDownload("KvTarlok3", KvTarlokFirmware, &error), nullptr);
  EXPECT_EQ(error, 22);

  KvTarlokDevice* device = KvTarlokOpenAndDownload(kName, KvTarlokFirmware, &error);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(error, 9);
  EXPECT_TRUE(Board().Running());
  for (const sim::CommandEvent& e : Board().CommandLog()) EXPECT_EQ(e.bytes.at(0), 0x02) << "only status reads";
  KvTarlokClose(device);
}

TEST_F(BoardTest, DownloadAndCheckReportsTheSupplyAndClosesTheBoard) {
  EXPECT_EQ(KvTarlokDownloadAndCheck(kName), 0);  // no board
  sim::BoardConfig config;
  AddBoard(config);
  EXPECT_EQ(KvTarlokDownloadAndCheck(kName), 1);
  EXPECT_FALSE(Board().Running());  // closed: CPU held in reset
  EXPECT_EQ(pl::OpenHandleCount(), 0);
  Board().SetSupplyGood(clock_.clock().Now(), false);
  EXPECT_EQ(KvTarlokDownloadAndCheck(kName), 0);
}

// --- start, stop, close ----------------------------------------------------

TEST_F(BoardTest, CloseLeavesTheBoardQuietWithItsCpuHeld) {
  AddBoard();
  int error = -1;
  KvTarlokDevice* device = Open(&error);
  ASSERT_NE(device, nullptr);
  pl::rec::Clear();
  EXPECT_EQ(KvTarlokClose(device), 1);
  EXPECT_EQ(KvTarlokLastOsError, 0);
  const std::vector<pl::Transfer> commands = pl::rec::Commands(node_);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].data, (std::vector<std::uint8_t>{0x06, 0x00, 0x01, 'R', 'M', 'C'}));
  const std::vector<pl::Transfer> cpu = pl::rec::ControlWrites(node_, 0xA0);
  ASSERT_EQ(cpu.size(), 1u);
  EXPECT_EQ(cpu[0].setup.value, 0xE600);
  EXPECT_EQ(cpu[0].data, std::vector<std::uint8_t>{1});
  EXPECT_FALSE(Board().Running());
  EXPECT_EQ(pl::OpenHandleCount(), 0);
}

TEST_F(BoardTest, NullDeviceTouchesNothing) {
  AddBoard();
  KvTarlokAcqRun.SampleNumber = 77;
  int error = -1;
  EXPECT_EQ(KvTarlokStart(nullptr, &error), 0);
  EXPECT_EQ(error, 22);
  EXPECT_EQ(KvTarlokAcqRun.SampleNumber, 77) << "the run state was reset";
  EXPECT_EQ(KvTarlokAcqRun.SamplePacketArray, nullptr);
  EXPECT_EQ(KvTarlokPowerOk(nullptr), 0);
  KvTarlokLastOsError = 0;
  EXPECT_EQ(KvTarlokClose(nullptr), 1);
  EXPECT_EQ(KvTarlokLastOsError, 0x422);
  EXPECT_EQ(KvTarlokBoardReset(nullptr), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(KvTarlokStop(nullptr, &error), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Stop  requested, BytesSent 0x0, Error 22\n");
  EXPECT_EQ(error, 14);
  EXPECT_TRUE(pl::rec::All().empty());
}

TEST_F(BoardTest, BoardResetReturns0AfterTheCommandWentOut) {
  AddBoard();
  int error = -1;
  KvTarlokDevice* device = Open(&error);
  ASSERT_NE(device, nullptr);
  const std::uint64_t before = bus_->Detachments(node_);
  EXPECT_EQ(KvTarlokBoardReset(device), 0);
  EXPECT_EQ(bus_->Detachments(node_), before + 1);
  EXPECT_EQ(pl::OpenHandleCount(), 0);
}

struct StartCase {
  const char* name;
  Rule fault;
  int error;
  const char* line;
};

Rule FailCommand(std::uint8_t opcode) {
  Rule r;
  r.match.call = pl::Call::UsbBulkWrite;
  r.match.opcode = opcode;
  r.action = Action::Fail;
  return r;
}

TEST_F(BoardTest, StartFailuresKeepTheBoardOpen) {
  AddBoard();
  const StartCase kCases[] = {
      {"StatusNotRead", FailCommand(0x02), 12, ""},
      {"StartNotSent", FailCommand(0x14), 13, "Start requested, BytesSent 0x0, Error 40\n"},
  };
  int error = -1;
  KvTarlokDevice* device = Open(&error);
  ASSERT_NE(device, nullptr);
  for (const StartCase& c : kCases) {
    SCOPED_TRACE(c.name);
    pl::fault::Clear();
    pl::fault::Add(c.fault);
    testing::internal::CaptureStdout();
    EXPECT_EQ(KvTarlokStart(device, &error), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    EXPECT_EQ(error, c.error);
    // The run state was prepared all the same.
    EXPECT_NE(KvTarlokAcqRun.SamplePacketArray, nullptr);
    EXPECT_FALSE(Board().Streaming());
  }
  pl::fault::Clear();
  EXPECT_EQ(KvTarlokStart(device, &error), 1);
  StopAndClose(device);
}

// A stop that did not go out keeps the run arrays; the next start releases
// them before it allocates new ones, so that restarts never leak.
TEST_F(BoardTest, FailedStopKeepsTheRunArraysUntilTheNextStart) {
  AddBoard();
  KvTarlokDevice* device = OpenAndStart();
  const std::size_t started = tarlok_test::HeapBytesInUse();
  pl::fault::Add(FailCommand(0x16));
  int error = -1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(KvTarlokStop(device, &error), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Stop  requested, BytesSent 0x0, Error 40\n");
  EXPECT_EQ(error, 14);
  EXPECT_NE(KvTarlokAcqRun.SamplePacketArray, nullptr);
  // The silent stop fails the same way and says nothing.
  pl::fault::Add(FailCommand(0x16));
  error = -1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(KvTarlokStopSilently(device, &error), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(error, 14);
  EXPECT_NE(KvTarlokAcqRun.SamplePacketArray, nullptr);

  EXPECT_EQ(KvTarlokStart(device, &error), 1);
  EXPECT_LT(tarlok_test::HeapBytesInUse(), started + 64 * 1024);
  StopAndClose(device);
  EXPECT_EQ(KvTarlokAcqRun.SamplePacketArray, nullptr);
  EXPECT_EQ(KvTarlokAcqRun.StatusArray, nullptr);
}

// The pattern signal's channel-0 value of sample i.
int PatternValue(long i) {
  const long v = (i * 8) % (1L << 24);
  return static_cast<int>(v >= (1L << 23) ? v - (1L << 24) : v);
}

// Reads a minute of packets and runs them through the live packet path with
// its sequence checks: every packet passes from the first on, the samples come
// in order from sample 0, the PPS samples count 1, 2, 3, ... from this start
// (the first PPS of a run is taken as the base), and the serial records of
// the PPS events follow each other from the first event of the run.
void StreamAMinute(KvTarlokDevice* device, pl::VirtualClock& clock, long* samples) {
  const double end = clock.Now() + 60.0;
  std::vector<unsigned char> buffer(255 * 64);
  std::vector<TarlokAnalogStruct> analog(2 * 255);
  TarlokSerialStruct serial[4];
  TarlokEquipStruct equip[4];
  int lastKey = -1;
  long sample = 0;
  int pps = 0;
  int events = 0;
  int lastEvent = -1;
  while (clock.Now() < end) {
    unsigned long got = 0;
    int error = -1;
    KvTarlokGetDataAsPackets(device, buffer.data(), 255, &got, &error);
    ASSERT_EQ(error, 0);
    int nAnalog = 0, nSerial = 0, nEquip = 0, nPackets = 0, nData = 0, nStatus = 0;
    KvDatUsbPacketProcess(buffer.data(), static_cast<unsigned>(got), 1, &lastKey, analog.data(),
                          static_cast<int>(analog.size()), &nAnalog, serial, 4, &nSerial, equip, 4, &nEquip,
                          &nPackets, &nData, &nStatus, &error);
    ASSERT_EQ(error, 0) << "sample " << sample;
    ASSERT_EQ(nPackets, static_cast<int>(got));
    for (int i = 0; i < nAnalog; ++i) {
      const TarlokAnalogStruct& a = analog[i];
      ASSERT_EQ(a.Channel[0], PatternValue(sample)) << "sample " << sample;
      if (a.OnBoardCount != 0) {
        EXPECT_EQ(a.PpsCount, ++pps) << "sample " << sample;
      }
      ++sample;
    }
    for (int i = 0; i < nSerial; ++i) {
      if (lastEvent < 0) {
        EXPECT_LE(serial[i].PpsEventNum, 1) << "the first event of the run";
      } else {
        EXPECT_EQ(serial[i].PpsEventNum, lastEvent + 1);
      }
      lastEvent = serial[i].PpsEventNum;
      ++events;
    }
  }
  EXPECT_GE(pps, 58);
  EXPECT_GE(events, 58);
  EXPECT_NEAR(sample, 60 * 130.2083, 300);
  *samples = sample;
}

TEST_F(BoardTest, StreamStopReopenAndStartAgainRestartsTheCounters) {
  tarlok_test::ScopedTempDir logs;  // a decoding failure would log there
  sim::BoardConfig config;
  config.signal = sim::Signal::Pattern;
  AddBoard(config);
  pl::rec::SetPayloadLimit(0x86, 0);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    KvTarlokDevice* device = OpenAndStart();
    long samples = 0;
    StreamAMinute(device, clock_.clock(), &samples);
    // The decoder's counters would not line up by chance at the next start.
    EXPECT_NE(samples % 16, 0);
    StopAndClose(device);
    EXPECT_EQ(KvTarlokAcqRun.SamplePacketArray, nullptr);
  }
}

TEST_F(BoardTest, OverflowFlagClearsAfterStopCloseOpenStart) {
  sim::BoardConfig config;
  config.fifoCapacity = 64;
  config.streamGaps = {{0.0, 2.0, true}};  // the host too busy to read
  AddBoard(config);
  KvTarlokDevice* device = OpenAndStart(651.0);
  clock_.clock().Advance(2.0);  // 650 packets for a FIFO of 64
  EXPECT_EQ(KvTarlokOverflow(device), 1);
  StopAndClose(device);

  device = OpenAndStart(651.0);
  EXPECT_EQ(KvTarlokOverflow(device), 0);
  StopAndClose(device);
}

// A thousand runs in a row: the memory in use after them is what it was
// after the first few. The runs go in batches, each on a fresh bus, so that
// what the simulated board logs about itself is freed between readings.
TEST(BoardRuns, AThousandRunsDoNotGrowMemory) {
  tarlok_test::ScopedVirtualClock clock(1625402118.0);
  auto batch = [](int runs) {
    sim::ScopedBus bus;
    pl::rec::Enable(false);  // a call log grows with every run
    bus->AddBoard();
    for (int i = 0; i < runs; ++i) {
      int error = -1;
      KvTarlokDevice* device = KvTarlokOpen(kName, kTarl04, kGarmin, 0, 130.2, nullptr, &error);
      ASSERT_NE(device, nullptr);
      ASSERT_EQ(KvTarlokStart(device, &error), 1);
      ASSERT_EQ(KvTarlokStop(device, &error), 1);
      KvTarlokClose(device);
      ASSERT_EQ(pl::OpenHandleCount(), 0);
    }
    EXPECT_EQ(Joined(bus->AllViolations()), "");
  };
  batch(20);
  const std::size_t before = tarlok_test::HeapBytesInUse();
  for (int i = 0; i < 10 && !::testing::Test::HasFailure(); ++i) batch(100);
  const std::size_t after = tarlok_test::HeapBytesInUse();
  pl::rec::Enable(true);
  EXPECT_LT(after, before + 16 * 1024) << before << " -> " << after;
}

}  // namespace
