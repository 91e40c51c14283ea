// The data-file reader on arbitrary files, and the round trip: a file read,
// written and read again is unchanged.
//
// Input: the file's bytes. It is read as a reader of data files reads it: the
// header (validated, an older one upgraded), then record by record into a
// buffer of 8192 bytes, a longer record passed over, until the end record or
// the first read that fails. What was read is written out as a data file
// (records alternately through the tag-and-data writer and as allocated
// blocks), and that file must read back to the same header and records and
// be written out byte for byte the same again. A record too long for the
// buffer must leave the buffer untouched.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/kvdat_file.h"
#include "data/kvdat_file_read.h"
#include "fuzz/fuzz_input.h"

namespace {

constexpr std::int32_t kCapacity = 8192;
constexpr int kMaxRecords = 1000;
constexpr unsigned char kUntouched = 0xA5;

struct Record {
  std::uint32_t type;
  std::vector<unsigned char> data;
  bool operator==(const Record&) const = default;
};

struct Contents {
  KvDatHeader header;
  std::vector<Record> records;
  bool ended = false;  // the end record closed the records
};

bool operator==(const Contents& a, const Contents& b) {
  return std::memcmp(&a.header, &b.header, sizeof a.header) == 0 && a.records == b.records &&
         a.ended == b.ended;
}

// 1 when the header was read; the records that could be read are in c.
bool Read(std::FILE* fp, Contents* c) {
  if (!KvDatHeaderRead(fp, &c->header)) return false;
  TARLOK_FUZZ_CHECK(std::ftell(fp) == kKvDatHeaderArea);
  std::vector<unsigned char> buffer(kCapacity, kUntouched);
  for (int i = 0; i < kMaxRecords; ++i) {
    const long at = std::ftell(fp);
    KvDatTag tag{};
    if (!KvDatTagDataRead(fp, &tag, buffer.data(), kCapacity)) {
      // A whole tag read but a record that does not fit: passed over.
      if (std::ftell(fp) != at + kKvDatTagSize || (tag.Length >= 0 && tag.Length <= kCapacity))
        break;
      for (unsigned char b : buffer) TARLOK_FUZZ_CHECK(b == kUntouched);
      if (!KvDatDataSkip(fp, tag.Length)) break;
      continue;
    }
    TARLOK_FUZZ_CHECK(tag.Length >= 0 && tag.Length <= kCapacity);
    TARLOK_FUZZ_CHECK(std::ftell(fp) == at + kKvDatTagSize + tag.Length);
    c->records.push_back({tag.Type, {buffer.begin(), buffer.begin() + tag.Length}});
    std::memset(buffer.data(), kUntouched, buffer.size());
    if (tag.Type == kKvDatTagEof) {
      c->ended = true;
      break;
    }
  }
  return true;
}

// The contents as a data file's bytes.
std::vector<unsigned char> Write(const Contents& c) {
  char* bytes = nullptr;
  std::size_t size = 0;
  std::FILE* fp = open_memstream(&bytes, &size);
  TARLOK_FUZZ_CHECK(fp != nullptr);
  TARLOK_FUZZ_CHECK(KvDatHeaderWrite(fp, &c.header) == 1);
  for (std::size_t i = 0; i < c.records.size(); ++i) {
    const Record& r = c.records[i];
    const auto length = static_cast<std::int32_t>(r.data.size());
    if (i % 2 == 1 && length > 0) {
      void* block = nullptr;
      void* data = nullptr;
      TARLOK_FUZZ_CHECK(KvDatRecordAlloc(r.type, length, &block) == 1);
      TARLOK_FUZZ_CHECK(KvDatRecordGetData(block, &data) == 1);
      std::memcpy(data, r.data.data(), r.data.size());
      TARLOK_FUZZ_CHECK(KvDatRecordWrite(fp, block) == 1);
      KvDatRecordFree(&block);
    } else {
      TARLOK_FUZZ_CHECK(KvDatTagDataWrite(fp, r.type, length > 0 ? r.data.data() : nullptr, length) == 1);
    }
  }
  std::fclose(fp);
  std::vector<unsigned char> out(bytes, bytes + size);
  std::free(bytes);
  return out;
}

bool ReadBytes(std::vector<unsigned char> bytes, Contents* c) {
  if (bytes.empty()) return false;
  std::FILE* fp = fmemopen(bytes.data(), bytes.size(), "rb");
  if (fp == nullptr) return false;
  const bool ok = Read(fp, c);
  std::fclose(fp);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Contents first;
  if (!ReadBytes({data, data + size}, &first)) return 0;
  const std::vector<unsigned char> written = Write(first);
  Contents again;
  TARLOK_FUZZ_CHECK(ReadBytes(written, &again));
  TARLOK_FUZZ_CHECK(again == first);
  TARLOK_FUZZ_CHECK(Write(again) == written);
  return 0;
}
