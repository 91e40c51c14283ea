// NMEA stream reader: sentences and the board's equipment blocks out of the
// serial ring, and the serial and equipment records built from them.
//
// Resynchronisation, in one place. Junk before a '$' is dropped. A sentence
// that has not fully arrived (the ring runs out inside it, and what is there
// could still become a valid sentence) is put back as it was, '$' first, to be
// read when its rest has arrived. A sentence that is refused with its
// characters present (an ID not in the list, a '$' inside it, a bad block end,
// a bad or lower-case checksum, a bad line end, too long) is dropped: the ring
// goes on at the next '$'. The ID and the equipment block are read before the
// refusal, so block bytes (which may be '$') are skipped by their count, and
// the block of a dropped sentence is still handed on (KvDatPeekDropped); a
// refused id that ends the ring is put back until the character after it
// tells whether a block follows. What comes out therefore never depends on
// where the packets cut the stream.
#include "data/kvdat_nmea_stream.h"

#include <algorithm>
#include <cstring>

#include "data/data_internal.h"
#include "data/kvdat_acqrun.h"
#include "data/kvdat_nmea.h"
#include "data/kvdat_serial_ring.h"

static_assert(kTarlokSerialSlotSize == kNmeaLineSize);

namespace {

// The block of the current sentence, decoded before it is copied out.
TarlokEquipStruct gBlock;

// What the last PeekPackets dropped.
bool gDropped = false;
int gDroppedKey = -1;
TarlokEquipStruct gDroppedBlock;

// Room of the readers' scratch texts: texts longer than this never fit.
constexpr int kScratch = 166;

struct RingMark {
  std::int32_t read, write, lap;
};

RingMark SaveRing() {
  return {SerialBuffer.ReadIndex, SerialBuffer.WriteIndex, SerialBuffer.LapOffset};
}

// All three fields go back: a peek that finds the ring empty moves both indices.
void RestoreRing(const RingMark& m) {
  SerialBuffer.ReadIndex = m.read;
  SerialBuffer.WriteIndex = m.write;
  SerialBuffer.LapOffset = m.lap;
}

bool RingEmpty() {
  char c;
  return !KvDatSerialBufferPeek(&c);
}

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Copies text of n bytes into out (room maxLen) and adds "\n", all cut so that
// the terminator still fits; the result's length.
int WriteDiagnostic(char* out, int maxLen, const char* line, int built, const char* last,
                    int lastLen) {
  int at = std::min(built, maxLen - 1);
  std::memcpy(out, line, static_cast<size_t>(at));
  if (last != nullptr && lastLen > 0 && at + lastLen + 2 <= maxLen) {
    std::memcpy(out + at, last, static_cast<size_t>(lastLen));
    at += lastLen;
  }
  if (at + 2 <= maxLen) out[at++] = '\n';
  out[at] = '\0';
  return at;
}

// How a failure leaves the ring.
enum class Leave { kPutBack, kDrop };

struct Reader {
  int maxLen;
  char* out;
  int* len;
  int* haveEquip;
  RingMark mark;
  char line[1 + 5 + kScratch + 1 + kScratch + 2];
  int built = 0;
  int blockKey = -1;

  int Fail(int code, Leave leave, const char* last = nullptr, int lastLen = 0) {
    if (leave == Leave::kPutBack) {
      RestoreRing(mark);
    } else {
      // Drop the rest of the refused sentence up to the next '$'.
      char skip[2];
      KvDatSerialReadUntil(skip, '$', 1, nullptr, nullptr, sizeof skip);
      gDropped = true;
      gDroppedKey = blockKey;
      if (blockKey != -1) gDroppedBlock = gBlock;
    }
    const int n = WriteDiagnostic(out, maxLen, line, built, last, lastLen);
    if (len != nullptr) *len = n;
    if (haveEquip != nullptr) *haveEquip = 0;
    return code;
  }
};

}  // namespace

int PeekPackets(int maxLen, char* out, int* sentenceIndex, int* len, int* key, int* haveEquip,
                TarlokEquipStruct* equip) {
  gDropped = false;
  gDroppedKey = -1;
  KvDatEquipInit(&gDroppedBlock);
  if (len != nullptr) *len = 0;
  if (key != nullptr) *key = -1;
  if (haveEquip != nullptr) *haveEquip = 0;
  KvDatEquipInit(equip);
  if (out == nullptr) return kPeekNoOutput;
  if (maxLen < 1) return kPeekTooLong;  // not even the terminator fits; the ring is untouched
  out[0] = '\0';

  char junk[kScratch];
  int junkLen = 0;
  if (!KvDatSerialReadUntil(junk, '$', 1, nullptr, &junkLen, kScratch)) {
    const int n = WriteDiagnostic(out, maxLen, "", 0, junk, junkLen);
    if (len != nullptr) *len = n;
    return kPeekNoDollar;
  }

  Reader r{maxLen, out, len, haveEquip, SaveRing(), {}};
  char c;
  KvDatSerialReadChar(&c);
  r.line[r.built++] = '$';

  // The ID: five characters, no '$' among them.
  int x = 0;
  char id[8];
  int idLen = 0;
  if (!KvDatSerialReadCount(id, 5, 1, &x, &idLen, sizeof id)) {
    return r.Fail(kPeekBadId, RingEmpty() ? Leave::kPutBack : Leave::kDrop, id, idLen);
  }
  bool idRefused = false;
  if (sentenceIndex != nullptr) {
    *sentenceIndex = KvDatNmeaSentenceIndex(id);
    idRefused = *sentenceIndex == -2;
  }
  // Too little room for any sentence is the caller's, not the stream's fault.
  if (maxLen <= 6) return r.Fail(kPeekTooLong, Leave::kPutBack);
  std::memcpy(r.line + 1, id, 5);
  r.built = 6;

  // The optional equipment block, read through by its count byte. Until the
  // character after the id has arrived it is not known whether a block
  // follows, and a refused sentence must not be dropped without its block:
  // the block's key still opens the event.
  bool haveBlock = false;
  if (!KvDatSerialBufferPeek(&c)) {
    if (idRefused) return r.Fail(kPeekBadId, Leave::kPutBack);
  } else if (c == '^') {
    KvDatSerialBufferAdvanceRead();
    char countByte;
    if (!KvDatSerialBufferPeek(&countByte)) return r.Fail(kPeekNoCount, Leave::kPutBack);
    const int count = static_cast<unsigned char>(countByte);
    char scratch[kTarlokEquipItems + 1];
    int code = 0;
    // Items a short block lacks read as unknown, not as an earlier block's.
    KvDatEquipInit(&gBlock);
    if (!KvDatEquipParse(scratch, &gBlock, &code) && code != 0) {
      return r.Fail(code, Leave::kPutBack);
    }
    // A block without items is refused. A block of another size than eight
    // bytes carries the items it has; with an event byte it keys the event.
    if (count == 0) return r.Fail(kPeekShortBlock, Leave::kDrop);
    if (count > 1) {
      haveBlock = true;
      r.blockKey = gBlock.PpsEventNum;
      if (key != nullptr) *key = r.blockKey;
      if (equip != nullptr) *equip = gBlock;
    }
    if (!KvDatSerialBufferPeek(&c)) return r.Fail(kPeekNoBlockEnd, Leave::kPutBack);
    if (c != '^') return r.Fail(kPeekNoBlockEnd, Leave::kDrop);
    KvDatSerialBufferAdvanceRead();
  }
  if (idRefused) return r.Fail(kPeekBadId, Leave::kDrop);

  // The text up to '*'. Its length n decides whether the line fits:
  // '$', ID, text, '*', two digits, CR, LF and the terminator.
  char text[kScratch];
  int n = 0;
  int before = KvDatSerialBufferCount();
  int found = KvDatSerialReadUntil(text, '*', 1, &x, &n, kScratch);
  const bool tooLong = before - KvDatSerialBufferCount() > n || n + 12 > maxLen;
  if (!found) {
    if (!RingEmpty()) return r.Fail(kPeekNoStar, Leave::kDrop, text, n);
    return tooLong ? r.Fail(kPeekTooLong, Leave::kDrop, text, n)
                   : r.Fail(kPeekNoStar, Leave::kPutBack, text, n);
  }
  if (tooLong) return r.Fail(kPeekTooLong, Leave::kDrop, text, n);
  KvDatSerialBufferAdvanceRead();
  std::memcpy(r.line + r.built, text, static_cast<size_t>(n));
  r.built += n;
  r.line[r.built++] = '*';

  // Exactly two checksum characters before CR.
  char sum[kScratch];
  int sumLen = 0;
  before = KvDatSerialBufferCount();
  found = KvDatSerialReadUntil(sum, '\r', 1, nullptr, &sumLen, kScratch);
  const int taken = before - KvDatSerialBufferCount();
  if (!found) {
    const bool mayComplete = RingEmpty() && taken <= 2;
    return r.Fail(kPeekBadChecksumField, mayComplete ? Leave::kPutBack : Leave::kDrop, sum, sumLen);
  }
  if (taken != 2) return r.Fail(kPeekBadChecksumField, Leave::kDrop, sum, sumLen);
  KvDatSerialBufferAdvanceRead();
  r.line[r.built++] = sum[0];
  r.line[r.built++] = sum[1];
  r.line[r.built++] = '\r';
  // Only upper-case hex digits can match: a stray character must not count
  // as the digit before it.
  if (!IsUpperHex(sum[0]) || !IsUpperHex(sum[1]) || KvDatHexToInt(sum, 2) != x) {
    return r.Fail(kPeekChecksumMismatch, Leave::kDrop);
  }

  // LF right after CR.
  if (!KvDatSerialBufferPeek(&c)) return r.Fail(kPeekBadLineEnd, Leave::kPutBack);
  if (c != '\n') return r.Fail(kPeekBadLineEnd, Leave::kDrop);
  KvDatSerialBufferAdvanceRead();
  r.line[r.built++] = '\n';

  std::memcpy(out, r.line, static_cast<size_t>(r.built));
  out[r.built] = '\0';
  if (len != nullptr) *len = r.built;
  if (haveEquip != nullptr) *haveEquip = haveBlock ? 1 : 0;
  return kPeekDelivered;
}

int KvDatPeekDropped(int* key, TarlokEquipStruct* block) {
  if (key != nullptr) *key = gDropped ? gDroppedKey : -1;
  if (block != nullptr) {
    if (gDropped) *block = gDroppedBlock;
    else KvDatEquipInit(block);
  }
  return gDropped ? 1 : 0;
}

int KvDatEquipParse(char* scratch, TarlokEquipStruct* out, int* Error) {
  if (scratch == nullptr || out == nullptr || Error == nullptr) return 0;
  char countByte;
  if (!KvDatSerialBufferPeek(&countByte)) {
    *Error = kPeekNoCount;
    return 0;
  }
  const int count = static_cast<unsigned char>(countByte);
  const int want = std::min(count, kTarlokEquipItems);
  int got = 0;
  if (count == 0) {
    // Nothing to read, but the count byte must not stay as the next character.
    KvDatSerialBufferAdvanceRead();
    scratch[0] = '\0';
  } else if (!KvDatSerialReadCount(scratch, want, 0, nullptr, &got, kTarlokEquipItems + 1)) {
    *Error = kPeekShortBlock;
    return 0;
  }
  if (count > kTarlokEquipItems) {
    // Extra bytes are skipped, never past the characters in the ring.
    const int extra = count - kTarlokEquipItems;
    if (KvDatSerialBufferCount() < extra) {
      *Error = kPeekShortBlock;
      return 0;
    }
    for (int i = 0; i < extra; ++i) KvDatSerialBufferAdvanceRead();
  }
  const auto byte = [&](int i) { return static_cast<int>(static_cast<unsigned char>(scratch[i])); };
  if (count > 0) out->Nitems = byte(0);
  if (count > 1) out->PpsEventNum = byte(1);
  if (count > 2) out->VoltageGood = byte(2);
  if (count > 4) KvDatMakeWord(byte(3), byte(4), &out->RawTemp);
  if (count > 5) out->DramFlags = byte(5);
  if (count > 6) out->Item6 = byte(6);
  if (count > 7) out->Item7 = byte(7);
  if (count == kTarlokEquipItems) return 1;
  KvTarlokMessageFormat(
      "WARNING: Unexpected number of equipment data items.  Found %d, expecting %d.\n", count,
      kTarlokEquipItems);
  return 0;
}

int KvDatSerialFill(const char* sentences, int nmeaCount, int eventByte, int haveEquip,
                    const TarlokEquipStruct* equipSrc, TarlokSerialStruct* out,
                    TarlokEquipStruct* equipOut) {
  if (sentences == nullptr || out == nullptr) return 0;
  const int event = eventByte & 0xFF;
  const std::int32_t number = kvdat::PpsEventHigh + event;
  if (event == 255) kvdat::PpsEventHigh += 256;
  KvDatSerialInit(out);
  out->ValidFields = 4;
  out->NmeaCount = nmeaCount;
  out->PpsEventNum = number;
  std::memcpy(out->Msg, sentences, sizeof out->Msg);
  if (haveEquip && equipOut != nullptr) {
    KvDatEquipInit(equipOut);
    if (equipSrc != nullptr) *equipOut = *equipSrc;
  }
  return 1;
}

int KvDatSerialInit(TarlokSerialStruct* rec) {
  if (rec == nullptr) return 0;
  std::memset(rec, 0, sizeof *rec);
  return 1;
}

int KvDatEquipInit(TarlokEquipStruct* rec) {
  if (rec == nullptr) return 0;
  *rec = {8, 0, 9, 0xFFFF, -1, 0, 0};
  return 1;
}

void KvDatMakeWord(int hi, int lo, int* out) {
  if (out != nullptr) *out = (hi & 0xFF) * 256 + (lo & 0xFF);
}

int KvDatNmeaSentenceIndex(const char* id) {
  if (id == nullptr) return -2;
  for (int i = 0; i < kNmeaListSize && NmeaSentenceList[i] != nullptr; ++i) {
    const char* entry = NmeaSentenceList[i];
    int k = 0;
    while (k < 5 && id[k] != '\0' && id[k] == entry[k]) ++k;
    if (k == 5) return i;
  }
  return -2;
}

int KvDatHexToInt(const char* text, int n) {
  if (text == nullptr || n <= 0) return 0;
  static const char kDigits[] = "0123456789ABCDEF";
  // Unsigned arithmetic: a long text wraps instead of overflowing.
  unsigned value = 0;
  int digit = -1;
  bool ended = false;
  for (int i = 0; i < n; ++i) {
    // Characters at or past the terminator are not read: they count as the
    // digit before them.
    if (!ended && text[i] == '\0') ended = true;
    if (!ended) {
      const char* p = std::strchr(kDigits, text[i]);
      if (p != nullptr) digit = static_cast<int>(p - kDigits);
    }
    value = value * 16u + static_cast<unsigned>(digit);
  }
  return static_cast<int>(value);
}
