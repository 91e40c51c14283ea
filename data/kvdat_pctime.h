// PC-time sentence.
//
// When the PC is the time source, the board is given the PC's own clock as a
// "$GPZDA" sentence (UTC date and time with its checksum), built here from the
// PC clock and refused for GPS models whose receiver keeps the time itself.
#pragma once

// Length of the sentence without its terminator, and the room it needs.
inline constexpr int kPcTimeZdaLength = 38;
inline constexpr int kPcTimeZdaSize = kPcTimeZdaLength + 1;

// Builds "$GPZDA,hhmmss.uuuuuu,dd,mm,yyyy,,*hh\r\n" from the PC clock in UTC
// (the microseconds are the milliseconds x 1000). 0 (nothing written) for a
// null buffer or a size below 39; else 1.
int KvDatMakePcTimeZda(char* buffer, int size);

// The device layer's entry: error 73 and 0 for the GPS models 1 (Trimble),
// 4 (Garmin) and 6, which keep their own time (buffer untouched); otherwise
// builds the sentence with one byte of the buffer kept spare, error 18 and 0
// when the buffer is missing or too small (fewer than 40 bytes). error may be
// null.
int KvTarlokPcTimeZda(char* buffer, int size, int* error);
