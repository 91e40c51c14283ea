// Packet format and sample decoding of the board's data pipe.
//
// The board sends everything it measures as 64-byte packets: data packets carry
// two samples as bit planes, status packets carry 63 characters of the GPS
// serial stream, configuration packets are skipped. This module fixes the
// packet and sample layouts, decodes data packets into samples, checks the two
// 4-bit sequence counters that reveal lost packets, counts PPS events across
// the wraps of the board's 4-bit PPS counter, and prints packets for diagnosis.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>

inline constexpr int kTarlokPacketSize = 64;
inline constexpr int kTarlokHalfSize = 32;
inline constexpr int kTarlokChannels = 8;

// Packet types: the high nibble of byte 0. The low nibble is the packet's
// 4-bit sequence counter ("Sanity").
inline constexpr int kKvDatPacketData = 0x00;
inline constexpr int kKvDatPacketStatus = 0x10;
inline constexpr int kKvDatPacketConfig = 0x20;

// One 64-byte unit of the data pipe, as received.
struct TarlokPacket {
  unsigned char Bytes[kTarlokPacketSize];
};
static_assert(sizeof(TarlokPacket) == 64);

// One decoded sample. Also the item of analog records in data files, so the
// order and widths of the fields are a file format (little-endian).
struct TarlokAnalogStruct {
  std::int32_t PpsCount;      // running PPS count in the sample at a PPS, else 0
  std::int32_t Sanity;        // the half's sequence nibble, 0-15
  std::int32_t Toggle;        // byte 1 of the half
  std::int32_t Digital;       // byte 2 of the half (lines in the low nibble)
  std::int32_t GGA;           // byte 3 of the half: the board's 4-bit PPS counter
  std::int32_t OnBoardCount;  // ticks of 1/1250000 s after the PPS; 0 without PPS
  std::int32_t Channel[kTarlokChannels];  // sign-extended 24-bit values
};
static_assert(sizeof(TarlokAnalogStruct) == 56);
static_assert(offsetof(TarlokAnalogStruct, OnBoardCount) == 20);
static_assert(offsetof(TarlokAnalogStruct, Channel) == 24);
static_assert(std::endian::native == std::endian::little,
              "records are stored as they lie in memory: little-endian hosts only");

// --- decoding -----------------------------------------------------------------

// Decodes a data packet into out[0] and out[1]. Returns the samples written:
// 2, or 0 when either half fails (the packet then counts as failed as a whole
// and *Error holds the half's code; a first sample may already lie in out[0]).
int KvDatUsbAnalogFill(const unsigned char* packet, int CheckSanity, TarlokAnalogStruct* out,
                       int* Error);
// Decodes one 32-byte half into *out; 1, or 0 with *Error set (16 null
// argument, 17 not a data half, 30 sequence mismatch with CheckSanity 1).
int KvDatUsbAnalogDemux(const unsigned char* half, int CheckSanity, TarlokAnalogStruct* out,
                        int* Error);
// The eight channel values from the 24 bit-plane bytes; null does nothing.
void KvDatDecodeAnalog(const unsigned char* planes, int* out);
// ((b0 x 16 | b1) x 16 | b2) x 16 | b3 of the whole bytes; null gives 0.
int KvDatPackNibbles(const unsigned char* b);
// Four 8-bit values from eight bit-plane bytes at *cursor (most significant
// first, bit k to out[k]); advances *cursor by 8 and returns 4; 0 for null.
int KvDatDecodeWord(const unsigned char** cursor, unsigned char* out);

// --- accessors and resets (null packets give 0) ----------------------------------
int KvDatPacketType(const unsigned char* packet);     // byte 0 & 0xF0
int KvDatPacketSanity(const unsigned char* packet);   // byte 0 & 0x0F
int KvDatPacketSanity2(const unsigned char* packet);  // byte 32 & 0x0F
// Nonzero resetPpsBase: no PPS seen yet (the next one becomes the base);
// nonzero resetEventHigh: the PPS event count restarts at 0. Returns 0.
int KvDatResetCounters(int resetPpsBase, int resetEventHigh);
// Nonzero arguments expect sequence number 0 in the next data half or status
// packet respectively. Returns 0.
int KvDatResetSanity(int resetData, int resetStatus);
int KvDatAnalogInit(TarlokAnalogStruct* rec);
int KvDatAnalogInitArray(TarlokAnalogStruct* recs, int count);
// Sequence check with counters of its own that adopt the first value they see;
// 1 when the packet is in sequence. number is not used.
int KvDatPacketSanityCheck(const unsigned char* packet, int number);

// --- diagnostic dumps ------------------------------------------------------------
// Logs n bytes as "%02X " items, sixteen to a "KVDAT.ERR" line, then the rest
// (an empty line when nothing is left).
void KvDatHexDumpLog(const unsigned char* bytes, int n);
void KvDatPacketDumpLog(const unsigned char* packet);
// One packet as hex rows (with a text column for status packets); 1, or 0
// for a null stream or packet.
int KvDatPacketPrint(std::FILE* fp, const unsigned char* packet);
// A description and the hex rows of packets first .. first+count-1 of the
// array, each labelled with its index. 1; 0 with *Error 16 for a null stream
// or array.
int KvDatPacketsPrint(std::FILE* fp, const unsigned char* packets, unsigned first, int count,
                      int* Error);
