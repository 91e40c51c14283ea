// Files and directories of the platform layer: the access test, the status
// of an open file and directory creation, for the libraries' file utilities.
#pragma once

#include <cstdio>

namespace pl {

// What the status query of an open file gives.
struct FileStatus {
  long long size;      // bytes
  long long modified;  // last modification, seconds since 1970
  bool isDirectory;
};

// Whether path exists (readable false) or exists and may be read by this
// process (readable true).
bool FileAccessible(const char* path, bool readable);
// The descriptor of an open stream; -1 when it has none.
int StreamDescriptor(FILE* fp);
// The status of an open descriptor; false when the query fails.
bool DescriptorStatus(int fd, FileStatus* out);
// Creates one directory (not its parents), mode 0777 under the umask; false
// when it was not created, also when it exists already.
bool MakeDirectory(const char* path);

}  // namespace pl
