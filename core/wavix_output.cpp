// Data-file output: paths and names, the run's and each file's header, the
// temporary file, the rename that never replaces, and the buffer save.
#include "core/wavix_output.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

#include "core/wavix_buffers.h"
#include "core/wavix_message.h"
#include "data/kv_utility.h"
#include "data/kvdat_time.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/stop.h"

WavixPathsStruct WavixPaths;
KvDatHeader WavixDatHeader;

namespace {

// Highest suffix tried for "<name>.N".
constexpr int kMaxSuffix = 9999;

// The size Wavix.tmp must be cut back to before anything more is written to
// it, when a failed write could not be taken off at once; -1 when nothing is
// pending.
long long gRestoreSize = -1;
// Size of Wavix.tmp before the current buffer's records.
long long gSizeBefore = 0;
// The file just opened is new: its header comes before its records.
bool gHeaderDue = false;
// A file the run has ended that still lies under the temporary name: its
// final name (empty when there is none), and whether it still lacks its end
// record (which could not be written when the file ended). It gets both
// before the next file starts.
char gPendingTarget[kWavixTextSize];
bool gPendingEnd = false;
// The run's dated directory when it could not be made at the start, or
// when it was taken away during the run (empty otherwise): it is made before
// the next file, as soon as it can be.
char gDueDirectory[kWavixTextSize];

// The folder this process holds for its runs' files: the working directory
// (naming Single) or the run's dated directory. Its descriptor (-1 when none
// is held) keeps the folder known whatever becomes of its name, and its lock
// keeps every other recorder out of it; the system drops the lock when the
// process ends.
int gHeldFd = -1;
char gHeldPath[kWavixTextSize];

// The Wavix.tmp being filled, while BufferInFile is above 0: a descriptor
// that keeps the file known whatever becomes of its name (-1 when none), and
// the counter of its first buffer.
int gTmpFd = -1;
unsigned gTmpFirstBuffer = 0;
// A failed write left Wavix.tmp holding no buffer, and it could not be
// removed then: it is removed (or named) when the run leaves it.
bool gEmptyLeft = false;

// Formats into out (room for a 255-character path); a result that does not
// fit leaves out empty and gives false.
bool Compose(char* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool Compose(char* out, const char* format, ...) {
  char text[kWavixTextSize];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0 || n >= static_cast<int>(sizeof text)) {
    out[0] = '\0';
    return false;
  }
  std::memcpy(out, text, static_cast<std::size_t>(n) + 1);
  return true;
}

bool IsDirectory(const char* path) {
  pl::FileStatus status;
  return pl::PathStatus(path, &status) && status.isDirectory;
}

// "1 buffer", "2 buffers".
const char* Plural(int n) { return n == 1 ? "" : "s"; }

bool Saving() {
  const int naming = WavixSettings.OutputFileNaming;
  return naming == kWavixNamingSingle || naming == kWavixNamingYmdHms;
}

int ClampToInt(std::int64_t v) {
  return v > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(v);
}

// Bit k is the trigger flag of column k.
int ChannelTriggerMask() {
  int mask = 0;
  for (int k = 0; k < WavixLayout.Channels && k < kWavixMaxColumns; ++k)
    if (WavixSettings.ChannelTrigger[k] == 1) mask |= 1 << k;
  return mask;
}

void SetEntry(KvDatColumnEntry* entry, int index, const char* title) {
  entry->Index = index;
  std::memset(entry->Title, 0, sizeof entry->Title);
  KvStrCopy(entry->Title, title, sizeof entry->Title);
}

// The header's name of a data file: the last 31 characters of its path (its
// end tells files apart), padded with zero bytes.
void HeaderFileName(const char* path, char (&out)[kKvDatTextSize]) {
  const std::size_t n = std::strlen(path);
  const std::size_t keep = sizeof out - 1;
  std::memset(out, 0, sizeof out);
  KvStrCopy(out, n > keep ? path + (n - keep) : path, sizeof out);
}

// Writes name into the header of the data file in Wavix.tmp when the header
// holds another one, so that a file saved under a name other than the one it
// was started for says which file it is. The header is read back and written
// again up to its name. A file too short to hold a header is left as it is;
// so is a file whose header cannot be rewritten: it is still renamed, as its
// data matter more than the name inside.
void NameInHeader(const char* name) {
  constexpr std::size_t kNameAt = offsetof(KvDatHeader, FileName);
  char head[kNameAt + kKvDatTextSize];
  FILE* fp = pl::OpenStream(WavixPaths.TmpPath, "rb");
  if (!fp) return;
  const bool whole = pl::ReadStream(fp, head, sizeof head) == static_cast<long long>(sizeof head);
  pl::CloseStream(fp);
  char wanted[kKvDatTextSize];
  HeaderFileName(name, wanted);
  if (!whole || std::memcmp(head + kNameAt, wanted, sizeof wanted) == 0) return;
  std::memcpy(head + kNameAt, wanted, sizeof wanted);
  fp = pl::OpenStream(WavixPaths.TmpPath, "r+b");
  if (!fp) return;
  pl::WriteStream(fp, head, sizeof head);
  pl::FlushStream(fp);
  pl::CloseStream(fp);
}

// Renames Wavix.tmp, a finished data file, to name when that is free, after
// writing name into its header.
pl::RenameResult GiveName(const char* name) {
  if (KvFileExists(name)) return pl::RenameResult::TargetExists;
  NameInHeader(name);
  return pl::RenameNoReplace(WavixPaths.TmpPath, name);
}

// Renames Wavix.tmp to the first free "<base>.N" (to base itself first when
// tryBase); a finished data file (named) with its header naming the file it
// becomes. The name it got into out, or false when it could not be renamed.
bool MoveToFreeName(const char* base, bool tryBase, bool named, char* out) {
  for (int n = tryBase ? 0 : 1; n <= kMaxSuffix; ++n) {
    const bool fits = n == 0 ? Compose(out, "%s", base) : Compose(out, "%s.%d", base, n);
    if (!fits) return false;
    switch (named ? GiveName(out) : pl::RenameNoReplace(WavixPaths.TmpPath, out)) {
      case pl::RenameResult::Renamed: return true;
      case pl::RenameResult::TargetExists: continue;
      case pl::RenameResult::Failed: return false;
    }
  }
  return false;
}

void NextFileNumber() {
  ++WavixAcqState.OutputFileNumber;
  WavixMakeOutputFileName();
}

// Cuts Wavix.tmp back to the size a failed write found it at, when that could
// not be done at once; false while it still cannot be done.
bool CutBack() {
  if (gRestoreSize >= 0 && !pl::TruncateFile(WavixPaths.TmpPath, gRestoreSize)) return false;
  gRestoreSize = -1;
  return true;
}

// After a failed write: Wavix.tmp cut back to its size before the failing
// buffer or record, now or before anything more is written to it.
void CutAfterFailure() {
  gRestoreSize = pl::TruncateFile(WavixPaths.TmpPath, gSizeBefore) ? -1 : gSizeBefore;
}

// Wavix.tmp opened for appending, with its size in gSizeBefore; null when it
// cannot be opened or cut back to what it held before a failed write.
FILE* OpenForAppend() {
  if (!CutBack()) return nullptr;
  FILE* fp = pl::OpenStream(WavixPaths.TmpPath, "a+b");
  pl::FileStatus status;
  if (fp && pl::DescriptorStatus(pl::StreamDescriptor(fp), &status)) {
    gSizeBefore = status.size;
    return fp;
  }
  if (fp) pl::CloseStream(fp);
  return nullptr;
}

// Appends the end record to Wavix.tmp; false, with the file as it was, when
// it cannot be written.
bool AppendEndRecord() {
  FILE* fp = OpenForAppend();
  if (!fp) return false;
  const bool written = KvDatTagDataWrite(fp, kKvDatTagEof, nullptr, 0) != 0;
  WavixCloseFile(fp);
  if (!written) CutAfterFailure();
  return written;
}

// The descriptor of the file being filled, closed: the file has ended.
void ReleaseTmpFile() {
  pl::CloseDescriptor(gTmpFd);
  gTmpFd = -1;
}

// What the run knew of its temporary file, forgotten: no file waits in it.
void ForgetTmpFile() {
  gPendingTarget[0] = '\0';
  gPendingEnd = false;
  gRestoreSize = -1;
  gEmptyLeft = false;
  ReleaseTmpFile();
}

// A file the run has ended that still lies under the temporary name gets its
// end record (when it still lacks it) and its final name, or the first free
// "<name>.N". True when no such file waits any more (also when none did);
// false while it still cannot be done.
bool FinishWaitingFile() {
  if (gPendingTarget[0] == '\0') return true;
  if (!KvFileExists(WavixPaths.TmpPath)) {
    ForgetTmpFile();
    return true;
  }
  if (gPendingEnd && !AppendEndRecord()) return false;
  gPendingEnd = false;
  char saved[kWavixTextSize];
  if (!MoveToFreeName(gPendingTarget, true, true, saved)) return false;
  gPendingTarget[0] = '\0';
  WavixSendMessage(1, 1, 0, "Wavix.tmp of an earlier file saved as %s.", saved);
  return true;
}

// Before a new file starts, Wavix.tmp must be free, so that creating the new
// file never truncates data. A file the run has ended is finished as above.
// A file that was never finished (what an earlier run left, cut off by a stop
// or a crash) is kept as the first free "Wavix.tmp.N": under a temporary name
// still, never under a data file's. An empty one is reused. False when that
// cannot be done now.
bool SetAsideTmpFile() {
  const char* tmp = WavixPaths.TmpPath;
  if (!KvFileExists(tmp)) {
    ForgetTmpFile();
    return true;
  }
  if (gPendingTarget[0] != '\0') return FinishWaitingFile();
  CutBack();  // what a failed write of this run left; the rest stays as it is
  pl::FileStatus status;
  if (!pl::PathStatus(tmp, &status)) return false;
  if (status.size == 0) return true;
  char saved[kWavixTextSize];
  if (!MoveToFreeName(tmp, false, false, saved)) return false;
  gRestoreSize = -1;
  WavixSendMessage(1, 1, 0, "Wavix.tmp of an unfinished file saved as %s.", saved);
  return true;
}

// A new file whose first buffer could not be written holds nothing: it is
// removed at once, or, when it cannot be, when the run leaves it.
void RemoveEmptyTmpFile() {
  gEmptyLeft = !(gRestoreSize < 0 && pl::RemoveFile(WavixPaths.TmpPath));
}

// The temporary file is about to move elsewhere (new paths): a file the run
// ended that still waits in the old one gets its last try, and one that
// stays there is named in a warning; so is one that holds no buffer (what a
// failed write left) and cannot be removed. No Wavix.tmp is left behind
// unsaid. What the run knew of the old file is forgotten.
void LeaveTmpFile() {
  const char* tmp = WavixPaths.TmpPath;
  if (!FinishWaitingFile()) {
    const char* state = gPendingEnd ? " without its end record" : ", complete";
    WavixSendMessage(1, 1, 0, "Wavix.tmp of an earlier file left as %s%s (it was to be %s).", tmp, state,
                     gPendingTarget);
  } else {
    const bool cut = CutBack();  // a failed write's bytes, when they could not be taken off at once
    pl::FileStatus status;
    std::string why = "it could not be cut back";
    if (gEmptyLeft && pl::PathStatus(tmp, &status) && !(cut && status.size == 0 && pl::RemoveFile(tmp, &why)))
      WavixSendMessage(1, 1, 0, "Wavix.tmp of no buffer left as %s (%s).", tmp, why.c_str());
  }
  ForgetTmpFile();
}

void ReleaseDirectory() {
  pl::CloseDescriptor(gHeldFd);
  gHeldFd = -1;
  gHeldPath[0] = '\0';
}

// This process holds path already (an earlier run of its own).
bool HoldsDirectory(const char* path) {
  return gHeldFd >= 0 && std::strcmp(gHeldPath, path) == 0 &&
         pl::PathNames(path, gHeldFd) == pl::PathIdentity::Same;
}

// Holds the directory at path for this process's runs, in place of the one
// held before; false, with nothing changed, when another recorder holds it.
// A directory that cannot be held (no lock on its file system) is used all
// the same.
bool HoldDirectory(const char* path) {
  if (HoldsDirectory(path)) return true;
  int fd = -1;
  if (pl::HoldDirectory(path, &fd) == pl::HoldResult::HeldElsewhere) return false;
  ReleaseDirectory();
  gHeldFd = fd;
  if (fd >= 0) KvStrCopy(gHeldPath, path, sizeof gHeldPath);
  return true;
}

// The run's dated directory that could not be made, or that was taken away,
// made now when it can be: the run records in it from then on. A failure is
// reported only when asked for (the first try); later tries are silent.
void MakeDueDirectory(bool tell) {
  if (gDueDirectory[0] == '\0') return;
  if (std::strcmp(gDueDirectory, WavixPaths.OutputDirectory) != 0) {
    gDueDirectory[0] = '\0';  // the paths went elsewhere
    return;
  }
  std::string why;
  if (!pl::MakeDirectory(gDueDirectory, &why) && !IsDirectory(gDueDirectory)) {
    if (tell)
      WavixSendMessage(1, 1, 0, "Could not create directory %s: %s.  Buffers are left out until it can be made.",
                       gDueDirectory, why.c_str());
    return;
  }
  // One that another recorder made meanwhile, and holds, is not shared.
  if (!HoldDirectory(gDueDirectory)) {
    if (tell)
      WavixSendMessage(1, 1, 0, "Could not create directory %s: another recorder holds it.  Buffers are left out "
                       "until it can be made.", gDueDirectory);
    return;
  }
  WavixSendMessage(0, 0, 0, "Directory %s created; recording resumes.", gDueDirectory);
  gDueDirectory[0] = '\0';
}

// "with 2 buffers from Buffer[0000000004]": what the file being filled holds.
std::string HeldBuffers() {
  const int n = WavixAcqState.BufferInFile;
  char text[80];
  std::snprintf(text, sizeof text, "with %d buffer%s from Buffer[%010u]", n, Plural(n), gTmpFirstBuffer);
  return text;
}

// The run's dated directory was taken away (moved, removed or replaced)
// since the last buffer: said once, with where it went when that can be
// told, and the same for the file that went with it (its buffers are not in
// this run's files; the next file takes the next number). Then it is made
// again with the same name and the run records on in it; one that cannot be
// made is reported and made as soon as it can be, each buffer left out
// until then.
void CheckOutputDirectory() {
  const char* directory = WavixPaths.OutputDirectory;
  if (gHeldFd < 0 || std::strcmp(gHeldPath, directory) != 0 || std::strcmp(directory, ".") == 0) return;
  std::string why;
  const pl::PathIdentity named = pl::PathNames(directory, gHeldFd, &why);
  if (named == pl::PathIdentity::Same) return;
  const std::string now = pl::DescriptorPath(gHeldFd);
  const std::string reason = named == pl::PathIdentity::Missing && !why.empty() ? " (" + why + ")" : "";
  if (!now.empty())
    WavixSendMessage(1, 1, 0, "Directory %s is gone%s: it was moved to %s.", directory, reason.c_str(), now.c_str());
  else if (named == pl::PathIdentity::Missing)
    WavixSendMessage(1, 1, 0, "Directory %s is gone%s.", directory, reason.c_str());
  else
    WavixSendMessage(1, 1, 0, "Directory %s is gone: another %s has its name.", directory,
                     IsDirectory(directory) ? "directory" : "file");
  const std::string to = now.empty() ? std::string(" and is lost") : " to " + now + "/Wavix.tmp";
  if (WavixAcqState.BufferInFile > 0) {
    WavixSendMessage(1, 1, 0, "Wavix.tmp of %s, %s, went with it%s.", WavixPaths.OutputFileName,
                     HeldBuffers().c_str(), to.c_str());
    WavixAcqState.BufferInFile = 0;
    NextFileNumber();
  } else if (gPendingTarget[0] != '\0') {
    WavixSendMessage(1, 1, 0, "Wavix.tmp of %s went with it%s.", gPendingTarget, to.c_str());
  }
  ForgetTmpFile();
  ReleaseDirectory();
  KvStrCopy(gDueDirectory, directory, sizeof gDueDirectory);
  MakeDueDirectory(true);
}

// The Wavix.tmp being filled was taken away (removed, moved, or replaced by
// another file) since its last buffer: said, with its buffers and where it
// went when that can be told. Its buffers are not in this run's files; the
// next buffer starts a new file, which takes the next number.
void CheckTmpFile() {
  WavixAcqStateStruct& a = WavixAcqState;
  if (a.BufferInFile <= 0 || gTmpFd < 0) return;
  std::string why;
  const pl::PathIdentity named = pl::PathNames(WavixPaths.TmpPath, gTmpFd, &why);
  if (named == pl::PathIdentity::Same) return;
  const std::string now = pl::DescriptorPath(gTmpFd);
  const char* name = WavixPaths.OutputFileName;
  const std::string held = HeldBuffers();
  if (!now.empty())
    WavixSendMessage(1, 1, 0, "Wavix.tmp of %s, %s, was moved to %s.", name, held.c_str(), now.c_str());
  else if (named == pl::PathIdentity::Missing)
    WavixSendMessage(1, 1, 0, "Wavix.tmp of %s, %s, is gone (%s): those buffers are lost.", name, held.c_str(),
                     why.c_str());
  else
    WavixSendMessage(1, 1, 0, "Wavix.tmp of %s, %s, was replaced by another file: those buffers are lost.", name,
                     held.c_str());
  a.BufferInFile = 0;
  ForgetTmpFile();
  NextFileNumber();
}

enum class Finished { Renamed, SavedAside, Kept };

Finished FinishTmpFile(const char* target) {
  const pl::RenameResult r = target && target[0] ? GiveName(target) : pl::RenameResult::Failed;
  if (r == pl::RenameResult::Renamed) {
    char line[kWavixTextSize + 32];
    std::snprintf(line, sizeof line, "Wavix.tmp renamed to %s ... \n", target);
    WavixInfoPrint(line);
    return Finished::Renamed;
  }
  if (r == pl::RenameResult::TargetExists) {
    char saved[kWavixTextSize];
    if (MoveToFreeName(target, false, true, saved)) {
      WavixSendMessage(1, 1, 3, "Rename failed.  File %s already exists.  Wavix.tmp saved as %s.",
                       target, saved);
      return Finished::SavedAside;
    }
    WavixSendMessage(1, 1, 3, "Rename failed.  File %s already exists.", target);
  } else {
    WavixHostMessage(1, 1, 3, "Wavix.tmp rename failed");
  }
  KvStrCopy(gPendingTarget, target ? target : "", sizeof gPendingTarget);
  if (gPendingTarget[0] != '\0') WavixSendMessage(1, 1, 0, "%s waits as Wavix.tmp for its name.", gPendingTarget);
  return Finished::Kept;
}

// The end of a file's buffers with naming None: counted like a saved file.
void CountBuffer() {
  WavixAcqStateStruct& a = WavixAcqState;
  if (++a.BufferInFile >= WavixSettings.OutputFileNbuffers) {
    a.BufferInFile = 0;
    if (a.FilesLeft > 0) --a.FilesLeft;
  }
}

// After a file's end record: its final name, the trigger's countdown and
// the next file's number. 1 when the file got its name.
int EndFile() {
  WavixAcqStateStruct& a = WavixAcqState;
  const Finished finished = FinishTmpFile(WavixPaths.OutputFileName);
  ReleaseTmpFile();
  a.BufferInFile = 0;
  if (finished != Finished::Kept && a.FilesLeft > 0) --a.FilesLeft;
  NextFileNumber();
  return finished == Finished::Renamed ? 1 : 0;
}

// The end record of the file being filled could not be written (a full
// disk): the file waits under the temporary name with the buffers it holds
// and gets its end record and final name before the next file starts. The
// next file takes the next number. 0.
int FileWaits() {
  WavixAcqStateStruct& a = WavixAcqState;
  WavixHostMessage(1, 1, 3, "Could not write EOF to .DAT");
  WavixSendMessage(1, 1, 0, "%s waits as Wavix.tmp for its end record, with %d buffer%s.",
                   WavixPaths.OutputFileName, a.BufferInFile, Plural(a.BufferInFile));
  KvStrCopy(gPendingTarget, WavixPaths.OutputFileName, sizeof gPendingTarget);
  gPendingEnd = gPendingTarget[0] != '\0';
  ReleaseTmpFile();
  a.BufferInFile = 0;
  NextFileNumber();
  return 0;
}

// The file being filled ends here with the buffers it holds, as after its
// last buffer: its end record and its final name; or it waits (FileWaits).
// 1 when the file got its name.
int EndFileEarly() { return AppendEndRecord() ? EndFile() : FileWaits(); }

// A buffer that could not be written is left out of the files, and no file
// holds a gap: a file the buffer was to start holds nothing and starts again
// with the next buffer; a file it was to go on ends with the buffers it
// holds, and the next buffer that can be written starts a new one. The line
// after the buffer's warning says which. 0.
int BufferLost() {
  WavixAcqStateStruct& a = WavixAcqState;
  const unsigned counter = static_cast<unsigned>(a.BufferCounter);
  const char* name = WavixPaths.OutputFileName;
  if (gHeaderDue) {
    a.BufferInFile = 0;
    WavixSendMessage(1, 1, 0, "Buffer[%010u] left out.  %s starts with the next buffer that can be written.",
                     counter, name);
    return 0;
  }
  if (!AppendEndRecord()) {
    WavixSendMessage(1, 1, 0, "Buffer[%010u] left out.", counter);
    return FileWaits();
  }
  WavixSendMessage(1, 1, 0, "Buffer[%010u] left out.  %s finished early with %d buffer%s.", counter, name,
                   a.BufferInFile, Plural(a.BufferInFile));
  EndFile();
  return 0;
}

// A buffer whose header or records could not be written: its warning (none
// when it has been sent already), the file closed and cut back to what it
// held before the buffer (a new file, then holding nothing, removed), then
// as BufferLost. 0.
int BufferFailed(FILE* fp, const char* text) {
  if (text) WavixHostMessage(1, 1, 3, text);
  WavixCloseFile(fp);
  CutAfterFailure();
  if (gHeaderDue) RemoveEmptyTmpFile();
  return BufferLost();
}

}  // namespace

int WavixMakePaths() {
  WavixPathsStruct& p = WavixPaths;
  char tmp[kWavixTextSize];
  bool ok = Compose(tmp, "%s/%s", p.OutputDirectory, kWavixTmpName);
  // A file waiting for its end record or name gets its last try now; it is
  // forgotten (with a warning when it stays) only when the temporary file
  // moves elsewhere. One that stays where it is keeps waiting.
  if (std::strcmp(tmp, p.TmpPath) != 0) LeaveTmpFile();
  else FinishWaitingFile();
  std::memcpy(p.TmpPath, tmp, sizeof tmp);
  ok = Compose(p.ReportPath, "%s/%s", p.OutputDirectory, kWavixReportName) && ok;
  ok = Compose(p.LogPath, "%s", kWavixLogName) && ok;
  WavixMakeOutputFileName();
  return ok && (p.OutputBareName[0] == '\0' || p.OutputFileName[0] != '\0') ? 1 : 0;
}

const char* WavixMakeOutputFileName() {
  WavixPathsStruct& p = WavixPaths;
  switch (WavixSettings.OutputFileNaming) {
    case kWavixNamingSingle:
      Compose(p.OutputBareName, "Wavix.%s", kWavixDataExtension);
      break;
    case kWavixNamingYmdHms:
      Compose(p.OutputBareName, "%08d.%s", WavixAcqState.OutputFileNumber, kWavixDataExtension);
      break;
    default:
      p.OutputBareName[0] = '\0';
  }
  if (p.OutputBareName[0] == '\0') p.OutputFileName[0] = '\0';
  else Compose(p.OutputFileName, "%s/%s", p.OutputDirectory, p.OutputBareName);
  return p.OutputFileName;
}

namespace {

// Waits until the local clock reads the second `ahead` seconds after the
// reading `from` (or a stop is requested).
void WaitForSecond(std::tm from, int ahead) {
  const std::time_t target = std::mktime(&from) + ahead;
  for (;;) {
    std::tm now{};
    int millisecond = 0;
    pl::GetLocalTime(&now, &millisecond);
    const std::time_t at = std::mktime(&now);
    if (at >= target || pl::StopRequested()) return;
    pl::SleepMs(static_cast<int>((target - at) * 1000 - millisecond));
  }
}

}  // namespace

int WavixMakeDatedDirectory() {
  std::tm local{};
  pl::GetLocalTime(&local, nullptr);
  char* directory = WavixPaths.OutputDirectory;
  gDueDirectory[0] = '\0';
  char taken[kWavixTextSize] = "";  // the first folder found held by another recorder
  for (int ahead = 0;; ++ahead) {
    std::tm at = local;
    if (ahead > 0) {
      at.tm_sec += ahead;
      at.tm_isdst = -1;
      std::mktime(&at);
    }
    Compose(directory, "%04d-%02d-%02d-at-%02d-%02d-%02d", at.tm_year + 1900, at.tm_mon + 1, at.tm_mday, at.tm_hour,
            at.tm_min, at.tm_sec);
    std::string why;
    const bool made = pl::MakeDirectory(directory, &why);
    // One that cannot be made (no inode left, a plain file of that name) is
    // reported, and made before the run's first file as soon as it can be;
    // until then every buffer is lost with a warning, as on a full disk.
    if (!made && !IsDirectory(directory)) {
      ReleaseDirectory();
      KvStrCopy(gDueDirectory, directory, sizeof gDueDirectory);
      WavixSendMessage(1, 1, 0, "Could not create directory %s: %s.  Buffers are left out until it can be made.",
                       directory, why.c_str());
      return 0;
    }
    // One that exists already is used as it is (a restart in the same
    // second; an earlier run's), unless another recorder holds it: two
    // recorders never write into one folder. The run then takes the next
    // free second's folder, and starts in that second, so that the folder
    // still bears its start time.
    if (!HoldDirectory(directory)) {
      if (taken[0] == '\0') KvStrCopy(taken, directory, sizeof taken);
      continue;
    }
    if (taken[0] != '\0') {
      WavixSendMessage(1, 0, 0, "Directory %s is held by another recorder: this run records in %s.", taken,
                       directory);
      WaitForSecond(local, ahead);
    }
    return made ? 1 : 0;
  }
}

int WavixHoldOutputDirectory() {
  if (WavixSettings.OutputFileNaming != kWavixNamingSingle) return 1;
  const char* directory = WavixPaths.OutputDirectory;
  if (HoldDirectory(directory)) return 1;
  const std::string where = std::strcmp(directory, ".") == 0 ? pl::CurrentDirectory() : std::string(directory);
  WavixSendMessage(2, 1, 0, "Another recorder is recording in %s: give each recorder its own working folder.",
                   where.c_str());
  return 0;
}

void WavixInitDatHeader() {
  if (!Saving()) return;
  const WavixSettingsStruct& s = WavixSettings;
  const WavixLayoutStruct& l = WavixLayout;
  KvDatHeader& h = WavixDatHeader;
  KvDatHeaderInit(&h);
  KvStrCopy(h.FamilyId, "KV Tarlok", sizeof h.FamilyId);
  KvStrCopy(h.ProgramId, "KV WAVIX", sizeof h.ProgramId);
  h.AtodModel = s.AtodModelName;
  h.GpsModel = s.GpsModelName;
  h.OutputFileNaming = s.OutputFileNaming;
  h.NamingFlag = s.OutputFileNaming == kWavixNamingYmdHms ? 1 : 0;
  h.Ncolumns = l.Channels;
  h.Nanalog = l.AnalogColumns;
  const bool digital = l.DgtlColumns > 0;
  h.HasDigital = digital ? l.DgtlColumns : 0;
  h.DigitalColumn = digital ? l.DgtlColumn : -1;
  h.Ndigital = digital ? l.DigitalTraces : 0;
  h.HasPps = l.PpsColumns > 0 ? l.PpsColumns : 0;
  h.PpsColumn = l.PpsColumns > 0 ? l.PpsColumn : -1;
  h.HasCounter = l.CntrColumns > 0 ? l.CntrColumns : 0;
  h.CounterColumn = l.CntrColumns > 0 ? l.CntrColumn : -1;
  h.SampleRate = s.TrueSamplingRate;
  h.Real1432 = 1.0;
  h.Real1440 = 0.0;
  h.Real1448 = 1.0;
  h.SamplesPerBuffer = WavixAcqState.ChBufPts;
  h.BytesPerValue = 4;
  h.SamplesPerFile =
      ClampToInt(static_cast<std::int64_t>(s.OutputFileNbuffers) * WavixAcqState.ChBufPts);
  h.DataFormat = 1;
  for (int i = 0; i < l.Channels && i < kWavixMaxColumns; ++i) SetEntry(&h.Column[i], i, s.ChannelTitle[i]);
  for (int i = 0; i < h.Ndigital && i < kWavixDigitalLines; ++i)
    SetEntry(&h.DigitalLines[i], i, s.DigitalTitle[i]);
  h.TriggerType = s.TriggerType;
  switch (s.TriggerType) {
    case kWavixTriggerThreshold:
      h.TriggerArg1 = s.TriggerThreshold;
      h.TriggerArg2 = ChannelTriggerMask();
      break;
    case kWavixTriggerDigitalLevel:
      h.TriggerArg1 = s.TriggerDigitalLevelLine;
      h.TriggerArg2 = s.TriggerActiveLevel;
      break;
    case kWavixTriggerDigitalEdge:
      h.TriggerArg1 = s.TriggerDigitalEdgeLine;
      h.TriggerArg2 = s.TriggerActiveEdge;
      break;
    default:
      break;
  }
  h.Word1460 = h.Word1500 = h.Word1504 = h.Word1508 = 0;
}

int WavixUpdateDatHeader(FILE* fp) {
  if (!Saving()) return 1;
  const WavixAcqStateStruct& a = WavixAcqState;
  KvDatHeader& h = WavixDatHeader;
  HeaderFileName(WavixPaths.OutputFileName, h.FileName);
  const std::int64_t fileTime = KvFileTime(fp);
  if (fileTime != -1) KvDatHeaderSetFileInfo(&h, nullptr, fileTime, -1, -1);
  h.FileNumber = a.OutputFileNumber;
  h.FirstSample = a.TotalSamples;
  KvDatTimePoint& p = h.TimePoint[0];
  p.PointKind = 1;
  p.PointSample = a.TotalSamples;
  p.Word2 = p.Word3 = 0;
  int year, month, day, hour, minute, second;
  if (KvDatSecondsToUtc(a.BufferSeconds, &year, &month, &day, &hour, &minute, &second, nullptr)) {
    p.Year = year;
    p.Month = month;
    p.Day = day;
    p.Hour = hour;
    p.Minute = minute;
    p.Second = second;
  }
  p.Microsecond = a.BufferMicroseconds;
  p.DateSource = p.TimeSource = a.HeaderTimeSource;
  if (!KvDatHeaderWrite(fp, &h)) {
    WavixHostMessage(1, 1, 3, "Could not write updated .DAT header");
    return 0;
  }
  return 1;
}

FILE* WavixOpenTmpFile() {
  FILE* fp = nullptr;
  CheckOutputDirectory();
  MakeDueDirectory(false);
  CheckTmpFile();
  gSizeBefore = 0;
  gHeaderDue = WavixAcqState.BufferInFile == 0 || !KvFileExists(WavixPaths.TmpPath);
  if (gDueDirectory[0] != '\0') {
    // The run's directory is not there for it (yet): nothing is written,
    // also not into one of that name that another recorder holds.
  } else if (gHeaderDue) {
    if (SetAsideTmpFile()) fp = pl::OpenStream(WavixPaths.TmpPath, "w+b");
  } else {
    fp = OpenForAppend();
  }
  if (!fp) WavixHostMessage(1, 1, 3, "unable to open Wavix.tmp");
  return fp;
}

int WavixCloseFile(FILE* fp) {
  pl::CloseStream(fp);
  return 1;
}

int WavixRenameTmpFile(const char* target) { return FinishTmpFile(target) == Finished::Renamed ? 1 : 0; }

int WavixDeleteTmpFile() {
  WavixHostMessage(1, 1, 3, "Wavix.tmp delete not implemented yet");
  return 1;
}

int WavixSaveBuffer() {
  WavixAcqStateStruct& a = WavixAcqState;
  const WavixBuffersStruct& b = WavixBuffers;
  const int nb = WavixSettings.OutputFileNbuffers;
  char line[96];
  if (!Saving()) {
    std::snprintf(line, sizeof line, "Buffer[%08X] processed\n", static_cast<unsigned>(a.BufferCounter));
    WavixInfoPrint(line);
    CountBuffer();
    return 1;
  }

  FILE* fp = WavixOpenTmpFile();
  if (!fp) return BufferLost();
  if (gHeaderDue && !WavixUpdateDatHeader(fp)) return BufferFailed(fp, nullptr);
  if (!KvDatTagDataWrite(fp, kKvDatTagAnalog, b.SampleBuf, a.ChBufPts * kKvDatAnalogItem))
    return BufferFailed(fp, "Could not write analog data to .DAT");
  if (b.NextPtSerial > 0 &&
      !KvDatTagDataWrite(fp, kKvDatTagSerial, b.SerialBuf, b.NextPtSerial * kKvDatSerialItem))
    return BufferFailed(fp, "Could not write serial data to .DAT");
  if (b.NextPtEquip > 0 &&
      !KvDatTagDataWrite(fp, kKvDatTagEquip, b.EquipBuf, b.NextPtEquip * kKvDatEquipItem))
    return BufferFailed(fp, "Could not write equipment data to .DAT");
  if (a.BufferInFile >= nb - 1 && !KvDatTagDataWrite(fp, kKvDatTagEof, nullptr, 0))
    return BufferFailed(fp, "Could not write EOF to .DAT");
  if (gHeaderDue) {
    // A new file: kept known from now on, so that it is noticed when it is
    // taken away before it is complete.
    ReleaseTmpFile();
    gTmpFd = pl::KeepDescriptor(fp);
    gTmpFirstBuffer = static_cast<unsigned>(a.BufferCounter);
    gEmptyLeft = false;
  }
  WavixCloseFile(fp);

  std::snprintf(line, sizeof line, "Buffer[%010u], Nbuffer %02d -> Wavix.tmp\n",
                static_cast<unsigned>(a.BufferCounter), a.BufferInFile);
  WavixInfoPrint(line);
  if (++a.BufferInFile < nb) return 1;
  return EndFile();
}

int WavixEndDataFile() {
  WavixAcqStateStruct& a = WavixAcqState;
  if (a.BufferInFile <= 0) return 1;
  // Nothing written (naming None, saving off) or nothing left to finish:
  // the file only counts.
  if (!Saving() || WavixSettings.TriggerActionSave != 1 || !KvFileExists(WavixPaths.TmpPath)) {
    a.BufferInFile = 0;
    if (a.FilesLeft > 0) --a.FilesLeft;
    return 1;
  }
  return EndFileEarly();
}
