// Settings, layout and run-state records: the layout steps and two text
// helpers.
#include "core/wavix_settings.h"

#include <cstdio>
#include <cstring>

#include "data/kv_utility.h"
#include "data/kvdat_names.h"
#include "device/kvtarlok_sps.h"

// Shared by the steps below: WavixSettings and WavixLimits are read and adjusted here, and
// WavixLayout is filled.
WavixLimitsStruct WavixLimits;
WavixSettingsStruct WavixSettings;
WavixLayoutStruct WavixLayout;
WavixAcqStateStruct WavixAcqState;

// Only TARL04 gets 4 analog columns; every other model gets 8, and a model that is neither TARL04
// nor TARL08 is named "Tarlok". Digital, PPS and counter get one column each, but the counter adds
// no trace. So TARL04 has Channels 4+1+1+1 = 7.
int WavixSetModelLayout() {
  WavixLayoutStruct& l = WavixLayout;
  const int model = WavixSettings.AtodModelName;
  l.AnalogColumns = model == KVDAT_MODEL_TARL04 ? 4 : 8;
  l.DgtlColumns = l.PpsColumns = l.CntrColumns = 1;
  l.AnalogTraces = l.AnalogColumns;
  l.DigitalTraces = kWavixDigitalLines;
  l.PpsTraces = 1;
  l.CntrTraces = 0;
  const char* name = model == KVDAT_MODEL_TARL04   ? "TARL04"
                     : model == KVDAT_MODEL_TARL08 ? "TARL08"
                                                   : "Tarlok";
  KvStrCopy(l.ModelString, name, sizeof l.ModelString);
  l.Channels = l.AnalogColumns + l.DgtlColumns + l.PpsColumns + l.CntrColumns;
  l.Ntraces = l.AnalogTraces + l.DigitalTraces + l.PpsTraces + l.CntrTraces;
  return 1;
}

// Reads the column counts that WavixSetModelLayout sets, so it runs after it. It puts digital, PPS
// and counter after the analog columns in that order: with 8 analog columns that gives DgtlColumn
// 8, PpsColumn 9, CntrColumn 10 and Channels 11.
int WavixSetChannelIndices() {
  WavixLayoutStruct& l = WavixLayout;
  WavixSettingsStruct& s = WavixSettings;
  l.DgtlColumn = l.AnalogColumns;
  l.PpsColumn = l.DgtlColumn + l.DgtlColumns;
  l.CntrColumn = l.PpsColumn + l.PpsColumns;
  l.Channels = l.CntrColumn + l.CntrColumns;
  l.Ntraces = l.AnalogTraces + l.DigitalTraces + l.PpsTraces + l.CntrTraces;
  // Clamps the display counts to the layout's traces. The display window is moved back to trace 0
  // only when the count was too large.
  if (WavixLimits.DefaultDisplayNtraces > l.Ntraces) WavixLimits.DefaultDisplayNtraces = l.Ntraces;
  if (s.DisplayNtraces > l.Ntraces) {
    s.DisplayFirstTrace = 0;
    s.DisplayNtraces = l.Ntraces;
  }
  return 1;
}

void WavixDefaultTitles() {
  WavixLayoutStruct& l = WavixLayout;
  WavixSettingsStruct& s = WavixSettings;
  auto column = [&](int c, const char* title, int flag, int kind) {
    // Indices outside the column arrays are skipped, so no write lands past them.
    if (c < 0 || c >= kWavixMaxColumns) return;
    // Titles and trigger flags loaded from the settings file are kept. The kind of each column is
    // always set.
    if (!s.ChannelTitleFromFile[c]) KvStrCopy(s.ChannelTitle[c], title, kWavixTitleSize);
    if (!s.ChannelTriggerFromFile[c]) s.ChannelTrigger[c] = flag;
    l.ColumnKind[c] = kind;
  };
  for (int c = 0; c < kWavixMaxColumns; ++c) l.ColumnKind[c] = 0;
  char title[kWavixTitleSize];
  for (int c = 0; c < l.AnalogColumns; ++c) {
    // Taking c % 100 keeps the title to two digits.
    std::snprintf(title, sizeof title, "CH%02d", c % 100);
    column(c, title, 1, kWavixKindAnalog);
  }
  column(l.DgtlColumn, "DGTL", 0, kWavixKindDigital);
  for (int n = 0; n < kWavixDigitalLines; ++n)
    if (!s.DigitalTitleFromFile[n])
      std::snprintf(s.DigitalTitle[n], sizeof s.DigitalTitle[n], "DIG%1d", n);
  column(l.PpsColumn, "PPS", 0, kWavixKindPps);
  column(l.CntrColumn, "CNTR", 0, kWavixKindCounter);
}

void WavixRateFromIndex() {
  double rate = 0.0;
  KvTarlokGetSpsFromIndex(WavixSettings.RateIndex, &rate, nullptr);
  WavixSettings.SamplingRate = rate;
  WavixSettings.TrueSamplingRate = rate;
}

const char* WavixGpsName(int code) {
  static const char* const kNames[] = {"NO GPS", "TRIMBLE", "ONCORE", "PCTIME", "GARMIN"};
  // Any code outside 0..4 gives null.
  if (code < 0 || code >= static_cast<int>(sizeof kNames / sizeof kNames[0])) return nullptr;
  return kNames[code];
}

// Drops a drive prefix such as "C:", then everything up to the last slash or backslash. For
// example, "C:\cfg\wavix.ini" gives "wavix.ini". Returns 0 only for a null argument.
int WavixFileNameOfPath(const char* path, char* out) {
  if (!path || !out) return 0;
  const char* name = path;
  if (((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':')
    name += 2;
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;
  KvStrCopy(out, name, kWavixTextSize);
  return 1;
}

int WavixFormatRate(int index, char* buf, int size) {
  // The rate is written left-justified with five decimals, so 100.0 becomes "100.00000".
  if (index < kWavixFirstRateIndex || index > kWavixLastRateIndex || !buf || size < 11) return 0;
  double rate = 0.0;
  KvTarlokGetSpsFromIndex(index, &rate, nullptr);
  std::snprintf(buf, static_cast<std::size_t>(size), "%-11.5lf", rate);
  return 1;
}
