// Programs started by the windowed program: posix_spawnp with an argument
// vector (no shell), and a table of the children already reaped so that an
// ended child keeps reporting so.
#include "apps/tracewin/ui/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>

extern char** environ;

namespace ui {
namespace {

std::set<int>& reaped() {
  static std::set<int> pids;
  return pids;
}

}  // namespace

Spawned spawnNoWait(const std::string& program, const std::vector<std::string>& args) {
  Spawned out;
  if (program.empty()) {
    out.error = ENOENT;
    return out;
  }
  std::vector<std::string> store;
  store.reserve(args.size() + 1);
  store.push_back(program);
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(store.size() + 1);
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The C library reports a failed exec (a missing program, for one) as the
  // result of the call itself.
  const int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    out.error = rc;
    return out;
  }
  out.pid = pid;
  reaped().erase(pid);  // a pid of a child released long ago may come back
  return out;
}

ChildState childState(int pid) {
  if (pid <= 0) return ChildState::QueryFailed;
  if (reaped().count(pid)) return ChildState::Ended;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return ChildState::Running;
  if (r == pid) {
    reaped().insert(pid);
    return ChildState::Ended;
  }
  return ChildState::QueryFailed;
}

void releaseChild(int pid) { reaped().erase(pid); }

}  // namespace ui
