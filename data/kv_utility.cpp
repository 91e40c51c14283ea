// Operating-system utility module: file tests, bounded copy, console line and
// key input, sleeps and directories.
#include "data/kv_utility.h"

#include <cctype>
#include <cstring>
#include <limits>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

constexpr int kRevision = 103;

// A file-status value as a 32-bit count; false when it does not fit.
bool Fits32(long long value, int32_t* out) {
  // A status value above the 32-bit range, such as a 3 GB file size, gives false, so KvFileSize
  // returns -1 rather than a wrapped negative count.
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return false;
  *out = static_cast<int32_t>(value);
  return true;
}

bool StreamStatus(FILE* fp, pl::FileStatus* status) {
  // Shared by the size and time queries: the stream's descriptor goes through KvFstat, and a
  // failure prints its line here, once per query.
  if (KvFstat(pl::StreamDescriptor(fp), status) != 0) {
    std::fputs("Could not get file stats\n", stdout);
    return false;
  }
  return true;
}

}  // namespace

int KvStrCopy(char* dst, const char* src, int size) {
  if (!dst) return 0;
  // A positive size is needed before anything is written, because the terminator goes at dst[size
  // - 1] at the latest.
  if (size <= 0) return 1;
  if (!src) src = "";
  int i = 0;
  for (; i < size - 1; ++i) {
    dst[i] = src[i];
    // The terminator has been copied, so the count includes it: "abc" with size 10 stops at i = 3
    // and returns 4.
    if (src[i] == '\0') return i + 1;
  }
  // The source did not fit: "abcdef" with size 4 copies "abc", i is 3, dst[3] becomes the
  // terminator and the result is 4, the size.
  dst[i] = '\0';
  return size;
}

int KvStrCompareNoCase(const char* a, const char* b, int n) {
  if (!a || !b || n <= 0) return 0;
  // Counting the terminators caps the loop at the shorter text's end, so no byte past it is read:
  // "ab" against "abc" with n 5 gives a limit of 3, and at i = 2 the terminator sorts before 'C',
  // giving -1.
  const std::size_t la = std::strlen(a) + 1;
  const std::size_t lb = std::strlen(b) + 1;
  std::size_t limit = static_cast<std::size_t>(n);
  if (limit > la) limit = la;
  if (limit > lb) limit = lb;
  for (std::size_t i = 0; i < limit; ++i) {
    // The cast keeps a negative char from reaching toupper, which is only defined for unsigned
    // char values and EOF.
    const int ca = std::toupper(static_cast<unsigned char>(a[i]));
    const int cb = std::toupper(static_cast<unsigned char>(b[i]));
    if (ca > cb) return 1;
    if (ca < cb) return -1;
  }
  return 0;
}

int KvFileExists(const char* path) { return pl::FileAccessible(path, false) ? 1 : 0; }

int KvFileReadable(const char* path) { return pl::FileAccessible(path, true) ? 1 : 0; }

int32_t KvFileSize(FILE* fp) {
  if (!fp) return -1;
  pl::FileStatus status;
  int32_t size = -1;
  if (!StreamStatus(fp, &status) || !Fits32(status.size, &size)) return -1;
  return size;
}

int64_t KvFileTime(FILE* fp) {
  if (!fp) return -1;
  pl::FileStatus status;
  if (!StreamStatus(fp, &status)) return -1;
  return status.modified;
}

int KvFstat(int fd, pl::FileStatus* status) { return pl::DescriptorStatus(fd, status) ? 0 : -1; }

int KvMakeDir(const char* path) { return pl::MakeDirectory(path) ? 0 : -1; }

int KvMkdir(const char* path) { return KvMakeDir(path); }

int KvReadLine(char* buffer, int size) {
  if (!buffer || size < 1) return 0;
  int kept = 0;
  for (;;) {
    const int c = std::getchar();
    if (c == EOF || c == '\n') break;
    // Characters past the room are still read and dropped, so the next call starts at the next
    // line.
    if (kept < size - 1) buffer[kept++] = static_cast<char>(c);
  }
  buffer[kept] = '\0';
  // The result counts the terminator, as KvStrCopy's does.
  return kept + 1;
}

int KvKeyboardMode(int on) {
  // Only exactly 1 switches key mode on; 0, 2 or -1 all switch it off.
  pl::ConsoleKeyMode(on == 1);
  return on == 1 ? 1 : 0;
}

int KvGetKey(int wait) {
  // The console layer already gives a two-part key as its second code.
  const int key = wait ? pl::ConsoleWaitKey() : pl::ConsolePollKey();
  // Only Enter is echoed; every other key prints nothing.
  if (key == pl::kKeyEnter) {
    std::fputs("\n", stdout);
    std::fflush(stdout);
  }
  return key;
}

int KvGetKeyNoWait() { return KvGetKey(0); }

int KvGetKeyWait() { return KvGetKey(1); }

int KvSleep(int milliseconds) {
  // A zero or negative time never reaches the platform clock.
  if (milliseconds > 0) pl::SleepMs(milliseconds);
  return 0;
}

int KvSleepMs(int milliseconds) { return KvSleep(milliseconds); }

int KvWaitMs(int milliseconds) { return KvSleep(milliseconds); }

void KvFlushOutput() {}

int KvHelperGetVersion(int* revision) {
  if (revision) *revision = kRevision;
  return kRevision;
}

int KvNotOneFlag(int value) { return value == 1 ? 0 : -1; }
