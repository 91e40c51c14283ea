// Run state of the data library: the static run record, the message text that
// holds the last failure of the data and device libraries, and the timestamp
// engine's start and end of a run with its record initialisers.
//
// The packet stores are allocated at every start and released after every
// stop; a start that finds stores still held (a stop that failed) releases
// them first, so that restarts never leak them.
#include "data/kvdat_acqrun.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "data/kvdat_time.h"

KvTarlokAcqRunStruct KvTarlokAcqRun = {};

char* KvTarlokMessageText() { return KvTarlokAcqRun.KvTarlokMessageText; }

void KvTarlokMessageSet(const char* text) {
  char* out = KvTarlokAcqRun.KvTarlokMessageText;
  // Setting the message to itself would be a no-op, so it returns at once.
  if (text == out) return;
  // strnlen stops at 255 characters, so out[n] is at most out[255], the last byte of the text.
  // memmove also allows text to point into the message text itself.
  std::size_t n = text != nullptr ? strnlen(text, kKvTarlokMessageTextSize - 1) : 0;
  std::memmove(out, text != nullptr ? text : "", n);
  out[n] = '\0';
}

void KvTarlokMessageFormat(const char* format, ...) {
  if (format == nullptr) {
    KvTarlokAcqRun.KvTarlokMessageText[0] = '\0';
    return;
  }
  // Formatted apart first: an argument may be the message text itself.
  char line[kKvTarlokMessageTextSize];
  std::va_list args;
  va_start(args, format);
  // vsnprintf cuts the line to 255 characters plus its terminator; a negative result is an
  // encoding failure, which leaves the message empty.
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) line[0] = '\0';
  // The whole local buffer is copied, terminator included, so the message ends up terminated even
  // when the line was cut.
  std::memcpy(KvTarlokAcqRun.KvTarlokMessageText, line, sizeof line);
}

void KvTarlokSetSamplePeriod(double seconds) { KvTarlokAcqRun.SamplePeriod = seconds; }

namespace {

void ReleaseStores() {
  KvTarlokAcqRunStruct& run = KvTarlokAcqRun;
  // delete[] of a null pointer does nothing, so this also serves when no store is held. Nulling
  // the pointers afterwards keeps the next start or stop from releasing them twice.
  delete[] run.SamplePacketArray;
  delete[] run.StatusPacketArray;
  delete[] run.StatusArray;
  run.SamplePacketArray = nullptr;
  run.StatusPacketArray = nullptr;
  run.StatusArray = nullptr;
}

void ForgetOutput() {
  KvTarlokAcqRunStruct& run = KvTarlokAcqRun;
  // Only the pointers to the caller's output arrays and their counts are cleared; nothing is
  // deleted here.
  run.SampleData = nullptr;
  run.SampleDataMax = 0;
  run.SampleDataCount = 0;
  run.StatusOut = nullptr;
  run.StatusOutMax = 0;
  run.StatusOutCount = 0;
  run.PointsOut = nullptr;
  run.PointsOutMax = 0;
  run.PointsOutCount = 0;
}

void ResetRing(KvTarlokTsRing& ring) {
  ring.Write = 0;
  ring.Read = 0;
  ring.Count = 0;
  // Every slot is emptied (Valid 0), not just the indices reset.
  for (TarlokTimestampStruct& point : ring.Points) KvDatTimestampInit(&point);
}

}  // namespace

int KvTarlokAcqRunInit() {
  KvTarlokAcqRunStruct& run = KvTarlokAcqRun;
  // The sample period must already be stored by the open. For example, 0.01 s times 1250000 gives
  // 12500 ticks; a fraction of a tick is truncated.
  run.TicksPerSample = static_cast<int>(run.SamplePeriod * kKvTarlokObcTicksPerSecond);

  run.TsGroupKey = -1;
  run.SamplePacketWrite = run.SamplePacketOutput = run.SamplePacketFill = 0;
  run.SamplePacketHeld = run.SamplePacketFilled = 0;
  run.StatusPacketWrite = run.StatusPacketRead = run.StatusPacketHeld = 0;
  run.StatusCount = run.StatusWrite = run.StatusRead = 0;
  run.ValidPoints = 0;
  run.OutputSample = 0;
  run.SampleNumber = run.PrevGGA = run.PrevToggle = run.PrevObc = run.LastPointPps = 0;
  run.TsGroupCount = 0;
  ForgetOutput();

  // Stores still held from a run whose stop failed are released first.
  ReleaseStores();
  // The nothrow form makes a failed allocation return null, so it is reported through the message
  // text instead of throwing. Stores allocated before the failure stay held until
  // KvTarlokAcqRunFree or the next start.
  run.SamplePacketArray = new (std::nothrow) TarlokPacket[kKvTarlokSamplePackets];
  if (run.SamplePacketArray == nullptr) {
    KvTarlokMessageSet("KvTarlokAcqRunInit could not allocate SamplePacketArray\n");
    return 0;
  }
  run.StatusPacketArray = new (std::nothrow) TarlokPacket[kKvTarlokStatusPackets];
  if (run.StatusPacketArray == nullptr) {
    KvTarlokMessageSet("KvTarlokAcqRunInit could not allocate StatusPacketArray\n");
    return 0;
  }
  run.StatusArray = new (std::nothrow) TarlokStatusStruct[kKvTarlokStatusRecords];
  if (run.StatusArray == nullptr) {
    KvTarlokMessageSet("KvTarlokAcqRunInit could not allocate StatusArray\n");
    return 0;
  }

  ResetRing(run.SampleTsRing);
  ResetRing(run.StatusTsRing);
  ResetRing(run.CombinedTsRing);
  KvDatTimestampInit(&run.TsLeft);
  KvDatTimestampInit(&run.TsRight);
  std::memset(run.TsGroupLines, 0, sizeof run.TsGroupLines);
  KvDatEquipInit(&run.TsGroupBlock);

  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, microsecond = 0;
  double now = 0.0;
  // When the PC clock cannot be read or converted, the start time is 0.0 and the run still starts.
  if (!KvDatPcTimeFields(&year, &month, &day, &hour, &minute, &second, &microsecond) ||
      !KvDatUtcToSeconds(year, month, day, hour, minute, second, microsecond, &now)) {
    now = 0.0;
  }
  run.PcStartTime = now;
  return 1;
}

int KvTarlokAcqRunFree() {
  ForgetOutput();
  ReleaseStores();
  return 1;
}

int KvDatTimestampInit(TarlokTimestampStruct* point) {
  if (point == nullptr) return 0;
  point->Valid = 0;
  point->PpsCount = -1;
  point->Sample = 0;
  point->TotalTime = 0.0;
  point->PpsTime = 0.0;
  point->ExtraSec = 0.0;
  point->ObcCount = 0;
  point->Sat = 0;
  point->Ysrc = 0;
  point->Hsrc = 0;
  point->Pwr = 9;
  point->Temp = 0xFFFF;
  return 1;
}

int KvDatColumnInit(TarlokColumnStruct* column) {
  if (column == nullptr) return 0;
  column->Reserved = -1;
  column->Sample = -1;
  for (int& value : column->Channel) value = 0;
  column->Digital = 0;
  column->Sanity = 0;
  column->Toggle = 0;
  column->GGA = 0;
  column->OnBoardCount = 0;
  // -12345.0 marks a sample whose time is not known.
  column->SampleTime = -12345.0;
  return 1;
}

int KvDatStatusRecordInit(TarlokStatusStruct* record) {
  if (record == nullptr) return 0;
  record->PpsCount = -1;
  record->Sample = -1;
  record->VoltageGood = 9;
  record->DramFlags = -1;
  record->RawTemp = 0xFFFF;
  // Reserved is never written.
  KvDatNmeaInfoInit(&record->Nmea);
  record->NmeaCount = 0;
  // Zeroing every slot leaves each sentence the event does not fill as an empty, terminated
  // string.
  std::memset(record->Sentences, 0, sizeof record->Sentences);
  return 1;
}

int KvDatTimestampPrint(std::FILE* out, const TarlokTimestampStruct* point, int withHeader) {
  if (out == nullptr || point == nullptr) return 0;
  if (withHeader != 0) {
    std::fputs("  PpsCount     Sample       TotalTime          ExtraSec   ObcCount  Sat Ysrc Hsrc Pwr  Temp\n",
               out);
  }
  // ObcCount and Temp are cast to unsigned to match %X; for printf, %lf prints a double just as %f
  // does.
  std::fprintf(out, "%10d %10d   %17lf  %12lf  0x%08X  %2d  %2d  %2d    %1d  0x%04X\n", point->PpsCount,
               point->Sample, point->TotalTime, point->ExtraSec, static_cast<unsigned>(point->ObcCount),
               point->Sat, point->Ysrc, point->Hsrc, point->Pwr, static_cast<unsigned>(point->Temp));
  return 1;
}
