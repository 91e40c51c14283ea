// Single-instance lock: flock on a per-user file, kept open (close-on-exec)
// until the process ends.
#include "apps/tracewin/ui/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace ui {
namespace {

// The descriptors of the locks taken; never closed, so the locks last as
// long as the process.
std::vector<int>& heldLocks() {
  static std::vector<int> fds;
  return fds;
}

}  // namespace

std::string InstanceLock::pathFor(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/" + name + ".lock";
  return "/tmp/" + name + "-" + std::to_string(getuid()) + ".lock";
}

InstanceLock::Result InstanceLock::take(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return Unavailable;
  const std::string path = pathFor(name);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Unavailable;
  // A file someone else made (in a shared folder such as /tmp) is not ours
  // to lock: its owner could hold it for ever.
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_uid != getuid() || !S_ISREG(st.st_mode)) {
    close(fd);
    return Unavailable;
  }
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    close(fd);
    return err == EWOULDBLOCK ? HeldElsewhere : Unavailable;
  }
  heldLocks().push_back(fd);
  return Taken;
}

}  // namespace ui
