// KVDAT data files: header initialisation and setters, header and record
// writing.
#include "data/kvdat_file.h"

#include <cstdlib>
#include <cstring>

#include "data/kv_utility.h"
#include "data/kvdat_errlog.h"
#include "platform/files.h"

namespace {

// The header structure fills 1696 of the 4096-byte header area. KvDatHeaderWrite writes this many
// zero bytes after it, so the first tag starts at offset 4096.
constexpr int kHeaderPadding = kKvDatHeaderArea - kKvDatHeaderSize;  // 2400
// Static storage with an empty initializer, so every byte is zero. The padding is written from
// here, with no buffer built on each call.
const unsigned char kZeros[kHeaderPadding] = {};

// Entry i gets index i and the title "CH" plus i modulo 100 in two digits: entry 7 gives "CH07"
// and entry 64 gives "CH64". snprintf keeps the title inside its 12-byte field. This fills both
// the 65 column entries and the 8 digital lines.
void InitEntries(KvDatColumnEntry* entries, int count) {
  for (int i = 0; i < count; ++i) {
    entries[i].Index = i;
    std::snprintf(entries[i].Title, sizeof entries[i].Title, "CH%02d", i % 100);
  }
}

// Every word of the point gets the unset marker, except the kind and the two source words, which
// become 0.
void InitTimePoint(KvDatTimePoint* p) {
  p->PointKind = 0;
  p->PointSample = p->Word2 = p->Word3 = kKvDatUnset;
  p->Year = p->Month = p->Day = kKvDatUnset;
  p->DateSource = 0;
  p->Hour = p->Minute = p->Second = p->Microsecond = kKvDatUnset;
  p->TimeSource = 0;
  p->Word13 = kKvDatUnset;
}

// A short write counts as a failure: the call succeeds only when the stream reports every
// requested byte written.
bool Write(FILE* fp, const void* data, std::size_t size) {
  return pl::WriteStream(fp, data, size) == size;
}

// Logs the message of a failed step; 0 for the caller to return.
int Fail(const char* message) {
  KvDatErrorLog(message);
  return 0;
}

}  // namespace

int KvDatHeaderInit(KvDatHeader* h) {
  if (!h) return 0;
  // Zeroing first is what leaves every field not named below (Ncolumns, Nanalog, DataFormat,
  // PositionSource and others) at 0. The assignments that follow only override it.
  std::memset(h, 0, sizeof *h);
  // Four bytes with no terminator. The field has no room for one, and validation compares exactly
  // four bytes.
  std::memcpy(h->Magic, "KVKV", 4);
  h->Version = kKvDatVersion;
  KvStrCopy(h->FamilyId, "KV", sizeof h->FamilyId);
  KvStrCopy(h->ProgramId, "KV", sizeof h->ProgramId);
  h->GpsModel = -1;
  KvStrCopy(h->FileName, "*.DAT", sizeof h->FileName);
  h->FileTime = h->FileNumber = h->FirstSample = h->FileTimeHigh = kKvDatUnset;
  for (KvDatTimePoint& p : h->TimePoint) InitTimePoint(&p);
  h->PpsColumn = h->SamplesPerBuffer = h->SamplesPerFile = kKvDatUnset;
  InitEntries(h->Column, kKvDatColumnEntries);
  h->BytesPerValue = 4;
  h->SampleRate = h->Real1424 = kKvDatUnsetReal;
  h->Real1432 = 1.0;
  h->Real1440 = 0.0;
  h->Real1448 = 1.0;
  h->Word1460 = kKvDatUnset;
  h->Latitude = h->Longitude = h->Altitude = kKvDatUnsetReal;
  h->Word1492 = h->Word1500 = h->Word1504 = h->Word1508 = kKvDatUnset;
  h->DigitalColumn = h->CounterColumn = h->Word1540 = kKvDatUnset;
  InitEntries(h->DigitalLines, kKvDatDigitalEntries);
  h->TriggerType = -1;
  h->TriggerArg1 = h->TriggerArg2 = h->Word1684 = kKvDatUnset;
  h->OutputFileNaming = -1;
  return 1;
}

int KvDatHeaderSetFileInfo(KvDatHeader* h, const char* name, std::int64_t fileTime,
                           int fileNumber, int firstSample) {
  if (!h) return 0;
  if (name) KvStrCopy(h->FileName, name, sizeof h->FileName);
  if (fileTime != kKvDatUnset) {
    // The 64-bit value is cut into its low and high 32-bit words. For example, 2^32 + 5 gives
    // FileTime 5 and FileTimeHigh 1, and the marker itself leaves both halves untouched.
    const auto bits = static_cast<std::uint64_t>(fileTime);
    h->FileTime = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
    h->FileTimeHigh = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32));
  }
  // Each argument is applied on its own, so a call can change a single field and pass -1 for the
  // rest.
  if (fileNumber >= 0) h->FileNumber = fileNumber;
  if (firstSample >= 0) h->FirstSample = firstSample;
  return 1;
}

int KvDatHeaderSetTimePoint(KvDatHeader* h, unsigned k, int kind, int sample, int word2, int word3) {
  // Only k is checked; kind, sample and the two words are stored as given.
  if (!h || k >= kKvDatTimePoints) return 0;
  KvDatTimePoint& p = h->TimePoint[k];
  p.PointKind = kind;
  p.PointSample = sample;
  p.Word2 = word2;
  p.Word3 = word3;
  return 1;
}

int KvDatHeaderSetTimePointDate(KvDatHeader* h, unsigned k, int year, int month, int day,
                                int dateSource) {
  // Every check comes before any store, so a rejected call leaves the point unchanged. The day is
  // not checked against the month, so February 31 passes.
  if (!h || k >= kKvDatTimePoints || year < 1900 || year > 2100 || month < 1 || month > 12 ||
      day < 1 || day > 31)
    return 0;
  KvDatTimePoint& p = h->TimePoint[k];
  p.Year = year;
  p.Month = month;
  p.Day = day;
  p.DateSource = dateSource;
  return 1;
}

int KvDatHeaderSetTimePointTime(KvDatHeader* h, unsigned k, int hour, int minute, int second,
                                int microsecond, int timeSource) {
  if (!h || k >= kKvDatTimePoints || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59 || microsecond < 0 || microsecond > 1000000)
    return 0;
  KvDatTimePoint& p = h->TimePoint[k];
  p.Hour = hour;
  p.Minute = minute;
  p.Second = second;
  p.Microsecond = microsecond;
  p.TimeSource = timeSource;
  return 1;
}

int KvDatHeaderSetPosition(KvDatHeader* h, int latitude, int longitude, int altitude, int source) {
  if (!h || latitude < -360 || latitude > 360 || longitude < -360 || longitude > 360) return 0;
  // The whole numbers become the double fields exactly. Altitude and source are stored without a
  // range check.
  h->Latitude = latitude;
  h->Longitude = longitude;
  h->Altitude = altitude;
  h->PositionSource = source;
  return 1;
}

int KvDatHeaderWrite(FILE* fp, const KvDatHeader* h) {
  if (!fp || !h) return 0;
  // These are the structure's in-memory bytes, which match the file only through the layout the
  // header's static_asserts fix.
  if (!Write(fp, h, sizeof *h)) return Fail("KVDAT failed to write filled part of hdr");
  if (!Write(fp, kZeros, sizeof kZeros)) return Fail("KVDAT failed to write padded part of hdr");
  // The header is flushed before any record follows, so it reaches the file even if a later record
  // write fails.
  if (!pl::FlushStream(fp)) return Fail("KVDAT can't commit hdr to disk");
  return 1;
}

int KvDatRecordAlloc(std::uint32_t type, std::int32_t length, void** record) {
  // The length is checked before the out-pointer is cleared, so a rejected length leaves *record
  // as it was. An allocation failure leaves it null.
  if (!record || length < 1) return 0;
  *record = nullptr;
  // The size in size_t: a length near the 32-bit limit must not wrap.
  void* block = std::malloc(sizeof(KvDatTag) + static_cast<std::size_t>(length));
  if (!block) return 0;
  const KvDatTag tag{type, length, 0, 0};
  // The tag fills the block's first 16 bytes; the data room behind it keeps whatever malloc
  // returned.
  std::memcpy(block, &tag, sizeof tag);
  *record = block;
  return 1;
}

int KvDatRecordFree(void** record) {
  if (!record) return 0;
  // free of a null pointer does nothing, so freeing an already cleared record still returns 1.
  std::free(*record);
  *record = nullptr;
  return 1;
}

int KvDatRecordGetTag(const void* record, KvDatTag** tag) {
  if (!record || !tag) return 0;
  *tag = static_cast<KvDatTag*>(const_cast<void*>(record));
  return 1;
}

int KvDatRecordGetData(const void* record, void** data) {
  if (!record || !data) return 0;
  *data = static_cast<unsigned char*>(const_cast<void*>(record)) + sizeof(KvDatTag);
  return 1;
}

int KvDatRecordWrite(FILE* fp, const void* record) {
  if (!fp || !record) return 0;
  KvDatTag tag;
  // The tag is copied out with memcpy, so no KvDatTag object needs to live at that address.
  std::memcpy(&tag, record, sizeof tag);
  // A negative length is refused before it is cast to size_t, where it would become a huge size.
  // Otherwise the block must hold 16 + Length bytes, as KvDatRecordAlloc makes it.
  if (tag.Length < 0) return Fail("KVDAT failed to write complete record");
  if (!Write(fp, record, sizeof tag + static_cast<std::size_t>(tag.Length)))
    return Fail("KVDAT failed to write complete record");
  if (!pl::FlushStream(fp)) return Fail("KVDAT can't commit complete record to disk");
  return 1;
}

int KvDatTagDataWrite(FILE* fp, std::uint32_t type, const void* data, std::int32_t length) {
  if (!fp) return 0;
  if (length < 0 || (!data && length != 0)) return Fail("KVDAT failed to write record data");
  const KvDatTag tag{type, length, 0, 0};
  if (!Write(fp, &tag, sizeof tag)) return Fail("KVDAT failed to write record tag");
  // A length of 0 skips the data write, so an end record writes its 16-byte tag alone.
  if (length != 0 && !Write(fp, data, static_cast<std::size_t>(length)))
    return Fail("KVDAT failed to write record data");
  if (!pl::FlushStream(fp)) return Fail("KVDAT can't commit tag & data to disk");
  return 1;
}
