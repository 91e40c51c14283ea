// Data-file output: paths and names, the run's and each file's header, the
// temporary file, the rename that never replaces, and the buffer save.
#include "core/wavix_output.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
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

// The run's output folder when the run cannot write into it (empty
// otherwise): it could not be made at the start, it was taken away during
// the run, or it could not be opened and held. It is made and held before
// the next file, as soon as it can be; until then each buffer is left out.
char gDueDirectory[kWavixTextSize];
enum class DueFor {
  Missing,   // not there: made again
  Unopened,  // there, but it could not be opened: opened again
};
DueFor gDueFor = DueFor::Missing;

// The folder this process holds for its runs' files: the working directory
// (naming Single) or the run's dated directory. Its descriptor (-1 when none
// is held) keeps the folder known whatever becomes of its name, and its lock
// keeps every other recorder out of it; the system drops the lock when the
// process ends. The run's files are made, named and renamed through it, so
// that a folder moved or replaced between a check and a call never leads
// the call into another folder.
int gHeldFd = -1;
char gHeldPath[kWavixTextSize];

// The run's own Wavix.tmp: the descriptor it was created with (-1 when the
// run has none), through which every buffer and the end record are written,
// so that nothing goes into another file that has its name now. It is kept
// while the file fills, while it waits for its end record or its name, and
// while it is an empty file of the run that could not be removed (see
// gEmptyLeft). Its buffers: how many, and the counter of the first.
int gTmpFd = -1;
int gTmpBuffers = 0;
unsigned gTmpFirstBuffer = 0;
// A failed write left the run's Wavix.tmp holding no buffer, and it could
// not be removed then: the next file starts in it, or it is removed (or
// named) when the run leaves it.
bool gEmptyLeft = false;

// The buffers left out since the last one saved: the first, the last and
// how many; named in one line when recording resumes.
struct LeftOut {
  unsigned first = 0;
  unsigned last = 0;
  long long count = 0;
};
LeftOut gLeftOut;

// The next "<name>.N" suffix to try for a name whose own is taken, so that a
// run that saves many files beside one name (Single naming) never tries
// each suffix again from 1. Forgotten when the paths are made and when the
// run leaves its folder.
std::map<std::string, long long> gNextSuffix;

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
const char* Plural(long long n) { return n == 1 ? "" : "s"; }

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

// A folder as the log names it: the working directory by its path.
std::string FolderName(const char* directory) {
  return std::strcmp(directory, ".") == 0 ? pl::CurrentDirectory() : std::string(directory);
}

// The held folder, when it is the one that holds TmpPath (the run's files
// are then reached through it); -1: the paths as they stand.
int Dir() {
  if (gHeldFd < 0) return -1;
  const std::size_t n = std::strlen(gHeldPath);
  const char* tmp = WavixPaths.TmpPath;
  if (std::strncmp(tmp, gHeldPath, n) != 0 || tmp[n] != '/' || std::strchr(tmp + n + 1, '/')) return -1;
  return gHeldFd;
}

bool Exists(const char* path) {
  pl::FileStatus status;
  return pl::PathStatus(path, &status, Dir());
}

// Whether Wavix.tmp still names the run's own file; how it does not into
// *named, with the system's reason.
bool OursAtTmp(pl::PathIdentity* named = nullptr, std::string* why = nullptr) {
  const pl::PathIdentity identity = pl::PathNames(WavixPaths.TmpPath, gTmpFd, why, Dir());
  if (named) *named = identity;
  return identity == pl::PathIdentity::Same;
}

// "with 2 buffers from Buffer[0000000004]": what the run's Wavix.tmp holds.
std::string HeldBuffers() {
  char text[80];
  std::snprintf(text, sizeof text, "with %d buffer%s from Buffer[%010u]", gTmpBuffers, Plural(gTmpBuffers),
                gTmpFirstBuffer);
  return text;
}

// The run's Wavix.tmp, the file for data file name, is not at its name any
// more (named says what is there): said with its buffers and where it went
// when that can be told. A file removed from its folder may have another
// link elsewhere; its buffers are then not lost, but not in this run's files.
void TellTakenFile(const char* name, pl::PathIdentity named, const std::string& why) {
  bool linked = false;
  const std::string now = pl::DescriptorPath(gTmpFd, &linked);
  const std::string held = HeldBuffers();
  const char* elsewhere = "; another link to it is left elsewhere.";
  const char* lost = ": those buffers are lost.";
  const std::string reason = why.empty() ? "" : " (" + why + ")";
  if (!now.empty())
    WavixSendMessage(1, 1, 0, "Wavix.tmp of %s, %s, was moved to %s.", name, held.c_str(), now.c_str());
  else if (named == pl::PathIdentity::Missing)
    WavixSendMessage(1, 1, 0, "Wavix.tmp of %s, %s, is gone%s%s%s", name, held.c_str(), linked ? " from its folder" : "",
                     reason.c_str(), linked ? elsewhere : lost);
  else
    WavixSendMessage(1, 1, 0, "Wavix.tmp of %s, %s, was replaced by another file%s", name, held.c_str(),
                     linked ? elsewhere : lost);
}

// Writes name into the header of the run's Wavix.tmp when the header holds
// another one, so that a file saved under a name other than the one it was
// started for says which file it is. The header is read back and written
// again up to its name. A file too short to hold a header is left as it is;
// so is a file whose header cannot be rewritten: it is still renamed, as its
// data matter more than the name inside.
void NameInHeader(const char* name) {
  constexpr std::size_t kNameAt = offsetof(KvDatHeader, FileName);
  char head[kNameAt + kKvDatTextSize];
  FILE* fp = pl::OpenDescriptorStream(gTmpFd, false);
  if (!fp) return;
  const bool whole = pl::ReadStream(fp, head, sizeof head) == static_cast<long long>(sizeof head);
  pl::CloseStream(fp);
  char wanted[kKvDatTextSize];
  HeaderFileName(name, wanted);
  if (!whole || std::memcmp(head + kNameAt, wanted, sizeof wanted) == 0) return;
  std::memcpy(head + kNameAt, wanted, sizeof wanted);
  fp = pl::OpenDescriptorStream(gTmpFd, false);
  if (!fp) return;
  pl::WriteStream(fp, head, sizeof head);
  pl::FlushStream(fp);
  pl::CloseStream(fp);
}

enum class Naming {
  Named,         // the run's file has the name
  TargetExists,  // the name is taken: nothing changed
  Failed,        // the rename failed: the file waits under the temporary name
  Taken,         // the run's file is not at the temporary name (said)
};

// Renames the run's own Wavix.tmp, a finished data file, to name when that
// is free, after writing name into its header. The name goes only to the
// run's file: Wavix.tmp is looked at before the rename and the new name
// after it. Another file that had the temporary name at the moment of the
// rename gets a temporary name back ("Wavix.tmp.N"), with a warning that the
// run did not make it; the run's file, the file for base, is then said as
// taken away.
Naming MoveAside(const char* from, char* out);
Naming GiveName(const char* name, const char* base) {
  if (Exists(name)) return Naming::TargetExists;
  pl::PathIdentity named;
  std::string why;
  if (!OursAtTmp(&named, &why)) {
    TellTakenFile(base, named, why);
    return Naming::Taken;
  }
  NameInHeader(name);
  switch (pl::RenameNoReplace(WavixPaths.TmpPath, name, Dir())) {
    case pl::RenameResult::TargetExists:
      return Naming::TargetExists;
    case pl::RenameResult::Failed:
      if (OursAtTmp(&named, &why)) return Naming::Failed;
      TellTakenFile(base, named, why);
      return Naming::Taken;
    case pl::RenameResult::Renamed:
      break;
  }
  if (pl::PathNames(name, gTmpFd, nullptr, Dir()) == pl::PathIdentity::Same) return Naming::Named;
  char saved[kWavixTextSize];
  if (MoveAside(name, saved) == Naming::Named)
    WavixSendMessage(1, 1, 0, "Wavix.tmp of an unfinished file saved as %s: this run did not make it.", saved);
  else
    WavixSendMessage(1, 1, 0, "%s is a file this run did not make: it lay at Wavix.tmp when the run's file was "
                     "renamed.", name);
  TellTakenFile(base, pl::PathIdentity::Other, "");
  return Naming::Taken;
}

// The suffixes of "<base>.N" from the first one not yet known to be taken.
long long& NextSuffix(const char* base) { return gNextSuffix.try_emplace(base, 1).first->second; }

// Renames the file at from, not the run's, to the first free
// "<TmpPath>.N": a temporary name still, never a data file's. The name it
// got into out.
Naming MoveAside(const char* from, char* out) {
  const char* base = WavixPaths.TmpPath;
  for (long long& n = NextSuffix(base);; ++n) {
    if (!Compose(out, "%s.%lld", base, n)) return Naming::Failed;
    switch (pl::RenameNoReplace(from, out, Dir())) {
      case pl::RenameResult::Renamed:
        ++n;
        return Naming::Named;
      case pl::RenameResult::TargetExists:
        continue;
      case pl::RenameResult::Failed:
        return Naming::Failed;
    }
  }
}

// Gives the run's Wavix.tmp the name base, or when that is taken the first
// free "<base>.N" (only those when !tryBase). The name it got into out.
// Failed or Taken as GiveName.
Naming NameOwnFile(const char* base, bool tryBase, char* out) {
  if (tryBase) {
    const Naming r = Compose(out, "%s", base) ? GiveName(out, base) : Naming::Failed;
    if (r != Naming::TargetExists) return r;
  }
  for (long long& n = NextSuffix(base);; ++n) {
    if (!Compose(out, "%s.%lld", base, n)) return Naming::Failed;
    const Naming r = GiveName(out, base);
    if (r == Naming::TargetExists) continue;
    if (r == Naming::Named) ++n;
    return r;
  }
}

void NextFileNumber() {
  ++WavixAcqState.OutputFileNumber;
  WavixMakeOutputFileName();
}

// Cuts the run's Wavix.tmp back to the size a failed write found it at,
// when that could not be done at once; false while it still cannot be done.
bool CutBack() {
  if (gRestoreSize >= 0 && !pl::TruncateDescriptor(gTmpFd, gRestoreSize)) return false;
  gRestoreSize = -1;
  return true;
}

// After a failed write: Wavix.tmp cut back to its size before the failing
// buffer or record, now or before anything more is written to it.
void CutAfterFailure() {
  gRestoreSize = pl::TruncateDescriptor(gTmpFd, gSizeBefore) ? -1 : gSizeBefore;
}

// The run's Wavix.tmp opened at its end, with its size in gSizeBefore; null
// when it cannot be opened or cut back to what it held before a failed write.
FILE* OpenForAppend() {
  if (!CutBack()) return nullptr;
  FILE* fp = pl::OpenDescriptorStream(gTmpFd, true);
  pl::FileStatus status;
  if (fp && pl::DescriptorStatus(pl::StreamDescriptor(fp), &status)) {
    gSizeBefore = status.size;
    return fp;
  }
  if (fp) pl::CloseStream(fp);
  return nullptr;
}

// Appends the end record to the run's Wavix.tmp; false, with the file as it
// was, when it cannot be written.
bool AppendEndRecord() {
  FILE* fp = OpenForAppend();
  if (!fp) return false;
  const bool written = KvDatTagDataWrite(fp, kKvDatTagEof, nullptr, 0) != 0;
  WavixCloseFile(fp);
  if (!written) CutAfterFailure();
  return written;
}

// The run's Wavix.tmp let go of: it has ended, under its final name or
// elsewhere.
void ReleaseTmpFile() {
  pl::CloseDescriptor(gTmpFd);
  gTmpFd = -1;
  gTmpBuffers = 0;
  gEmptyLeft = false;
}

// What the run knew of its temporary file, forgotten: no file waits in it.
void ForgetTmpFile() {
  gPendingTarget[0] = '\0';
  gPendingEnd = false;
  gRestoreSize = -1;
  ReleaseTmpFile();
}

// A file the run has ended that still lies under the temporary name gets its
// end record (when it still lacks it) and its final name, or the first free
// "<name>.N". True when no such file waits any more (also when none did, and
// when it was taken away, which is said); false while it still cannot be
// done.
bool FinishWaitingFile() {
  if (gPendingTarget[0] == '\0') return true;
  pl::PathIdentity named;
  std::string why;
  if (!OursAtTmp(&named, &why)) {
    TellTakenFile(gPendingTarget, named, why);
    ForgetTmpFile();
    return true;
  }
  if (gPendingEnd && !AppendEndRecord()) return false;
  gPendingEnd = false;
  char saved[kWavixTextSize];
  switch (NameOwnFile(gPendingTarget, true, saved)) {
    case Naming::Named:
      WavixSendMessage(1, 1, 0, "Wavix.tmp of an earlier file saved as %s.", saved);
      break;
    case Naming::Taken:
      break;
    case Naming::TargetExists:
    case Naming::Failed:
      return false;
  }
  ForgetTmpFile();
  return true;
}

// Before a new file starts, the temporary name must be free, so that the new
// file is created where nothing lies and never truncates data. A file the
// run has ended is finished as above. Any other file there is not the run's
// (what an earlier run left, cut off by a stop or a crash, or what another
// program put there): it is kept as the first free "Wavix.tmp.N", under a
// temporary name still, never under a data file's, and said not to be the
// run's. An empty one is removed. False when that cannot be done now.
bool ClearTmpName() {
  if (gPendingTarget[0] != '\0') return FinishWaitingFile();
  const char* tmp = WavixPaths.TmpPath;
  pl::FileStatus status;
  if (!pl::PathStatus(tmp, &status, Dir())) return true;  // nothing there: the creation tells
  if (status.size == 0 && status.isRegular && pl::RemoveFile(tmp, nullptr, Dir())) return true;
  char saved[kWavixTextSize];
  if (MoveAside(tmp, saved) != Naming::Named) return !pl::PathStatus(tmp, &status, Dir());  // gone meanwhile
  WavixSendMessage(1, 1, 0, "Wavix.tmp of an unfinished file saved as %s: this run did not make it.", saved);
  return true;
}

// A new Wavix.tmp of the run's own, made where nothing lay, into gTmpFd;
// or the run's empty one that a failed first buffer left (gEmptyLeft), cut
// back to nothing. A file that comes in the way between the clearing and
// the creation is cleared too. False when no file can be had.
bool StartTmpFile() {
  if (gTmpFd >= 0 && gPendingTarget[0] == '\0') {
    if (gEmptyLeft && OursAtTmp()) {
      gRestoreSize = 0;
      if (!CutBack()) return false;
      gEmptyLeft = false;
      return true;
    }
    // A finished file of the run's that had no name to take (its path did
    // not fit): kept under a temporary name.
    char saved[kWavixTextSize];
    if (!gEmptyLeft && OursAtTmp()) {
      if (MoveAside(WavixPaths.TmpPath, saved) != Naming::Named) return false;
      WavixSendMessage(1, 1, 0, "Wavix.tmp of an earlier file saved as %s.", saved);
    }
    ReleaseTmpFile();
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!ClearTmpName()) return false;
    bool exists = false;
    gTmpFd = pl::CreateNewFile(WavixPaths.TmpPath, Dir(), &exists);
    if (gTmpFd >= 0) {
      gTmpBuffers = 0;
      gEmptyLeft = false;
      gRestoreSize = -1;
      return true;
    }
    if (!exists) return false;
  }
  return false;
}

// A new file whose first buffer could not be written holds nothing: it is
// removed at once, or, when it cannot be, started again by the next buffer
// or removed when the run leaves it. One that is not at its name any more
// is only let go of.
void RemoveEmptyTmpFile() {
  if (!OursAtTmp() || (gRestoreSize < 0 && pl::RemoveFile(WavixPaths.TmpPath, nullptr, Dir()))) {
    ReleaseTmpFile();
    gRestoreSize = -1;
    return;
  }
  gEmptyLeft = true;
}

// The temporary file is about to move elsewhere (new paths, another
// folder): a file the run ended that still waits in the old one gets its
// last try, and one that stays there is named in a warning; so is one that
// holds no buffer (what a failed write left) and cannot be removed. No
// Wavix.tmp of the run's is left behind unsaid. What the run knew of the
// old file is forgotten.
void LeaveTmpFile() {
  const char* tmp = WavixPaths.TmpPath;
  if (!FinishWaitingFile()) {
    const char* state = gPendingEnd ? " without its end record" : ", complete";
    WavixSendMessage(1, 1, 0, "Wavix.tmp of an earlier file left as %s%s (it was to be %s).", tmp, state,
                     gPendingTarget);
  } else if (gEmptyLeft && OursAtTmp()) {
    const bool cut = CutBack();  // a failed write's bytes, when they could not be taken off at once
    pl::FileStatus status;
    std::string why = "it could not be cut back";
    if (!(cut && pl::DescriptorStatus(gTmpFd, &status) && status.size == 0 && pl::RemoveFile(tmp, &why, Dir())))
      WavixSendMessage(1, 1, 0, "Wavix.tmp of no buffer left as %s (%s).", tmp, why.c_str());
  }
  ForgetTmpFile();
}

// The held folder let go of; a file of the run's that still lies in it is
// left first (LeaveTmpFile), while the folder can still be reached.
void ReleaseDirectory() {
  if (gTmpFd >= 0 || gPendingTarget[0] != '\0') LeaveTmpFile();
  pl::CloseDescriptor(gHeldFd);
  gHeldFd = -1;
  gHeldPath[0] = '\0';
  gNextSuffix.clear();
}

// This process holds path already (an earlier run of its own).
bool HoldsDirectory(const char* path) {
  return gHeldFd >= 0 && std::strcmp(gHeldPath, path) == 0 &&
         pl::PathNames(path, gHeldFd) == pl::PathIdentity::Same;
}

// The directory just opened (fd, with the hold's result) becomes the folder
// this process holds, in place of the one held before. A file system that
// takes no lock on it is said: the folder is used all the same.
void Adopt(const char* path, int fd, pl::HoldResult held) {
  ReleaseDirectory();
  gHeldFd = fd;
  KvStrCopy(gHeldPath, path, sizeof gHeldPath);
  if (held == pl::HoldResult::Unlocked)
    WavixSendMessage(1, 0, 0, "Directory %s cannot be locked on its file system: another recorder could record in "
                     "it too.", FolderName(path).c_str());
}

// Holds the directory at path for this process's runs: Locked (also when it
// is held already) or Unlocked when it is held now; HeldElsewhere (another
// recorder has it) or Failed (it could not be opened, the reason in *why)
// change nothing.
pl::HoldResult Hold(const char* path, std::string* why) {
  if (HoldsDirectory(path)) return pl::HoldResult::Locked;
  int fd = -1;
  const pl::HoldResult held = pl::HoldDirectory(path, &fd, why);
  if (held == pl::HoldResult::Locked || held == pl::HoldResult::Unlocked) Adopt(path, fd, held);
  return held;
}

// The run's folder cannot be written into now: it is made and held before
// the next file, as soon as it can be; each buffer is left out until then.
void DirectoryDue(const char* directory, DueFor why) {
  KvStrCopy(gDueDirectory, directory, sizeof gDueDirectory);
  gDueFor = why;
}

void TellCannotMake(const char* directory, const char* why) {
  WavixSendMessage(1, 1, 0, "Could not create directory %s: %s.  Buffers are left out until it can be made.",
                   FolderName(directory).c_str(), why);
}

void TellCannotOpen(const char* directory, const std::string& why) {
  WavixSendMessage(1, 1, 0, "Could not open directory %s: %s.  Buffers are left out until it can be opened.",
                   FolderName(directory).c_str(), why.c_str());
}

// The run's folder that could not be written into, made and held now when it
// can be: the run records in it from then on, and the log says how it came
// back (made by the run, made again by another program, or opened). A
// failure is reported only when asked for (the first try); later tries are
// silent.
void MakeDueDirectory(bool tell) {
  const char* directory = gDueDirectory;
  if (directory[0] == '\0') return;
  if (std::strcmp(directory, WavixPaths.OutputDirectory) != 0) {
    gDueDirectory[0] = '\0';  // the paths went elsewhere
    return;
  }
  std::string why;
  const bool made = pl::MakeDirectory(directory, &why);
  if (!made && !IsDirectory(directory)) {
    gDueFor = DueFor::Missing;
    if (tell) TellCannotMake(directory, why.c_str());
    return;
  }
  switch (Hold(directory, &why)) {
    case pl::HoldResult::HeldElsewhere:
      // One that another recorder made meanwhile, and holds, is not shared.
      if (tell) TellCannotMake(directory, "another recorder holds it");
      return;
    case pl::HoldResult::Failed:
      if (made) gDueFor = DueFor::Unopened;
      if (tell) TellCannotOpen(directory, why);
      return;
    case pl::HoldResult::Locked:
    case pl::HoldResult::Unlocked:
      break;
  }
  const std::string name = FolderName(directory);
  if (made)
    WavixSendMessage(0, 0, 0, "Directory %s created; recording resumes.", name.c_str());
  else if (gDueFor == DueFor::Missing)
    WavixSendMessage(0, 0, 0, "Directory %s made again by another program; recording resumes.", name.c_str());
  else
    WavixSendMessage(0, 0, 0, "Directory %s opened; recording resumes.", name.c_str());
  gDueDirectory[0] = '\0';
}

// The run's dated directory was taken away (moved, removed or replaced)
// since the last buffer: said once, with where it went when that can be
// told, and the same for the file that went with it (its buffers are not in
// this run's files; the next file takes the next number). Then it is made
// again with the same name (MakeDueDirectory) and the run records on in it;
// one that cannot be made is reported and made as soon as it can be, each
// buffer left out until then. True when it was found gone.
bool CheckOutputDirectory() {
  const char* directory = WavixPaths.OutputDirectory;
  if (gHeldFd < 0 || std::strcmp(gHeldPath, directory) != 0 || std::strcmp(directory, ".") == 0) return false;
  std::string why;
  const pl::PathIdentity named = pl::PathNames(directory, gHeldFd, &why);
  if (named == pl::PathIdentity::Same) return false;
  const std::string now = pl::DescriptorPath(gHeldFd);
  const std::string reason = named == pl::PathIdentity::Missing && !why.empty() ? " (" + why + ")" : "";
  if (!now.empty())
    WavixSendMessage(1, 1, 0, "Directory %s is gone%s: it was moved to %s.", directory, reason.c_str(), now.c_str());
  else if (named == pl::PathIdentity::Missing)
    WavixSendMessage(1, 1, 0, "Directory %s is gone%s.", directory, reason.c_str());
  else
    WavixSendMessage(1, 1, 0, "Directory %s is gone: another %s has its name.", directory,
                     IsDirectory(directory) ? "directory" : "file");
  const std::string file = pl::DescriptorPath(gTmpFd);
  const std::string to = file.empty() ? std::string(" and is lost") : " to " + file;
  if (WavixAcqState.BufferInFile > 0 && gTmpFd >= 0) {
    WavixSendMessage(1, 1, 0, "Wavix.tmp of %s, %s, went with it%s.", WavixPaths.OutputFileName,
                     HeldBuffers().c_str(), to.c_str());
    WavixAcqState.BufferInFile = 0;
    NextFileNumber();
  } else if (gPendingTarget[0] != '\0') {
    WavixSendMessage(1, 1, 0, "Wavix.tmp of %s, %s, went with it%s.", gPendingTarget, HeldBuffers().c_str(),
                     to.c_str());
  }
  ForgetTmpFile();
  ReleaseDirectory();
  DirectoryDue(directory, DueFor::Missing);
  return true;
}

// The run's Wavix.tmp being filled was taken away (removed, moved, or
// replaced by another file) since its last buffer: said, with its buffers
// and where it went when that can be told. Its buffers are not in this
// run's files; the next buffer starts a new file, which takes the next
// number.
void CheckTmpFile() {
  WavixAcqStateStruct& a = WavixAcqState;
  if (a.BufferInFile <= 0 || gTmpFd < 0) return;
  pl::PathIdentity named;
  std::string why;
  if (OursAtTmp(&named, &why)) return;
  TellTakenFile(WavixPaths.OutputFileName, named, why);
  a.BufferInFile = 0;
  ForgetTmpFile();
  NextFileNumber();
}

enum class Finished { Renamed, SavedAside, Kept, Taken };

Finished FinishTmpFile(const char* target) {
  char saved[kWavixTextSize];
  const bool named = target && target[0];
  // Nothing of the run's to name: a file the run did not make never gets a
  // data file's name.
  const Naming r = named && gTmpFd >= 0 ? NameOwnFile(target, true, saved) : Naming::Failed;
  if (r == Naming::Named && std::strcmp(saved, target) == 0) {
    char line[kWavixTextSize + 32];
    std::snprintf(line, sizeof line, "Wavix.tmp renamed to %s ... \n", target);
    WavixInfoPrint(line);
    ReleaseTmpFile();
    return Finished::Renamed;
  }
  if (r == Naming::Named) {
    WavixSendMessage(1, 1, 3, "Rename failed.  File %s already exists.  Wavix.tmp saved as %s.", target, saved);
    ReleaseTmpFile();
    return Finished::SavedAside;
  }
  if (r == Naming::Taken) {
    ReleaseTmpFile();
    return Finished::Taken;
  }
  if (named && gTmpFd >= 0 && Exists(target))
    WavixSendMessage(1, 1, 3, "Rename failed.  File %s already exists.", target);
  else
    WavixHostMessage(1, 1, 3, "Wavix.tmp rename failed");
  if (!named || gTmpFd < 0) return Finished::Kept;
  KvStrCopy(gPendingTarget, target, sizeof gPendingTarget);
  WavixSendMessage(1, 1, 0, "%s waits as Wavix.tmp for its name.", gPendingTarget);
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
// the next file's number. 1 when the file got its name, or was taken away
// (said as such).
int EndFile() {
  WavixAcqStateStruct& a = WavixAcqState;
  const Finished finished = FinishTmpFile(WavixPaths.OutputFileName);
  a.BufferInFile = 0;
  if ((finished == Finished::Renamed || finished == Finished::SavedAside) && a.FilesLeft > 0) --a.FilesLeft;
  NextFileNumber();
  return finished == Finished::Renamed || finished == Finished::Taken ? 1 : 0;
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
  if (!gPendingEnd) ReleaseTmpFile();
  a.BufferInFile = 0;
  NextFileNumber();
  return 0;
}

// The file being filled ends here with the buffers it holds, as after its
// last buffer: its end record and its final name; or it waits (FileWaits).
// 1 when the file got its name.
int EndFileEarly() { return AppendEndRecord() ? EndFile() : FileWaits(); }

// The buffers left out since the last one saved, named in one line (the
// warnings of each may not have reached the log: a full disk takes them too).
void TellLeftOut() {
  LeftOut& l = gLeftOut;
  if (l.count == 1)
    WavixSendMessage(1, 0, 0, "Buffer[%010u] was left out (1 buffer).", l.first);
  else if (l.count > 1)
    WavixSendMessage(1, 0, 0, "Buffer[%010u] to Buffer[%010u] were left out (%lld buffers).", l.first, l.last,
                     l.count);
  l = LeftOut{};
}

// A buffer that could not be written is left out of the files, and no file
// holds a gap: a file the buffer was to start holds nothing and starts again
// with the next buffer; a file it was to go on ends with the buffers it
// holds, and the next buffer that can be written starts a new one. The line
// after the buffer's warning says which. 0.
int BufferLost() {
  WavixAcqStateStruct& a = WavixAcqState;
  const unsigned counter = static_cast<unsigned>(a.BufferCounter);
  const char* name = WavixPaths.OutputFileName;
  LeftOut& l = gLeftOut;
  if (l.count++ == 0) l.first = counter;
  l.last = counter;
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
  // A folder held for an earlier run that is no longer the output folder, or
  // that its name no longer names (the working directory changed), is let
  // go of, and what is known of the names taken is forgotten. Buffers left
  // out before that no line has named yet are named first.
  TellLeftOut();
  if (gHeldFd >= 0 && (std::strcmp(gHeldPath, p.OutputDirectory) != 0 ||
                       pl::PathNames(gHeldPath, gHeldFd) != pl::PathIdentity::Same))
    ReleaseDirectory();
  gNextSuffix.clear();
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

int WavixMakeDatedDirectory(bool restart) {
  std::tm local{};
  pl::GetLocalTime(&local, nullptr);
  char* directory = WavixPaths.OutputDirectory;
  gDueDirectory[0] = '\0';
  // The first folder passed over, and why.
  char passed[kWavixTextSize] = "";
  const char* because = "";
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
      DirectoryDue(directory, DueFor::Missing);
      TellCannotMake(directory, why.c_str());
      return 0;
    }
    // Each run records in a folder of its own: one that another recorder
    // holds is left to it, and one that holds files of an earlier run (of
    // any recorder; of this process's run before; of the first pass through
    // the hour the clock goes back) is left as it is. The run then takes the
    // next free second's folder, and starts in that second, so that the
    // folder still bears its start time. Only the restart of the run in
    // progress goes on in the folder it holds.
    const char* skip = nullptr;
    if (HoldsDirectory(directory)) {
      if (!restart && !pl::DirectoryEmpty(directory)) skip = "holds files of an earlier run";
    } else {
      int fd = -1;
      const pl::HoldResult held = pl::HoldDirectory(directory, &fd, &why);
      if (held == pl::HoldResult::HeldElsewhere) {
        skip = "is held by another recorder";
      } else if (held == pl::HoldResult::Failed) {
        // Not held, so not watched: the run records in it once it can be
        // opened and held.
        ReleaseDirectory();
        DirectoryDue(directory, DueFor::Unopened);
        TellCannotOpen(directory, why);
        return made ? 1 : 0;
      } else if (!made && !pl::DirectoryEmpty(directory)) {
        pl::CloseDescriptor(fd);
        skip = "holds files of an earlier run";
      } else {
        Adopt(directory, fd, held);
      }
    }
    if (skip) {
      if (passed[0] == '\0') {
        KvStrCopy(passed, directory, sizeof passed);
        because = skip;
      }
      continue;
    }
    if (passed[0] != '\0') {
      WavixSendMessage(1, 0, 0, "Directory %s %s: this run records in %s.", passed, because, directory);
      WaitForSecond(local, ahead);
    }
    return made ? 1 : 0;
  }
}

int WavixHoldOutputDirectory() {
  if (WavixSettings.OutputFileNaming != kWavixNamingSingle) return 1;
  const char* directory = WavixPaths.OutputDirectory;
  std::string why;
  switch (Hold(directory, &why)) {
    case pl::HoldResult::Locked:
    case pl::HoldResult::Unlocked:
      return 1;
    case pl::HoldResult::Failed:
      DirectoryDue(directory, DueFor::Unopened);
      TellCannotOpen(directory, why);
      return 1;
    case pl::HoldResult::HeldElsewhere:
      break;
  }
  WavixSendMessage(2, 1, 0, "Another recorder is recording in %s: give each recorder its own working folder.",
                   FolderName(directory).c_str());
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
  // A folder just found gone is made again at once, and a failure said; one
  // that could not be had before is tried again quietly.
  MakeDueDirectory(CheckOutputDirectory());
  CheckTmpFile();
  gSizeBefore = 0;
  gHeaderDue = WavixAcqState.BufferInFile == 0 || gTmpFd < 0;
  if (gDueDirectory[0] != '\0') {
    // The run's folder is not there for it (yet): nothing is written, also
    // not into one of that name that another recorder holds.
  } else if (gHeaderDue) {
    if (StartTmpFile()) {
      fp = pl::OpenDescriptorStream(gTmpFd, false);
      if (!fp) RemoveEmptyTmpFile();
    }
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
  WavixCloseFile(fp);
  if (gHeaderDue) gTmpFirstBuffer = static_cast<unsigned>(a.BufferCounter);
  gTmpBuffers = a.BufferInFile + 1;
  TellLeftOut();  // recording resumes

  std::snprintf(line, sizeof line, "Buffer[%010u], Nbuffer %02d -> Wavix.tmp\n",
                static_cast<unsigned>(a.BufferCounter), a.BufferInFile);
  WavixInfoPrint(line);
  if (++a.BufferInFile < nb) return 1;
  return EndFile();
}

int WavixEndDataFile() {
  WavixAcqStateStruct& a = WavixAcqState;
  if (a.BufferInFile <= 0) return 1;
  const bool written = Saving() && WavixSettings.TriggerActionSave == 1;
  // A file taken away since its last buffer is said, and ends there.
  if (written) CheckTmpFile();
  if (a.BufferInFile <= 0) return 1;
  // Nothing written (naming None, saving off) or nothing left to finish:
  // the file only counts.
  if (!written || gTmpFd < 0) {
    a.BufferInFile = 0;
    if (a.FilesLeft > 0) --a.FilesLeft;
    return 1;
  }
  return EndFileEarly();
}

void WavixTellLeftOut() { TellLeftOut(); }
