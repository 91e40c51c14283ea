// Serial character ring of the GPS stream.
//
// Status packets bring the GPS receiver's serial output 63 characters at a
// time, cut at arbitrary places. SerialBuffer joins these pieces into one
// stream again: status packets are put into it, and the sentence reader takes
// whole sentences out of it with the readers below. One ring per program; the
// packet loop, the timestamp engine and the GPS clock program share it.
#pragma once

#include <cstdint>

inline constexpr int kSerialBufferSize = 6000;

struct SerialBufferStruct {
  char Characters[kSerialBufferSize];
  std::int32_t ReadIndex;   // place of the next character to take
  std::int32_t WriteIndex;  // place where the next character goes
  // +6000 each time the write index wraps, -6000 each time the read index
  // wraps: it tells a full ring from an empty one when the indices meet.
  std::int32_t LapOffset;
};

extern SerialBufferStruct SerialBuffer;

// --- ring primitives -----------------------------------------------------------
void KvDatSerialBufferClear();     // the 6000 characters to 0, indices kept
void KvDatSerialBufferReset();     // lap offset and both indices to 0
int KvDatSerialBufferIsEmpty();    // 1 when empty; an empty ring restarts at place 0
int KvDatSerialBufferIsFull();     // 1 when it holds 6000 characters
int KvDatSerialBufferCount();      // characters held, 0 to 6000
int KvDatSerialBufferFree();       // 5999 - count (a loop that stops below 63 never fills it)
void KvDatSerialBufferAdvanceRead();   // no check: only over characters known to be there
void KvDatSerialBufferAdvanceWrite();
// The next character without taking it: 1, or 0 when empty (or c null).
int KvDatSerialBufferPeek(char* c);
// Stores c unless the ring is full; 1 when the ring is full afterwards (or
// was full already and nothing was stored), else 0.
int KvDatSerialBufferPut(char c);
// Prints the ring's content on standard output; 1.
int KvDatSerialBufferDump();

// --- packet side -------------------------------------------------------------
// Puts the 63 characters of a status packet into the ring and returns how
// many were stored. *Error: 16 null packet, 17 not a status packet, 31 status
// sequence mismatch with CheckSanity 1 (nothing stored), 43 ring full (the
// characters before it stored, the rest of the packet dropped).
int KvDatUsbSerialFillBuffer(const unsigned char* packet, int CheckSanity, int* Error);
// Empties the ring and the sentence grouping before a run. Returns 0.
int KvDatUsbSerialReset();

// --- readers (out required; the other pointers may be null) ------------------
// Takes characters up to, not including, term: 1 when term is next, 0 when the
// ring empties or (stopAtDollar) a '$' comes first. Every character taken
// enters *xor; out keeps the first maxLen - 1 of them and *count their number.
// maxLen below 1 takes nothing and gives 0.
int KvDatSerialReadUntil(char* out, char term, int stopAtDollar, int* xor_, int* count, int maxLen);
// The same for exactly n characters: 1 when n were taken (at once for n <= 0).
int KvDatSerialReadCount(char* out, int n, int stopAtDollar, int* xor_, int* count, int maxLen);
// Takes one character: 1, or 0 with *c a blank when the ring is empty.
int KvDatSerialReadChar(char* c);
