// KVDAT data files: header reading, validation and upgrade, tag and data
// reads, and the timestamp-table reader.
#include "data/kvdat_file_read.h"

#include <cstring>

#include "data/kvdat_errlog.h"
#include "data/kvdat_names.h"

namespace {

// The zero padding after the header structure; KvDatHeaderRead passes over it with a relative seek
// instead of reading it.
constexpr long kHeaderPadding = kKvDatHeaderArea - kKvDatHeaderSize;  // 2400
// The comparison uses sizeof − 1 characters with no terminator, so any FamilyId that starts with
// these nine characters selects the old layouts.
constexpr char kOldFamily[] = "KV Pelkan";

// Logs the message of a failed step; 0 for the caller to return.
int Fail(const char* message) {
  KvDatErrorLog(message);
  return 0;
}

// The length of a text that starts a header field, measured at most 33
// characters far so that the measure never leaves the header.
std::size_t TextLength(const char* field) {
  std::size_t n = 0;
  while (n <= kKvDatTextSize && field[n] != '\0') ++n;
  return n;
}

// Column layout of the older parallel-port family, by its column count.
struct OldLayout {
  // model feeds both AtodModel and Nanalog. A column of -1 means that column is absent.
  int ncolumns, model, hasDigital, hasPps, hasCounter, digitalColumn, counterColumn, ndigital;
};
// Example: 11 columns gives model 8, a digital word in column 8, a counter in column 10, a PPS
// column and 4 digital lines.
constexpr OldLayout kOldLayouts[] = {
    {1, 1, 0, 0, 0, -1, -1, 0},  {2, 1, 0, 1, 0, -1, -1, 0},  {4, 4, 0, 0, 0, -1, -1, 0},
    {5, 4, 0, 1, 0, -1, -1, 0},  {8, 8, 0, 0, 0, -1, -1, 0},  {9, 8, 1, 0, 0, 8, -1, 4},
    {10, 8, 0, 1, 1, -1, 9, 0},  {11, 8, 1, 1, 1, 8, 10, 4},
};
// The fallback for another family or an unlisted column count: no model and no extra columns.
constexpr OldLayout kNoLayout = {0, 0, 0, 0, 0, -1, -1, 0};

const OldLayout& OldLayoutOf(const KvDatHeader& h) {
  if (std::strncmp(h.FamilyId, kOldFamily, sizeof kOldFamily - 1) != 0) return kNoLayout;
  for (const OldLayout& row : kOldLayouts)
    if (row.ncolumns == h.Ncolumns) return row;
  return kNoLayout;
}

void Upgrade(KvDatHeader* h) {
  const OldLayout& row = OldLayoutOf(*h);
  // Version is left as read; only fields the older formats lacked are filled in.
  h->AtodModel = h->Nanalog = row.model;
  h->HasDigital = row.hasDigital;
  h->HasPps = row.hasPps;
  h->HasCounter = row.hasCounter;
  h->DigitalColumn = row.digitalColumn;
  h->CounterColumn = row.counterColumn;
  h->Ndigital = row.ndigital;
  // A recorded PPS column means GPS model 1; a PPS column of -1 means 0.
  h->GpsModel = h->PpsColumn != -1 ? 1 : 0;
  h->FileTimeHigh = 0;
  h->OutputFileNaming = -1;
  h->NamingFlag = 0;
  h->Word1508 = 0;
  h->Word1496 = -1;
  h->Word1500 = h->Word1504 = kKvDatUnset;
  h->TriggerType = -1;
  h->TriggerArg1 = h->TriggerArg2 = kKvDatUnset;
  // Ndigital here comes from the table (0 or 4), so the loop stays within the 8 entries. i % 10
  // keeps a single digit, giving "DIG0" to "DIG3".
  for (int i = 0; i < h->Ndigital; ++i) {
    h->DigitalLines[i].Index = i;
    std::snprintf(h->DigitalLines[i].Title, sizeof h->DigitalLines[i].Title, "DIG%d", i % 10);
  }
  // An older header may fill ProgramId to its last byte, the text ending on
  // the first byte of AtodModel, which was 0; with a model code there, the
  // text would run on into it, and the header written back would not read
  // again. The text keeps what fits its field with the terminator.
  if (TextLength(h->ProgramId) > kKvDatTextSize) h->ProgramId[kKvDatTextSize - 1] = '\0';
}

// Reads a record's data and counts its whole items (rounded up when roundUp).
int ReadCounted(FILE* fp, void* buffer, std::int32_t length, int* count, int item, bool roundUp) {
  const int ok = KvDatDataRead(fp, buffer, length);
  // For a 130-byte record: packets round up, (130 + 63) / 64 = 3; analog samples truncate, 130 /
  // 56 = 2. A failed read reports a count of 0.
  if (count) *count = ok ? (roundUp ? (length + item - 1) / item : length / item) : 0;
  return ok;
}

}  // namespace

int KvDatHeaderValidate(const KvDatHeader* h) {
  if (!h) return 0;
  if (std::memcmp(h->Magic, "KVKV", 4) != 0)
    return Fail("KVDAT found bad ID.  This is not a valid .DAT file.");
  if (TextLength(h->FamilyId) > kKvDatTextSize || TextLength(h->ProgramId) > kKvDatTextSize ||
      TextLength(h->FileName) > kKvDatTextSize)
    return Fail("KVDAT found invalid strings in .DAT header.");
  // Ndigital is checked only for the current version, because Upgrade replaces it for older
  // headers with a value from the table.
  if (h->Ncolumns < 0 || h->Ncolumns > kKvDatColumnEntries ||
      (h->Version == kKvDatVersion && (h->Ndigital < 0 || h->Ndigital > kKvDatDigitalEntries)))
    return Fail("KVDAT found invalid column counts in .DAT header.");
  return 1;
}

int KvDatHeaderUpdate(KvDatHeader* h) {
  if (!h) return Fail("KVDAT Can not update null header");
  // Validation runs before the version test, so even a newer header must pass the magic, text and
  // column checks before its version is reported.
  if (!KvDatHeaderValidate(h)) return 0;
  if (h->Version == kKvDatVersion) return 1;
  if (h->Version > kKvDatVersion) {
    char text[160];
    // snprintf truncates the message to the 160-byte buffer.
    std::snprintf(text, sizeof text,
                  "KVDAT Header version mismatch (%ld in file, %d in program).\n"
                  "Please update your software.\n",
                  static_cast<long>(h->Version), static_cast<int>(kKvDatVersion));
    return Fail(text);
  }
  Upgrade(h);
  return 1;
}

int KvDatHeaderRead(FILE* fp, KvDatHeader* h) {
  if (!h) return Fail("KVDAT can not read a header into a null structure");
  // A short read fails, and the header may then be partly overwritten.
  if (!fp || std::fread(h, 1, sizeof *h, fp) != sizeof *h)
    return Fail("KVDAT failed to read filled part of hdr");
  // The seek moves 2400 bytes forward from where the structure ended; nothing is read from the
  // padding.
  if (std::fseek(fp, kHeaderPadding, SEEK_CUR) != 0)
    return Fail("KVDAT failed to read padded part of hdr");
  return KvDatHeaderUpdate(h);
}

int KvDatHeaderSkip(FILE* fp) {
  // An absolute seek, so it works from any current position.
  if (!fp || std::fseek(fp, kKvDatHeaderArea, SEEK_SET) != 0)
    return Fail("KVDAT failed to skip header");
  return 1;
}

int KvDatTagRead(FILE* fp, KvDatTag* tag) {
  if (!tag) return Fail("KVDAT can not read a data tag into a null structure");
  if (!fp || std::fread(tag, 1, sizeof *tag, fp) != sizeof *tag)
    return Fail("KVDAT failed to read record tag");
  return 1;
}

int KvDatDataRead(FILE* fp, void* buffer, std::int32_t length) {
  // This return comes before the buffer and stream checks, so an end record's empty data needs
  // neither.
  if (length == 0) return 1;
  if (!buffer) return Fail("KVDAT can not read data bytes into a null buffer");
  // A negative length is refused before the size_t cast, which would turn it into a huge count.
  if (!fp || length < 0 ||
      std::fread(buffer, 1, static_cast<std::size_t>(length), fp) != static_cast<std::size_t>(length))
    return Fail("KVDAT failed to read record data");
  return 1;
}

int KvDatDataReadPackets(FILE* fp, void* buffer, std::int32_t length, int* count) {
  return ReadCounted(fp, buffer, length, count, kKvDatPacketItem, true);
}

int KvDatDataReadAnalog(FILE* fp, void* buffer, std::int32_t length, int* count) {
  return ReadCounted(fp, buffer, length, count, kKvDatAnalogItem, false);
}

int KvDatDataReadSerial(FILE* fp, void* buffer, std::int32_t length, int* count) {
  return ReadCounted(fp, buffer, length, count, kKvDatSerialItem, false);
}

int KvDatDataReadEquip(FILE* fp, void* buffer, std::int32_t length, int* count) {
  return ReadCounted(fp, buffer, length, count, kKvDatEquipItem, false);
}

int KvDatDataSkip(FILE* fp, std::int32_t length) {
  if (length == 0) return 1;
  if (!fp || length < 0 || std::fseek(fp, length, SEEK_CUR) != 0)
    return Fail("KVDAT failed to skip record data");
  return 1;
}

int KvDatTagDataRead(FILE* fp, KvDatTag* tag, void* buffer, std::int32_t capacity) {
  if (!KvDatTagRead(fp, tag)) return 0;
  // A zero-length record succeeds without looking at buffer or capacity.
  if (tag->Length == 0) return 1;
  // The check comes before any data read, so buffer is untouched and the stream stays just after
  // the tag.
  if (tag->Length < 0 || tag->Length > capacity) {
    char text[120];
    std::snprintf(text, sizeof text, "KVDAT record of %ld bytes does not fit a buffer of %ld bytes",
                  static_cast<long>(tag->Length), static_cast<long>(capacity));
    return Fail(text);
  }
  return KvDatDataRead(fp, buffer, tag->Length);
}

int KvDatTimestampRead(FILE* fp, TarlokTimestampStruct* p, int skipHeader) {
  if (!fp || !p) return 0;
  if (skipHeader) KvDatSkipLine(fp);
  unsigned obc = 0;
  unsigned temp = 0;
  int ppsCount, sample, sat, ysrc, hsrc, pwr;
  double totalTime, extraSec;
  // The hex fields go into unsigned variables. The final \n in the format also consumes any
  // following whitespace.
  const int n = std::fscanf(fp, "%10d %10d   %17lf  %12lf  0x%08X  %2d  %2d  %2d    %1d  0x%04X\n",
                            &ppsCount, &sample, &totalTime, &extraSec, &obc, &sat, &ysrc, &hsrc,
                            &pwr, &temp);
  // fscanf returns EOF or fewer matches on a short or malformed line. The point is written only
  // after all ten fields match, so a failed line leaves it unchanged.
  if (n != 10) return 0;
  p->PpsCount = ppsCount;
  p->Sample = sample;
  p->TotalTime = totalTime;
  p->ExtraSec = extraSec;
  p->ObcCount = static_cast<int>(obc);
  p->Sat = sat;
  p->Ysrc = ysrc;
  p->Hsrc = hsrc;
  p->Pwr = pwr;
  p->Temp = static_cast<int>(temp);
  return 1;
}
