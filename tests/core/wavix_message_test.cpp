// Tests of the host messages and the message log: the log line and its
// length limit, level names, messages sent before the paths exist, info
// lines, error-code messages and the small helpers.
#include "core/wavix_message.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/core/core_fixture.h"

namespace {

namespace ff = pl::filefault;
using tarlok_test::CoreTest;

// The log stamp is local time, so the fixture pins a time zone with summer time. Stamps then
// depend on the zone rule and not on the machine running the tests.
class MessageTest : public CoreTest {
 protected:
  // 2024-05-06 07:08:09 UTC is 03:08:09 in EDT.
  tarlok_test::ScopedTimeZone eastern{"EST5EDT,M3.2.0,M11.1.0"};
  const std::string stamp = "2024/05/06 03:08:09 ";
};

TEST_F(MessageTest, EachLineIsStampedInLocalTimeAndAppended) {
  // Levels 0, 1 and 2 are named Message, Warning and Error, and any other level, such as 7 or -1,
  // is a Note. A null text gives the stamp and level name with no " = ".
  WavixLogMessage(0, "Starting acquisition in current working directory.");
  // 61.5 seconds after 03:08:09 is 03:09:10.5; the stamp drops the fraction.
  clock.clock().Advance(61.5);
  WavixLogMessage(1, "100% %s %n done");
  WavixLogMessage(2, "Amplitude exceeds threshold\n");
  WavixLogMessage(7, nullptr);
  WavixLogMessage(-1, "line one\nline two");
  // The format characters are written literally, a text that ends in a newline still gets one of
  // its own (leaving a blank line), and inner newlines are kept.
  EXPECT_EQ(stamp + "Message = Starting acquisition in current working directory.\n" +
                "2024/05/06 03:09:10 Warning = 100% %s %n done\n" +
                "2024/05/06 03:09:10 Error = Amplitude exceeds threshold\n\n" +
                "2024/05/06 03:09:10 Note\n" +
                "2024/05/06 03:09:10 Note = line one\nline two\n",
            dir.Read("Wavix.log"));
  EXPECT_EQ("2024/05/06 03:09:10 Note = line one\nline two\n", std::string(WavixLastLogLine));
}

TEST_F(MessageTest, ALongTextKeepsItsLast210Characters) {
  std::string text(210, 'a');
  text[0] = 'b';
  WavixLogMessage(0, text.c_str());
  // 210 characters fit whole. One more replaces the first character with "...", keeping the last
  // 210, and the 'b' shows exactly one character was dropped.
  EXPECT_EQ(stamp + "Message = " + text + "\n", std::string(WavixLastLogLine));
  const std::string longer = "X" + text;
  WavixLogMessage(0, longer.c_str());
  EXPECT_EQ(stamp + "Message = ..." + text + "\n", std::string(WavixLastLogLine));
  const std::string longest(5000, 'z');
  WavixLogMessage(1, longest.c_str());
  EXPECT_EQ(stamp + "Warning = ..." + std::string(210, 'z') + "\n", std::string(WavixLastLogLine));
}

// Before the paths are made nothing can be logged, but the host still gets
// the message and the line; an unwritable log loses the line the same way.
TEST_F(MessageTest, AMessageWithoutALogStillReachesTheHost) {
  WavixPaths.LogPath[0] = '\0';
  WavixHostMessage(2, 1, 1, "early");
  WavixMakePaths();
  // The rule fails only the next open of the log: "unwritable" misses the file, while "logged"
  // reaches it.
  ff::Add({.op = ff::Op::Open, .path = "Wavix.log"});
  WavixHostMessage(1, 1, 3, "unwritable");
  WavixHostMessage(0, 0, 0, "logged");
  ASSERT_EQ(3u, Messages().size());
  EXPECT_EQ(stamp + "Error = early\n", Messages()[0].logLine);
  EXPECT_EQ(stamp + "Warning = unwritable\n", Messages()[1].logLine);
  EXPECT_EQ(stamp + "Message = logged\n", dir.Read("Wavix.log"));
}

TEST_F(CoreTest, InfoLinesFollowDisplayInfoAndAreNeverFormats) {
  testing::internal::CaptureStdout();
  // Info text is printed as it is, never used as a format, and the Flush variant adds no newline.
  WavixInfoPrint("path 100%s%n here\n");
  WavixInfoPrintFlush("flushed");
  WavixSettings.DisplayInfo = 0;
  WavixInfoPrint("hidden\n");
  // DisplayInfo 0 hides info lines only; a host message is still logged.
  WavixHostMessage(0, 1, 0, "still logged");
  EXPECT_EQ("path 100%s%n here\nflushed", testing::internal::GetCapturedStdout());
  EXPECT_NE(std::string::npos, dir.Read("Wavix.log").find("Message = still logged\n"));
}

TEST_F(CoreTest, CheckErrorReportsANonzeroCodeWithItsText) {
  // A zero code returns 1 and reports nothing. Any other code returns -1 and sends an error with
  // level 2, display 1, action 1.
  EXPECT_EQ(1, WavixCheckError(0, "KvTarlokGetDataAsPackets"));
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ("", dir.Read("Wavix.log"));
  EXPECT_EQ(-1, WavixCheckError(37, "WavixAtodGetReadyData"));
  EXPECT_EQ(-1, WavixCheckError(74, "KvTarlokConvertPackets"));
  EXPECT_EQ(-1, WavixCheckError(-3, "KvTarlokConvertPackets"));
  ASSERT_EQ(3u, Messages().size());
  EXPECT_EQ("WavixAtodGetReadyData failed with error # 37: READ > TEMP BUFFER.", Messages()[0].text);
  // Codes with no text, such as 74 or -3, read "UNKNOWN ERROR.".
  EXPECT_EQ("KvTarlokConvertPackets failed with error # 74: UNKNOWN ERROR.", Messages()[1].text);
  EXPECT_EQ("KvTarlokConvertPackets failed with error # -3: UNKNOWN ERROR.", Messages()[2].text);
  for (const auto& m : Messages()) EXPECT_EQ((std::vector<int>{2, 1, 1}), (std::vector<int>{m.level, m.display, m.action}));
}

TEST(WavixToggleFlag, TurnsOneIntoZeroAndAnythingElseIntoOne) {
  for (const auto& [from, to] : {std::pair{1, 0}, {0, 1}, {2, 1}, {-1, 1}}) {
    int flag = from;
    // The toggle returns 1 whatever the value: 1 becomes 0 and any other value becomes 1. A null
    // flag returns 0.
    EXPECT_EQ(1, WavixToggleFlag(&flag));
    EXPECT_EQ(to, flag) << from;
  }
  EXPECT_EQ(0, WavixToggleFlag(nullptr));
}

TEST(WavixDefaultMessage, PrintsAndEndsTheProgramUnlessToContinue) {
  testing::internal::CaptureStdout();
  WavixDefaultMessage(1, 1, 0, "go on");
  EXPECT_EQ("Level 1 Message = go on\n", testing::internal::GetCapturedStdout());
  // Action 3 ends the process with exit code 1, so the call runs in a child process. Action 0
  // prints the line and returns.
  EXPECT_EXIT(WavixDefaultMessage(2, 0, 3, "stop"), testing::ExitedWithCode(1), "");
  // Without a host of its own, the core sends messages through WavixDefaultMessage.
  EXPECT_EQ(&WavixDefaultMessage, WavixMessageCallback);
}

TEST(WavixBuildBanner, IsOneLine) {
  WavixBuildBanner();
  EXPECT_STREQ("Tarlok Tracelib [/?]: Rev 2021/02/08\n", WavixMessageText);
}

}  // namespace
