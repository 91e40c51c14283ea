// Packet format and sample decoding: data packets into samples, sequence
// checks, PPS counting, and packet dumps for diagnosis.
#include "data/kvdat_packet.h"

#include <cstring>

#include "data/data_internal.h"
#include "data/kvdat_acqrun.h"
#include "data/kvdat_errlog.h"

char KvDatScratchText[kvdat::kScratchTextSize];

namespace kvdat {
int ExpectedDataSanity = 0;
int ExpectedStatusSanity = 0;
std::int32_t PpsCountBase = 0;
std::int32_t PpsEventHigh = 0;
std::uint32_t PpsEdges = 0;
}  // namespace kvdat

namespace {

// The eight plane bytes at p as one word, transposed: plane byte j holds bit
// 7-j of channel c's byte in its bit c, and byte c of the result is channel
// c's byte. Read most significant first, the planes are an 8 x 8 bit matrix
// (row = byte, column = bit) whose transpose this is, in three steps that
// swap ever larger blocks across the diagonal.
inline std::uint64_t ChannelBytes(const unsigned char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  x = __builtin_bswap64(x);
  std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
  x ^= t ^ (t << 28);
  return x;
}

void DecodePlanes(const unsigned char* planes, std::int32_t* out) {
  const std::uint64_t hi = ChannelBytes(planes);       // bits 23..16 of every channel
  const std::uint64_t mid = ChannelBytes(planes + 8);  // bits 15..8
  const std::uint64_t lo = ChannelBytes(planes + 16);  // bits 7..0
#pragma GCC unroll 8
  for (int c = 0; c < kTarlokChannels; ++c) {
    const int shift = 8 * c;
    const std::uint32_t v = static_cast<std::uint32_t>((hi >> shift) & 0xFF) << 24 |
                            static_cast<std::uint32_t>((mid >> shift) & 0xFF) << 16 |
                            static_cast<std::uint32_t>((lo >> shift) & 0xFF) << 8;
    out[c] = static_cast<std::int32_t>(v) >> 8;  // sign-extends bit 23
  }
}

// Counters of KvDatPacketSanityCheck; -1 adopts the first value seen.
int gCheckData = -1;
int gCheckStatus = -1;

// Toggle byte of the half printed last by KvDatPacketsPrint (-1: none yet).
int gPrintToggle = -1;

}  // namespace

bool kvdat::StepSequence(int* expected, int found, const char* function, const char* kind,
                         int code, int* Error) {
  const int want = *expected;
  *expected = (want + 1) & 0x0F;
  if (found == want) return true;
  SetError(Error, code);
  std::snprintf(KvDatScratchText, sizeof KvDatScratchText,
                "KVDAT %s - Should Exit. Found %s Sanity 0x%X, expected 0x%X\n", function, kind,
                static_cast<unsigned>(found), static_cast<unsigned>(want));
  KvDatErrorLog(KvDatScratchText);
  return false;
}

int KvDatUsbAnalogFill(const unsigned char* packet, int CheckSanity, TarlokAnalogStruct* out,
                       int* Error) {
  if (packet == nullptr || out == nullptr) {
    KvDatErrorLog("KVDAT KvDatUsbAnalogFill invalid parameter.\n");
    kvdat::SetError(Error, kvdat::kErrInvalidParameter);
    return 0;
  }
  int code = kvdat::kErrNone;
  if (!KvDatUsbAnalogDemux(packet, CheckSanity, &out[0], &code)) {
    KvDatErrorLog("WARNING: Error occurred in packet demux 1\n");
    kvdat::SetError(Error, code);
    return 0;
  }
  // A lost second half fails the whole packet: a packet that yields one sample
  // would leave the caller's room odd, and its error would be overwritten by
  // the next good packet.
  if (!KvDatUsbAnalogDemux(packet + kTarlokHalfSize, CheckSanity, &out[1], &code)) {
    KvDatErrorLog("WARNING: Error occurred in packet demux 2\n");
    kvdat::SetError(Error, code);
    return 0;
  }
  kvdat::SetError(Error, kvdat::kErrNone);
  return 2;
}

int KvDatUsbAnalogDemux(const unsigned char* half, int CheckSanity, TarlokAnalogStruct* out,
                        int* Error) {
  if (half == nullptr || out == nullptr) {
    KvDatErrorLog("KVDAT KvDatUsbAnalogDemux invalid parameter.\n");
    kvdat::SetError(Error, kvdat::kErrInvalidParameter);
    return 0;
  }
  if ((half[0] & 0xF0) != kKvDatPacketData) {
    KvDatErrorLog("KVDAT KvDatUsbAnalogDemux trying to analog process a NON-Analog packet\n");
    kvdat::SetError(Error, kvdat::kErrInvalidPacket);
    return 0;
  }
  const int sanity = half[0] & 0x0F;
  if (CheckSanity == 1) {
    if (!kvdat::StepSequence(&kvdat::ExpectedDataSanity, sanity, "KvDatUsbAnalogDemux", "Data",
                             kvdat::kErrDataSanity, Error)) {
      KvDatHexDumpLog(half, kTarlokHalfSize);
      return 0;
    }
  }
  out->Sanity = sanity;
  out->Toggle = half[1];
  out->Digital = half[2];
  out->GGA = half[3];
  out->OnBoardCount = KvDatPackNibbles(half + 4);
  out->PpsCount = 0;
  if (out->OnBoardCount != 0) {
    ++kvdat::PpsEdges;
    if (kvdat::PpsCountBase == -1) {
      // The first PPS since the reset only sets the base.
      out->OnBoardCount = 0;
      kvdat::PpsCountBase = 0;
    } else {
      out->PpsCount = kvdat::PpsCountBase + out->GGA;
      if (out->GGA == 15) kvdat::PpsCountBase += 16;
    }
  }
  DecodePlanes(half + 8, out->Channel);
  kvdat::SetError(Error, kvdat::kErrNone);
  return 1;
}

void KvDatDecodeAnalog(const unsigned char* planes, int* out) {
  if (planes == nullptr || out == nullptr) return;
  std::int32_t values[kTarlokChannels];
  DecodePlanes(planes, values);
  for (int c = 0; c < kTarlokChannels; ++c) out[c] = values[c];
}

int KvDatPackNibbles(const unsigned char* b) {
  if (b == nullptr) return 0;
  // The bytes are not masked: a byte with bits above its nibble spills into
  // the nibble before it.
  return ((b[0] << 4 | b[1]) << 4 | b[2]) << 4 | b[3];
}

int KvDatDecodeWord(const unsigned char** cursor, unsigned char* out) {
  if (cursor == nullptr || *cursor == nullptr || out == nullptr) return 0;
  const unsigned char* p = *cursor;
  for (int k = 0; k < 4; ++k) {
    unsigned v = 0;
    for (int j = 0; j < 8; ++j) v = (v << 1) | ((p[j] >> k) & 1u);
    out[k] = static_cast<unsigned char>(v);
  }
  *cursor = p + 8;
  return 4;
}

int KvDatPacketType(const unsigned char* packet) { return packet ? (packet[0] & 0xF0) : 0; }
int KvDatPacketSanity(const unsigned char* packet) { return packet ? (packet[0] & 0x0F) : 0; }
int KvDatPacketSanity2(const unsigned char* packet) {
  return packet ? (packet[kTarlokHalfSize] & 0x0F) : 0;
}

int KvDatResetCounters(int resetPpsBase, int resetEventHigh) {
  if (resetPpsBase) kvdat::PpsCountBase = -1;
  if (resetEventHigh) kvdat::PpsEventHigh = 0;
  return 0;
}

int KvDatResetSanity(int resetData, int resetStatus) {
  if (resetData) kvdat::ExpectedDataSanity = 0;
  if (resetStatus) kvdat::ExpectedStatusSanity = 0;
  return 0;
}

int KvDatAnalogInit(TarlokAnalogStruct* rec) {
  if (rec == nullptr) return 0;
  std::memset(rec, 0, sizeof *rec);
  return 1;
}

int KvDatAnalogInitArray(TarlokAnalogStruct* recs, int count) {
  if (recs == nullptr || count < 0) return 0;
  for (int i = 0; i < count; ++i) {
    if (!KvDatAnalogInit(&recs[i])) return 0;
  }
  return 1;
}

// Compares a nibble with a counter that adopts the first value it sees; on a
// match the counter steps. Leaves the message text on a mismatch.
static bool CheckStep(int* counter, int nibble) {
  if (*counter == -1) *counter = nibble;
  if (nibble != *counter) {
    KvTarlokMessageFormat("found sanity %d, expected sanity %d", nibble, *counter);
    return false;
  }
  *counter = (*counter + 1) & 0x0F;
  return true;
}

int KvDatPacketSanityCheck(const unsigned char* packet, int /*number*/) {
  if (packet == nullptr) return 0;
  if ((packet[0] & 0xF0) == kKvDatPacketData) {
    if (!CheckStep(&gCheckData, packet[0] & 0x0F)) return 0;
    return CheckStep(&gCheckData, packet[kTarlokHalfSize] & 0x0F) ? 1 : 0;
  }
  return CheckStep(&gCheckStatus, packet[0] & 0x0F) ? 1 : 0;
}

void KvDatHexDumpLog(const unsigned char* bytes, int n) {
  if (bytes == nullptr) return;
  // The dump starts from an empty text, whatever the scratch text held.
  KvDatScratchText[0] = '\0';
  std::size_t len = 0;
  for (int i = 0; i < n; ++i) {
    std::snprintf(KvDatScratchText + len, sizeof KvDatScratchText - len, "%02X ",
                  static_cast<unsigned>(bytes[i]));
    len += 3;
    if ((i + 1) % 16 == 0) {
      KvDatErrorLog(KvDatScratchText);
      KvDatScratchText[0] = '\0';
      len = 0;
    }
  }
  KvDatErrorLog(KvDatScratchText);
  KvDatScratchText[0] = '\0';
}

void KvDatPacketDumpLog(const unsigned char* packet) {
  if (packet == nullptr) return;
  KvDatHexDumpLog(packet, kTarlokPacketSize);
}

int KvDatPacketPrint(std::FILE* fp, const unsigned char* packet) {
  if (fp == nullptr || packet == nullptr) return 0;
  const bool status = (packet[0] & 0xF0) == kKvDatPacketStatus;
  std::fputs("  ", fp);
  for (int i = 0; i < kTarlokPacketSize; ++i) {
    std::fprintf(fp, "%02X ", static_cast<unsigned>(packet[i]));
    const int col = i % 16;
    if (col == 7) std::fputs(" ", fp);
    if (col == 15) {
      if (status) {
        std::fputs("   ", fp);
        for (int k = i - 15; k <= i; ++k) {
          const unsigned char c = packet[k];
          std::fputc(c >= 0x20 && c <= 0x7F ? c : '#', fp);
        }
      }
      std::fputs("\n  ", fp);
    }
  }
  std::fputs("\n", fp);
  return 1;
}

// One half's description line of KvDatPacketsPrint, labels numbered n.
static void PrintHalf(std::FILE* fp, const unsigned char* half, int n) {
  const unsigned obc = static_cast<unsigned>(KvDatPackNibbles(half + 4));
  std::fprintf(fp,
               "  Type%d = 0x%02X, Sanity%d = 0x%02X, Toggle%d = 0x%02X, Digital%d = 0x%02X, "
               "GGA%d = 0x%02X, OnBoardCount = 0x%08X (%8u)",
               n, 0u, n, half[0] & 0x0Fu, n, half[1] & 0x0Fu, n, half[2] & 0x0Fu, n,
               half[3] & 0x0Fu, obc, obc);
  if (half[1] != gPrintToggle) std::fputs(" **", fp);
  gPrintToggle = half[1];
  std::fputs(obc != 0 ? " <<\n" : "\n", fp);
}

int KvDatPacketsPrint(std::FILE* fp, const unsigned char* packets, unsigned first, int count,
                      int* Error) {
  if (fp == nullptr || packets == nullptr) {
    kvdat::SetError(Error, kvdat::kErrInvalidParameter);
    return 0;
  }
  for (int i = 0; i < count; ++i) {
    const unsigned index = first + static_cast<unsigned>(i);
    const unsigned char* p = packets + static_cast<std::size_t>(index) * kTarlokPacketSize;
    switch (p[0] & 0xF0) {
      case kKvDatPacketData:
        std::fprintf(fp, "Packet %u has DATA (Analog/Digital/Sample)\n", index);
        PrintHalf(fp, p, 1);
        PrintHalf(fp, p + kTarlokHalfSize, 2);
        break;
      case kKvDatPacketStatus:
        std::fprintf(fp, "Packet %u has STATUS (Serial/Equipment/GPS)\n", index);
        std::fprintf(fp, "  Type = 0x%X, Sanity = 0x%X\n", 0x10u, p[0] & 0x0Fu);
        break;
      case kKvDatPacketConfig:
        std::fprintf(fp, "Packet %u has CONFIG (models/rate/chan)\n", index);
        std::fprintf(fp, "  Type = 0x%X, Sanity = 0x%X\n", 0x20u, p[0] & 0x0Fu);
        break;
      default:
        std::fprintf(fp, "Packet %u is an unknown packet!!!\n", index);
        break;
    }
    KvDatPacketPrint(fp, p);
  }
  kvdat::SetError(Error, kvdat::kErrNone);
  return 1;
}
