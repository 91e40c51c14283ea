// KvDatNmeaParse and the NMEA extraction on arbitrary text: each line is
// split into fields, and the first seven, as one PPS event's sentence slots
// (cut at 83 characters, so a slot need not be terminated), go through the
// extraction.
//
// Input: the GPS model byte (the time is rounded to the second unless the
// model keeps the PC's or an oscillator's time), a byte that chooses the
// quantities of a second, partial extraction (bit 0 date, 1 time, 2 position,
// 3 altitude, 4 satellites) and a field number for the field readers, then
// the text, cut into lines after each LF.
//
// Besides surviving: a sentence that parses has terminated fields, and one
// with a single '*' and two upper-case hex digits before its CR keeps exactly
// its checksum when the checksum is built again; the field readers give only
// values in range; a successful extraction has a valid date and time in
// range, converted; and asking for fewer quantities gives the same values for
// those asked for.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "data/kvdat_acqrun.h"
#include "data/kvdat_nmea.h"
#include "fuzz/fuzz_input.h"

namespace {

using tarlok_fuzz::Input;

bool UpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

void CheckMessageText() {
  TARLOK_FUZZ_CHECK(std::memchr(KvTarlokMessageText(), '\0', kKvTarlokMessageTextSize) != nullptr);
}

// The field readers on any field number, also outside the 22 fields.
void ReadFields(const NmeaFieldsStruct& f, int field) {
  for (int kind = 0; kind <= 3; ++kind) {
    int y = -1, mo = -1, d = -1;
    if (KvDatNmeaDate(&f, kind, field, &y, &mo, &d)) {
      TARLOK_FUZZ_CHECK(kind == 1 || kind == 3);
      TARLOK_FUZZ_CHECK(mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && y >= 0 && y <= 9999);
    }
  }
  int h = -1, mi = -1, s = -1, us = -1;
  if (KvDatNmeaUtcTime(&f, field, &h, &mi, &s, &us)) {
    TARLOK_FUZZ_CHECK(h >= 0 && h <= 23 && mi >= 0 && mi <= 59 && s >= 0 && s <= 60);
    TARLOK_FUZZ_CHECK(us >= 0 && us <= 999999);
  }
  double lat = 0, lon = 0, alt = 0;
  KvDatNmeaLatLon(&f, field, &lat, &lon);
  KvDatNmeaAltitude(&f, field, &alt);
  for (int id : {4, 1}) {
    int n = -1;
    if (KvDatNmeaSatellites(&f, id, field, &n) && id == 4) TARLOK_FUZZ_CHECK(n >= 1 && n <= 12);
  }
}

void ParseLine(const std::string& line, int field) {
  NmeaFieldsStruct f;
  const int parsed = KvDatNmeaParse(line.c_str(), &f);
  CheckMessageText();
  if (!parsed) return;
  TARLOK_FUZZ_CHECK(f.Nfields >= 1 && f.Nfields < kNmeaMaxFields);
  for (const auto& text : f.Field)
    TARLOK_FUZZ_CHECK(std::memchr(text, '\0', kNmeaFieldSize) != nullptr);
  ReadFields(f, field);
  const NmeaSentenceInfo* row = nullptr;
  if (KvDatNmeaSentenceInfo(f.Field[0], &row)) TARLOK_FUZZ_CHECK(std::strcmp(row->Name, f.Field[0]) == 0);

  // The checksum the system builds for a sentence is the one the parse reads.
  // The parse reads up to a LF or NUL: there the sentence must end in
  // '*', two digits and CR.
  const std::string body = line.substr(0, line.find_first_of(std::string("\n\0", 2)));
  const std::size_t star = body.find('*');
  if (star == std::string::npos || star > 79 || body.size() != star + 4 ||
      !UpperHex(body[star + 1]) || !UpperHex(body[star + 2]) || body[star + 3] != '\r')
    return;
  std::string copy = line;
  int checksum = -1;
  TARLOK_FUZZ_CHECK(KvDatNmeaChecksum(copy.data(), &checksum) == 1);
  TARLOK_FUZZ_CHECK(copy == line && checksum == f.ChecksumRead);
}

struct Quantities {
  int year = -1, month = -1, day = -1, dateSource = -1, dateValid = -1;
  int hour = -1, minute = -1, second = -1, microsecond = -1, timeSource = -1, timeValid = -1;
  double latitude = -1, longitude = -1, altitude = -1;
  int positionSource = -1, positionValid = -1, altitudeSource = -1, altitudeValid = -1;
  int satellites = -1, satSource = -1, satValid = -1;
};

// The extraction asked only for the quantities whose bit is set in mask.
Quantities Request(const char lines[][kNmeaLineSize], int count, int mask) {
  Quantities q;
  const bool date = mask & 1, time = mask & 2, position = mask & 4, height = mask & 8,
             sats = mask & 16;
  KvDatRequestNmeaInfo2(
      lines, count, date ? &q.year : nullptr, date ? &q.month : nullptr, date ? &q.day : nullptr,
      date ? &q.dateSource : nullptr, date ? &q.dateValid : nullptr, time ? &q.hour : nullptr,
      time ? &q.minute : nullptr, time ? &q.second : nullptr, time ? &q.microsecond : nullptr,
      time ? &q.timeSource : nullptr, time ? &q.timeValid : nullptr,
      position ? &q.latitude : nullptr, position ? &q.longitude : nullptr,
      position ? &q.positionSource : nullptr, position ? &q.positionValid : nullptr,
      height ? &q.altitude : nullptr, height ? &q.altitudeSource : nullptr,
      height ? &q.altitudeValid : nullptr, sats ? &q.satellites : nullptr,
      sats ? &q.satSource : nullptr, sats ? &q.satValid : nullptr);
  CheckMessageText();
  return q;
}

bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void Extract(const char lines[][kNmeaLineSize], int count, int mask) {
  TarlokNmeaInfoStruct info;
  KvDatNmeaInfoInit(&info);
  const int ok = ExtractNmeaInfo(lines, count, &info);
  CheckMessageText();
  for (int source : {info.DateSource, info.TimeSource, info.SatSource, info.PositionSource,
                     info.AltitudeSource})
    TARLOK_FUZZ_CHECK((source >= 0 && source <= 6) || source == kNmeaNoSource);
  if (ok) {
    TARLOK_FUZZ_CHECK(info.DateValid == 1 && info.TimeValid == 1 && info.TimeConverted == 1);
    TARLOK_FUZZ_CHECK(info.Month >= 1 && info.Month <= 12 && info.Day >= 1 && info.Day <= 31);
    TARLOK_FUZZ_CHECK(info.Hour >= 0 && info.Hour <= 23 && info.Minute >= 0 && info.Minute <= 59);
    TARLOK_FUZZ_CHECK(info.Second >= 0 && info.Second <= 60);
    TARLOK_FUZZ_CHECK(info.Microsecond >= 0 && info.Microsecond <= 999999);
  }
  if (count == 0) return;

  const Quantities all = Request(lines, count, 31);
  const Quantities some = Request(lines, count, mask);
  // Date and time hang together through the rounding: the date carries into
  // the next day only when the time is asked for, and a time just before
  // midnight is rounded only when the date it carries into converts (an
  // unread date counts as 1970-01-01).
  if ((mask & 3) == 3) {
    TARLOK_FUZZ_CHECK(some.year == all.year && some.month == all.month && some.day == all.day);
    TARLOK_FUZZ_CHECK(some.dateSource == all.dateSource && some.dateValid == all.dateValid);
    TARLOK_FUZZ_CHECK(some.hour == all.hour && some.minute == all.minute &&
                      some.second == all.second && some.microsecond == all.microsecond);
  }
  if (mask & 2)
    TARLOK_FUZZ_CHECK(some.timeSource == all.timeSource && some.timeValid == all.timeValid);
  if (mask & 4) {
    TARLOK_FUZZ_CHECK(Same(some.latitude, all.latitude) && Same(some.longitude, all.longitude));
    TARLOK_FUZZ_CHECK(some.positionSource == all.positionSource &&
                      some.positionValid == all.positionValid);
  }
  if (mask & 8) {
    TARLOK_FUZZ_CHECK(Same(some.altitude, all.altitude));
    TARLOK_FUZZ_CHECK(some.altitudeSource == all.altitudeSource &&
                      some.altitudeValid == all.altitudeValid);
  }
  if (mask & 16) {
    TARLOK_FUZZ_CHECK(some.satellites == all.satellites && some.satSource == all.satSource &&
                      some.satValid == all.satValid);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const int gpsModel = tarlok_fuzz::GpsModel(in.Byte());
  const int mask = in.Byte() & 31;
  const int field = in.Byte() % (kNmeaMaxFields + 4) - 2;
  const std::string text(reinterpret_cast<const char*>(in.Rest()), in.RestSize());
  KvDatNmeaSelectSentences(gpsModel);
  KvTarlokSetGpsModel(gpsModel);

  std::vector<std::string> lines;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t lf = text.find('\n', from);
    const std::size_t to = lf == std::string::npos ? text.size() : lf + 1;
    lines.push_back(text.substr(from, to - from));
    from = to;
  }
  for (const std::string& line : lines) ParseLine(line, field);

  char slots[kKvTarlokEventLines][kNmeaLineSize] = {};
  int count = 0;
  for (; count < kKvTarlokEventLines && count < static_cast<int>(lines.size()); ++count) {
    const std::string& line = lines[static_cast<std::size_t>(count)];
    std::memcpy(slots[count], line.data(), std::min<std::size_t>(line.size(), kNmeaLineSize));
  }
  Extract(slots, count, mask);
  return 0;
}
