// Run state of the data library: the static run record and the message text
// that holds the last failure of the data and device libraries.
#include "data/kvdat_acqrun.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

KvTarlokAcqRunStruct KvTarlokAcqRun = {};

char* KvTarlokMessageText() { return KvTarlokAcqRun.KvTarlokMessageText; }

void KvTarlokMessageSet(const char* text) {
  char* out = KvTarlokAcqRun.KvTarlokMessageText;
  if (text == out) return;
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
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) line[0] = '\0';
  std::memcpy(KvTarlokAcqRun.KvTarlokMessageText, line, sizeof line);
}
