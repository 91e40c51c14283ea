#include "platform/stop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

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

}  // namespace
