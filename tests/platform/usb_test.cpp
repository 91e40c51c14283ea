// Tests of the USB layer's own rules: handles, buffer sizes, the call log and
// fault rules, with no back end (no devices) behind it.
#include "platform/usb.h"

#include <gtest/gtest.h>

#include "device/kvtarlok_identity.h"
#include "platform/usb_recorder.h"

namespace {

TEST(UsbNoBackend, ListsNothingAndOpensNothing) {
  pl::Handle list = pl::DevListOpen(KvTarlokInterfaceGuid, pl::kPresent | pl::kInterfaceClass);
  ASSERT_NE(list, pl::kBadHandle);
  EXPECT_EQ(pl::OpenHandleCount(), 1);
  pl::DevRef dev{};
  EXPECT_FALSE(pl::DevListAt(list, 0, &dev));
  EXPECT_EQ(pl::LastError(), pl::kErrNoMoreItems);
  EXPECT_TRUE(pl::DevListClose(list));
  EXPECT_FALSE(pl::DevListClose(list));
  EXPECT_EQ(pl::LastError(), pl::kErrInvalidHandle);
  EXPECT_EQ(pl::DevPathOpen("sim:board/1"), pl::kBadHandle);
  EXPECT_EQ(pl::LastError(), pl::kErrFileNotFound);
  EXPECT_EQ(pl::OpenHandleCount(), 0);
}

}  // namespace
