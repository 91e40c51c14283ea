// Serial text of the simulated GPS receivers: the made-up sentences of each
// second and the seconds of a replayed capture. Made-up sentences always have
// a correct checksum, at most 70 text characters and fields of at most 13.
#include "sim/receiver_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

namespace sim {

namespace {

struct Civil {
  int year, month, day, hour, minute, second;
};

// Calendar fields of seconds since 1970 in UTC (proleptic Gregorian).
Civil CivilOf(std::int64_t t) {
  // Division truncates toward zero, so for negative t the remainder is moved into 0..86399: t = -1
  // gives days -1 and rem 86399, that is 1969-12-31 23:59:59.
  std::int64_t days = t / 86400;
  std::int64_t rem = t % 86400;
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  // Counts days from a March 1 epoch so that the leap day falls last in each year; an era is 400
  // years of 146097 days.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp numbers months from March = 0. For t = 0: doe 135080, yoe 369, doy 306, mp 10, which gives
  // January 1 and year 369 + 1600 + 1 = 1970.
  const std::int64_t mp = (5 * doy + 2) / 153;
  Civil c{};
  c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February (mp 10 and 11) belong to the next civil year.
  c.year = static_cast<int>(yoe + era * 400 + (c.month <= 2 ? 1 : 0));
  c.hour = static_cast<int>(rem / 3600);
  c.minute = static_cast<int>(rem / 60 % 60);
  c.second = static_cast<int>(rem % 60);
  return c;
}

std::string Rmc(const Civil& c, bool fix) {
  char b[96];
  // With a fix, status 'A' and fixed position fields; without one, status 'V' and empty fields.
  // Both give the year as two digits.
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

// Every kind but Garmin, None included, keys on GGA, and ReceiverSentenceBodies puts that sentence
// first.
const char* KeyedSentenceOf(Receiver kind) { return kind == Receiver::Garmin ? "RMC" : "GGA"; }

std::vector<std::string> ReceiverSentenceBodies(Receiver kind, bool fix, std::int64_t utcSecond) {
  const Civil c = CivilOf(utcSecond);
  switch (kind) {
    case Receiver::Garmin: return {Rmc(c, fix), Gga(c, fix)};
    case Receiver::Trimble: return {Gga(c, fix), Zda(c)};
    case Receiver::Oncore: return {Gga(c, fix), Rmc(c, fix)};
    // None sends nothing, so it gets an empty list.
    case Receiver::None: break;
  }
  return {};
}

std::string ExtraSentenceBody() { return "GPGSA,A,3,04,05,09,12,24,,,,,,,,2.5,1.3,2.1"; }

std::string LongSentenceBody(int textChars) {
  static const char kFields[] = ",01,45,123,40";
  std::string body = "GPGSV";
  // sizeof - 1 drops the NUL, so the 13-character pattern repeats. textChars 15 gives the pattern
  // followed by ",0".
  for (int i = 0; i < textChars; ++i) body += kFields[i % (sizeof kFields - 1)];
  return body;
}

std::string FinishSentence(const std::string& body, bool badChecksum, bool lowerCase) {
  unsigned x = 0;
  // The checksum is the XOR of the body bytes only, without '$' or '*'. A body of "A" gives 0x41
  // and the digits "41".
  for (unsigned char ch : body) x ^= ch;
  // Flipping the low bit always changes the last digit, so the checksum never matches.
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

namespace {

// A line (without its line end) that is an NMEA sentence: '$', five letters
// or digits of id, ',' or '*', and only printable characters.
bool IsSentenceLine(std::string_view line) {
  // The size of at least 7 keeps indices 1 to 6 in range.
  if (line.size() < 7 || line[0] != '$') return false;
  for (std::size_t i = 1; i <= 5; ++i) {
    const char c = line[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  if (line[6] != ',' && line[6] != '*') return false;
  for (const char c : line) {
    // Tabs, control bytes and bytes above 0x7E are rejected whichever way char is signed.
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// Opens path as a capture: a regular file of at most kMaxCaptureBytes. The
// descriptor, or -1 with *why. O_NONBLOCK keeps a FIFO from blocking the open.
int OpenCapture(const std::string& path, const char** why) {
  if (path.empty()) {
    *why = "no capture file named";
    return -1;
  }
  // O_NONBLOCK keeps the open from waiting on a FIFO; the fstat checks then refuse anything that
  // is not a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *why = "the capture file cannot be opened";
    return -1;
  }
  struct stat st;
  const char* problem = nullptr;
  if (::fstat(fd, &st) != 0) {
    problem = "the capture file cannot be read";
  } else if (S_ISDIR(st.st_mode)) {
    problem = "the capture file is a directory";
  } else if (!S_ISREG(st.st_mode)) {
    problem = "the capture file is not a regular file";
  } else if (st.st_size == 0) {
    problem = "the capture file is empty";
  } else if (st.st_size > kMaxCaptureBytes) {
    problem = "the capture file is larger than 64 MiB";
  }
  if (problem) {
    ::close(fd);
    *why = problem;
    return -1;
  }
  return fd;
}

// Reads the whole capture (at most kMaxCaptureBytes) into *content.
const char* ReadCapture(const std::string& path, std::string* content) {
  const char* why = nullptr;
  const int fd = OpenCapture(path, &why);
  if (fd < 0) return why;
  content->clear();
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // An interrupted read is retried rather than reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = "the capture file cannot be read";
      break;
    }
    if (n == 0) break;
    // The size is checked again while reading because the file may have grown after fstat.
    if (static_cast<long long>(content->size()) + n > kMaxCaptureBytes) {
      why = "the capture file is larger than 64 MiB";  // it grew after the check
      break;
    }
    content->append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return why;
}

// Calls line(text) for each line of content, without its CR LF or LF.
template <class F>
void ForEachLine(const std::string& content, F line) {
  std::size_t at = 0;
  while (at < content.size()) {
    // A last line without '\n' is still passed on, and a final '\n' yields no empty line.
    std::size_t end = content.find('\n', at);
    if (end == std::string::npos) end = content.size();
    std::string_view text(content.data() + at, end - at);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    if (!line(text)) return;
    at = end + 1;
  }
}

bool HoldsSentence(const std::string& content) {
  bool found = false;
  ForEachLine(content, [&](std::string_view text) {
    // Stops at the first sentence line; found stays true only if that line was the last one
    // examined.
    found = IsSentenceLine(text);
    return !found;
  });
  return found;
}

}  // namespace

const char* CaptureFileProblem(const std::string& path) {
  std::string content;
  if (const char* why = ReadCapture(path, &content)) return why;
  return HoldsSentence(content) ? nullptr : "the capture file holds no NMEA sentence";
}

bool LoadCaptureSeconds(const std::string& path, const char* keyed, std::vector<std::string>* seconds,
                        std::string* error) {
  seconds->clear();
  std::string content;
  const char* why = ReadCapture(path, &content);
  if (!why && !HoldsSentence(content)) why = "the capture file holds no NMEA sentence";
  if (why) {
    // The message is the reason followed by the quoted path.
    if (error) *error = std::string(why) + ": \"" + path + "\"";
    return false;
  }
  const std::string cut = std::string("$GP") + keyed;
  std::string current;
  ForEachLine(content, [&](std::string_view line) {
    if (line.empty() || line[0] != '$') return true;
    // A keyed line cuts only if text has gathered before it. Keyed "RMC" over GGA, RMC, GGA, RMC
    // gives the seconds "GGA", "RMC GGA" and "RMC".
    if (line.compare(0, cut.size(), cut) == 0 && !current.empty()) {
      seconds->push_back(current);
      current.clear();
    }
    current += line;
    current += "\r\n";
    return true;
  });
  // The text after the last cut becomes the final second.
  if (!current.empty()) seconds->push_back(current);
  return true;
}

}  // namespace sim
