// Serial character ring: status packets in, characters out to the sentence
// reader, with the lap offset telling a full ring from an empty one.
#include "data/kvdat_serial_ring.h"

#include <cstdio>
#include <cstring>

#include "data/data_internal.h"
#include "data/kvdat_errlog.h"
#include "data/kvdat_packet.h"

// Static storage starts zeroed, so the ring starts empty with both indices and the lap offset at
// 0.
SerialBufferStruct SerialBuffer = {};

// Only the content is zeroed; KvDatSerialBufferReset must follow to empty the ring.
void KvDatSerialBufferClear() { std::memset(SerialBuffer.Characters, 0, kSerialBufferSize); }

void KvDatSerialBufferReset() {
  SerialBuffer.LapOffset = 0;
  SerialBuffer.ReadIndex = 0;
  SerialBuffer.WriteIndex = 0;
}

int KvDatSerialBufferIsEmpty() {
  // Equal indices with no lap ahead mean empty. Rewinding both to 0 keeps the count at 0 and lets
  // the next writes start at place 0.
  if (SerialBuffer.ReadIndex == SerialBuffer.WriteIndex && SerialBuffer.LapOffset <= 0) {
    SerialBuffer.ReadIndex = 0;
    SerialBuffer.WriteIndex = 0;
    return 1;
  }
  return 0;
}

int KvDatSerialBufferIsFull() {
  return SerialBuffer.ReadIndex == SerialBuffer.WriteIndex && SerialBuffer.LapOffset > 0;
}

int KvDatSerialBufferCount() {
  // Example: after the write index wraps once, W=10 and R=5990 give 6000+10-5990 = 20 characters.
  return SerialBuffer.LapOffset + SerialBuffer.WriteIndex - SerialBuffer.ReadIndex;
}

int KvDatSerialBufferFree() { return kSerialBufferSize - 1 - KvDatSerialBufferCount(); }

void KvDatSerialBufferAdvanceRead() {
  if (++SerialBuffer.ReadIndex >= kSerialBufferSize) {
    SerialBuffer.ReadIndex = 0;
    SerialBuffer.LapOffset -= kSerialBufferSize;
  }
}

void KvDatSerialBufferAdvanceWrite() {
  if (++SerialBuffer.WriteIndex >= kSerialBufferSize) {
    SerialBuffer.WriteIndex = 0;
    SerialBuffer.LapOffset += kSerialBufferSize;
  }
}

int KvDatSerialBufferPeek(char* c) {
  // Goes through IsEmpty, so peeking an empty ring also rewinds its indices.
  if (c == nullptr || KvDatSerialBufferIsEmpty()) return 0;
  *c = SerialBuffer.Characters[SerialBuffer.ReadIndex];
  return 1;
}

int KvDatSerialBufferPut(char c) {
  if (KvDatSerialBufferIsFull()) return 1;
  SerialBuffer.Characters[SerialBuffer.WriteIndex] = c;
  KvDatSerialBufferAdvanceWrite();
  // The character that fills the ring is still stored; the 1 tells the caller to stop.
  return KvDatSerialBufferIsFull();
}

int KvDatSerialBufferDump() {
  const int count = KvDatSerialBufferCount();
  std::printf("Serial Buffer has %d characters:\n", count);
  int at = SerialBuffer.ReadIndex;
  for (int i = 0; i < count; ++i) {
    const unsigned char c = static_cast<unsigned char>(SerialBuffer.Characters[at]);
    // Only 0x21 to 0x7F print as characters; the space and control bytes appear as hex.
    if (c >= 0x21 && c <= 0x7F) std::printf("%c", c);
    else std::printf(" 0x%02X ", static_cast<unsigned>(c));
    if (++at >= kSerialBufferSize) at = 0;
  }
  std::printf("\n");
  return 1;
}

int KvDatUsbSerialFillBuffer(const unsigned char* packet, int CheckSanity, int* Error) {
  if (packet == nullptr) {
    KvDatErrorLog("KVDAT KvDatUsbSerialFillBuffer invalid parameter\n");
    kvdat::SetError(Error, kvdat::kErrInvalidParameter);
    return 0;
  }
  kvdat::SetError(Error, kvdat::kErrNone);
  // The high nibble is the packet type; the low nibble is the sequence number checked below.
  if ((packet[0] & 0xF0) != kKvDatPacketStatus) {
    KvDatErrorLog("KVDAT KvDatUsbSerialFillBuffer trying to serial process a NON-GPS packet\n");
    kvdat::SetError(Error, kvdat::kErrInvalidPacket);
    return 0;
  }
  if (CheckSanity == 1) {
    if (!kvdat::StepSequence(&kvdat::ExpectedStatusSanity, packet[0] & 0x0F,
                             "KvDatUsbSerialFillBuffer", "Status", kvdat::kErrStatusSanity,
                             Error)) {
      return 0;
    }
  }
  // With 5980 characters held, the 20th put fills the ring, so 6000-5980 = 20 is returned and the
  // other 43 characters are dropped.
  const int before = KvDatSerialBufferCount();
  // Byte 0 is the header; only bytes 1 to 63 are stream characters.
  for (int i = 1; i < kTarlokPacketSize; ++i) {
    if (KvDatSerialBufferPut(static_cast<char>(packet[i]))) {
      std::printf("************ KvDatUsbSerialFillBuffer buffer full.\n");
      kvdat::SetError(Error, kvdat::kErrSerialBufferFull);
      return KvDatSerialBufferCount() - before;
    }
  }
  return kTarlokPacketSize - 1;
}

int KvDatUsbSerialReset() {
  KvDatSerialBufferClear();
  KvDatSerialBufferReset();
  // The PPS grouping is cleared too, so no group from the previous run closes in this one.
  kvdat::ResetSerialGroup();
  return 0;
}

// Takes characters while more are wanted: until term (when term >= 0), or
// until n are taken (when n >= 0). The shared body of the two readers.
static int ReadWhile(char* out, int term, int n, int stopAtDollar, int* xor_, int* count,
                     int maxLen) {
  if (out == nullptr || maxLen < 1) return 0;
  out[0] = '\0';
  int x = xor_ != nullptr ? *xor_ : 0;
  int stored = 0;
  int taken = 0;
  int result = 0;
  for (;;) {
    // Checked before peeking, so n = 0 returns 1 without taking anything.
    if (n >= 0 && taken >= n) {
      result = 1;
      break;
    }
    char c;
    if (!KvDatSerialBufferPeek(&c)) break;
    // The terminator is left in the ring, not taken.
    if (term >= 0 && c == static_cast<char>(term)) {
      result = 1;
      break;
    }
    // The '$' stays in the ring so the next sentence starts with it.
    if (stopAtDollar && c == '$') break;
    x ^= static_cast<unsigned char>(c);
    out[stored] = c;
    // Once out is full, later characters overwrite the last place, which the NUL below replaces.
    // With maxLen 4 and "ABCDE", out is "ABC", count 3, and all 5 characters enter the XOR.
    if (stored < maxLen - 1) ++stored;
    ++taken;
    KvDatSerialBufferAdvanceRead();
  }
  out[stored] = '\0';
  if (count != nullptr) *count = stored;
  if (xor_ != nullptr) *xor_ = x;
  return result;
}

int KvDatSerialReadUntil(char* out, char term, int stopAtDollar, int* xor_, int* count,
                         int maxLen) {
  // The cast through unsigned char keeps term in the range 0 to 255, so it is never read as the -1
  // that means no terminator.
  return ReadWhile(out, static_cast<unsigned char>(term), -1, stopAtDollar, xor_, count, maxLen);
}

int KvDatSerialReadCount(char* out, int n, int stopAtDollar, int* xor_, int* count, int maxLen) {
  // A negative n becomes 0, so this reader never runs without a bound.
  return ReadWhile(out, -1, n < 0 ? 0 : n, stopAtDollar, xor_, count, maxLen);
}

int KvDatSerialReadChar(char* c) {
  if (c == nullptr) return 0;
  if (!KvDatSerialBufferPeek(c)) {
    *c = ' ';
    return 0;
  }
  KvDatSerialBufferAdvanceRead();
  return 1;
}
