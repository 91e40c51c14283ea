// KVDAT data files: the format and its writer.
//
// A data file is a 4096-byte header area (a 1696-byte header, then zero
// bytes) followed by tagged records: a 16-byte tag naming the record kind and
// the length of the data behind it. The acquisition core writes one analog
// record per buffer, a serial and an equipment record when the buffer holds
// any, and an end record after a file's last buffer. Every integer is a 32-bit
// little-endian value, every real an IEEE double, every text a NUL-terminated
// string padded with NUL bytes; the structures below are the file's bytes as
// they lie in memory (little-endian hosts only, see data/kvdat_packet.h).
//
// All operations return 1 for success and 0 for failure; a failed file
// operation also logs its message through KvDatErrorLog ("KVDAT.ERR"). Writes
// go through the platform layer's streams (platform/files.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Format version written by this library; older headers are upgraded when read.
inline constexpr std::int32_t kKvDatVersion = 106;

inline constexpr int kKvDatHeaderSize = 1696;    // bytes of KvDatHeader
inline constexpr int kKvDatHeaderArea = 4096;    // the first tag starts here
inline constexpr int kKvDatTextSize = 32;        // FamilyId, ProgramId, FileName
inline constexpr int kKvDatTitleSize = 12;       // column titles: 11 characters
inline constexpr int kKvDatColumnEntries = 65;   // entries of Column
inline constexpr int kKvDatDigitalEntries = 8;   // entries of DigitalLines
inline constexpr int kKvDatTimePoints = 4;
inline constexpr int kKvDatTagSize = 16;

// Marker of an integer or real field that has no value.
inline constexpr std::int32_t kKvDatUnset = -12345;
inline constexpr double kKvDatUnsetReal = -12345.0;

// Record types: four ASCII letters in file order, read as a little-endian u32.
inline constexpr std::uint32_t kKvDatTagAnalog = 0x41425554;  // "TUBA": TarlokAnalogStruct items
inline constexpr std::uint32_t kKvDatTagSerial = 0x53425554;  // "TUBS": TarlokSerialStruct items
inline constexpr std::uint32_t kKvDatTagEquip = 0x45425554;   // "TUBE": TarlokEquipStruct items
inline constexpr std::uint32_t kKvDatTagEof = 0x464F4554;     // "TEOF": no data, end of the file

// Bytes of one item of each record kind, and of the packets a reader may meet.
inline constexpr int kKvDatAnalogItem = 56;
inline constexpr int kKvDatSerialItem = 596;
inline constexpr int kKvDatEquipItem = 28;
inline constexpr int kKvDatPacketItem = 64;

// One entry of the column and digital-line tables: index and title.
struct KvDatColumnEntry {
  std::int32_t Index;
  char Title[kKvDatTitleSize];  // at most 11 characters and the terminator
};
static_assert(sizeof(KvDatColumnEntry) == 16);

// A time point of the header: which sample it describes and its calendar time.
struct KvDatTimePoint {
  std::int32_t PointKind;    // KvDatPointKindName: 0 none, 1 first point, 2 last point, ...
  std::int32_t PointSample;  // running number of the sample
  std::int32_t Word2;        // the core writes 0 into point 0
  std::int32_t Word3;        // the core writes 0 into point 0
  std::int32_t Year;         // four digits
  std::int32_t Month;        // 1..12
  std::int32_t Day;          // 1..31
  std::int32_t DateSource;   // KvDatTimeSourceName
  std::int32_t Hour;         // 0..23
  std::int32_t Minute;       // 0..59
  std::int32_t Second;       // 0..59
  std::int32_t Microsecond;  // 0..1000000
  std::int32_t TimeSource;   // KvDatTimeSourceName
  std::int32_t Word13;       // no writer sets it
};
static_assert(sizeof(KvDatTimePoint) == 56);

// The header. Words named WordNNNN / RealNNNN (by their offset) carry no
// meaning the format fixes: readers and writers carry them unchanged.
struct KvDatHeader {
  char Magic[4];                      // "KVKV"
  std::int32_t Version;               // 106
  char FamilyId[kKvDatTextSize];      // digitizer family, "KV Tarlok" from the core
  char ProgramId[kKvDatTextSize];     // writing program, "KV WAVIX" from the core
  std::int32_t AtodModel;             // model code
  std::int32_t GpsModel;              // GPS model code
  char FileName[kKvDatTextSize];      // the data file's name (at most 31 characters)
  std::int32_t FileTime;              // seconds since 1970: the low 32 bits
  std::int32_t FileNumber;            // file sequence number
  std::int32_t FirstSample;           // running number of the file's first sample
  std::int32_t FileTimeHigh;          // the high 32 bits of FileTime's seconds (0 until 2106)
  KvDatTimePoint TimePoint[kKvDatTimePoints];
  std::int32_t Ncolumns;              // data columns
  std::int32_t PpsColumn;             // column of the PPS mark, -1 none
  std::int32_t SamplesPerBuffer;
  std::int32_t SamplesPerFile;
  KvDatColumnEntry Column[kKvDatColumnEntries];
  std::int32_t BytesPerValue;         // 4
  std::int32_t DataFormat;            // 0 offset binary, 1 signed
  double SampleRate;                  // samples per second
  double Real1424;                    // no writer sets it
  double Real1432;                    // the core writes 1.0
  double Real1440;                    // the core writes 0.0
  double Real1448;                    // the core writes 1.0
  std::int32_t Word1456;              // no writer sets it
  std::int32_t Word1460;              // the core writes 0
  double Latitude;
  double Longitude;
  double Altitude;
  std::int32_t PositionSource;
  std::int32_t Word1492;              // no writer sets it
  std::int32_t Word1496;              // -1 after an upgrade
  std::int32_t Word1500;              // the core writes 0
  std::int32_t Word1504;              // the core writes 0
  std::int32_t Word1508;              // the core writes 0
  std::int32_t Nanalog;               // analog channels
  std::int32_t HasDigital;            // digital-word columns, 0 or 1
  std::int32_t HasPps;                // PPS columns, 0 or 1
  std::int32_t HasCounter;            // counter columns, 0 or 1
  std::int32_t DigitalColumn;         // column of the digital word, -1 none
  std::int32_t CounterColumn;         // column of the counter, -1 none
  std::int32_t Ndigital;              // digital input lines
  std::int32_t Word1540;              // no writer sets it
  KvDatColumnEntry DigitalLines[kKvDatDigitalEntries];
  std::int32_t TriggerType;           // trigger type code
  std::int32_t TriggerArg1;
  std::int32_t TriggerArg2;
  std::int32_t Word1684;              // no writer sets it
  std::int32_t OutputFileNaming;      // naming code
  std::int32_t NamingFlag;            // 1 when OutputFileNaming is 6 (YmdHms)
};
static_assert(sizeof(KvDatHeader) == kKvDatHeaderSize);
static_assert(offsetof(KvDatHeader, Version) == 4);
static_assert(offsetof(KvDatHeader, FamilyId) == 8);
static_assert(offsetof(KvDatHeader, ProgramId) == 40);
static_assert(offsetof(KvDatHeader, AtodModel) == 72);
static_assert(offsetof(KvDatHeader, FileName) == 80);
static_assert(offsetof(KvDatHeader, FileTime) == 112);
static_assert(offsetof(KvDatHeader, FileTimeHigh) == 124);
static_assert(offsetof(KvDatHeader, TimePoint) == 128);
static_assert(offsetof(KvDatHeader, Ncolumns) == 352);
static_assert(offsetof(KvDatHeader, Column) == 368);
static_assert(offsetof(KvDatHeader, BytesPerValue) == 1408);
static_assert(offsetof(KvDatHeader, SampleRate) == 1416);
static_assert(offsetof(KvDatHeader, Word1456) == 1456);
static_assert(offsetof(KvDatHeader, Latitude) == 1464);
static_assert(offsetof(KvDatHeader, PositionSource) == 1488);
static_assert(offsetof(KvDatHeader, Nanalog) == 1512);
static_assert(offsetof(KvDatHeader, Ndigital) == 1536);
static_assert(offsetof(KvDatHeader, DigitalLines) == 1544);
static_assert(offsetof(KvDatHeader, TriggerType) == 1672);
static_assert(offsetof(KvDatHeader, OutputFileNaming) == 1688);
static_assert(offsetof(KvDatHeader, NamingFlag) == 1692);

// The tag in front of every record.
struct KvDatTag {
  std::uint32_t Type;    // kKvDatTag...
  std::int32_t Length;   // data bytes behind the tag
  std::int32_t Reserved1;  // 0
  std::int32_t Reserved2;  // 0
};
static_assert(sizeof(KvDatTag) == kKvDatTagSize);

// --- header ----------------------------------------------------------------------

// Every field to its initial value: "KVKV", version 106, "KV" identities,
// "*.DAT", the unset markers, entry i of both tables {i, "CH%02d" of i}, 4
// bytes per value, the reals 1.0, 0.0, 1.0 at 1432..1448, trigger type and
// naming -1; everything else 0. 0 for a null header.
int KvDatHeaderInit(KvDatHeader* header);

// The setters change nothing when they fail (0); a null header fails.
// A non-null name goes into FileName (at most 31 characters); a fileTime other
// than -12345 into FileTime (its low 32 bits) and FileTimeHigh (its high 32
// bits, 0 until 2106); a fileNumber or firstSample of 0 or more into its field.
int KvDatHeaderSetFileInfo(KvDatHeader* header, const char* name, std::int64_t fileTime,
                           int fileNumber, int firstSample);
// Words 0 to 3 of time point k (0..3).
int KvDatHeaderSetTimePoint(KvDatHeader* header, unsigned k, int kind, int sample, int word2,
                            int word3);
// Date of time point k: year 1900..2100, month 1..12, day 1..31.
int KvDatHeaderSetTimePointDate(KvDatHeader* header, unsigned k, int year, int month, int day,
                                int dateSource);
// Time of time point k: hour 0..23, minute 0..59, second 0..59, microsecond
// 0..1000000.
int KvDatHeaderSetTimePointTime(KvDatHeader* header, unsigned k, int hour, int minute, int second,
                                int microsecond, int timeSource);
// Position in whole numbers: latitude and longitude -360..360; altitude any.
int KvDatHeaderSetPosition(KvDatHeader* header, int latitude, int longitude, int altitude,
                           int source);

// Writes the header and the 2400 zero bytes that complete its area at the
// stream's position, then flushes.
int KvDatHeaderWrite(FILE* fp, const KvDatHeader* header);

// --- records -----------------------------------------------------------------------

// Allocates one block of 16 + length bytes: the tag {type, length, 0, 0} and
// the data room behind it (not cleared). Fails for a null out-pointer or a
// length below 1 (out-pointer untouched) and when memory runs out (out-pointer
// null, no message).
int KvDatRecordAlloc(std::uint32_t type, std::int32_t length, void** record);
// Releases a block and nulls the caller's pointer; 0 for a null argument.
int KvDatRecordFree(void** record);
// The block's tag and its data (16 bytes further on); 0 for null arguments.
int KvDatRecordGetTag(const void* record, KvDatTag** tag);
int KvDatRecordGetData(const void* record, void** data);
// Writes a whole block (tag and data) in one write, then flushes; 0 without a
// message for a null stream or record.
int KvDatRecordWrite(FILE* fp, const void* record);
// Writes the tag {type, length, 0, 0} and length bytes of data, then flushes.
// An end record is written with a null data pointer and length 0. A negative
// length, or null data with a length above 0, fails before anything is written.
int KvDatTagDataWrite(FILE* fp, std::uint32_t type, const void* data, std::int32_t length);
