// The simulated board's firmware and hardware, as seen from the controller
// core: what runs once the controller's CPU is released with the project's
// firmware image, and answers on the board's bulk endpoints.
//
// The bus (topology, identity, the USB interface, the controller core with its
// 0xA0 load request and CPUCS) owns the device's presence and handles; it
// calls this model for everything the firmware does. Times are seconds on the
// active platform clock; the model catches up lazily to `now` on every call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/board_config.h"

namespace sim {

// One byte the host wrote with 0x08, with the time it arrived.
struct OutputEvent {
  double time;
  std::uint8_t byte;
};

// One 0x2A time stamp as received (the text without opcode and length).
struct StampEvent {
  double time;
  std::string text;
};

// One parsed command message (opcode and arguments), in execution order.
struct CommandEvent {
  double time;
  std::vector<std::uint8_t> bytes;
};

// The most recent entries of a log that would otherwise grow for as long as
// the board runs: at most `capacity` are kept, oldest first; Total() counts
// every entry ever added.
template <class T>
class RecentLog {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;
    const_iterator() = default;
    const_iterator(const RecentLog* log, std::size_t i) : log_(log), i_(i) {}
    reference operator*() const { return (*log_)[i_]; }
    pointer operator->() const { return &(*log_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++i_;
      return old;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }

   private:
    const RecentLog* log_ = nullptr;
    std::size_t i_ = 0;
  };

  explicit RecentLog(std::size_t capacity) : capacity_(capacity ? capacity : 1) {}
  void Add(T entry) {
    if (entries_.size() < capacity_) {
      entries_.push_back(std::move(entry));
    } else {
      entries_[head_] = std::move(entry);
      head_ = (head_ + 1) % capacity_;
    }
    ++total_;
  }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const T& operator[](std::size_t i) const { return entries_[(head_ + i) % entries_.size()]; }
  const T& at(std::size_t i) const {
    if (i >= size()) throw std::out_of_range("RecentLog::at");
    return (*this)[i];
  }
  const T& front() const { return (*this)[0]; }
  const T& back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }
  std::uint64_t Total() const { return total_; }
  std::size_t Capacity() const { return capacity_; }

 private:
  std::size_t capacity_;
  std::vector<T> entries_;
  std::size_t head_ = 0;  // index of the oldest entry once full
  std::uint64_t total_ = 0;
};

// Registers 0..10 of one converter: STATUS, MUX, ADCON, DRATE, IO, OFC0-2, FSC0-2.
using ConverterRegisters = std::array<std::uint8_t, 11>;

// Stream rate of a DRATE code (samples per second); 0 for a code outside the table.
double RateOfDrateCode(std::uint8_t code);

class BoardFirmware {
 public:
  // Sizes of the bounded logs (see the inspectors).
  static constexpr std::size_t kCommandLogSize = 4096;
  static constexpr std::size_t kOutputLogSize = 8192;
  static constexpr std::size_t kStampLogSize = 2048;
  static constexpr std::size_t kViolationsKept = 100;

  explicit BoardFirmware(const BoardConfig& config);
  ~BoardFirmware();
  BoardFirmware(const BoardFirmware&) = delete;
  BoardFirmware& operator=(const BoardFirmware&) = delete;

  // --- events from the controller core and the bus ---------------------------
  // CPU released with the valid image: "firmware boot state".
  void Boot(double now);
  // CPU held (or released onto a wrong image): the firmware stops at once;
  // stream off, FIFO, replies and pending serial text discarded, outputs low.
  void Halt(double now);
  // USB port reset: stream off, FIFO and replies discarded; firmware state kept.
  // Clears a wedge "until port reset".
  void PortReset(double now);
  // Power lost (power cycle, or board reset when boardReset): all state back to
  // power-on defaults; the firmware is absent until the next Boot. Clears
  // wedges as a power cycle or a board reset does.
  void PowerLoss(double now, bool boardReset);
  bool Running() const;

  // --- endpoint traffic (the bus has checked handles, alt setting, direction) -
  // EP 0x01: false when the firmware does not accept the write (not running:
  // the host's write then times out). Otherwise every whole command in the
  // write is executed in order.
  bool WriteCommands(double now, const std::uint8_t* data, std::uint32_t len);
  // True once after a board reset command (0x04) was executed; the bus then
  // detaches the board and calls PowerLoss(now, true).
  bool TakeBoardResetRequest();
  // IN endpoints 0x81 (replies), 0x86 (packet stream), 0x88 (unused): bytes
  // moved now; 0 when nothing is ready (the bus then waits for NextReady).
  std::uint32_t Read(std::uint8_t ep, double now, std::uint8_t* buf, std::uint32_t len);
  // Earliest time at which a Read of ep may move data; +infinity when nothing
  // is pending (for example after stop).
  double NextReady(std::uint8_t ep, double now);
  // When a read of ep that starts waiting at now, on a pipe whose time-out is
  // `timeout` seconds, fails with the time-out. On the packet stream a host
  // stall (overflow=) holds the time-out still: the read waits out the stall.
  double ReadDeadline(std::uint8_t ep, double now, double timeout) const;

  // --- protocol violations (tests assert there are none) ---------------------
  // The first kViolationsKept, then one line saying that more were not kept.
  const std::vector<std::string>& Violations() const;

  // --- inspection (state as of the last call; Advance brings it up to now) --
  void Advance(double now);
  const BoardConfig& Config() const;
  const ConverterRegisters& Registers(int converter) const;  // 0..7; absent ones stay at defaults
  bool ConverterBusy() const;
  std::uint8_t Cfg() const;
  std::uint8_t RxFlag() const;
  std::string SentenceId() const;  // the three letters after "GP"
  std::uint8_t OutputByte() const;
  bool Led() const;
  std::uint8_t Inputs() const;     // the input lines as the board sees them now
  // The logs keep their most recent entries (kCommandLogSize and the
  // others above), so that a board's memory stays flat over days.
  const RecentLog<OutputEvent>& OutputHistory() const;
  bool Streaming() const;
  double StreamRate() const;       // samples per second of the current or last run
  std::uint32_t FifoDepth() const;    // packets not read yet: in the host's queued transfers and the FIFO
  std::uint8_t DramFlags() const;
  const RecentLog<StampEvent>& Stamps() const;
  const RecentLog<CommandEvent>& CommandLog() const;
  std::uint64_t PacketsProduced() const;  // this run, discarded ones included
  std::uint64_t PacketsDiscarded() const; // this run, lost to a full FIFO
  Wedge WedgeLevel() const;
  // Clock time of the first start the board received (the zero of the
  // timeline settings: input schedule, stream gaps, bursts); +infinity before.
  double TimelineOrigin() const;

  // --- hardware settings a test may change while the board runs ------------
  // The input lines from now on; an input schedule still decides from its
  // first step on.
  void SetInputs(double now, std::uint8_t lines);
  void SetSupplyGood(double now, bool good);
  void SetTemperatureRaw(double now, std::uint16_t raw);
  void SetDramTestFlags(bool em, bool pf);               // EM and PF bits of DramFlags
  void SetMemoryImage(std::vector<std::uint8_t> bytes);  // content read by 0x1E
  void SetReadData(std::vector<std::uint8_t> bytes);     // content read by 0x24

  // --- the board's own clock, read only (for checks of host sample times) ---
  // Clock time at which sample i of the current or last run is taken, and of
  // PPS edge n (receiver PPS: the edge of UTC second n; on-board PPS: edge n
  // after the firmware boot). Receiver UTC is clock time + utcEpoch.
  double SampleClockTime(std::uint64_t i) const;
  double PpsEdgeClockTime(std::int64_t n) const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace sim
