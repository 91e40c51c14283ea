// Tests of the USB layer with no back end installed.
#include "platform/usb.h"

#include <gtest/gtest.h>

#include "device/kvtarlok_identity.h"

TEST(UsbNoBackend, FindsNothingAndRefusesHandles) {
  EXPECT_EQ(pl::DevListOpen(KvTarlokInterfaceGuid, pl::kPresent | pl::kInterfaceClass), pl::kBadHandle);
  EXPECT_EQ(pl::DevPathOpen("sim:board/0"), pl::kBadHandle);
  EXPECT_EQ(pl::LastError(), pl::kErrFileNotFound);
  std::uint32_t got = 7;
  EXPECT_FALSE(pl::UsbBulkRead(pl::kNoHandle, 0x81, nullptr, 0, &got));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(pl::LastError(), pl::kErrInvalidHandle);
  EXPECT_EQ(pl::OpenHandleCount(), 0);
}
