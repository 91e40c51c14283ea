#include "data/kvdat_acqrun.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

TEST(KvTarlokMessageText, IsTheFirstFieldOfTheRunState) {
  EXPECT_EQ(0u, offsetof(KvTarlokAcqRunStruct, KvTarlokMessageText));
  EXPECT_EQ(KvTarlokAcqRun.KvTarlokMessageText, KvTarlokMessageText());
  EXPECT_STREQ("", KvTarlokMessageText());
}

TEST(KvTarlokMessageText, EachLineReplacesTheOneBeforeAndIsBounded) {
  KvTarlokMessageFormat("Packet %lu is Unknown!!!", static_cast<unsigned long>(7));
  EXPECT_STREQ("Packet 7 is Unknown!!!", KvTarlokMessageText());
  KvTarlokMessageSet("short");
  EXPECT_STREQ("short", KvTarlokMessageText());

  const std::string longText(400, 'x');
  KvTarlokMessageFormat("%s", longText.c_str());
  EXPECT_EQ(std::string(255, 'x'), KvTarlokMessageText());
  KvTarlokMessageSet(longText.c_str());
  EXPECT_EQ(std::string(255, 'x'), KvTarlokMessageText());

  // Outside text is never a format; an argument may be the text itself.
  KvTarlokMessageSet("100% %s %n");
  EXPECT_STREQ("100% %s %n", KvTarlokMessageText());
  KvTarlokMessageFormat("[%s]", KvTarlokMessageText());
  EXPECT_STREQ("[100% %s %n]", KvTarlokMessageText());
  KvTarlokMessageSet(nullptr);
  EXPECT_STREQ("", KvTarlokMessageText());
}

}  // namespace
