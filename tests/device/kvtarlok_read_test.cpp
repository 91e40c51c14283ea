// Tests of packet reading from a streaming simulated board: the sizes of the
// bulk reads, the top rate without a lost packet, the read after stop that
// times out on the virtual clock, ragged reads, and the "KvTarlok.err" lines.
#include "device/kvtarlok_read.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "data/kvdat_acqrun.h"
#include "device/kvtarlok_error.h"
#include "device/kvtarlok_sps.h"
#include "platform/stop.h"
#include "tests/device/device_fixture.h"

namespace {

using device_test::Bytes;

// The line, after its time stamp, that a failed read writes to "KvTarlok.err".
const std::string kReadFailed =
    "KvTarlokReadPacketsFromBoard - Exit Evt IoRead Not Ok, read results failed\n";
// The line, after its time stamp, written when a read moves a byte count that is not a whole
// number of 64-byte packets.
const std::string kBadCount =
    "KvTarlokReadPacketsFromBoard - Exit Evt IoRead Invalid ! bytes read\n";

// A fault rule on the reads of the packet pipe.
pl::fault::Rule PacketReadRule(pl::fault::Action action, std::uint32_t error = pl::kErrGenFailure,
                               std::uint32_t bytes = 0, int skip = 0) {
  // A fault on bulk reads of endpoint 0x86. error is the OS error a failing read reports, bytes is
  // how much a short read moves, and skip is how many matching reads pass first.
  pl::fault::Rule r;
  r.match.call = pl::Call::UsbBulkRead;
  r.match.ep = 0x86;
  r.action = action;
  r.error = error;
  r.bytes = bytes;
  r.skip = skip;
  return r;
}

class ReadTest : public device_test::DeviceTest {
 protected:
  // The packet pipe's payload limit is set for the fixture's life and put back to -1 in the
  // destructor, so later tests see the recorder as before.
  ReadTest() { pl::rec::SetPayloadLimit(0x86, 0); }
  ~ReadTest() override { pl::rec::SetPayloadLimit(0x86, -1); }

  // A board streaming at a rate index, with or without a receiver.
  KvTarlokDevice* Streaming(int index, sim::Receiver receiver = sim::Receiver::Garmin) {
    // Sets the converters to the rate at index and sends the start opcode. It then clears the
    // recorder, so PacketReads() sees only the reads the test makes.
    sim::BoardConfig config;
    config.receiver = receiver;
    node_ = AddBoard(0, config);
    KvTarlokDevice* device = OpenRunning();
    EXPECT_EQ(KvTarlokHelperSpsInit(device, index, kKvTarlokSpsPollLimit, nullptr), 1);
    const std::uint8_t start = kKvTarlokOpStart;
    EXPECT_EQ(KvTarlokBulkWrite(device, &start, 1, nullptr), 1);
    pl::rec::Clear();
    return device;
  }

  // Bytes asked and moved by each read of the packet pipe.
  static std::vector<std::pair<std::uint32_t, std::uint32_t>> PacketReads() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const pl::Transfer& t : pl::rec::OfCall(pl::Call::UsbBulkRead)) {
      if (t.ep == 0x86) out.emplace_back(t.asked, t.moved);
    }
    return out;
  }

  // "yyyy/mm/dd hh:mm:ss.mmm " of the clock now.
  static std::string Stamp() {
    // Read from the same clock the failure lines are stamped with. The tests compare a logged line
    // with Stamp() plus its text, so no time may pass between the failure and this call.
    pl::UtcTime t{};
    pl::GetSystemTimeUtc(&t);
    char text[32];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d.%03d ", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond);
    return text;
  }

  tarlok_test::ScopedTempDir dir_;
  std::uint32_t node_ = 0;
  // Room for 4000 packets of 64 bytes, the largest count a test asks for.
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(64 * 4000);
};

TEST_F(ReadTest, TopRateReadsWholeBacklogsInReadsOfAtMost255Packets) {
  // Index 13 is 9765.625 samples a second, the highest selectable rate.
  KvTarlokDevice* device = Streaming(13);
  unsigned long dataHalves = 0;
  int expectedHalf = 0;
  int expectedStatus = 0;
  // Ten seconds of polls every 100 ms, each asking for more than is ready.
  for (int poll = 0; poll < 100; ++poll) {
    pl::SleepMs(100);
    pl::rec::Clear();
    unsigned long got = 0;
    int error = -1;
    // About 976 samples arrive per 100 ms, two to a data packet, so each poll gets some 488 data
    // packets plus any status packets, well under the 4000 asked.
    const unsigned long n = KvTarlokGetDataAsPackets(device, buffer_.data(), 4000, &got, &error);
    ASSERT_EQ(error, 0);
    ASSERT_EQ(n, got);
    ASSERT_GT(n, 400u);
    const auto reads = PacketReads();
    unsigned long moved = 0;
    for (std::size_t i = 0; i < reads.size(); ++i) {
      // No read asks for more than 255 packets, 16320 bytes.
      ASSERT_LE(reads[i].first, 255u * 64);
      // Every read but the last comes back full; the last says nothing more is ready.
      if (i + 1 < reads.size()) {
        ASSERT_EQ(reads[i].second, reads[i].first);
      }
      moved += reads[i].second;
    }
    ASSERT_LT(reads.back().second, reads.back().first);
    // Everything the reads moved is handed back as whole packets.
    ASSERT_EQ(moved, n * 64);
    // No packet lost, doubled or reordered: the sequence nibbles run on.
    for (unsigned long p = 0; p < n; ++p) {
      const std::uint8_t* packet = &buffer_[p * 64];
      // A data packet has 0 in the high nibble of byte 0 and carries two samples, with sequence
      // nibbles in bytes 0 and 32 counting on modulo 16. Any other packet must be a status packet
      // with 1 in that nibble and its own counter.
      if ((packet[0] & 0xF0) == 0x00) {
        ASSERT_EQ(packet[0] & 0x0F, expectedHalf) << poll << " " << p;
        ASSERT_EQ(packet[32] & 0x0F, (expectedHalf + 1) % 16);
        expectedHalf = (expectedHalf + 2) % 16;
        dataHalves += 2;
      } else {
        ASSERT_EQ(packet[0], 0x10 | expectedStatus);
        expectedStatus = (expectedStatus + 1) % 16;
      }
    }
  }
  // 9765.625 samples a second for ten seconds, less the ones still to come.
  EXPECT_NEAR(static_cast<double>(dataHalves), 97656.0, 4.0);
  // No line is logged when every read succeeds.
  EXPECT_EQ(dir_.Read("KvTarlok.err"), "");
}

TEST_F(ReadTest, LargeRequestIsSplitAt255Packets) {
  KvTarlokDevice* device = Streaming(13);
  pl::SleepMs(200);  // about 976 packets ready
  // 300 packets are asked as 255 packets (16320 bytes) and then 45 (2880 bytes). Both reads come
  // back full, since more than 300 are ready.
  EXPECT_EQ(KvTarlokGetDataAsPackets(device, buffer_.data(), 300, nullptr, nullptr), 300u);
  EXPECT_EQ(PacketReads(),
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{16320, 16320}, {2880, 2880}}));
}

TEST_F(ReadTest, ReturnsWhatIsReadyAfterOneShortRead) {
  // Index 3 is 19.53125 samples a second; with no receiver only data packets arrive.
  KvTarlokDevice* device = Streaming(3, sim::Receiver::None);
  pl::SleepMs(310);  // three data packets at 19.53125 Hz
  unsigned long got = 99;
  int error = -1;
  // Ten packets are 640 bytes. The single read moves 192 bytes, three packets, and being short it
  // ends the call with what it has.
  EXPECT_EQ(KvTarlokGetDataAsPackets(device, buffer_.data(), 10, &got, &error), 3u);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(PacketReads(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{640, 192}}));
}

// The count wanted is capped in packets before it becomes bytes.
TEST_F(ReadTest, HugeRequestAsksForAtMost255Packets) {
  KvTarlokDevice* device = Streaming(3, sim::Receiver::None);
  pl::SleepMs(1000);
  // ULONG_MAX packets times 64 would not fit, so the count is capped at 255 first and the read
  // asks for 16320 bytes. About 19.5 samples in the second fill 9 whole packets.
  const unsigned long n =
      KvTarlokGetDataAsPackets(device, buffer_.data(), ULONG_MAX, nullptr, nullptr);
  EXPECT_EQ(n, 9u);
  ASSERT_EQ(PacketReads().size(), 1u);
  EXPECT_EQ(PacketReads()[0].first, 16320u);
}

TEST_F(ReadTest, ReadAfterStopTimesOutAndIsLogged) {
  KvTarlokDevice* device = Streaming(13);
  const std::uint8_t stop = kKvTarlokOpStop;
  ASSERT_EQ(KvTarlokBulkWrite(device, &stop, 1, nullptr), 1);
  const double before = clock_.clock().Now();
  unsigned long got = 99;
  int error = -1;
  // With the stream stopped nothing arrives, so the read waits out its 10-second limit on the
  // virtual clock. It then reports the read-results error with nothing got.
  EXPECT_EQ(KvTarlokGetDataAsPackets(device, buffer_.data(), 1, &got, &error), 0u);
  EXPECT_DOUBLE_EQ(clock_.clock().Now() - before, 10.0);
  EXPECT_EQ(error, kKvTarlokErrReadResults);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(KvTarlokLastOsError, static_cast<std::int32_t>(pl::kErrSemTimeout));
  EXPECT_STREQ(KvTarlokMessageText(), "Time out while reading");
  EXPECT_EQ(dir_.Read("KvTarlok.err"), Stamp() + kReadFailed);
}

// A stop request (Ctrl-C, SIGTERM, SIGHUP) ends a read that waits at once:
// it was given up, as the open is, with error 29 (KEYPRESS) and no line.
TEST_F(ReadTest, ReadThatAStopRequestCutsShortIsGivenUpWithoutALine) {
  KvTarlokDevice* device = Streaming(13);
  const std::uint8_t stop = kKvTarlokOpStop;
  ASSERT_EQ(KvTarlokBulkWrite(device, &stop, 1, nullptr), 1);
  const double before = clock_.clock().Now();
  // The stop request is set before the read, so its wait ends before any virtual time passes.
  pl::RequestStop();
  unsigned long got = 99;
  int error = -1;
  EXPECT_EQ(KvTarlokGetDataAsPackets(device, buffer_.data(), 1, &got, &error), 0u);
  // Cleared at once, so the request reaches no later read or test.
  pl::ClearStopRequest();
  EXPECT_EQ(clock_.clock().Now(), before);
  EXPECT_EQ(error, kKvTarlokErrKeypress);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(dir_.Read("KvTarlok.err"), "");
}

TEST_F(ReadTest, RaggedReadKeepsItsWholePackets) {
  KvTarlokDevice* device = Streaming(13);
  pl::SleepMs(100);
  // The next read moves 100 bytes: one whole packet and 36 bytes of the next.
  pl::fault::Add(PacketReadRule(pl::fault::Action::Short, pl::kOk, 100));
  unsigned long got = 99;
  int error = -1;
  // The call returns 0, but got still counts the one whole packet kept, while the error and the
  // logged line report the ragged count.
  EXPECT_EQ(KvTarlokGetDataAsPackets(device, buffer_.data(), 10, &got, &error), 0u);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(error, kKvTarlokErrNoDataOnRead);
  EXPECT_EQ(dir_.Read("KvTarlok.err"), Stamp() + kBadCount);
}

TEST_F(ReadTest, FailureAfterAFullReadReportsThePacketsBefore) {
  KvTarlokDevice* device = Streaming(13);
  pl::SleepMs(100);
  // Skip 1 lets the first read through; with more than 255 packets ready it moves a full 255. The
  // second read then fails as device gone.
  pl::fault::Add(PacketReadRule(pl::fault::Action::Fail, pl::kErrDeviceGone, 0, 1));
  unsigned long got = 0;
  int error = -1;
  // The call returns 0, but got reports the 255 packets read before the failure.
  EXPECT_EQ(KvTarlokGetDataAsPackets(device, buffer_.data(), 1000, &got, &error), 0u);
  EXPECT_EQ(got, 255u);
  EXPECT_EQ(error, kKvTarlokErrReadResults);
}

// One OS error a packet read can fail with, and the message text that must follow.
struct OsErrorCase {
  const char* name;
  std::uint32_t error;
  const char* text;
};

void PrintTo(const OsErrorCase& c, std::ostream* os) { *os << c.name; }

// Four errors have texts of their own. Any other leaves the message as it was, which the test
// shows by setting "earlier text" first.
const OsErrorCase kOsErrorCases[] = {
    {"InvalidHandle", pl::kErrInvalidHandle, "Invalid handle"},
    {"IoPending", pl::kErrIoPending, "Overlapped I/O in progress"},
    {"NoMemory", pl::kErrNoMemory, "Out of memory"},
    {"TimeOut", pl::kErrSemTimeout, "Time out while reading"},
    {"OtherErrorLeavesTheText", pl::kErrGenFailure, "earlier text"},
};

class ReadOsErrorTest : public ReadTest, public ::testing::WithParamInterface<OsErrorCase> {};

TEST_P(ReadOsErrorTest, NamesTheFailure) {
  const OsErrorCase& c = GetParam();
  KvTarlokDevice* device = Streaming(3, sim::Receiver::None);
  pl::fault::Add(PacketReadRule(pl::fault::Action::Fail, c.error));
  KvTarlokMessageSet("earlier text");
  unsigned long bytes = 99;
  // The lower-level read of one packet's bytes; a failure sets bytes to 0.
  EXPECT_EQ(KvTarlokReadPacketsFromBoard(device, buffer_.data(), 64, &bytes), 0);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(KvTarlokLastOsError, static_cast<std::int32_t>(c.error));
  EXPECT_STREQ(KvTarlokMessageText(), c.text);
}

INSTANTIATE_TEST_SUITE_P(Read, ReadOsErrorTest, ::testing::ValuesIn(kOsErrorCases),
                         device_test::Named<OsErrorCase>::Name);

TEST_F(ReadTest, RefusesBadArgumentsWithoutARead) {
  KvTarlokDevice* device = Streaming(3, sim::Receiver::None);
  pl::SleepMs(310);
  unsigned long got = 99;
  int error = -1;
  // Asking for zero packets is not an error: the call returns 0 with error 0.
  EXPECT_EQ(KvTarlokGetDataAsPackets(device, buffer_.data(), 0, &got, &error), 0u);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(got, 0u);
  // Zeroed so the next check shows that the null-device call sets it.
  KvTarlokLastOsError = 0;
  EXPECT_EQ(KvTarlokGetDataAsPackets(nullptr, buffer_.data(), 1, &got, &error), 0u);
  EXPECT_EQ(error, kKvTarlokErrNoDeviceDriver);
  EXPECT_EQ(KvTarlokLastOsError, kKvTarlokOsInvalidHandle);
  // A null buffer gets the invalid-parameter error.
  EXPECT_EQ(KvTarlokGetDataAsPackets(device, nullptr, 1, &got, &error), 0u);
  EXPECT_EQ(error, kKvTarlokErrInvalidParameter);
  // None of the refused calls read from the pipe or wrote a line.
  EXPECT_TRUE(PacketReads().empty());
  EXPECT_EQ(dir_.Read("KvTarlok.err"), "");
  // Null outputs are fine.
  EXPECT_EQ(KvTarlokGetDataAsPackets(device, buffer_.data(), 1, nullptr, nullptr), 1u);
}

TEST_F(ReadTest, UnusableRecordIsAFailedRead) {
  // A record built by hand with pl::kBadHandle, not opened through the driver.
  KvTarlokDevice bad{0, pl::kBadHandle, 0, ""};
  unsigned long got = 99;
  int error = -1;
  // The unusable record fails like a read and is logged like one.
  EXPECT_EQ(KvTarlokGetDataAsPackets(&bad, buffer_.data(), 1, &got, &error), 0u);
  EXPECT_EQ(error, kKvTarlokErrReadResults);
  EXPECT_EQ(KvTarlokLastOsError, kKvTarlokOsInvalidHandle);
  EXPECT_STREQ(KvTarlokMessageText(), "Invalid handle, driver not open");
  EXPECT_EQ(dir_.Read("KvTarlok.err"), Stamp() + kReadFailed);
}

}  // namespace
