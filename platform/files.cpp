// Files and directories of the platform layer, over the POSIX calls.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files_faults.h"

namespace pl {
namespace {

using filefault::Op;

// The streams opened by OpenStream: their path, position, and whether a read
// of them has failed.
struct OpenFile {
  FILE* fp;
  std::string path;
  long long offset;
  bool readFailed = false;
};
std::vector<OpenFile> gOpen;

OpenFile* Find(FILE* fp) {
  for (OpenFile& f : gOpen)
    if (f.fp == fp) return &f;
  return nullptr;
}

// The descriptors made by CreateNewFile, with the path each was created at.
struct KeptFile {
  int fd;
  std::string path;
};
std::vector<KeptFile> gKept;

const char* KeptPath(int fd) {
  for (const KeptFile& k : gKept)
    if (k.fd == fd) return k.path.c_str();
  return "";
}

const char* PathOfDescriptor(int fd) {
  for (const OpenFile& f : gOpen)
    if (fileno(f.fp) == fd) return f.path.c_str();
  return nullptr;
}

// A rule's taking away, done to the file at path just before the call.
void TakeAwayNow(filefault::TakeAway how, const char* path) {
  const std::string file = path ? path : "";
  switch (how) {
    case filefault::TakeAway::None:
      return;
    case filefault::TakeAway::Remove:
      unlink(file.c_str());
      return;
    case filefault::TakeAway::Replace: {
      unlink(file.c_str());
      const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        static const char kOther[] = "another program's file\n";
        const ssize_t written = write(fd, kOther, sizeof kOther - 1);
        static_cast<void>(written);
        close(fd);
      }
      return;
    }
    case filefault::TakeAway::SwapFolder: {
      const std::size_t slash = file.rfind('/');
      const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash);
      if (rename(folder.c_str(), (folder + ".old").c_str()) == 0) mkdir(folder.c_str(), 0777);
      return;
    }
  }
}

// The rule that fails this call, or nullptr; a rule that takes the file away
// does so now and lets the call run.
const filefault::Rule* Fault(Op op, const char* path, const char* other = nullptr) {
  filefault::CallInfo info{op};
  info.path = path;
  info.other = other;
  const filefault::Rule* rule = filefault::Check(info);
  if (!rule || rule->takeAway == filefault::TakeAway::None) return rule;
  TakeAwayNow(rule->takeAway, path);
  return nullptr;
}

// Where a call on path goes: relative to the held directory dir (its last
// component), or the path as it stands (dir -1).
int AtDirectory(int dir) { return dir >= 0 ? dir : AT_FDCWD; }
const char* InDirectory(const char* path, int dir) {
  if (dir < 0) return path;
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

void StatusOf(const struct stat& st, FileStatus* out) {
  out->size = static_cast<long long>(st.st_size);
  out->modified = static_cast<long long>(st.st_mtime);
  out->isDirectory = S_ISDIR(st.st_mode);
  out->isRegular = S_ISREG(st.st_mode);
}

// errno values of a file system that has no no-replace rename or no hard links.
bool Unsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM;
}

}  // namespace

bool FileAccessible(const char* path, bool readable) {
  return path && access(path, readable ? R_OK : F_OK) == 0;
}

int StreamDescriptor(FILE* fp) { return fp ? fileno(fp) : -1; }

bool DescriptorStatus(int fd, FileStatus* out) {
  struct stat st;
  if (fd < 0 || !out || Fault(Op::Status, PathOfDescriptor(fd)) || fstat(fd, &st) != 0) return false;
  StatusOf(st, out);
  return true;
}

bool PathStatus(const char* path, FileStatus* out, int dir) {
  struct stat st;
  if (!path || !out || Fault(Op::Status, path) || fstatat(AtDirectory(dir), InDirectory(path, dir), &st, 0) != 0)
    return false;
  StatusOf(st, out);
  return true;
}

bool MakeDirectory(const char* path, std::string* why) {
  if (!path) return false;
  const int error = Fault(Op::MakeDirectory, path) ? EIO : mkdir(path, 0777) == 0 ? 0 : errno;
  if (error != 0 && why) *why = std::strerror(error);
  return error == 0;
}

FILE* OpenStream(const char* path, const char* mode) {
  if (!path || !mode || Fault(Op::Open, path)) return nullptr;
  FILE* fp = std::fopen(path, mode);
  if (!fp) return nullptr;
  long long offset = 0;
  struct stat st;
  if (std::strchr(mode, 'a') && fstat(fileno(fp), &st) == 0) offset = static_cast<long long>(st.st_size);
  gOpen.push_back(OpenFile{fp, path, offset});
  return fp;
}

long long ReadStream(FILE* fp, void* data, std::size_t size) {
  if (!fp || (!data && size > 0)) return -1;
  OpenFile* file = Find(fp);
  if (file && file->readFailed) return -1;
  if (size == 0) return 0;
  filefault::CallInfo info{Op::Read};
  info.path = file ? file->path.c_str() : "";
  info.offset = file ? file->offset : 0;
  info.size = static_cast<long long>(size);
  std::size_t want = size;
  bool failed = false;
  if (const filefault::Rule* rule = filefault::Check(info)) {
    failed = true;
    want = rule->atByte > info.offset ? static_cast<std::size_t>(rule->atByte - info.offset) : 0;
  }
  const std::size_t got = want > 0 ? std::fread(data, 1, want, fp) : 0;
  if (std::ferror(fp)) failed = true;
  if (file) {
    file->offset += static_cast<long long>(got);
    file->readFailed = failed;
  }
  // The bytes before a failure are delivered; the failure comes with the next
  // read (the stream's error flag stays set for streams opened elsewhere).
  if (failed && got == 0) return -1;
  return static_cast<long long>(got);
}

std::size_t WriteStream(FILE* fp, const void* data, std::size_t size) {
  if (!fp || (!data && size > 0)) return 0;
  OpenFile* file = Find(fp);
  filefault::CallInfo info{Op::Write};
  info.path = file ? file->path.c_str() : "";
  info.offset = file ? file->offset : 0;
  info.size = static_cast<long long>(size);
  // A failing write moves the bytes before the rule's offset (always fewer
  // than asked for: the rule only matches a write that crosses it).
  std::size_t want = size;
  if (const filefault::Rule* rule = filefault::Check(info))
    want = rule->atByte > info.offset ? static_cast<std::size_t>(rule->atByte - info.offset) : 0;
  const std::size_t written = want > 0 ? std::fwrite(data, 1, want, fp) : 0;
  if (file) file->offset += static_cast<long long>(written);
  return written;
}

bool FlushStream(FILE* fp) {
  if (!fp) return false;
  const OpenFile* file = Find(fp);
  if (Fault(Op::Flush, file ? file->path.c_str() : "")) return false;
  return std::fflush(fp) == 0;
}

bool CloseStream(FILE* fp) {
  if (!fp) return false;
  std::string path;
  for (auto it = gOpen.begin(); it != gOpen.end(); ++it) {
    if (it->fp == fp) {
      path = it->path;
      gOpen.erase(it);
      break;
    }
  }
  const bool refused = Fault(Op::Close, path.c_str()) != nullptr;
  const bool closed = std::fclose(fp) == 0;
  return closed && !refused;
}

RenameResult RenameNoReplace(const char* from, const char* to, int dir) {
  if (!from || !to) return RenameResult::Failed;
  bool unsupported = false;
  if (const filefault::Rule* rule = Fault(Op::Rename, from, to)) {
    if (!rule->noReplaceUnsupported) return RenameResult::Failed;
    unsupported = true;
  }
  const int at = AtDirectory(dir);
  const char* oldName = InDirectory(from, dir);
  const char* newName = InDirectory(to, dir);
  if (!unsupported) {
    if (renameat2(at, oldName, at, newName, RENAME_NOREPLACE) == 0) return RenameResult::Renamed;
    if (errno == EEXIST) return RenameResult::TargetExists;
    if (!Unsupported(errno)) return RenameResult::Failed;
  }
  // No no-replace rename here: a hard link never replaces an existing name
  // either, and the old name goes once the new one is in place.
  if (linkat(at, oldName, at, newName, 0) == 0) {
    if (unlinkat(at, oldName, 0) == 0) return RenameResult::Renamed;
    unlinkat(at, newName, 0);
    return RenameResult::Failed;
  }
  if (errno == EEXIST) return RenameResult::TargetExists;
  if (!Unsupported(errno)) return RenameResult::Failed;
  // Neither (a file system without hard links): test, then rename.
  if (faccessat(at, newName, F_OK, 0) == 0) return RenameResult::TargetExists;
  return renameat(at, oldName, at, newName) == 0 ? RenameResult::Renamed : RenameResult::Failed;
}

bool RemoveFile(const char* path, std::string* why, int dir) {
  if (!path) return false;
  const int error =
      Fault(Op::Remove, path) ? EIO : unlinkat(AtDirectory(dir), InDirectory(path, dir), 0) == 0 ? 0 : errno;
  if (error != 0 && why) *why = std::strerror(error);
  return error == 0;
}

bool DirectoryEmpty(const char* path) {
  DIR* d = path ? opendir(path) : nullptr;
  if (!d) return false;
  bool empty = true;
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  closedir(d);
  return empty;
}

std::string CurrentDirectory() {
  char path[PATH_MAX];
  return getcwd(path, sizeof path) ? std::string(path) : std::string(".");
}

int CreateNewFile(const char* path, int dir, bool* exists) {
  if (exists) *exists = false;
  if (!path || Fault(Op::Open, path)) return -1;
  const int fd = openat(AtDirectory(dir), InDirectory(path, dir), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (exists) *exists = errno == EEXIST;
    return -1;
  }
  gKept.push_back(KeptFile{fd, path});
  return fd;
}

FILE* OpenDescriptorStream(int fd, bool atEnd) {
  const char* path = KeptPath(fd);
  if (fd < 0 || Fault(Op::Open, path)) return nullptr;
  // A descriptor of its own, so that closing the stream leaves fd open; it
  // shares fd's position, which is set here for every stream.
  const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return nullptr;
  FILE* fp = fdopen(own, "r+b");
  if (!fp) {
    close(own);
    return nullptr;
  }
  const off_t offset = lseek(own, 0, atEnd ? SEEK_END : SEEK_SET);
  if (offset < 0) {
    std::fclose(fp);
    return nullptr;
  }
  gOpen.push_back(OpenFile{fp, path, static_cast<long long>(offset)});
  return fp;
}

bool TruncateDescriptor(int fd, long long size) {
  if (fd < 0 || size < 0 || Fault(Op::Truncate, KeptPath(fd))) return false;
  return ftruncate(fd, static_cast<off_t>(size)) == 0;
}

void CloseDescriptor(int fd) {
  if (fd < 0) return;
  for (auto it = gKept.begin(); it != gKept.end(); ++it) {
    if (it->fd == fd) {
      gKept.erase(it);
      break;
    }
  }
  close(fd);
}

PathIdentity PathNames(const char* path, int fd, std::string* why, int dir) {
  struct stat held, named;
  if (!path || fd < 0 || fstat(fd, &held) != 0) return PathIdentity::Missing;
  if (fstatat(AtDirectory(dir), InDirectory(path, dir), &named, 0) != 0) {
    if (why) *why = std::strerror(errno);
    return PathIdentity::Missing;
  }
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino ? PathIdentity::Same : PathIdentity::Other;
}

std::string DescriptorPath(int fd, bool* linked) {
  struct stat held;
  if (linked) *linked = false;
  if (fd < 0 || fstat(fd, &held) != 0) return "";
  if (linked) *linked = held.st_nlink > 0;
  // A file or directory that lost its last name has none to give.
  if (held.st_nlink == 0) return "";
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char path[PATH_MAX];
  const ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
  if (n <= 0 || path[0] != '/') return "";
  // The system gives the name the file was last reached by, marked
  // " (deleted)" when that name was removed while another link is left: only
  // a path that names the file now tells where it is.
  const std::string where(path, static_cast<std::size_t>(n));
  struct stat named;
  if (stat(where.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) return "";
  return where;
}

HoldResult HoldDirectory(const char* path, int* fd, std::string* why) {
  if (!path || !fd) return HoldResult::Failed;
  if (Fault(Op::Open, path)) {
    if (why) *why = std::strerror(EIO);
    return HoldResult::Failed;
  }
  const int d = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) {
    if (why) *why = std::strerror(errno);
    return HoldResult::Failed;
  }
  const int error = Fault(Op::Lock, path) ? ENOLCK : flock(d, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
  if (error == 0) {
    *fd = d;
    return HoldResult::Locked;
  }
  if (error == EWOULDBLOCK) {
    close(d);
    return HoldResult::HeldElsewhere;
  }
  // A file system without locks (some network ones): the directory is held
  // open all the same, so that the run still sees it taken away.
  *fd = d;
  return HoldResult::Unlocked;
}

}  // namespace pl
