// The acquisition run of the main window: Run and Stop, the timer tick that
// reads, triggers, saves, converts and draws every buffer, the recovery from
// a FIFO overflow, and the conversion of a buffer into the plot data.
//
// The tick, at a quarter of a buffer's duration:
//   overflow? -> "A/D Overflow occurred." and the overflow rule
//   read: not yet full -> done; error -> done
//   full: PC arrival time and the PC time stamp (the core keeps its pace);
//         convert into slot bufferSlot, next slot (wrapping); trigger check
//         (kept: triggered, signal and save; discarded: signal off);
//         stopped meanwhile -> done; overflow? -> "... after write.";
//         draw, title and status; overflow? -> "... after draw.";
//         shift the packets, advance the buffer clock, clear the counts.
// Every buffer is shown, kept or not; a kept one is saved before it is drawn.
//
// The overflow rule: only an unattended run ("KeypressToRun" Off) with
// "ExitOnError" Off recovers, by stopping and running again; otherwise the
// message has already stopped an interactive run (and shown its box) or
// ended the program.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "apps/tracewin/wavix_app.h"
#include "apps/tracewin/wavix_window.h"
#include "core/wavix_acquire.h"
#include "core/wavix_buffers.h"
#include "core/wavix_message.h"
#include "core/wavix_output.h"
#include "core/wavix_settings.h"
#include "core/wavix_trigger.h"

namespace {

constexpr int kRunTimer = 1;
// Timer period when the board gave no rate.
constexpr int kNoRateTimerMs = 20;

void ApplyOverflowRule() {
  const WavixSettingsStruct& s = WavixSettings;
  if (s.KeypressToRun == 0 && s.ExitOnError == 0) theApp.RecoverFromOverflow();
}

// Whether the board's FIFO overflowed (a failed query counts as one); if so
// the message and the overflow rule.
bool Overflowed(const char* text) {
  if (WavixAtodFifoOverflow() == 0) return false;
  WavixHostMessage(2, 1, 3, text);
  ApplyOverflowRule();
  return true;
}

bool CoreBuffersAllocated() {
  const WavixBuffersStruct& b = WavixBuffers;
  return b.PacketBuf && b.SampleBuf && b.ValueBuf && b.SerialBuf && b.EquipBuf;
}

}  // namespace

void CWavixWindow::onTimer(int id) { OnTimer(id); }

void CWavixWindow::OnRun() {
  if (theApp.running == 1) return;
  // Without plot data or the core's arrays (a failed allocation after a
  // settings change) a run would convert into nothing.
  if (!theApp.plotData || !CoreBuffersAllocated()) {
    WavixHostMessage(2, 1, 0, "Can not allocate data buffers.");
    return;
  }
  // Another recorder writes its Wavix.dat in this folder: the error has been
  // shown, and the program ends, exit code 1, before the board is opened.
  // The load of the settings took the hold already; it is kept, and looked
  // at again here before every open.
  if (!WavixHoldOutputDirectory()) {
    theApp.EndInHeldFolder();
    return;
  }
  // A data file that an earlier run left part-filled (stopped, or restarted
  // after an overflow) ends complete under its own name: the new run never
  // appends to it.
  WavixEndDataFile();
  if (!WavixAtodOpen()) {
    theApp.buffersOk = 0;
    return;
  }
  WavixResetTrigger();
  WavixAcqStateStruct& a = WavixAcqState;
  const double rate = WavixSettings.TrueSamplingRate;
  int periodMs = kNoRateTimerMs;
  if (rate > 0.0001) {
    a.BufferTime = a.ChBufPts / rate;
    periodMs = static_cast<int>(std::trunc(a.BufferTime * 1000.0 * 0.25));
  } else {
    a.BufferTime = 0.0;
  }
  theApp.bufferSlot = 0;
  tickCount = 0;
  WavixInitDatHeader();
  WavixAtodStart();  // a failed start has been logged
  std::int64_t seconds = 0;
  int microseconds = 0;
  WavixGetPcTime(&seconds, &microseconds);
  WavixSetStartTime(seconds, microseconds);
  WavixMakeOutputFileName();
  WavixPcTimeUpdate();
  if (!startTimer(kRunTimer, periodMs)) {
    WavixAtodStop();
    WavixHostMessage(2, 1, 2, "Not enough timers.  Close some other apps.");
    return;
  }
  theApp.running = 1;
  UpdateTitle();
  UpdateStatusText();
}

// Does nothing while stopped, so a second stop, or one after an ending
// message destroyed the window, has no effect.
void CWavixWindow::OnStop() {
  if (theApp.running != 1) return;
  stopTimer(kRunTimer);
  theApp.running = 0;
  WavixAtodStop();
  UpdateTitle();
  UpdateStatusText();
}

void CWavixWindow::OnTimer(int) {
  ++tickCount;
  if (Overflowed("A/D Overflow occurred.")) return;
  const int ready = WavixAtodGetReadyData();
  if (ready != 1) return;  // not yet full, or an error that has been sent

  WavixAcqStateStruct& a = WavixAcqState;
  WavixGetPcTime(&a.PcArrivalSeconds, nullptr);
  // PcTime: a time stamp with each buffer that comes at the board's pace;
  // a backlog taken a tick at a time after a stall gets one per BufferTime
  // of PC time.
  tickCount = 0;
  WavixPcTimeUpdate();
  theApp.ConvertScanToPlot();
  theApp.bufferSlot = theApp.bufferSlot >= theApp.buffersPerScreen - 1 ? 0 : theApp.bufferSlot + 1;

  const WavixSettingsStruct& s = WavixSettings;
  if (WavixCheckTrigger()) {
    theApp.triggered = 1;
    if (!WavixProcessTriggeredBuffer() && (s.KeypressToRun == 1 || s.ExitOnError == 1)) {
      OnStop();
      return;
    }
  } else {
    if (theApp.triggered == 1) WavixTriggerSignalOff();
    theApp.triggered = 0;
  }
  // A message of the trigger or the save may have stopped the run, or ended
  // the program.
  if (theApp.running == 0) return;
  if (Overflowed("A/D Overflow occurred after write.")) return;

  {
    ui::Surface dc = clientSurface();
    DrawTraces(dc);
    UpdateTitle();
    UpdateStatusText();
    if (Overflowed("A/D Overflow occurred after draw.")) return;
  }
  WavixAtodShiftPackets();
  WavixAdvanceBufferTime();
  WavixClearBufferCounts();
}

int CWavixApp::ConvertScanToPlot() {
  const WavixLayoutStruct& l = WavixLayout;
  const int n = WavixAcqState.ChBufPts;
  const int columns = l.Channels;
  const int* values = WavixBuffers.ValueBuf;
  if (!plotData || !values || !traceSum || !traceDcOffset || n <= 0) return 1;
  const int traces = std::min(l.Ntraces, traceCapacity);
  const int start = bufferSlot * n;
  int t = 0;
  // The plot values of trace t for this slot.
  auto slot = [&](int trace) { return plotData + static_cast<std::size_t>(trace) * pointsPerTrace + start; };
  for (int j = 0; j < columns && j < kWavixMaxColumns && t < traces; ++j) {
    switch (l.ColumnKind[j]) {
      case kWavixKindAnalog: {
        int* out = slot(t);
        double sum = 0.0;
        for (int k = 0; k < n; ++k) {
          // The 24-bit sample in offset binary: -0x800000 .. 0x7FFFFF as 0 .. 0xFFFFFF.
          const int p = static_cast<int>((static_cast<unsigned>(values[k * columns + j]) ^ 0xFF800000u) & 0x00FFFFFFu);
          out[k] = p;
          sum += p;
        }
        traceSum[t++] = sum;
        break;
      }
      case kWavixKindPps: {
        int* out = slot(t);
        for (int k = 0; k < n; ++k) out[k] = values[k * columns + j];
        traceSum[t++] = 0.0;
        break;
      }
      case kWavixKindDigital:
        for (int b = 0; b < l.DigitalTraces && t < traces; ++b) {
          int* out = slot(t);
          for (int k = 0; k < n; ++k) out[k] = (values[k * columns + j] >> b) & 1;
          traceSum[t++] = 0.0;
        }
        break;
      default:
        break;  // the counter has no trace
    }
  }
  if (dcResetRequest == 1) {
    // A one-time reset, unless the offsets are to follow every buffer.
    if (WavixSettings.DisplayAutoDC == 0) dcResetRequest = 0;
    for (int i = 0; i < traces; ++i) traceDcOffset[i] = static_cast<int>(std::trunc(traceSum[i] / n));
  }
  return 1;
}

int CWavixApp::RecoverFromOverflow() {
  CWavixWindow* window = MainWindow();
  if (!window) {
    WavixHostMessage(2, 1, 1, "No wavix window available for overflow recovery.");
    return 0;
  }
  // The board is closed, opened again and restarted, with a new start time
  // and output file name; the run's part-filled data file ends complete.
  window->OnStop();
  window->OnRun();
  return 1;
}
