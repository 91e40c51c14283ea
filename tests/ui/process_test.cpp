// Started programs: an argument list passed as it is (no shell, no quotes),
// a missing program's error number, and the state of a child.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "apps/tracewin/ui/process.h"
#include "tests/support/test_support.h"

namespace {

using ui::ChildState;

// Polls a child until it is no longer running (they end within milliseconds).
ChildState waitEnded(int pid) {
  for (int i = 0; i < 5000; ++i) {
    const ChildState s = ui::childState(pid);
    if (s != ChildState::Running) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ChildState::Running;
}

TEST(Spawn, EachArgumentReachesTheProgramAsOneArgument) {
  tarlok_test::ScopedTempDir dir;
  // Blanks, quotes and shell characters: a shell would split or expand them.
  const std::string name = dir.path() + "/my settings \"file\"; $(echo x) *.ini";
  const ui::Spawned s = ui::spawnNoWait("touch", {name});
  ASSERT_EQ(s.error, 0);
  ASSERT_GT(s.pid, 0);
  EXPECT_EQ(waitEnded(s.pid), ChildState::Ended);
  EXPECT_TRUE(std::filesystem::exists(name));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(Spawn, AMissingProgramGivesItsErrorNumber) {
  for (const char* program : {"tarlok-no-such-editor", "/nonexistent/editor", ""}) {
    const ui::Spawned s = ui::spawnNoWait(program, {"file.ini"});
    EXPECT_EQ(s.error, ENOENT) << program;
    EXPECT_EQ(s.pid, 0) << program;
  }
}

TEST(ChildStateQuery, RunningThenEndedUntilReleased) {
  const ui::Spawned s = ui::spawnNoWait("sleep", {"60"});
  ASSERT_GT(s.pid, 0);
  EXPECT_EQ(ui::childState(s.pid), ChildState::Running);
  kill(s.pid, SIGKILL);
  EXPECT_EQ(waitEnded(s.pid), ChildState::Ended);
  EXPECT_EQ(ui::childState(s.pid), ChildState::Ended);  // asked again: still ended
  ui::releaseChild(s.pid);
  EXPECT_EQ(ui::childState(s.pid), ChildState::QueryFailed);
  EXPECT_EQ(ui::childState(0), ChildState::QueryFailed);
  EXPECT_EQ(ui::childState(1), ChildState::QueryFailed);  // not our child
}

}  // namespace
