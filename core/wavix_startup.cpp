// Core start-up, defaults and applying the settings.
#include "core/wavix_startup.h"

#include <cstring>

#include "core/wavix_acquire.h"
#include "core/wavix_buffers.h"
#include "core/wavix_message.h"
#include "core/wavix_output.h"
#include "core/wavix_settings.h"
#include "core/wavix_trigger.h"
#include "data/kv_utility.h"
#include "data/kvdat_names.h"
#include "device/kvtarlok_sps.h"

int WavixInit(int screenWidth, int screenHeight, const char* workDirectory, WavixMessageFunction fn) {
  WavixAcqStateStruct& a = WavixAcqState;
  WavixBuffersStruct& b = WavixBuffers;
  int seconds = 0, microseconds = 0;
  WavixGetPcTime(&seconds, &microseconds);
  a.HeaderTimeSource = kWavixHeaderTimeSource;
  WavixSetStartTime(seconds, microseconds);
  WavixInitLimits(screenWidth, screenHeight, workDirectory);
  a.ChBufPts = WavixLimits.DefaultChBufPts;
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
  m.DefaultChBufPts = width / 5;
  if (m.DefaultChBufPts > m.MaxChBufPts) m.DefaultChBufPts = 5000;
  m.DefaultOutputFileNbuffers = (width - 128) / m.DefaultChBufPts;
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

  std::memset(s.ChannelTitleFromFile, 0, sizeof s.ChannelTitleFromFile);
  std::memset(s.ChannelTriggerFromFile, 0, sizeof s.ChannelTriggerFromFile);
  std::memset(s.DigitalTitleFromFile, 0, sizeof s.DigitalTitleFromFile);
  WavixSetModelLayout();
  WavixSetChannelIndices();
  WavixDefaultTitles();

  s.GpsModelName = KVDAT_GPS_PCTIME;
  WavixSetGpsModelName(0);
  s.ToggleLed = 1;
  s.RateIndex = kWavixDefaultRateIndex;
  WavixRateFromIndex();

  s.OutputFileNaming = kWavixNamingYmdHms;
  s.OutputFileNbuffers = m.DefaultOutputFileNbuffers;
  KvStrCopy(WavixPaths.OutputDirectory, ".", sizeof WavixPaths.OutputDirectory);

  s.DisplayColor = m.DefaultDisplayColor;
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

int WavixApplySettings() {
  WavixSettingsStruct& s = WavixSettings;
  double rate = s.TrueSamplingRate;
  KvTarlokGetSpsFromRate(s.SamplingRate, &rate, nullptr);
  s.TrueSamplingRate = rate;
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
  WavixSettings.GpsModelName = -1;
  if (report == 1) WavixHostMessage(2, 1, 1, "Invalid GPS model, please set GpsModelName correctly");
  return 1;
}
