// Files and directories of the platform layer, over the POSIX calls.
#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

namespace pl {

bool FileAccessible(const char* path, bool readable) {
  return path && access(path, readable ? R_OK : F_OK) == 0;
}

int StreamDescriptor(FILE* fp) { return fp ? fileno(fp) : -1; }

bool DescriptorStatus(int fd, FileStatus* out) {
  struct stat st;
  if (fd < 0 || !out || fstat(fd, &st) != 0) return false;
  out->size = static_cast<long long>(st.st_size);
  out->modified = static_cast<long long>(st.st_mtime);
  out->isDirectory = S_ISDIR(st.st_mode);
  return true;
}

bool MakeDirectory(const char* path) { return path && mkdir(path, 0777) == 0; }

}  // namespace pl
