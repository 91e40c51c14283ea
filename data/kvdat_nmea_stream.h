// NMEA stream reader and equipment blocks.
//
// The serial stream in the status packets is the GPS receiver's NMEA 0183
// output, into which the board inserts, right after the sentence ID of the
// first sentence after each PPS edge, a binary equipment block with its own
// readings and the number of the PPS event. PeekPackets takes one sentence at
// a time out of the serial ring, removes and decodes the block, and checks the
// sentence's checksum and line end. This module also fixes the two records
// built from the stream: the sentences of one PPS event and one equipment
// reading.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kTarlokSerialSlots = 7;      // sentences per PPS event
inline constexpr int kTarlokSerialSlotSize = 83;  // 82 characters and the terminator
inline constexpr int kTarlokEquipItems = 8;       // bytes of an equipment block

// One equipment reading; also the item of equipment records in data files.
struct TarlokEquipStruct {
  std::int32_t Nitems;       // the block's count byte (8)
  std::int32_t PpsEventNum;  // the block's event byte, 0-255
  std::int32_t VoltageGood;  // 9 when unknown
  std::int32_t RawTemp;      // 1/256 degree Celsius; 0xFFFF when unknown
  std::int32_t DramFlags;    // -1 when unknown
  std::int32_t Item6;
  std::int32_t Item7;
};
static_assert(sizeof(TarlokEquipStruct) == 28);

// The NMEA sentences of one PPS event; also the item of serial records in
// data files.
struct TarlokSerialStruct {
  std::int32_t ValidFields;  // 4 when filled from a group
  std::int32_t PpsEventNum;  // the event byte counted on past 255
  std::int32_t NmeaCount;    // sentences held, at most 7
  char Msg[kTarlokSerialSlots][kTarlokSerialSlotSize];  // each NUL-terminated
  char Padding[3];           // no meaning; always 0
};
static_assert(sizeof(TarlokSerialStruct) == 596);
static_assert(offsetof(TarlokSerialStruct, Msg) == 12);

// Result codes of PeekPackets.
enum : int {
  kPeekDelivered = 0,
  kPeekNoOutput = 1,
  kPeekNoDollar = 2,        // everything in the ring was junk and is dropped
  kPeekBadId = 3,           // short ID, or an ID not in the sentence list
  kPeekNoCount = 4,         // '^' without its count byte
  kPeekShortBlock = 5,      // fewer block bytes than announced, or a count of 0
  kPeekNoBlockEnd = 6,      // no closing '^' after the block
  kPeekNoStar = 7,          // no '*'
  kPeekBadChecksumField = 9,
  kPeekChecksumMismatch = 10,
  kPeekBadLineEnd = 11,
  kPeekTooLong = 12,        // the sentence does not fit maxLen
};

// Takes one sentence out of the serial ring into out (room for maxLen
// characters): '$', the ID, the text, '*', the two checksum digits, CR, LF and
// a NUL, without the equipment block. Returns a result code above.
// sentenceIndex null: the ID is not looked up in the sentence list; key,
// haveEquip and equip null: the block is still removed but not handed out.
// A sentence that is only incomplete is put back as it was, to be read when
// the rest has arrived. A complete sentence that is refused is dropped (the
// ring goes on at the next '$'); KvDatPeekDropped tells the two apart. On any
// failure out holds a diagnostic line ending in "\n".
int PeekPackets(int maxLen, char* out, int* sentenceIndex, int* len, int* key, int* haveEquip,
                TarlokEquipStruct* equip);
// 1 when the last PeekPackets refused a complete sentence and dropped it, so
// that the next call goes on behind it; *key (may be null) then holds the
// event byte of its equipment block (-1 without one) and *block (may be
// null) the block. 0 after a delivered sentence or one that is put back.
int KvDatPeekDropped(int* key, TarlokEquipStruct* block);

// Decodes one equipment block from the ring, the opening '^' already taken.
// 1 for a block of 8 bytes; 0 with *Error 4 (no count byte) or 5 (fewer
// bytes than announced, nothing skipped past the ring's end); 0 with *Error
// unchanged for another count, whose items present are decoded (with the
// warning in KvTarlokMessageText). All pointers required.
int KvDatEquipParse(char* scratch, TarlokEquipStruct* out, int* Error);

// Fills one record pair from a finished group of sentences (581 bytes).
// The event byte is counted on past 255. equipOut is written only with
// haveEquip nonzero. 1; 0 for null sentences or out.
int KvDatSerialFill(const char* sentences, int nmeaCount, int eventByte, int haveEquip,
                    const TarlokEquipStruct* equipSrc, TarlokSerialStruct* out,
                    TarlokEquipStruct* equipOut);
int KvDatSerialInit(TarlokSerialStruct* rec);  // all 596 bytes 0; 0 for null
int KvDatEquipInit(TarlokEquipStruct* rec);    // the unknown values; 0 for null
void KvDatMakeWord(int hi, int lo, int* out);  // (hi & 0xFF) x 256 + (lo & 0xFF)
// Position in the GPS model's sentence list of the first entry whose five
// characters equal the first five of id; -2 when none does (or id is null).
int KvDatNmeaSentenceIndex(const char* id);
// n characters read as upper-case hex digits; a character that is not one
// counts as the digit before it (-1 when first). 0 for n <= 0 or null.
int KvDatHexToInt(const char* text, int n);
