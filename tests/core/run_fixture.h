// Fixture of the recording-run tests: the core fixture (fresh directory,
// virtual clock, defaults) with a simulated bus, and a test host that drives
// a run as the command-line recorder does: open, allocate, reset the
// trigger, start, then poll, sleeping a fifth of a buffer after each poll
// that finds no full buffer, with the trigger, the save, the shift, the clock
// and the overflow restart after each full one. What it saw of every buffer
// is kept for the checks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/wavix_acquire.h"
#include "core/wavix_trigger.h"
#include "device/kvtarlok_command.h"
#include "platform/clock.h"
#include "platform/usb_faults.h"
#include "platform/usb_recorder.h"
#include "sim/board_firmware.h"
#include "sim/bus.h"
#include "sim/sim_setting.h"
#include "tests/core/core_fixture.h"

namespace tarlok_test {

// The pattern signal's value of channel c in sample i of a stream.
inline int PatternValue(std::uint64_t i, int c) {
  const auto raw = static_cast<std::uint32_t>((i * 8 + static_cast<std::uint64_t>(c)) & 0xFFFFFF);
  return static_cast<std::int32_t>(raw << 8) >> 8;
}

// One completed buffer as the host saw it.
struct SeenBuffer {
  int counter = 0;  // BufferCounter when it completed
  int run = 0;      // restarts before it
  bool kept = false;
  int polls = 0;    // polls that gave 0 before it completed
  std::vector<TarlokAnalogStruct> samples;
  std::vector<int> values;
  std::vector<TarlokSerialStruct> serial;
  int equip = 0;
};

class RunTest : public CoreTest {
 protected:
  RunTest() {
    KvTarlokOutputByte = 0;
    pl::rec::Enable(false);
  }
  void SetUp() override {
    CoreTest::SetUp();
    // Info lines stay off unless a test looks at them.
    WavixSettings.DisplayInfo = 0;
  }
  ~RunTest() override { pl::rec::Enable(true); }
  void TearDown() override {
    // The board is stopped and closed before the core's records are reset.
    if (WavixAcqState.Device) WavixAtodStop();
    if (!HasFailure()) {
      EXPECT_EQ(bus_->AllViolations(), std::vector<std::string>{});
    }
    CoreTest::TearDown();
  }

  // Attaches a board described as in TARLOK_SIM (device 0).
  void AddBoard(const std::string& description) {
    sim::BoardConfig config;
    int boards = 0;
    std::string error;
    ASSERT_TRUE(sim::ParseSimSetting(description.c_str(), &config, &boards, &error)) << error;
    node_ = bus_->AddBoard(config);
  }
  sim::BoardFirmware& Board() { return *bus_->Firmware(node_); }
  pl::VirtualClock& Clock() { return clock.clock(); }

  // Settings as a settings file would give them, applied; then the arrays.
  static void Settle() {
    WavixSetModelLayout();
    WavixSetChannelIndices();
    WavixDefaultTitles();
    WavixApplySettings();
  }

  // The start of a run, as the hosts make it; false when the open failed.
  bool Start() {
    Allocate();
    WavixInitDatHeader();
    if (!WavixAtodOpen()) return false;
    WavixResetTrigger();
    WavixAtodStart();
    std::int64_t seconds = 0;
    int microseconds = 0;
    WavixGetPcTime(&seconds, &microseconds);
    WavixSetStartTime(seconds, microseconds);
    WavixMakeOutputFileName();
    WavixPcTimeUpdate();
    return true;
  }

  // Polls until `buffers` more buffers have completed. Gives the last result
  // of the reader: 1, or -1 after an error; 0 when a buffer took more than
  // `stall` polls (the reader stalled), or when a restart could not open the
  // board again.
  int Run(int buffers, int stall = 40) {
    int polls = 0;
    for (int done = 0; done < buffers;) {
      const int r = WavixAtodGetReadyData();
      if (r < 0) return r;
      if (r == 0) {
        if (++polls > stall) return 0;
        pl::SleepMs(WavixAcqState.PollMs);
        continue;
      }
      WavixGetPcTime(&WavixAcqState.PcArrivalSeconds, nullptr);
      WavixPcTimeUpdate();
      SeenBuffer seen;
      seen.counter = WavixAcqState.BufferCounter;
      seen.run = restarts_;
      seen.polls = polls;
      const WavixBuffersStruct& b = WavixBuffers;
      seen.samples.assign(b.SampleBuf, b.SampleBuf + WavixAcqState.ChBufPts);
      seen.values.assign(b.ValueBuf, b.ValueBuf + WavixAcqState.Nvalues);
      seen.serial.assign(b.SerialBuf, b.SerialBuf + b.NextPtSerial);
      seen.equip = b.NextPtEquip;
      seen.kept = WavixCheckTrigger() != 0;
      if (seen.kept) WavixProcessTriggeredBuffer();
      else WavixTriggerSignalOff();
      seen_.push_back(std::move(seen));
      WavixAtodShiftPackets();
      WavixAdvanceBufferTime();
      WavixClearBufferCounts();
      if (WavixAtodFifoOverflow() != 0) {
        ++restarts_;
        if (!WavixAtodRestart()) return 0;
      }
      ++done;
      polls = 0;
    }
    return 1;
  }

  // "K" for each kept buffer, "D" for each dropped one.
  std::string KeptPattern() const {
    std::string s;
    for (const SeenBuffer& b : seen_) s += b.kept ? 'K' : 'D';
    return s;
  }

  // The samples of every buffer of one run (between restarts), in order.
  std::vector<TarlokAnalogStruct> RunSamples(int run) const {
    std::vector<TarlokAnalogStruct> all;
    for (const SeenBuffer& b : seen_)
      if (b.run == run) all.insert(all.end(), b.samples.begin(), b.samples.end());
    return all;
  }

  // The low nibbles (digital output lines) of the bytes the board received,
  // each change once.
  std::vector<int> OutputLineChanges() {
    std::vector<int> lines;
    for (const sim::OutputEvent& e : Board().OutputHistory())
      if (lines.empty() || lines.back() != (e.byte & 0x0F)) lines.push_back(e.byte & 0x0F);
    return lines;
  }

  static std::vector<std::string> DataFiles() { return tarlok_test::DataFiles(); }

  sim::ScopedBus bus_;
  std::uint32_t node_ = 0;
  std::vector<SeenBuffer> seen_;
  int restarts_ = 0;
};

}  // namespace tarlok_test
