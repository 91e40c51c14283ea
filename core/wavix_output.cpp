// Data-file output: paths and names, the run's and each file's header, the
// temporary file, the rename that never replaces, and the buffer save.
#include "core/wavix_output.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>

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

// The size Wavix.tmp must be cut back to before anything is appended, when a
// failed buffer could not be taken off at once; -1 when nothing is pending.
long long gRestoreSize = -1;
// Size of Wavix.tmp before the current buffer's records.
long long gSizeBefore = 0;
// The file just opened is new: its header comes before its records.
bool gHeaderDue = false;
// Final name a finished Wavix.tmp could not be renamed to; empty when none.
char gPendingTarget[kWavixTextSize];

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

// Renames Wavix.tmp to the first free "<base>.N" (to base itself first when
// tryBase); the name it got into out, or false when it could not be renamed.
bool MoveToFreeName(const char* base, bool tryBase, char* out) {
  for (int n = tryBase ? 0 : 1; n <= kMaxSuffix; ++n) {
    const bool fits = n == 0 ? Compose(out, "%s", base) : Compose(out, "%s.%d", base, n);
    if (!fits) return false;
    switch (pl::RenameNoReplace(WavixPaths.TmpPath, out)) {
      case pl::RenameResult::Renamed: return true;
      case pl::RenameResult::TargetExists: continue;
      case pl::RenameResult::Failed: return false;
    }
  }
  return false;
}

// Before a new file starts: a Wavix.tmp that still holds data (a finished
// file whose rename failed, or what an earlier run left) is moved to a free
// name, so that creating the new file never truncates it. An empty one is
// reused. False when data would be lost.
bool SetAsideTmpFile() {
  const char* tmp = WavixPaths.TmpPath;
  if (!KvFileExists(tmp)) return true;
  if (gRestoreSize >= 0 && pl::TruncateFile(tmp, gRestoreSize)) gRestoreSize = -1;
  pl::FileStatus status;
  if (!pl::PathStatus(tmp, &status)) return false;
  if (status.size == 0) return true;
  const bool pending = gPendingTarget[0] != '\0';
  const char* base = pending ? gPendingTarget : WavixPaths.OutputFileName;
  if (base[0] == '\0') base = tmp;
  char saved[kWavixTextSize];
  if (!MoveToFreeName(base, pending, saved)) return false;
  gPendingTarget[0] = '\0';
  gRestoreSize = -1;
  WavixSendMessage(1, 1, 0, "Wavix.tmp of an earlier file saved as %s.", saved);
  return true;
}

enum class Finished { Renamed, SavedAside, Kept };

Finished FinishTmpFile(const char* target) {
  const pl::RenameResult r = target && target[0]
                                 ? pl::RenameNoReplace(WavixPaths.TmpPath, target)
                                 : pl::RenameResult::Failed;
  if (r == pl::RenameResult::Renamed) {
    char line[kWavixTextSize + 32];
    std::snprintf(line, sizeof line, "Wavix.tmp renamed to %s ... \n", target);
    WavixInfoPrint(line);
    return Finished::Renamed;
  }
  if (r == pl::RenameResult::TargetExists) {
    char saved[kWavixTextSize];
    if (MoveToFreeName(target, false, saved)) {
      WavixSendMessage(1, 1, 3, "Rename failed.  File %s already exists.  Wavix.tmp saved as %s.",
                       target, saved);
      return Finished::SavedAside;
    }
    WavixSendMessage(1, 1, 3, "Rename failed.  File %s already exists.", target);
  } else {
    WavixHostMessage(1, 1, 3, "Wavix.tmp rename failed");
  }
  KvStrCopy(gPendingTarget, target ? target : "", sizeof gPendingTarget);
  return Finished::Kept;
}

// A buffer that could not be written: its warning (none when it has been
// sent already), close, and the file cut back to what it held before the
// buffer. 0.
int BufferFailed(FILE* fp, const char* text) {
  if (text) WavixHostMessage(1, 1, 3, text);
  WavixCloseFile(fp);
  gRestoreSize = pl::TruncateFile(WavixPaths.TmpPath, gSizeBefore) ? -1 : gSizeBefore;
  return 0;
}

// The end of a file's buffers with naming None: counted like a saved file.
void CountBuffer() {
  WavixAcqStateStruct& a = WavixAcqState;
  if (++a.BufferInFile >= WavixSettings.OutputFileNbuffers) {
    a.BufferInFile = 0;
    if (a.FilesLeft > 0) --a.FilesLeft;
  }
}

// After a file's last record: its final name, the trigger's countdown and
// the next file's number. 1 when the file got its name.
int EndFile() {
  WavixAcqStateStruct& a = WavixAcqState;
  const Finished finished = FinishTmpFile(WavixPaths.OutputFileName);
  a.BufferInFile = 0;
  if (finished != Finished::Kept && a.FilesLeft > 0) --a.FilesLeft;
  ++a.OutputFileNumber;
  WavixMakeOutputFileName();
  return finished == Finished::Renamed ? 1 : 0;
}

}  // namespace

int WavixMakePaths() {
  WavixPathsStruct& p = WavixPaths;
  // New paths: what was known about the previous temporary file no longer
  // applies (a leftover one is still moved aside by its content).
  gRestoreSize = -1;
  gPendingTarget[0] = '\0';
  bool ok = Compose(p.ReportPath, "%s/%s", p.OutputDirectory, kWavixReportName);
  ok = Compose(p.TmpPath, "%s/%s", p.OutputDirectory, kWavixTmpName) && ok;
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
  Compose(WavixPaths.OutputDirectory, "%04d-%02d-%02d-at-%02d-%02d-%02d", local.tm_year + 1900,
          local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return KvMakeDir(WavixPaths.OutputDirectory) == 0 ? 1 : 0;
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
  // The last 31 characters of the file's name: its end tells files apart.
  const char* name = WavixPaths.OutputFileName;
  const std::size_t n = std::strlen(name);
  const std::size_t keep = sizeof h.FileName - 1;
  std::memset(h.FileName, 0, sizeof h.FileName);
  KvStrCopy(h.FileName, n > keep ? name + (n - keep) : name, sizeof h.FileName);
  const std::int32_t fileTime = KvFileTime(fp);
  if (fileTime != -1) {
    h.FileTime = fileTime;
    h.FileTimeHigh = 0;
  }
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
  const char* tmp = WavixPaths.TmpPath;
  FILE* fp = nullptr;
  gSizeBefore = 0;
  gHeaderDue = WavixAcqState.BufferInFile == 0 || !KvFileExists(tmp);
  if (gHeaderDue) {
    if (SetAsideTmpFile()) fp = pl::OpenStream(tmp, "w+b");
  } else if (gRestoreSize < 0 || pl::TruncateFile(tmp, gRestoreSize)) {
    gRestoreSize = -1;
    fp = pl::OpenStream(tmp, "a+b");
    pl::FileStatus status;
    if (fp && pl::DescriptorStatus(pl::StreamDescriptor(fp), &status)) {
      gSizeBefore = status.size;
    } else if (fp) {
      pl::CloseStream(fp);
      fp = nullptr;
    }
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
  if (!fp) return 0;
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
  FILE* fp = WavixOpenTmpFile();
  if (!fp) {
    a.BufferInFile = 0;
    return 0;
  }
  if (!KvDatTagDataWrite(fp, kKvDatTagEof, nullptr, 0)) {
    BufferFailed(fp, "Could not write EOF to .DAT");
    a.BufferInFile = 0;
    return 0;
  }
  WavixCloseFile(fp);
  return EndFile();
}
