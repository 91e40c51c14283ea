// Stop requests: a flag set by the program or by its signal handlers.
#include "platform/stop.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pl {
namespace {

volatile sig_atomic_t gStopRequested = 0;
// The stop notifier's pipe: both ends -1 until StopNotifier makes it.
int gNotifierRead = -1;
volatile sig_atomic_t gNotifierWrite = -1;

// The flag, and a byte for a loop waiting on the notifier. Async-signal-safe;
// errno is kept for the code the signal interrupted.
void Request() {
  gStopRequested = 1;
  const int fd = gNotifierWrite;
  if (fd < 0) return;
  const int saved = errno;
  const char byte = 1;
  (void)!write(fd, &byte, 1);  // a full pipe is readable already
  errno = saved;
}

extern "C" void OnStopSignal(int) { Request(); }

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void RequestStop() { Request(); }

bool StopRequested() { return gStopRequested != 0; }

void ClearStopRequest() {
  gStopRequested = 0;
  char bytes[64];
  if (gNotifierRead >= 0)
    while (read(gNotifierRead, bytes, sizeof bytes) > 0) {
    }
}

int StopNotifier() {
  if (gNotifierRead >= 0) return gNotifierRead;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  gNotifierRead = ends[0];
  gNotifierWrite = ends[1];
  // A request made before the pipe was.
  if (gStopRequested) Request();
  return gNotifierRead;
}

void StopOnSignals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // output in progress is not cut; sleeps still end
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kStopSignals) {
    struct sigaction previous;
    sigaction(sig, &action, &previous);
    // A signal the program was started to ignore (nohup, a background job)
    // stays ignored.
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) {
      sigaction(sig, &previous, nullptr);
    }
    sigaddset(&set, sig);
  }
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace pl
