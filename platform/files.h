// Files and directories of the platform layer: the access test, the status
// of an open file, directory creation, and the streams, renames and
// truncation through which the libraries write their data files and logs.
//
// Every operation below that can fail consults the file fault rules first
// (platform/files_faults.h), so that a test can make an open, a read or a
// write at a chosen byte, a flush, a close, a rename, a truncation, a
// directory creation or a status query fail without relying on permissions
// (tests run as root).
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
bool PathStatus(const char* path, FileStatus* out);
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
RenameResult RenameNoReplace(const char* from, const char* to);

// Cuts the file at path to size bytes; false on failure.
bool TruncateFile(const char* path, long long size);

}  // namespace pl
