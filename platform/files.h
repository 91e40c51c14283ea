// Files and directories of the platform layer: the access test, the status
// of an open file, directory creation, and the streams, renames and
// truncation through which the libraries write their data files and logs.
//
// Every operation below that can fail consults the file fault rules first
// (platform/files_faults.h), so that a test can make an open, a read or a
// write at a chosen byte, a flush, a close, a rename, a truncation, a
// directory creation, a status query or a removal fail without relying on
// permissions (tests run as root).
//
// Beside them, the calls that tell whether a path still names a file the
// process holds open (a folder or a file taken away while a run writes into
// it), where such a file is now, and the lock by which one recorder holds
// its output folder against every other; and the calls that create, write,
// cut and rename a file through what the process holds, so that a name
// that now leads elsewhere never leads a write or a rename there.
//
// The calls with a `dir` argument take a descriptor of a directory held
// open (HoldDirectory): only the path's last component is used, relative to
// that directory wherever it is now, so that a directory moved or replaced
// between two calls never leads one of them into another. With dir -1 the
// path is used as it stands.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace pl {

// What the status query of an open file gives.
struct FileStatus {
  long long size;      // bytes
  long long modified;  // last modification, seconds since 1970
  bool isDirectory;
  bool isRegular;  // a plain file: not a directory, device, pipe or socket
};

// Whether path exists (readable false) or exists and may be read by this
// process (readable true).
bool FileAccessible(const char* path, bool readable);
// The descriptor of an open stream; -1 when it has none.
int StreamDescriptor(FILE* fp);
// The status of an open descriptor, or of the file at path; false when the
// query fails.
bool DescriptorStatus(int fd, FileStatus* out);
bool PathStatus(const char* path, FileStatus* out, int dir = -1);
// Creates one directory (not its parents), mode 0777 under the umask; false
// when it was not created, also when it exists already, with the system's
// reason in *why when given ("Input/output error" for a fault rule).
bool MakeDirectory(const char* path, std::string* why = nullptr);

// Opens a buffered stream of the run-time library (modes as fopen); null on
// failure. The layer remembers the stream's path and its write position until
// CloseStream, so that the fault rules can name a file and a byte of it.
FILE* OpenStream(const char* path, const char* mode);
// Reads at most size bytes from the stream's position: the number read (fewer
// than size only at the end of the file or just before a failure), 0 at the
// end of the file, -1 when the read fails. A failure is kept: every later read
// of the stream fails too.
long long ReadStream(FILE* fp, void* data, std::size_t size);
// Writes size bytes at the stream's position; the number written, fewer on
// failure. Streams not opened by OpenStream are written too (their position
// counts from 0 and their path is empty).
std::size_t WriteStream(FILE* fp, const void* data, std::size_t size);
// Hands the stream's buffered bytes to the operating system; false on failure.
bool FlushStream(FILE* fp);
// Closes the stream (always, also when the close reports a failure); false
// when the close failed or fp is null.
bool CloseStream(FILE* fp);

enum class RenameResult {
  Renamed,       // from now has the name to
  TargetExists,  // a file named to exists; nothing was changed
  Failed,        // nothing was renamed
};
// Renames a file without ever replacing an existing one (a plain POSIX rename
// would replace it silently). Uses the kernel's no-replace rename, and where
// the file system refuses that, a hard link and the removal of the old name.
RenameResult RenameNoReplace(const char* from, const char* to, int dir = -1);

// Removes the file at path; false, with the system's reason in *why when
// given ("Input/output error" for a fault rule), when it was not removed.
bool RemoveFile(const char* path, std::string* why = nullptr, int dir = -1);

// Whether the directory at path can be read and holds no entry.
bool DirectoryEmpty(const char* path);

// The working directory as an absolute path; "." when it cannot be told.
std::string CurrentDirectory();

// Descriptors held open beside the streams: they keep a file or a directory
// known to the process whatever becomes of its name. All are close-on-exec,
// so a program started from here never inherits one.
//
// Creates a new file at path for reading and writing, never one that exists
// already: its descriptor, or -1 (*exists true when a file of that name was
// in the way). The layer remembers the path it was created at, for the fault
// rules, until CloseDescriptor.
int CreateNewFile(const char* path, int dir, bool* exists = nullptr);
// A buffered stream (as OpenStream) of the file open on fd, from
// CreateNewFile, positioned at its end or at its start: writes go into that
// file whatever its name now leads to. Closing the stream leaves fd open.
// Null on failure.
FILE* OpenDescriptorStream(int fd, bool atEnd);
// Cuts the file open on fd to size bytes; false on failure.
bool TruncateDescriptor(int fd, long long size);
// Closes a descriptor from CreateNewFile or HoldDirectory; -1 does nothing.
void CloseDescriptor(int fd);

enum class PathIdentity {
  Same,     // path names the file open on fd
  Missing,  // nothing has that name (or it cannot be looked at)
  Other,    // another file has that name
};
// Whether path still names the file open on fd (same device and inode). For
// Missing the system's reason goes into *why when given.
PathIdentity PathNames(const char* path, int fd, std::string* why = nullptr, int dir = -1);
// Where the file or directory open on fd is now: its absolute path, when
// that path names it; "" when it has none (removed from where it was, or
// moved where this process cannot follow it) or that cannot be told. With
// linked given: whether it still has a name anywhere (a file removed from
// its folder may have another link elsewhere).
std::string DescriptorPath(int fd, bool* linked = nullptr);

enum class HoldResult {
  Locked,         // held, with its lock: no other holder can take it now
  HeldElsewhere,  // another holder (another process, or another hold in
                  // this one) has its lock; nothing is held
  Unlocked,       // held open, but the file system takes no lock
  Failed,         // not a directory that can be opened; nothing is held
};
// Opens the directory at path into *fd and takes its exclusive lock,
// without waiting. The lock is the kernel's (flock on the directory itself,
// so no file is left behind); it lasts until the descriptor is closed and
// goes with the process, however that ends. The system's reason for Failed
// in *why when given ("Input/output error" for an open fault rule; a Lock
// fault rule answers as a file system that takes no lock).
HoldResult HoldDirectory(const char* path, int* fd, std::string* why = nullptr);

}  // namespace pl
