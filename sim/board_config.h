// Configuration of one simulated board: its USB identity (read by the bus)
// and its hardware, receiver and fault settings (read by the firmware model).
// TARLOK_SIM items and tests both end up here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The receiver wired to the board's serial and PPS inputs.
enum class Receiver { Garmin, Trimble, Oncore, None };

// What the analog inputs see. Pattern is value = sign-extend24((i * 8 + c)
// mod 2^24) for sample i of channel c: it proves that no sample is lost,
// duplicated or reordered end to end.
enum class Signal { Sine, Pattern, Constant, Ramp, Noise };

// How long the status reply stays withheld (fault knob). Each level is
// cleared by the recovery named in it; forever is never cleared.
enum class Wedge { None, UntilPortReset, UntilPowerCycle, UntilBoardReset, Forever };

// One channel's own generator settings; a field left unset takes the
// board's (signal, amplitude, frequency, offset).
struct ChannelSignal {
  std::optional<Signal> signal;
  std::optional<double> amplitude;
  std::optional<double> frequency;
  std::optional<double> offset;
};

// Events on the board's timeline: seconds since the first start (0x14) the
// board received. Before that start none of them has begun.
struct InputStep {  // the digital input lines read `lines` from `time` on
  double time;
  std::uint8_t lines;
};
struct StreamGap {  // the stream pipe delivers nothing in [start, start + length)
  double start;
  double length;
  // true: the host is too busy to read (overflow=), so a read's time-out
  // stands still meanwhile; false: the board sends nothing (nodata=), and
  // the read's time-out runs on.
  bool hostBusy;
};
struct SignalBurst {  // `counts` added to every channel's value in [start, start + length)
  double start;
  double length;
  double counts;
};

struct BoardConfig {
  // --- identity, used by the bus -------------------------------------------
  int model = 20;                  // A/D model code: 17 TARL01, 20 TARL04, 24 TARL08
  std::uint16_t revision = 0;      // the device number (USB revision field)
  std::uint32_t serial = 0;        // instance-id serial; 0 lets the bus choose one
  bool mixedCaseIds = false;       // "USB\Vid_%04x&Pid_%04x&Rev_%04x" form of the hardware ids
  bool secondProductId = false;    // present the second of the two board product ids
  int hub = -1;                    // hub node to hang under; -1 gives the board a hub of its own

  // --- bus settings kept here so that TARLOK_SIM reaches them ---------------
  double reenumDelay = 1.2;        // seconds from re-attach request to presence
  double unplugAfter = -1.0;       // >= 0: the board is unplugged this long after it was added
  bool report = false;             // programs report on standard error what they left (tests)
  bool acceptAnyImage = false;     // boot on any controller RAM content

  // --- hardware, receiver, stream and fault settings: the firmware model's --
  // Hardware. The converter count follows the model (ChannelsOfModel).
  bool supplyGood = true;
  std::uint16_t tempRaw = 0x1900;  // board temperature in 1/256 degC (25.0); 0xFFFF "missing"
  std::uint8_t inputs = 0;         // the four digital input lines (bits 0-3)
  bool loopback = false;           // input line k follows output line k

  // Receiver (rxflag 1) and the PPS.
  Receiver receiver = Receiver::Garmin;
  bool fix = true;                 // false: RMC status V, GGA quality 0
  int baud = 9600;                 // serial rate; 10 bits per character
  double rxLatency = 0.1;          // seconds from a PPS edge to the first character
  bool instantSerial = false;      // the whole second's text arrives at once
  double utcEpoch = 0.0;           // receiver UTC = clock seconds + utcEpoch
  double ppsPhase = 0.25;          // on-board PPS: seconds after boot of the first edge
  std::string nmeaFile;            // replay this capture instead of made-up sentences

  // Analog signal: the board's generator, on every channel unless a channel
  // has settings of its own (sine is phase-shifted by channel * 45 degrees).
  Signal signal = Signal::Sine;
  double amplitude = 1000000.0;    // counts
  double frequency = 1.0;          // Hz
  double offset = 0.0;             // counts (the level of Constant)
  std::uint32_t seed = 1;          // Noise
  std::array<ChannelSignal, 8> channelSignals{};

  // Stream.
  std::uint32_t fifoCapacity = 65536;  // packets; it drains into the host's queued transfers (sim_setting.h)
  int calBusyPolls = 3;            // busy queries answered 1 after a calibration
  double tFirst = -1.0;            // seconds from start to sample 0; < 0 means 1/R
  // The board's clock against the PC's, in parts per million: above 0 it runs
  // fast. Samples, data packets, the on-board PPS and the on-board count
  // follow it; a receiver's PPS and sentences keep the PC's time.
  double driftPpm = 0.0;
  double flushDelay = 0.020;       // silence after a sentence before a padded packet
  bool dense = false;              // status packets only when 63 bytes are pending
  bool configPacket = false;       // a configuration packet right after start

  // Fault knobs. Packet and sentence numbers count from 0 at each start; each
  // knob fires once in the life of the board object.
  Wedge wedge = Wedge::None;
  int statusReplyLength = 8;       // bytes of the 0x02 reply (short reply: < 8)
  long dropPacket = -1;            // packet n is produced but never enters the FIFO
  long badSeqPacket = -1;          // packet n carries a wrong sequence nibble
  long badTypePacket = -1;         // packet n carries type badType
  std::uint8_t badType = 0x30;
  bool busyForever = false;        // calibrations never end
  long badChecksumSentence = -1;   // sentence n has a wrong checksum
  long missingKeyedSecond = -1;    // second m (PPS index) has no keyed sentence
  int extraSentences = 0;          // this many GSA sentences more each second
  int blockCount = 8;              // count byte of the equipment block
  bool lowerCaseChecksum = false;  // checksum letters in lower case
  int longSentenceText = 0;        // > 0: one more sentence a second with this many text characters

  // Timeline of the board (see InputStep and the others above).
  std::vector<InputStep> inputSchedule;  // ascending times; before the first, `inputs`
  std::vector<StreamGap> streamGaps;     // the pipe withholds packets: the FIFO fills and overflows
  std::vector<SignalBurst> bursts;
  // Test hook: >= 0, the board raises SIGTERM in the program once its
  // timeline reaches this time (a stream read that waits through it gets the
  // signal while it waits).
  double sigtermAt = -1.0;
  // Test hook: >= 0, the board stops the program (SIGSTOP) once its timeline
  // reaches this time, as SIGTERM above; it goes on when it is sent SIGCONT.
  double sigstopAt = -1.0;
};

// Number of analog channels of a model code (1, 4 or 8; 4 for unknown codes).
int ChannelsOfModel(int model);

}  // namespace sim
