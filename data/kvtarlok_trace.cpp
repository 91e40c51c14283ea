// Device trace logs: the append-only "KvTarlok.err" and "KvTarlokT.err".
//
// The time stamp is the PC clock read in UTC, with the milliseconds as three
// digits. The line is formatted into a 256-character text of the module and
// cut at 255 characters.
#include "data/kvtarlok_trace.h"

#include <cstdio>

#include "data/kvdat_time.h"

namespace {

char TraceLine[kKvTarlokTraceLineSize];

void AppendLine(const char* fileName, const char* text) {
  if (text == nullptr) return;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, microsecond = 0;
  KvDatPcTimeFields(&year, &month, &day, &hour, &minute, &second, &microsecond);
  char date[16];
  char time[24];
  std::snprintf(date, sizeof date, "%04d/%02d/%02d", year, month, day);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d.%03ld", hour, minute, second,
                static_cast<long>(microsecond / 1000));
  std::snprintf(TraceLine, sizeof TraceLine, "%s %s %s", date, time, text);
  std::FILE* file = std::fopen(fileName, "a");
  if (file == nullptr) return;
  std::fprintf(file, "%s", TraceLine);
  std::fclose(file);
}

}  // namespace

void KvTarlokErrorLog(const char* text) { AppendLine("KvTarlok.err", text); }

void KvTarlokErrorLogMark(char* text) {
  if (text == nullptr) return;
  AppendLine("KvTarlok.err", text);
  for (int i = 0; i < 3 && text[i] != '\0'; ++i) text[i] = 'x';
}

void KvTarlokTimingLog(const char* text) { AppendLine("KvTarlokT.err", text); }
