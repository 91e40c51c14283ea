// Code names and device status values: one table per kind of code, each
// ending in the text for codes outside it.
#include "data/kvdat_names.h"

#include <cstring>

namespace {

// Text of code in a table whose last entry stands for every other code; the
// code is taken as unsigned, so negative codes fall on the last entry.
template <std::size_t N>
const char* Lookup(const char* const (&table)[N], int code) {
  unsigned index = static_cast<unsigned>(code);
  // The last entry also serves the code N-1 itself. For example, kGpsNames has 7 entries, so codes
  // 6 and above, and -1 (UINT_MAX once cast), give "Unknown".
  return index < N - 1 ? table[index] : table[N - 1];
}

// A name-code pair, searched by name in ParseName and by code in KvDatAtodModelName.
struct NamedCode {
  const char* name;
  int code;
};

// Model names in the order they are compared.
constexpr NamedCode kModels[] = {
    {"PELK01", KVDAT_MODEL_PELK01}, {"PELK04", KVDAT_MODEL_PELK04}, {"PELK08", KVDAT_MODEL_PELK08},
    {"TARL01", KVDAT_MODEL_TARL01}, {"TARL04", KVDAT_MODEL_TARL04}, {"TARL08", KVDAT_MODEL_TARL08},
};

// GPS parse keys in the order they are compared.
constexpr NamedCode kGpsKeys[] = {
    {"TRIMBLE", KVDAT_GPS_TRIMBLE}, {"ONCORE", KVDAT_GPS_ONCORE}, {"PCTIME", KVDAT_GPS_PCTIME},
    {"GARMIN", KVDAT_GPS_GARMIN},   {"TCXO", KVDAT_GPS_TCXO},
};

constexpr const char* kGpsNames[] = {"none", "Trimble", "Oncore", "PcTime", "Garmin", "TCXO", "Unknown"};
constexpr const char* kPointKinds[] = {"none",
                                       "first point",
                                       "last point",
                                       "first GPS point",
                                       "last GPS point",
                                       "first event",
                                       "last event",
                                       "first user defined point",
                                       "last user defined point",
                                       "unknown"};
constexpr const char* kTimeSources[] = {"none",         "from calculation", "from PC",
                                        "from GPS",     "from user",        "from acq program",
                                        "from GPS + on board counter",      "unknown"};
constexpr const char* kDataFormats[] = {"offset", "signed", "unknown"};
constexpr const char* kTimeFormats[] = {"64 bit integer", "2 long words, Linux timeval", "other",
                                        "unknown"};
constexpr const char* kTimeMethods[] = {"Default time", "Sample rate time", "GPS time",
                                        "GPS+ time",    "PC/NTP time",      "Unknown Time Method"};
constexpr const char* kNamings[] = {"None", "Single", "Sequential", "SequentialHex",
                                    "Time", "StdOut", "YmdHms",     "Unknown"};
constexpr const char* kTriggerTypes[] = {"None", "Threshold", "DigitalLevel", "DigitalEdge", "Unknown"};
constexpr const char* kTriggerLevels[] = {"Low", "High", "Unknown"};
constexpr const char* kTriggerEdges[] = {"Falling", "Rising", "Unknown"};

// The version of this library, returned by KvDatGetVersion; it is separate from the file format's
// kKvDatVersion.
constexpr int kDataLibraryVersion = 102;
// When the raw temperature equals this value, KvDatTemperature reports 999 on both scales.
constexpr int kNoReading = 0xFFFF;

// Matching is exact and case-sensitive, and the first match wins. An unmatched name still returns
// 1 with the unknown code, so 0 only means a null argument.
template <std::size_t N>
int ParseName(const NamedCode (&table)[N], const char* name, int* code, int unknown) {
  if (!name || !code) return 0;
  *code = unknown;
  for (const NamedCode& entry : table) {
    if (std::strcmp(name, entry.name) == 0) {
      *code = entry.code;
      break;
    }
  }
  return 1;
}

// A status of -1 makes every flag -1. Otherwise the single bit is returned: status 24 gives bit 3
// = 1, bit 4 = 1 and bit 2 = 0.
int Flag(int status, int bit) { return status == -1 ? -1 : (status >> bit) & 1; }

}  // namespace

const char* KvDatAtodModelName(int code) {
  // A linear search; the first entry with the code wins.
  for (const NamedCode& entry : kModels)
    if (entry.code == code) return entry.name;
  return "ATOD UNKNOWN";
}

int KvDatAtodNameToModel(const char* name, int* code) { return ParseName(kModels, name, code, 0); }

const char* KvDatGpsModelName(int code) { return Lookup(kGpsNames, code); }

int KvDatGpsNameToModel(const char* name, int* code) { return ParseName(kGpsKeys, name, code, -1); }

const char* KvDatPointKindName(int kind) { return Lookup(kPointKinds, kind); }
const char* KvDatTimeSourceName(int source) { return Lookup(kTimeSources, source); }
const char* KvDatDataFormatName(int format) { return Lookup(kDataFormats, format); }
const char* KvDatTimeFormatName(int format) { return Lookup(kTimeFormats, format); }
const char* KvDatTimeMethodName(int method) { return Lookup(kTimeMethods, method); }
const char* KvDatOutputFileNamingName(int code) { return Lookup(kNamings, code); }
const char* KvDatTriggerTypeName(int code) { return Lookup(kTriggerTypes, code); }
const char* KvDatTriggerLevelName(int level) { return Lookup(kTriggerLevels, level); }
const char* KvDatTriggerEdgeName(int edge) { return Lookup(kTriggerEdges, edge); }

int KvDatDriverNameToIndex(const char* name, int* index) {
  if (!name) return 0;
  static constexpr char kPrefix[] = "KvTarlok";
  constexpr std::size_t kPrefixLength = sizeof(kPrefix) - 1;
  // Only the prefix followed by exactly one digit is accepted: "KvTarlok3" gives 3, while
  // "KvTarlok12" or "KvTarlok" fail with index -1. The byte after the digit is read only after
  // that digit matched, so the read never passes the terminator.
  if (std::strncmp(name, kPrefix, kPrefixLength) == 0 && name[kPrefixLength] >= '0' &&
      name[kPrefixLength] <= '9' && name[kPrefixLength + 1] == '\0') {
    if (index) *index = name[kPrefixLength] - '0';
    return 1;
  }
  if (index) *index = -1;
  return 0;
}

// The argument is ignored; every driver name gives the same model.
int KvTarlokModelFromDriver(const char* /*driverName*/) { return KVDAT_MODEL_TARL04; }

void KvDatTemperature(int raw, double* degC, double* degF) {
  double c = 999.0;
  double f = 999.0;
  if (raw != kNoReading) {
    // Each count is 1/256 degree: raw 6400 gives 25.0 °C. Fahrenheit adds 0.5 before truncating,
    // then adds 32: 25 × 1.8 + 0.5 = 45.5 truncates to 45, giving 77.
    c = raw * 0.00390625;
    f = static_cast<double>(static_cast<long long>(c * 1.8 + 0.5)) + 32.0;
  }
  if (degC) *degC = c;
  if (degF) *degF = f;
}

// Each output is optional. The return value repeats the OV flag (bit 3); EM is bit 2 and PF bit 4.
int KvDatDramFlags(int status, int* EM, int* PF, int* OV) {
  if (EM) *EM = Flag(status, 2);
  if (PF) *PF = Flag(status, 4);
  if (OV) *OV = Flag(status, 3);
  return Flag(status, 3);
}

int KvDatDramFlagEM(int status) { return Flag(status, 2); }
int KvDatDramFlagPF(int status) { return Flag(status, 4); }
int KvDatDramFlagOV(int status) { return Flag(status, 3); }

int KvDatBitTest(int value, int bit) {
  // Masking the bit to 0–31 keeps the shift defined, so bit 33 tests bit 1. The unsigned cast lets
  // negative values shift without sign extension.
  return static_cast<int>((static_cast<unsigned>(value) >> (static_cast<unsigned>(bit) & 31u)) & 1u);
}

int KvDatGetVersion(int* out) {
  if (out) *out = kDataLibraryVersion;
  return kDataLibraryVersion;
}

// The stream is read through the next newline. The result is '\n', or EOF at the end of the stream
// or for a null stream.
int KvDatSkipLine(FILE* fp) {
  if (!fp) return EOF;
  int c;
  do {
    c = std::fgetc(fp);
  } while (c != '\n' && c != EOF);
  return c;
}
