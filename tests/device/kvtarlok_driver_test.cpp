// Tests of device discovery on the simulated bus: which device a name opens,
// the device-number census, the failure of every step of the open with its
// reason and marker, and what an open leaves in the record and the interface.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "data/kvdat_acqrun.h"
#include "device/kvtarlok_error.h"
#include "device/kvtarlok_identity.h"
#include "tests/device/device_fixture.h"

namespace {

using device_test::DeviceTest;

// --- which device a name opens ---------------------------------------------------

struct Member {
  // Kind picks the bus call that adds the member. Revision becomes the member's device number in
  // the census, so a Board of revision 3 sits in slot 3.
  enum Kind { Board, Controller, Foreign } kind;
  int revision;
  // mixedCase and secondProduct apply only to Board and Controller members; ids applies only to
  // Foreign ones.
  bool mixedCase = false;
  bool secondProduct = false;
  sim::ForeignConfig::Ids ids = sim::ForeignConfig::Ids::Normal;
};

struct NameCase {
  const char* name;
  std::vector<Member> members;
  const char* driverName;  // "@n": the instance id of member n, in lower case
  int opens;               // index of the member opened, -1 for none
  // The table slot the name maps to. On success the returned record must be this slot; on failure
  // its FileHandle must stay 0.
  int slot;
  // Expected KvTarlokLastOsError when nothing opens; 0 in rows that open.
  int marker;
};

// Text after the number is ignored, and blanks and a sign are accepted. Two members with one
// number block only that number, with marker 85. A foreign member of the same revision counts
// toward that duplicate. Instance-id names, found or not, use slot 10.
const NameCase kNameCases[] = {
    {"BoardZero", {{Member::Board, 0}}, "KvTarlok0", 0, 0, 0},
    {"TrailingTextIgnored", {{Member::Board, 1}, {Member::Board, 3}}, "KvTarlok3abc", 1, 3, 0},
    {"BlanksAndSign", {{Member::Board, 3}}, "KvTarlok +3", 0, 3, 0},
    {"MixedCaseIds", {{Member::Board, 5, true}}, "KvTarlok5", 0, 5, 0},
    {"SecondProductId", {{Member::Board, 4, false, true}}, "KvTarlok4", 0, 4, 0},
    {"ControllerSharesSlotZero",
     {{Member::Board, 0}, {Member::Controller, 0x0A01}},
     "KvCypress",
     1,
     0,
     0},
    {"InstanceIdWhateverNumber", {{Member::Board, 0}, {Member::Board, 7}}, "@1", 1, 10, 0},
    {"NoSuchNumber", {{Member::Board, 0}}, "KvTarlok1", -1, 1, 55},
    {"DuplicateNumber", {{Member::Board, 2}, {Member::Board, 2}}, "KvTarlok2", -1, 2, 85},
    {"DuplicateOfAnotherNumber",
     {{Member::Board, 2}, {Member::Board, 2}, {Member::Board, 1}},
     "KvTarlok1",
     2,
     1,
     0},
    // The census ignores vendor and product ids.
    {"ForeignMemberInTheCensus",
     {{Member::Board, 2}, {Member::Foreign, 2}},
     "KvTarlok2",
     -1,
     2,
     85},
    {"ForeignMemberIsNoBoard", {{Member::Foreign, 2}}, "KvTarlok2", -1, 2, 55},
    {"UnreadableIdsMatchNoBoard",
     {{Member::Foreign, 0, false, false, sim::ForeignConfig::Ids::Unreadable}, {Member::Board, 0}},
     "KvTarlok0",
     1,
     0,
     0},
    {"OversizedIdsMatchNoBoard",
     {{Member::Foreign, 0, false, false, sim::ForeignConfig::Ids::Oversized}, {Member::Board, 0}},
     "KvTarlok0",
     1,
     0,
     0},
    {"InstanceIdOfNoDevice", {{Member::Board, 0}}, "usb\\vid_0000&pid_0000\\nothing", -1, 10, 55},
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class DriverOpenTest : public DeviceTest, public ::testing::WithParamInterface<NameCase> {};

// Members are added in row order, so node indices match member indices. For "@n", the one digit
// after '@' picks the node, and its instance id is lower-cased before the open.
TEST_P(DriverOpenTest, OpensTheMatchingDevice) {
  const NameCase& c = GetParam();
  std::vector<std::uint32_t> nodes;
  for (const Member& m : c.members) {
    if (m.kind == Member::Foreign) {
      sim::ForeignConfig f;
      f.revision = static_cast<std::uint16_t>(m.revision);
      f.ids = m.ids;
      nodes.push_back(bus_->AddForeign(f));
      continue;
    }
    sim::BoardConfig config;
    config.revision = static_cast<std::uint16_t>(m.revision);
    config.mixedCaseIds = m.mixedCase;
    config.secondProductId = m.secondProduct;
    // A Controller also gets its revision as the second argument.
    nodes.push_back(m.kind == Member::Board ? bus_->AddBoard(config)
                                            : bus_->AddController(config, config.revision));
  }
  std::string name = c.driverName;
  if (name[0] == '@') {
    name = bus_->InstanceIdOf(nodes[name[1] - '0']);
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  KvTarlokDevice* device = OsDriverOpen(name.c_str());
  // A refused open must not reach DevPathOpen or leave a file handle in the slot.
  if (c.opens < 0) {
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(KvTarlokLastOsError, c.marker);
    EXPECT_EQ(KvTarlokDeviceTable[c.slot].FileHandle, 0u);
    EXPECT_TRUE(pl::rec::OfCall(pl::Call::DevPathOpen).empty());
    return;
  }
  ASSERT_NE(device, nullptr) << KvTarlokOpenReason;
  EXPECT_EQ(device, &KvTarlokDeviceTable[c.slot]);
  // The opened node has exactly one open file, and success clears the marker, the message and the
  // open reason.
  EXPECT_EQ(bus_->OpenFiles(nodes[c.opens]), 1);
  EXPECT_EQ(KvTarlokLastOsError, 0);
  EXPECT_STREQ(KvTarlokMessageText(), "");
  EXPECT_STREQ(KvTarlokOpenReason, "");
  // The interface is ready: alternate setting 1, 10 s on the three pipes in use.
  EXPECT_EQ(bus_->CurrentAlt(nodes[c.opens]), 1);
  for (std::uint8_t pipe : {0x01, 0x81, 0x86})
    EXPECT_EQ(bus_->PipeTimeoutMs(nodes[c.opens], pipe), 10000u);
  // Read back through the device's own handle, one pipe choice reports the 10 s set by the open
  // and another still reports 0.
  unsigned long ms = 0;
  EXPECT_EQ(KvTarlokWinGetPipeTimeout(device->WinUsbHandle, 1, 1, kKvTarlokPipeDirIn, &ms), 1);
  EXPECT_EQ(ms, 10000u);
  EXPECT_EQ(KvTarlokWinGetPipeTimeout(device->WinUsbHandle, 1, 2, kKvTarlokPipeDirIn, &ms), 1);
  EXPECT_EQ(ms, 0u);
}

INSTANTIATE_TEST_SUITE_P(Driver, DriverOpenTest, ::testing::ValuesIn(kNameCases),
                         device_test::Named<NameCase>::Name);

// --- every step of the open can fail ---------------------------------------------------

struct StepCase {
  // The injected fault; a marker of -1 means the expected marker is this rule's error code,
  // resolved in the test body.
  const char* name;
  pl::fault::Rule rule;
  std::int32_t marker;  // -1: the rule's error
  const char* reason;
  int leftHandles = 0;  // a list that could not be destroyed stays open
};

// skip is the number of matching calls let through before the failure. So skip 1 lets the census's
// call pass and fails the open's own call. DevInterfacePath is called twice, first for the size
// and then for the detail, so skip 0 and skip 1 fail each in turn.
pl::fault::Rule Failing(pl::Call call, std::uint32_t error, int skip = 0) {
  pl::fault::Rule r;
  r.match.call = call;
  r.error = error;
  r.skip = skip;
  return r;
}

// The census lists the devices first, so the open's own list is the second.
const StepCase kStepCases[] = {
    {"ListFails", Failing(pl::Call::DevListOpen, pl::kErrGenFailure, 1), -1,
     "Failed SetupDiGetClassDevs\n"},
    {"InterfaceFails", Failing(pl::Call::DevInterfaceAt, pl::kErrGenFailure), -1,
     "Error SetupDiEnumDeviceInterfaces: 31.\n"},
    {"NoInterface", Failing(pl::Call::DevInterfaceAt, pl::kErrNoMoreItems), -1,
     "Failed SetupDiEnumDeviceInterfaces.\n"},
    {"DetailSizeFails", Failing(pl::Call::DevInterfacePath, pl::kErrGenFailure), -1,
     "Failed SetupDiEnumDeviceInterfaces.\n"},
    {"DetailFails", Failing(pl::Call::DevInterfacePath, pl::kErrGenFailure, 1), -1,
     "Failed second SetupDiGetDeviceInterfaceDetail.\n"},
    {"ListCloseFails", Failing(pl::Call::DevListClose, pl::kErrGenFailure, 1), -1,
     "Failed SetupDiDestroyDeviceInfoList\n", 1},
    {"InterfaceOpenFails", Failing(pl::Call::UsbOpen, pl::kErrGenFailure), -1,
     "Could not prepare windows USB handle\n"},
    {"AltSettingFails", Failing(pl::Call::UsbSelectAlt, pl::kErrGenFailure), -1,
     "Could not prepare windows USB handle\n"},
    {"ReplyPipeTimeoutFails", Failing(pl::Call::UsbSetPolicy, pl::kErrInvalidParam, 1), -1,
     "Could not prepare windows USB handle\n"},
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class DriverStepTest : public DeviceTest, public ::testing::WithParamInterface<StepCase> {};

// Whichever step fails, slot 0 must end with no USB or file handle and every acquired handle
// released. The one exception is a list that could not be destroyed.
TEST_P(DriverStepTest, FailsReleasingWhatItAcquired) {
  const StepCase& c = GetParam();
  AddBoard(0);
  pl::fault::Add(c.rule);
  EXPECT_EQ(OsDriverOpen("KvTarlok0"), nullptr);
  // Every row sets -1, so each expects the injected platform error as its marker.
  const std::int32_t marker = c.marker < 0 ? static_cast<std::int32_t>(c.rule.error) : c.marker;
  EXPECT_EQ(KvTarlokLastOsError, marker);
  EXPECT_EQ(std::string(KvTarlokMessageText()),
            "Exiting OsDriverOpen with error " + std::to_string(marker) + " because\n");
  EXPECT_STREQ(KvTarlokOpenReason, c.reason);
  EXPECT_EQ(KvTarlokDeviceTable[0].WinUsbHandle, 0u);
  EXPECT_EQ(KvTarlokDeviceTable[0].FileHandle, 0u);
  EXPECT_EQ(pl::OpenHandleCount(), c.leftHandles);
  leftHandles_ = c.leftHandles;
}

INSTANTIATE_TEST_SUITE_P(Driver, DriverStepTest, ::testing::ValuesIn(kStepCases),
                         device_test::Named<StepCase>::Name);

TEST_F(DeviceTest, OpenOfADeviceOpenElsewhereNamesItsPath) {
  const std::uint32_t node = AddBoard(0);
  ASSERT_NE(OsDriverOpen("KvTarlok0"), nullptr);
  // Slot 0 holds the board; its instance id names slot 10, whose open finds
  // the device taken.
  KvTarlokDevice* byId = OsDriverOpen(bus_->InstanceIdOf(node).c_str());
  EXPECT_EQ(byId, nullptr);
  // The second open fails with the platform's access-denied error as marker, and its reason quotes
  // the device path.
  EXPECT_EQ(KvTarlokLastOsError, static_cast<std::int32_t>(pl::kErrAccessDenied));
  EXPECT_EQ(std::string(KvTarlokOpenReason),
            "Failed CreateFile (err 5 ) for path =\n" + bus_->PathOf(node) + ".\n");
}

TEST_F(DeviceTest, ReopeningASlotReleasesItsEarlierHandles) {
  const std::uint32_t node = AddBoard(0);
  KvTarlokDevice* first = OsDriverOpen("KvTarlok0");
  ASSERT_NE(first, nullptr);
  const int handles = pl::OpenHandleCount();
  // The same slot again, and the bare controller's name that shares it: no
  // handle leaks, and the board is never opened twice.
  EXPECT_EQ(OsDriverOpen("KvTarlok0"), first) << KvTarlokOpenReason;
  EXPECT_EQ(pl::OpenHandleCount(), handles);
  EXPECT_EQ(bus_->OpenFiles(node), 1);
  // KvCypress maps to slot 0 but no controller is present, so this open fails. The failure still
  // leaves slot 0's file handle at 0 and no handle open.
  EXPECT_EQ(OsDriverOpen("KvCypress"), nullptr);
  EXPECT_EQ(first->FileHandle, 0u);
  EXPECT_EQ(pl::OpenHandleCount(), 0);
  EXPECT_EQ(OsDriverClose(first), 1);
}

// --- the census ------------------------------------------------------------------------

TEST_F(DeviceTest, CensusCountsEveryMemberBySlot) {
  AddBoard(0);
  AddBoard(3);
  AddBoard(3);
  sim::ForeignConfig unreadable;
  unreadable.ids = sim::ForeignConfig::Ids::Unreadable;
  bus_->AddForeign(unreadable);
  sim::ForeignConfig high;
  high.revision = 0x000A;
  bus_->AddForeign(high);
  int counts[kKvTarlokDeviceCount];
  // The return is 0 here, as it is when listing fails and for a null array.
  EXPECT_EQ(OsCountDevicesByDid(counts), 0);
  const int expected[kKvTarlokDeviceCount] = {1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 2};
  for (int i = 0; i < kKvTarlokDeviceCount; ++i) EXPECT_EQ(counts[i], expected[i]) << i;
  EXPECT_EQ(KvTarlokCountDids(nullptr), 0);
}

TEST_F(DeviceTest, CensusThatCannotListLeavesTheArrayAlone) {
  AddBoard(0);
  pl::fault::Add(Failing(pl::Call::DevListOpen, pl::kErrGenFailure));
  int counts[kKvTarlokDeviceCount];
  for (int& n : counts) n = 7;
  EXPECT_EQ(OsCountDevicesByDid(counts), 0);
  // The census failure message carries no trailing newline, unlike the open's reasons.
  EXPECT_STREQ(KvTarlokMessageText(), "Failed SetupDiGetClassDevs");
  for (int n : counts) EXPECT_EQ(n, 7);
  // An open whose census fails goes on, and still opens the board.
  pl::fault::Add(Failing(pl::Call::DevListOpen, pl::kErrGenFailure));
  EXPECT_NE(OsDriverOpen("KvTarlok0"), nullptr);
  EXPECT_STREQ(KvTarlokMessageText(), "");
}

// --- hardware-id lists -------------------------------------------------------------------

struct IdsCase {
  const char* name;
  std::string raw;
  // The reader's return value, 1 for a full match of vendor, product and revision.
  int result;
  // Expected outputs after the read, -1 where the reader found nothing.
  int vid, pid, did;
};

// REV is read as hex, so REV_0100 gives did 0x100. A non-matching first entry is skipped. A list
// without REV keeps vid and pid but sets did to -1. The explicit lengths keep the embedded NULs
// that separate and end entries. The 500-byte rows fill the reader's buffer exactly.
const IdsCase kIdsCases[] = {
    {"UpperCase", std::string("USB\\VID_FA7A&PID_0B01&REV_0002\0USB\\VID_FA7A&PID_0B01\0\0", 55), 1,
     0xFA7A, 0x0B01, 2},
    {"MixedCase", std::string("USB\\Vid_fa7a&Pid_0b02&Rev_0009\0\0", 32), 1, 0xFA7A, 0x0B02, 9},
    {"SecondEntryMatches", std::string("USB\\COMPOSITE\0USB\\VID_1234&PID_5678&REV_0100\0\0", 47),
     1, 0x1234, 0x5678, 0x100},
    {"PartialMatchKeepsWhatItRead", std::string("USB\\VID_1234&PID_5678\0\0", 24), 0, 0x1234,
     0x5678, -1},
    {"Empty", std::string("\0\0", 2), 0, -1, -1, -1},
    {"NoBytesAtAll", std::string(), 0, -1, -1, -1},
    // A list that fills the whole buffer with no terminating NULs is parsed
    // within the bytes returned.
    {"NoTerminator", std::string(500, 'U'), 0, -1, -1, -1},
    {"NoTerminatorAfterAMatch",
     std::string("USB\\VID_FA7A&PID_0B01&REV_0003") + std::string(470, 'Z'), 1, 0xFA7A, 0x0B01, 3},
};

void PrintTo(const IdsCase& c, std::ostream* os) { *os << c.name; }

class HardwareIdsTest : public DeviceTest, public ::testing::WithParamInterface<IdsCase> {};

// Each row is read right after a member with a matching list, so that a
// reader that looked past the bytes returned would find that list's remains.
TEST_P(HardwareIdsTest, ReadsVendorProductAndDeviceNumber) {
  const IdsCase& c = GetParam();
  sim::ForeignConfig raw;
  raw.ids = sim::ForeignConfig::Ids::Raw;
  raw.raw = std::string("USB\\VID_FA7A&PID_0B01&REV_0007\0\0", 32);
  const std::uint32_t before = bus_->AddForeign(raw);
  raw.raw = c.raw;
  const std::uint32_t node = bus_->AddForeign(raw);
  const pl::Handle list =
      pl::DevListOpen(KvTarlokInterfaceGuid, pl::kPresent | pl::kInterfaceClass);
  int vid = 0, pid = 0, did = 0;
  // The read before the row sets did to 7, so any -1 in a row proves the failing read reset that
  // output rather than leaving it.
  ASSERT_EQ(KvTarlokWinGetActualVidPidDid(list, pl::DevRef{before}, &vid, &pid, &did), 1);
  ASSERT_EQ(did, 7);
  EXPECT_EQ(KvTarlokWinGetActualVidPidDid(list, pl::DevRef{node}, &vid, &pid, &did), c.result);
  EXPECT_EQ(vid, c.vid);
  EXPECT_EQ(pid, c.pid);
  EXPECT_EQ(did, c.did);
  pl::DevListClose(list);
}

INSTANTIATE_TEST_SUITE_P(Driver, HardwareIdsTest, ::testing::ValuesIn(kIdsCases),
                         device_test::Named<IdsCase>::Name);

TEST_F(DeviceTest, UnreadableHardwareIdsGiveTheirText) {
  sim::ForeignConfig f;
  f.ids = sim::ForeignConfig::Ids::Oversized;
  const std::uint32_t node = bus_->AddForeign(f);
  const pl::Handle list =
      pl::DevListOpen(KvTarlokInterfaceGuid, pl::kPresent | pl::kInterfaceClass);
  int vid = 0;
  // Null pid and did pointers are accepted; vid is still reset to -1. The message names the
  // registry-property error and compares the required size with the 500-byte limit.
  EXPECT_EQ(KvTarlokWinGetActualVidPidDid(list, pl::DevRef{node}, &vid, nullptr, nullptr), 0);
  EXPECT_EQ(vid, -1);
  const std::string text = KvTarlokMessageText();
  EXPECT_EQ(
      text.rfind(
          "KvTarlokWinGetActualVidPidDid error SetupDiGetDeviceRegistryProperty: 122 (reqsize ", 0),
      0u)
      << text;
  EXPECT_NE(text.find(" vs maxalloc 500)."), std::string::npos) << text;
  pl::DevListClose(list);
}

}  // namespace
