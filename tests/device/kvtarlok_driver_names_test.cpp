// Tests of driver-name handling that need no board: names whose device
// number is out of range, names that match no present device, the record
// check and the pipe numbering.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "data/kvdat_acqrun.h"
#include "device/kvtarlok_driver.h"
#include "device/kvtarlok_error.h"
#include "platform/usb_recorder.h"

namespace {

// One row per driver name that no board can satisfy: the marker and reason the failed open must
// leave, and whether the open got as far as listing devices.
struct NameCase {
  const char* name;
  const char* driverName;
  int marker;
  const char* reason;
  bool listed;  // whether the open listed any devices
};

// Out-of-range device numbers fail with marker 182 before any device list is opened. These are 10,
// -1, a signed number after a blank, and numbers too large for an int. Every other row reaches the
// listing and fails with marker 55 because no board matches. A lower-case or number-free name
// counts as an instance id.
const NameCase kNameCases[] = {
    {"NumberTen", "KvTarlok10", 182, "Invalid driver name, failed to get desired DID\n", false},
    {"MinusOne", "KvTarlok-1", 182, "Invalid driver name, failed to get desired DID\n", false},
    {"BlankAndMinus", "KvTarlok -1", 182, "Invalid driver name, failed to get desired DID\n",
     false},
    {"HugeNumber", "KvTarlok99999999999", 182, "Invalid driver name, failed to get desired DID\n",
     false},
    {"HugerNumber", "KvTarlok-999999999999999999999999", 182,
     "Invalid driver name, failed to get desired DID\n", false},
    {"LowerCaseIsAnInstanceId", "kvtarlok3", 55, "Device does not exist\n", true},
    {"NoNumberIsAnInstanceId", "KvTarlok", 55, "Device does not exist\n", true},
    {"PathLikeNameIsOnlyCompared", "../../dev/null", 55, "Device does not exist\n", true},
    {"NoBoardThree", "KvTarlok3abc", 55, "Device does not exist\n", true},
    {"NoController", "KvCypress", 55, "Device does not exist\n", true},
};

// Rows print as their names in test listings.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class DriverNameTest : public ::testing::TestWithParam<NameCase> {};

// The recorder is cleared first so the call lists checked below show only this open. The public
// KvTarlokDriverOpen must then turn each of these failures into kKvTarlokErrNoDeviceDriver.
TEST_P(DriverNameTest, FailsWithItsMarkerAndReason) {
  const NameCase& c = GetParam();
  pl::rec::Clear();
  EXPECT_EQ(OsDriverOpen(c.driverName), nullptr);
  EXPECT_EQ(KvTarlokLastOsError, c.marker);
  EXPECT_EQ(std::string(KvTarlokMessageText()),
            "Exiting OsDriverOpen with error " + std::to_string(c.marker) + " because\n");
  EXPECT_STREQ(KvTarlokOpenReason, c.reason);
  EXPECT_EQ(!pl::rec::OfCall(pl::Call::DevListOpen).empty(), c.listed);
  // No name, the path-like one included, is ever opened as a device path; it is only compared.
  EXPECT_TRUE(pl::rec::OfCall(pl::Call::DevPathOpen).empty());
  EXPECT_EQ(pl::OpenHandleCount(), 0);
  int error = -1;
  EXPECT_EQ(KvTarlokDriverOpen(c.driverName, &error), nullptr);
  EXPECT_EQ(error, kKvTarlokErrNoDeviceDriver);
}

// The generator uses each row's name as the test suffix, so row names must stay unique and valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(Driver, DriverNameTest, ::testing::ValuesIn(kNameCases),
                         [](const ::testing::TestParamInfo<NameCase>& i) {
                           return std::string(i.param.name);
                         });

// A null name is told apart from a bad one: the public open reports kKvTarlokErrInvalidDriverName,
// not kKvTarlokErrNoDeviceDriver.
TEST(DriverOpen, NullNameIsAnInvalidDriverName) {
  int error = -1;
  EXPECT_EQ(KvTarlokDriverOpen(nullptr, &error), nullptr);
  EXPECT_EQ(error, kKvTarlokErrInvalidDriverName);
  EXPECT_EQ(OsDriverOpen(nullptr), nullptr);
}

TEST(DeviceRecord, TableSlotsAndTheRecordCheck) {
  // Slot i of the device table holds device number i, so a device number is also its table index.
  for (int i = 0; i < kKvTarlokDeviceCount; ++i) EXPECT_EQ(KvTarlokDeviceTable[i].DeviceNumber, i);
  KvTarlokDevice record{3, 0, 0, ""};
  EXPECT_EQ(KvTarlokHandleInvalid(&record), 0);  // released handles pass; the platform refuses them
  EXPECT_EQ(KvTarlokHandleInvalid(nullptr), 1);
  record.WinUsbHandle = pl::kBadHandle;
  EXPECT_EQ(KvTarlokCheckHandle(&record), 1);
  record = {3, 0, pl::kBadHandle, ""};
  EXPECT_EQ(KvTarlokHandleInvalid(&record), 1);
  record = {11, 0, 0, ""};
  // Device numbers outside the table, here 11 and -1, make a record invalid even when no handle is
  // bad.
  EXPECT_EQ(KvTarlokHandleInvalid(&record), 1);
  record = {-1, 0, 0, ""};
  EXPECT_EQ(KvTarlokHandleInvalid(&record), 1);

  // The marker is cleared first so the check below proves that the null close itself writes the
  // invalid-handle marker.
  KvTarlokLastOsError = 0;
  EXPECT_EQ(OsDriverClose(nullptr), 1);
  EXPECT_EQ(KvTarlokLastOsError, kKvTarlokOsInvalidHandle);
  EXPECT_EQ(OsDriverCloseHandles(nullptr), 0);
  record = {3, 0, 0, ""};
  EXPECT_EQ(KvTarlokDriverClose(&record), 1);
}

TEST(PipeNumbers, FollowTheTypeAndDirection) {
  struct Row {
    int type, dir, index;
  };
  // With direction 1, type 0 gives index 1 and type 2 gives 5. Any other type, 7 and -1 included,
  // gives 4 as type 1 does. With direction 0 the same types give 0, 3 and 2, and direction 2 acts
  // as 0 for type 1.
  const Row kRows[] = {{0, 1, 1}, {1, 1, 4}, {2, 1, 5}, {7, 1, 4}, {-1, 1, 4},
                       {0, 0, 0}, {1, 0, 2}, {2, 0, 3}, {7, 0, 2}, {1, 2, 2}};
  for (const Row& r : kRows) {
    int index = -1;
    EXPECT_EQ(KvTarlokHelperSetPipeNum(r.type, r.dir, &index), 1);
    EXPECT_EQ(index, r.index) << r.type << " " << r.dir;
  }
  // A null output pointer is the one failure case: the call returns 0 instead of 1.
  EXPECT_EQ(KvTarlokHelperSetPipeNum(0, 1, nullptr), 0);
}

TEST(OsHelpers, SleepOnlyForAPositiveCount) {
  pl::rec::Clear();
  // Zero and negative counts must record no sleep at all.
  OsSleep(0);
  OsSleep(-5);
  EXPECT_TRUE(pl::rec::Sleeps().empty());
  EXPECT_EQ(OsStubZero(), 0);
}

}  // namespace
