// Host messages and the message log: the log line, error-code messages, info
// lines and the small helpers of the message contract.
#include "core/wavix_message.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/wavix_output.h"
#include "core/wavix_settings.h"
#include "data/kv_utility.h"
#include "device/kvtarlok_error.h"
#include "platform/clock.h"
#include "platform/files.h"

char WavixMessageText[kWavixMessageTextSize];
char WavixLastLogLine[kWavixLogLineSize] = "Wavix Message\n";
WavixMessageFunction WavixMessageCallback = WavixDefaultMessage;

namespace {

// Negative levels and any level above 2 are named "Note".
const char* LevelName(int level) {
  switch (level) {
    case 0: return "Message";
    case 1: return "Warning";
    case 2: return "Error";
    default: return "Note";
  }
}

}  // namespace

// The line is always formatted into WavixLastLogLine, even when it cannot be written anywhere, so
// the host can still show the last message.
void WavixLogMessage(int level, const char* text) {
  std::tm local{};
  pl::GetLocalTime(&local, nullptr);
  char date[16];
  char time[16];
  // strftime gives 0 when the text does not fit, and the buffer's contents are then not defined;
  // the field is left blank instead.
  if (std::strftime(date, sizeof date, "%Y/%m/%d", &local) == 0) date[0] = '\0';
  if (std::strftime(time, sizeof time, "%H:%M:%S", &local) == 0) time[0] = '\0';
  const char* name = LevelName(level);
  char* line = WavixLastLogLine;
  const std::size_t size = sizeof WavixLastLogLine;
  if (!text) {
    std::snprintf(line, size, "%s %s %s\n", date, time, name);
  } else {
    const std::size_t n = std::strlen(text);
    // Example: a 250-character text starts at offset 250 - 210 = 40, so its last 210 characters
    // follow "...". The longest line is 10 + 1 + 8 + 1 + 7 + 3 + 3 + 210 + 1 = 244 characters,
    // which fits the 259-byte buffer.
    if (n <= static_cast<std::size_t>(kWavixLogTextLimit))
      std::snprintf(line, size, "%s %s %s = %s\n", date, time, name, text);
    else
      std::snprintf(line, size, "%s %s %s = ...%s\n", date, time, name, text + (n - kWavixLogTextLimit));
  }
  // An empty LogPath means the paths have not been made yet, so the line is only kept in memory.
  if (WavixPaths.LogPath[0] == '\0') return;
  // The log is opened and closed for each line, so no line is left sitting in a stream buffer
  // between messages.
  if (std::FILE* fp = pl::OpenStream(WavixPaths.LogPath, "a")) {
    pl::WriteStream(fp, line, std::strlen(line));
    pl::CloseStream(fp);
  }
}

void WavixSendMessage(int level, int display, int action, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Text past 255 characters is cut off, and the result goes to WavixHostMessage, not to
  // WavixMessageCallback.
  std::vsnprintf(WavixMessageText, sizeof WavixMessageText, format, args);
  va_end(args);
  WavixHostMessage(level, display, action, WavixMessageText);
}

int WavixCheckError(int code, const char* operation) {
  if (code == 0) return 1;
  WavixSendMessage(2, 1, 1, "%s failed with error # %d: %s.", operation ? operation : "",
                   code, KvTarlokErrorText(code));
  return -1;
}

void WavixInfoPrint(const char* text) {
  if (WavixSettings.DisplayInfo == 1 && text) std::fputs(text, stdout);
}

void WavixInfoPrintFlush(const char* text) {
  WavixInfoPrint(text);
  std::fflush(stdout);
}

int WavixToggleFlag(int* flag) {
  if (!flag) return 0;
  *flag = *flag == 1 ? 0 : 1;
  return 1;
}

void WavixDefaultMessage(int level, int /*display*/, int action, const char* text) {
  std::printf("Level %d Message = %s\n", level, text ? text : "");
  if (action != 0) {
    std::fflush(stdout);
    std::exit(1);
  }
}

void WavixBuildBanner() {
  KvStrCopy(WavixMessageText, "Tarlok Tracelib [/?]: Rev 2021/02/08\n", sizeof WavixMessageText);
}
