// Internals shared by the data library's source files: the error codes it
// reports (as plain numbers; the device library owns their texts, and the
// data library does not depend on it) and the scratch text for log lines.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvdat {

// Error codes the data library reports through its error pointers. They index
// the device library's table of error texts.
inline constexpr int kErrNone = 0;
inline constexpr int kErrInvalidParameter = 16;  // INVALID PARAMETER PASSED
inline constexpr int kErrInvalidPacket = 17;     // INVALID PACKET
inline constexpr int kErrBadNmeaString = 18;     // BAD NMEA STRING
inline constexpr int kErrDataSanity = 30;        // BAD DATA PACKET (ANALOG) SANITY
inline constexpr int kErrStatusSanity = 31;      // BAD STATUS PACKET (RS232/EQ) SANITY
inline constexpr int kErrSerialBufferFull = 43;  // SERIAL BUFFER FULL
inline constexpr int kErrTooManyNmea = 72;       // TOO MANY NMEA MESSAGES, SERIAL PARSE BUFFER FULL
inline constexpr int kErrNotAllowedForGps = 73;  // OPERATION NOT ALLOWED WITH SELECTED GPS MODEL

inline void SetError(int* Error, int code) {
  if (Error != nullptr) *Error = code;
}

inline constexpr std::size_t kScratchTextSize = 512;

// The decoder's counters of the packet stream, one stream at a time.
extern int ExpectedDataSanity;    // 0-15: sequence nibble due in the next data half
extern int ExpectedStatusSanity;  // 0-15: sequence nibble due in the next status packet
extern std::int32_t PpsCountBase;  // base of PpsCount; -1: no PPS since the reset
extern std::int32_t PpsEventHigh;  // added to the event byte of serial records
// PPS samples decoded since the program started, the first of a run (whose
// count is cleared) included; never reset, so that differences count edges.
extern std::uint32_t PpsEdges;

// Checks a packet's sequence nibble against the number expected next, which
// steps on by one modulo 16 whether or not they match (no resynchronisation).
// A mismatch sets *Error to code and logs "KVDAT <function> - Should Exit.
// Found <kind> Sanity ..." through the scratch text; false then.
bool StepSequence(int* expected, int found, const char* function, const char* kind, int code,
                  int* Error);

// Empties the sentence grouping of the packet loop (no open group).
void ResetSerialGroup();

}  // namespace kvdat

// The data library's 512-character text in which the packet decoder formats
// its log lines before they go to "KVDAT.ERR".
extern char KvDatScratchText[kvdat::kScratchTextSize];
