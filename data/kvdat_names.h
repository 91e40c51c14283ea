// Code names and device status values.
//
// Models, GPS receivers, time points, naming schemes and trigger settings are
// kept as small integer codes in the settings, the data-file header and on the
// wire to the board. This module fixes their texts (and the reverse lookup
// where the system parses a name), and converts the board's status values:
// the equipment block's temperature, the DramFlags bits and a bit test.
// Every function is a pure lookup without state; the texts returned are
// constants of the library.
#pragma once

#include <cstdio>

// Digitizer model codes: number of analog channels, plus 16 for the USB models.
enum KvDatModelCode {
  KVDAT_MODEL_PELK01 = 1,
  KVDAT_MODEL_PELK04 = 4,
  KVDAT_MODEL_PELK08 = 8,
  KVDAT_MODEL_TARL01 = 17,
  KVDAT_MODEL_TARL04 = 20,
  KVDAT_MODEL_TARL08 = 24,
};

// GPS model codes.
enum KvDatGpsCode {
  KVDAT_GPS_NONE = 0,
  KVDAT_GPS_TRIMBLE = 1,
  KVDAT_GPS_ONCORE = 2,
  KVDAT_GPS_PCTIME = 3,
  KVDAT_GPS_GARMIN = 4,
  KVDAT_GPS_TCXO = 5,
};

// Name of a model code; "ATOD UNKNOWN" for any other code.
const char* KvDatAtodModelName(int code);
// Exact, case-sensitive lookup of a model name: *code = its code, 0 for an
// unknown name; 1. 0 (and *code untouched) when either pointer is null.
int KvDatAtodNameToModel(const char* name, int* code);
// Name shown for a GPS model code; "Unknown" for 6 and any other code.
const char* KvDatGpsModelName(int code);
// Exact, case-sensitive lookup of a GPS key ("TRIMBLE", "ONCORE", "PCTIME",
// "GARMIN", "TCXO"): *code = its code, -1 for an unknown key; 1. 0 when either
// pointer is null.
int KvDatGpsNameToModel(const char* name, int* code);

// Names of the codes of the data-file header and of the settings. A code is
// taken as unsigned, so a negative one gives the table's last text.
const char* KvDatPointKindName(int kind);
const char* KvDatTimeSourceName(int source);
const char* KvDatDataFormatName(int format);
const char* KvDatTimeFormatName(int format);
const char* KvDatTimeMethodName(int method);
const char* KvDatOutputFileNamingName(int code);
const char* KvDatTriggerTypeName(int code);
const char* KvDatTriggerLevelName(int level);
const char* KvDatTriggerEdgeName(int edge);

// 1 with *index = the digit when name is exactly "KvTarlok" and one decimal
// digit; otherwise 0 with *index = -1. A null name gives 0 and leaves *index;
// a null index is not written.
int KvDatDriverNameToIndex(const char* name, int* index);
// The model assumed for a board found by its driver name: always 20 (TARL04).
int KvTarlokModelFromDriver(const char* driverName);

// Board temperature from the equipment block's raw value (1/256 degree
// Celsius; 0xFFFF means no reading, giving 999.0 in both outputs). degF is in
// whole degrees, rounded half up. Either output may be null.
void KvDatTemperature(int raw, double* degC, double* degF);

// Flags of a DramFlags status byte: EM = bit 2, OV = bit 3, PF = bit 4 (0 or
// 1 each). Status -1 (not known) gives -1 everywhere. Each output may be null.
// Result: OV.
int KvDatDramFlags(int status, int* EM, int* PF, int* OV);
int KvDatDramFlagEM(int status);
int KvDatDramFlagPF(int status);
int KvDatDramFlagOV(int status);

// 1 when bit (bit AND 31) of value is set, else 0.
int KvDatBitTest(int value, int bit);
// The data library's version, 102, also stored in *out when given.
int KvDatGetVersion(int* out);
// Reads characters up to a newline or the end of the file; gives the last
// value read (the newline or EOF). EOF for a null stream.
int KvDatSkipLine(FILE* fp);
