// Device trace logs: the append-only "KvTarlok.err" and "KvTarlokT.err".
//
// The device library's packet reader stamps its trace lines and read failures
// with the UTC date and a time with milliseconds and appends them to
// "KvTarlok.err" in the current directory; "KvTarlokT.err" has the same line
// form. Each line opens the file, is written, and closes it again; a file
// that cannot be opened loses that line silently.
#pragma once

// Room of one trace line: 255 characters and the terminator.
inline constexpr int kKvTarlokTraceLineSize = 256;

// One "KvTarlok.err" line: "<yyyy/mm/dd> <hh:mm:ss.mmm> <text>"; the text
// carries its own line end and is never used as a format.
void KvTarlokErrorLog(const char* text);
// As KvTarlokErrorLog, then the first three characters of text (fewer when
// it is shorter) become 'x', whether or not the line was written.
void KvTarlokErrorLogMark(char* text);
// One "KvTarlokT.err" line of the same form; text is left as it is.
void KvTarlokTimingLog(const char* text);
