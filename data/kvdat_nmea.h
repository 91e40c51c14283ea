// NMEA sentence parsing and GPS time and position.
//
// The board forwards the GPS receiver's NMEA 0183 sentences grouped per PPS
// event. This module knows what the sentences mean: which IDs each GPS model
// sends, the checksum of a sentence the system builds itself, the split of a
// sentence into checked fields, which sentence supplies date, time, position,
// altitude and satellite count (and with what priority), and the extraction of
// those quantities from one event's sentences, preferring sentences that
// report a valid fix, with the time rounded to the whole second.
//
// Failures are described in KvTarlokMessageText (data/kvdat_acqrun.h).
#pragma once

#include <cstdint>

// Room of one sentence: 82 characters of NMEA text and the terminator.
inline constexpr int kNmeaLineSize = 83;
// Fields of a split sentence, and the room of each (13 characters + end).
inline constexpr int kNmeaMaxFields = 22;
inline constexpr int kNmeaFieldSize = 14;
// Entries of the expected-sentence list, not counting its end marker.
inline constexpr int kNmeaListSize = 7;
// Source number of a quantity that no sentence supplied.
inline constexpr int kNmeaNoSource = 10;
// Priority of a quantity that a sentence does not supply.
inline constexpr int kNmeaNoPriority = 99;

// IDs of the sentences the open board's GPS model sends, in order, ended by a
// null entry. Empty until the first selection. Read by the sentence reader.
extern const char* NmeaSentenceList[kNmeaListSize + 1];

// One split sentence.
struct NmeaFieldsStruct {
  int32_t Nfields;       // completed fields (ended by a separator); set on success only
  int32_t ChecksumRead;  // checksum value read from the sentence
  char Field[kNmeaMaxFields][kNmeaFieldSize];  // field 0 is the sentence ID without "$"
};

// What one known sentence supplies. A priority is lower for better sources;
// kNmeaNoPriority (with field 0) means the sentence does not supply it.
struct NmeaSentenceInfo {
  int Id;  // the number reported as a quantity's source
  const char* Name;
  int StatusPriority, StatusField;
  char StatusChar;  // the status field's first character for a valid fix
  int DatePriority, DateField, DateKind;  // kind 1: ddmmyy; kind 3: day, month, year fields
  int TimePriority, TimeField;
  int PositionPriority, PositionField;
  int AltitudePriority, AltitudeField;
  int SatPriority, SatField;
};

// The NMEA information of one PPS event.
struct TarlokNmeaInfoStruct {
  int32_t Satellites;
  int32_t Year, Month, Day, Hour, Minute, Second, Microsecond;  // UTC
  double Time;                 // the same instant in seconds since 1970
  double Latitude, Longitude;  // ddmm.mmmm and dddmm.mmmm; south and west negative
  double Altitude;             // metres
  int32_t DateSource, TimeSource, SatSource, PositionSource, AltitudeSource;
  int32_t DateValid, TimeValid, SatValid, PositionValid, AltitudeValid;
  int32_t TimeConverted;  // 1 when date and time converted into Time
};

// Replaces NmeaSentenceList by the list of the GPS model code. Always 1.
int KvDatNmeaSelectSentences(int gpsModel);
// Stores the open board's GPS model code in the run state.
void KvTarlokSetGpsModel(int gpsModel);

// Writes the checksum of a sentence that is complete but for its two checksum
// characters: the XOR of the characters after "$" up to "*" (at most 79)
// goes, as two upper-case hex digits, over the two characters after "*".
// *checksum (may be null) receives 0, then the XOR when one was computed.
// 1 when written; 0 (sentence unchanged) for a null sentence, one that does
// not start with "$", one without "*" in its first 79 characters, or one that
// ends before two characters after "*".
int KvDatNmeaChecksum(char* sentence, int* checksum);

// Splits one sentence into fields and tests its checksum (the XOR of every
// character between "$" and the last "*" against the hex value of the last
// completed field). 1 on success; 0 with the reason in KvTarlokMessageText.
int KvDatNmeaParse(const char* text, NmeaFieldsStruct* out);

// Looks a sentence ID up in the sentence-information table. *row (may be
// null) receives the row or null. 1 found, 0 unknown.
int KvDatNmeaSentenceInfo(const char* id, const NmeaSentenceInfo** row);

// Field readers of a split sentence; field is the index of the first field
// read. 1 when every field needed reads; 0 otherwise (outputs untouched) and
// for null pointers or a field index out of the split's range. A date is
// ddmmyy (kind 1, exactly six digits) or the day, month and year fields (kind
// 3, two, two and four digits), day 1..31 and month 1..12; a time is hhmmss
// (hour 0..23, minute 0..59, second 0..60), then nothing or '.' and digits.
// A sign, a letter, a blank or a digit too few or too many does not read.
int KvDatNmeaDate(const NmeaFieldsStruct* fields, int kind, int field, int* year, int* month,
                  int* day);
int KvDatNmeaUtcTime(const NmeaFieldsStruct* fields, int field, int* hour, int* minute, int* second,
                     int* microsecond);
int KvDatNmeaLatLon(const NmeaFieldsStruct* fields, int field, double* latitude, double* longitude);
int KvDatNmeaAltitude(const NmeaFieldsStruct* fields, int field, double* altitude);
// For sentence id 4 (GPGSA) counts the twelve fields from field that read as
// integers (*count always written, 1 when at least one); otherwise reads the
// field as the count.
int KvDatNmeaSatellites(const NmeaFieldsStruct* fields, int sentenceId, int field, int* count);

// value = high x 10000 + middle x 100 + low. Always 1; null outputs skipped.
int KvDatSplitDecimal(int value, int* high, int* middle, int* low);
int KvDatJoinDecimal(int high, int middle, int low, int* value);

// Rounds a time to the nearest whole second (500000 us and less round down),
// carrying into minute, hour and, at 23:59:59, the date. 1 on success; 0 for a
// null microsecond, a null field the step needs, or a failed date carry.
int KvDatRoundToSecond(int* year, int* month, int* day, int* hour, int* minute, int* second,
                       int* microsecond);

// Picks date, time, position, altitude and satellite count from one PPS
// event's sentences (lines of kNmeaLineSize characters). A quantity is read
// only when one of its value or source outputs is given; every output may be
// null. 0 for null lines or a count of 0, before any output is written; else 1.
int KvDatRequestNmeaInfo2(const char lines[][kNmeaLineSize], int count, int* year, int* month,
                          int* day, int* dateSource, int* dateValid, int* hour, int* minute,
                          int* second, int* microsecond, int* timeSource, int* timeValid,
                          double* latitude, double* longitude, int* positionSource,
                          int* positionValid, double* altitude, int* altitudeSource,
                          int* altitudeValid, int* satellites, int* satelliteSource,
                          int* satelliteValid);

// Fills info from one event's sentences and converts its date and time into
// seconds. 1 when the time converted and date and time are both valid; 0
// otherwise, with the reason in KvTarlokMessageText (info keeps what was filled).
int ExtractNmeaInfo(const char lines[][kNmeaLineSize], int count, TarlokNmeaInfoStruct* info);

// Every integer field 0, the four doubles the unset marker -12345.0. 0 for null.
int KvDatNmeaInfoInit(TarlokNmeaInfoStruct* info);
