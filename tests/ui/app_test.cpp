// Application object: the command line, start and finish, a quit asked
// for before the event loop runs, and a stop request of the platform (a
// signal).

#include <signal.h>

#include <algorithm>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include "platform/stop.h"
#include "tests/ui/ui_fixture.h"

namespace ui_test {
namespace {

using ::testing::ElementsAre;

int run(ui::App& app, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return ui::runApp(app, static_cast<int>(args.size()), argv.data());
}

class AppTest : public UiTest {};

TEST_F(AppTest, TheCommandLineIsTheArgumentsJoinedWithBlanks) {
  ui::App app;
  std::string a0 = "prog", a1 = "my", a2 = "settings file.ini", a3 = "-style";
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  app.setArguments(4, argv);
  EXPECT_EQ(app.commandLine(), "my settings file.ini -style");
  EXPECT_THAT(app.arguments(), ElementsAre("my", "settings file.ini", "-style"));
  EXPECT_EQ(app.programPath(), "prog");
  app.setArguments(1, argv);
  EXPECT_EQ(app.commandLine(), "");
}

// A start-up that posts commands around a quit, as an unattended start-up
// after an ending message would.
class QuitBeforeLoopApp : public ui::App {
 public:
  TestFrame* frame = nullptr;
  std::shared_ptr<bool> deleted;
  std::function<void()> beforeReturn;
  bool startResult = true;
  std::vector<int> commands;
  bool start() override {
    frame = new TestFrame;
    deleted = frame->deleted;
    frame->onCommandFn = [this](int id) { commands.push_back(id); };
    if (!frame->create(sampleSpec())) return false;
    setMainFrame(frame);
    frame->postCommand(101);
    postQuit(0);
    frame->postCommand(102);
    if (beforeReturn) beforeReturn();
    return startResult;
  }
  int finish() override { return 7; }
};

TEST_F(AppTest, AQuitBeforeTheLoopEndsItOnceWhatWasPostedHasRun) {
  QuitBeforeLoopApp app;
  EXPECT_EQ(run(app, {"prog"}), 7);  // finish() gives the exit code
  EXPECT_TRUE(app.quitRequested());
  ASSERT_FALSE(app.commands.empty());
  EXPECT_EQ(app.commands.front(), 101);  // posted before the quit: it ran
  ASSERT_TRUE(*app.deleted);  // the frame left open is deleted at the end
}

// A box's own event loop, as a modal dialog runs one.
class NestedLoopDialogs : public ui::testing::ScriptedDialogs {
 public:
  int boxes = 0;
  void showOk(const std::string&) override {
    ++boxes;
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
  }
};

TEST_F(AppTest, ABoxAfterTheQuitDoesNotUseTheQuitUp) {
  NestedLoopDialogs boxes;
  boxes.install();
  QuitBeforeLoopApp app;
  app.beforeReturn = [&] { ui::showOk("Input from .ini file failed."); };
  // Should the quit be lost, the loop would run on: end it after a while so
  // the test fails instead of hanging.
  bool hung = false;
  QTimer::singleShot(5000, [&] {
    hung = true;
    if (app.mainFrame()) app.mainFrame()->destroy();
  });
  EXPECT_EQ(run(app, {"prog"}), 7);
  EXPECT_FALSE(hung);
  EXPECT_EQ(boxes.boxes, 1);
}

TEST_F(AppTest, AFailedStartRunsNoLoopAndStillFinishes) {
  QuitBeforeLoopApp app;
  app.startResult = false;
  EXPECT_EQ(run(app, {"prog"}), 7);
  EXPECT_TRUE(app.commands.empty());
  ASSERT_TRUE(*app.deleted);
}

// Without a finish() of its own, the exit code is the first quit's.
class QuitCodeApp : public ui::App {
 public:
  bool start() override {
    postQuit(3);
    postQuit(5);
    return true;
  }
};

TEST_F(AppTest, TheExitCodeIsTheFirstQuitsUnlessFinishSaysOtherwise) {
  QuitCodeApp app;
  EXPECT_EQ(run(app, {"prog"}), 3);
}

// A signal (SIGTERM here) reaches the application as onStopRequest, once,
// from the loop below every box: a box open when it comes ends first, as
// its Cancel would end it, and no box is shown after it; then the default
// end destroys the main frame, which ends the loop.
struct StopCase {
  const char* name;
  bool inStartUp;  // the signal comes in a box of start(), else in the loop
  bool inBox;      // ... while a box is open
};

class StopApp : public ui::App {
 public:
  const StopCase* c = nullptr;
  std::vector<std::string> events;
  std::shared_ptr<bool> deleted;
  bool start() override {
    auto* frame = new TestFrame;
    deleted = frame->deleted;
    if (!frame->create(sampleSpec())) return false;
    setMainFrame(frame);
    frame->show();
    if (c->inStartUp) {
      signalInABox();
    } else {
      QTimer::singleShot(0, [this] {
        if (c->inBox) signalInABox();
        else raise(SIGTERM);
      });
    }
    return true;
  }
  void onStopRequest() override {
    events.push_back("stop request");
    ui::App::onStopRequest();
  }
  // Qt's box, with the signal coming while it is up; then the program asks
  // for more boxes, of a hook that records every box it is given.
  ui::DialogHook* later = nullptr;
  void signalInABox() {
    QTimer::singleShot(0, [] { raise(SIGTERM); });
    ui::setDialogHook(nullptr);
    ui::showOk("Please stop before exiting.");
    events.push_back("box ended");
    ui::setDialogHook(later);
    ui::showOk("Another box");
    events.push_back(ui::askYesNo("Exit anyway?") ? "yes" : "no");
    events.push_back(ui::chooseFileToOpen({}) ? "file" : "no file");
  }
};

class StopRequest : public AppTest, public ::testing::WithParamInterface<StopCase> {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    pl::ClearStopRequest();
    pl::StopOnSignals();
  }
  void TearDown() override {
    pl::ClearStopRequest();
    AppTest::TearDown();
  }
};

TEST_P(StopRequest, EndsTheBoxesFirstThenTheProgramOnce) {
  StopApp app;
  app.c = &GetParam();
  app.later = &dialogs;
  // Should the request be lost, end after a while, so the test fails
  // instead of hanging.
  bool hung = false;
  QTimer::singleShot(5000, [&] {
    hung = true;
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
    if (app.mainFrame()) app.mainFrame()->destroy();
  });
  EXPECT_EQ(run(app, {"prog"}), 0);
  EXPECT_FALSE(hung);
  if (GetParam().inBox || GetParam().inStartUp)
    EXPECT_THAT(app.events, ElementsAre("box ended", "no", "no file", "stop request"));
  else
    EXPECT_THAT(app.events, ElementsAre("stop request"));
  EXPECT_TRUE(dialogs.shown().empty());
  EXPECT_TRUE(*app.deleted);
  // A later look finds the request taken.
  app.takeStopRequest();
  EXPECT_EQ(app.events.back(), "stop request");
  EXPECT_EQ(std::count(app.events.begin(), app.events.end(), "stop request"), 1);
}

const StopCase kStopCases[] = {
    {"InTheLoop", false, false},
    {"InABoxOfTheLoop", false, true},
    {"InABoxOfTheStartUp", true, true},
};

INSTANTIATE_TEST_SUITE_P(Layer, StopRequest, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace ui_test
