// Programs the windowed program starts (its editor): started along the
// executable search path with an argument list, never through a shell, and
// never waited for; the program only asks later whether one still runs.
#pragma once

#include <string>
#include <vector>

namespace ui {

struct Spawned {
  int pid = 0;    // the child, when started
  int error = 0;  // 0, or the errno of the failed start (ENOENT for a missing program)
};

// Starts program (looked up along PATH unless it holds a '/') with
// argv = {program, args...}. Every argument reaches the program as it is:
// blanks, quotes and shell characters included.
Spawned spawnNoWait(const std::string& program, const std::vector<std::string>& args);

enum class ChildState { Running, Ended, QueryFailed };

// Whether a child from spawnNoWait still runs. An ended child is reaped and
// then keeps reporting Ended until released.
ChildState childState(int pid);
// Forgets a child (after it ended).
void releaseChild(int pid);

}  // namespace ui
