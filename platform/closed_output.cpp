// A closed standard output or error as a stop request.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "platform/stop.h"

namespace pl {
namespace {

// Whether the descriptor is a pipe or socket whose reader has gone: poll
// reports an error (a pipe without readers) or a hang-up (a socket whose
// peer has closed) without being asked. Async-signal-safe.
bool ReaderGone(int fd) {
  pollfd p{fd, 0, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

// SIGPIPE comes from the write that failed: the write itself returns EPIPE,
// which is kept for its caller.
extern "C" void OnBrokenPipe(int) {
  const int saved = errno;
  if (ReaderGone(STDOUT_FILENO) || ReaderGone(STDERR_FILENO)) RequestStop();
  errno = saved;
}

bool Closed(int fd) { return fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

// Puts a pipe without a reader on each closed descriptor of the two.
void ReserveClosedOutputs() {
  const bool out = Closed(STDOUT_FILENO), err = Closed(STDERR_FILENO);
  if (!out && !err) return;
  int ends[2];
  if (pipe(ends) != 0) return;
  // The read end may itself have taken number 1 or 2: it goes first, so that
  // the write end can be put there.
  close(ends[0]);
  const int writeEnd = ends[1];
  bool keep = false;
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    if (fd == STDOUT_FILENO ? !out : !err) continue;
    if (fd == writeEnd) keep = true;
    else dup2(writeEnd, fd);
    // A program started from here finds it closed, as it was.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  if (!keep) close(writeEnd);
}

}  // namespace

void StopOnClosedOutput() {
  ReserveClosedOutputs();
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnBrokenPipe;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // Also when the program was started with SIGPIPE ignored: writes fail as
  // they would then, and a closed output still ends the program.
  sigaction(SIGPIPE, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace pl
