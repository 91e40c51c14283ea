// Tests of the simulated bus through the platform's USB layer: discovery and
// identity, path tokens and exclusive open, the interface and its pipes, the
// controller core (load request, CPU release, image check), time-outs on the
// virtual clock, and the recoveries (port reset, power cycle, unplugging).
#include "sim/bus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/kvtarlok_firmware_image.h"
#include "device/kvtarlok_identity.h"
#include "platform/usb.h"
#include "platform/usb_faults.h"
#include "platform/usb_recorder.h"
#include "sim/controller.h"
#include "tests/sim/bus_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace bus_test;

// Looks up a node's hardware ids by building a DevRef straight from the node number, without
// walking the list. On success it returns exactly the `need` bytes the call reports, interior NULs
// included, so a whole multi-string can be compared. On failure it returns "(error N)" with the
// last error code. The optional out-parameter passes on the reported size either way, so a test
// can see what a too-small buffer would have needed.
std::string HardwareIds(std::uint32_t node, std::uint32_t* required = nullptr) {
  Handle list = pl::DevListOpen(KvTarlokInterfaceGuid, kBoards);
  char buf[500];
  std::uint32_t need = 0;
  bool ok = pl::DevHardwareIds(list, pl::DevRef{node}, buf, sizeof buf, &need);
  if (required) *required = need;
  pl::DevListClose(list);
  // std::string(buf, need) keeps the embedded NULs that a plain C-string copy would stop at.
  // Because `need` spans every terminator, the expected strings below end in nul + nul.
  return ok ? std::string(buf, need) : std::string("(error ") + std::to_string(pl::LastError()) + ")";
}


// --- discovery and identity ---------------------------------------------------

TEST_F(BusTest, PresentsHardwareAndInstanceIdsOfEveryKindOfMember) {
  // Revision 3 shows as "&REV_0003" in the hardware ids, and serial 42 shows as "SIM0042" in the
  // instance id.
  sim::BoardConfig b3;
  b3.revision = 3;
  b3.serial = 42;
  // With mixedCaseIds, revision 10 prints with lower-case hex and mixed-case keys ("Vid_", "Pid_",
  // "Rev_000a"). secondProductId makes the board show KvTarlokBoardProductIds[1] instead of [0].
  sim::BoardConfig mixed;
  mixed.revision = 10;
  mixed.mixedCaseIds = true;
  mixed.secondProductId = true;
  std::uint32_t board = bus_->AddBoard(b3);
  std::uint32_t mixedBoard = bus_->AddBoard(mixed);
  std::uint32_t ctl = bus_->AddController();
  // Two foreign members for the error paths: one whose ids cannot be read at all, and one whose id
  // text is longer than the 500-byte buffer in HardwareIds.
  sim::ForeignConfig unreadable;
  unreadable.ids = sim::ForeignConfig::Ids::Unreadable;
  std::uint32_t foreignUnreadable = bus_->AddForeign(unreadable);
  sim::ForeignConfig big;
  big.ids = sim::ForeignConfig::Ids::Oversized;
  std::uint32_t foreignBig = bus_->AddForeign(big);

  // Formats a 16-bit id as four hex digits in the chosen case, e.g. 10 gives "000A" or "000a".
  auto hex = [](unsigned v, bool upper) {
    char t[8];
    std::snprintf(t, sizeof t, upper ? "%04X" : "%04x", v);
    return std::string(t);
  };
  std::string vid = hex(KvTarlokBoardVendorId, true);
  // A one-character string holding '\0'. Adding the literal "\0" to a std::string would add
  // nothing, because the literal decays to an empty C string.
  std::string nul(1, '\0');
  // Two entries, each NUL-ended: the id with its revision, then the id without it. A final NUL
  // closes the list.
  EXPECT_EQ(HardwareIds(board), "USB\\VID_" + vid + "&PID_" + hex(KvTarlokBoardProductIds[0], true) + "&REV_0003" +
                                    nul + "USB\\VID_" + vid + "&PID_" + hex(KvTarlokBoardProductIds[0], true) + nul +
                                    nul);
  EXPECT_EQ(HardwareIds(mixedBoard), "USB\\Vid_" + hex(KvTarlokBoardVendorId, false) + "&Pid_" +
                                         hex(KvTarlokBoardProductIds[1], false) + "&Rev_000a" + nul + "USB\\Vid_" +
                                         hex(KvTarlokBoardVendorId, false) + "&Pid_" +
                                         hex(KvTarlokBoardProductIds[1], false) + nul + nul);
  // Only the first 30 characters are compared: 8 ("USB\VID_") + 4 + 5 ("&PID_") + 4 + 9
  // ("&REV_0A01"), the first entry up to its revision. What follows is not checked.
  EXPECT_EQ(HardwareIds(ctl).substr(0, 30), "USB\\VID_" + hex(KvTarlokControllerVendorId, true) + "&PID_" +
                                                hex(KvTarlokControllerProductId, true) + "&REV_0A01");
  EXPECT_EQ(HardwareIds(foreignUnreadable), "(error 2)");
  std::uint32_t need = 0;
  // The oversized member fails, but it still reports the size it wanted, which is above the 500
  // bytes offered.
  EXPECT_EQ(HardwareIds(foreignBig, &need), "(error 122)");
  EXPECT_GT(need, 500u);

  // The instance id is the VID/PID prefix, then "\SIM" and the serial padded to four digits (42
  // gives SIM0042).
  EXPECT_EQ(bus_->InstanceIdOf(board), "USB\\VID_" + vid + "&PID_" + hex(KvTarlokBoardProductIds[0], true) +
                                           "\\SIM0042");
  // Every device hangs under a hub of its own; hubs have root-hub ids.
  std::uint32_t hub = 0;
  ASSERT_TRUE(pl::NodeParent(board, &hub));
  char id[201];
  ASSERT_TRUE(pl::NodeInstanceId(hub, id, sizeof id));
  // Hub numbers follow the order devices are added: the first device's hub is SIMHUB1, and the
  // list test finds the third one's as SIMHUB3.
  EXPECT_STREQ(id, "USB\\ROOT_HUB20\\SIMHUB1");
  // Five bytes cannot hold the id, so the call fails and reports insufficient buffer rather than
  // truncating.
  EXPECT_FALSE(pl::NodeInstanceId(hub, id, 5));
  EXPECT_EQ(pl::LastError(), pl::kErrInsufficientBuffer);
  // Hubs are the roots: asking for a hub's parent fails.
  std::uint32_t none = 0;
  EXPECT_FALSE(pl::NodeParent(hub, &none));
}

TEST_F(BusTest, ListsMembersInOrderAddedAndLeavesOutDetachedOnes) {
  std::uint32_t a = bus_->AddBoard();
  std::uint32_t f = bus_->AddForeign();
  std::uint32_t c = bus_->AddController();
  // The foreign member is detached before listing, so the lists below show what the presence flag
  // filters out.
  bus_->Detach(f);
  // Walks a list until DevListAt fails. It also checks that the end of a walk is reported as
  // kErrNoMoreItems and not as some other error.
  auto members = [](const pl::ClassKey& key, unsigned flags) {
    std::vector<std::uint32_t> out;
    Handle list = pl::DevListOpen(key, flags);
    pl::DevRef dev{};
    for (std::uint32_t i = 0; pl::DevListAt(list, i, &dev); ++i) out.push_back(dev.node);
    EXPECT_EQ(pl::LastError(), pl::kErrNoMoreItems);
    pl::DevListClose(list);
    return out;
  };
  // kBoards includes kPresent, so the detached foreign member is dropped. The controller matches
  // the boards' class as well.
  EXPECT_EQ(members(KvTarlokInterfaceGuid, kBoards), (std::vector<std::uint32_t>{a, c}));
  // Without kPresent, the detached member is listed again, still in the order added.
  EXPECT_EQ(members(KvTarlokInterfaceGuid, pl::kInterfaceClass), (std::vector<std::uint32_t>{a, f, c}));
  // The hub list keeps the detached member's hub, so detaching a device does not remove its hub.
  EXPECT_EQ(members(pl::kUsbHubClass, pl::kPresent),
            (std::vector<std::uint32_t>{bus_->HubOf(a), bus_->HubOf(f), bus_->HubOf(c)}));

  // The library finds a hub in the hub list by its instance id, in any case.
  Handle hubs = pl::DevListOpen(pl::kUsbHubClass, pl::kPresent);
  pl::DevRef hub{};
  // Instance-id matching ignores case: the lower-case spelling finds the third device's hub.
  EXPECT_TRUE(pl::DevFindByInstanceId(hubs, "usb\\root_hub20\\simhub3", &hub));
  EXPECT_EQ(hub.node, bus_->HubOf(c));
  // An unknown id fails with the same error as the end of a walk.
  EXPECT_FALSE(pl::DevFindByInstanceId(hubs, "USB\\ROOT_HUB20\\SIMHUB9", &hub));
  EXPECT_EQ(pl::LastError(), pl::kErrNoMoreItems);
  pl::DevListClose(hubs);
}

TEST_F(BusTest, TextCallsReportTheSizeTheyNeed) {
  std::uint32_t node = bus_->AddBoard();
  Handle list = pl::DevListOpen(KvTarlokInterfaceGuid, kBoards);
  pl::DevRef dev{node};
  pl::IfaceRef iface{};
  // A board has exactly one interface of the class, so index 1 fails.
  ASSERT_TRUE(pl::DevInterfaceAt(list, dev, KvTarlokInterfaceGuid, 0, &iface));
  EXPECT_FALSE(pl::DevInterfaceAt(list, dev, KvTarlokInterfaceGuid, 1, &iface));
  EXPECT_EQ(pl::LastError(), pl::kErrNoMoreItems);
  std::uint32_t need = 0;
  // A null buffer of size 0 is a size query. `need` comes back as the path length plus its
  // terminator, e.g. "sim:board/1" gives 12.
  EXPECT_FALSE(pl::DevInterfacePath(list, iface, nullptr, 0, &need));
  EXPECT_EQ(pl::LastError(), pl::kErrInsufficientBuffer);
  std::string path = "sim:board/" + std::to_string(node);
  EXPECT_EQ(need, path.size() + 1);
  std::vector<char> buf(need);
  // A buffer one byte short still fails, so the terminator is counted in the required size.
  EXPECT_FALSE(pl::DevInterfacePath(list, iface, buf.data(), need - 1, &need));
  ASSERT_TRUE(pl::DevInterfacePath(list, iface, buf.data(), need, &need));
  EXPECT_EQ(std::string(buf.data()), path);
  pl::DevListClose(list);
}

// --- path tokens and opening ---------------------------------------------------------

TEST_F(BusTest, OpensOnlyTokensItIssuedAndOnlyOnce) {
  std::uint32_t node = bus_->AddBoard();
  // Not yet handed out by discovery, a file-system path, or junk: not found.
  for (const char* path : {"sim:board/1", "sim:board/2", "/dev/null", "/etc/passwd", "", "sim:board/../1"}) {
    EXPECT_EQ(pl::DevPathOpen(path), pl::kBadHandle) << path;
    EXPECT_EQ(pl::LastError(), pl::kErrFileNotFound) << path;
  }
  // Open goes through PathOf, which runs discovery and so issues the token that DevPathOpen then
  // accepts.
  Opened o = Open(node);
  ASSERT_NE(o.file, pl::kBadHandle);
  // A second open of a path that is already open is refused with access denied: opens are
  // exclusive.
  EXPECT_EQ(pl::DevPathOpen(PathOf(node).c_str()), pl::kBadHandle);
  EXPECT_EQ(pl::LastError(), pl::kErrAccessDenied);
  // The library closes the file before it frees the interface.
  Handle ifc = o.ifc;
  // Closing the file first and the interface second both succeed. The reopen that follows shows
  // the close released the exclusive open.
  ASSERT_TRUE(pl::HandleClose(o.file));
  EXPECT_TRUE(pl::UsbClose(ifc));
  o = Open(node);
  EXPECT_NE(o.file, pl::kBadHandle);
  Close(o);
  // A foreign member opens as a file but has no interface of ours.
  std::uint32_t foreign = bus_->AddForeign();
  Handle file = pl::DevPathOpen(PathOf(foreign).c_str());
  ASSERT_NE(file, pl::kBadHandle);
  // The foreign member's file opens, but UsbOpen fails with a general failure because it has no
  // interface of ours.
  EXPECT_EQ(pl::UsbOpen(file), pl::kNoHandle);
  EXPECT_EQ(pl::LastError(), pl::kErrGenFailure);
  pl::HandleClose(file);
}

// --- interface and pipes -----------------------------------------------------------

TEST_F(BusTest, AlternateSettingOneHasTheSixPipes) {
  std::uint32_t node = bus_->AddBoard();
  Handle file = pl::DevPathOpen(PathOf(node).c_str());
  Handle ifc = pl::UsbOpen(file);
  // Until alternate setting 1 is chosen, its pipes cannot be used.
  std::uint32_t ms = 10000;
  // Before alternate setting 1 is selected, its pipes are unknown, so setting a policy fails with
  // invalid parameter.
  EXPECT_FALSE(pl::UsbSetPolicy(ifc, 0x81, pl::PipePolicy::TransferTimeoutMs, 4, &ms));
  EXPECT_EQ(pl::LastError(), pl::kErrInvalidParam);
  ASSERT_TRUE(pl::UsbSelectAlt(ifc, 1));
  // Pipe ids with bit 7 set are IN pipes (0x81, 0x86, 0x88). The command and reply pipes have
  // 64-byte packets; the others have 512-byte packets.
  const std::uint8_t ids[] = {0x01, 0x81, 0x02, 0x04, 0x86, 0x88};
  const std::uint16_t sizes[] = {64, 64, 512, 512, 512, 512};
  for (std::uint8_t i = 0; i < 6; ++i) {
    pl::PipeInfo p{};
    ASSERT_TRUE(pl::UsbPipeAt(ifc, 1, i, &p));
    EXPECT_EQ(p.id, ids[i]);
    EXPECT_EQ(p.maxPacket, sizes[i]);
    EXPECT_EQ(p.kind, pl::kPipeBulk);
  }
  pl::PipeInfo p{};
  // Index 6 is past the six pipes, and alternate setting 0 has no pipe at index 0.
  EXPECT_FALSE(pl::UsbPipeAt(ifc, 1, 6, &p));
  EXPECT_EQ(pl::LastError(), pl::kErrNoMoreItems);
  EXPECT_FALSE(pl::UsbPipeAt(ifc, 0, 0, &p));
  // Time-outs start at 0 (wait for ever) and read back as set.
  std::uint32_t got = 7, len = 4;
  // len is the 4-byte size of the time-out value that is read back.
  ASSERT_TRUE(pl::UsbGetPolicy(ifc, 0x86, pl::PipePolicy::TransferTimeoutMs, &len, &got));
  EXPECT_EQ(got, 0u);
  ASSERT_TRUE(pl::UsbSetPolicy(ifc, 0x86, pl::PipePolicy::TransferTimeoutMs, 4, &ms));
  ASSERT_TRUE(pl::UsbGetPolicy(ifc, 0x86, pl::PipePolicy::TransferTimeoutMs, &len, &got));
  EXPECT_EQ(got, 10000u);
  // Direction is checked; the unused OUT pipes take and drop data.
  std::uint8_t byte = 0;
  std::uint32_t n = 0;
  // Direction is enforced: a write to IN pipe 0x81 and a read from OUT pipe 0x02 both fail.
  EXPECT_FALSE(pl::UsbBulkWrite(ifc, 0x81, &byte, 1, &n));
  EXPECT_FALSE(pl::UsbBulkRead(ifc, 0x02, &byte, 1, &n));
  EXPECT_TRUE(pl::UsbBulkWrite(ifc, 0x02, &byte, 1, &n));
  EXPECT_EQ(n, 1u);
  // Resetting a known pipe succeeds; 0x83 is not one of the six pipes, so resetting it fails.
  EXPECT_TRUE(pl::UsbResetPipe(ifc, 0x86));
  EXPECT_FALSE(pl::UsbResetPipe(ifc, 0x83));
  // Descriptors: a device descriptor with the board's identity.
  std::uint8_t dd[18] = {};
  // Descriptor type 1 is the 18-byte device descriptor; bytes 8 and 9 hold the vendor id,
  // little-endian.
  ASSERT_TRUE(pl::UsbDescriptor(ifc, 1, 0, 0, dd, sizeof dd, &n));
  EXPECT_EQ(n, 18u);
  EXPECT_EQ(dd[8] | dd[9] << 8, KvTarlokBoardVendorId);
  std::uint8_t cfg[9] = {};
  // Bytes 2 and 3 of the configuration descriptor give the total length: three 9-byte descriptors
  // plus six 7-byte endpoint descriptors, 69 bytes.
  ASSERT_TRUE(pl::UsbDescriptor(ifc, 2, 0, 0, cfg, sizeof cfg, &n));
  EXPECT_EQ(cfg[2] | cfg[3] << 8, 9 + 9 + 9 + 6 * 7);
  pl::UsbClose(ifc);
  pl::HandleClose(file);
}

// --- controller core ----------------------------------------------------------------------

TEST(FirmwareImage, HasTheStatedFormAndMatchesTheLibraryList) {
  const std::vector<sim::ImageRecord>& image = sim::FirmwareImage();
  // The parsed image has 122 records holding 1891 bytes in all, with addresses running from 0x0000
  // to 0x07F7.
  ASSERT_EQ(image.size(), 122u);
  std::size_t bytes = 0;
  for (const sim::ImageRecord& r : image) bytes += r.bytes.size();
  EXPECT_EQ(bytes, 1891u);
  EXPECT_EQ(image.front().address, 0x0000);
  EXPECT_EQ(image.back().address, 0x07F7);
  // The raw list counts 123 lines: the 122 data records plus the HEX end-of-file record at index
  // 122. The loop stops at the empty entry that follows, ahead of the nullptr.
  std::size_t n = 0;
  while (KvTarlokFirmware[n] && KvTarlokFirmware[n][0]) ++n;
  EXPECT_EQ(n, 123u);
  EXPECT_STREQ(KvTarlokFirmware[122], ":00000001FF");
  EXPECT_STREQ(KvTarlokFirmware[123], "");
  EXPECT_EQ(KvTarlokFirmware[124], nullptr);
}

TEST_F(BusTest, ReleasingTheCpuOnTheImageBootsTheFirmware) {
  std::uint32_t node = bus_->AddBoard();
  Opened o = Open(node);
  const sim::Controller& ctl = *bus_->ControllerOf(node);
  // A freshly added board holds its CPU, and no firmware runs until an image is loaded and the CPU
  // released.
  EXPECT_TRUE(ctl.CpuHeld());
  EXPECT_FALSE(bus_->Firmware(node)->Running());
  LoadImage(o.ifc);
  EXPECT_FALSE(ctl.CpuHeld());
  EXPECT_TRUE(ctl.ImageMatches());
  EXPECT_TRUE(bus_->Firmware(node)->Running());
  EXPECT_TRUE(bus_->Violations(node).empty());
  // The log shows the load: CPU held, 122 records, CPU released.
  std::vector<pl::Transfer> loads = pl::rec::ControlWrites(node, 0xA0);
  ASSERT_EQ(loads.size(), 124u);
  EXPECT_EQ(loads.front().setup.value, 0xE600);
  EXPECT_EQ(loads.front().data, std::vector<std::uint8_t>{1});
  EXPECT_EQ(loads[122].setup.value, 0x07F7);
  EXPECT_EQ(loads.back().data, std::vector<std::uint8_t>{0});
  // Vendor IN 0xA0 reads RAM and CPUCS back.
  std::uint8_t back[3] = {};
  std::uint32_t got = 0;
  // Request type 0xC0 is the vendor IN form of 0xA0. It reads RAM back, and its first three bytes
  // equal the first image record.
  ASSERT_TRUE(pl::UsbControl(o.ifc, pl::SetupPacket{0xC0, 0xA0, 0x0000, 0, 3}, back, sizeof back, &got));
  EXPECT_EQ(std::vector<std::uint8_t>(back, back + 3), sim::FirmwareImage().front().bytes);
  ASSERT_TRUE(pl::UsbControl(o.ifc, pl::SetupPacket{0xC0, 0xA0, 0xE600, 0, 1}, back, 1, &got));
  EXPECT_EQ(back[0], 0);
  // Any other request stalls.
  EXPECT_FALSE(pl::UsbControl(o.ifc, pl::SetupPacket{0x40, 0xA1, 0, 0, 0}, nullptr, 0, &got));
  EXPECT_EQ(pl::LastError(), pl::kErrGenFailure);
  // Holding the CPU again stops the firmware; RAM is kept, so a release
  // boots it again.
  ASSERT_TRUE(Cpu(o.ifc, 1));
  EXPECT_FALSE(bus_->Firmware(node)->Running());
  ASSERT_TRUE(Cpu(o.ifc, 0));
  EXPECT_TRUE(bus_->Firmware(node)->Running());
  Close(o);
}

TEST(BusLoad, LoadRequestRules) {
  tarlok_test::ScopedVirtualClock clock;
  struct Case {
    const char* name;
    std::uint16_t address;
    std::uint16_t length;
    bool holdFirst;
    bool ok;
    std::size_t violations;
  };
  // RAM runs from 0x0000 to 0x3FFF: a 16-byte write at 0x3FF0 just fits, while one at 0x3FF8
  // crosses the end and is refused. A zero-length write passes at any address. A write while the
  // CPU runs succeeds but is still logged as a violation.
  const Case kCases[] = {
      {"ram_start", 0x0000, 16, true, true, 0},
      {"ram_end", 0x3FF0, 16, true, true, 0},
      {"past_end_of_ram", 0x3FF8, 16, true, false, 1},
      {"outside_ram", 0x8000, 4, true, false, 1},
      {"cpucs_two_bytes", 0xE600, 2, true, false, 1},
      {"length_zero_anywhere", 0x9000, 0, true, true, 0},
      {"while_cpu_runs", 0x0100, 4, false, true, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    sim::ScopedBus bus;
    std::uint32_t node = bus->AddBoard();
    Opened o = Open(node);
    // Open leaves a fresh board's CPU held, so it is released here first to test a write to a
    // running CPU.
    if (!c.holdFirst) {
      ASSERT_TRUE(Cpu(o.ifc, 0));
    }
    std::uint8_t data[16];
    std::memset(data, 0x5A, sizeof data);
    pl::SetupPacket s{0x40, 0xA0, c.address, 0, c.length};
    // got starts at 99 so the check sees that a refused request resets it to 0.
    std::uint32_t got = 99;
    EXPECT_EQ(pl::UsbControl(o.ifc, s, data, sizeof data, &got), c.ok);
    EXPECT_EQ(got, c.ok ? c.length : 0u);
    if (!c.ok) {
      EXPECT_EQ(pl::LastError(), pl::kErrGenFailure);
    }
    EXPECT_EQ(bus->Violations(node).size(), c.violations);
    bool written = c.ok && c.length > 0;
    const std::vector<std::uint8_t>& ram = bus->ControllerOf(node)->Ram();
    // RAM starts zeroed, and only a write that is accepted and non-empty stores 0x5A. The
    // past-the-end case leaves ram[0x3FF8] at 0, so a refused write stores nothing, not even
    // partially.
    if (c.address < ram.size()) {
      EXPECT_EQ(ram[c.address], written ? 0x5A : 0x00);
    }
    Close(o);
  }
}

TEST(BusLoad, WrongOrMissingImageLeavesTheBoardSilent) {
  tarlok_test::ScopedVirtualClock clock;
  struct Case {
    const char* name;
    bool load;
    bool spoil;
    bool acceptAny;
    bool boots;
  };
  const Case kCases[] = {
      {"no_load", false, false, false, false},
      {"one_byte_wrong", true, true, false, false},
      {"one_byte_wrong_accept_any", true, true, true, true},
      {"no_load_accept_any", false, false, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    sim::ScopedBus bus;
    sim::BoardConfig config;
    // acceptAnyImage lets a spoiled image boot, but the board still stays silent when nothing is
    // loaded.
    config.acceptAnyImage = c.acceptAny;
    std::uint32_t node = bus->AddBoard(config);
    Opened o = Open(node);
    ASSERT_TRUE(Cpu(o.ifc, 1));
    if (c.load) {
      for (const sim::ImageRecord& r : sim::FirmwareImage()) {
        std::vector<std::uint8_t> bytes = r.bytes;
        // Flips the low bit of the first byte of the last record, so the image no longer matches.
        if (c.spoil && r.address == 0x07F7) bytes[0] ^= 1;
        ASSERT_TRUE(LoadOut(o.ifc, r.address, bytes.data(), static_cast<std::uint16_t>(bytes.size())));
      }
    }
    ASSERT_TRUE(Cpu(o.ifc, 0));
    EXPECT_EQ(bus->Firmware(node)->Running(), c.boots);
    if (!c.boots) {
      // Nothing answers: a command write and a reply read each wait out their
      // 10 s time-out on the clock, then fail with 121.
      std::uint8_t cmd[] = {0x02};
      std::uint8_t reply[64];
      // n starts at 1 so the check sees a failed write reset it to 0.
      std::uint32_t n = 1;
      double t0 = pl::ActiveClock().Now();
      EXPECT_FALSE(pl::UsbBulkWrite(o.ifc, 0x01, cmd, 1, &n));
      EXPECT_EQ(pl::LastError(), pl::kErrSemTimeout);
      EXPECT_EQ(n, 0u);
      // The write waits out the 10 s time-out that Open set, and the read adds another 10 s,
      // giving 20 s in all.
      EXPECT_DOUBLE_EQ(pl::ActiveClock().Now() - t0, 10.0);
      EXPECT_FALSE(pl::UsbBulkRead(o.ifc, 0x81, reply, sizeof reply, &n));
      EXPECT_EQ(pl::LastError(), pl::kErrSemTimeout);
      EXPECT_DOUBLE_EQ(pl::ActiveClock().Now() - t0, 20.0);
    }
    Close(o);
  }
}

TEST_F(BusTest, UnusedInPipeTimesOutEvenWithFirmware) {
  std::uint32_t node = bus_->AddBoard();
  Opened o = Open(node);
  LoadImage(o.ifc);
  std::uint32_t ms = 250;
  // Pipe 0x88 is never fed by the firmware, so a 250 ms time-out elapses as exactly 0.25 s on the
  // virtual clock.
  ASSERT_TRUE(pl::UsbSetPolicy(o.ifc, 0x88, pl::PipePolicy::TransferTimeoutMs, 4, &ms));
  std::uint8_t buf[512];
  std::uint32_t n = 0;
  double t0 = pl::ActiveClock().Now();
  EXPECT_FALSE(pl::UsbBulkRead(o.ifc, 0x88, buf, sizeof buf, &n));
  EXPECT_EQ(pl::LastError(), pl::kErrSemTimeout);
  EXPECT_DOUBLE_EQ(pl::ActiveClock().Now() - t0, 0.25);
  Close(o);
}

// A read on a pipe whose time-out is 0 waits for ever; the virtual clock
// refuses such a wait instead of hanging the test.
TEST(BusDeathTest, WaitForEverAbortsUnderTheVirtualClock) {
  // The "threadsafe" death-test style runs the death statement in a freshly started copy of the
  // test binary.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement skips Open's policy setup, so pipe 0x81 keeps its default time-out of 0. With no
  // reply pending, the read could never end, and the expected message must contain "never end".
  EXPECT_DEATH(
      {
        tarlok_test::ScopedVirtualClock clock;
        sim::ScopedBus bus;
        std::uint32_t node = bus->AddBoard();
        Handle list = pl::DevListOpen(KvTarlokInterfaceGuid, kBoards);
        pl::IfaceRef iface{};
        char path[64];
        pl::DevInterfaceAt(list, pl::DevRef{node}, KvTarlokInterfaceGuid, 0, &iface);
        pl::DevInterfacePath(list, iface, path, sizeof path, nullptr);
        Handle ifc = pl::UsbOpen(pl::DevPathOpen(path));
        pl::UsbSelectAlt(ifc, 1);
        std::uint8_t buf[64];
        std::uint32_t n = 0;
        pl::UsbBulkRead(ifc, 0x81, buf, sizeof buf, &n);
      },
      "never end");
}

// --- recoveries ------------------------------------------------------------------------------

TEST_F(BusTest, PortResetReenumeratesAndKeepsTheController) {
  std::uint32_t node = bus_->AddBoard();
  Opened o = Open(node);
  LoadImage(o.ifc);
  ASSERT_TRUE(ChangeHub(node, pl::NodeChange::Restart));
  // Old handles are dead; the device is away for its re-enumeration delay.
  std::uint8_t buf[64];
  std::uint32_t n = 0;
  EXPECT_FALSE(pl::UsbBulkRead(o.ifc, 0x81, buf, sizeof buf, &n));
  EXPECT_EQ(pl::LastError(), pl::kErrDeviceGone);
  EXPECT_FALSE(bus_->Present(node));
  Close(o);
  // After 1.1 s the device is still away, and after another 0.1 s it is back, so the
  // re-enumeration delay lies between 1.1 and 1.2 s.
  clock_.clock().Advance(1.1);
  EXPECT_FALSE(bus_->Present(node));
  // While the device is away, even the path it used before cannot be opened.
  EXPECT_EQ(pl::DevPathOpen(bus_->PathOf(node).c_str()), pl::kBadHandle);
  clock_.clock().Advance(0.1);
  EXPECT_TRUE(bus_->Present(node));
  // Back with alternate setting 0 and time-outs 0; CPU and RAM as they were.
  EXPECT_EQ(bus_->CurrentAlt(node), 0);
  EXPECT_EQ(bus_->PipeTimeoutMs(node, 0x81), 0u);
  EXPECT_FALSE(bus_->ControllerOf(node)->CpuHeld());
  EXPECT_TRUE(bus_->ControllerOf(node)->ImageMatches());
  EXPECT_TRUE(bus_->Firmware(node)->Running());
  EXPECT_EQ(bus_->Detachments(node), 1u);
}

TEST_F(BusTest, PowerCycleLosesTheFirmwareAndHubRestartTouchesAllItsDevices) {
  std::uint32_t hub = bus_->AddHub();
  sim::BoardConfig config;
  // Boards a and b share one added hub, while other gets a hub of its own. Disabling a's port
  // therefore takes b down too.
  config.hub = static_cast<int>(hub);
  std::uint32_t a = bus_->AddBoard(config);
  config.revision = 1;
  std::uint32_t b = bus_->AddBoard(config);
  std::uint32_t other = bus_->AddBoard();
  Opened o = Open(a);
  LoadImage(o.ifc);
  Close(o);
  ASSERT_TRUE(ChangeHub(a, pl::NodeChange::Disable));
  EXPECT_FALSE(bus_->Present(a));
  EXPECT_FALSE(bus_->Present(b));
  EXPECT_TRUE(bus_->Present(other));
  clock_.clock().Advance(30);
  // A disabled port stays off however long the clock runs; only an Enable brings it back.
  EXPECT_FALSE(bus_->Present(a)) << "a disabled port stays off";
  ASSERT_TRUE(ChangeHub(a, pl::NodeChange::Enable));
  clock_.clock().Advance(1.2);
  EXPECT_TRUE(bus_->Present(a));
  EXPECT_TRUE(bus_->Present(b));
  const sim::Controller& ctl = *bus_->ControllerOf(a);
  // A power cycle holds the CPU again and clears RAM, so the image must be loaded once more.
  EXPECT_TRUE(ctl.CpuHeld());
  EXPECT_FALSE(ctl.RamLoaded());
  EXPECT_FALSE(bus_->Firmware(a)->Running());
  EXPECT_EQ(bus_->Detachments(other), 0u);
}

TEST_F(BusTest, UnpluggedDeviceIsGoneUntilPluggedInAndReenumerated) {
  std::uint32_t node = bus_->AddBoard();
  // Shortens the re-enumeration delay to 0.5 s for this test.
  bus_->SetReenumDelay(0.5);
  Opened o = Open(node);
  LoadImage(o.ifc);
  bus_->Detach(node);
  EXPECT_FALSE(pl::UsbSelectAlt(o.ifc, 1));
  EXPECT_EQ(pl::LastError(), pl::kErrDeviceGone);
  Close(o);
  clock_.clock().Advance(10);
  EXPECT_FALSE(bus_->Present(node));
  // Attach alone is not enough: the device appears only after the delay has passed on the clock.
  bus_->Attach(node);
  EXPECT_FALSE(bus_->Present(node));
  clock_.clock().Advance(0.5);
  EXPECT_TRUE(bus_->Present(node));
  // Like a power cycle, unplugging leaves the CPU held, but the instance id keeps the same serial
  // suffix.
  EXPECT_TRUE(bus_->ControllerOf(node)->CpuHeld());
  EXPECT_EQ(bus_->InstanceIdOf(node).substr(bus_->InstanceIdOf(node).size() - 7), "SIM0001");
}

TEST_F(BusTest, StateChangeNeedsAChosenChange) {
  std::uint32_t node = bus_->AddBoard();
  Handle hubs = pl::DevListOpen(pl::kUsbHubClass, pl::kPresent);
  pl::DevRef hub{bus_->HubOf(node)};
  // Running a change before any DevSetChange fails with invalid parameter.
  EXPECT_FALSE(pl::DevRunChange(hubs, hub));
  EXPECT_EQ(pl::LastError(), pl::kErrInvalidParam);
  // A node that is not in the list is refused too.
  EXPECT_FALSE(pl::DevSetChange(hubs, pl::DevRef{node}, pl::NodeChange::Restart));
  pl::DevListClose(hubs);
  // None of the refused calls ran a change, so the board is still present.
  EXPECT_TRUE(bus_->Present(node));
}

}  // namespace
