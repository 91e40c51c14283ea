// Tests of the firmware download on the simulated board: the load requests
// the library's image becomes, the records that stop a download with or
// without a text, and transfers that fail or send too little.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/kvdat_acqrun.h"
#include "tests/device/device_fixture.h"

namespace {

using device_test::Bytes;
using device_test::DeviceTest;

const char* const kLoaded =
    "DriverIoctl Success for code 0x4";  // the text a plain load request leaves

// The record lists of the image's load requests, after the CPU was held.
struct Load {
  // The load address, which each request carries as its setup value.
  std::uint16_t address;
  Bytes bytes;
  friend bool operator==(const Load&, const Load&) = default;
};

// Gives a board's 0xA0 control writes as address and data pairs. It drops the first write, which
// the next test shows is the single byte 1 sent to 0xE600 to hold the CPU before any record goes
// out.
std::vector<Load> LoadsAfterHold(std::uint32_t node) {
  std::vector<Load> out;
  const std::vector<pl::Transfer> writes = pl::rec::ControlWrites(node, 0xA0);
  for (std::size_t i = 1; i < writes.size(); ++i)
    out.push_back({writes[i].setup.value, writes[i].data});
  return out;
}

TEST_F(DeviceTest, TheImageLoadsAsOneRequestPerRecordAtItsAddress) {
  const std::uint32_t node = AddBoard(0);
  KvTarlokDevice* device = OsDriverOpen("KvTarlok0");
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(KvTarlokDownloadCode(device, KvTarlokFirmware), 1) << KvTarlokMessageText();
  const std::vector<pl::Transfer> writes = pl::rec::ControlWrites(node, 0xA0);
  ASSERT_FALSE(writes.empty());
  // The hold comes first, ahead of every record.
  EXPECT_EQ(writes[0].setup.value, 0xE600);
  EXPECT_EQ(writes[0].data, Bytes{1});
  std::vector<Load> expected;
  // Builds the expected loads from the simulator's own copy of the image, one per data record, in
  // order.
  for (const sim::ImageRecord& r : sim::FirmwareImage()) expected.push_back({r.address, r.bytes});
  EXPECT_EQ(expected.size(), 122u);
  EXPECT_EQ(LoadsAfterHold(node), expected);
  // Every load request carries setup index 0.
  for (std::size_t i = 1; i < writes.size(); ++i) EXPECT_EQ(writes[i].setup.index, 0);
  // The CPU stays in reset until the caller lets it run.
  EXPECT_TRUE(bus_->ControllerOf(node)->CpuHeld());
  EXPECT_TRUE(bus_->ControllerOf(node)->ImageMatches());
  // Releasing reset with 0 is what starts the loaded firmware.
  ASSERT_EQ(KvTarlokSetCpuReset(device, 0), 1);
  EXPECT_TRUE(bus_->ControllerOf(node)->FirmwareRunning());
}

// One download row: the records, the result and message text expected, and the loads that must
// reach the board before the download stops.
struct ListCase {
  const char* name;
  std::vector<std::string> records;
  int result;
  const char* text;
  std::vector<Load> loads;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

const char* const kEnd = ":00000001FF";
const char* const kThreeAtZero = ":0300000002000BF0";
const char* const kSixteenAt07E8 = ":1007E800000102030405060708090A0B0C0D0E0F89";

// kThreeAtZero loads 02 00 0B at 0x0000. A list need not end with an end record, and nothing after
// an end record is sent. A record without a leading colon stops the download and is quoted between
// bars in the text. A bad digit, a short count or missing data also stop it with result 0 but set
// no text of their own, so the text of the last load request, the hold included, remains. Records
// are counted from 1, so the empty data record, second in its list, is segment 2.
const ListCase kListCases[] = {
    {"OnlyTheEndRecord", {kEnd}, 1, kLoaded, {}},
    {"EmptyList", {}, 1, kLoaded, {}},
    {"EndsWithoutAnEndRecord", {kThreeAtZero}, 1, kLoaded, {{0x0000, {0x02, 0x00, 0x0B}}}},
    {"StopsAtTheEndRecord",
     {kThreeAtZero, kEnd, ":0300100002000BE0"},
     1,
     kLoaded,
     {{0x0000, {0x02, 0x00, 0x0B}}}},
    {"SixteenBytesAt07E8",
     {kSixteenAt07E8, kEnd},
     1,
     kLoaded,
     {{0x07E8, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}}},
    {"BlankFirst",
     {" :0300000002000BF0", kEnd},
     0,
     "No : at start of string | :0300000002000BF0|\n",
     {}},
    {"EmptyText",
     {kThreeAtZero, "", kEnd},
     0,
     "No : at start of string ||\n",
     {{0x0000, {0x02, 0x00, 0x0B}}}},
    {"TypeNotHex", {":0300000G02000BF0", kEnd}, 0, kLoaded, {}},
    {"CountTooShort", {":0", kEnd}, 0, kLoaded, {}},
    {"DataNotHex",
     {kThreeAtZero, ":030003000200GGF0", kEnd},
     0,
     kLoaded,
     {{0x0000, {0x02, 0x00, 0x0B}}}},
    {"DataMissing", {":10000000", kEnd}, 0, kLoaded, {}},
    {"SegmentRecord", {":020000021000EC", kEnd}, 0, "Invalid segment type record\n", {}},
    // Only data and end records load: any other type would land at its
    // address field as if it were code.
    {"LinearAddressRecord",
     {kThreeAtZero, ":020000040001F9", kEnd},
     0,
     "Invalid record type 04\n",
     {{0x0000, {0x02, 0x00, 0x0B}}}},
    {"StartAddressRecord", {":0400000500000000F7", kEnd}, 0, "Invalid record type 05\n", {}},
    {"EmptyDataRecord",
     {kThreeAtZero, ":00001000F0", kEnd},
     0,
     "Failed download at segment 2\n",
     {{0x0000, {0x02, 0x00, 0x0B}}}},
};

class DownloadListTest : public DeviceTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(DownloadListTest, LoadsUpToItsEndOrItsFirstBadRecord) {
  const ListCase& c = GetParam();
  const std::uint32_t node = AddBoard(0);
  KvTarlokDevice* device = OsDriverOpen("KvTarlok0");
  ASSERT_NE(device, nullptr);
  std::vector<const char*> list;
  for (const std::string& r : c.records) list.push_back(r.c_str());
  list.push_back(nullptr);
  // The list ends at a null pointer, as the library's image does.
  EXPECT_EQ(KvTarlokDownloadCode(device, list.data()), c.result);
  EXPECT_STREQ(KvTarlokMessageText(), c.text);
  EXPECT_EQ(LoadsAfterHold(node), c.loads);
  // Every row, good or refused, leaves the CPU held.
  EXPECT_TRUE(bus_->ControllerOf(node)->CpuHeld());
}

INSTANTIATE_TEST_SUITE_P(Firmware, DownloadListTest, ::testing::ValuesIn(kListCases),
                         device_test::Named<ListCase>::Name);

// A fault on 0xA0 control requests. skip lets that many matching calls through before the action
// applies, and bytes is how much a short transfer sends.
pl::fault::Rule LoadRule(pl::fault::Action action, int skip, std::uint32_t bytes = 0) {
  pl::fault::Rule r;
  r.match.call = pl::Call::UsbControl;
  r.match.request = 0xA0;
  r.action = action;
  r.skip = skip;
  r.bytes = bytes;
  return r;
}

TEST_F(DeviceTest, AFailedTransferNamesItsRecord) {
  const std::uint32_t node = AddBoard(0);
  KvTarlokDevice* device = OsDriverOpen("KvTarlok0");
  ASSERT_NE(device, nullptr);
  pl::fault::Add(LoadRule(pl::fault::Action::Fail, 5));  // the hold, then four records
  EXPECT_EQ(KvTarlokDownloadCode(device, KvTarlokFirmware), 0);
  EXPECT_STREQ(KvTarlokMessageText(), "Failed download at segment 5\n");
  EXPECT_EQ(LoadsAfterHold(node).size(), 5u);  // the fifth was tried
  // After the failure the CPU is still held, so the partly loaded program does not run.
  EXPECT_TRUE(bus_->ControllerOf(node)->CpuHeld());
}

// A transfer that sends only part of its record fails the download, so that
// the board never runs a partly loaded program.
TEST_F(DeviceTest, APartialTransferFailsTheDownload) {
  AddBoard(0);
  KvTarlokDevice* device = OsDriverOpen("KvTarlok0");
  ASSERT_NE(device, nullptr);
  // Skip 2 lets the hold and the first record through. The sixteen-byte second record then moves
  // only 8 bytes, and the download fails at segment 2.
  pl::fault::Add(LoadRule(pl::fault::Action::Short, 2, 8));
  const char* const list[] = {kThreeAtZero, kSixteenAt07E8, kEnd, nullptr};
  EXPECT_EQ(KvTarlokDownloadCode(device, list), 0);
  EXPECT_STREQ(KvTarlokMessageText(), "Failed download at segment 2\n");
}

TEST_F(DeviceTest, NoRecordGoesOutWhenTheCpuCannotBeHeld) {
  const std::uint32_t node = AddBoard(0);
  KvTarlokDevice* device = OsDriverOpen("KvTarlok0");
  ASSERT_NE(device, nullptr);
  // Skip 0 fails the hold itself.
  pl::fault::Add(LoadRule(pl::fault::Action::Fail, 0));
  EXPECT_EQ(KvTarlokDownloadCode(device, KvTarlokFirmware), 0);
  // Only the failed hold was tried; no record follows it.
  EXPECT_EQ(pl::rec::ControlWrites(node, 0xA0).size(), 1u);
  // A null record list and a null device are each refused with 0.
  EXPECT_EQ(KvTarlokDownloadCode(device, nullptr), 0);
  EXPECT_EQ(KvTarlokDownloadCode(nullptr, KvTarlokFirmware), 0);
}

}  // namespace
