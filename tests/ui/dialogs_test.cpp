// Dialogs: every box goes through the installed hook; the scripted hook
// answers from its script and reports a box it was not told about; the
// logging hook writes each box to standard error and never waits; a frame
// that ends while a box over it runs its own loop goes only once the box
// has returned.

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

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

// The main frame ends from inside a box's own loop, as Ctrl+Q or the run's
// timer would end it while "Please stop before exiting." is up. Qt's box
// over the frame's window ends with the window, as its Cancel would end it;
// a box that runs on (here: a loop of another hook) keeps the frame. Either
// way the frame, with the window a box belongs to, is still there when the
// box returns to its caller, which may go on using it; it is deleted from the
// loop below.
struct EndInBoxCase {
  const char* name;
  bool qtBox;    // Qt's box over the window, else a loop that runs on
  bool byTimer;  // the frame's timer ends it, else a key
};

// A box that runs a loop of its own until answered 20 ms later.
class RunningOnDialogs : public ui::testing::ScriptedDialogs {
 public:
  std::function<void()> whileOpen;
  void showOk(const std::string&) override {
    QEventLoop loop;
    QTimer::singleShot(20, &loop, [&] {
      if (whileOpen) whileOpen();
      loop.quit();
    });
    loop.exec();
  }
};

class FrameEndsInABox : public DialogTest, public ::testing::WithParamInterface<EndInBoxCase> {};

TEST_P(FrameEndsInABox, TheFrameGoesOnlyOnceTheBoxHasReturned) {
  const EndInBoxCase& c = GetParam();
  ui::App app;
  TestFrame& f = makeFrame();
  const std::shared_ptr<bool> deleted = f.deleted;
  app.setMainFrame(&f);
  f.show();
  f.onCommandFn = [&](int) { f.destroy(); };
  f.onTimerFn = [&](int) { f.destroy(); };
  RunningOnDialogs runningOn;
  bool goneWhileOpen = false;
  runningOn.whileOpen = [&] { goneWhileOpen = *deleted; };
  if (c.qtBox) ui::setDialogHook(nullptr);
  else runningOn.install();
  bool qtBoxWasUp = false, answered = false;
  QTimer::singleShot(0, [&] {
    qtBoxWasUp = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
    if (c.byTimer) {
      ASSERT_TRUE(f.startTimer(1, 10));
      return;
    }
    ui::KeyPress ctrlR;
    ctrlR.key = ui::Key::Letter;
    ctrlR.letter = 'R';
    ctrlR.ctrl = true;
    f.keyDown(ctrlR);
  });
  // Should Qt's box outlive the frame, it is answered after a while, so the
  // test fails instead of hanging.
  QTimer::singleShot(5000, [&] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      answered = true;
      box->close();
    }
  });
  ui::showOk("Please stop before exiting.");
  dialogs.install();
  EXPECT_EQ(qtBoxWasUp, c.qtBox);
  EXPECT_FALSE(answered);
  EXPECT_FALSE(goneWhileOpen);
  EXPECT_FALSE(f.isWindow());
  EXPECT_FALSE(*deleted);
  EXPECT_EQ(app.mainFrame(), nullptr);
  EXPECT_TRUE(app.quitRequested());
  ui::testing::processEvents();
  EXPECT_TRUE(*deleted);
}

const EndInBoxCase kEndInBoxCases[] = {
    {"QtBoxByAKey", true, false},
    {"QtBoxByATimer", true, true},
    {"BoxThatRunsOnByAKey", false, false},
    {"BoxThatRunsOnByATimer", false, true},
};

INSTANTIATE_TEST_SUITE_P(Layer, FrameEndsInABox, ::testing::ValuesIn(kEndInBoxCases),
                         [](const ::testing::TestParamInfo<EndInBoxCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace ui_test
