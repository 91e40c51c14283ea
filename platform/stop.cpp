// Stop requests: a flag set by the program or by its signal handlers.
#include "platform/stop.h"

#include <signal.h>

#include <cstring>

namespace pl {
namespace {

volatile sig_atomic_t gStopRequested = 0;

extern "C" void OnStopSignal(int) { gStopRequested = 1; }

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void RequestStop() { gStopRequested = 1; }

bool StopRequested() { return gStopRequested != 0; }

void ClearStopRequest() { gStopRequested = 0; }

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
