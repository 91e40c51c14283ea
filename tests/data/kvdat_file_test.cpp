// Tests of the data-file format and its writer: the header's initial bytes at
// their offsets, the setters' ranges, records in one block, and every failed
// write with its message.
#include "data/kvdat_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/files_faults.h"
#include "tests/support/test_support.h"

namespace {

namespace ff = pl::filefault;
using tarlok_test::ScopedTempDir;

// Reads four bytes at offset as a native-order int32 through memcpy, so unaligned offsets are
// fine; the caller keeps offset + 4 within bytes.
std::int32_t I32(const std::string& bytes, std::size_t offset) {
  std::int32_t v;
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

// Same as I32 for an eight-byte double, used for the header's floating fields from offset 1416 on.
double F64(const std::string& bytes, std::size_t offset) {
  double v;
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

// Writes with the given writer into a fresh file "f.dat"; its bytes.
template <typename Writer>
std::string Written(const ScopedTempDir& dir, Writer write, int* result) {
  // Mode w+b truncates, so every call starts from an empty file, and a second call in one test
  // replaces the first call's bytes.
  FILE* fp = pl::OpenStream("f.dat", "w+b");
  EXPECT_NE(nullptr, fp);
  *result = write(fp);
  // Closed before dir.Read, which reads the file by name rather than through the stream.
  pl::CloseStream(fp);
  return dir.Read("f.dat");
}

// Walks the written header field by field at fixed offsets; the filled part ends at 1696, and the
// rest of the 4096 bytes is padding.
TEST(KvDatHeaderInit, GivesTheInitialBytesAtTheirOffsets) {
  ScopedTempDir dir;
  KvDatHeader h;
  ASSERT_EQ(1, KvDatHeaderInit(&h));
  int result = 0;
  const std::string b = Written(dir, [&](FILE* fp) { return KvDatHeaderWrite(fp, &h); }, &result);
  ASSERT_EQ(1, result);
  ASSERT_EQ(4096u, b.size());
  EXPECT_EQ("KVKV", b.substr(0, 4));
  EXPECT_EQ(106, I32(b, 4));
  EXPECT_EQ(std::string("KV\0", 3), b.substr(8, 3));
  EXPECT_EQ(std::string("KV\0", 3), b.substr(40, 3));
  EXPECT_EQ(0, I32(b, 72));
  EXPECT_EQ(-1, I32(b, 76));
  EXPECT_EQ(std::string("*.DAT\0", 6), b.substr(80, 6));
  for (std::size_t off : {112u, 116u, 120u, 124u, 356u, 360u, 364u}) EXPECT_EQ(-12345, I32(b, off)) << off;
  for (int k = 0; k < 4; ++k) {  // time points: kind 0, both sources 0, the rest unset
    // Each time point is 14 four-byte words, or 56 bytes. The four points start at 128, 184, 240
    // and 296 and end at 352, the next field checked.
    const std::size_t p = 128 + 56 * k;
    for (int w = 0; w < 14; ++w)
      EXPECT_EQ(w == 0 || w == 7 || w == 12 ? 0 : -12345, I32(b, p + 4 * w)) << k << " " << w;
  }
  EXPECT_EQ(0, I32(b, 352));
  // A table of 16-byte entries starts at 368. Entry 64 lies at 368 + 1024 = 1392, with its text 4
  // bytes on, and the 65 entries end at 1408, the next field checked.
  EXPECT_EQ(64, I32(b, 368 + 16 * 64));
  EXPECT_EQ(std::string("CH64\0", 5), b.substr(368 + 16 * 64 + 4, 5));
  EXPECT_EQ(4, I32(b, 1408));
  EXPECT_EQ(0, I32(b, 1412));
  EXPECT_EQ(-12345.0, F64(b, 1416));
  EXPECT_EQ(-12345.0, F64(b, 1424));
  EXPECT_EQ(1.0, F64(b, 1432));
  EXPECT_EQ(0.0, F64(b, 1440));
  EXPECT_EQ(1.0, F64(b, 1448));
  EXPECT_EQ(0, I32(b, 1456));
  EXPECT_EQ(-12345, I32(b, 1460));
  for (std::size_t off : {1464u, 1472u, 1480u}) EXPECT_EQ(-12345.0, F64(b, off));
  EXPECT_EQ(0, I32(b, 1488));
  for (std::size_t off : {1492u, 1500u, 1504u, 1508u, 1528u, 1532u, 1540u, 1676u, 1680u, 1684u})
    EXPECT_EQ(-12345, I32(b, off)) << off;
  for (std::size_t off : {1496u, 1512u, 1516u, 1520u, 1524u, 1536u, 1692u}) EXPECT_EQ(0, I32(b, off)) << off;
  // A second 16-byte table starts at 1544; entry 7 lies at 1656, and eight entries end at 1672.
  EXPECT_EQ(7, I32(b, 1544 + 16 * 7));
  EXPECT_EQ(std::string("CH07\0", 5), b.substr(1544 + 16 * 7 + 4, 5));
  EXPECT_EQ(-1, I32(b, 1672));
  EXPECT_EQ(-1, I32(b, 1688));
  // 1696 + 2400 = 4096: every byte after the filled part is zero.
  EXPECT_EQ(std::string(2400, '\0'), b.substr(1696));
}

// Setters return 1 when every argument is in range. A refused call returns 0 and leaves the header
// byte-identical, which the loop below checks with memcmp.
TEST(KvDatHeaderSetters, AcceptTheirRangesAndChangeNothingOutsideThem) {
  KvDatHeader h;
  KvDatHeaderInit(&h);
  const KvDatHeader initial = h;

  // A null name, a time of -12345, and -1 for the two numbers each keep the stored value, so the
  // call succeeds and changes nothing.
  EXPECT_EQ(1, KvDatHeaderSetFileInfo(&h, nullptr, -12345, -1, -1));
  EXPECT_EQ(0, std::memcmp(&h, &initial, sizeof h));
  // A 40-character name is cut to 31 characters; time 0 sets both halves to zero.
  EXPECT_EQ(1, KvDatHeaderSetFileInfo(&h, std::string(40, 'n').c_str(), 0, 3, 7));
  EXPECT_EQ(std::string(31, 'n'), h.FileName);
  EXPECT_EQ(0, h.FileTime);
  EXPECT_EQ(0, h.FileTimeHigh);
  EXPECT_EQ(3, h.FileNumber);
  EXPECT_EQ(7, h.FirstSample);
  // The low 32 bits of the file time in FileTime, the high 32 bits beside it.
  EXPECT_EQ(1, KvDatHeaderSetFileInfo(&h, nullptr, 2222121600, -1, -1));  // 2040-06-01
  // 2222121600 is 0x8472E280, which is under 2^32, so the high half stays 0 and the low half, read
  // as int32, is negative.
  EXPECT_EQ(static_cast<int32_t>(0x8472E280u), h.FileTime);
  EXPECT_EQ(0, h.FileTimeHigh);
  // 4294967396 is 2^32 + 100, so the low half is 100 and the high half 1. FileNumber keeps 3
  // because -1 was passed.
  EXPECT_EQ(1, KvDatHeaderSetFileInfo(&h, nullptr, 4294967396, -1, -1));  // 2106-02-07 06:29:56
  EXPECT_EQ(100, h.FileTime);
  EXPECT_EQ(1, h.FileTimeHigh);
  EXPECT_EQ(3, h.FileNumber);

  struct Case {
    int expected;
    int (*set)(KvDatHeader*);
  };
  // Bounds covered: microsecond up to 1000000, hour to 23, minute to 59, second from 0, year 1900
  // to 2100, month 1 to 12, day 1 to 31, point index 0 to 3, and the first two position values
  // within 360 either way.
  const Case cases[] = {
      {1, [](KvDatHeader* x) { return KvDatHeaderSetTimePointTime(x, 3, 23, 59, 59, 1000000, 5); }},
      {0, [](KvDatHeader* x) { return KvDatHeaderSetTimePointTime(x, 0, 0, 0, 0, 1000001, 5); }},
      {0, [](KvDatHeader* x) { return KvDatHeaderSetTimePointTime(x, 0, 24, 0, 0, 0, 5); }},
      {0, [](KvDatHeader* x) { return KvDatHeaderSetTimePointTime(x, 0, 0, 60, 0, 0, 5); }},
      {0, [](KvDatHeader* x) { return KvDatHeaderSetTimePointTime(x, 0, 0, 0, -1, 0, 5); }},
      {0, [](KvDatHeader* x) { return KvDatHeaderSetTimePointTime(x, 4, 0, 0, 0, 0, 5); }},
      {1, [](KvDatHeader* x) { return KvDatHeaderSetTimePointDate(x, 1, 1900, 1, 31, 5); }},
      {1, [](KvDatHeader* x) { return KvDatHeaderSetTimePointDate(x, 1, 2100, 12, 1, 5); }},
      {0, [](KvDatHeader* x) { return KvDatHeaderSetTimePointDate(x, 0, 1899, 1, 1, 5); }},
      {0, [](KvDatHeader* x) { return KvDatHeaderSetTimePointDate(x, 0, 2101, 1, 1, 5); }},
      {0, [](KvDatHeader* x) { return KvDatHeaderSetTimePointDate(x, 0, 2000, 0, 1, 5); }},
      {0, [](KvDatHeader* x) { return KvDatHeaderSetTimePointDate(x, 0, 2000, 13, 1, 5); }},
      {0, [](KvDatHeader* x) { return KvDatHeaderSetTimePointDate(x, 0, 2000, 1, 0, 5); }},
      {0, [](KvDatHeader* x) { return KvDatHeaderSetTimePointDate(x, 0, 2000, 1, 32, 5); }},
      {0, [](KvDatHeader* x) { return KvDatHeaderSetTimePointDate(x, 4, 2000, 1, 1, 5); }},
      {1, [](KvDatHeader* x) { return KvDatHeaderSetTimePoint(x, 2, 1, 2, 3, 4); }},
      {0, [](KvDatHeader* x) { return KvDatHeaderSetTimePoint(x, 4, 1, 2, 3, 4); }},
      {1, [](KvDatHeader* x) { return KvDatHeaderSetPosition(x, -360, 360, 100000, 2); }},
      {0, [](KvDatHeader* x) { return KvDatHeaderSetPosition(x, 361, 0, 0, 2); }},
      {0, [](KvDatHeader* x) { return KvDatHeaderSetPosition(x, 0, -361, 0, 2); }},
  };
  // All cases work on one header in order, so the accepted ones stay in it for the checks after
  // the loop; the streamed number is the case's position.
  for (const Case& c : cases) {
    KvDatHeader before = h;
    EXPECT_EQ(c.expected, c.set(&h)) << &c - cases;
    if (c.expected == 0) {
      EXPECT_EQ(0, std::memcmp(&h, &before, sizeof h)) << &c - cases;
    }
  }
  EXPECT_EQ(1000000, h.TimePoint[3].Microsecond);
  EXPECT_EQ(2100, h.TimePoint[1].Year);
  // SetTimePoint fills the first four words of point 2 and leaves its year unset.
  const KvDatTimePoint& p = h.TimePoint[2];
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, -12345}),
            (std::vector<int>{p.PointKind, p.PointSample, p.Word2, p.Word3, p.Year}));
  EXPECT_EQ(-360.0, h.Latitude);
  EXPECT_EQ(100000.0, h.Altitude);
  EXPECT_EQ(0, KvDatHeaderInit(nullptr));
  EXPECT_EQ(0, KvDatHeaderSetFileInfo(nullptr, "x", 0, 0, 0));
}

// A record is one allocation: a 16-byte tag holding type and length, then the data.
// KvDatRecordWrite writes the whole block unchanged.
TEST(KvDatRecord, IsOneBlockOfTagAndDataWrittenAsItStands) {
  ScopedTempDir dir;
  // A non-null marker, so the refused zero-length allocation can be seen to leave the pointer
  // untouched.
  void* record = reinterpret_cast<void*>(1);
  EXPECT_EQ(0, KvDatRecordAlloc(kKvDatTagAnalog, 0, &record));
  EXPECT_EQ(reinterpret_cast<void*>(1), record);
  EXPECT_EQ(0, KvDatRecordAlloc(kKvDatTagAnalog, 100, nullptr));
  ASSERT_EQ(1, KvDatRecordAlloc(kKvDatTagAnalog, 100, &record));
  KvDatTag* tag = nullptr;
  void* data = nullptr;
  ASSERT_EQ(1, KvDatRecordGetTag(record, &tag));
  ASSERT_EQ(1, KvDatRecordGetData(record, &data));
  EXPECT_EQ(static_cast<void*>(tag), record);
  EXPECT_EQ(reinterpret_cast<char*>(tag) + 16, data);
  EXPECT_EQ(kKvDatTagAnalog, tag->Type);
  EXPECT_EQ(100, tag->Length);
  std::memset(data, 0xAB, 100);
  int result = 0;
  const std::string b = Written(dir, [&](FILE* fp) { return KvDatRecordWrite(fp, record); }, &result);
  EXPECT_EQ(1, result);
  // Four type bytes, the length 100 as a native int32 (low byte first here), eight zero bytes,
  // then the 100 data bytes: 116 bytes in all.
  EXPECT_EQ(std::string("TUBA") + std::string("\x64\0\0\0", 4) + std::string(8, '\0') +
                std::string(100, '\xAB'),
            b);
  // Free succeeds and nulls the caller's pointer, so the record passed to the write below is null.
  EXPECT_EQ(1, KvDatRecordFree(&record));
  EXPECT_EQ(nullptr, record);
  EXPECT_EQ(0, KvDatRecordFree(nullptr));
  EXPECT_EQ(0, KvDatRecordGetTag(nullptr, &tag));
  EXPECT_EQ(0, KvDatRecordWrite(nullptr, record));
}

TEST(KvDatTagDataWrite, WritesTheTagThenTheData) {
  ScopedTempDir dir;
  int result = 0;
  // With no data only the 16-byte tag is written, with its length word 0.
  std::string b = Written(dir, [](FILE* fp) { return KvDatTagDataWrite(fp, kKvDatTagEof, nullptr, 0); },
                          &result);
  EXPECT_EQ(1, result);
  EXPECT_EQ(std::string("TEOF") + std::string(12, '\0'), b);

  // 1000 samples of 56 bytes; the tag's length word carries 56000, and the data follows at offset
  // 16.
  const std::string samples(1000 * 56, '\x5A');
  b = Written(dir, [&](FILE* fp) {
    return KvDatTagDataWrite(fp, kKvDatTagAnalog, samples.data(), static_cast<std::int32_t>(samples.size()));
  }, &result);
  EXPECT_EQ(1, result);
  ASSERT_EQ(16u + 56000u, b.size());
  EXPECT_EQ("TUBA", b.substr(0, 4));
  EXPECT_EQ(56000, I32(b, 4));
  EXPECT_EQ(samples, b.substr(16));
}

// Each step of the writers that can fail, with the message it logs; the
// failures come from fault rules on the stream (a write stopping at a chosen
// byte of the file, or a failed flush).
struct WriteFailure {
  const char* name;
  int atByte;   // -1: the flush fails instead
  int writer;   // 0 header, 1 tag and data, 2 record block
  const char* message;
};

// Each stop byte sits inside the part it targets: 1000 within the header's first 1696 bytes, 4095
// in its padding, 15 inside the 16-byte tag, 100 inside the data after it, and 50 inside the
// 216-byte record block.
const WriteFailure kWriteFailures[] = {
    {"HeaderFilledPart", 1000, 0, "KVDAT failed to write filled part of hdr"},
    {"HeaderPadding", 4095, 0, "KVDAT failed to write padded part of hdr"},
    {"HeaderFlush", -1, 0, "KVDAT can't commit hdr to disk"},
    {"RecordTag", 15, 1, "KVDAT failed to write record tag"},
    {"RecordData", 100, 1, "KVDAT failed to write record data"},
    {"RecordFlush", -1, 1, "KVDAT can't commit tag & data to disk"},
    {"BlockWrite", 50, 2, "KVDAT failed to write complete record"},
    {"BlockFlush", -1, 2, "KVDAT can't commit complete record to disk"},
};

class KvDatWriteFailure : public ::testing::TestWithParam<WriteFailure> {
 protected:
  // Clears the fault rule added by the test so it cannot reach later tests.
  void TearDown() override { ff::Clear(); }
};

TEST_P(KvDatWriteFailure, LogsItsMessageAndFails) {
  const WriteFailure& c = GetParam();
  ScopedTempDir dir;
  tarlok_test::ScopedVirtualClock clock;
  // A write rule makes the stream stop at atByte; otherwise the flush after a complete write
  // fails.
  if (c.atByte >= 0) ff::Add({.op = ff::Op::Write, .atByte = c.atByte});
  else ff::Add({.op = ff::Op::Flush});
  KvDatHeader h;
  KvDatHeaderInit(&h);
  const std::string data(200, 'd');
  void* record = nullptr;
  ASSERT_EQ(1, KvDatRecordAlloc(kKvDatTagSerial, 200, &record));
  testing::internal::CaptureStdout();
  int result = -1;
  const std::string b = Written(dir, [&](FILE* fp) {
    switch (c.writer) {
      case 0: return KvDatHeaderWrite(fp, &h);
      case 1: return KvDatTagDataWrite(fp, kKvDatTagSerial, data.data(), 200);
      default: return KvDatRecordWrite(fp, record);
    }
  }, &result);
  const std::string out = testing::internal::GetCapturedStdout();
  KvDatRecordFree(&record);
  EXPECT_EQ(0, result);
  EXPECT_EQ(std::string("ERROR[kvdat]: ") + c.message + "\n", out);
  // The same message is also recorded in KVDAT.ERR inside the temporary directory.
  EXPECT_NE(std::string::npos, dir.Read("KVDAT.ERR").find(c.message));
  // For a stopped write, the file holds exactly the bytes before atByte; after a failed flush, its
  // length is not checked.
  if (c.atByte >= 0) {
    EXPECT_EQ(static_cast<std::size_t>(c.atByte), b.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, KvDatWriteFailure, ::testing::ValuesIn(kWriteFailures),
                         [](const auto& i) { return std::string(i.param.name); });

// Bad data arguments fail before any byte is written and log the record-data message. A null
// stream and a null header fail without logging, so only two lines are expected.
TEST(KvDatTagDataWrite, RefusesBadArgumentsBeforeWritingAnything) {
  ScopedTempDir dir;
  tarlok_test::ScopedVirtualClock clock;
  testing::internal::CaptureStdout();
  int result = -1;
  std::string b = Written(dir, [](FILE* fp) { return KvDatTagDataWrite(fp, kKvDatTagAnalog, nullptr, 5); },
                          &result);
  EXPECT_EQ(0, result);
  EXPECT_EQ("", b);
  b = Written(dir, [](FILE* fp) { return KvDatTagDataWrite(fp, kKvDatTagAnalog, "x", -1); }, &result);
  EXPECT_EQ(0, result);
  EXPECT_EQ("", b);
  EXPECT_EQ(0, KvDatTagDataWrite(nullptr, kKvDatTagEof, nullptr, 0));
  EXPECT_EQ(0, KvDatHeaderWrite(nullptr, nullptr));
  EXPECT_EQ(
      "ERROR[kvdat]: KVDAT failed to write record data\nERROR[kvdat]: KVDAT failed to write record data\n",
      testing::internal::GetCapturedStdout());
}

}  // namespace
