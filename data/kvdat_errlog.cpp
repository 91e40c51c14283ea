// Data-library error log: one stamped line per failure in "KVDAT.ERR",
// echoed on standard output.
#include "data/kvdat_errlog.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace {

// A line of the log: its date and time as it came, and its text.
struct Line {
  char date[16];
  char time[16];
  std::string text;
};

// Lines held back, in the order they came; Holding: whether lines are held.
bool Holding = false;
std::vector<Line> Held;

void Write(const char* date, const char* time, const char* text) {
  if (std::FILE* fp = std::fopen(kKvDatErrorLogName, "a")) {
    std::fprintf(fp, "[%s] [%s] : %s\n", date, time, text);
    std::fclose(fp);
  }
  std::printf("ERROR[kvdat]: %s\n", text);
}

}  // namespace

void KvDatErrorLog(const char* text) {
  if (text == nullptr) return;
  std::tm local{};
  pl::GetLocalTime(&local, nullptr);
  Line line;
  if (std::strftime(line.date, sizeof line.date, "%m/%d/%y", &local) == 0) line.date[0] = '\0';
  if (std::strftime(line.time, sizeof line.time, "%H:%M:%S", &local) == 0) line.time[0] = '\0';
  if (Holding) {
    line.text = text;
    Held.push_back(std::move(line));
    return;
  }
  Write(line.date, line.time, text);
}

void KvDatErrorLogHold() { Holding = true; }

void KvDatErrorLogRelease(int write) {
  Holding = false;
  if (write != 0)
    for (const Line& line : Held) Write(line.date, line.time, line.text.c_str());
  Held.clear();
}
