// Operating-system utility module.
//
// One place for what depends on the operating system and the run-time
// library: file tests, file size and time, the bounded string copy used for
// every name and path, a case-insensitive comparison, line and key input from
// the console, sleeping and directory creation. The module keeps no state of
// its own (keys come from the platform layer's console, sleeps go through the
// platform clock). Its PC-clock and time operations are in data/kvdat_time.h.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/files.h"

// Key codes of KvGetKey: -1 when no key is waiting; Enter is 13; a cursor or
// function key gives the second part of its two-part code (up 72, down 80,
// left 75, right 77, F1 59 ...).
inline constexpr int kKvNoKey = -1;

// Copies src into dst of size bytes: at most size - 1 characters, always
// terminated when size is at least 1; nothing is written past dst[size - 1].
// Result: the characters written including the terminator (strlen(src) + 1
// when src fits, else size; 1 when size <= 0, with nothing written). A null
// dst writes nothing and gives 0; a null src stores "" (when size >= 1).
int KvStrCopy(char* dst, const char* src, int size);

// Compares at most n characters, upper-cased, the terminators included: 1
// when a sorts after b, -1 before, 0 equal (also for n <= 0 or a null text).
int KvStrCompareNoCase(const char* a, const char* b, int n);

// 1 when the file or directory exists / exists and may be read; else 0.
int KvFileExists(const char* path);
int KvFileReadable(const char* path);
// Size in bytes and last-modification time (seconds since 1970, 64 bits) of
// an open stream; -1 on failure ("Could not get file stats\n" on standard
// output when the status query fails), for a null stream, or for a size beyond
// 32 bits.
int32_t KvFileSize(FILE* fp);
int64_t KvFileTime(FILE* fp);
// The file-status query of an open descriptor: 0, or -1 on failure.
int KvFstat(int fd, pl::FileStatus* status);
// Creates one directory (not its parents): 0 created, -1 not created (also
// when it exists already).
int KvMakeDir(const char* path);
int KvMkdir(const char* path);

// Reads one line of standard input: keeps at most size - 1 characters (the
// newline is not kept, the rest of a longer line is dropped), terminated.
// End of input ends the line. Result: characters kept + 1; 0 (nothing read or
// written) for a null buffer or a size below 1.
int KvReadLine(char* buffer, int size);

// Key mode of the console: 1 switches it on, anything else back off (a
// terminal is restored on every way out of the program anyway). Result: 1 when
// on is 1, else 0.
int KvKeyboardMode(int on);
// One key: with wait 0, -1 when none is waiting; otherwise waits for one (a
// waiting read at the end of input or of a key script gives Ctrl-C, 3). Enter
// (13) also prints "\n" on standard output.
int KvGetKey(int wait);
int KvGetKeyNoWait();
int KvGetKeyWait();

// Sleep through the platform clock; 0 or less returns at once. Always 0.
int KvSleep(int milliseconds);
int KvSleepMs(int milliseconds);
int KvWaitMs(int milliseconds);

// Nothing to do: standard output is flushed where it matters.
void KvFlushOutput();
// The module's revision, 103, also stored in *revision when given.
int KvHelperGetVersion(int* revision);
// 0 when value is 1, else -1.
int KvNotOneFlag(int value);
