// Tests of the USB layer's own rules, over a small fake back end: handles
// (null, invalid, released, of the wrong kind), the buffer rules, the count of
// open handles, the call log and its helpers, and every fault action.
#include "platform/usb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "device/kvtarlok_identity.h"
#include "platform/usb_backend.h"
#include "platform/usb_faults.h"
#include "platform/usb_recorder.h"
#include "tests/support/test_support.h"

namespace {

using pl::Handle;
// The one node every device lookup of the fake answers with. The node_match case asks about kNode
// + 1 to show that a rule bound to another node leaves this one alone.
constexpr std::uint32_t kNode = 7;

// One device at node 7 with path "fake:0". Reads fill the buffer with 0, 1,
// 2, ...; writes and control OUT data are kept.
class FakeBackend final : public pl::Backend {
 public:
  const char* Name() const override { return "fake"; }
  // Each list, file and interface gets the next value of one shared counter, so no two back-end
  // objects ever share an id within one fake.
  std::uint32_t ListOpen(const pl::ClassKey&, unsigned, pl::BackendId* list) override {
    *list = ++ids_;
    return pl::kOk;
  }
  // Exactly one device, at index 0; index 1 answers kErrNoMoreItems, which ends an enumeration
  // after one entry.
  std::uint32_t ListAt(pl::BackendId, std::uint32_t index, std::uint32_t* node) override {
    if (index > 0) return pl::kErrNoMoreItems;
    *node = kNode;
    return pl::kOk;
  }
  void ListClose(pl::BackendId) override {}
  // A multi-string: one 30-character id followed by two NULs, 32 bytes in all.
  // TextBufferRulesAndOptionalEntries relies on that size for the needed length and the buffer
  // limit.
  std::uint32_t HardwareIds(pl::BackendId, std::uint32_t, std::string* ids) override {
    *ids = std::string("USB\\VID_0001&PID_0002&REV_0003") + '\0' + '\0';
    return pl::kOk;
  }
  std::uint32_t InstanceId(pl::BackendId, std::uint32_t, std::string* id) override {
    *id = "FAKE\\0";
    return pl::kOk;
  }
  std::uint32_t InterfaceAt(pl::BackendId, std::uint32_t, const pl::ClassKey&, std::uint32_t) override {
    return pl::kOk;
  }
  std::uint32_t InterfacePath(pl::BackendId, std::uint32_t, std::uint32_t, std::string* path) override {
    *path = "fake:0";
    return pl::kOk;
  }
  std::uint32_t FindByInstanceId(pl::BackendId, const char*, std::uint32_t* node) override {
    *node = kNode;
    return pl::kOk;
  }
  std::uint32_t NodeParent(std::uint32_t, std::uint32_t* parent) override {
    *parent = 1;
    return pl::kOk;
  }
  std::uint32_t NodeInstanceId(std::uint32_t, std::string* id) override {
    *id = "FAKE\\HUB";
    return pl::kOk;
  }
  std::uint32_t SetChange(pl::BackendId, std::uint32_t, pl::NodeChange) override { return pl::kOk; }
  // Counts only the changes that reached the back end. The state_change_kind_match case expects 1
  // because the layer's fault rule stops the Disable run before it gets here.
  std::uint32_t RunChange(pl::BackendId, std::uint32_t) override {
    ++changesRun;
    return pl::kOk;
  }
  // Only the path "fake:0" opens; any other path fails with kErrFileNotFound. The device node
  // comes back with the file id.
  std::uint32_t PathOpen(const char* path, pl::BackendId* file, std::uint32_t* node) override {
    if (std::strcmp(path, "fake:0") != 0) return pl::kErrFileNotFound;
    *file = ++ids_;
    *node = kNode;
    return pl::kOk;
  }
  void FileClose(pl::BackendId) override {}
  std::uint32_t UsbOpen(pl::BackendId, pl::BackendId* ifc) override {
    *ifc = ++ids_;
    return pl::kOk;
  }
  void UsbClose(pl::BackendId) override {}
  std::uint32_t SelectAlt(pl::BackendId, std::uint8_t) override { return pl::kOk; }
  // Answers every index with a 64-byte bulk pipe built from that index, so a pipe walk never meets
  // an end.
  std::uint32_t PipeAt(pl::BackendId, std::uint8_t, std::uint8_t index, pl::PipeInfo* out) override {
    *out = pl::PipeInfo{pl::kPipeBulk, index, 64, 0};
    return pl::kOk;
  }
  // SetTimeout and GetTimeout share timeoutMs, so a timeout set through the layer is the one read
  // back.
  std::uint32_t SetTimeout(pl::BackendId, std::uint8_t, std::uint32_t ms) override {
    timeoutMs = ms;
    return pl::kOk;
  }
  std::uint32_t GetTimeout(pl::BackendId, std::uint8_t, std::uint32_t* ms) override {
    *ms = timeoutMs;
    return pl::kOk;
  }
  // Fills byte i with i and reports the full length moved. A 3-byte read therefore logs {0, 1, 2},
  // and a corrupt rule's change shows up against a known value.
  std::uint32_t BulkRead(pl::BackendId, std::uint8_t, std::uint8_t* buf, std::uint32_t len,
                         std::uint32_t* moved) override {
    for (std::uint32_t i = 0; i < len; ++i) buf[i] = static_cast<std::uint8_t>(i);
    *moved = len;
    return pl::kOk;
  }
  // Keeps only the last write; each call replaces the previous bytes. Tests read this to see what
  // really crossed after a short or corrupt rule acted.
  std::uint32_t BulkWrite(pl::BackendId, std::uint8_t, const std::uint8_t* buf, std::uint32_t len,
                          std::uint32_t* moved) override {
    received.assign(buf, buf + len);
    *moved = len;
    return pl::kOk;
  }
  // Bit 0x80 of requestType marks a device-to-host request, so only OUT data is kept. The moved
  // count is the setup length in both directions.
  std::uint32_t Control(pl::BackendId, const pl::SetupPacket& setup, std::uint8_t* buf,
                        std::uint32_t* moved) override {
    if (!(setup.requestType & 0x80)) received.assign(buf, buf + setup.length);
    *moved = setup.length;
    return pl::kOk;
  }

  // The pipe time-out in milliseconds. Its 10000 default is why
  // read_timeout_waits_the_pipe_time_out expects the clock to move from 1000 to 1010.
  std::uint32_t timeoutMs = 10000;
  // Holds the bytes of the latest bulk write or OUT control stage.
  std::vector<std::uint8_t> received;
  int changesRun = 0;

 private:
  // Pre-incremented before use, so the first id handed out is 1.
  pl::BackendId ids_ = 0;
};

// The constructor empties the call log and the fault rules and then installs the fake. The
// destructor installs the null back end, which drops any handle a test left open.
class UsbTest : public ::testing::Test {
 protected:
  UsbTest() {
    pl::rec::Clear();
    pl::fault::Clear();
    pl::InstallBackend(&fake_);
  }
  ~UsbTest() override { pl::InstallBackend(nullptr); }

  // Opens in the order list, file, interface, because the interface is opened from the file
  // handle. The asserts come after all three calls, and a failure returns only from this helper. A
  // list or file failure is kBadHandle, an interface failure kNoHandle.
  void OpenDevice() {
    list_ = pl::DevListOpen(KvTarlokInterfaceGuid, pl::kPresent | pl::kInterfaceClass);
    file_ = pl::DevPathOpen("fake:0");
    ifc_ = pl::UsbOpen(file_);
    ASSERT_NE(list_, pl::kBadHandle);
    ASSERT_NE(file_, pl::kBadHandle);
    ASSERT_NE(ifc_, pl::kNoHandle);
  }

  // Virtual time starting at 1000 s. Time-outs and delays advance it instead of sleeping, so cases
  // can check exact times.
  tarlok_test::ScopedVirtualClock clock_{1000.0};
  FakeBackend fake_;
  // Each handle starts at its opener's failure value until OpenDevice sets it.
  Handle list_ = pl::kBadHandle, file_ = pl::kBadHandle, ifc_ = pl::kNoHandle;
};

// --- handles ------------------------------------------------------------------------

// Every call that takes a handle, applied to a handle h.
struct HandleCall {
  const char* name;
  // Returns the call's result. A refused handle must give false.
  std::function<bool(Handle)> call;
};

// Order matters: the first nine entries take lists, and HandleClose and UsbOpen take files, as the
// refusal test assumes. The static buffers let the lambdas capture nothing.
std::vector<HandleCall> HandleCalls() {
  static std::uint8_t buf[64];
  static char text[64];
  return {
      {"DevListAt", [](Handle h) { pl::DevRef d{}; return pl::DevListAt(h, 0, &d); }},
      {"DevListClose", [](Handle h) { return pl::DevListClose(h); }},
      {"DevHardwareIds", [](Handle h) { return pl::DevHardwareIds(h, {kNode}, text, sizeof text, nullptr); }},
      {"DevInstanceId", [](Handle h) { return pl::DevInstanceId(h, {kNode}, text, sizeof text, nullptr); }},
      {"DevInterfaceAt",
       [](Handle h) { pl::IfaceRef i{}; return pl::DevInterfaceAt(h, {kNode}, KvTarlokInterfaceGuid, 0, &i); }},
      {"DevInterfacePath", [](Handle h) { return pl::DevInterfacePath(h, {kNode, 0}, text, sizeof text, nullptr); }},
      {"DevFindByInstanceId", [](Handle h) { pl::DevRef d{}; return pl::DevFindByInstanceId(h, "X", &d); }},
      {"DevSetChange", [](Handle h) { return pl::DevSetChange(h, {kNode}, pl::NodeChange::Restart); }},
      {"DevRunChange", [](Handle h) { return pl::DevRunChange(h, {kNode}); }},
      {"HandleClose", [](Handle h) { return pl::HandleClose(h); }},
      {"UsbOpen", [](Handle h) { return pl::UsbOpen(h) != pl::kNoHandle; }},
      {"UsbClose", [](Handle h) { return pl::UsbClose(h); }},
      {"UsbSelectAlt", [](Handle h) { return pl::UsbSelectAlt(h, 1); }},
      {"UsbPipeAt", [](Handle h) { pl::PipeInfo p{}; return pl::UsbPipeAt(h, 1, 0, &p); }},
      {"UsbSetPolicy",
       [](Handle h) {
         std::uint32_t v = 1;
         // A size of 4 matches the 32-bit value, so only the handle can make this call fail.
         return pl::UsbSetPolicy(h, 0x81, pl::PipePolicy::TransferTimeoutMs, 4, &v);
       }},
      {"UsbGetPolicy",
       [](Handle h) {
         std::uint32_t v = 0, n = 4;
         return pl::UsbGetPolicy(h, 0x81, pl::PipePolicy::TransferTimeoutMs, &n, &v);
       }},
      {"UsbBulkRead",
       [](Handle h) {
         // Preset to 9 so the check below proves a refused call zeroes the count.
         std::uint32_t n = 9;
         bool ok = pl::UsbBulkRead(h, 0x81, buf, sizeof buf, &n);
         EXPECT_EQ(n, 0u);
         return ok;
       }},
      {"UsbBulkWrite",
       [](Handle h) {
         std::uint32_t n = 9;
         bool ok = pl::UsbBulkWrite(h, 0x01, buf, 3, &n);
         EXPECT_EQ(n, 0u);
         return ok;
       }},
      {"UsbControl",
       [](Handle h) {
         std::uint32_t n = 9;
         // The last setup field is the one-byte data-stage length, matching the one-byte buffer
         // passed.
         bool ok = pl::UsbControl(h, pl::SetupPacket{0x40, 0xA0, 0, 0, 1}, buf, 1, &n);
         EXPECT_EQ(n, 0u);
         return ok;
       }},
      {"UsbDescriptor", [](Handle h) { std::uint32_t n; return pl::UsbDescriptor(h, 1, 0, 0, buf, 18, &n); }},
      {"UsbAbort", [](Handle h) { return pl::UsbAbort(h, 0x81); }},
      {"UsbFlush", [](Handle h) { return pl::UsbFlush(h, 0x81); }},
      {"UsbResetPipe", [](Handle h) { return pl::UsbResetPipe(h, 0x81); }},
  };
}

// Every handle call must fail with kErrInvalidHandle for null, bad, released, wrong-kind and
// never-issued handles. The open count of 3 afterwards shows no refused UsbOpen or close changed
// the table.
TEST_F(UsbTest, EveryCallRefusesNullInvalidReleasedAndForeignHandles) {
  OpenDevice();
  // Opened and closed at once, so this handle value now names nothing.
  Handle releasedList = pl::DevListOpen(KvTarlokInterfaceGuid, pl::kPresent);
  pl::DevListClose(releasedList);
  Handle releasedIfc = pl::UsbOpen(file_);
  pl::UsbClose(releasedIfc);
  // Matches the order of HandleCalls; moving an entry there shifts which released handle each call
  // gets.
  const std::size_t kListCalls = 9;  // the first nine calls take lists
  std::vector<HandleCall> calls = HandleCalls();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    bool takesList = i < kListCalls;
    // name is a const char*, so each side is made a std::string to compare text, not pointers.
    bool takesFile = calls[i].name == std::string("HandleClose") || calls[i].name == std::string("UsbOpen");
    Handle released = takesList ? releasedList : releasedIfc;
    // A handle of another kind: a file for list and interface calls, an
    // interface for file calls.
    Handle wrongKind = takesFile ? ifc_ : file_;
    // The value 12345 was never issued by the handle table.
    for (Handle h : {pl::kNoHandle, pl::kBadHandle, released, wrongKind, Handle{12345}}) {
      // Reset first so the check shows that this call itself set the error.
      pl::SetLastError(pl::kOk);
      EXPECT_FALSE(calls[i].call(h)) << calls[i].name << " handle " << h;
      EXPECT_EQ(pl::LastError(), pl::kErrInvalidHandle) << calls[i].name << " handle " << h;
    }
  }
  // The three fixture handles remain; the released list and interface were not counted again.
  EXPECT_EQ(pl::OpenHandleCount(), 3);
  EXPECT_TRUE(pl::UsbClose(ifc_));
  EXPECT_TRUE(pl::HandleClose(file_));
  EXPECT_TRUE(pl::DevListClose(list_));
  EXPECT_EQ(pl::OpenHandleCount(), 0);
}

TEST_F(UsbTest, TextBufferRulesAndOptionalEntries) {
  OpenDevice();
  std::uint32_t need = 0;
  EXPECT_FALSE(pl::DevHardwareIds(list_, {kNode}, nullptr, 0, &need));
  EXPECT_EQ(pl::LastError(), pl::kErrInsufficientBuffer);
  // A null buffer of size 0 asks only for the length: the fake's 30 characters plus both NULs.
  EXPECT_EQ(need, 32u);  // 30 characters and two NULs
  char buf[32];
  std::memset(buf, 'x', sizeof buf);
  // One byte short: the call fails and the buffer keeps its 'x' bytes.
  EXPECT_FALSE(pl::DevHardwareIds(list_, {kNode}, buf, 31, &need));
  EXPECT_EQ(buf[0], 'x') << "nothing is written when the text does not fit";
  EXPECT_TRUE(pl::DevHardwareIds(list_, {kNode}, buf, 32, &need));
  EXPECT_EQ(std::string(buf, 32), std::string("USB\\VID_0001&PID_0002&REV_0003") + '\0' + '\0');
  // A back end without descriptors answers "not supported".
  std::uint8_t d[18];
  // Preset so the check shows a failed descriptor request zeroes the count.
  std::uint32_t n = 5;
  EXPECT_FALSE(pl::UsbDescriptor(ifc_, 1, 0, 0, d, sizeof d, &n));
  EXPECT_EQ(pl::LastError(), pl::kErrGenFailure);
  EXPECT_EQ(n, 0u);
  // A policy value of the wrong size, a control data stage larger than the
  // buffer, a null transfer buffer: invalid parameters, nothing forwarded.
  std::uint16_t small = 1;
  // The timeout policy takes 4 bytes; a 2-byte value is refused before reaching the back end.
  EXPECT_FALSE(pl::UsbSetPolicy(ifc_, 0x81, pl::PipePolicy::TransferTimeoutMs, 2, &small));
  EXPECT_EQ(pl::LastError(), pl::kErrInvalidParam);
  // A setup length of 16 over an 8-byte buffer is rejected as an invalid parameter.
  EXPECT_FALSE(pl::UsbControl(ifc_, pl::SetupPacket{0x40, 0xA0, 0, 0, 16}, d, 8, &n));
  EXPECT_EQ(pl::LastError(), pl::kErrInvalidParam);
  EXPECT_FALSE(pl::UsbBulkRead(ifc_, 0x81, nullptr, 8, &n));
  EXPECT_EQ(pl::LastError(), pl::kErrInvalidParam);
  pl::UsbClose(ifc_);
  pl::HandleClose(file_);
  pl::DevListClose(list_);
}

TEST_F(UsbTest, InstallingABackendDropsTheHandlesOfTheOldOne) {
  OpenDevice();
  EXPECT_EQ(pl::OpenHandleCount(), 3);
  // Swapping back ends empties the handle table, so the old interface below is refused even though
  // nothing closed it.
  pl::InstallBackend(nullptr);
  EXPECT_EQ(pl::OpenHandleCount(), 0);
  EXPECT_FALSE(pl::UsbSelectAlt(ifc_, 1));
  EXPECT_EQ(pl::LastError(), pl::kErrInvalidHandle);
  // The null back end lists nothing and opens nothing.
  Handle list = pl::DevListOpen(KvTarlokInterfaceGuid, pl::kPresent | pl::kInterfaceClass);
  pl::DevRef dev{};
  // The null back end still gives a list handle, but index 0 is already past its end.
  EXPECT_FALSE(pl::DevListAt(list, 0, &dev));
  EXPECT_EQ(pl::LastError(), pl::kErrNoMoreItems);
  pl::DevListClose(list);
  EXPECT_EQ(pl::DevPathOpen("fake:0"), pl::kBadHandle);
  EXPECT_EQ(pl::LastError(), pl::kErrFileNotFound);
}

// --- call log ----------------------------------------------------------------------------

TEST_F(UsbTest, LogsEveryCallWithWhatItMoved) {
  OpenDevice();
  const std::uint8_t cmd[] = {0x06, 0x01};
  std::uint8_t reply[8];
  std::uint32_t n = 0;
  ASSERT_TRUE(pl::UsbBulkWrite(ifc_, 0x01, cmd, 2, &n));
  ASSERT_TRUE(pl::UsbBulkRead(ifc_, 0x81, reply, 3, &n));
  std::uint8_t cpu = 1;
  ASSERT_TRUE(pl::UsbControl(ifc_, pl::SetupPacket{0x40, 0xA0, 0xE600, 0, 1}, &cpu, 1, &n));
  // Logged as sleeps and moves virtual time to 1000.5, the start time checked for the later packet
  // read.
  pl::SleepMs(500);
  pl::SleepMs(0);
  // From here, reads on endpoint 0x86 keep only 4 payload bytes in the log, while the moved count
  // stays exact.
  pl::rec::SetPayloadLimit(0x86, 4);
  std::uint8_t packet[64];
  ASSERT_TRUE(pl::UsbBulkRead(ifc_, 0x86, packet, sizeof packet, &n));

  // One write went out, so one command is logged.
  std::vector<pl::Transfer> cmds = pl::rec::Commands(kNode);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].data, (std::vector<std::uint8_t>{0x06, 0x01}));
  // Only one reply, though two bulk reads ran; the 0x86 packet read is not counted here.
  std::vector<pl::Transfer> replies = pl::rec::Replies(kNode);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].data, (std::vector<std::uint8_t>{0, 1, 2}));
  EXPECT_EQ(replies[0].asked, 3u);
  // Filtered by request 0xA0, so the 0xE600 value of that control write is checked.
  std::vector<pl::Transfer> loads = pl::rec::ControlWrites(kNode, 0xA0);
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].setup.value, 0xE600);
  EXPECT_EQ(pl::rec::Sleeps(), (std::vector<int>{500, 0}));
  // Both bulk reads, in call order; the second is the 0x86 packet read.
  std::vector<pl::Transfer> packets = pl::rec::OfCall(pl::Call::UsbBulkRead);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[1].moved, 64u) << "the count stays exact under a payload limit";
  EXPECT_EQ(packets[1].data.size(), 4u);
  // In call order, each with its clock times.
  const std::vector<pl::Transfer>& all = pl::rec::All();
  // Sequence numbers rise by one with no gaps across every kind of call, sleeps included.
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_EQ(all[i].seq, all[i - 1].seq + 1);
  // The constructor emptied the log, so the first entry is OpenDevice's list open.
  EXPECT_EQ(all.front().call, pl::Call::DevListOpen);
  EXPECT_DOUBLE_EQ(packets[1].start, 1000.5);
  pl::rec::Clear();
  EXPECT_TRUE(pl::rec::All().empty());
  pl::UsbClose(ifc_);
  pl::HandleClose(file_);
  pl::DevListClose(list_);
}

// --- fault rules ----------------------------------------------------------------------------

struct FaultCase {
  const char* name;
  pl::fault::Rule rule;
  // Runs the calls under the rule; the fixture is open and the clock at 1000.
  std::function<void(Handle ifc, FakeBackend& fake)> check;
  // Whether the rule must have fired. The case test compares this with Fired(index) > 0.
  bool acts = true;
};

// Sets only the call and action; each case then narrows the match or adds counts on top of the
// Rule defaults.
pl::fault::Rule Rule(pl::Call call, pl::fault::Action action) {
  pl::fault::Rule r;
  r.match.call = call;
  r.action = action;
  return r;
}

std::vector<FaultCase> FaultCases() {
  using pl::fault::Action;
  std::vector<FaultCase> cases;
  {
    // Reads on 0x81 come back cut to 7 bytes. The second read moves all 8 because a rule acts once
    // unless times says otherwise.
    pl::fault::Rule r = Rule(pl::Call::UsbBulkRead, Action::Short);
    r.match.ep = 0x81;
    r.bytes = 7;
    cases.push_back({"short_reply", r, [](Handle ifc, FakeBackend&) {
                       std::uint8_t b[8];
                       std::uint32_t n = 0;
                       EXPECT_TRUE(pl::UsbBulkRead(ifc, 0x81, b, 8, &n));
                       EXPECT_EQ(n, 7u);
                       EXPECT_TRUE(pl::UsbBulkRead(ifc, 0x81, b, 8, &n)) << "acts once by default";
                       EXPECT_EQ(n, 8u);
                     }});
  }
  {
    // The same rule as short_reply, but the read goes to 0x86, so the rule must not fire.
    pl::fault::Rule r = Rule(pl::Call::UsbBulkRead, Action::Short);
    r.match.ep = 0x81;
    r.bytes = 7;
    cases.push_back({"rule_of_other_endpoint_does_not_act", r, [](Handle ifc, FakeBackend&) {
                       std::uint8_t b[8];
                       std::uint32_t n = 0;
                       EXPECT_TRUE(pl::UsbBulkRead(ifc, 0x86, b, 8, &n));
                       EXPECT_EQ(n, 8u);
                     },
                     false});
  }
  {
    // The fake must receive only the first 2 bytes, which shows the cut reaches the back end and
    // is not only reported.
    pl::fault::Rule r = Rule(pl::Call::UsbBulkWrite, Action::Short);
    r.bytes = 2;
    cases.push_back({"short_write", r, [](Handle ifc, FakeBackend& fake) {
                       const std::uint8_t m[] = {0x10, 2, 0x13};
                       std::uint32_t n = 0;
                       EXPECT_TRUE(pl::UsbBulkWrite(ifc, 0x01, m, 3, &n));
                       EXPECT_EQ(n, 2u);
                       EXPECT_EQ(fake.received, (std::vector<std::uint8_t>{0x10, 2}));
                     }});
  }
  {
    // A timeout waits the pipe's own time-out, the fake's 10000 ms, so the clock goes from 1000 to
    // 1010 and the count is zeroed.
    pl::fault::Rule r = Rule(pl::Call::UsbBulkRead, Action::Timeout);
    r.match.ep = 0x86;
    cases.push_back({"read_timeout_waits_the_pipe_time_out", r, [](Handle ifc, FakeBackend&) {
                       std::uint8_t b[8];
                       std::uint32_t n = 5;
                       EXPECT_FALSE(pl::UsbBulkRead(ifc, 0x86, b, 8, &n));
                       EXPECT_EQ(pl::LastError(), pl::kErrSemTimeout);
                       EXPECT_EQ(n, 0u);
                       EXPECT_DOUBLE_EQ(pl::ActiveClock().Now(), 1010.0);
                     }});
  }
  // A control timeout waits 5 s whatever the pipe time-out is: 1000 becomes 1005.
  cases.push_back({"control_timeout_is_5_s", Rule(pl::Call::UsbControl, Action::Timeout),
                   [](Handle ifc, FakeBackend&) {
                     std::uint8_t b = 0;
                     std::uint32_t n = 0;
                     EXPECT_FALSE(pl::UsbControl(ifc, pl::SetupPacket{0x40, 0xA0, 0, 0, 1}, &b, 1, &n));
                     EXPECT_EQ(pl::LastError(), pl::kErrSemTimeout);
                     EXPECT_DOUBLE_EQ(pl::ActiveClock().Now(), 1005.0);
                   }});
  {
    // XOR 0xF0 on byte 1 of the reply: the fake's 1 becomes 0xF1, while byte 2 keeps its value 2.
    pl::fault::Rule r = Rule(pl::Call::UsbBulkRead, Action::Corrupt);
    r.offset = 1;
    r.xorMask = 0xF0;
    cases.push_back({"corrupt_read", r, [](Handle ifc, FakeBackend&) {
                       std::uint8_t b[4];
                       std::uint32_t n = 0;
                       EXPECT_TRUE(pl::UsbBulkRead(ifc, 0x86, b, 4, &n));
                       EXPECT_EQ(b[1], 0xF1);
                       EXPECT_EQ(b[2], 2);
                     }});
  }
  {
    // The device receives 0x14 ^ 0x01 = 0x15, while the caller's array still holds 0x14, so the
    // layer corrupts a copy.
    pl::fault::Rule r = Rule(pl::Call::UsbBulkWrite, Action::Corrupt);
    r.offset = 0;
    r.xorMask = 0x01;
    cases.push_back({"corrupt_write_leaves_the_callers_bytes", r, [](Handle ifc, FakeBackend& fake) {
                       const std::uint8_t m[] = {0x14, 0x00};
                       std::uint32_t n = 0;
                       EXPECT_TRUE(pl::UsbBulkWrite(ifc, 0x01, m, 2, &n));
                       EXPECT_EQ(fake.received, (std::vector<std::uint8_t>{0x15, 0x00}));
                       EXPECT_EQ(m[0], 0x14);
                     }});
  }
  {
    // The call still succeeds in full, after the clock moves 2.5 s to 1002.5.
    pl::fault::Rule r = Rule(pl::Call::UsbBulkRead, Action::Delay);
    r.seconds = 2.5;
    cases.push_back({"delay", r, [](Handle ifc, FakeBackend&) {
                       std::uint8_t b[4];
                       std::uint32_t n = 0;
                       EXPECT_TRUE(pl::UsbBulkRead(ifc, 0x81, b, 4, &n));
                       EXPECT_EQ(n, 4u);
                       EXPECT_DOUBLE_EQ(pl::ActiveClock().Now(), 1002.5);
                     }});
  }
  {
    // Skips the first matching write, then fails the next two; the fourth passes, giving true,
    // false, false, true.
    pl::fault::Rule r = Rule(pl::Call::UsbBulkWrite, Action::Fail);
    r.error = pl::kErrGenFailure;
    r.skip = 1;
    r.times = 2;
    cases.push_back({"skip_one_then_fail_two", r, [](Handle ifc, FakeBackend&) {
                       const std::uint8_t m[] = {0x02};
                       std::uint32_t n = 0;
                       std::vector<bool> results;
                       for (int i = 0; i < 4; ++i) results.push_back(pl::UsbBulkWrite(ifc, 0x01, m, 1, &n));
                       EXPECT_EQ(results, (std::vector<bool>{true, false, false, true}));
                     }});
  }
  {
    // Matches on the first byte of the written data. times = -1 lets the rule act on every match,
    // so both 0x02 writes fail while 0x06 passes.
    pl::fault::Rule r = Rule(pl::Call::UsbBulkWrite, Action::Fail);
    r.match.opcode = 0x02;
    r.times = -1;
    cases.push_back({"opcode_match", r, [](Handle ifc, FakeBackend&) {
                       const std::uint8_t status[] = {0x02}, cfg[] = {0x06, 1};
                       std::uint32_t n = 0;
                       EXPECT_TRUE(pl::UsbBulkWrite(ifc, 0x01, cfg, 2, &n));
                       EXPECT_FALSE(pl::UsbBulkWrite(ifc, 0x01, status, 1, &n));
                       EXPECT_FALSE(pl::UsbBulkWrite(ifc, 0x01, status, 1, &n));
                       EXPECT_EQ(pl::LastError(), pl::kErrGenFailure);
                     }});
  }
  {
    // Both the request and the value must match: the 0xA0 request with value 0 passes, and only
    // the 0xE600 one fails.
    pl::fault::Rule r = Rule(pl::Call::UsbControl, Action::Fail);
    r.match.request = 0xA0;
    r.match.value = 0xE600;
    cases.push_back({"control_request_and_value_match", r, [](Handle ifc, FakeBackend&) {
                       std::uint8_t b = 0;
                       std::uint32_t n = 0;
                       EXPECT_TRUE(pl::UsbControl(ifc, pl::SetupPacket{0x40, 0xA0, 0x0000, 0, 1}, &b, 1, &n));
                       EXPECT_FALSE(pl::UsbControl(ifc, pl::SetupPacket{0x40, 0xA0, 0xE600, 0, 1}, &b, 1, &n));
                     }});
  }
  {
    // Matches the change kind that DevSetChange recorded, so the Restart run passes and the
    // Disable run fails with the chosen error.
    pl::fault::Rule r = Rule(pl::Call::DevRunChange, Action::Fail);
    r.match.change = pl::NodeChange::Disable;
    r.error = pl::kErrInstallerFailed;
    cases.push_back({"state_change_kind_match", r, [](Handle, FakeBackend& fake) {
                       // A separate hub-class list that this case closes itself, keeping the final
                       // open count at zero.
                       Handle hubs = pl::DevListOpen(pl::kUsbHubClass, pl::kPresent);
                       EXPECT_TRUE(pl::DevSetChange(hubs, {kNode}, pl::NodeChange::Restart));
                       EXPECT_TRUE(pl::DevRunChange(hubs, {kNode}));
                       EXPECT_TRUE(pl::DevSetChange(hubs, {kNode}, pl::NodeChange::Disable));
                       EXPECT_FALSE(pl::DevRunChange(hubs, {kNode}));
                       EXPECT_EQ(pl::LastError(), pl::kErrInstallerFailed);
                       EXPECT_EQ(fake.changesRun, 1);
                       pl::DevListClose(hubs);
                     }});
  }
  {
    // The chosen error comes back with kBadHandle, and no handle is added.
    pl::fault::Rule r = Rule(pl::Call::DevPathOpen, Action::Fail);
    r.error = pl::kErrAccessDenied;
    cases.push_back({"failed_open", r, [](Handle, FakeBackend&) {
                       EXPECT_EQ(pl::DevPathOpen("fake:0"), pl::kBadHandle);
                       EXPECT_EQ(pl::LastError(), pl::kErrAccessDenied);
                     }});
  }
  {
    // A rule for node 8: NodeParent on node 7 passes, and only node 8 fails.
    pl::fault::Rule r = Rule(pl::Call::NodeParent, Action::Fail);
    r.match.node = kNode + 1;
    r.error = pl::kErrFileNotFound;
    cases.push_back({"node_match", r, [](Handle, FakeBackend&) {
                       std::uint32_t p = 0;
                       EXPECT_TRUE(pl::NodeParent(kNode, &p));
                       EXPECT_FALSE(pl::NodeParent(kNode + 1, &p));
                     }});
  }
  return cases;
}

// Each case gets a fresh clock, fresh handles and only its own rule. The final count of zero shows
// every case released what it opened.
TEST_F(UsbTest, FaultRulesActAsTheySay) {
  for (const FaultCase& c : FaultCases()) {
    SCOPED_TRACE(c.name);
    // Time-out and delay cases move the clock, so each case starts again at 1000.
    clock_.clock().Set(1000.0, nullptr);
    OpenDevice();
    // Rules are cleared after OpenDevice so a rule like failed_open cannot break the fixture's own
    // opens.
    pl::fault::Clear();
    // The index Add returns is what Fired reads back for this rule.
    int index = pl::fault::Add(c.rule);
    c.check(ifc_, fake_);
    EXPECT_EQ(pl::fault::Fired(index) > 0, c.acts);
    pl::fault::Clear();
    pl::UsbClose(ifc_);
    pl::HandleClose(file_);
    pl::DevListClose(list_);
  }
  EXPECT_EQ(pl::OpenHandleCount(), 0);
}

}  // namespace
