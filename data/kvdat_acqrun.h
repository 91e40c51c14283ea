// Run state of the data library: the one static record of the run.
//
// Its first field is KvTarlokMessageText, the one-line description of the last
// failure, which both the data library and the device library write (each new
// line replaces the one before) for a caller that wants to show it.
#pragma once

#include <cstddef>

// Room of KvTarlokMessageText: a line of at most 255 characters and its end.
inline constexpr std::size_t kKvTarlokMessageTextSize = 256;

// The data library's run state, one static record (one run at a time).
// Further fields of the run follow the message text.
struct KvTarlokAcqRunStruct {
  char KvTarlokMessageText[kKvTarlokMessageTextSize];
  // GPS model code of the open board (0 none, 1 Trimble, 2 Oncore, 3 PcTime,
  // 4 Garmin, 5 TCXO); set by KvTarlokSetGpsModel, kept until the next open.
  int GpsModel;
};

extern KvTarlokAcqRunStruct KvTarlokAcqRun;

// The message text itself (always terminated).
char* KvTarlokMessageText();

// Replaces the message text by text, cut at 255 characters; text is written
// as it is, never used as a format. A null text empties it.
void KvTarlokMessageSet(const char* text);

// Replaces the message text by a formatted line, cut at 255 characters.
void KvTarlokMessageFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
