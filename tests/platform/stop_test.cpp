#include "platform/stop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "tests/support/stdin_pipe.h"
#include "tests/support/test_support.h"

namespace {

using tarlok_test::ScopedVirtualClock;

// Takes back the test's own stop request whatever way the test ends.
struct ScopedStopRequest {
  ScopedStopRequest() { pl::RequestStop(); }
  ~ScopedStopRequest() { pl::ClearStopRequest(); }
};

// Once a stop is requested, every sleep and wait of the platform ends at
// once: no virtual time passes (and a wait with nothing pending does not
// abort), the real clock does not sleep, and a wait for a key reads Ctrl-C
// without taking the next scripted key.
TEST(StopRequest, EndsEverySleepAndWaitAtOnce) {
  ScopedVirtualClock vc(1000.0);
  pl::InstallKeyScript({{5.0, 'q'}});
  {
    ScopedStopRequest stop;
    EXPECT_TRUE(pl::StopRequested());
    pl::SleepMs(500);
    EXPECT_FALSE(pl::ActiveClock().WaitFor(
        pl::kForever, [] { return false; }, [] { return pl::kForever; }));
    EXPECT_TRUE(pl::ActiveClock().WaitFor(2000.0, [] { return true; }, nullptr));  // ready first
    EXPECT_DOUBLE_EQ(1000.0, pl::ActiveClock().Now());
    EXPECT_EQ(pl::kKeyCtrlC, pl::ConsoleWaitKey());
    EXPECT_DOUBLE_EQ(1000.0, pl::ActiveClock().Now());

    pl::RealClock real;
    real.Sleep(3600.0);  // an hour, were the request not seen
    EXPECT_FALSE(real.WaitFor(real.Now() + 3600.0, [] { return false; }, nullptr));

    pl::RemoveKeyScript();
    tarlok_test::StdinPipe in;  // nothing to read, ever
    EXPECT_EQ(pl::kKeyCtrlC, pl::ConsoleWaitKey());
  }
  EXPECT_FALSE(pl::StopRequested());
  pl::InstallKeyScript({{5.0, 'q'}});
  EXPECT_EQ('q', pl::ConsoleWaitKey());  // without the request the wait goes on
  EXPECT_DOUBLE_EQ(1005.0, pl::ActiveClock().Now());
  pl::RemoveKeyScript();
}

// The notifier is readable exactly while a stop is requested: before it,
// after a request (one made before the notifier too, and one made by a
// signal), and after the request is taken back.
TEST(StopRequest, TheNotifierIsReadableWhileAStopIsRequested) {
  auto notifier = [] {
    auto readable = [](int fd) {
      pollfd p{fd, POLLIN, 0};
      return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
    };
    pl::RequestStop();
    const int fd = pl::StopNotifier();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fd, pl::StopNotifier());
    EXPECT_TRUE(readable(fd));
    pl::ClearStopRequest();
    EXPECT_FALSE(readable(fd));
    pl::RequestStop();
    pl::RequestStop();
    EXPECT_TRUE(readable(fd));
    pl::ClearStopRequest();
    EXPECT_FALSE(readable(fd));
    pl::StopOnSignals();
    raise(SIGTERM);
    EXPECT_TRUE(readable(fd));
    pl::ClearStopRequest();
    EXPECT_FALSE(readable(fd));
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);  // a started editor does not get it
  };
  TARLOK_EXPECT_IN_FRESH_PROCESS(notifier);
}

// SIGINT, SIGTERM and SIGHUP request a stop instead of ending the program,
// also when they were blocked (and are pending) before the handlers came;
// a signal the program was started to ignore stays ignored. In a fresh
// process, whose signal handling the test may change.
TEST(StopRequest, TheStopSignalsRequestIt) {
  auto signals = [] {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      pl::ClearStopRequest();
      pl::StopOnSignals();
      raise(sig);
      EXPECT_TRUE(pl::StopRequested()) << sig;
    }
    pl::ClearStopRequest();
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);
    raise(SIGTERM);  // pending
    EXPECT_FALSE(pl::StopRequested());
    pl::StopOnSignals();
    EXPECT_TRUE(pl::StopRequested());

    pl::ClearStopRequest();
    signal(SIGHUP, SIG_IGN);
    pl::StopOnSignals();
    raise(SIGHUP);
    EXPECT_FALSE(pl::StopRequested());
    struct sigaction now {};
    sigaction(SIGHUP, nullptr, &now);
    EXPECT_EQ(SIG_IGN, now.sa_handler);
  };
  TARLOK_EXPECT_IN_FRESH_PROCESS(signals);
}

// A write to standard output or error once its reader has gone fails with
// EPIPE and requests a stop instead of killing the program by SIGPIPE (also
// when the program was started with SIGPIPE ignored or blocked); stdio output
// after it fails again and does no harm. A write to another pipe whose reader
// has gone only fails. In a fresh process, whose descriptors and signals the
// test changes (standard error is put back before failures are reported).
TEST(StopRequest, AWriteToAClosedOutputRequestsIt) {
  enum class Start { Default, Ignored, Blocked };
  auto closedOutput = [] {
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
      for (Start start : {Start::Default, Start::Ignored, Start::Blocked}) {
        SCOPED_TRACE(fd);
        SCOPED_TRACE(start == Start::Ignored   ? "started with SIGPIPE ignored"
                     : start == Start::Blocked ? "started with SIGPIPE blocked"
                                               : "SIGPIPE as the default");
        pl::ClearStopRequest();
        signal(SIGPIPE, start == Start::Ignored ? SIG_IGN : SIG_DFL);
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        sigprocmask(start == Start::Blocked ? SIG_BLOCK : SIG_UNBLOCK, &pipeSignal, nullptr);
        std::fflush(nullptr);
        const int saved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
        int ends[2];
        ASSERT_EQ(0, pipe(ends));
        dup2(ends[1], fd);
        close(ends[1]);
        pl::StopOnClosedOutput();
        EXPECT_EQ(1, write(fd, "x", 1));  // the reader is still there
        EXPECT_FALSE(pl::StopRequested());
        close(ends[0]);
        errno = 0;
        const ssize_t written = write(fd, "x", 1);
        const int error = errno;
        std::FILE* stream = fd == STDOUT_FILENO ? stdout : stderr;
        for (int i = 0; i < 1000; ++i) std::fprintf(stream, "line %d\n", i);
        std::fflush(stream);
        const bool streamFailed = std::ferror(stream) != 0;
        const bool stopped = pl::StopRequested();
        dup2(saved, fd);
        close(saved);
        clearerr(stream);
        EXPECT_EQ(-1, written);
        EXPECT_EQ(EPIPE, error);
        EXPECT_TRUE(streamFailed);
        EXPECT_TRUE(stopped);
      }
    }
    pl::ClearStopRequest();
    int ends[2];
    ASSERT_EQ(0, pipe(ends));
    close(ends[0]);
    errno = 0;
    EXPECT_EQ(-1, write(ends[1], "x", 1));
    EXPECT_EQ(EPIPE, errno);
    EXPECT_FALSE(pl::StopRequested());
    close(ends[1]);
  };
  TARLOK_EXPECT_IN_FRESH_PROCESS(closedOutput);
}

// Standard output or error closed at the start (`>&-`, `2>&-`, or both)
// keeps its number: a file opened afterwards gets another one, a program
// started later finds it closed, and its first write requests a stop.
TEST(StopRequest, AnOutputClosedAtTheStartKeepsItsNumberAndItsWriteRequestsIt) {
  auto closedAtStart = [] {
    const std::vector<std::vector<int>> cases = {{STDOUT_FILENO}, {STDERR_FILENO}, {STDOUT_FILENO, STDERR_FILENO}};
    for (const std::vector<int>& closed : cases) {
      SCOPED_TRACE(closed.size() == 2 ? "both" : closed[0] == STDOUT_FILENO ? "stdout" : "stderr");
      pl::ClearStopRequest();
      std::fflush(nullptr);
      std::vector<int> saved;
      for (int fd : closed) {
        saved.push_back(fcntl(fd, F_DUPFD_CLOEXEC, 10));  // not on a number the case closes
        close(fd);
      }
      pl::StopOnClosedOutput();
      const int file = open("/dev/null", O_WRONLY);
      bool kept = true, closedOnExec = true, failed = true;
      for (int fd : closed) {
        kept = kept && file != fd;
        closedOnExec = closedOnExec && (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
        errno = 0;
        failed = failed && write(fd, "x", 1) == -1 && errno == EPIPE;
      }
      const bool stopped = pl::StopRequested();
      close(file);
      for (size_t i = 0; i < closed.size(); ++i) {
        dup2(saved[i], closed[i]);
        close(saved[i]);
      }
      EXPECT_TRUE(kept);
      EXPECT_TRUE(closedOnExec);
      EXPECT_TRUE(failed);
      EXPECT_TRUE(stopped);
    }
    pl::ClearStopRequest();
  };
  TARLOK_EXPECT_IN_FRESH_PROCESS(closedAtStart);
}

}  // namespace
