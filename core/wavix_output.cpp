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
// The run's dated directory when it could not be made at the start (empty
// otherwise): it is made before the run's first file, as soon as it can be.
char gDueDirectory[kWavixTextSize];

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

// What the run knew of its temporary file, forgotten: no file waits in it.
void ForgetTmpFile() {
  gPendingTarget[0] = '\0';
  gPendingEnd = false;
  gRestoreSize = -1;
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

// The temporary file is about to move elsewhere (new paths): a file the run
// ended that still waits in the old one gets its last try, and one that
// stays there is named in a warning, so that no Wavix.tmp is left behind
// unsaid. What the run knew of the old file is forgotten.
void LeaveTmpFile() {
  if (!FinishWaitingFile()) {
    const char* state = gPendingEnd ? " without its end record" : ", complete";
    WavixSendMessage(1, 1, 0, "Wavix.tmp of an earlier file left as %s%s (it was to be %s).", WavixPaths.TmpPath,
                     state, gPendingTarget);
  } else {
    CutBack();  // a failed write's bytes, when they could not be taken off at once
  }
  ForgetTmpFile();
}

// The run's dated directory that could not be made at the start, made now
// when it can be: the run records in it from then on.
void MakeDueDirectory() {
  if (gDueDirectory[0] == '\0') return;
  if (std::strcmp(gDueDirectory, WavixPaths.OutputDirectory) != 0) {
    gDueDirectory[0] = '\0';  // the paths went elsewhere
    return;
  }
  if (!pl::MakeDirectory(gDueDirectory) && !IsDirectory(gDueDirectory)) return;
  WavixSendMessage(0, 0, 0, "Directory %s created; recording resumes.", gDueDirectory);
  gDueDirectory[0] = '\0';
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

void NextFileNumber() {
  ++WavixAcqState.OutputFileNumber;
  WavixMakeOutputFileName();
}

// After a file's end record: its final name, the trigger's countdown and
// the next file's number. 1 when the file got its name.
int EndFile() {
  WavixAcqStateStruct& a = WavixAcqState;
  const Finished finished = FinishTmpFile(WavixPaths.OutputFileName);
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
// held before the buffer, then as BufferLost. 0.
int BufferFailed(FILE* fp, const char* text) {
  if (text) WavixHostMessage(1, 1, 3, text);
  WavixCloseFile(fp);
  CutAfterFailure();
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

int WavixMakeDatedDirectory() {
  std::tm local{};
  pl::GetLocalTime(&local, nullptr);
  char* directory = WavixPaths.OutputDirectory;
  Compose(directory, "%04d-%02d-%02d-at-%02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
          local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  gDueDirectory[0] = '\0';
  std::string why;
  if (pl::MakeDirectory(directory, &why)) return 1;
  // One that exists already (a start in the same second) is used as it is.
  // One that cannot be made (no inode left, a plain file of that name) is
  // reported, and made before the run's first file as soon as it can be;
  // until then every buffer is lost with a warning, as on a full disk.
  if (!IsDirectory(directory)) {
    KvStrCopy(gDueDirectory, directory, sizeof gDueDirectory);
    WavixSendMessage(1, 1, 0, "Could not create directory %s: %s.  Buffers are left out until it can be made.",
                     directory, why.c_str());
  }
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
  MakeDueDirectory();
  gSizeBefore = 0;
  gHeaderDue = WavixAcqState.BufferInFile == 0 || !KvFileExists(WavixPaths.TmpPath);
  if (gHeaderDue) {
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
