// Tests of the USB requests on the simulated bus: the transfer wrappers'
// failures, the CPU-reset request, the pipe requests, the endpoint status,
// and the port reset and power cycle of the hub of the board a record opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/kvdat_acqrun.h"
#include "device/kvtarlok_error.h"
#include "tests/device/device_fixture.h"

namespace {

using device_test::Bytes;
using device_test::DeviceTest;

// Builds a fault rule for one kind of platform call that, by default, fails it with
// pl::kErrGenFailure. Callers change bytes, skip or match.change on the returned copy before
// passing it to pl::fault::Add.
pl::fault::Rule Rule(pl::Call call, pl::fault::Action action = pl::fault::Action::Fail,
                     std::uint32_t error = pl::kErrGenFailure) {
  pl::fault::Rule r;
  r.match.call = call;
  r.action = action;
  r.error = error;
  return r;
}

// A rule that never acts.
pl::fault::Rule NoFault() {
  pl::fault::Rule r;
  // With times set to 0 the rule is added but changes no call. A case can then still supply a rule
  // while its failure comes from the simulation itself, such as a read that gets no reply.
  r.times = 0;
  return r;
}

// Passes value to both conversions of the format. A transfer text ending "error 0x%X (%d)" with
// 121 gives "error 0x79 (121)". A text with one %d uses only the first argument, and a text with
// no conversion comes back unchanged. Results past 127 characters are cut off.
std::string Text(const char* format, int value) {
  char text[128];
  std::snprintf(text, sizeof text, format, value, value);
  return text;
}

// --- transfers ------------------------------------------------------------------------

TEST_F(DeviceTest, ShortBulkWriteIsAFailedWrite) {
  AddBoard(0);
  KvTarlokDevice* device = OpenRunning();
  // Action::Short with bytes = 2 lets the bus take only two of the three bytes written.
  pl::fault::Rule shortWrite = Rule(pl::Call::UsbBulkWrite, pl::fault::Action::Short);
  shortWrite.bytes = 2;
  pl::fault::Add(shortWrite);
  const std::uint8_t message[3] = {kKvTarlokOp1A, kKvTarlokOp20, kKvTarlokOp20};
  int error = -1;
  // A partial write counts as a failure: the wrapper returns 0 and sets the write error, not the
  // two bytes that went out.
  EXPECT_EQ(KvTarlokBulkWrite(device, message, 3, &error), 0);
  EXPECT_EQ(error, kKvTarlokErrWriteFailed);
  // The same message then goes through in full and clears the error, so the short rule no longer
  // acts on this second write.
  EXPECT_EQ(KvTarlokBulkWrite(device, message, 3, &error), 3);
  EXPECT_EQ(error, kKvTarlokErrNone);
}

// One row of the parameterised transfer test: the direction, whether the board runs firmware, the
// fault to add, the expected wrapper error and last OS error, the message pattern, and the virtual
// seconds the call takes.
struct TransferCase {
  const char* name;
  bool write;
  bool firmware;
  pl::fault::Rule rule;
  int error;
  std::int32_t lastOs;
  const char* text;  // with the error twice
  double seconds;    // virtual time the transfer took
};

// Reads expect wrapper error 38 and writes 40. Rows that fail through an added rule take no
// virtual time, while the two rows with NoFault wait the full 10 seconds.
const TransferCase kTransferCases[] = {
    {"ReadWithNoReplyTimesOut", false, true, NoFault(), 38, 121,
     "Bulk read IOCTL failed WinUsb_ReadPipe with error 0x%X (%d)", 10},
    {"ReadPipeUnknown", false, true, Rule(pl::Call::UsbPipeAt), 38, 31,
     "Bulk read IOCTL failed WinUsb_QueryPipe with error 0x%X (%d)", 0},
    {"ReadFails", false, true,
     Rule(pl::Call::UsbBulkRead, pl::fault::Action::Fail, pl::kErrDeviceGone), 38, 1167,
     "Bulk read IOCTL failed WinUsb_ReadPipe with error 0x%X (%d)", 0},
    {"WriteWithNoFirmwareTimesOut", true, false, NoFault(), 40, 121,
     "Bulk write IOCTL failed WinUsb_WritePipe with error 0x%X (%d)", 10},
    {"WritePipeUnknown", true, true, Rule(pl::Call::UsbPipeAt), 40, 31,
     "Bulk write IOCTL failed WinUsb_QueryPipe with error 0x%X (%d)", 0},
};

// Prints only the row name, so gtest output names each case readably.
void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }

class TransferTest : public DeviceTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(TransferTest, FailsWithTheStepsError) {
  const TransferCase& c = GetParam();
  AddBoard(0);
  // Without firmware the board is opened only through the OS driver, so a write has nothing
  // answering it and times out.
  KvTarlokDevice* device = c.firmware ? OpenRunning() : OsDriverOpen("KvTarlok0");
  ASSERT_NE(device, nullptr);
  pl::fault::Add(c.rule);
  // Virtual time is read after the fault is added and before the call, so the row's seconds
  // measure only the transfer.
  const double start = clock_.clock().Now();
  std::uint8_t bytes[8] = {kKvTarlokOp20};
  int error = -1;
  // A one-byte write or an eight-byte read, depending on the row; either must return 0 bytes.
  const int result = c.write ? KvTarlokBulkWrite(device, bytes, 1, &error)
                             : KvTarlokBulkRead(device, bytes, 8, &error);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(KvTarlokLastOsError, c.lastOs);
  // The message repeats the last OS error in hex and decimal, which Text rebuilds from the row's
  // format and lastOs.
  EXPECT_EQ(KvTarlokMessageText(), Text(c.text, c.lastOs));
  EXPECT_DOUBLE_EQ(clock_.clock().Now() - start, c.seconds);
}

INSTANTIATE_TEST_SUITE_P(Usb, TransferTest, ::testing::ValuesIn(kTransferCases),
                         device_test::Named<TransferCase>::Name);

TEST_F(DeviceTest, CpuResetIsOneLoadRequestToTheControlRegister) {
  const std::uint32_t node = AddBoard(0);
  KvTarlokDevice* device = OpenRunning();
  ASSERT_TRUE(bus_->ControllerOf(node)->FirmwareRunning());
  // Setting the reset to 1 must send exactly one vendor control write, with request 0xA0, value
  // 0xE600, index 0 and the single data byte 1, and leave the controller's CPU held.
  EXPECT_EQ(KvTarlokSetCpuReset(device, 1), 1);
  const std::vector<pl::Transfer> writes = pl::rec::ControlWrites(node, 0xA0);
  ASSERT_EQ(writes.size(), 1u);
  // In the USB setup layout, 0x40 is a host-to-device vendor request addressed to the device.
  EXPECT_EQ(writes[0].setup.requestType, 0x40);
  EXPECT_EQ(writes[0].setup.value, 0xE600);
  EXPECT_EQ(writes[0].setup.index, 0);
  EXPECT_EQ(writes[0].data, Bytes{1});
  EXPECT_TRUE(bus_->ControllerOf(node)->CpuHeld());

  // Each failing call gets its own rule: this one for SetCpuReset(0), the next one for the direct
  // VendorOut below.
  pl::fault::Add(Rule(pl::Call::UsbControl));
  int error = -1;
  const std::uint8_t run = 0;
  EXPECT_EQ(KvTarlokSetCpuReset(device, 0), 0);
  pl::fault::Add(Rule(pl::Call::UsbControl));
  // A direct vendor write of the same release byte reports kKvTarlokErrDriverRequest when the
  // control transfer fails.
  EXPECT_EQ(KvTarlokVendorOut(device, 0xA0, 0xE600, 0, &run, 1, &error), 0);
  EXPECT_EQ(error, kKvTarlokErrDriverRequest);
  // Neither failed release reached the controller, so its CPU stays held from the first call.
  EXPECT_TRUE(bus_->ControllerOf(node)->CpuHeld());
}

TEST_F(DeviceTest, PipeRequestsReachTheirEndpoints) {
  AddBoard(0);
  KvTarlokDevice* device = OpenRunning();
  EXPECT_EQ(KvTarlokFlushPipe(device, 0), 1);  // an OUT pipe has nothing to flush
  EXPECT_TRUE(pl::rec::OfCall(pl::Call::UsbFlush).empty());
  // Pipe 1 flushes endpoint 0x81, and below pipe 4 aborts endpoint 0x86. The pipe number is an
  // index, not the endpoint address.
  EXPECT_EQ(KvTarlokFlushPipe(device, 1), 1);
  ASSERT_EQ(pl::rec::OfCall(pl::Call::UsbFlush).size(), 1u);
  EXPECT_EQ(pl::rec::OfCall(pl::Call::UsbFlush)[0].ep, 0x81);
  EXPECT_EQ(KvTarlokAbortPipe(device, 4), 1);
  ASSERT_EQ(pl::rec::OfCall(pl::Call::UsbAbort).size(), 1u);
  EXPECT_EQ(pl::rec::OfCall(pl::Call::UsbAbort)[0].ep, 0x86);
  EXPECT_EQ(KvTarlokResetPipe(device, 5), 1);
  EXPECT_EQ(KvTarlokResetPipeAgain(device, 2), 1);

  // All six resets go out even when the first one fails.
  pl::rec::Clear();
  // The rule fails only the first reset. ResetAllPipes still issues all six, in the endpoint order
  // listed below, and returns 0 because one failed.
  pl::fault::Add(Rule(pl::Call::UsbResetPipe));
  EXPECT_EQ(KvTarlokResetAllPipes(device), 0);
  const std::vector<pl::Transfer> resets = pl::rec::OfCall(pl::Call::UsbResetPipe);
  ASSERT_EQ(resets.size(), 6u);
  const std::uint8_t kEndpoints[6] = {0x01, 0x81, 0x02, 0x04, 0x86, 0x88};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(resets[i].ep, kEndpoints[i]);
  EXPECT_FALSE(resets[0].ok);
  // With no rule left, the next full reset succeeds, so the earlier failure did not persist.
  EXPECT_EQ(KvTarlokResetAllPipes(device), 1);
}

TEST_F(DeviceTest, EndpointStatusAsksTheEndpointOfThePipe) {
  AddBoard(0);
  KvTarlokDevice* device = OpenRunning();
  // Pipe 4 is endpoint 0x86, so the status request goes to index 0x86. The message gives the two
  // status bytes, the error and the count received.
  EXPECT_EQ(KvTarlokEndpointStatus(device, 4), 1);
  EXPECT_STREQ(KvTarlokMessageText(), "Results = 0x00 00, Err = 0, Sent = 2");
  EXPECT_EQ(KvTarlokLastOsError, 0);
  const std::vector<pl::Transfer> control = pl::rec::OfCall(pl::Call::UsbControl);
  ASSERT_EQ(control.size(), 1u);
  // 0x82 is a device-to-host standard request to an endpoint, and request 0 with a two-byte reply
  // is USB GET_STATUS.
  EXPECT_EQ(control[0].setup.requestType, 0x82);
  EXPECT_EQ(control[0].setup.request, 0);
  EXPECT_EQ(control[0].setup.index, 0x86);
  EXPECT_EQ(control[0].setup.length, 2);

  pl::fault::Add(Rule(pl::Call::UsbControl));
  // When the control transfer fails, the status bytes read FF FF and nothing is received.
  EXPECT_EQ(KvTarlokEndpointStatus(device, 1), 0);
  EXPECT_STREQ(KvTarlokMessageText(), "Results = 0xFF FF, Err = 23, Sent = 0");
  EXPECT_EQ(KvTarlokLastOsError, kKvTarlokErrDriverRequest);  // the library's code, kept there
}

TEST_F(DeviceTest, DescriptorRequests) {
  AddBoard(0);
  KvTarlokDevice* device = OsDriverOpen("KvTarlok0");
  ASSERT_NE(device, nullptr);
  std::uint8_t buffer[64] = {};
  unsigned long count = 0;
  EXPECT_EQ(DriverIoctl(device, nullptr, kKvTarlokIoctlDeviceDescriptor, 0, buffer, sizeof buffer,
                        &count),
            1);
  // A USB device descriptor is 18 bytes, and byte 1 of any descriptor holds its type.
  EXPECT_EQ(count, 18u);
  EXPECT_EQ(buffer[1], 1);  // a device descriptor
  EXPECT_EQ(DriverIoctl(device, nullptr, kKvTarlokIoctlConfigDescriptor, 0, buffer, sizeof buffer,
                        &count),
            1);
  EXPECT_EQ(buffer[1], 2);  // a configuration descriptor
  // The header request passes no buffer yet reports a count of 2; the success message echoes the
  // request code.
  EXPECT_EQ(DriverIoctl(device, nullptr, kKvTarlokIoctlConfigHeader, 0, nullptr, 0, &count), 1);
  EXPECT_EQ(count, 2u);
  EXPECT_STREQ(KvTarlokMessageText(), "DriverIoctl Success for code 0x2");
}

// --- port recovery -------------------------------------------------------------------------

class RecoveryTest : public DeviceTest {
 protected:
  // The hub node that a recovery changed, or 0.
  static std::uint32_t ChangedHub() {
    // Reports the node of the last DevRunChange recorded, or 0 when no run change happened.
    const std::vector<pl::Transfer> runs = pl::rec::OfCall(pl::Call::DevRunChange);
    return runs.empty() ? 0 : runs.back().node;
  }
  static std::vector<pl::NodeChange> Changes() {
    std::vector<pl::NodeChange> out;
    // Collects the node changes in the order their DevSetChange calls were recorded.
    for (const pl::Transfer& t : pl::rec::OfCall(pl::Call::DevSetChange)) out.push_back(t.change);
    return out;
  }
};

TEST_F(RecoveryTest, PortResetRestartsTheBoardsOwnHubAndKeepsItsFirmware) {
  // A second board at slot 1 lets the test check that only the opened board's hub is touched.
  const std::uint32_t other = AddBoard(1);
  const std::uint32_t node = AddBoard(0);
  KvTarlokDevice* device = OpenRunning("KvTarlok0");
  ASSERT_NE(device, nullptr);
  // A port reset closes both of the record's handles even on success, so the record must be opened
  // again before use.
  EXPECT_EQ(KvTarlokResetPort(device), 1);
  EXPECT_EQ(device->WinUsbHandle, 0u);
  EXPECT_EQ(device->FileHandle, 0u);
  // A reset is a single Restart change on the board's own hub, which detaches that board once.
  EXPECT_EQ(Changes(), std::vector<pl::NodeChange>{pl::NodeChange::Restart});
  EXPECT_EQ(ChangedHub(), bus_->HubOf(node));
  EXPECT_EQ(bus_->Detachments(node), 1u);
  EXPECT_EQ(bus_->Detachments(other), 0u);
  // Once the board is back it opens again by its name and still runs.
  pl::SleepMs(1500);
  // Reopening by name returns the same record, and the status read works because the firmware kept
  // running across the restart.
  ASSERT_EQ(OsDriverOpen("KvTarlok0"), device) << KvTarlokOpenReason;
  int status[8];
  EXPECT_EQ(KvTarlokReadStatus(device, status), 1);
}

TEST_F(RecoveryTest, PowerCycleDisablesAndEnablesTheHubAndLosesTheFirmware) {
  const std::uint32_t node = AddBoard(0);
  KvTarlokDevice* device = OpenRunning("KvTarlok0");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(KvTarlokCyclePort(device), 1);
  EXPECT_EQ(device->FileHandle, 0u);
  // A power cycle is a Disable change followed by an Enable, both on the board's hub.
  EXPECT_EQ(Changes(),
            (std::vector<pl::NodeChange>{pl::NodeChange::Disable, pl::NodeChange::Enable}));
  EXPECT_EQ(ChangedHub(), bus_->HubOf(node));
  pl::SleepMs(1500);
  ASSERT_EQ(OsDriverOpen("KvTarlok0"), device) << KvTarlokOpenReason;
  // After the cycle the board comes back without firmware and with its CPU held.
  EXPECT_FALSE(bus_->ControllerOf(node)->FirmwareRunning());
  EXPECT_TRUE(bus_->ControllerOf(node)->CpuHeld());
}

// A record opened by the controller's name or by an instance id shares its
// slot number with unrelated boards; the recovery still restarts the hub of
// the device the record opened.
TEST_F(RecoveryTest, RecoversTheDeviceTheRecordOpenedNotOneWithItsSlotNumber) {
  const std::uint32_t boardZero = AddBoard(0);
  const std::uint32_t controller = bus_->AddController();
  KvTarlokDevice* device = OsDriverOpen("KvCypress");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(KvTarlokResetPort(device), 1);
  // The reset reaches the controller's hub and board 0 is never detached.
  EXPECT_EQ(ChangedHub(), bus_->HubOf(controller));
  EXPECT_EQ(bus_->Detachments(boardZero), 0u);

  const std::uint32_t boardTen = AddBoard(10);
  const std::uint32_t byId = AddBoard(4);
  // Opening by the instance id of the board at slot 4 gives a record whose number is 10, the same
  // as the board added at slot 10.
  device = OsDriverOpen(bus_->InstanceIdOf(byId).c_str());
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->DeviceNumber, 10);
  EXPECT_EQ(KvTarlokCyclePort(device), 1);
  // The cycle goes to the hub of the board opened by id, and the board at slot 10 stays attached.
  EXPECT_EQ(ChangedHub(), bus_->HubOf(byId));
  EXPECT_EQ(bus_->Detachments(boardTen), 0u);
}

TEST_F(RecoveryTest, RecordWhoseBoardIsGoneFailsAndStaysClosed) {
  const std::uint32_t node = AddBoard(0);
  KvTarlokDevice* device = OsDriverOpen("KvTarlok0");
  ASSERT_NE(device, nullptr);
  // Detaching the board leaves the record open on a device that is no longer on the bus.
  bus_->Detach(node);
  // The reset fails without changing any node, and the record's file handle is left closed.
  EXPECT_EQ(KvTarlokResetPort(device), 0);
  EXPECT_EQ(device->FileHandle, 0u);
  EXPECT_TRUE(Changes().empty());
  // A record that never opened a device looks for its device number.
  EXPECT_EQ(KvTarlokCyclePort(&KvTarlokDeviceTable[5]), 0);
  EXPECT_TRUE(Changes().empty());
}

// One row of the recovery-failure test: which recovery to run, the fault, the expected message,
// and how many handles the case leaves open.
struct RecoveryFailure {
  const char* name;
  bool reset;  // port reset, else power cycle
  pl::fault::Rule rule;
  const char* text;  // %d: the rule's error
  // Only the list-destroy row sets this to 1; the test passes it on to the fixture's leftHandles_.
  int leftHandles = 0;
};

// Builds a failing rule that lets the first skip matching calls through, so skip 1 fails the
// second matching call.
pl::fault::Rule Skipping(pl::Call call, int skip) {
  pl::fault::Rule r = Rule(call);
  r.skip = skip;
  return r;
}

// Builds a failing rule that matches only one kind of node change and fails it with
// kErrInstallerFailed, the value the row's %d then shows.
pl::fault::Rule OnChange(pl::Call call, pl::NodeChange change) {
  pl::fault::Rule r = Rule(call, pl::fault::Action::Fail, pl::kErrInstallerFailed);
  r.match.change = change;
  return r;
}

// Rows whose text has no %d ignore the error Text passes. Look-up failures before any node change
// all share the text "CycleOrReset value unknown 2".
const RecoveryFailure kRecoveryFailures[] = {
    {"BoardListFails", true, Rule(pl::Call::DevListOpen),
     "CycleOrResetPort failed SetupDiGetClassDevs"},
    {"NoParent", true, Rule(pl::Call::NodeParent), "CycleOrReset value unknown 2"},
    {"NoHubId", false, Rule(pl::Call::NodeInstanceId), "CycleOrReset value unknown 2"},
    {"HubListFails", true, Skipping(pl::Call::DevListOpen, 1), "CycleOrReset value unknown 2"},
    // The first look-up by instance id finds the board, the second its hub.
    {"HubNotListed", false, Skipping(pl::Call::DevFindByInstanceId, 1),
     "CycleOrReset value unknown 2"},
    {"RestartNotChosen", true, OnChange(pl::Call::DevSetChange, pl::NodeChange::Restart),
     "ResetPort failed to restart device (err %d)."},
    {"RestartFails", true,
     Rule(pl::Call::DevRunChange, pl::fault::Action::Fail, pl::kErrInstallerFailed),
     "ResetPort failed to restart device (err %d)."},
    {"DisableFails", false, OnChange(pl::Call::DevSetChange, pl::NodeChange::Disable),
     "CyclePort failed to disable device (err %d)."},
    {"EnableFails", false, OnChange(pl::Call::DevSetChange, pl::NodeChange::Enable),
     "CyclePort failed to enable device (err %d)."},
    {"ListDestroyFails", true, Rule(pl::Call::DevListClose),
     "CycleOrResetPort failed SetupDiDestroyDeviceInfoList", 1},
};

void PrintTo(const RecoveryFailure& c, std::ostream* os) { *os << c.name; }

class RecoveryFailureTest : public RecoveryTest,
                            public ::testing::WithParamInterface<RecoveryFailure> {};

TEST_P(RecoveryFailureTest, FailsWithItsTextAndLeavesTheRecordClosed) {
  const RecoveryFailure& c = GetParam();
  AddBoard(0);
  KvTarlokDevice* device = OsDriverOpen("KvTarlok0");
  ASSERT_NE(device, nullptr);
  pl::fault::Add(c.rule);
  // Whichever step fails, the recovery returns 0 and leaves both handles of the record closed.
  EXPECT_EQ(c.reset ? KvTarlokResetPort(device) : KvTarlokCyclePort(device), 0);
  // The error formatted is the rule's own error, so rows built by Rule without one expect
  // pl::kErrGenFailure.
  EXPECT_EQ(KvTarlokMessageText(), Text(c.text, static_cast<int>(c.rule.error)));
  EXPECT_EQ(device->WinUsbHandle, 0u);
  EXPECT_EQ(device->FileHandle, 0u);
  leftHandles_ = c.leftHandles;
}

INSTANTIATE_TEST_SUITE_P(Usb, RecoveryFailureTest, ::testing::ValuesIn(kRecoveryFailures),
                         device_test::Named<RecoveryFailure>::Name);

TEST(StateChange, UnknownChangeIsRefused) {
  int error = 0;
  // Change code 9 is not a change the call knows, so it returns 0, sets pl::kErrInvalidParam and
  // reports error 87 in the message.
  EXPECT_EQ(OsChangeDeviceState(pl::kBadHandle, pl::DevRef{1}, 9, &error), 0);
  EXPECT_EQ(error, static_cast<int>(pl::kErrInvalidParam));
  EXPECT_STREQ(KvTarlokMessageText(), "Could not set class installer parameters (Err = 87)");
}

}  // namespace
