// Simulated board firmware: the program that runs on the board once the
// controller's CPU is released. It parses the command messages of EP 0x01,
// queues their replies for EP 0x81, drives the converters' registers, and
// produces the packet stream of EP 0x86 (data halves, status packets with the
// receiver's serial text and the equipment blocks, the FIFO with its sticky
// overflow flag). There are no threads: every call first catches the board
// up to the caller's clock time, event by event in time order.
#include "sim/board_firmware.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <numbers>

#include "sim/receiver_text.h"

namespace sim {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kMaxConverters = 8;
constexpr int kPacket = 64;
constexpr std::uint8_t kFirmwareVersion = 0x01;
constexpr std::uint16_t kReadWord = 0x0100;  // answer of 0x2C
constexpr double kTicksPerSecond = 1250000.0;
// The host's transfers queued on the stream pipe: eight reads of the most the
// host asks for at once (255 packets).
constexpr std::uint32_t kHostQueue = 8 * 255;

constexpr ConverterRegisters kRegisterDefaults = {0x30, 0x01, 0x20, 0xF0, 0xE0, 0x00,
                                                  0x00, 0x00, 0x00, 0x00, 0x40};
enum : int { kStatus = 0, kMux, kAdcon, kDrate, kIo, kOfc0, kOfc1, kOfc2, kFsc0, kFsc1, kFsc2 };

struct RateCode {
  std::uint8_t code;
  double rate;
};
constexpr RateCode kRates[16] = {
    {0x03, 3.2552083333333335}, {0x13, 6.510416666666667}, {0x23, 13.020833333333334},
    {0x33, 19.53125},           {0x43, 32.552083333333336}, {0x53, 39.0625},
    {0x63, 65.10416666666667},  {0x72, 78.125},             {0x82, 130.20833333333334},
    {0x92, 651.0416666666666},  {0xA1, 1302.0833333333333}, {0xB0, 2604.1666666666665},
    {0xC0, 4882.8125},          {0xD0, 9765.625},           {0xE0, 19531.25},
    {0xF0, 39062.5}};

// Offset and gain the sim's self-calibration leaves in OFC and FSC of
// converter 0; each further converter gets values of its own (as real parts
// do), so that a mix-up of converters shows in what is read back.
constexpr std::uint32_t kCalOffset = 0x000012;
constexpr std::uint32_t kCalGain = 0x3FF8A0;
constexpr std::uint32_t kCalOffsetStep = 0x000203;
constexpr std::uint32_t kCalGainStep = 0x000517;

// 8x8 bit-matrix transpose: bit c of byte b of the result is bit b of byte c
// of the argument.
inline std::uint64_t Transpose8(std::uint64_t x) {
  std::uint64_t t;
  t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
  x = x ^ t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
  x = x ^ t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
  x = x ^ t ^ (t << 28);
  return x;
}

// Bit planes of eight 24-bit values: byte j holds bit 23-j of value c in bit c.
// Byte c of each word below is value c's byte of that part; the transposed
// word's bytes go out most significant first.
void EncodePlanes(const std::int32_t v[8], std::uint8_t out[24]) {
  std::uint64_t part[3] = {0, 0, 0};
  for (int c = 0; c < 8; ++c) {
    const auto u = static_cast<std::uint32_t>(v[c]);
    part[0] |= static_cast<std::uint64_t>((u >> 16) & 0xFF) << (8 * c);
    part[1] |= static_cast<std::uint64_t>((u >> 8) & 0xFF) << (8 * c);
    part[2] |= static_cast<std::uint64_t>(u & 0xFF) << (8 * c);
  }
  for (std::uint64_t& word : part) word = __builtin_bswap64(Transpose8(word));
  std::memcpy(out, part, sizeof part);
}

bool WedgeHolds(Wedge w) { return w != Wedge::None; }

struct WireByte {
  double time;
  std::uint8_t byte;
};

struct PendingPps {
  std::uint64_t sample;  // the first sample at or after the edge
  std::uint32_t k;       // index of the edge since start
  double countTicks;     // on-board count of that sample
};

}  // namespace

double RateOfDrateCode(std::uint8_t code) {
  for (const RateCode& r : kRates) {
    if (r.code == code) return r.rate;
  }
  return 0.0;
}

int ChannelsOfModel(int model) {
  switch (model) {
    case 17: return 1;
    case 20: return 4;
    case 24: return 8;
    default: return 4;
  }
}

struct BoardFirmware::State {
  BoardConfig config;
  int converters = 4;

  // --- life ---
  bool running = false;
  bool boardResetRequest = false;
  double now = -kInf;  // the board is caught up to this time
  Wedge wedge = Wedge::None;
  bool supplyGood = true;
  std::uint16_t tempRaw = 0x1900;
  std::uint8_t inputLines = 0;
  std::uint8_t testDramFlags = 0;

  // --- firmware state ---
  std::uint8_t cfg = 0;
  std::uint8_t rxflag = 1;
  char id[3] = {'G', 'G', 'A'};
  std::uint8_t output = 0;
  bool led = false;
  ConverterRegisters regs[kMaxConverters];
  bool busy = false;
  int busyLeft = 0;
  std::uint8_t calCommand = 0;
  std::vector<std::uint8_t> capture;
  double bootTime = 0.0;
  std::deque<std::vector<std::uint8_t>> replies;
  std::size_t replyOffset = 0;
  std::vector<std::uint8_t> memory;
  std::uint64_t memoryCursor = 0;
  std::vector<std::uint8_t> readData;

  // --- PPS ---
  std::int64_t edgeIndex = 0;  // receiver: the UTC second; on board: m
  double nextEdge = kInf;

  // --- stream ---
  bool streaming = false;
  double tStart = 0.0;
  double rate = 0.0;
  double tFirst = 0.0;
  std::uint64_t nextPacket = 0;  // data packet j
  std::uint8_t halfCounter = 0;
  std::uint8_t statusCounter = 0;
  std::uint64_t packetNumber = 0;
  std::uint64_t discarded = 0;
  std::uint32_t edgesSinceStart = 0;
  std::uint32_t kCurrent = 0;
  std::uint8_t toggle = 0;
  std::deque<PendingPps> pps;
  bool ov = false;
  std::uint64_t sentencesSent = 0;
  std::size_t replayNext = 0;

  // --- serial path: line -> block inserter -> packer ---
  std::deque<WireByte> wire;
  int collecting = -1;  // characters of an id collected after '$'; -1 idle
  char idSeen[5] = {};
  bool armed = false;
  std::uint8_t armEvent = 0;
  std::uint8_t pending[63] = {};
  int pendingLen = 0;
  double lastByteTime = 0.0;
  bool endsSentence = false;

  // --- FIFO of whole packets ---
  // One ring holds, oldest first, the packets that have passed on to the
  // host's queued transfers (hostHeld of them) and then those in the board's
  // FIFO; only the latter count against its capacity. While the board
  // streams, the host keeps transfers queued on the pipe and the FIFO drains
  // into them as the board makes packets, up to kHostQueue that the program
  // has not read yet. While the pipe delivers nothing (a stream gap: the host
  // too busy to read, or the board sending nothing) the FIFO fills.
  std::vector<std::uint8_t> fifo;
  std::uint32_t fifoHead = 0;
  std::uint32_t fifoCount = 0;
  std::uint32_t hostHeld = 0;

  // --- fault knobs that have fired ---
  bool dropFired = false, badSeqFired = false, badTypeFired = false;
  bool badSumFired = false, missingFired = false;
  bool sigtermRaised = false;
  bool sigstopRaised = false;

  // --- replay ---
  std::vector<std::string> replaySeconds;

  // --- logs (bounded: a board may run for days) ---
  RecentLog<OutputEvent> outputs{BoardFirmware::kOutputLogSize};
  RecentLog<StampEvent> stamps{BoardFirmware::kStampLogSize};
  RecentLog<CommandEvent> commands{BoardFirmware::kCommandLogSize};
  std::vector<std::string> violations;

  // --- timeline: seconds since the first start; +infinity before it ---
  double origin = kInf;

  // ------------------------------------------------------------------------
  void Violation(const char* what) {
    if (violations.size() < BoardFirmware::kViolationsKept) {
      violations.emplace_back(what);
    } else if (violations.size() == BoardFirmware::kViolationsKept) {
      violations.emplace_back("further violations were not kept");
    }
  }

  // The input lines at time t: the output lines with loopback, else the
  // schedule's step in force at t, else the lines set for the board.
  std::uint8_t InputsAt(double t) const {
    if (config.loopback) return static_cast<std::uint8_t>(output & 0x0F);
    std::uint8_t lines = inputLines;
    const std::vector<InputStep>& steps = config.inputSchedule;
    if (!steps.empty() && origin <= t) {
      const double rel = t - origin;
      auto after = std::upper_bound(steps.begin(), steps.end(), rel,
                                    [](double x, const InputStep& step) { return x < step.time; });
      if (after != steps.begin()) lines = std::prev(after)->lines;
    }
    return static_cast<std::uint8_t>(lines & 0x0F);
  }

  // The end of the stream gap that holds t (gaps that meet are one), or t
  // itself outside every gap; with hostOnly, of the host's stalls alone.
  double GapEnd(double t, bool hostOnly = false) const {
    if (config.streamGaps.empty() || !(origin <= t)) return t;
    double end = t;
    for (bool moved = true; moved;) {
      moved = false;
      for (const StreamGap& g : config.streamGaps) {
        const double from = origin + g.start;
        if ((g.hostBusy || !hostOnly) && from <= end && end < from + g.length) {
          end = from + g.length;
          moved = true;
        }
      }
    }
    return end;
  }

  // When a stream read that starts waiting at t times out: once `timeout`
  // seconds have passed in which the host reads. The host's stalls do not
  // count, since a host too busy to read is not waiting on the pipe: its
  // late read is answered at once with the backlog.
  double StreamReadDeadline(double t, double timeout) const {
    for (;;) {
      t = GapEnd(t, true);
      double next = kInf;  // the start of the next stall
      if (origin <= t) {
        for (const StreamGap& g : config.streamGaps) {
          if (g.hostBusy && origin + g.start > t) next = std::min(next, origin + g.start);
        }
      }
      if (t + timeout <= next) return t + timeout;
      timeout -= next - t;
      t = next;
    }
  }

  std::uint8_t Dram() const { return static_cast<std::uint8_t>((ov ? 0x08 : 0x00) | testDramFlags); }

  void ResetConverters() {
    for (auto& r : regs) r = kRegisterDefaults;
    busy = false;
    busyLeft = 0;
  }

  void ClearSerial() {
    wire.clear();
    collecting = -1;
    armed = false;
    pendingLen = 0;
    endsSentence = false;
  }

  void ClearFifo() {
    fifoHead = 0;
    fifoCount = 0;
    hostHeld = 0;
  }

  void StreamOff() {
    streaming = false;
    ClearFifo();
    ClearSerial();
    pps.clear();
  }

  // --- PPS source ---------------------------------------------------------
  bool ReceiverMode() const { return rxflag != 0; }

  // Seconds of the board's own clock per second of the PC's.
  double ClockRate() const { return 1.0 + config.driftPpm * 1e-6; }

  // The on-board PPS keeps the board's clock, a receiver's the PC's.
  double EdgeTime(std::int64_t n) const {
    if (ReceiverMode()) return static_cast<double>(n) - config.utcEpoch;
    return bootTime + (config.ppsPhase + static_cast<double>(n)) / ClockRate();
  }

  // Schedules the first edge strictly after t.
  void ScheduleEdgeAfter(double t) {
    if (!running || (ReceiverMode() && config.receiver == Receiver::None)) {
      nextEdge = kInf;
      return;
    }
    std::int64_t n;
    if (ReceiverMode()) {
      n = static_cast<std::int64_t>(std::floor(t + config.utcEpoch));
    } else {
      const double rel = (t - bootTime) * ClockRate() - config.ppsPhase;
      n = rel < 0 ? 0 : static_cast<std::int64_t>(std::floor(rel));
    }
    while (n > 0 && EdgeTime(n - 1) > t) --n;
    while (EdgeTime(n) <= t) ++n;
    edgeIndex = n;
    nextEdge = EdgeTime(n);
  }

  // --- sample times (relative to start) -----------------------------------
  // Samples a second of the PC's clock: the rate on the board's clock.
  double Pace() const { return rate * ClockRate(); }
  double SampleRel(std::uint64_t i) const { return tFirst + static_cast<double>(i) / Pace(); }
  double PacketTime(std::uint64_t j) const { return tStart + SampleRel(2 * j + 1); }

  void HandleEdge() {
    const double p = nextEdge;
    const std::int64_t n = edgeIndex;
    if (!(cfg & 0x20)) led = !led;
    if (streaming && p > tStart) {
      const std::uint32_t k = edgesSinceStart++;
      const double pRel = p - tStart;
      double x = std::ceil((pRel - tFirst) * Pace());
      std::uint64_t i = x > 0 ? static_cast<std::uint64_t>(x) : 0;
      while (i > 0 && SampleRel(i - 1) >= pRel) --i;
      while (SampleRel(i) < pRel) ++i;
      pps.push_back({i, k, (SampleRel(i) - pRel) * ClockRate() * kTicksPerSecond});
      armed = true;
      armEvent = static_cast<std::uint8_t>(k & 0xFF);
      if (ReceiverMode()) SendReceiverSecond(p, n, k);
    }
    edgeIndex = n + 1;
    nextEdge = EdgeTime(n + 1);
  }

  // The receiver's text of the second that starts at edge p (UTC second n).
  void SendReceiverSecond(double p, std::int64_t n, std::uint32_t k) {
    std::string text;
    if (!config.nmeaFile.empty()) {
      if (replayNext < replaySeconds.size()) text = replaySeconds[replayNext++];
    } else {
      std::vector<std::string> bodies = ReceiverSentenceBodies(config.receiver, config.fix, n);
      if (config.missingKeyedSecond >= 0 && !missingFired &&
          static_cast<long>(k) == config.missingKeyedSecond) {
        missingFired = true;
        const std::string keyed = std::string("GP") + std::string(id, 3);
        bodies.erase(std::remove_if(bodies.begin(), bodies.end(),
                                    [&](const std::string& b) { return b.compare(0, 5, keyed) == 0; }),
                     bodies.end());
      }
      for (int e = 0; e < config.extraSentences; ++e) bodies.push_back(ExtraSentenceBody());
      if (config.longSentenceText > 0) bodies.push_back(LongSentenceBody(config.longSentenceText));
      for (const std::string& b : bodies) {
        const bool bad = config.badChecksumSentence >= 0 && !badSumFired &&
                         sentencesSent == static_cast<std::uint64_t>(config.badChecksumSentence);
        if (bad) badSumFired = true;
        ++sentencesSent;
        text += FinishSentence(b, bad, config.lowerCaseChecksum);
      }
    }
    const double start = p + config.rxLatency;
    const double perChar = config.baud > 0 ? 10.0 / config.baud : 0.0;
    for (std::size_t idx = 0; idx < text.size(); ++idx) {
      const double t = config.instantSerial ? start : start + static_cast<double>(idx) * perChar;
      wire.push_back({t, static_cast<std::uint8_t>(text[idx])});
    }
  }

  // --- serial path ----------------------------------------------------------
  void PackByte(std::uint8_t b, double t, bool inBlock) {
    pending[pendingLen++] = b;
    lastByteTime = t;
    endsSentence = !inBlock && b == '\n';
    if (pendingLen == 63) EmitStatus(t);
  }

  void PassSerialByte(std::uint8_t b, double t) {
    PackByte(b, t, false);
    if (b == '$') {
      collecting = 0;
      return;
    }
    if (collecting < 0) return;
    idSeen[collecting++] = static_cast<char>(b);
    if (collecting < 5) return;
    collecting = -1;
    if (!armed || idSeen[0] != 'G' || idSeen[1] != 'P' || std::memcmp(idSeen + 2, id, 3) != 0) return;
    armed = false;
    const int count = config.blockCount;
    std::uint8_t items[8] = {static_cast<std::uint8_t>(count & 0xFF),
                             armEvent,
                             static_cast<std::uint8_t>(supplyGood ? 1 : 0),
                             static_cast<std::uint8_t>(tempRaw >> 8),
                             static_cast<std::uint8_t>(tempRaw & 0xFF),
                             Dram(),
                             0,
                             0};
    PackByte('^', t, true);
    const int total = std::max(count, 1);  // the count byte is always there
    for (int i = 0; i < total; ++i) PackByte(i < 8 ? items[i] : 0, t, true);
    PackByte('^', t, true);
  }

  // When the serial path will next emit a status packet from the bytes on
  // the line now, if before `limit`; +infinity otherwise. It replays the
  // block inserter and the packer on copies, without moving anything, so
  // that a waiting read sleeps until a packet is due rather than waking for
  // every character.
  double NextStatusPacket(double limit) const {
    int len = pendingLen;
    bool ends = endsSentence;
    double last = lastByteTime;
    double clock = -kInf;  // a byte is taken only after those before it
    int coll = collecting;
    char seen[5];
    std::memcpy(seen, idSeen, sizeof seen);
    bool arm = armed;
    const int block = 2 + std::max(config.blockCount, 1);
    auto flushAt = [&] { return (config.dense || len == 0 || !ends) ? kInf : last + config.flushDelay; };
    for (const WireByte& w : wire) {
      const double tf = flushAt();
      if (tf < w.time) return std::max(tf, clock) < limit ? std::max(tf, clock) : kInf;
      clock = std::max(clock, w.time);
      if (clock >= limit) return kInf;
      if (++len >= 63) return clock;
      last = w.time;
      ends = w.byte == '\n';
      if (w.byte == '$') {
        coll = 0;
        continue;
      }
      if (coll < 0) continue;
      seen[coll++] = static_cast<char>(w.byte);
      if (coll < 5) continue;
      coll = -1;
      if (!arm || seen[0] != 'G' || seen[1] != 'P' || std::memcmp(seen + 2, id, 3) != 0) continue;
      arm = false;
      len += block;
      ends = false;
      if (len >= 63) return clock;
    }
    const double tf = std::max(flushAt(), clock);
    return tf < limit ? tf : kInf;
  }

  double FlushDue() const {
    if (config.dense || pendingLen == 0 || !endsSentence) return kInf;
    return lastByteTime + config.flushDelay;
  }

  void EmitStatus(double t) {
    std::uint8_t pkt[kPacket] = {};
    pkt[0] = static_cast<std::uint8_t>(0x10 | (statusCounter & 0x0F));
    statusCounter = static_cast<std::uint8_t>((statusCounter + 1) & 0x0F);
    std::memcpy(pkt + 1, pending, static_cast<std::size_t>(pendingLen));
    pendingLen = 0;
    endsSentence = false;
    Emit(pkt, t);
  }

  // --- FIFO -------------------------------------------------------------------
  std::uint32_t RingSize() const { return config.fifoCapacity + kHostQueue; }

  // Whether the pipe delivers at t (outside every stream gap): what the FIFO
  // holds then passes on to the host's queued transfers, as far as they reach.
  bool Delivers(double t) const { return GapEnd(t) <= t; }

  // Whether a packet made at t finds the FIFO full: outside the gaps the
  // packets before it, and it itself, drain first.
  bool FifoFull(double t) const {
    const std::uint32_t held = Delivers(t) ? std::min(fifoCount + 1, kHostQueue) : hostHeld;
    return fifoCount >= held + config.fifoCapacity;
  }

  std::uint8_t* FifoSlotForPush() {
    if (fifo.size() < static_cast<std::size_t>(RingSize()) * kPacket) {
      fifo.resize(static_cast<std::size_t>(RingSize()) * kPacket);
    }
    const std::uint32_t idx = (fifoHead + fifoCount) % RingSize();
    ++fifoCount;
    return fifo.data() + static_cast<std::size_t>(idx) * kPacket;
  }

  // Applies the packet-level fault knobs to packet number num. False when the
  // packet is to be dropped.
  bool ApplyPacketFaults(std::uint64_t num, std::uint8_t* pkt) {
    if (config.dropPacket >= 0 && !dropFired && num == static_cast<std::uint64_t>(config.dropPacket)) {
      dropFired = true;
      return false;
    }
    if (config.badSeqPacket >= 0 && !badSeqFired &&
        num == static_cast<std::uint64_t>(config.badSeqPacket)) {
      badSeqFired = true;
      pkt[0] = static_cast<std::uint8_t>((pkt[0] & 0xF0) | ((pkt[0] + 1) & 0x0F));
    }
    if (config.badTypePacket >= 0 && !badTypeFired &&
        num == static_cast<std::uint64_t>(config.badTypePacket)) {
      badTypeFired = true;
      pkt[0] = static_cast<std::uint8_t>((config.badType & 0xF0) | (pkt[0] & 0x0F));
    }
    return true;
  }

  bool FaultDue(std::uint64_t num) const {
    auto due = [num](long n, bool fired) { return n >= 0 && !fired && num == static_cast<std::uint64_t>(n); };
    return due(config.dropPacket, dropFired) || due(config.badSeqPacket, badSeqFired) ||
           due(config.badTypePacket, badTypeFired);
  }

  // A whole packet produced at time t enters the FIFO (or is lost).
  void Emit(std::uint8_t* pkt, double t) {
    const std::uint64_t num = packetNumber++;
    if (!ApplyPacketFaults(num, pkt)) return;
    if (FifoFull(t)) {
      ov = true;
      ++discarded;
      return;
    }
    std::memcpy(FifoSlotForPush(), pkt, kPacket);
    if (Delivers(t)) hostHeld = std::min(fifoCount, kHostQueue);
  }

  // --- data packets -------------------------------------------------------
  // The nearest count, halves to even, within 24 bits. Adding and taking
  // away 1.5 x 2^52 rounds as nearbyint does in the default rounding mode
  // (for any value this small), without a call per value.
  static std::int32_t Clamp24(double v) {
    if (v >= 8388607.0) return 8388607;
    if (v <= -8388608.0) return -8388608;
    constexpr double kRound = 6755399441055744.0;
    return static_cast<std::int32_t>((v + kRound) - kRound);
  }

  // Each channel's generator: its own settings where it has them, else the
  // board's.
  struct Generator {
    Signal signal;
    double amplitude, frequency, offset;
  };
  Generator generators[kMaxConverters] = {};

  void ResolveGenerators() {
    for (int c = 0; c < kMaxConverters; ++c) {
      const ChannelSignal& own = config.channelSignals[static_cast<std::size_t>(c)];
      generators[c] = {own.signal.value_or(config.signal), own.amplitude.value_or(config.amplitude),
                       own.frequency.value_or(config.frequency), own.offset.value_or(config.offset)};
    }
  }

  // Sine by rotation from one sample to the next; computed afresh after a gap
  // and every 4096 samples so that rounding never builds up.
  std::uint64_t sineNext = ~std::uint64_t{0};
  double sineRe[kMaxConverters] = {}, sineIm[kMaxConverters] = {};
  double stepRe[kMaxConverters] = {}, stepIm[kMaxConverters] = {};
  std::uint64_t noise = 0x9E3779B97F4A7C15ULL;

  // The channel values of sample i (channels the hardware lacks are 0).
  void SampleValues(std::uint64_t i, std::int32_t v[8]) {
    for (int c = converters; c < 8; ++c) v[c] = 0;
    const bool fresh = i != sineNext || (i & 4095) == 0;
    sineNext = i + 1;
    for (int c = 0; c < converters; ++c) {
      const Generator& g = generators[c];
      switch (g.signal) {
        case Signal::Pattern: {
          const std::uint32_t raw = static_cast<std::uint32_t>((i * 8 + static_cast<std::uint64_t>(c)) & 0xFFFFFF);
          v[c] = static_cast<std::int32_t>(raw << 8) >> 8;
          break;
        }
        case Signal::Constant:
          v[c] = Clamp24(g.offset);
          break;
        case Signal::Sine:
          if (fresh) {
            const double w = 2.0 * std::numbers::pi * g.frequency;
            stepRe[c] = std::cos(w / Pace());
            stepIm[c] = std::sin(w / Pace());
            const double ph = w * SampleRel(i) + c * (std::numbers::pi / 4.0);
            sineRe[c] = std::cos(ph);
            sineIm[c] = std::sin(ph);
          } else {
            const double re = sineRe[c] * stepRe[c] - sineIm[c] * stepIm[c];
            sineIm[c] = sineRe[c] * stepIm[c] + sineIm[c] * stepRe[c];
            sineRe[c] = re;
          }
          v[c] = Clamp24(g.offset + g.amplitude * sineIm[c]);
          break;
        case Signal::Ramp: {
          const double x = g.frequency * SampleRel(i);
          v[c] = Clamp24(g.offset + g.amplitude * (x - std::floor(x)));
          break;
        }
        case Signal::Noise: {
          noise ^= noise << 13;
          noise ^= noise >> 7;
          noise ^= noise << 17;
          const double u = static_cast<double>(noise >> 11) / 9007199254740992.0;  // [0, 1)
          v[c] = Clamp24(g.offset + g.amplitude * (2.0 * u - 1.0));
          break;
        }
      }
    }
    if (!config.bursts.empty()) AddBursts(i, v);
  }

  // A burst adds its counts to every channel of the samples it covers.
  void AddBursts(std::uint64_t i, std::int32_t v[8]) const {
    const double rel = (tStart - origin) + SampleRel(i);
    double add = 0.0;
    for (const SignalBurst& b : config.bursts) {
      if (b.start <= rel && rel < b.start + b.length) add += b.counts;
    }
    if (add == 0.0) return;
    for (int c = 0; c < converters; ++c) v[c] = Clamp24(static_cast<double>(v[c]) + add);
  }

  void ProduceDataPacket() {
    const std::uint64_t j = nextPacket++;
    std::uint8_t toggles[2], gga[2];
    std::uint32_t counts[2] = {0, 0};
    for (int h = 0; h < 2; ++h) {
      const std::uint64_t i = 2 * j + static_cast<std::uint64_t>(h);
      while (!pps.empty() && pps.front().sample == i) {
        const PendingPps e = pps.front();
        pps.pop_front();
        kCurrent = e.k;
        toggle ^= 1;
        double c = std::trunc(e.countTicks);
        counts[h] = static_cast<std::uint32_t>(std::clamp(c, 1.0, 65535.0));
      }
      toggles[h] = toggle;
      gga[h] = static_cast<std::uint8_t>(kCurrent & 0x0F);
    }
    const std::uint8_t h0 = halfCounter;
    halfCounter = static_cast<std::uint8_t>((halfCounter + 2) & 0x0F);
    const std::uint64_t num = packetNumber;
    if (FifoFull(PacketTime(j)) && !FaultDue(num)) {
      // Lost to a full FIFO: the numbers are spent, nothing is built.
      ++packetNumber;
      ov = true;
      ++discarded;
      return;
    }
    std::uint8_t pkt[kPacket];
    for (int h = 0; h < 2; ++h) {
      std::uint8_t* half = pkt + 32 * h;
      const std::uint64_t i = 2 * j + static_cast<std::uint64_t>(h);
      half[0] = static_cast<std::uint8_t>((h0 + h) & 0x0F);
      half[1] = toggles[h];
      half[2] = InputsAt(tStart + SampleRel(i));
      half[3] = gga[h];
      half[4] = static_cast<std::uint8_t>((counts[h] >> 12) & 0xF);
      half[5] = static_cast<std::uint8_t>((counts[h] >> 8) & 0xF);
      half[6] = static_cast<std::uint8_t>((counts[h] >> 4) & 0xF);
      half[7] = static_cast<std::uint8_t>(counts[h] & 0xF);
      std::int32_t v[8];
      SampleValues(i, v);
      EncodePlanes(v, half + 8);
    }
    Emit(pkt, PacketTime(j));
  }

  // --- the test hooks sigterm= and sigstop= ------------------------------------
  // When the board raises a hook's signal, set `at` seconds into its timeline
  // (+infinity when never, or once it did).
  double HookDue(double at, bool raised) const { return at >= 0 && !raised && origin < kInf ? origin + at : kInf; }
  double SigtermDue() const { return HookDue(config.sigtermAt, sigtermRaised); }
  double SigstopDue() const { return HookDue(config.sigstopAt, sigstopRaised); }

  // --- catch-up ---------------------------------------------------------------
  // Runs every event due at or before t, in time order (ties: PPS edge, data
  // packet, serial byte, flush). A clock that steps back does not move the
  // board back: it waits until the clock passes its time again.
  void AdvanceTo(double t) {
    if (!(t >= now)) t = now;
    if (SigtermDue() <= t) {
      sigtermRaised = true;
      std::raise(SIGTERM);
    }
    if (SigstopDue() <= t) {
      sigstopRaised = true;
      std::raise(SIGSTOP);
    }
    if (!running) {
      now = t;
      return;
    }
    for (;;) {
      const double te = nextEdge;
      const double td = streaming ? PacketTime(nextPacket) : kInf;
      const double tb = wire.empty() ? kInf : wire.front().time;
      const double tf = FlushDue();
      const double first = std::min(std::min(te, td), std::min(tb, tf));
      if (first > t) break;
      if (te == first) {
        HandleEdge();
      } else if (td == first) {
        // Data packets until the next other event.
        const double limit = std::min(t, std::min(te, std::min(tb, tf)));
        do {
          ProduceDataPacket();
        } while (PacketTime(nextPacket) <= limit && PacketTime(nextPacket) < te);
      } else if (tb == first) {
        const WireByte w = wire.front();
        wire.pop_front();
        if (streaming) PassSerialByte(w.byte, w.time);
      } else {
        // Flush: the pending whole sentences, padded with NUL.
        std::memset(pending + pendingLen, 0, static_cast<std::size_t>(63 - pendingLen));
        pendingLen = 63;
        EmitStatus(tf);
      }
    }
    now = t;
  }

  // --- commands -----------------------------------------------------------------
  void Reply(std::vector<std::uint8_t> bytes) {
    if (!replies.empty()) Violation("stale reply: a reply was produced while an earlier one was unread");
    replies.push_back(std::move(bytes));
  }

  void Start(double t) {
    const double r = RateOfDrateCode(regs[0][kDrate]);
    rate = r > 0 ? r : kRates[15].rate;
    streaming = true;
    ClearFifo();
    ClearSerial();
    pps.clear();
    ov = false;
    halfCounter = 0;
    statusCounter = 0;
    packetNumber = 0;
    discarded = 0;
    edgesSinceStart = 0;
    kCurrent = 0;
    toggle = 0;
    sentencesSent = 0;
    replayNext = 0;
    nextPacket = 0;
    tStart = t;
    if (origin == kInf) origin = t;
    tFirst = config.tFirst >= 0 ? config.tFirst : 1.0 / Pace();
    if (config.configPacket) {
      std::uint8_t pkt[kPacket] = {};
      pkt[0] = 0x20;
      pkt[1] = static_cast<std::uint8_t>(config.model);
      pkt[2] = static_cast<std::uint8_t>(converters);
      pkt[3] = regs[0][kDrate];
      pkt[4] = cfg;
      pkt[5] = rxflag;
      std::memcpy(pkt + 6, id, 3);
      Emit(pkt, t);
    }
  }

  void Calibrate(std::uint8_t command) {
    busy = true;
    calCommand = command;
    busyLeft = config.calBusyPolls;
    if (busyLeft <= 0 && !config.busyForever) FinishCalibration();
  }

  void FinishCalibration() {
    busy = false;
    for (int c = 0; c < converters; ++c) {
      const bool offset = calCommand == 0xF0 || calCommand == 0xF1 || calCommand == 0xF3;
      const bool gain = calCommand == 0xF0 || calCommand == 0xF2 || calCommand == 0xF4;
      const std::uint32_t ofc = kCalOffset + kCalOffsetStep * static_cast<std::uint32_t>(c);
      const std::uint32_t fsc = kCalGain - kCalGainStep * static_cast<std::uint32_t>(c);
      if (offset) {
        regs[c][kOfc0] = ofc & 0xFF;
        regs[c][kOfc1] = (ofc >> 8) & 0xFF;
        regs[c][kOfc2] = (ofc >> 16) & 0xFF;
      }
      if (gain) {
        regs[c][kFsc0] = fsc & 0xFF;
        regs[c][kFsc1] = (fsc >> 8) & 0xFF;
        regs[c][kFsc2] = (fsc >> 16) & 0xFF;
      }
    }
  }

  void WriteRegister(int r, std::uint8_t value) {
    char msg[96];
    if (r == kStatus) {
      if (value & 0x08) {
        Violation("WREG STATUS with ORDER = 1 (only MSB first is supported)");
        value &= static_cast<std::uint8_t>(~0x08);
      }
    }
    if (r == kDrate && RateOfDrateCode(value) == 0.0) {
      std::snprintf(msg, sizeof msg, "WREG DRATE with code 0x%02X outside the rate table", value);
      Violation(msg);
      return;
    }
    for (int c = 0; c < kMaxConverters; ++c) {
      if (r == kStatus) {
        regs[c][r] = static_cast<std::uint8_t>((regs[c][r] & 0xF1) | (value & 0x0E));
      } else {
        regs[c][r] = value;
      }
    }
  }

  // One 0x10 stream of converter commands.
  void ConverterStream(const std::uint8_t* b, std::size_t n) {
    std::size_t pos = 0;
    char msg[112];
    while (pos < n) {
      const std::uint8_t op = b[pos];
      if ((op & 0xF0) == 0x50 || (op & 0xF0) == 0x10) {
        if (pos + 2 > n) {
          Violation("converter command without its count byte");
          return;
        }
        const int r = op & 0x0F;
        const int count = b[pos + 1] + 1;
        if ((op & 0xF0) == 0x50) {
          if (pos + 2 + static_cast<std::size_t>(count) > n) {
            Violation("WREG with fewer values than its count");
            return;
          }
          if (r + count > 11) {
            std::snprintf(msg, sizeof msg, "WREG of registers %d..%d past register 10", r, r + count - 1);
            Violation(msg);
          }
          for (int k = 0; k < count && r + k <= 10; ++k) WriteRegister(r + k, b[pos + 2 + k]);
          pos += 2 + static_cast<std::size_t>(count);
        } else {
          if (r + count > 11) {
            std::snprintf(msg, sizeof msg, "RREG of registers %d..%d past register 10", r, r + count - 1);
            Violation(msg);
          }
          capture.assign(static_cast<std::size_t>(count) * 8, 0);
          for (int k = 0; k < count; ++k) {
            if (r + k > 10) continue;
            for (int bb = 0; bb < 8; ++bb) {
              std::uint8_t plane = 0;
              for (int c = 0; c < converters; ++c) {
                if ((regs[c][r + k] >> (7 - bb)) & 1) plane = static_cast<std::uint8_t>(plane | (1u << c));
              }
              capture[static_cast<std::size_t>(k) * 8 + static_cast<std::size_t>(bb)] = plane;
            }
          }
          pos += 2;
        }
        continue;
      }
      switch (op) {
        case 0xF0: case 0xF1: case 0xF2: case 0xF3: case 0xF4: Calibrate(op); break;
        case 0xFE: ResetConverters(); break;
        case 0xFC: case 0x00: case 0xFF: case 0xFD: case 0x01: case 0x03: case 0x0F: break;
        default:
          std::snprintf(msg, sizeof msg, "unknown converter command 0x%02X", op);
          Violation(msg);
          return;
      }
      ++pos;
    }
  }

  void Execute(const std::uint8_t* m, std::size_t len, double t) {
    commands.Add({t, std::vector<std::uint8_t>(m, m + len)});
    char msg[112];
    switch (m[0]) {
      case 0x02:
        if (!WedgeHolds(wedge)) {
          std::vector<std::uint8_t> r = {kFirmwareVersion,
                                         static_cast<std::uint8_t>(supplyGood ? 1 : 0),
                                         0, 0, 0, 0, InputsAt(t), Dram()};
          r.resize(static_cast<std::size_t>(std::clamp(config.statusReplyLength, 0, 64)), 0);
          Reply(std::move(r));
        }
        break;
      case 0x04: boardResetRequest = true; break;
      case 0x06: {
        cfg = m[1];
        if (cfg & 0x02) Violation("user-configuration byte with bit 1 set");
        if (m[2] > 1) Violation("receiver flag other than 0 or 1");
        const std::uint8_t flag = m[2] ? 1 : 0;
        if (((cfg & 0x08) != 0) == (flag != 0)) Violation("user-configuration bit 3 and receiver flag disagree");
        std::memcpy(id, m + 3, 3);
        if (flag != rxflag) {
          rxflag = flag;
          ScheduleEdgeAfter(t);
        }
        if (cfg & 0x20) led = (output & 0x10) != 0;
        break;
      }
      case 0x08:
        output = m[1];
        if (output & 0xC0) Violation("output byte with bit 6 or 7 set");
        outputs.Add({t, output});
        if (cfg & 0x20) led = (output & 0x10) != 0;
        break;
      case 0x0E: ResetConverters(); break;
      case 0x10: ConverterStream(m + 2, len - 2); break;
      case 0x12: {
        const std::size_t want = m[2];
        if (want != static_cast<std::size_t>(m[1]) * 8) Violation("0x12 asks for other than 8 bytes per register");
        std::vector<std::uint8_t> r(want, 0);
        std::copy_n(capture.begin(), std::min(want, capture.size()), r.begin());
        Reply(std::move(r));
        break;
      }
      case 0x14: Start(t); break;
      case 0x16: StreamOff(); break;
      case 0x18: {
        std::uint8_t answer = 0;
        if (busy) {
          if (config.busyForever) {
            answer = 1;
          } else if (busyLeft > 0) {
            answer = 1;
            if (--busyLeft == 0) FinishCalibration();
          } else {
            FinishCalibration();
          }
        }
        Reply({answer});
        break;
      }
      case 0x1A: halfCounter = 0; break;
      case 0x1C:
        if (m[1] > 62) Violation("0x1C chunk longer than 62 bytes");
        break;
      case 0x1E: {
        const std::size_t n = static_cast<std::size_t>(m[1]) * 64 + m[2];
        std::vector<std::uint8_t> r(n, 0);
        for (std::size_t k = 0; k < n; ++k, ++memoryCursor) {
          if (memoryCursor < memory.size()) r[k] = memory[static_cast<std::size_t>(memoryCursor)];
        }
        Reply(std::move(r));
        break;
      }
      case 0x20: break;
      case 0x22:
        if (m[1] > 83) Violation("0x22 chunk longer than 83 bytes");
        break;
      case 0x24: {
        if (m[1] > 64) Violation("0x24 asks for more than 64 bytes");
        std::vector<std::uint8_t> r(m[1], 0);
        std::copy_n(readData.begin(), std::min(r.size(), readData.size()), r.begin());
        Reply(std::move(r));
        break;
      }
      case 0x2A: {
        if (m[1] > 53) Violation("0x2A time stamp longer than 53 characters");
        stamps.Add({t, std::string(reinterpret_cast<const char*>(m + 2), m[1])});
        if (!ReceiverMode() && streaming) {
          for (std::size_t k = 2; k < len; ++k) wire.push_back({t, m[k]});
        }
        break;
      }
      case 0x2C: Reply({static_cast<std::uint8_t>(kReadWord & 0xFF), static_cast<std::uint8_t>(kReadWord >> 8)}); break;
      default:
        std::snprintf(msg, sizeof msg, "opcode 0x%02X has no handler", m[0]);
        Violation(msg);
        break;
    }
  }

  // Length of the command that starts at m (0 when unknown); needs the
  // second byte for the counted opcodes, so `avail` is checked by the caller.
  static std::size_t CommandLength(const std::uint8_t* m, std::size_t avail, bool* known) {
    *known = true;
    switch (m[0]) {
      case 0x02: case 0x04: case 0x0E: case 0x14: case 0x16: case 0x18: case 0x1A: case 0x20: case 0x2C:
        return 1;
      case 0x08: case 0x24: return 2;
      case 0x12: case 0x1E: return 3;
      case 0x06: return 6;
      case 0x10: case 0x2A: case 0x1C: case 0x22: return avail >= 2 ? 2 + static_cast<std::size_t>(m[1]) : 2;
      default: *known = false; return 0;
    }
  }

  // --- life events ------------------------------------------------------------
  void FirmwareDefaults() {
    cfg = 0;
    rxflag = 1;
    std::memcpy(id, "GGA", 3);
    output = 0;
    led = false;
    ResetConverters();
    capture.clear();
    replies.clear();
    replyOffset = 0;
    memoryCursor = 0;
    StreamOff();
    ov = false;
  }
};

BoardFirmware::BoardFirmware(const BoardConfig& config) : s_(std::make_unique<State>()) {
  State& s = *s_;
  s.config = config;
  if (s.config.fifoCapacity == 0) s.config.fifoCapacity = 1;
  s.converters = ChannelsOfModel(config.model);
  s.wedge = config.wedge;
  s.supplyGood = config.supplyGood;
  s.tempRaw = config.tempRaw;
  s.inputLines = config.inputs & 0x0F;
  s.noise ^= static_cast<std::uint64_t>(config.seed) * 0xD1B54A32D192ED03ULL;
  if (s.noise == 0) s.noise = 1;
  s.ResetConverters();
  s.ResolveGenerators();
  if (!config.nmeaFile.empty()) {
    std::string error;
    if (!LoadCaptureSeconds(config.nmeaFile, KeyedSentenceOf(config.receiver), &s.replaySeconds, &error)) {
      s.Violation(error.c_str());
    }
  }
}

BoardFirmware::~BoardFirmware() = default;

void BoardFirmware::Boot(double now) {
  State& s = *s_;
  s.AdvanceTo(now);
  s.now = std::max(s.now, now);
  s.FirmwareDefaults();
  s.running = true;
  s.bootTime = s.now;
  s.ScheduleEdgeAfter(s.now);
}

void BoardFirmware::Halt(double now) {
  State& s = *s_;
  s.AdvanceTo(now);
  s.running = false;
  s.StreamOff();
  s.replies.clear();
  s.replyOffset = 0;
  s.output = 0;
  s.led = false;
  s.ov = false;
  s.nextEdge = kInf;
}

void BoardFirmware::PortReset(double now) {
  State& s = *s_;
  s.AdvanceTo(now);
  s.StreamOff();
  s.replies.clear();
  s.replyOffset = 0;
  if (s.wedge == Wedge::UntilPortReset) s.wedge = Wedge::None;
}

void BoardFirmware::PowerLoss(double now, bool boardReset) {
  State& s = *s_;
  s.AdvanceTo(now);
  s.FirmwareDefaults();
  s.running = false;
  s.nextEdge = kInf;
  s.boardResetRequest = false;
  if (s.wedge == Wedge::UntilPortReset || s.wedge == Wedge::UntilPowerCycle ||
      (boardReset && s.wedge == Wedge::UntilBoardReset)) {
    s.wedge = Wedge::None;
  }
}

bool BoardFirmware::Running() const { return s_->running; }

bool BoardFirmware::WriteCommands(double now, const std::uint8_t* data, std::uint32_t len) {
  State& s = *s_;
  s.AdvanceTo(now);
  if (!s.running) return false;
  const double t = std::max(s.now, now);
  std::size_t pos = 0;
  char msg[112];
  while (pos < len) {
    bool known = false;
    const std::size_t need = State::CommandLength(data + pos, len - pos, &known);
    if (!known) {
      std::snprintf(msg, sizeof msg, "unknown opcode 0x%02X; %u byte(s) of the write dropped", data[pos],
                    static_cast<unsigned>(len - pos));
      s.Violation(msg);
      break;
    }
    if (pos + need > len) {
      std::snprintf(msg, sizeof msg, "truncated command 0x%02X (%u of %u bytes)", data[pos],
                    static_cast<unsigned>(len - pos), static_cast<unsigned>(need));
      s.Violation(msg);
      break;
    }
    s.Execute(data + pos, need, t);
    pos += need;
    if (s.boardResetRequest) break;  // the board leaves the bus right after this write
  }
  // Serial text that entered the stream now (time stamps) moves on at once.
  s.AdvanceTo(t);
  return true;
}

bool BoardFirmware::TakeBoardResetRequest() {
  const bool r = s_->boardResetRequest;
  s_->boardResetRequest = false;
  return r;
}

std::uint32_t BoardFirmware::Read(std::uint8_t ep, double now, std::uint8_t* buf, std::uint32_t len) {
  State& s = *s_;
  s.AdvanceTo(now);
  if (!s.running || buf == nullptr) return 0;
  if (ep == 0x81) {
    if (s.replies.empty()) return 0;
    const std::vector<std::uint8_t>& head = s.replies.front();
    const std::size_t left = head.size() - s.replyOffset;
    const std::size_t n = std::min<std::size_t>(len, left);
    std::memcpy(buf, head.data() + s.replyOffset, n);
    s.replyOffset += n;
    if (s.replyOffset >= head.size()) {
      s.replies.pop_front();
      s.replyOffset = 0;
    }
    return static_cast<std::uint32_t>(n);
  }
  if (ep == 0x86) {
    if (len < kPacket) {
      if (s.fifoCount > 0) s.Violation("read of EP 0x86 shorter than one packet");
      return 0;
    }
    const double t = std::max(s.now, now);
    if (s.GapEnd(t) > t) return 0;  // the host is "too busy to read"
    const std::uint32_t n = std::min(s.fifoCount, len / kPacket);
    for (std::uint32_t k = 0; k < n; ++k) {
      std::memcpy(buf + static_cast<std::size_t>(k) * kPacket,
                  s.fifo.data() + static_cast<std::size_t>(s.fifoHead) * kPacket, kPacket);
      s.fifoHead = (s.fifoHead + 1) % s.RingSize();
    }
    s.hostHeld -= std::min(s.hostHeld, n);
    s.fifoCount -= n;
    if (s.fifoCount == 0) s.fifoHead = 0;
    return n * kPacket;
  }
  return 0;
}

double BoardFirmware::NextReady(std::uint8_t ep, double now) {
  State& s = *s_;
  s.AdvanceTo(now);
  const double t = std::max(s.now, now);
  if (!s.running) return kInf;
  if (ep == 0x81) return s.replies.empty() ? kInf : t;
  if (ep != 0x86) return kInf;
  // A read that waits stops at a signal's time, so that it gets the signal.
  const double signal = std::min(s.SigtermDue(), s.SigstopDue());
  if (s.fifoCount > 0) return std::min(signal, s.GapEnd(t));
  if (!s.streaming) return kInf;
  // The next packet: a data packet, or a status packet made of the serial
  // bytes already on the line; a PPS edge may put new ones on it.
  const double limit = std::min(s.PacketTime(s.nextPacket), s.nextEdge);
  return std::min(signal, s.GapEnd(std::min(limit, s.NextStatusPacket(limit))));
}

double BoardFirmware::ReadDeadline(std::uint8_t ep, double now, double timeout) const {
  if (ep != 0x86) return now + timeout;
  return s_->StreamReadDeadline(now, timeout);
}

const std::vector<std::string>& BoardFirmware::Violations() const { return s_->violations; }

void BoardFirmware::Advance(double now) { s_->AdvanceTo(now); }
const BoardConfig& BoardFirmware::Config() const { return s_->config; }
const ConverterRegisters& BoardFirmware::Registers(int converter) const {
  return s_->regs[std::clamp(converter, 0, kMaxConverters - 1)];
}
bool BoardFirmware::ConverterBusy() const { return s_->busy; }
std::uint8_t BoardFirmware::Cfg() const { return s_->cfg; }
std::uint8_t BoardFirmware::RxFlag() const { return s_->rxflag; }
std::string BoardFirmware::SentenceId() const { return std::string(s_->id, 3); }
std::uint8_t BoardFirmware::OutputByte() const { return s_->output; }
bool BoardFirmware::Led() const { return s_->led; }
std::uint8_t BoardFirmware::Inputs() const { return s_->InputsAt(s_->now); }
const RecentLog<OutputEvent>& BoardFirmware::OutputHistory() const { return s_->outputs; }
bool BoardFirmware::Streaming() const { return s_->streaming; }
double BoardFirmware::StreamRate() const { return s_->rate; }
std::uint32_t BoardFirmware::FifoDepth() const { return s_->fifoCount; }
std::uint8_t BoardFirmware::DramFlags() const { return s_->Dram(); }
const RecentLog<StampEvent>& BoardFirmware::Stamps() const { return s_->stamps; }
const RecentLog<CommandEvent>& BoardFirmware::CommandLog() const { return s_->commands; }
double BoardFirmware::TimelineOrigin() const { return s_->origin; }
std::uint64_t BoardFirmware::PacketsProduced() const { return s_->packetNumber; }
std::uint64_t BoardFirmware::PacketsDiscarded() const { return s_->discarded; }
Wedge BoardFirmware::WedgeLevel() const { return s_->wedge; }

void BoardFirmware::SetInputs(double now, std::uint8_t lines) {
  s_->AdvanceTo(now);
  s_->inputLines = lines & 0x0F;
}
void BoardFirmware::SetSupplyGood(double now, bool good) {
  s_->AdvanceTo(now);
  s_->supplyGood = good;
}
void BoardFirmware::SetTemperatureRaw(double now, std::uint16_t raw) {
  s_->AdvanceTo(now);
  s_->tempRaw = raw;
}
void BoardFirmware::SetDramTestFlags(bool em, bool pf) {
  s_->testDramFlags = static_cast<std::uint8_t>((em ? 0x04 : 0) | (pf ? 0x10 : 0));
}
void BoardFirmware::SetMemoryImage(std::vector<std::uint8_t> bytes) { s_->memory = std::move(bytes); }
void BoardFirmware::SetReadData(std::vector<std::uint8_t> bytes) { s_->readData = std::move(bytes); }

double BoardFirmware::SampleClockTime(std::uint64_t i) const { return s_->tStart + s_->SampleRel(i); }
double BoardFirmware::PpsEdgeClockTime(std::int64_t n) const { return s_->EdgeTime(n); }

}  // namespace sim
