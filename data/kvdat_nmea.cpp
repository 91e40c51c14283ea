// NMEA sentence parsing and GPS time and position.
//
// A sentence is split into at most 22 fields of at most 13 characters and its
// checksum tested; a table says which known sentence supplies which quantity
// in which field. Date and time fields read only when they hold exactly the
// digits they claim, in range (a damaged field gives no date or time, never a
// wrong one), and the microsecond of a time comes from its digits, so that
// "000019.002" is exactly 2000 us rather than whatever binary arithmetic makes
// of it. The other readers scan like the standard conversions ("%d", "%lf",
// "%c") but refuse numbers out of range instead of overflowing.
#include "data/kvdat_nmea.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "data/data_internal.h"
#include "data/kvdat_acqrun.h"
#include "data/kvdat_names.h"
#include "data/kvdat_time.h"

const char* NmeaSentenceList[kNmeaListSize + 1] = {};

namespace {

constexpr int kUnsetMarker = -12345;

// Sentence id numbers.
constexpr int kIdGpzda = 0;
constexpr int kIdGpgga = 1;
constexpr int kIdGpgll = 2;
constexpr int kIdGpvtg = 3;
constexpr int kIdGpgsa = 4;
constexpr int kIdGpgsv = 5;
constexpr int kIdGprmc = 6;

constexpr int kNo = kNmeaNoPriority;

// Which sentence supplies what. Columns: id, name; status priority, field,
// character; date priority, field, kind; time priority, field; position
// priority, field; altitude priority, field; satellites priority, field.
constexpr NmeaSentenceInfo kSentenceInfo[] = {
    // $GPRMC,hhmmss.ss,A,llll.ll,a,yyyyy.yy,a,x.x,x.x,ddmmyy,x.x,a*hh
    {kIdGprmc, "GPRMC", 1, 2, 'A', 1, 9, 1, 1, 1, 2, 3, kNo, 0, kNo, 0},
    // $GPZDA,hhmmss.ss,dd,mm,yyyy,xx,xx*hh
    {kIdGpzda, "GPZDA", kNo, 0, '\0', 2, 2, 3, 2, 1, kNo, 0, kNo, 0, kNo, 0},
    // $GPGGA,hhmmss.ss,llll.ll,a,yyyyy.yy,a,q,nn,x.x,x.x,M,x.x,M,x.x,xxxx*hh
    {kIdGpgga, "GPGGA", 1, 6, '1', kNo, 0, 0, 3, 1, 1, 2, 1, 9, 1, 7},
    // $GPGLL,llll.ll,a,yyyyy.yy,a,hhmmss.ss,A*hh
    {kIdGpgll, "GPGLL", 1, 6, 'A', kNo, 0, 0, 4, 5, 3, 1, kNo, 0, kNo, 0},
    {kIdGpvtg, "GPVTG", kNo, 0, '\0', kNo, 0, 0, kNo, 0, kNo, 0, kNo, 0, kNo, 0},
    // $GPGSA,a,x,xx,xx,xx,xx,xx,xx,xx,xx,xx,xx,xx,xx,x.x,x.x,x.x*hh
    {kIdGpgsa, "GPGSA", kNo, 0, '\0', kNo, 0, 0, kNo, 0, kNo, 0, kNo, 0, 2, 3},
    {kIdGpgsv, "GPGSV", kNo, 0, '\0', kNo, 0, 0, kNo, 0, kNo, 0, kNo, 0, kNo, 0},
    {-1, nullptr, kNo, 0, '\0', kNo, 0, 0, kNo, 0, kNo, 0, kNo, 0, kNo, 0},
};

const char* const kTrimbleList[] = {"GPZDA", "GPGGA", "GPGLL", "GPVTG", "GPGSA", "GPGSV", "GPRMC"};
const char* const kOncoreList[] = {"GPGGA", "GPGLL", "GPGSA", "GPGSV", "GPRMC", "GPVTG", "GPZDA"};
const char* const kZdaOnlyList[] = {"GPZDA"};
const char* const kDefaultList[] = {"GPRMC", "GPGGA", "GPGSA", "GPGSV", "GPGLL", "GPVTG"};

template <std::size_t Count>
void SelectList(const char* const (&list)[Count]) {
  static_assert(Count <= kNmeaListSize);
  for (int i = 0; i <= kNmeaListSize; ++i)
    NmeaSentenceList[i] = i < static_cast<int>(Count) ? list[i] : nullptr;
}

int HexDigit(int value) { return "0123456789ABCDEF"[value & 0xF]; }

// ---- field scanning ---------------------------------------------------------

// "%d": optional blanks and sign, then digits; false when nothing reads or
// the number does not fit an int.
bool ScanInt(const char* text, int* value) {
  errno = 0;
  char* stop = nullptr;
  long v = std::strtol(text, &stop, 10);
  if (stop == text || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

// Exactly count decimal digits starting at text (no sign, no blank): their
// value.
bool ScanDigits(const char* text, int count, int* value) {
  int v = 0;
  for (int i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *value = v;
  return true;
}

// A whole field of exactly count digits, its value within lo..hi.
bool ScanNumberField(const char* text, int count, int lo, int hi, int* value) {
  int v = 0;
  if (std::strlen(text) != static_cast<std::size_t>(count) || !ScanDigits(text, count, &v) ||
      v < lo || v > hi)
    return false;
  *value = v;
  return true;
}

bool DayAndMonthInRange(int day, int month) {
  return day >= 1 && day <= 31 && month >= 1 && month <= 12;
}

// "%lf".
bool ScanDouble(const char* text, double* value) {
  char* stop = nullptr;
  double v = std::strtod(text, &stop);
  if (stop == text) return false;
  *value = v;
  return true;
}

// "%c": the field's first character; an empty field does not read.
bool ScanChar(const char* text, char* value) {
  if (text[0] == '\0') return false;
  *value = text[0];
  return true;
}

bool FieldInRange(const NmeaFieldsStruct* fields, int first, int count) {
  return fields && first >= 0 && count >= 1 && first <= kNmeaMaxFields - count;
}

// ---- extraction state -------------------------------------------------------

// Best priorities so far of one quantity: among sentences with a valid fix,
// and among all.
struct Pick {
  bool wanted = false;
  int bestValid = kNmeaNoPriority;
  int best = kNmeaNoPriority;
  int source = kNmeaNoSource;
  int valid = 0;

  // Whether a value read from a sentence of this priority replaces the one
  // kept; updates the bookkeeping when it does.
  bool Take(int priority, bool fromValid, int id) {
    if (fromValid) {
      bestValid = best = priority;
      valid = 1;
    } else {
      if (bestValid != kNmeaNoPriority || priority >= best) return false;
      best = priority;
    }
    source = id;
    return true;
  }
  bool Worth(int priority) const { return wanted && priority < bestValid; }
};

template <typename T>
void Put(T* out, T value) {
  if (out) *out = value;
}

}  // namespace

int KvDatNmeaSelectSentences(int gpsModel) {
  switch (gpsModel) {
    case KVDAT_GPS_TRIMBLE:
      SelectList(kTrimbleList);
      break;
    case KVDAT_GPS_ONCORE:
      SelectList(kOncoreList);
      break;
    case KVDAT_GPS_PCTIME:
    case KVDAT_GPS_TCXO:
      SelectList(kZdaOnlyList);
      break;
    default:
      SelectList(kDefaultList);
      break;
  }
  return 1;
}

void KvTarlokSetGpsModel(int gpsModel) { KvTarlokAcqRun.GpsModel = gpsModel; }

int KvDatNmeaChecksum(char* sentence, int* checksum) {
  Put(checksum, 0);
  if (!sentence || sentence[0] != '$') return 0;
  unsigned char sum = 0;
  int i = 1;
  for (; i <= 79; ++i) {
    const unsigned char c = static_cast<unsigned char>(sentence[i]);
    if (c == '*' || c == '\n' || c == '\0') break;
    sum ^= c;
  }
  Put(checksum, static_cast<int>(sum));
  // Only over two characters that are there: a sentence that ends at or just
  // after "*" has no room, and one without "*" has no place for the digits.
  if (i > 79 || sentence[i] != '*' || sentence[i + 1] == '\0' || sentence[i + 2] == '\0') return 0;
  sentence[i + 1] = static_cast<char>(HexDigit(sum >> 4));
  sentence[i + 2] = static_cast<char>(HexDigit(sum));
  return 1;
}

int KvDatNmeaParse(const char* text, NmeaFieldsStruct* out) {
  KvTarlokMessageSet(nullptr);
  if (!text || !out) {
    KvTarlokMessageSet("No input NMEA string given.");
    return 0;
  }
  if (text[0] != '$') {
    KvTarlokMessageSet("NMEA string must start with $.");
    return 0;
  }
  out->Nfields = 0;
  out->ChecksumRead = 0;
  std::memset(out->Field, 0, sizeof out->Field);

  int index = 0;           // field in progress
  int length = 0;          // its characters so far
  int lastCompleted = -1;  // the field ended by the last separator
  unsigned char running = 0;
  unsigned char computed = 0;
  for (const char* p = text + 1; *p != '\0' && *p != '\n'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == ',' || c == '*' || c == '\r') {
      if (c == '*') computed = running;
      else running ^= c;
      lastCompleted = index;
      ++index;
      length = 0;
      if (index >= kNmeaMaxFields) {
        KvTarlokMessageFormat("Too many fields in NMEA string (%d >= %d).", index, kNmeaMaxFields);
        return 0;
      }
    } else if (c == '$') {
      KvTarlokMessageSet("Found extra $ in NMEA string.");
      return 0;
    } else {
      if (length + 1 >= kNmeaFieldSize) {
        KvTarlokMessageFormat("Too many characters in NMEA field %d (%d >= %d).", index, length + 1,
                              kNmeaFieldSize);
        return 0;
      }
      out->Field[index][length++] = static_cast<char>(c);
      running ^= c;
    }
  }

  // The checksum is the hex value of the last completed field. A text with no
  // completed field has none, and a value beyond 32 bits cannot match.
  unsigned long read = 0;
  bool mismatch = lastCompleted < 0;
  if (lastCompleted >= 0) {
    const char* field = out->Field[lastCompleted];
    char* stop = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(field, &stop, 16);
    if (stop != field) {
      if (errno == ERANGE || v > 0xFFFFFFFFul) mismatch = true;
      else read = v;
    }
  }
  out->ChecksumRead = static_cast<int32_t>(static_cast<uint32_t>(read));
  if (mismatch || read != computed) {
    KvTarlokMessageFormat("Invalid checksum in NMEA string (computed 0x%X, read 0x%X).",
                          static_cast<unsigned>(computed), static_cast<unsigned>(read));
    return 0;
  }
  out->Nfields = index;
  return 1;
}

int KvDatNmeaSentenceInfo(const char* id, const NmeaSentenceInfo** row) {
  Put(row, static_cast<const NmeaSentenceInfo*>(nullptr));
  if (!id) return 0;
  for (const NmeaSentenceInfo& r : kSentenceInfo) {
    if (!r.Name) break;
    if (std::strcmp(id, r.Name) == 0) {
      Put(row, &r);
      return 1;
    }
  }
  return 0;
}

int KvDatNmeaDate(const NmeaFieldsStruct* fields, int kind, int field, int* year, int* month,
                  int* day) {
  if (!year || !month || !day) return 0;
  // A date reads only when every field is the digits it claims to be, in
  // range: a damaged field read "as an integer" would be a date years off.
  if (kind == 1) {
    const char* ddmmyy = FieldInRange(fields, field, 1) ? fields->Field[field] : nullptr;
    int d = 0, m = 0, yy = 0;
    if (!ddmmyy || std::strlen(ddmmyy) != 6 || !ScanDigits(ddmmyy, 2, &d) ||
        !ScanDigits(ddmmyy + 2, 2, &m) || !ScanDigits(ddmmyy + 4, 2, &yy) ||
        !DayAndMonthInRange(d, m))
      return 0;
    *day = d;
    *month = m;
    *year = 2000 + yy;
    return 1;
  }
  if (kind == 3) {
    int d = 0, m = 0, y = 0;
    if (!FieldInRange(fields, field, 3) || !ScanNumberField(fields->Field[field], 2, 1, 31, &d) ||
        !ScanNumberField(fields->Field[field + 1], 2, 1, 12, &m) ||
        !ScanNumberField(fields->Field[field + 2], 4, 0, 9999, &y))
      return 0;
    *day = d;
    *month = m;
    *year = y;
    return 1;
  }
  return 0;
}

int KvDatNmeaUtcTime(const NmeaFieldsStruct* fields, int field, int* hour, int* minute, int* second,
                     int* microsecond) {
  if (!hour || !minute || !second || !microsecond || !FieldInRange(fields, field, 1)) return 0;
  // hhmmss, then nothing or '.' and digits only.
  const char* text = fields->Field[field];
  int h = 0, mi = 0, s = 0;
  if (!ScanDigits(text, 2, &h) || !ScanDigits(text + 2, 2, &mi) || !ScanDigits(text + 4, 2, &s) ||
      h > 23 || mi > 59 || s > 60)
    return 0;
  const char* rest = text + 6;
  if (*rest != '\0' && *rest != '.') return 0;
  // The fraction's digits, up to six, padded: exact where (x - v) x 1e6 in
  // binary falls one short.
  int micro = 0;
  if (*rest == '.') {
    int scale = 100000;
    for (const char* p = rest + 1; *p; ++p, scale /= 10) {
      if (*p < '0' || *p > '9') return 0;
      if (scale > 0) micro += (*p - '0') * scale;
    }
  }
  *hour = h;
  *minute = mi;
  *second = s;
  *microsecond = micro;
  return 1;
}

int KvDatNmeaLatLon(const NmeaFieldsStruct* fields, int field, double* latitude, double* longitude) {
  if (!latitude || !longitude || !FieldInRange(fields, field, 4)) return 0;
  double lat = 0, lon = 0;
  char ns = 0, ew = 0;
  if (!ScanDouble(fields->Field[field], &lat) || !ScanChar(fields->Field[field + 1], &ns) ||
      !ScanDouble(fields->Field[field + 2], &lon) || !ScanChar(fields->Field[field + 3], &ew))
    return 0;
  if (ns == 'S') lat = -lat;
  else if (ns != 'N') return 0;
  if (ew == 'W') lon = -lon;
  else if (ew != 'E') return 0;
  *latitude = lat;
  *longitude = lon;
  return 1;
}

int KvDatNmeaAltitude(const NmeaFieldsStruct* fields, int field, double* altitude) {
  if (!altitude || !FieldInRange(fields, field, 2)) return 0;
  double value = 0;
  char unit = 0;
  if (!ScanDouble(fields->Field[field], &value) || !ScanChar(fields->Field[field + 1], &unit) ||
      unit != 'M')
    return 0;
  *altitude = value;
  return 1;
}

int KvDatNmeaSatellites(const NmeaFieldsStruct* fields, int sentenceId, int field, int* count) {
  if (!count || !FieldInRange(fields, field, 1)) return 0;
  if (sentenceId == kIdGpgsa) {
    int n = 0;
    for (int i = field; i < field + 12 && i < kNmeaMaxFields; ++i) {
      int prn = 0;
      if (ScanInt(fields->Field[i], &prn)) ++n;
    }
    *count = n;
    return n > 0 ? 1 : 0;
  }
  int n = 0;
  if (!ScanInt(fields->Field[field], &n)) return 0;
  *count = n;
  return 1;
}

int KvDatSplitDecimal(int value, int* high, int* middle, int* low) {
  Put(high, value / 10000);
  Put(middle, (value % 10000) / 100);
  Put(low, value % 100);
  return 1;
}

int KvDatJoinDecimal(int high, int middle, int low, int* value) {
  const long long v = static_cast<long long>(high) * 10000 + static_cast<long long>(middle) * 100 + low;
  Put(value, static_cast<int>(v));
  return 1;
}

int KvDatRoundToSecond(int* year, int* month, int* day, int* hour, int* minute, int* second,
                       int* microsecond) {
  if (!microsecond) return 0;
  if (*microsecond <= 500000) {
    *microsecond = 0;
    return 1;
  }
  if (!second) return 0;
  if (*second < 59) {
    ++*second;
    *microsecond = 0;
    return 1;
  }
  if (!minute) return 0;
  if (*minute < 59) {
    ++*minute;
    *second -= 59;
    *microsecond = 0;
    return 1;
  }
  if (!hour) return 0;
  if (*hour < 23) {
    ++*hour;
    *minute -= 59;
    *second -= 59;
    *microsecond = 0;
    return 1;
  }
  // 23:59:59 and later: the next second is on the next day.
  const bool haveDate = year && month && day;
  double seconds = 0;
  if (!KvDatUtcToSeconds(haveDate ? *year : 1970, haveDate ? *month : 1, haveDate ? *day : 1,
                         *hour, *minute, *second, 0, &seconds))
    return 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, us = 0;
  if (!KvDatSecondsToUtc(seconds + 1.0, &y, &mo, &d, &h, &mi, &s, &us) || us != 0) return 0;
  Put(year, y);
  Put(month, mo);
  Put(day, d);
  *hour = h;
  *minute = mi;
  *second = s;
  *microsecond = 0;
  return 1;
}

int KvDatRequestNmeaInfo2(const char lines[][kNmeaLineSize], int count, int* year, int* month,
                          int* day, int* dateSource, int* dateValid, int* hour, int* minute,
                          int* second, int* microsecond, int* timeSource, int* timeValid,
                          double* latitude, double* longitude, int* positionSource,
                          int* positionValid, double* altitude, int* altitudeSource,
                          int* altitudeValid, int* satellites, int* satelliteSource,
                          int* satelliteValid) {
  if (!lines || count == 0) return 0;

  Pick date, time, position, height, sats;
  date.wanted = year || month || day || dateSource;
  time.wanted = hour || minute || second || microsecond || timeSource;
  position.wanted = latitude || longitude || positionSource;
  height.wanted = altitude || altitudeSource;
  sats.wanted = satellites || satelliteSource;

  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, us = 0, n = 0;
  double lat = 0.0, lon = 0.0, alt = 0.0;

  for (int i = 0; i < count; ++i) {
    // A slot need not be terminated: parse a terminated copy.
    char line[kNmeaLineSize + 1];
    const std::size_t length = strnlen(lines[i], kNmeaLineSize);
    std::memcpy(line, lines[i], length);
    line[length] = '\0';

    NmeaFieldsStruct f;
    const NmeaSentenceInfo* row = nullptr;
    if (!KvDatNmeaParse(line, &f) || !KvDatNmeaSentenceInfo(f.Field[0], &row)) continue;

    bool valid = true;
    if (row->StatusPriority != kNmeaNoPriority) {
      const char status = f.Field[row->StatusField][0];
      valid = status != '\0' &&
              (status == row->StatusChar || (row->Id == kIdGpgga && status == '2'));
    }

    // Each reader writes temporaries: a value is kept only once it is known
    // to beat the one already taken.
    if (date.Worth(row->DatePriority)) {
      int ty, tm, td;
      if (KvDatNmeaDate(&f, row->DateKind, row->DateField, &ty, &tm, &td) &&
          date.Take(row->DatePriority, valid, row->Id)) {
        y = ty;
        mo = tm;
        d = td;
      }
    }
    if (time.Worth(row->TimePriority)) {
      int th, tmi, ts, tus;
      if (KvDatNmeaUtcTime(&f, row->TimeField, &th, &tmi, &ts, &tus) &&
          time.Take(row->TimePriority, valid, row->Id)) {
        h = th;
        mi = tmi;
        s = ts;
        us = tus;
      }
    }
    if (position.Worth(row->PositionPriority)) {
      double tlat, tlon;
      if (KvDatNmeaLatLon(&f, row->PositionField, &tlat, &tlon) &&
          position.Take(row->PositionPriority, valid, row->Id)) {
        lat = tlat;
        lon = tlon;
      }
    }
    if (height.Worth(row->AltitudePriority)) {
      double talt;
      if (KvDatNmeaAltitude(&f, row->AltitudeField, &talt) &&
          height.Take(row->AltitudePriority, valid, row->Id))
        alt = talt;
    }
    if (sats.Worth(row->SatPriority)) {
      int tn;
      if (KvDatNmeaSatellites(&f, row->Id, row->SatField, &tn) &&
          sats.Take(row->SatPriority, valid, row->Id))
        n = tn;
    }
  }

  // Receivers of a PC-kept or oscillator time report it as it is; the others
  // give the second that the PPS marks.
  const int model = KvTarlokAcqRun.GpsModel;
  if (time.wanted && model != KVDAT_GPS_PCTIME && model != KVDAT_GPS_TCXO)
    KvDatRoundToSecond(&y, &mo, &d, &h, &mi, &s, &us);

  Put(year, y);
  Put(month, mo);
  Put(day, d);
  Put(dateSource, date.source);
  Put(dateValid, date.valid);
  Put(hour, h);
  Put(minute, mi);
  Put(second, s);
  Put(microsecond, us);
  Put(timeSource, time.source);
  Put(timeValid, time.valid);
  Put(latitude, lat);
  Put(longitude, lon);
  Put(positionSource, position.source);
  Put(positionValid, position.valid);
  Put(altitude, alt);
  Put(altitudeSource, height.source);
  Put(altitudeValid, height.valid);
  Put(satellites, n);
  Put(satelliteSource, sats.source);
  Put(satelliteValid, sats.valid);
  return 1;
}

int ExtractNmeaInfo(const char lines[][kNmeaLineSize], int count, TarlokNmeaInfoStruct* info) {
  if (!lines || count < 0 || !info) {
    KvTarlokMessageSet("ExtractNmeaInfo had invalid inputs\n");
    return 0;
  }
  if (!KvDatRequestNmeaInfo2(lines, count, &info->Year, &info->Month, &info->Day, &info->DateSource,
                             &info->DateValid, &info->Hour, &info->Minute, &info->Second,
                             &info->Microsecond, &info->TimeSource, &info->TimeValid,
                             &info->Latitude, &info->Longitude, &info->PositionSource,
                             &info->PositionValid, &info->Altitude, &info->AltitudeSource,
                             &info->AltitudeValid, &info->Satellites, &info->SatSource,
                             &info->SatValid)) {
    KvTarlokMessageSet("KvDatRequestNmeaInfo2 failed\n");
    return 0;
  }
  info->TimeConverted = KvDatUtcToSeconds(info->Year, info->Month, info->Day, info->Hour,
                                          info->Minute, info->Second, info->Microsecond, &info->Time);
  if (info->TimeConverted == 1 && info->DateValid == 1 && info->TimeValid == 1) return 1;
  KvTarlokMessageFormat(
      "Time/date not valid or output... %04d/%02d/%02d %02d:%02d:%02d.%06d \n", info->Year,
      info->Month, info->Day, info->Hour, info->Minute, info->Second, info->Microsecond);
  return 0;
}

int KvDatNmeaInfoInit(TarlokNmeaInfoStruct* info) {
  if (!info) return 0;
  *info = TarlokNmeaInfoStruct{};
  info->Time = kUnsetMarker;
  info->Latitude = kUnsetMarker;
  info->Longitude = kUnsetMarker;
  info->Altitude = kUnsetMarker;
  return 1;
}
