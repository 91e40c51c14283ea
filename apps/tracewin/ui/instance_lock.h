// Single-instance lock of the windowed program: an exclusive lock on a file
// named after the program, held for the process's whole life. The kernel
// drops it when the process ends, however it ends, and a program started by
// this one does not inherit it.
//
// The file is "<name>.lock" in $XDG_RUNTIME_DIR, or, without that,
// "/tmp/<name>-<uid>.lock" (never followed through a symbolic link, and used
// only when it belongs to this user).
#pragma once

#include <string>

namespace ui {

class InstanceLock {
 public:
  enum Result {
    Taken,          // this process holds the lock now
    HeldElsewhere,  // another process (or another take in this one) holds it
    Unavailable,    // no lock file could be used
  };
  static Result take(const std::string& name);
  static std::string pathFor(const std::string& name);
};

}  // namespace ui
