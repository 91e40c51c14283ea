// Tests of the USB request layer that need no board: the argument checks of
// the transfer wrappers and their order, unknown request codes, the pipe
// index checks and the translation between pipe indices and endpoints.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "data/kvdat_acqrun.h"
#include "device/kvtarlok_error.h"
#include "device/kvtarlok_usb.h"
#include "platform/usb_recorder.h"

namespace {

// Picks which of the four transfer wrappers a row calls.
enum class Wrapper { VendorOut, StandardRequest, BulkWrite, BulkRead };

// One argument row: the wrapper, whether a device and a buffer are passed, the length and the
// error expected.
struct ArgCase {
  const char* name;
  Wrapper wrapper;
  bool device;
  bool buffer;
  int length;
  int error;
};

// For the two control wrappers, length zero returns with error 0 even when device and buffer are
// both null. Otherwise the buffer is checked before the device: a null buffer or a negative length
// gives 16 whatever the device, and only a null device with a buffer gives 22. Every row returns 0
// and none makes a transfer.
const ArgCase kArgCases[] = {
    {"VendorOutLengthZero", Wrapper::VendorOut, false, false, 0, 0},
    {"VendorOutNullBuffer", Wrapper::VendorOut, false, false, 4, 16},
    {"VendorOutNullDevice", Wrapper::VendorOut, false, true, 4, 22},
    {"StandardLengthZero", Wrapper::StandardRequest, false, false, 0, 0},
    {"StandardNullBuffer", Wrapper::StandardRequest, false, false, 2, 16},
    {"StandardNullDevice", Wrapper::StandardRequest, false, true, 2, 22},
    {"WriteLengthZero", Wrapper::BulkWrite, true, true, 0, 0},
    {"WriteNullBuffer", Wrapper::BulkWrite, false, false, 3, 16},
    {"WriteNegativeLength", Wrapper::BulkWrite, true, true, -1, 16},
    {"WriteNullDevice", Wrapper::BulkWrite, false, true, 3, 22},
    {"ReadLengthZero", Wrapper::BulkRead, true, true, 0, 0},
    {"ReadNullBufferBeforeNullDevice", Wrapper::BulkRead, false, false, 8, 16},
    {"ReadNegativeLength", Wrapper::BulkRead, true, true, -8, 16},
    {"ReadNullDevice", Wrapper::BulkRead, false, true, 8, 22},
};

// Rows print as their names in test listings.
void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }

class WrapperArgsTest : public ::testing::TestWithParam<ArgCase> {};

TEST_P(WrapperArgsTest, RefusesWithoutATransfer) {
  const ArgCase& c = GetParam();
  // A record filled in by hand rather than opened, used only by rows that pass a device.
  KvTarlokDevice record{2, 0, 0, ""};
  KvTarlokDevice* device = c.device ? &record : nullptr;
  std::uint8_t bytes[16] = {};
  std::uint8_t* buffer = c.buffer ? bytes : nullptr;
  // Both start at -1, so each row shows the wrapper writing them.
  int error = -1;
  int result = -1;
  // Cleared, so All() afterwards holds only what this call sent.
  pl::rec::Clear();
  switch (c.wrapper) {
    case Wrapper::VendorOut:
      result = KvTarlokVendorOut(device, 0xA0, 0, 0, buffer, c.length, &error);
      break;
    case Wrapper::StandardRequest:
      result = KvTarlokStandardRequest(device, 0x80, 0x02, 0, 0, 0x81, buffer, c.length, &error);
      break;
    case Wrapper::BulkWrite:
      result = KvTarlokBulkWrite(device, buffer, c.length, &error);
      break;
    case Wrapper::BulkRead:
      result = KvTarlokBulkRead(device, buffer, c.length, &error);
      break;
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(error, c.error);
  EXPECT_TRUE(pl::rec::All().empty());
}

INSTANTIATE_TEST_SUITE_P(Usb, WrapperArgsTest, ::testing::ValuesIn(kArgCases),
                         [](const ::testing::TestParamInfo<ArgCase>& i) {
                           return std::string(i.param.name);
                         });

TEST(DriverIoctl, RefusesUnknownCodesWithTheirText) {
  KvTarlokDevice record{0, 0, 0, ""};
  // Each code is refused with a text giving it in hexadecimal, and the count is set to 0 from its
  // starting 99.
  for (int code : {0, 12, 13, 15, 255}) {
    unsigned long count = 99;
    EXPECT_EQ(DriverIoctl(&record, nullptr, code, 0, nullptr, 0, &count), 0);
    char expected[64];
    std::snprintf(expected, sizeof expected, "Unknown IOCTL 0x%X", code);
    EXPECT_STREQ(KvTarlokMessageText(), expected);
    EXPECT_EQ(count, 0u);
  }
}

TEST(DriverIoctl, RefusesAnUnusableRecordAndWritesTheCount) {
  // pl::kBadHandle makes the record unusable for any request.
  KvTarlokDevice record{0, pl::kBadHandle, 0, ""};
  unsigned long count = 99;
  // A known code is refused too, with the OS invalid-handle error and a count of 0.
  EXPECT_EQ(DriverIoctl(&record, nullptr, kKvTarlokIoctlBulkRead, 0, nullptr, 0, &count), 0);
  EXPECT_EQ(KvTarlokLastOsError, kKvTarlokOsInvalidHandle);
  EXPECT_EQ(count, 0u);
  EXPECT_STREQ(KvTarlokMessageText(), "DriverIoctl Success for code 0x5");
}

TEST(PipeRequests, RefuseAnIndexAboveFive) {
  KvTarlokDevice record{0, 0, 0, ""};
  pl::rec::Clear();
  // Each of the five pipe requests refuses index 6 with 0, and nothing is sent.
  EXPECT_EQ(KvTarlokResetPipe(&record, 6), 0);
  EXPECT_EQ(KvTarlokResetPipeAgain(&record, 6), 0);
  EXPECT_EQ(KvTarlokAbortPipe(&record, 6), 0);
  EXPECT_EQ(KvTarlokFlushPipe(&record, 6), 0);
  EXPECT_EQ(KvTarlokEndpointStatus(&record, 6), 0);
  EXPECT_TRUE(pl::rec::All().empty());
  // Zeroed before each null-device call, so each check shows that call set it.
  KvTarlokLastOsError = 0;
  EXPECT_EQ(KvTarlokFlushPipe(nullptr, 0), 0);
  EXPECT_EQ(KvTarlokLastOsError, kKvTarlokOsInvalidHandle);
  KvTarlokLastOsError = 0;
  EXPECT_EQ(KvTarlokEndpointStatus(nullptr, 0), 0);
  EXPECT_EQ(KvTarlokLastOsError, kKvTarlokOsInvalidHandle);
}

TEST(PipeAddress, TranslatesBothWays) {
  // The endpoint address of pipe indices 0 to 5, in order.
  const int kAddress[6] = {0x01, 0x81, 0x02, 0x04, 0x86, 0x88};
  for (int index = 0; index < 6; ++index) {
    int i = index, address = -1;
    // Direction 1 maps index to address; direction 0 maps that address back to the index.
    EXPECT_EQ(KvTarlokHelperPipeAddress(1, &i, &address), 1);
    EXPECT_EQ(address, kAddress[index]);
    int back = -1;
    EXPECT_EQ(KvTarlokHelperPipeAddress(0, &back, &address), 1);
    EXPECT_EQ(back, index);
  }
  // An index outside 0..5 still succeeds but leaves the address as it was.
  int index = 9, address = 0x55;
  EXPECT_EQ(KvTarlokHelperPipeAddress(1, &index, &address), 1);
  EXPECT_EQ(address, 0x55);  // another index leaves the address alone
  // Addresses 0x00, 0x80 and 0x10 map to index 6, the index the pipe requests refuse.
  for (int control : {0x00, 0x80, 0x10}) {
    index = -1;
    address = control;
    EXPECT_EQ(KvTarlokHelperPipeAddress(0, &index, &address), 1);
    EXPECT_EQ(index, 6);
  }
  // Other addresses fail with 0 and leave the index untouched.
  for (int other : {0x82, 0x84, 0x06, 0x08}) {
    index = -1;
    address = other;
    EXPECT_EQ(KvTarlokHelperPipeAddress(0, &index, &address), 0);
    EXPECT_EQ(index, -1);
  }
  // A direction other than 0 or 1 fails.
  EXPECT_EQ(KvTarlokHelperPipeAddress(2, &index, &address), 0);
}

}  // namespace
