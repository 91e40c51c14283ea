// Serial text of the simulated GPS receivers: the made-up sentences of each
// second and the seconds of a replayed capture. Made-up sentences always have
// a correct checksum, at most 70 text characters and fields of at most 13.
#include "sim/receiver_text.h"

#include <cstdio>
#include <fstream>

namespace sim {

namespace {

struct Civil {
  int year, month, day, hour, minute, second;
};

// Calendar fields of seconds since 1970 in UTC (proleptic Gregorian).
Civil CivilOf(std::int64_t t) {
  std::int64_t days = t / 86400;
  std::int64_t rem = t % 86400;
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  Civil c{};
  c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  c.year = static_cast<int>(yoe + era * 400 + (c.month <= 2 ? 1 : 0));
  c.hour = static_cast<int>(rem / 3600);
  c.minute = static_cast<int>(rem / 60 % 60);
  c.second = static_cast<int>(rem % 60);
  return c;
}

std::string Rmc(const Civil& c, bool fix) {
  char b[96];
  if (fix) {
    std::snprintf(b, sizeof b,
                  "GPRMC,%02d%02d%02d.00,A,4807.038,N,01131.000,E,000.0,000.0,%02d%02d%02d,003.1,W",
                  c.hour, c.minute, c.second, c.day, c.month, c.year % 100);
  } else {
    std::snprintf(b, sizeof b, "GPRMC,%02d%02d%02d.00,V,,,,,,,%02d%02d%02d,,", c.hour, c.minute,
                  c.second, c.day, c.month, c.year % 100);
  }
  return b;
}

std::string Gga(const Civil& c, bool fix) {
  char b[96];
  if (fix) {
    std::snprintf(b, sizeof b, "GPGGA,%02d%02d%02d.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,",
                  c.hour, c.minute, c.second);
  } else {
    std::snprintf(b, sizeof b, "GPGGA,%02d%02d%02d.00,,,,,0,00,,,M,,M,,", c.hour, c.minute, c.second);
  }
  return b;
}

std::string Zda(const Civil& c) {
  char b[96];
  std::snprintf(b, sizeof b, "GPZDA,%02d%02d%02d.00,%02d,%02d,%04d,00,00", c.hour, c.minute, c.second,
                c.day, c.month, c.year);
  return b;
}

}  // namespace

const char* KeyedSentenceOf(Receiver kind) { return kind == Receiver::Garmin ? "RMC" : "GGA"; }

std::vector<std::string> ReceiverSentenceBodies(Receiver kind, bool fix, std::int64_t utcSecond) {
  const Civil c = CivilOf(utcSecond);
  switch (kind) {
    case Receiver::Garmin: return {Rmc(c, fix), Gga(c, fix)};
    case Receiver::Trimble: return {Gga(c, fix), Zda(c)};
    case Receiver::Oncore: return {Gga(c, fix), Rmc(c, fix)};
    case Receiver::None: break;
  }
  return {};
}

std::string ExtraSentenceBody() { return "GPGSA,A,3,04,05,09,12,24,,,,,,,,2.5,1.3,2.1"; }

std::string LongSentenceBody(int textChars) {
  static const char kFields[] = ",01,45,123,40";
  std::string body = "GPGSV";
  for (int i = 0; i < textChars; ++i) body += kFields[i % (sizeof kFields - 1)];
  return body;
}

std::string FinishSentence(const std::string& body, bool badChecksum, bool lowerCase) {
  unsigned x = 0;
  for (unsigned char ch : body) x ^= ch;
  if (badChecksum) x ^= 0x01;
  const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string s;
  s.reserve(body.size() + 6);
  s += '$';
  s += body;
  s += '*';
  s += digits[(x >> 4) & 0xF];
  s += digits[x & 0xF];
  s += "\r\n";
  return s;
}

bool LoadCaptureSeconds(const std::string& path, const char* keyed, std::vector<std::string>* seconds,
                        std::string* error) {
  seconds->clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read the capture file \"" + path + "\"";
    return false;
  }
  const std::string cut = std::string("$GP") + keyed;
  std::string line;
  std::string current;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty() || line[0] != '$') continue;
    if (line.compare(0, cut.size(), cut) == 0 && !current.empty()) {
      seconds->push_back(current);
      current.clear();
    }
    current += line;
    current += "\r\n";
  }
  if (in.bad()) {
    if (error) *error = "error while reading the capture file \"" + path + "\"";
    return false;
  }
  if (!current.empty()) seconds->push_back(current);
  return true;
}

}  // namespace sim
