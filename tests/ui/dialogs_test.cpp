// Dialogs: every box goes through the installed hook; the scripted hook
// answers from its script and reports a box it was not told about; the
// logging hook writes each box to standard error and never waits.

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "tests/ui/ui_fixture.h"

namespace ui_test {
namespace {

using Kind = ui::testing::ScriptedDialogs::Kind;

const std::vector<ui::FileFilter> kIniFilter = {{"Initialization Files (*.ini)", "*.ini"},
                                                {"All Files (*.*)", "*.*"}};

class DialogTest : public UiTest {};

TEST_F(DialogTest, TheScriptAnswersInOrderAndRecordsEveryText) {
  dialogs.expectOk();
  dialogs.expectYesNo(true);
  dialogs.expectYesNo(false);
  dialogs.expectFile(std::string("/data/run 1.ini"));
  dialogs.expectFile(std::nullopt);
  ui::showOk("Please stop before exiting.");
  EXPECT_TRUE(ui::askYesNo("Exit anyway?"));
  EXPECT_FALSE(ui::askYesNo("Stop now?"));
  EXPECT_EQ(ui::chooseFileToOpen(kIniFilter), std::optional<std::string>("/data/run 1.ini"));
  EXPECT_EQ(ui::chooseFileToOpen(kIniFilter), std::nullopt);
  ui::beepInfo();
  ui::beepInfo();
  ASSERT_EQ(dialogs.shown().size(), 5u);
  EXPECT_EQ(dialogs.shown()[0].kind, Kind::Ok);
  EXPECT_EQ(dialogs.shown()[0].text, "Please stop before exiting.");
  EXPECT_EQ(dialogs.shown()[3].text, "Initialization Files (*.ini)|*.ini|All Files (*.*)|*.*");
  EXPECT_EQ(dialogs.beeps(), 2);
}

TEST_F(DialogTest, ABoxNotInTheScriptIsReportedAndAnsweredNo) {
  std::vector<std::string> unexpected;
  dialogs.onUnexpected = [&](const std::string& what) { unexpected.push_back(what); };
  dialogs.expectOk();
  EXPECT_FALSE(ui::askYesNo("Exit anyway?"));  // a question where a box was expected
  ui::showOk("done");                          // the box expected
  ui::showOk("one more");                      // nothing left to answer it
  EXPECT_EQ(ui::chooseFileToOpen(kIniFilter), std::nullopt);
  ASSERT_EQ(unexpected.size(), 3u);
  EXPECT_EQ(unexpected[0], "yes/no question: Exit anyway?");
  EXPECT_EQ(unexpected[1], "message box: one more");
  EXPECT_EQ(dialogs.pending(), 0u);
}

TEST_F(DialogTest, TheLoggingHookWritesEachBoxAndAnswersWithoutWaiting) {
  ui::setDialogHook(&ui::loggingDialogs());
  char path[] = "/tmp/tarlok-ui-dialogs-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::fflush(stderr);
  const int saved = dup(2);
  dup2(fd, 2);
  ui::showOk("Another box\non two lines");
  const bool yes = ui::askYesNo("Exit anyway?");
  const auto file = ui::chooseFileToOpen(kIniFilter);
  ui::beepInfo();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  dialogs.install();
  EXPECT_FALSE(yes);
  EXPECT_EQ(file, std::nullopt);
  std::string text(4096, '\0');
  const ssize_t n = pread(fd, text.data(), text.size(), 0);
  close(fd);
  unlink(path);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  EXPECT_EQ(text, "BOX: Another box\\non two lines\nASK: Exit anyway?\nFILE\nBEEP\n");
}

}  // namespace
}  // namespace ui_test
