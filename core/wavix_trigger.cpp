// Trigger: the keep-or-drop state machine, its countdown of files and the
// trigger output line.
#include "core/wavix_trigger.h"

#include <climits>
#include <cmath>
#include <cstddef>

#include "core/wavix_buffers.h"
#include "core/wavix_message.h"
#include "core/wavix_output.h"
#include "core/wavix_settings.h"
#include "device/kvtarlok_command.h"

namespace {

constexpr long long kOffset = 0x800000;     // signed 24-bit value -> offset binary
constexpr long long kOffsetMax = 0xFFFFFF;

bool LineOk(int line) { return line >= 0 && line < kWavixDigitalLines; }

// The value at index of the value array, or false when there is none.
bool ValueAt(int index, int* value) {
  const WavixBuffersStruct& b = WavixBuffers;
  // The bound is Nvalues, the size derived for the current layout and buffer length.
  if (!b.ValueBuf || index < 0 || index >= WavixAcqState.Nvalues) return false;
  *value = b.ValueBuf[index];
  return true;
}

// The sum is computed in long long, so no value can overflow; for example, -1 becomes 0x7FFFFF and
// 0 becomes 0x800000.
long long OffsetBinary(int value) { return static_cast<long long>(value) + kOffset; }

// Threshold and DigitalLevel.
int CheckLevelOrThreshold() {
  const WavixSettingsStruct& s = WavixSettings;
  const WavixLayoutStruct& l = WavixLayout;
  WavixAcqStateStruct& a = WavixAcqState;
  const bool level = s.TriggerType == kWavixTriggerDigitalLevel;
  if (level && !LineOk(s.TriggerDigitalLevelLine)) return 0;
  // When the countdown has run out while saving, the trigger is armed again before this buffer is
  // tested.
  if (a.TriggerState == 2 && a.FilesLeft <= 0) a.TriggerState = 1;
  bool trigger = false;
  if (level) {
    trigger = WavixTestDigitalInput(s.TriggerDigitalLevelLine, s.TriggerActiveLevel) == 1;
    if (trigger) WavixInfoPrint("Digital level detected\n");
  } else {
    // The loop stops at the first column that fires. DGTL is skipped even when flagged, while PPS
    // and CNTR take part when their flags are 1.
    for (int c = 0; c < l.Channels && c < kWavixMaxColumns && !trigger; ++c)
      trigger = s.ChannelTrigger[c] == 1 && c != l.DgtlColumn && WavixCheckThreshold(c) == 1;
  }
  if (!trigger) return a.FilesLeft > 0 ? 1 : 0;
  // The file in progress counts as one more while saving.
  const int files = s.TriggerFilesToSave;
  // For example, with 2 files to save, a first trigger sets 2. A new trigger while files are left
  // sets 3, because the file in progress still counts. The INT_MAX test keeps the sum from
  // overflowing.
  a.FilesLeft = a.FilesLeft > 0 && files < INT_MAX ? files + 1 : files;
  a.TriggerState = 2;
  return 1;
}

int CheckEdge() {
  const WavixSettingsStruct& s = WavixSettings;
  WavixAcqStateStruct& a = WavixAcqState;
  if (!LineOk(s.TriggerDigitalEdgeLine)) return 0;
  // Once the files are saved, the state waits for the line to go inactive, so a line held active
  // does not trigger again.
  if (a.TriggerState == 2 && a.FilesLeft <= 0) a.TriggerState = 3;
  const bool active = WavixTestDigitalInput(s.TriggerDigitalEdgeLine, s.TriggerActiveEdge) == 1;
  switch (a.TriggerState) {
    case 1:
      if (!active) return 0;
      WavixInfoPrint("Digital edge detected\n");
      a.TriggerState = 2;
      a.FilesLeft = s.TriggerFilesToSave;
      return 1;
    case 2:
      // The last buffer of the last file with the line inactive: armed at
      // once for the next edge.
      if (!active && a.FilesLeft == 1 && a.BufferInFile == s.OutputFileNbuffers - 1) a.TriggerState = 1;
      return 1;
    default:
      if (!active) a.TriggerState = 1;
      return 0;
  }
}

}  // namespace

int WavixResetTrigger() {
  WavixAcqStateStruct& a = WavixAcqState;
  a.PacketsRead = 0;
  a.PacketsConverted = 0;
  a.BufferCounter = 0;
  a.TotalSamples = 0;
  a.BufferInFile = 0;
  a.FilesLeft = 0;
  // Edge triggering starts by waiting for the line to be inactive, so a line already active at
  // start is not taken as an edge.
  a.TriggerState = WavixSettings.TriggerType == kWavixTriggerDigitalEdge ? 3 : 1;
  return 1;
}

int WavixCheckTrigger() {
  switch (WavixSettings.TriggerType) {
    case kWavixTriggerNone:
      // With no trigger, every buffer is kept.
      return 1;
    case kWavixTriggerThreshold:
    case kWavixTriggerDigitalLevel:
      return CheckLevelOrThreshold();
    case kWavixTriggerDigitalEdge:
      return CheckEdge();
    default:
      WavixHostMessage(1, 1, 3, "Unknown trigger type");
      return 0;
  }
}

int WavixProcessTriggeredBuffer() {
  const WavixSettingsStruct& s = WavixSettings;
  WavixAcqStateStruct& a = WavixAcqState;
  if (s.TriggerType != kWavixTriggerNone && s.TriggerActionSignal == 1)
    KvTarlokSetDigitalOutputs(a.Device, LineOk(s.TriggerLineToSignal) ? 1 << s.TriggerLineToSignal : 0);
  if (s.TriggerActionSave == 1) return WavixSaveBuffer();
  // Discarded buffers are counted as if they were filed, so the countdown of files advances once
  // per OutputFileNbuffers buffers whether or not they are saved.
  if (++a.BufferInFile >= s.OutputFileNbuffers) {
    a.BufferInFile = 0;
    if (a.FilesLeft > 0) --a.FilesLeft;
  }
  WavixSendMessage(0, 1, 0, "Buffer[%08X] discarded\n", static_cast<unsigned>(a.BufferCounter));
  return 1;
}

int WavixTriggerSignalOff() {
  const WavixSettingsStruct& s = WavixSettings;
  // A latched signal stays on until WavixClearTriggerSignal is called.
  if (s.TriggerType != kWavixTriggerNone && s.TriggerActionSignal == 1 && s.TriggerLatch == 0)
    WavixClearTriggerSignal();
  return 1;
}

int WavixClearTriggerSignal() {
  KvTarlokSetDigitalOutputs(WavixAcqState.Device, 0);
  return 1;
}

int WavixThresholdWindow(int column, int* low, int* high) {
  const int points = WavixAcqState.ChBufPts;
  const int columns = WavixLayout.Channels;
  if (!WavixBuffers.ValueBuf || column < 0 || column >= columns || points <= 0) return 0;
  // The values are interleaved, with sample k of a column at k * columns + column, so all points
  // must lie within Nvalues.
  if (static_cast<long long>(points) * columns > WavixAcqState.Nvalues) return 0;
  const int* values = WavixBuffers.ValueBuf;
  double sum = 0.0;
  for (int k = 0; k < points; ++k) sum += static_cast<double>(OffsetBinary(values[static_cast<std::size_t>(k) * columns + column]));
  const long long mean = static_cast<long long>(std::trunc(sum / points));
  const long long threshold = WavixSettings.TriggerThreshold;
  long long lo = mean - threshold;
  long long hi = mean + threshold;
  if (lo < 0) lo = 0;
  // For example, a mean of 0x800000 with a threshold of 0x400000 gives a window of
  // 0x400000..0xC00000. The clamps keep the window inside the 24-bit range.
  if (hi > kOffsetMax) hi = kOffsetMax;
  if (low) *low = static_cast<int>(lo);
  if (high) *high = static_cast<int>(hi);
  return 1;
}

int WavixCheckThreshold(int column) {
  int low = 0, high = 0;
  if (!WavixThresholdWindow(column, &low, &high)) return 0;
  const int points = WavixAcqState.ChBufPts;
  const int columns = WavixLayout.Channels;
  const int* values = WavixBuffers.ValueBuf;
  for (int k = 0; k < points; ++k) {
    const long long v = OffsetBinary(values[static_cast<std::size_t>(k) * columns + column]);
    // The function returns at the first point strictly outside the window; a point equal to a
    // bound is inside.
    if (v < low || v > high) {
      WavixHostMessage(0, 1, 0, "Amplitude exceeds threshold\n");
      return 1;
    }
  }
  return 0;
}

int WavixTestDigitalInput(int line, int level) {
  // Lines above 30 are refused, so the shift stays within an int.
  if (line < 0 || line > 30) return 0;
  const int lines = KvTarlokGetDigitalInputs(WavixAcqState.Device, nullptr);
  // Only a level of 0 or 1 can match the extracted bit.
  return ((lines >> line) & 1) == level ? 1 : 0;
}

int WavixTestValueBits(int index, int mask) {
  int value = 0;
  return ValueAt(index, &value) && (value & mask) != 0 ? 1 : 0;
}

int WavixValueOutside(int index, int low, int high) {
  int value = 0;
  if (!ValueAt(index, &value)) return 0;
  const long long v = OffsetBinary(value);
  // Here a value equal to either bound already counts as outside.
  return v >= high || v <= low ? 1 : 0;
}
