// Runs of the built programs for the black-box tests: a program from the
// build's bin/ folder started as a user starts it, in the test's working
// directory, with an environment of its own (nothing of the test's own
// TARLOK_* settings leaks in), its standard output and error collected, and
// its exit code; or on a pseudo-terminal, with keys typed into it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarlok_test {

struct Outcome {
  bool exited = false;  // ended by exit (not by a signal)
  int code = -1;        // its exit code
  std::string out, err;
  int cutReads = 0;  // reads of standard output that ended inside a line
};

// The argument and environment arrays of one start: the program's path in
// bin/, the arguments, and the environment: TZ=UTC0, a plain PATH and env.
class ProgramStart {
 public:
  ProgramStart(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env)
      : args_{std::string(TARLOK_BIN_DIR) + "/" + program}, env_{"TZ=UTC0", "PATH=/usr/bin:/bin"} {
    args_.insert(args_.end(), args.begin(), args.end());
    env_.insert(env_.end(), env.begin(), env.end());
    for (auto& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    for (auto& e : env_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
  }
  // In the child: becomes the program.
  [[noreturn]] void Exec() {
    execve(argv_[0], argv_.data(), envp_.data());
    _exit(127);
  }

 private:
  std::vector<std::string> args_, env_;
  std::vector<char*> argv_, envp_;
};

// One run of a program, stdin from /dev/null or from a file.
class Child {
 public:
  // pendingSignal: the program starts with that signal blocked and pending,
  // so that it arrives as soon as the program unblocks it.
  Child(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
        int pendingSignal = 0, const std::string& input = "/dev/null") {
    ProgramStart start(program, args, env);
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      int in = open(input.c_str(), O_RDONLY);
      if (in < 0) _exit(126);
      dup2(in, 0);
      dup2(outPipe[1], 1);
      dup2(errPipe[1], 2);
      close(outPipe[0]);
      close(errPipe[0]);
      if (pendingSignal != 0) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, pendingSignal);
        sigprocmask(SIG_BLOCK, &set, nullptr);
        raise(pendingSignal);
      }
      start.Exec();
    }
    close(outPipe[1]);
    close(errPipe[1]);
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Finish();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads standard output until it holds text (or the program ends).
  bool ReadUntil(const std::string& text) {
    while (outcome_.out.find(text) == std::string::npos) {
      if (!Pump()) return false;
    }
    return true;
  }
  void Signal(int sig) { kill(pid_, sig); }
  // Reads standard output until the program has stopped (SIGSTOP, as the
  // simulated board's sigstop= hook raises it); false when it ended first.
  bool WaitUntilStopped() {
    for (;;) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WUNTRACED | WNOHANG);
      if (r == pid_ && WIFSTOPPED(status)) return true;
      if (r == pid_) {
        reaped_ = true;
        status_ = status;
        return false;
      }
      if (r < 0) return false;
      Pump(20);
    }
  }
  // Reads standard output until it holds text, then closes the test's end
  // of it, as a reader such as `head` does once it has its lines. false
  // when the program ended before it showed the text.
  bool CloseOutputOnce(const std::string& text) {
    if (!ReadUntil(text)) return false;
    close(outFd_);
    outFd_ = -1;
    return true;
  }

  Outcome Finish() {
    while (Pump()) {
    }
    int status = status_;
    if (pid_ > 0 && !reaped_) waitpid(pid_, &status, 0);
    pid_ = -1;
    outcome_.exited = WIFEXITED(status);
    outcome_.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome_;
  }

 private:
  // Moves whatever the child wrote into the outcome, waiting at most
  // timeoutMs for it (-1: until it writes or ends); false once both pipes
  // are closed.
  bool Pump(int timeoutMs = -1) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (outFd_ < 0 && errFd_ < 0) return false;
    if (poll(fds, 2, timeoutMs) < 0) return false;
    if (Drain(fds[0], &outFd_, &outcome_.out) && outcome_.out.back() != '\n') ++outcome_.cutReads;
    Drain(fds[1], &errFd_, &outcome_.err);
    return true;
  }
  // Reads what the pipe holds (room for all a pipe can hold, so that a read
  // never cuts what the program wrote at once); true when it read something.
  static bool Drain(const pollfd& p, int* fd, std::string* into) {
    if (*fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) return false;
    static char buf[1 << 20];
    ssize_t n = read(*fd, buf, sizeof buf);
    if (n > 0) {
      into->append(buf, static_cast<size_t>(n));
      return true;
    } else {
      close(*fd);
      *fd = -1;
    }
    return false;
  }

  pid_t pid_ = -1;
  int outFd_ = -1, errFd_ = -1;
  Outcome outcome_;
  bool reaped_ = false;  // WaitUntilStopped saw the program end
  int status_ = 0;
};

inline Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env) {
  return Child(program, args, env).Finish();
}

// A run on a pseudo-terminal: what the terminal showed, how the program
// ended, and the terminal's local modes before and after.
struct TerminalOutcome {
  bool started = false;  // the terminal and the program could be set up
  std::string out;
  int status = 0;  // as waitpid gives it
  tcflag_t modesBefore = 0, modesAfter = 0;
};

// Keys typed into the terminal once it has shown a text (at once when the
// text is empty), each step after the one before it.
struct TerminalStep {
  std::string once;
  std::string typed;
};

// Runs the program on a new pseudo-terminal and types the steps' keys.
inline TerminalOutcome RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                                     const std::vector<std::string>& env,
                                     const std::vector<TerminalStep>& steps) {
  TerminalOutcome r;
  ProgramStart start(program, args, env);
  // The modes before are read before the program starts, which may change
  // them at once.
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return r;
  termios before{};
  if (tcgetattr(slave, &before) != 0) {
    close(master);
    close(slave);
    return r;
  }
  r.modesBefore = before.c_lflag;
  pid_t pid = fork();
  if (pid < 0) {
    close(master);
    close(slave);
    return r;
  }
  if (pid == 0) {
    close(master);
    if (login_tty(slave) != 0) _exit(127);
    start.Exec();
  }
  close(slave);
  size_t step = 0, seen = 0;  // the next step, and the output before it was typed
  char buf[4096];
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) {  // EIO once the program has gone
    r.out.append(buf, static_cast<size_t>(n));
    while (step < steps.size() && r.out.find(steps[step].once, seen) != std::string::npos) {
      const std::string& typed = steps[step].typed;
      if (write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) break;
      seen = r.out.size();
      ++step;
    }
  }
  if (waitpid(pid, &r.status, 0) != pid) return r;
  termios after{};
  if (tcgetattr(master, &after) != 0) return r;
  close(master);
  r.modesAfter = after.c_lflag;
  r.started = true;
  return r;
}

// Every simulated board the program used is left stopped and closed: the
// program reports their state on standard error at its exit (report=1 in
// TARLOK_SIM).
inline void ExpectBoardsAtRest(const std::string& program, const Outcome& r) {
  EXPECT_NE(r.err.find(program + ": simulated device "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("streaming 1"), std::string::npos) << r.err;
  for (size_t at = r.err.find("open files "); at != std::string::npos; at = r.err.find("open files ", at + 1)) {
    EXPECT_EQ(r.err.compare(at, 13, "open files 0\n"), 0) << r.err;
  }
}

// Standard output cut into lines at LF (a line keeps a CR of its own).
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
    lines.push_back(text.substr(start, lf - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace tarlok_test
