// Fault injection for the file operations of the platform layer: rules that
// make chosen opens, reads, writes, flushes, closes, renames, truncations, directory
// creations, status queries, removals or directory locks fail, so that every failure
// path of the data files and logs can be driven from a test without touching
// permissions. A rule can instead take the file away just before the call
// runs (as an operator or another program may at any moment), so that a test
// can hit the moment between a recorder's check and its act.
//
// A rule names an operation and, optionally, a file: "" matches every file,
// any other text matches a path equal to it or ending in "/" and it ("Wavix.tmp"
// matches "2024-05-06-at-07-08-09/Wavix.tmp"). A rename matches by either of
// its two names. It lets `skip` matching calls pass, then acts on the next
// `times` of them (-1: on all). Rules are tried in the order they were added;
// the first one that acts wins, and every matching rule counts the call.
#pragma once

#include <cstdint>
#include <string>

namespace pl::filefault {

enum class Op : std::uint8_t {
  Open,
  Read,
  Write,
  Flush,
  Close,
  Rename,
  Truncate,
  MakeDirectory,
  Status,
  Remove,
  Lock,  // the lock of a held directory: refused as on a file system without locks
};

// What a rule that takes the file away does, just before the call runs, to
// the file at the call's path (the old name of a rename); the call then runs
// and does not fail by the rule.
enum class TakeAway : std::uint8_t {
  None,        // the rule fails the call
  Remove,      // the file is removed
  Replace,     // the file is removed and another one put at its name
  SwapFolder,  // the file's folder is moved to "<folder>.old" and an empty one made at its name
};

struct Rule {
  Op op = Op::Open;
  std::string path = "";
  // Write only: -1 fails the whole write. Otherwise only a write that would
  // take the file past this byte offset matches; it writes the bytes up to the
  // offset and then fails, as a full disk does.
  // Read likewise: -1 fails the read; otherwise a read that would go past the
  // offset delivers the bytes before it, and the stream's next read fails.
  long long atByte = -1;
  // Rename only: instead of failing, the kernel's no-replace rename answers as
  // on a file system that lacks it, so that the fallback is taken.
  bool noReplaceUnsupported = false;
  TakeAway takeAway = TakeAway::None;
  int skip = 0;
  int times = 1;  // -1: every matching call after the skipped ones
};

// Adds a rule; the result indexes Fired.
int Add(const Rule& rule);
void Clear();
// How often rule index acted.
int Fired(int index);
// How many calls rule index matched (a rule with times 0 only counts them).
int Seen(int index);

// What a call looks like to the rules (filled in by the file layer).
struct CallInfo {
  Op op;
  const char* path = nullptr;   // the file, or the old name of a rename
  const char* other = nullptr;  // the new name of a rename
  long long offset = 0;         // Read, Write: the stream's position
  long long size = 0;           // Read, Write: the bytes asked for
};
// The rule that acts on this call, or nullptr. Counts the call for every
// matching rule.
const Rule* Check(const CallInfo& info);

}  // namespace pl::filefault
