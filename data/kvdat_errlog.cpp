// Data-library error log: one stamped line per failure in "KVDAT.ERR",
// echoed on standard output.
#include "data/kvdat_errlog.h"

#include <cstdio>
#include <ctime>

#include "platform/clock.h"

void KvDatErrorLog(const char* text) {
  if (text == nullptr) return;
  std::tm local{};
  pl::GetLocalTime(&local, nullptr);
  char date[16];
  char time[16];
  if (std::strftime(date, sizeof date, "%m/%d/%y", &local) == 0) date[0] = '\0';
  if (std::strftime(time, sizeof time, "%H:%M:%S", &local) == 0) time[0] = '\0';
  if (std::FILE* fp = std::fopen(kKvDatErrorLogName, "a")) {
    std::fprintf(fp, "[%s] [%s] : %s\n", date, time, text);
    std::fclose(fp);
  }
  std::printf("ERROR[kvdat]: %s\n", text);
}
