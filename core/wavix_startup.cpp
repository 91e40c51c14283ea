// Core start-up, defaults and applying the settings.
#include "core/wavix_startup.h"

#include <cstdint>
#include <cstring>

#include "core/wavix_acquire.h"
#include "core/wavix_buffers.h"
#include "core/wavix_message.h"
#include "core/wavix_output.h"
#include "core/wavix_settings.h"
#include "core/wavix_trigger.h"
#include "data/kv_utility.h"
#include "data/kvdat_file.h"
#include "data/kvdat_names.h"
#include "device/kvtarlok_sps.h"

// The order matters: the limits must be filled before ChBufPts reads DefaultChBufPts from them.
// WavixResetTrigger chooses its state from TriggerType as it stands before the defaults are laid
// down. The call returns what WavixDefaultSettings returns, and that function ends by applying the
// settings.
int WavixInit(int screenWidth, int screenHeight, const char* workDirectory, WavixMessageFunction fn) {
  WavixAcqStateStruct& a = WavixAcqState;
  WavixBuffersStruct& b = WavixBuffers;
  std::int64_t seconds = 0;
  int microseconds = 0;
  WavixGetPcTime(&seconds, &microseconds);
  a.HeaderTimeSource = kWavixHeaderTimeSource;
  WavixSetStartTime(seconds, microseconds);
  WavixInitLimits(screenWidth, screenHeight, workDirectory);
  a.ChBufPts = WavixLimits.DefaultChBufPts;
  // Packet count follows the buffer length; for example, a width of 800 gives 160 points and so
  // 160 / 2 + 8 = 88 packets.
  a.Npackets = a.ChBufPts / 2 + 8;
  a.SerialKey = -1;
  a.Satellites = -1;
  a.BytesPerValue = 4;
  a.LedState = 0;
  a.AuxFlag = 0;
  a.Device = nullptr;
  WavixResetTrigger();
  // Arrays a host still holds are released rather than forgotten.
  WavixFreeBuffers(&b.PacketBuf, &b.SampleBuf, &b.ValueBuf, &b.SerialBuf, &b.EquipBuf);
  WavixClearBufferCounts();
  WavixClearTotalCounts();
  // The last log line starts from a fixed text, so it is never empty before the first message.
  KvStrCopy(WavixLastLogLine, "Wavix Message\n", sizeof WavixLastLogLine);
  WavixMessageCallback = fn ? fn : WavixDefaultMessage;
  return WavixDefaultSettings();
}

int WavixInitLimits(int screenWidth, int screenHeight, const char* workDirectory) {
  WavixLimitsStruct& m = WavixLimits;
  m.MaxChBufPts = 10000;
  m.MinNbits = 0;
  m.MaxNbits = 24;
  m.MaxAmplitude = 0x800000;
  m.ScreenWidth = screenWidth;
  m.ScreenHeight = screenHeight;
  m.DefaultDisplayColor = 2;
  m.DefaultTriggerThreshold = 0x400000;
  m.DefaultDisplayNtraces = 8;
  // A width below 5 would make the default buffer 0 points long and the
  // default file length a division by zero.
  const int width = screenWidth < 5 ? 5 : screenWidth;
  // For a width of 800 this gives 160 points per channel, and the file length below becomes (800 -
  // 128) / 160 = 4 buffers.
  m.DefaultChBufPts = width / 5;
  // A width of 60000 gives 12000 points, which is above the limit, so the length falls to 5000 and
  // not to MaxChBufPts. The file length is then (60000 - 128) / 5000 = 11.
  if (m.DefaultChBufPts > m.MaxChBufPts) m.DefaultChBufPts = 5000;
  m.DefaultOutputFileNbuffers = (width - 128) / m.DefaultChBufPts;
  // Narrow screens make the numerator negative; for example, a width of 5 gives 1 point and (5 -
  // 128) / 1 = -123, so one buffer per file is used.
  if (m.DefaultOutputFileNbuffers <= 0) m.DefaultOutputFileNbuffers = 1;
  KvStrCopy(m.WorkDirectory, workDirectory && workDirectory[0] ? workDirectory : ".",
            sizeof m.WorkDirectory);
  return 1;
}

int WavixDefaultSettings() {
  WavixSettingsStruct& s = WavixSettings;
  const WavixLimitsStruct& m = WavixLimits;
  KvStrCopy(s.EditorName, "notepad.exe", sizeof s.EditorName);
  s.AllowMultiple = 0;
  s.KeypressToRun = 1;
  s.ExitOnError = 1;
  s.StatusBarOn = 1;
  s.DisplayDataText = 1;
  s.DisplayInfo = 1;
  s.DisplaySerial = 0;
  s.DisplayEquip = 0;
  KvStrCopy(s.Title, "", sizeof s.Title);
  KvStrCopy(s.AtodDriverName, "KvTarlok0", sizeof s.AtodDriverName);
  s.AtodModelName = KVDAT_MODEL_TARL04;

  // The marks are cleared before WavixDefaultTitles, so that every column and line takes its
  // default title and flag here.
  std::memset(s.ChannelTitleFromFile, 0, sizeof s.ChannelTitleFromFile);
  std::memset(s.ChannelTriggerFromFile, 0, sizeof s.ChannelTriggerFromFile);
  std::memset(s.DigitalTitleFromFile, 0, sizeof s.DigitalTitleFromFile);
  // The model is set just above, so the layout and the column indices it feeds describe TARL04.
  // WavixSetChannelIndices may lower DefaultDisplayNtraces, which DisplayNtraces copies further
  // down.
  WavixSetModelLayout();
  WavixSetChannelIndices();
  WavixDefaultTitles();

  s.GpsModelName = KVDAT_GPS_PCTIME;
  // With report 0 no message is sent even when the code has no name.
  WavixSetGpsModelName(0);
  s.ToggleLed = 1;
  s.RateIndex = kWavixDefaultRateIndex;
  // Sets SamplingRate and TrueSamplingRate from index 8, before the sizes are derived by applying.
  WavixRateFromIndex();

  s.OutputFileNaming = kWavixNamingYmdHms;
  s.OutputFileNbuffers = m.DefaultOutputFileNbuffers;
  KvStrCopy(WavixPaths.OutputDirectory, ".", sizeof WavixPaths.OutputDirectory);

  s.DisplayColor = m.DefaultDisplayColor;
  // The display shift is 24 / 2 = 12.
  s.DisplayNbits = m.MaxNbits / 2;
  s.DisplayAutoDC = 1;
  s.DisplayClipping = 0;
  s.DisplayFirstSample = 0;
  s.DisplayFirstTrace = 0;
  s.DisplayNtraces = m.DefaultDisplayNtraces;
  s.TriggerType = kWavixTriggerNone;
  s.TriggerThreshold = m.DefaultTriggerThreshold;
  s.TriggerDigitalLevelLine = 0;
  s.TriggerDigitalEdgeLine = 0;
  s.TriggerActiveLevel = 1;
  s.TriggerActiveEdge = 1;
  s.TriggerActionSave = 1;
  s.TriggerFilesToSave = 2;
  s.TriggerActionSignal = 0;
  s.TriggerLineToSignal = 0;
  s.TriggerLatch = 0;
  s.UserCfgNmeaTxPolarity = 0;
  s.UserCfgNmeaRxPolarity = 0;
  s.UserCfgPpsLed = 0;
  s.UserCfgPpsPolarity = 0;
  s.UserCfgAdrdy = 0;
  s.UserCfgTriggerPolarity = 0;
  s.UserCfgReserved = 0;
  return WavixApplySettings();
}

namespace {

// The value when it is one of the two flag values, else the fallback.
void Flag(int* v, int fallback) {
  if (*v != 0 && *v != 1) *v = fallback;
}

// Values from low to high, both included, are kept; any other value takes the fallback.
void Range(int* v, int low, int high, int fallback) {
  if (*v < low || *v > high) *v = fallback;
}

// The copy is bounded by kWavixTextSize, so only arrays of that size may be passed.
void NonEmpty(char* text, const char* fallback) {
  if (text[0] == '\0') KvStrCopy(text, fallback, kWavixTextSize);
}

// Whether a data file of nb buffers at the requested rate stays within
// 2147483647 bytes, whatever the buffers hold: the header area, per buffer its
// analog record (every sample of all eight channels) and as many serial and
// equipment records as the buffer has room for, each with its tag, and the end
// tag. The sizes are those that applying the settings derives from the rate.
bool FileFits(int nb) {
  double rate = 0.0;
  KvTarlokGetSpsFromRate(WavixSettings.SamplingRate, &rate, nullptr);
  // For example, a rate of 130.208333 gives trunc(32.55) = 32, so 64 points; the records line then
  // gives 2 * trunc(64 / 130.208333 + 1) = 2.
  const std::int64_t points = 2 * static_cast<std::int64_t>(rate * 0.25);
  // A zero rate counts no serial or equipment records and avoids the division.
  const std::int64_t records = rate > 0.0 ? 2 * static_cast<std::int64_t>(points / rate + 1.0) : 0;
  const std::int64_t perBuffer = 3 * kKvDatTagSize + kKvDatAnalogItem * points +
                                 (kKvDatSerialItem + kKvDatEquipItem) * records;
  // The sizes are 64-bit, so multiplying by any int buffer count cannot overflow before the
  // comparison.
  return kKvDatHeaderArea + kKvDatTagSize + perBuffer * nb <= 2147483647;
}

}  // namespace

int WavixValidateSettings() {
  WavixSettingsStruct& s = WavixSettings;
  const WavixLimitsStruct& m = WavixLimits;
  const WavixLayoutStruct& l = WavixLayout;
  WavixAcqStateStruct& a = WavixAcqState;

  // The driver name first: a model of 0 is taken from it.
  NonEmpty(s.AtodDriverName, "KvTarlok0");
  // Any code other than the three known models is cleared, so the driver name decides the model.
  if (s.AtodModelName != KVDAT_MODEL_TARL01 && s.AtodModelName != KVDAT_MODEL_TARL04 &&
      s.AtodModelName != KVDAT_MODEL_TARL08)
    s.AtodModelName = 0;
  if (s.AtodModelName == 0) s.AtodModelName = KvTarlokModelFromDriver(s.AtodDriverName);
  // The layout must match the model before the column indices, titles and bounds below use
  // Channels and Ntraces.
  WavixSetModelLayout();

  Range(&s.GpsModelName, KVDAT_GPS_NONE, KVDAT_GPS_TCXO, KVDAT_GPS_PCTIME);
  Flag(&s.AllowMultiple, 0);
  Flag(&s.KeypressToRun, 1);
  Flag(&s.ExitOnError, 1);
  Flag(&s.StatusBarOn, 1);
  Flag(&s.DisplayDataText, 1);
  NonEmpty(s.EditorName, "notepad.exe");

  // An index in range leaves SamplingRate as the file gave it; only an index out of range resets
  // both rates.
  if (s.RateIndex < kWavixFirstRateIndex || s.RateIndex > kWavixLastRateIndex) {
    s.RateIndex = kWavixDefaultRateIndex;
    WavixRateFromIndex();
  }
  Flag(&s.ToggleLed, 1);

  // The columns of the named model: kinds always, titles and flags where the
  // file gave none.
  WavixSetChannelIndices();
  WavixDefaultTitles();
  // Only the model's columns are terminated; titles beyond Channels are left as they are.
  for (int c = 0; c < l.Channels && c < kWavixMaxColumns; ++c) s.ChannelTitle[c][kWavixTitleSize - 1] = '\0';
  for (int n = 0; n < kWavixDigitalLines; ++n) s.DigitalTitle[n][kWavixTitleSize - 1] = '\0';

  // A buffer length out of range resets the packet count with it; a valid length with a negative
  // packet count only recomputes the count.
  if (a.ChBufPts <= 0 || a.ChBufPts > m.MaxChBufPts) {
    a.ChBufPts = m.DefaultChBufPts;
    a.Npackets = a.ChBufPts / 2 + 8;
  } else if (a.Npackets < 0) {
    a.Npackets = a.ChBufPts / 2 + 8;
  }

  if (s.OutputFileNaming != kWavixNamingNone && s.OutputFileNaming != kWavixNamingSingle &&
      s.OutputFileNaming != kWavixNamingYmdHms)
    s.OutputFileNaming = kWavixNamingYmdHms;
  // File numbering restarts at 0 each time the settings are validated with dated naming.
  if (s.OutputFileNaming == kWavixNamingYmdHms) a.OutputFileNumber = 0;
  if (s.OutputFileNbuffers <= 0) s.OutputFileNbuffers = 1;
  // This runs after the zero check, so the smallest count is 1. The fallback itself is not tested
  // against the size limit.
  if (!FileFits(s.OutputFileNbuffers)) s.OutputFileNbuffers = m.DefaultOutputFileNbuffers;

  Flag(&s.DisplayClipping, 0);
  Flag(&s.DisplayAutoDC, 1);
  Range(&s.DisplayNbits, 0, m.MaxNbits - 1, m.MaxNbits / 2);
  // The trace count is fixed first because the first-trace bound depends on it. Its fallback is
  // never above Ntraces, because WavixSetChannelIndices lowered it at the start of this pass.
  if (s.DisplayNtraces <= 0 || s.DisplayNtraces > l.Ntraces) s.DisplayNtraces = m.DefaultDisplayNtraces;
  // For example, TARL08 has 13 traces, so with 8 shown the first trace must be 0..5, and any other
  // value shows the last page from trace 5.
  Range(&s.DisplayFirstTrace, 0, l.Ntraces - s.DisplayNtraces, l.Ntraces - s.DisplayNtraces);
  // ScreenWidth is stored without the clamp to 5, so a width of 0 or less allows only sample 0.
  Range(&s.DisplayFirstSample, 0, m.ScreenWidth < 1 ? 0 : m.ScreenWidth - 1, 0);
  Range(&s.DisplayColor, 0, 3, m.DefaultDisplayColor);

  Range(&s.TriggerType, kWavixTriggerNone, kWavixTriggerDigitalEdge, kWavixTriggerNone);
  Range(&s.TriggerThreshold, 0, m.MaxAmplitude, m.DefaultTriggerThreshold);
  Range(&s.TriggerDigitalLevelLine, 0, kWavixDigitalLines - 1, 0);
  Range(&s.TriggerDigitalEdgeLine, 0, kWavixDigitalLines - 1, 0);
  Flag(&s.TriggerActiveLevel, 1);
  Flag(&s.TriggerActiveEdge, 1);
  Flag(&s.TriggerActionSave, 1);
  if (s.TriggerFilesToSave <= 0) s.TriggerFilesToSave = 2;
  Flag(&s.TriggerActionSignal, 0);
  Range(&s.TriggerLineToSignal, 0, kWavixDigitalLines - 1, 0);
  Flag(&s.TriggerLatch, 0);

  // Only the model's columns are forced to 0 or 1.
  for (int c = 0; c < l.Channels && c < kWavixMaxColumns; ++c) Flag(&s.ChannelTrigger[c], 0);

  Flag(&s.UserCfgNmeaTxPolarity, 0);
  Flag(&s.UserCfgNmeaRxPolarity, 0);
  Flag(&s.UserCfgPpsLed, 0);
  Flag(&s.UserCfgPpsPolarity, 0);
  Flag(&s.UserCfgAdrdy, 0);
  Flag(&s.UserCfgTriggerPolarity, 0);
  if (s.UserCfgReserved != 0) s.UserCfgReserved = 0;
  return 1;
}

int WavixApplySettings() {
  WavixSettingsStruct& s = WavixSettings;
  // The rate starts at the current true rate, so that value stands if the call leaves it
  // unwritten.
  double rate = s.TrueSamplingRate;
  KvTarlokGetSpsFromRate(s.SamplingRate, &rate, nullptr);
  s.TrueSamplingRate = rate;
  // The layout comes before the indices, which are computed from its counts. The paths are made
  // before the bare name is cut from IniPath, and the sizes are derived last.
  WavixSetModelLayout();
  WavixSetGpsModelName(1);
  WavixSetChannelIndices();
  WavixMakePaths();
  WavixFileNameOfPath(WavixPaths.IniPath, WavixPaths.IniBareName);
  WavixComputeSizes();
  return 1;
}

int WavixSetGpsModelName(int report) {
  const char* name = WavixGpsName(WavixSettings.GpsModelName);
  KvStrCopy(WavixLayout.GpsName, name ? name : "GPS UNKNOWN", sizeof WavixLayout.GpsName);
  if (name) return 1;
  // Any later call sees -1, which has no name, so the name stays "GPS UNKNOWN" and the message
  // repeats whenever report is 1.
  WavixSettings.GpsModelName = -1;
  if (report == 1) WavixHostMessage(2, 1, 1, "Invalid GPS model, please set GpsModelName correctly");
  return 1;
}
