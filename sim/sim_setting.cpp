// TARLOK_SIM setting parser: turns the items of the environment variable into
// a board configuration. Every value is checked in full (no trailing text, in
// range); a bad item is refused with a message naming it, so that a program
// reports it and attaches no board.
#include "sim/sim_setting.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "sim/receiver_text.h"

namespace sim {

namespace {

// Folds only ASCII A to Z, so keys and listed values match in any case while other bytes pass
// through unchanged; "TARL04" becomes "tarl04", which is the form the model branch compares
// against.
std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}

// Strips only spaces and tabs at both ends, so surrounding blanks in an item or value are ignored
// but other characters stay and make the value fail its check.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// strtoll with base 0 also takes hex ("0x30") and octal ("010" is 8). The whole string must be
// consumed, so "0x1G" stops at G and is refused. errno catches values beyond long long, and the
// bounds are inclusive.
bool Integer(const std::string& v, long long lo, long long hi, long long* out) {
  if (v.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long x = std::strtoll(v.c_str(), &end, 0);
  if (errno != 0 || end == v.c_str() || *end != '\0' || x < lo || x > hi) return false;
  *out = x;
  return true;
}

// Same full-consumption rule as Integer. isfinite refuses "inf" and "nan", which strtod would
// otherwise accept, and both bounds are inclusive.
bool Real(const std::string& v, double lo, double hi, double* out) {
  if (v.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double x = std::strtod(v.c_str(), &end);
  if (errno != 0 || end == v.c_str() || *end != '\0' || !std::isfinite(x) || x < lo || x > hi) return false;
  *out = x;
  return true;
}

// Accepts exactly "0" or "1"; "true", "yes" or "01" are refused and leave *out untouched.
bool Flag(const std::string& v, bool* out) {
  if (v == "0") *out = false;
  else if (v == "1") *out = true;
  else return false;
  return true;
}

// Splits v at every sep; false when a field is empty.
bool Split(const std::string& v, char sep, std::vector<std::string>* fields) {
  // Cleared first so a caller can reuse one vector. Example: "5:2" gives {"5","2"}, while "5:",
  // ":2" or an empty v yields an empty field and false.
  fields->clear();
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = v.find(sep, at);
    fields->push_back(v.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (fields->back().empty()) return false;
    if (end == std::string::npos) return true;
    at = end + 1;
  }
}

// Seconds on the board's timeline, and a length of time on it.
constexpr double kLongestTimeline = 1.0e7;
// Start times may be 0 and up to 1e7 seconds inclusive.
bool TimelineStart(const std::string& v, double* out) { return Real(v, 0.0, kLongestTimeline, out); }
bool TimelineLength(const std::string& v, double* out) {
  // A length of exactly 0 passes Real, so it is refused separately: "3:0" is not a gap.
  return Real(v, 0.0, kLongestTimeline, out) && *out > 0.0;
}

// signal, amplitude, frequency or offset: the one field of *out it sets.
bool GeneratorItem(const std::string& key, const std::string& v, ChannelSignal* out, const char** why) {
  // Sets only the optional fields the key names, on a fresh ChannelSignal, so the caller can tell
  // which field was given and merge just that one. *why is filled before parsing so the message is
  // ready whenever false is returned.
  double x = 0;
  if (key == "signal") {
    *why = "expected sine, pattern, zero, constant, ramp or noise";
    if (v == "sine") out->signal = Signal::Sine;
    else if (v == "pattern") out->signal = Signal::Pattern;
    else if (v == "zero") { out->signal = Signal::Constant; out->offset = 0.0; }
    else if (v == "constant") out->signal = Signal::Constant;
    else if (v == "ramp") out->signal = Signal::Ramp;
    else if (v == "noise") out->signal = Signal::Noise;
    else return false;
  } else if (key == "amplitude") {
    *why = "expected counts 0..8388608";
    if (!Real(v, 0.0, 8388608.0, &x)) return false;
    out->amplitude = x;
  } else if (key == "frequency") {
    *why = "expected hertz 0..20000";
    if (!Real(v, 0.0, 20000.0, &x)) return false;
    out->frequency = x;
  } else if (key == "offset") {
    *why = "expected counts -8388608..8388607";
    if (!Real(v, -8388608.0, 8388607.0, &x)) return false;
    out->offset = x;
  } else {
    *why = "unknown key";
    return false;
  }
  return true;
}

// The four keys that exist both board-wide and per channel with a ".N" suffix.
bool IsGeneratorKey(const std::string& key) {
  return key == "signal" || key == "amplitude" || key == "frequency" || key == "offset";
}

// The keys of the board's generator, of one channel's generator ("signal.2")
// and of the board's timeline (overflow, nodata, dinputs, burst, sigterm, sigstop). *known is false for
// any other key.
bool ApplySignalOrTimeline(const std::string& key, const std::string& v, BoardConfig* c, const char** why,
                           bool* known) {
  *known = true;
  std::vector<std::string> f;
  if (IsGeneratorKey(key)) {
    ChannelSignal g;
    if (!GeneratorItem(key, v, &g, why)) return false;
    // value_or keeps the board's current value for every field this item did not set;
    // "signal=zero" therefore changes both signal and offset, any other key one field.
    c->signal = g.signal.value_or(c->signal);
    c->amplitude = g.amplitude.value_or(c->amplitude);
    c->frequency = g.frequency.value_or(c->frequency);
    c->offset = g.offset.value_or(c->offset);
    return true;
  }
  const std::size_t dot = key.find('.');
  if (dot != std::string::npos && IsGeneratorKey(key.substr(0, dot))) {
    *why = "expected a channel number 0..7 after the dot";
    // The key must be exactly the prefix, a dot and one digit 0 to 7. "amplitude.3" passes because
    // its size is the dot position plus 2; "signal.10", "signal." and "signal.8" are refused.
    if (key.size() != dot + 2 || key[dot + 1] < '0' || key[dot + 1] > '7') return false;
    const int n = key[dot + 1] - '0';
    ChannelSignal g;
    if (!GeneratorItem(key.substr(0, dot), v, &g, why)) return false;
    ChannelSignal& ch = c->channelSignals[static_cast<std::size_t>(n)];
    // Only fields this item set are copied, so "signal.2=ramp" followed by "amplitude.2=5" keeps
    // both, and fields never set for a channel fall back to the board's.
    if (g.signal) ch.signal = g.signal;
    if (g.amplitude) ch.amplitude = g.amplitude;
    if (g.frequency) ch.frequency = g.frequency;
    if (g.offset) ch.offset = g.offset;
    return true;
  }
  if (key == "overflow" || key == "nodata") {
    *why = "expected START:LENGTH in seconds after the first start (LENGTH above 0)";
    StreamGap gap{};
    if (!Split(v, ':', &f) || f.size() != 2 || !TimelineStart(f[0], &gap.start) ||
        !TimelineLength(f[1], &gap.length))
      return false;
    // overflow and nodata share the parser; hostBusy is the only thing that tells the two kinds of
    // gap apart.
    gap.hostBusy = key == "overflow";
    // Appended rather than replaced, so repeated items give several gaps.
    c->streamGaps.push_back(gap);
    return true;
  }
  if (key == "burst") {
    *why = "expected START:LENGTH:COUNTS (seconds after the first start, LENGTH above 0, "
           "COUNTS -8388608..8388607)";
    SignalBurst burst{};
    long long counts = 0;
    // Needs exactly three fields. Counts go through Integer, so "2.5" is refused here although
    // amplitude= accepts fractions.
    if (!Split(v, ':', &f) || f.size() != 3 || !TimelineStart(f[0], &burst.start) ||
        !TimelineLength(f[1], &burst.length) || !Integer(f[2], -8388608, 8388607, &counts))
      return false;
    burst.counts = static_cast<double>(counts);
    c->bursts.push_back(burst);
    return true;
  }
  if (key == "sigterm") {
    *why = "expected seconds after the first start";
    // A later sigterm= simply overwrites the earlier time.
    return TimelineStart(v, &c->sigtermAt);
  }
  if (key == "sigstop") {
    *why = "expected seconds after the first start";
    return TimelineStart(v, &c->sigstopAt);
  }
  if (key == "dinputs") {
    *why = "expected TIME:LINES/TIME:LINES/... with rising times in seconds and lines 0..15";
    std::vector<std::string> pair;
    std::vector<InputStep> steps;
    // An empty step, such as from a trailing '/', fails in Split.
    if (!Split(v, '/', &f)) return false;
    for (const std::string& step : f) {
      InputStep in{};
      long long lines = 0;
      // Each step is TIME:LINES and times must rise strictly: "0:3/0:5" is refused because 0 <= 0,
      // while "0:3/1.5:5" is accepted.
      if (!Split(step, ':', &pair) || pair.size() != 2 || !TimelineStart(pair[0], &in.time) ||
          !Integer(pair[1], 0, 15, &lines) || (!steps.empty() && in.time <= steps.back().time))
        return false;
      in.lines = static_cast<std::uint8_t>(lines);
      steps.push_back(in);
    }
    // The schedule is built on the side and moved in only when every step parsed, replacing any
    // earlier dinputs= schedule whole.
    c->inputSchedule = std::move(steps);
    return true;
  }
  *known = false;
  // Unknown to this function: *known false tells Apply to try its own keys.
  return false;
}

// One key=value item; false with *why describing what was expected.
bool Apply(const std::string& key, const std::string& value, BoardConfig* c, int* boards, const char** why) {
  // Every comparison below uses the lowered copy. nmea= alone uses the raw value, so a file path
  // keeps its case.
  const std::string v = Lower(value);
  long long n = 0;
  double x = 0;
  bool known = false;
  const bool applied = ApplySignalOrTimeline(key, v, c, why, &known);
  // When the key was known, its result is final, even a failure, so those keys never reach the
  // chain below.
  if (known) return applied;
  if (key == "model") {
    *why = "expected TARL01, TARL04 or TARL08";
    if (v == "tarl01") c->model = 17;
    else if (v == "tarl04") c->model = 20;
    else if (v == "tarl08") c->model = 24;
    else return false;
  } else if (key == "device") {
    *why = "expected a device number 0..65535";
    if (!Integer(v, 0, 65535, &n)) return false;
    // The device number is kept in revision; ParseSimBoards overwrites it for each copy and
    // numbers copies from it.
    c->revision = static_cast<std::uint16_t>(n);
  } else if (key == "boards") {
    *why = "expected a board count 1..64";
    // Only the count is returned here; copies are made by ParseSimBoards.
    if (!Integer(v, 1, 64, &n)) return false;
    *boards = static_cast<int>(n);
  } else if (key == "serial") {
    *why = "expected a serial 1..9999";
    if (!Integer(v, 1, 9999, &n)) return false;
    c->serial = static_cast<std::uint32_t>(n);
  } else if (key == "mixedcase") {
    *why = "expected 0 or 1";
    return Flag(v, &c->mixedCaseIds);
  } else if (key == "pid2") {
    *why = "expected 0 or 1";
    return Flag(v, &c->secondProductId);
  } else if (key == "gps") {
    *why = "expected garmin, trimble, oncore or none";
    if (v == "garmin") c->receiver = Receiver::Garmin;
    else if (v == "trimble") c->receiver = Receiver::Trimble;
    else if (v == "oncore") c->receiver = Receiver::Oncore;
    else if (v == "none") c->receiver = Receiver::None;
    else return false;
  } else if (key == "nmea") {
    // The one file this setting names; it is read by the board at attach.
    *why = CaptureFileProblem(value);
    // CaptureFileProblem gives a message for a file it refuses, and that message becomes the
    // item's error.
    if (*why) return false;
    c->nmeaFile = value;
  } else if (key == "fix") {
    *why = "expected 0 or 1";
    return Flag(v, &c->fix);
  } else if (key == "baud") {
    *why = "expected a baud rate 300..1000000";
    if (!Integer(v, 300, 1000000, &n)) return false;
    c->baud = static_cast<int>(n);
  } else if (key == "latency") {
    *why = "expected seconds 0..0.9";
    if (!Real(v, 0.0, 0.9, &x)) return false;
    c->rxLatency = x;
  } else if (key == "instant") {
    *why = "expected 0 or 1";
    return Flag(v, &c->instantSerial);
  } else if (key == "utc") {
    *why = "expected whole seconds";
    // Whole seconds only; fractions fail because Integer needs the whole string consumed.
    if (!Integer(v, -4000000000LL, 4000000000LL, &n)) return false;
    c->utcEpoch = static_cast<double>(n);
  } else if (key == "ppsphase") {
    *why = "expected seconds 0..1";
    // Real's bounds are inclusive, so 1.0 is refused separately, leaving phases in [0, 1).
    if (!Real(v, 0.0, 1.0, &x) || x >= 1.0) return false;
    c->ppsPhase = x;
  } else if (key == "seed") {
    *why = "expected 0..4294967295";
    if (!Integer(v, 0, 4294967295LL, &n)) return false;
    c->seed = static_cast<std::uint32_t>(n);
  } else if (key == "supply") {
    *why = "expected good or bad";
    if (v == "good") c->supplyGood = true;
    else if (v == "bad") c->supplyGood = false;
    else return false;
  } else if (key == "temperature") {
    *why = "expected degrees Celsius -100..255 or missing";
    if (v == "missing") {
      // 0xFFFF is reserved for the missing sensor, which is why measured values below are capped
      // one lower.
      c->tempRaw = 0xFFFF;  // a board without the sensor
      return true;
    }
    if (!Real(v, -100.0, 255.0, &x)) return false;
    // Values below 0 cannot be carried by the board's reading.
    const double raw = std::round(x * 256.0);
    // The reading is degrees times 256, rounded: 25.5 gives 6528. Negative results clamp to 0, so
    // -10 reads as 0, and the cap at 65534 keeps a measured value from ever equalling the
    // missing-sensor 0xFFFF.
    c->tempRaw = static_cast<std::uint16_t>(raw < 0 ? 0 : (raw > 65534 ? 65534 : raw));
  } else if (key == "inputs") {
    *why = "expected 0..15";
    if (!Integer(v, 0, 15, &n)) return false;
    c->inputs = static_cast<std::uint8_t>(n);
  } else if (key == "loopback") {
    *why = "expected 0 or 1";
    return Flag(v, &c->loopback);
  } else if (key == "fifo") {
    *why = "expected packets 1..1048576";  // at most 64 MiB of FIFO
    if (!Integer(v, 1, 1048576, &n)) return false;
    c->fifoCapacity = static_cast<std::uint32_t>(n);
  } else if (key == "reenum") {
    *why = "expected seconds 0..600";
    if (!Real(v, 0.0, 600.0, &x)) return false;
    c->reenumDelay = x;
  } else if (key == "report") {
    *why = "expected 0 or 1";
    return Flag(v, &c->report);
  } else if (key == "unplug") {
    *why = "expected seconds 0..86400";
    if (!Real(v, 0.0, 86400.0, &x)) return false;
    c->unplugAfter = x;
  } else if (key == "anyimage") {
    *why = "expected 0 or 1";
    return Flag(v, &c->acceptAnyImage);
  } else if (key == "calpolls") {
    *why = "expected 0..100000";
    if (!Integer(v, 0, 100000, &n)) return false;
    c->calBusyPolls = static_cast<int>(n);
  } else if (key == "first") {
    *why = "expected seconds 0..10";
    if (!Real(v, 0.0, 10.0, &x)) return false;
    c->tFirst = x;
  } else if (key == "drift") {
    *why = "expected parts per million -1000..1000";
    if (!Real(v, -1000.0, 1000.0, &x)) return false;
    c->driftPpm = x;
  } else if (key == "flush") {
    *why = "expected milliseconds 0..1000";
    if (!Real(v, 0.0, 1000.0, &x)) return false;
    // Given in milliseconds but stored in seconds: flush=250 stores 0.25.
    c->flushDelay = x / 1000.0;
  } else if (key == "dense") {
    *why = "expected 0 or 1";
    return Flag(v, &c->dense);
  } else if (key == "config") {
    *why = "expected 0 or 1";
    return Flag(v, &c->configPacket);
  } else if (key == "wedge") {
    *why = "expected none, portreset, powercycle, boardreset or forever";
    if (v == "none") c->wedge = Wedge::None;
    else if (v == "portreset") c->wedge = Wedge::UntilPortReset;
    else if (v == "powercycle") c->wedge = Wedge::UntilPowerCycle;
    else if (v == "boardreset") c->wedge = Wedge::UntilBoardReset;
    else if (v == "forever") c->wedge = Wedge::Forever;
    else return false;
  } else if (key == "statuslen") {
    *why = "expected bytes 0..64";
    if (!Integer(v, 0, 64, &n)) return false;
    c->statusReplyLength = static_cast<int>(n);
  } else if (key == "drop" || key == "badseq" || key == "badtype" || key == "badsum" || key == "nokey") {
    *why = "expected a number 0..2147483647";
    if (!Integer(v, 0, 2147483647LL, &n)) return false;
    // The outer condition limits the key to five names, so the last arm can only be "nokey".
    long* field = key == "drop"     ? &c->dropPacket
                  : key == "badseq" ? &c->badSeqPacket
                  : key == "badtype" ? &c->badTypePacket
                  : key == "badsum" ? &c->badChecksumSentence
                                    : &c->missingKeyedSecond;
    *field = static_cast<long>(n);
  } else if (key == "typebyte") {
    *why = "expected a packet type 0x30..0xF0";
    // Must be a multiple of 0x10 within 0x30 to 0xF0: 0x40 is accepted and 0x35 refused.
    if (!Integer(v, 0x30, 0xF0, &n) || (n & 0x0F) != 0) return false;
    c->badType = static_cast<std::uint8_t>(n);
  } else if (key == "busy") {
    *why = "expected forever or a number of polls 0..100000";
    // busy=forever sets only the flag and leaves calBusyPolls as it was.
    if (v == "forever") {
      c->busyForever = true;
    } else {
      if (!Integer(v, 0, 100000, &n)) return false;
      c->busyForever = false;
      // busy=N writes the same field as calpolls=, so whichever of the two comes later wins, and
      // it clears a busy=forever given earlier.
      c->calBusyPolls = static_cast<int>(n);
    }
  } else if (key == "extra") {
    *why = "expected sentences 0..20";
    if (!Integer(v, 0, 20, &n)) return false;
    c->extraSentences = static_cast<int>(n);
  } else if (key == "blockcount") {
    *why = "expected 0..255";
    if (!Integer(v, 0, 255, &n)) return false;
    c->blockCount = static_cast<int>(n);
  } else if (key == "lowerhex") {
    *why = "expected 0 or 1";
    return Flag(v, &c->lowerCaseChecksum);
  } else if (key == "longtext") {
    *why = "expected text characters 0..200";
    if (!Integer(v, 0, 200, &n)) return false;
    c->longSentenceText = static_cast<int>(n);
  } else {
    *why = "unknown key";
    return false;
  }
  return true;
}

}  // namespace

namespace {

// One board description: items separated by commas. *deviceGiven tells
// whether a device= item was among them.
bool ParseDescription(std::string_view text, BoardConfig* config, int* boards, bool* deviceGiven,
                      std::string* error) {
  *config = BoardConfig{};
  *boards = 1;
  *deviceGiven = false;
  std::string_view rest(text);
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = Trim(rest.substr(0, comma));
    // A bare "1" item is skipped, so "1" alone gives the default board, and a "1" among other
    // items changes nothing.
    if (item != "1") {
      const std::size_t eq = item.find('=');
      const char* why = "expected key=value";
      bool ok = false;
      // "=5" has its '=' at 0 and no key, so it fails with "expected key=value". So does an empty
      // item, from a trailing comma or an empty description.
      if (eq != std::string_view::npos && eq > 0) {
        const std::string key = Lower(Trim(item.substr(0, eq)));
        // The key is trimmed and lowered here; the value is only trimmed, since Apply does its own
        // lowering.
        ok = Apply(key, std::string(Trim(item.substr(eq + 1))), config, boards, &why);
        if (key == "device") *deviceGiven = true;
      }
      if (!ok) {
        // The message quotes the trimmed item as written, before lowering, so the user sees what
        // they typed.
        if (error) *error = "TARLOK_SIM item \"" + std::string(item) + "\": " + why;
        return false;
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return true;
}

}  // namespace

bool ParseSimSetting(const char* text, BoardConfig* config, int* boards, std::string* error) {
  // Null outputs give false without touching *error.
  if (config == nullptr || boards == nullptr) return false;
  *config = BoardConfig{};
  *boards = 0;
  // Empty or blank text is success with 0 boards; otherwise ParseDescription starts *boards at 1.
  if (text == nullptr || Trim(text).empty()) return true;
  bool deviceGiven = false;
  return ParseDescription(text, config, boards, &deviceGiven, error);
}

bool ParseSimBoards(const char* text, std::vector<BoardConfig>* boards, std::string* error) {
  if (boards == nullptr) return false;
  boards->clear();
  if (text == nullptr || Trim(text).empty()) return true;
  std::vector<std::string_view> descriptions;
  // Splits at every ';' without trimming, so "a;;b" or a trailing ';' yields an empty description,
  // which the loop refuses.
  for (std::string_view rest(text);;) {
    const std::size_t semi = rest.find(';');
    descriptions.push_back(rest.substr(0, semi));
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  // The description number is named in messages only when there is more than one.
  const bool several = descriptions.size() > 1;
  long next = 0;  // the device number a description without device= starts at
  for (std::size_t d = 0; d < descriptions.size(); ++d) {
    const std::string which = several ? " (board description " + std::to_string(d + 1) + ")" : "";
    // Every failure clears *boards, so a caller never sees a partial list.
    auto fail = [&](const std::string& message) {
      if (error) *error = message;
      boards->clear();
      return false;
    };
    if (Trim(descriptions[d]).empty()) return fail("TARLOK_SIM board description " + std::to_string(d + 1) + " is empty");
    BoardConfig config;
    int copies = 0;
    bool deviceGiven = false;
    std::string why;
    if (!ParseDescription(descriptions[d], &config, &copies, &deviceGiven, &why)) return fail(why + which);
    // Example: "device=3,boards=2;gps=none" gives devices 3 and 4, and the second description,
    // without device=, starts at 5.
    const long first = deviceGiven ? config.revision : next;
    // device=65535,boards=2 would need 65536, so it is refused before any copy is made.
    if (first + copies - 1 > 65535) return fail("TARLOK_SIM: device numbers past 65535" + which);
    // The 64-board limit counts boards of all descriptions together, not per description.
    if (boards->size() + static_cast<std::size_t>(copies) > 64) return fail("TARLOK_SIM: more than 64 boards");
    for (int i = 0; i < copies; ++i) {
      BoardConfig board = config;
      board.revision = static_cast<std::uint16_t>(first + i);
      // With a nonzero serial, copies count up from it: serial=100,boards=3 gives 100, 101 and
      // 102.
      if (config.serial) board.serial = config.serial + static_cast<std::uint32_t>(i);
      boards->push_back(std::move(board));
    }
    // Numbering for the next description continues after this one's last board even when this one
    // named its own device.
    next = first + copies;
  }
  return true;
}

}  // namespace sim
