// Black-box runs of a windowed program on a real X server: xvfb-run starts a
// private Xvfb (a 1024 x 768 screen), the window driver (tests/tools/
// x11_window_driver) starts the program on the xcb platform, waits for its
// window by title, closes it as a window manager would, and reports. Link
// nothing extra; the test target defines TARLOK_X11_DRIVER as the driver's
// path.
//
// The server runs with -noreset: without it, when its last client goes it
// resets and signals xvfb-run again, which can cut xvfb-run's own clean-up
// short (it then ends with 5 and leaves the server running).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace tarlok_test {

struct XvfbRun {
  bool ran = false;   // xvfb-run could be started
  int exitCode = -1;  // of xvfb-run, which is the driver's: 0 when all went well
  std::string output; // the driver's report and the program's own output, both streams
};

// As the signal of runWindowUnderXvfb: the X server is killed in place of
// the close message, so that the program's display goes away under it.
// xvfb-run then ends with 1, failing to kill the server that has gone; the
// driver's "EXIT <code>" line gives the program's code.
inline constexpr int kKillXServer = -1;

// Runs program with args under the driver. env entries ("NAME=value") are
// added to the test's own environment. keepOpen: no close message; signal:
// that signal (or kKillXServer) in place of the close message.
inline XvfbRun runWindowUnderXvfb(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& title, const std::vector<std::string>& env = {},
                                  bool keepOpen = false, int timeoutSeconds = 45, int signal = 0) {
  XvfbRun result;
  std::vector<std::string> argStore = {
      "xvfb-run", "-a", "-n", std::to_string(100 + getpid() % 800), "-s",
      "-screen 0 1024x768x24 -nolisten tcp -noreset", TARLOK_X11_DRIVER, "--title", title, "--timeout",
      std::to_string(timeoutSeconds)};
  if (keepOpen) argStore.push_back("--keep-open");
  if (signal == kKillXServer) argStore.push_back("--kill-server");
  if (signal > 0) {
    argStore.push_back("--signal");
    argStore.push_back(std::to_string(signal));
  }
  argStore.push_back("--");
  argStore.push_back(program);
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) return result;
  const pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    unsetenv("QT_QPA_PLATFORM");
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    // Only standard output and error lead to the pipe: an X server that
    // outlives the run (its output goes elsewhere) must not keep it open.
    close(out[0]);
    close(out[1]);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  result.ran = true;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds + 15);
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      result.output += "\n[xvfb run killed: no end in time]\n";
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    result.output.append(buf, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (result.exitCode == 127) result.ran = false;
  return result;
}

}  // namespace tarlok_test
