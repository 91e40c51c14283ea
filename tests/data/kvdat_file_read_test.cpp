// Tests of the data-file reader: headers read back as written, the upgrade
// of older headers, validation, counted reads, short and damaged files,
// records longer than the caller's buffer, and the timestamp-table reader.
#include "data/kvdat_file_read.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "data/kvdat_file.h"
#include "data/kvdat_nmea_stream.h"
#include "tests/support/test_support.h"

namespace {

using tarlok_test::ScopedTempDir;
using tarlok_test::ScopedVirtualClock;

// The struct's own bytes followed by 2400 zero bytes of padding, for tests that cut the image at
// chosen lengths.
std::string HeaderBytes(const KvDatHeader& h) {
  return std::string(reinterpret_cast<const char*>(&h), sizeof h) + std::string(2400, '\0');
}

// Writes the bytes to a temporary file and rewinds it, giving a stream that can be positioned,
// unlike PipeStream.
std::FILE* MemoryStream(const std::string& bytes) {
  std::FILE* fp = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), fp);
  std::rewind(fp);
  return fp;
}

// A stream that cannot be positioned: the read end of a pipe holding bytes.
std::FILE* PipeStream(const std::string& bytes) {
  int fds[2];
  if (pipe(fds) != 0) return nullptr;
  // All the bytes are written before any reading, so they must fit in the pipe's buffer. Closing
  // the write end then lets reads reach end of file.
  if (write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return nullptr;
  close(fds[1]);
  return fdopen(fds[0], "rb");
}

class ReaderTest : public ::testing::Test {
 protected:
  // Standard output is captured for the whole test. Echo hands back what has come so far and
  // starts a fresh capture, and TearDown ends the last one.
  void SetUp() override { testing::internal::CaptureStdout(); }
  // What the reader echoed on standard output so far.
  std::string Echo() {
    std::string out = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    return out;
  }
  void TearDown() override { testing::internal::GetCapturedStdout(); }
  ScopedTempDir dir;
  ScopedVirtualClock clock;
};

TEST_F(ReaderTest, AFileReadsBackAsWritten) {
  KvDatHeader written;
  KvDatHeaderInit(&written);
  // Three 56-byte analog items make up the 168-byte record written below.
  KvDatHeaderSetFileInfo(&written, "run.dat", 1700000000, 3, 96);
  const std::string samples(3 * 56, '\x11');
  FILE* out = std::tmpfile();
  ASSERT_EQ(1, KvDatHeaderWrite(out, &written));
  ASSERT_EQ(1, KvDatTagDataWrite(out, kKvDatTagAnalog, samples.data(), 168));
  ASSERT_EQ(1, KvDatTagDataWrite(out, kKvDatTagEof, nullptr, 0));
  std::rewind(out);

  KvDatHeader read;
  ASSERT_EQ(1, KvDatHeaderRead(out, &read));
  // In the file the header always takes 4096 bytes, whatever the size of the struct.
  EXPECT_EQ(4096, std::ftell(out));
  EXPECT_EQ(0, std::memcmp(&written, &read, sizeof read));
  KvDatTag tag;
  std::vector<char> buffer(200, 0);
  int count = -1;
  ASSERT_EQ(1, KvDatTagRead(out, &tag));
  EXPECT_EQ(kKvDatTagAnalog, tag.Type);
  ASSERT_EQ(1, KvDatDataReadAnalog(out, buffer.data(), tag.Length, &count));
  // The count is the number of 56-byte items in the record's length: 168 / 56 = 3.
  EXPECT_EQ(3, count);
  EXPECT_EQ(samples, std::string(buffer.data(), 168));
  ASSERT_EQ(1, KvDatTagDataRead(out, &tag, buffer.data(), 200));
  EXPECT_EQ(kKvDatTagEof, tag.Type);
  EXPECT_EQ(0, tag.Length);
  // Reading past the EOF record fails, and this is what prints the one message checked at the end.
  EXPECT_EQ(0, KvDatTagRead(out, &tag));
  std::fclose(out);
  EXPECT_EQ("ERROR[kvdat]: KVDAT failed to read record tag\n", Echo());
}

// The column layouts of the older parallel-port family, by column count.
struct Upgrade {
  int ncolumns;
  const char* family;
  int model, hasDigital, hasPps, hasCounter, digitalColumn, counterColumn, ndigital;
  // ProgramId fills its 32 bytes, ending on the first byte of AtodModel.
  bool fullProgramId = false;
};

// For "KV Pelkan", counts 1, 2, 4, 5, 8, 9, 10 and 11 give models 1, 1, 4, 4, 8, 8, 8 and 8.
// Counts 2 and 5 add a PPS column. Count 9 adds digital column 8 with four lines. Count 10 adds
// PPS and counter column 9, and 11 has digital 8, counter 10 and PPS. "KV Pelkan 8" still matches.
// Counts 3 and 6, "KV Tarlok" and the shorter "KV Pelka" get model 0 with nothing derived.
const Upgrade kUpgrades[] = {
    {1, "KV Pelkan", 1, 0, 0, 0, -1, -1, 0},   {2, "KV Pelkan", 1, 0, 1, 0, -1, -1, 0},
    {4, "KV Pelkan", 4, 0, 0, 0, -1, -1, 0},   {5, "KV Pelkan", 4, 0, 1, 0, -1, -1, 0},
    {8, "KV Pelkan", 8, 0, 0, 0, -1, -1, 0},   {9, "KV Pelkan", 8, 1, 0, 0, 8, -1, 4},
    {10, "KV Pelkan 8", 8, 0, 1, 1, -1, 9, 0}, {11, "KV Pelkan", 8, 1, 1, 1, 8, 10, 4},
    {3, "KV Pelkan", 0, 0, 0, 0, -1, -1, 0},   {6, "KV Pelkan", 0, 0, 0, 0, -1, -1, 0},
    {11, "KV Tarlok", 0, 0, 0, 0, -1, -1, 0},  {11, "KV Pelka", 0, 0, 0, 0, -1, -1, 0},
    {4, "KV Pelkan", 4, 0, 0, 0, -1, -1, 0, true}, {4, "KV Tarlok", 0, 0, 0, 0, -1, -1, 0, true},
};

// An upgraded header is one the reader takes again: written out and read
// back, it comes back the same.
TEST_F(ReaderTest, OlderHeadersGetTheCurrentFieldSet) {
  for (const Upgrade& u : kUpgrades) {
    KvDatHeader h;
    KvDatHeaderInit(&h);
    // 105 is older than the program's 106, so the update rebuilds the layout from the column count
    // and the family.
    h.Version = 105;
    std::strcpy(h.FamilyId, u.family);
    h.AtodModel = 0;
    if (u.fullProgramId) std::memset(h.ProgramId, 'p', sizeof h.ProgramId);
    h.Ncolumns = u.ncolumns;
    h.PpsColumn = u.hasPps ? u.ncolumns - 1 : -1;
    h.NamingFlag = 1;
    h.OutputFileNaming = 6;
    h.TriggerType = 1;
    // Each of these is set to 77 so the reset can be seen. Afterwards FileTimeHigh and Word1508
    // are 0, Word1496 is -1, and Word1500 and Word1504 are -12345.
    h.Word1496 = h.Word1500 = h.Word1504 = h.Word1508 = h.FileTimeHigh = 77;
    KvDatHeader expected = h;
    ASSERT_EQ(1, KvDatHeaderUpdate(&h)) << u.ncolumns << " " << u.family;
    // The update derives the new fields but leaves the version number at 105.
    EXPECT_EQ(105, h.Version);
    EXPECT_EQ(u.ncolumns, h.Ncolumns);
    const std::vector<int> layout = {h.AtodModel, h.Nanalog,       h.HasDigital,    h.HasPps,
                                     h.HasCounter, h.DigitalColumn, h.CounterColumn, h.Ndigital};
    EXPECT_EQ((std::vector<int>{u.model, u.model, u.hasDigital, u.hasPps, u.hasCounter, u.digitalColumn,
                                u.counterColumn, u.ndigital}),
              layout)
        << u.ncolumns << " " << u.family;
    EXPECT_EQ(u.hasPps ? 1 : 0, h.GpsModel);
    EXPECT_EQ((std::vector<int>{0, -1, 0, 0, -1, -12345, -12345, -1, -12345, -12345}),
              (std::vector<int>{h.FileTimeHigh, h.OutputFileNaming, h.NamingFlag, h.Word1508, h.Word1496,
                                h.Word1500, h.Word1504, h.TriggerType, h.TriggerArg1, h.TriggerArg2}));
    for (int i = 0; i < 8; ++i) {
      // Only the first Ndigital line titles become DIG0, DIG1 and so on. The other lines and all
      // column titles stay as they were.
      const std::string title = i < u.ndigital ? "DIG" + std::to_string(i) : expected.DigitalLines[i].Title;
      EXPECT_EQ(title, h.DigitalLines[i].Title) << i;
    }
    EXPECT_EQ(0, std::memcmp(h.Column, expected.Column, sizeof h.Column));
    // A model code in AtodModel cuts a full ProgramId to what fits its field.
    const std::string program = u.fullProgramId ? std::string(u.model ? 31 : 32, 'p') : "KV";
    EXPECT_EQ(program, std::string(h.ProgramId, strnlen(h.ProgramId, sizeof h.ProgramId))) << u.ncolumns;

    // Writing the upgraded header and reading it back shows that the reader accepts it and that it
    // survives byte for byte.
    FILE* fp = std::tmpfile();
    ASSERT_EQ(1, KvDatHeaderWrite(fp, &h));
    std::rewind(fp);
    KvDatHeader again;
    EXPECT_EQ(1, KvDatHeaderRead(fp, &again)) << u.ncolumns << " " << u.family;
    EXPECT_EQ(0, std::memcmp(&h, &again, sizeof h)) << u.ncolumns << " " << u.family;
    std::fclose(fp);
  }
  EXPECT_EQ("", Echo());
  KvDatHeader h;
  KvDatHeaderInit(&h);
  h.Version = 0;
  h.PpsColumn = 4;
  // Even at version 0, a header whose PpsColumn is set gets GpsModel 1.
  EXPECT_EQ(1, KvDatHeaderUpdate(&h));
  EXPECT_EQ(1, h.GpsModel);
}

TEST_F(ReaderTest, CurrentHeadersStayAndNewerOnesAreRefused) {
  KvDatHeader h;
  KvDatHeaderInit(&h);
  h.GpsModel = 4;
  const KvDatHeader current = h;
  // A header from KvDatHeaderInit is already current, so the update leaves every byte alone.
  EXPECT_EQ(1, KvDatHeaderUpdate(&h));
  EXPECT_EQ(0, std::memcmp(&h, &current, sizeof h));
  h.Version = 107;
  // A newer version is refused with 0, and the message names both versions.
  EXPECT_EQ(0, KvDatHeaderUpdate(&h));
  EXPECT_EQ(
      "ERROR[kvdat]: KVDAT Header version mismatch (107 in file, 106 in program).\n"
      "Please update your software.\n\n",
      Echo());
  EXPECT_EQ(0, KvDatHeaderUpdate(nullptr));
  EXPECT_EQ("ERROR[kvdat]: KVDAT Can not update null header\n", Echo());
}

TEST_F(ReaderTest, ValidationBoundsTextsAndCounts) {
  struct Case {
    const char* name;
    void (*damage)(KvDatHeader*);
    const char* message;  // null: valid
  };
  // Each case spoils one field of a fresh header and gives the message expected, or none when the
  // header must still pass.
  const Case cases[] = {
      {"32-character name ending on the next field", [](KvDatHeader* h) {
         // A 32-byte FileName may lack its own terminator when the next field, FileTime, is 0 and
         // so ends the string. A nonzero FileTime makes the name longer than 32 characters.
         std::memset(h->FileName, 'n', 32);
         h->FileTime = 0;
       }, nullptr},
      {"33-character name", [](KvDatHeader* h) {
         std::memset(h->FileName, 'n', 32);
         h->FileTime = 'n';
       }, "KVDAT found invalid strings in .DAT header."},
      {"unterminated family", [](KvDatHeader* h) { std::memset(h->FamilyId, 'f', 64); },
       "KVDAT found invalid strings in .DAT header."},
      {"bad magic", [](KvDatHeader* h) { h->Magic[3] = 'X'; },
       "KVDAT found bad ID.  This is not a valid .DAT file."},
      {"65 columns", [](KvDatHeader* h) { h->Ncolumns = 65; }, nullptr},
      {"66 columns", [](KvDatHeader* h) { h->Ncolumns = 66; }, "KVDAT found invalid column counts in .DAT header."},
      {"negative columns", [](KvDatHeader* h) { h->Ncolumns = -1; },
       "KVDAT found invalid column counts in .DAT header."},
      {"9 digital lines", [](KvDatHeader* h) { h->Ndigital = 9; },
       "KVDAT found invalid column counts in .DAT header."},
      {"9 digital lines in an older header", [](KvDatHeader* h) {
         // The limit of 8 digital lines holds only for the current version, so a version 105
         // header with 9 passes.
         h->Version = 105;
         h->Ndigital = 9;
       }, nullptr},
  };
  for (const Case& c : cases) {
    KvDatHeader h;
    KvDatHeaderInit(&h);
    c.damage(&h);
    EXPECT_EQ(c.message ? 0 : 1, KvDatHeaderValidate(&h)) << c.name;
    EXPECT_EQ(c.message ? std::string("ERROR[kvdat]: ") + c.message + "\n" : "", Echo()) << c.name;
  }
}

TEST_F(ReaderTest, CountedReadsCountWholeItems) {
  struct Case {
    int (*read)(FILE*, void*, std::int32_t, int*);
    std::int32_t length;
    int count;
  };
  // Each read consumes exactly the length given, as ftell shows, while the count is of items. For
  // example, 111 bytes hold one whole 56-byte analog item.
  const Case cases[] = {
      {KvDatDataReadPackets, 65, 2}, {KvDatDataReadPackets, 64, 1},   {KvDatDataReadSerial, 1191, 1},
      {KvDatDataReadAnalog, 111, 1}, {KvDatDataReadEquip, 56, 2},     {KvDatDataReadEquip, 0, 0},
  };
  std::vector<char> buffer(2000);
  for (const Case& c : cases) {
    FILE* fp = MemoryStream(std::string(2000, 'x'));
    int count = -1;
    EXPECT_EQ(1, c.read(fp, buffer.data(), c.length, &count)) << c.length;
    EXPECT_EQ(c.count, count) << c.length;
    EXPECT_EQ(c.length, std::ftell(fp));
    std::fclose(fp);
  }
  FILE* fp = MemoryStream(std::string(100, 'x'));
  int count = -1;
  // A 596-byte serial read from a 100-byte file fails and sets the count to 0.
  EXPECT_EQ(0, KvDatDataReadSerial(fp, buffer.data(), 596, &count));
  EXPECT_EQ(0, count);
  // A length of 0 succeeds even with a null buffer. A negative length fails as a failed read, and
  // a null buffer with bytes to read gets its own message.
  EXPECT_EQ(1, KvDatDataRead(fp, nullptr, 0));
  EXPECT_EQ(0, KvDatDataRead(fp, buffer.data(), -1));
  EXPECT_EQ(0, KvDatDataRead(fp, nullptr, 4));
  std::fclose(fp);
  EXPECT_EQ(
      "ERROR[kvdat]: KVDAT failed to read record data\n"
      "ERROR[kvdat]: KVDAT failed to read record data\n"
      "ERROR[kvdat]: KVDAT can not read data bytes into a null buffer\n",
      Echo());
}

TEST_F(ReaderTest, ShortFilesFailAtTheRightStep) {
  KvDatHeader h;
  KvDatHeaderInit(&h);
  const std::string header = HeaderBytes(h);
  KvDatHeader read;
  KvDatTag tag;

  // 1000 bytes are less than the filled part, so the header read fails at that step.
  FILE* fp = MemoryStream(header.substr(0, 1000));
  EXPECT_EQ(0, KvDatHeaderRead(fp, &read));
  std::fclose(fp);
  EXPECT_EQ("ERROR[kvdat]: KVDAT failed to read filled part of hdr\n", Echo());

  fp = MemoryStream(header.substr(0, 2000));
  // At 2000 bytes the missing padding does not stop the header read on this file; only the tag
  // read that follows fails.
  EXPECT_EQ(1, KvDatHeaderRead(fp, &read));
  EXPECT_EQ(0, KvDatTagRead(fp, &tag));
  std::fclose(fp);
  EXPECT_EQ("ERROR[kvdat]: KVDAT failed to read record tag\n", Echo());

  // A record cut short, and a tag cut short.
  const KvDatTag analog{kKvDatTagAnalog, 560, 0, 0};
  // The tag announces 560 bytes, but only 100 follow.
  fp = MemoryStream(header + std::string(reinterpret_cast<const char*>(&analog), 16) + std::string(100, 'a'));
  ASSERT_EQ(1, KvDatHeaderSkip(fp));
  std::vector<char> buffer(560);
  EXPECT_EQ(0, KvDatTagDataRead(fp, &tag, buffer.data(), 560));
  std::fclose(fp);
  // Four bytes are too few for a 16-byte tag.
  fp = MemoryStream(header + "TUBA");
  ASSERT_EQ(1, KvDatHeaderSkip(fp));
  EXPECT_EQ(0, KvDatTagRead(fp, &tag));
  EXPECT_EQ(0, KvDatTagRead(fp, nullptr));
  EXPECT_EQ(0, KvDatHeaderRead(fp, nullptr));
  std::fclose(fp);
  EXPECT_EQ(
      "ERROR[kvdat]: KVDAT failed to read record data\n"
      "ERROR[kvdat]: KVDAT failed to read record tag\n"
      "ERROR[kvdat]: KVDAT can not read a data tag into a null structure\n"
      "ERROR[kvdat]: KVDAT can not read a header into a null structure\n",
      Echo());
}

TEST_F(ReaderTest, AStreamThatCannotMoveFailsItsSkips) {
  KvDatHeader h;
  KvDatHeaderInit(&h);
  KvDatHeader read;
  // 1800 bytes cover the filled part of the header but not its padded part, and a pipe cannot be
  // repositioned to skip.
  FILE* fp = PipeStream(HeaderBytes(h).substr(0, 1800));
  ASSERT_NE(nullptr, fp);
  EXPECT_EQ(0, KvDatHeaderRead(fp, &read));
  EXPECT_EQ(0, KvDatHeaderSkip(fp));
  EXPECT_EQ(0, KvDatDataSkip(fp, 10));
  // A skip of 0 bytes needs no movement, so it succeeds even on a pipe.
  EXPECT_EQ(1, KvDatDataSkip(fp, 0));
  std::fclose(fp);
  EXPECT_EQ(
      "ERROR[kvdat]: KVDAT failed to read padded part of hdr\n"
      "ERROR[kvdat]: KVDAT failed to skip header\n"
      "ERROR[kvdat]: KVDAT failed to skip record data\n",
      Echo());
}

// A record's length comes from the file: one longer than the caller's buffer
// (or negative) is refused before anything is written into the buffer, and
// the reader can pass over a long one to the next record.
TEST_F(ReaderTest, ARecordLongerThanTheBufferIsRefused) {
  const KvDatTag big{kKvDatTagSerial, 1192, 0, 0};
  const KvDatTag negative{kKvDatTagSerial, -5, 0, 0};
  const KvDatTag eof{kKvDatTagEof, 0, 0, 0};
  auto bytes = [](const KvDatTag& t) { return std::string(reinterpret_cast<const char*>(&t), 16); };
  FILE* fp = MemoryStream(bytes(big) + std::string(1192, 's') + bytes(negative) + bytes(eof));
  std::vector<char> buffer(600, '-');
  KvDatTag tag;
  // 1192 bytes exceed the 596 given, so the read fails. The buffer keeps its '-' fill and the
  // stream stands just after the 16-byte tag.
  EXPECT_EQ(0, KvDatTagDataRead(fp, &tag, buffer.data(), 596));
  EXPECT_EQ(std::string(600, '-'), std::string(buffer.begin(), buffer.end()));
  EXPECT_EQ(16, std::ftell(fp));
  // The refused tag still reports its length, which lets the caller skip the data and move on to
  // the next record.
  EXPECT_EQ(1, KvDatDataSkip(fp, tag.Length));
  EXPECT_EQ(0, KvDatTagDataRead(fp, &tag, buffer.data(), 596));
  // A negative length is no skip backwards: the stream stays after the tag.
  EXPECT_EQ(0, KvDatDataSkip(fp, tag.Length));
  // 16 + 1192 + 16 = 1224, the byte just after the negative tag.
  EXPECT_EQ(16 + 1192 + 16, std::ftell(fp));
  // The EOF record has length 0, so a null buffer of size 0 is enough.
  EXPECT_EQ(1, KvDatTagDataRead(fp, &tag, nullptr, 0));
  EXPECT_EQ(kKvDatTagEof, tag.Type);
  std::fclose(fp);
  EXPECT_EQ(
      "ERROR[kvdat]: KVDAT record of 1192 bytes does not fit a buffer of 596 bytes\n"
      "ERROR[kvdat]: KVDAT record of -5 bytes does not fit a buffer of 596 bytes\n"
      "ERROR[kvdat]: KVDAT failed to skip record data\n",
      Echo());
}

// The fixture the acquisition core's output is pinned by, read field by field:
// two buffers of a four-channel board at 19.53125 Hz in one file.
TEST_F(ReaderTest, TheCoresFixtureReadsWithItsLayout) {
  FILE* fp = std::fopen(TARLOK_FIXTURES_DIR "/kvdat/single-tarl04-two-buffers.dat", "rb");
  ASSERT_NE(nullptr, fp);
  KvDatHeader h;
  ASSERT_EQ(1, KvDatHeaderRead(fp, &h));
  EXPECT_STREQ("KV Tarlok", h.FamilyId);
  EXPECT_STREQ("KV WAVIX", h.ProgramId);
  EXPECT_STREQ("./Wavix.dat", h.FileName);
  EXPECT_EQ((std::vector<int>{20, 3, 7, 4, 1, 4, 1, 5, 1, 6, 4, 8, 16, 1, 1, 0, 0, 0}),
            (std::vector<int>{h.AtodModel, h.GpsModel, h.Ncolumns, h.Nanalog, h.HasDigital, h.DigitalColumn,
                              h.HasPps, h.PpsColumn, h.HasCounter, h.CounterColumn, h.Ndigital,
                              h.SamplesPerBuffer, h.SamplesPerFile, h.DataFormat, h.OutputFileNaming,
                              h.NamingFlag, h.TriggerType, h.FirstSample}));
  EXPECT_DOUBLE_EQ(19.53125, h.SampleRate);
  EXPECT_STREQ("DGTL", h.Column[4].Title);
  EXPECT_STREQ("CNTR", h.Column[6].Title);
  EXPECT_STREQ("CH07", h.Column[7].Title);
  EXPECT_STREQ("DIG3", h.DigitalLines[3].Title);
  const KvDatTimePoint& p = h.TimePoint[0];
  EXPECT_EQ((std::vector<int>{1, 2024, 5, 6, 7, 8, 9, 250000, 5}),
            (std::vector<int>{p.PointKind, p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.Microsecond,
                              p.TimeSource}));
  std::vector<char> buffer(4096);
  std::vector<std::uint32_t> types;
  KvDatTag tag;
  // Records are read in file order until the EOF record, and their tag types are collected to
  // check the sequence.
  while (KvDatTagDataRead(fp, &tag, buffer.data(), 4096)) {
    types.push_back(tag.Type);
    if (tag.Type == kKvDatTagSerial) {
      TarlokSerialStruct serial[2];
      std::memcpy(serial, buffer.data(), sizeof serial);
      EXPECT_EQ(0, serial[0].NmeaCount);  // an event whose sentences were all refused
      EXPECT_EQ(1, serial[1].NmeaCount);
      EXPECT_STREQ("$GPZDA,000001,06,05,2024,,*00\r\n", serial[1].Msg[0]);
    }
    if (tag.Type == kKvDatTagEof) break;
  }
  EXPECT_EQ((std::vector<std::uint32_t>{kKvDatTagAnalog, kKvDatTagSerial, kKvDatTagEquip, kKvDatTagAnalog,
                                        kKvDatTagEof}),
            types);
  // Nothing follows the EOF record.
  EXPECT_EQ(EOF, std::fgetc(fp));
  std::fclose(fp);
}

TEST_F(ReaderTest, TimestampLinesReadBackAsPrinted) {
  TarlokTimestampStruct points[2];
  for (TarlokTimestampStruct& p : points) KvDatTimestampInit(&p);
  // A full point, and one holding the initialiser's -12345 times and 0xFFFF temperature, must both
  // survive printing and reading back.
  points[0] = {5, 7, 1234, 1612787696.123456, 1612787696.0, 0.123456, 154320, 9, 3, 4, 1, 0x1900};
  points[1] = {5, 15, -1, -12345.0, -12345.0, 0.0, 0, -1, 10, 10, 9, 0xFFFF};
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  KvDatTimestampPrint(out, &points[0], 1);
  KvDatTimestampPrint(out, &points[1], 0);
  std::fclose(out);
  // The text line after the two printed ones is not a table line, so the third read must fail.
  FILE* in = MemoryStream(std::string(text, size) + "garbage\n");
  std::free(text);
  for (int i = 0; i < 2; ++i) {
    TarlokTimestampStruct read;
    KvDatTimestampInit(&read);
    read.Valid = 99;
    // The header flag has the read pass over the header line, which only the first print wrote.
    ASSERT_EQ(1, KvDatTimestampRead(in, &read, i == 0)) << i;
    const TarlokTimestampStruct& p = points[i];
    // Valid is not in the printed line, so the read leaves it as it was.
    EXPECT_EQ(99, read.Valid);
    EXPECT_EQ((std::vector<int>{p.PpsCount, p.Sample, p.ObcCount, p.Sat, p.Ysrc, p.Hsrc, p.Pwr, p.Temp}),
              (std::vector<int>{read.PpsCount, read.Sample, read.ObcCount, read.Sat, read.Ysrc, read.Hsrc,
                                read.Pwr, read.Temp}))
        << i;
    // Times are printed with six decimals, so they come back only to within 1e-6.
    EXPECT_NEAR(p.TotalTime, read.TotalTime, 1e-6) << i;
    EXPECT_NEAR(p.ExtraSec, read.ExtraSec, 1e-6) << i;
  }
  TarlokTimestampStruct read;
  EXPECT_EQ(0, KvDatTimestampRead(in, &read, 0));
  EXPECT_EQ(0, KvDatTimestampRead(nullptr, &read, 0));
  std::fclose(in);
  // The failed reads print no error.
  EXPECT_EQ("", Echo());
}

}  // namespace
