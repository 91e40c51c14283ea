// Single-instance lock: taken once, refused while another process holds it,
// free again when that process dies however it dies, and never handed on to
// a program it starts.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "apps/tracewin/ui/instance_lock.h"
#include "apps/tracewin/ui/process.h"

namespace {

using ui::InstanceLock;

// A fresh private XDG_RUNTIME_DIR for the test, the way a login session has one.
class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
    std::string pattern = (std::filesystem::temp_directory_path() / "tarlok-lock-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_.empty()) unsetenv("XDG_RUNTIME_DIR");
    else setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // A child process that takes the lock, tells its result (one byte: the
  // Result) through a pipe, then runs more(); it stays until killed unless
  // more() ends it.
  pid_t holder(int* result, void (*more)(int fd) = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const char r = static_cast<char>(InstanceLock::take("Traceapp"));
      if (write(fds[1], &r, 1) != 1) _exit(2);
      if (more) more(fds[1]);
      for (;;) pause();
    }
    close(fds[1]);
    char r = -1;
    *result = read(fds[0], &r, 1) == 1 ? r : -1;
    readFd_ = fds[0];
    return pid;
  }

  std::string dir_, saved_;
  int readFd_ = -1;
};

TEST_F(InstanceLockTest, TakenOnceAndThenHeld) {
  EXPECT_EQ(InstanceLock::pathFor("Traceapp"), dir_ + "/Traceapp.lock");
  EXPECT_EQ(InstanceLock::take("Traceapp"), InstanceLock::Taken);
  EXPECT_EQ(InstanceLock::take("Traceapp"), InstanceLock::HeldElsewhere);
  EXPECT_EQ(InstanceLock::take("Other"), InstanceLock::Taken);
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/Traceapp.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(InstanceLockTest, HeldByAnotherProcessUntilThatProcessIsKilled) {
  int result = -1;
  const pid_t pid = holder(&result);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(result, InstanceLock::Taken);
  EXPECT_EQ(InstanceLock::take("Traceapp"), InstanceLock::HeldElsewhere);
  kill(pid, SIGKILL);  // no chance to clean up
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(InstanceLock::take("Traceapp"), InstanceLock::Taken);
}

void spawnSleeperAndExit(int fd) {
  const ui::Spawned s = ui::spawnNoWait("sleep", {"60"});
  const int pid = s.pid;
  if (write(fd, &pid, sizeof pid) != sizeof pid) _exit(2);
  _exit(0);
}

TEST_F(InstanceLockTest, AProgramStartedByTheHolderDoesNotKeepTheLock) {
  int result = -1;
  const pid_t pid = holder(&result, spawnSleeperAndExit);
  ASSERT_EQ(result, InstanceLock::Taken);
  int sleeper = 0;
  ASSERT_EQ(read(readFd_, &sleeper, sizeof sleeper), static_cast<ssize_t>(sizeof sleeper));
  ASSERT_GT(sleeper, 0);
  waitpid(pid, nullptr, 0);  // the holder has ended; its child still runs
  EXPECT_EQ(kill(sleeper, 0), 0);
  EXPECT_EQ(InstanceLock::take("Traceapp"), InstanceLock::Taken);
  kill(sleeper, SIGKILL);
}

TEST_F(InstanceLockTest, UnusableLockFilesAreUnavailable) {
  EXPECT_EQ(InstanceLock::take(""), InstanceLock::Unavailable);
  EXPECT_EQ(InstanceLock::take("a/b"), InstanceLock::Unavailable);
  setenv("XDG_RUNTIME_DIR", (dir_ + "/missing").c_str(), 1);
  EXPECT_EQ(InstanceLock::take("Traceapp"), InstanceLock::Unavailable);

  // Without a runtime folder the lock lies in /tmp, where a planted link is
  // never followed.
  unsetenv("XDG_RUNTIME_DIR");
  const std::string name = "tarlok-lock-test-" + std::to_string(getpid());
  const std::string path = InstanceLock::pathFor(name);
  EXPECT_EQ(path, "/tmp/" + name + "-" + std::to_string(getuid()) + ".lock");
  ASSERT_EQ(symlink((dir_ + "/elsewhere").c_str(), path.c_str()), 0);
  EXPECT_EQ(InstanceLock::take(name), InstanceLock::Unavailable);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/elsewhere"));
  unlink(path.c_str());
  EXPECT_EQ(InstanceLock::take(name), InstanceLock::Taken);
  unlink(path.c_str());
}

}  // namespace
