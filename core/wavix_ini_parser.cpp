// Settings-file keywords and parser: one row per keyword, with the form of
// its value, the setting it stores and its messages.
#include "core/wavix_ini_parser.h"

#include <cstdio>
#include <cstring>

#include "core/core_internal.h"
#include "core/wavix_buffers.h"
#include "core/wavix_ini_reader.h"
#include "core/wavix_message.h"
#include "core/wavix_output.h"
#include "core/wavix_settings.h"
#include "core/wavix_startup.h"
#include "data/kv_utility.h"
#include "device/kvtarlok_sps.h"

namespace {

// The most recent ChannelTitle and DigitalTitle numbers; -1 at the start of a
// read and after every Trigger item.
int gLastChannel = -1;
int gLastDigital = -1;

WavixSettingsStruct& S() { return WavixSettings; }

constexpr IniNamedValue kModelNames[] = {{"TARL01", 17}, {"TARL04", 20}, {"TARL08", 24}, {"DEFAULT", 0}, {}};
constexpr IniNamedValue kGpsNames[] = {{"PCTIME", 3}, {"GARMIN", 4}, {"TRIMBLE", 1}, {"ONCORE", 2}, {"NONE", 0}, {}};
constexpr IniNamedValue kNamingNames[] = {{"None", 0}, {"Single", 1}, {"YmdHms", 6}, {}};
constexpr IniNamedValue kTriggerTypeNames[] = {
    {"None", 0}, {"Threshold", 1}, {"DigitalLevel", 2}, {"DigitalEdge", 3}, {}};
constexpr IniNamedValue kTriggerTypeItemNames[] = {
    {"None", 0}, {"Threshold", 1}, {"DigitalLevel", 2}, {"DigitalSignal", 2}, {"DigitalEdge", 3}, {}};
constexpr IniNamedValue kLevelNames[] = {{"High", 1}, {"Low", 0}, {}};
constexpr IniNamedValue kEdgeNames[] = {{"Rising", 1}, {"Falling", 0}, {}};
constexpr IniNamedValue kOnOffNames[] = {{"Off", 0}, {"On", 1}, {}};
// The NMEA lines count IdleLow as 1; the PPS and trigger lines IdleHigh.
constexpr IniNamedValue kNmeaPolarityNames[] = {{"IdleHigh", 0}, {"IdleLow", 1}, {}};
constexpr IniNamedValue kLinePolarityNames[] = {{"IdleHigh", 1}, {"IdleLow", 0}, {}};
constexpr IniNamedValue kPpsLedNames[] = {{"Toggle", 0}, {"Programmed", 1}, {}};
constexpr IniNamedValue kColorNames[] = {{"Monochrome", 0}, {"Green", 1}, {"Blue", 2}, {"Brown", 3}, {}};

// Sends a message to the error callback; false, so that a handler can return
// it (IniErrorFormat for a message with placeholders gives 0 likewise).
bool Refuse(const char* message) {
  IniError(message);
  return false;
}

// Reads the next token, which must be of type want (or want2); false after a
// token error or, with message sent, a token of another type.
bool Expect(const char* message, int want, int want2 = IniTokenString) {
  const int t = IniNextToken();
  if (t == 0) return false;
  if (t != want && t != want2) return Refuse(message);
  return true;
}

bool LoneSign() {
  const char* t = IniTokenText();
  return (t[0] == '+' || t[0] == '-') && t[1] == '\0';
}

struct Row;
using Reader = bool (*)(const Row& row);

// One keyword: how its value is read, where it goes, and its messages.
struct Row {
  const char* keyword;
  Reader read;
  int* field = nullptr;
  char* text = nullptr;
  const char* message = nullptr;
  const char* message2 = nullptr;
  const IniNamedValue* names = nullptr;
};

// keyword = On|Off
bool OnOff(const Row& r) { return IniKeywordEquals(r.keyword) && IniReadOnOff(r.field, r.message); }

// keyword = "text" (text: only a string; name: a string or a name)
bool Text(const Row& r, bool nameToo) {
  if (!IniKeywordEquals(r.keyword) || !Expect(r.message, IniTokenString, nameToo ? IniTokenName : IniTokenString))
    return false;
  KvStrCopy(r.text, IniTokenText(), kWavixTextSize);
  return true;
}
bool StringOnly(const Row& r) { return Text(r, false); }
bool StringOrName(const Row& r) { return Text(r, true); }

// keyword = one of the names, as a token of any type
bool Named(const Row& r) {
  if (!IniKeywordEquals(r.keyword) || IniNextToken() == 0) return false;
  if (!IniLookupToken(r.names, r.field, nullptr)) return Refuse(r.message);
  return true;
}

// keyword = one of the names, as a string or a name
bool NamedText(const Row& r) {
  if (!IniKeywordEquals(r.keyword) || !Expect(r.message, IniTokenString, IniTokenName)) return false;
  if (!IniLookupToken(r.names, r.field, nullptr)) return Refuse(r.message2);
  return true;
}

bool SamplingRate(const Row& r) {
  if (!IniKeywordEquals(r.keyword) || !IniReadDouble(&S().SamplingRate, "SamplingRate must = float")) return false;
  double low = 0.0;
  double high = 0.0;
  KvTarlokGetSpsFromIndex(kWavixFirstRateIndex, &low, nullptr);
  KvTarlokGetSpsFromIndex(kWavixLastRateIndex, &high, nullptr);
  const double rate = S().SamplingRate;
  if (rate >= low && rate <= high) return true;
  char lowText[32];
  char highText[32];
  IniFormatDouble(low, lowText, sizeof lowText);
  IniFormatDouble(high, highText, sizeof highText);
  return IniErrorFormat("SamplingRate must be %s to %s Hz", lowText, highText);
}

// An integer converted unsigned into an int setting (a leading "-" wraps at
// 32 bits); a lone sign leaves the setting as it is.
bool Unsigned(const Row& r, unsigned long* value) {
  *value = static_cast<unsigned>(*r.field);
  if (!IniKeywordEquals(r.keyword) || !IniReadUlong(value, r.message)) return false;
  *r.field = static_cast<int>(static_cast<unsigned>(*value));
  return true;
}

bool OutputFileNbuffers(const Row& r) {
  unsigned long value = 0;
  return Unsigned(r, &value);
}

bool TriggerThreshold(const Row& r) {
  unsigned long value = 0;
  if (!Unsigned(r, &value)) return false;
  const unsigned long top = static_cast<unsigned long>(WavixLimits.MaxAmplitude);
  if (value >= 1 && value <= top)
    return true;
  return IniErrorFormat("TriggerThreshold must be > 0 and less than max amplitude %d (0x%X)", WavixLimits.MaxAmplitude,
                static_cast<unsigned>(WavixLimits.MaxAmplitude));
}

// keyword = integer, stored, then checked against 0..3.
bool Line(const Row& r) {
  if (!IniKeywordEquals(r.keyword) || !IniReadInt(r.field, r.message)) return false;
  if (*r.field >= 0 && *r.field <= 3) return true;
  return IniErrorFormat(r.message2, 3);
}

bool TriggerFilesToSave(const Row& r) {
  if (!IniKeywordEquals(r.keyword) || !IniReadInt(r.field, r.message)) return false;
  return *r.field > 0 || Refuse("TriggerFilesToSave must be > 0");
}

// keyword = integer, checked against min..max before it is stored (a lone
// sign keeps the setting as it is); out of range, format of max goes to the
// error callback.
bool Checked(const Row& r, int min, int max, const char* format) {
  int value = *r.field;
  if (!IniKeywordEquals(r.keyword) || !IniReadInt(&value, r.message)) return false;
  if (value < min || value > max) return IniErrorFormat(format, max);
  *r.field = value;
  return true;
}

bool DisplayNbits(const Row& r) {
  const WavixLimitsStruct& m = WavixLimits;
  // The setting holds the shift that brings a 24-bit value down to N bits.
  int bits = m.MaxNbits - S().DisplayNbits;
  if (!IniKeywordEquals(r.keyword) || !IniReadInt(&bits, r.message)) return false;
  if (bits < m.MinNbits || bits > m.MaxNbits) return IniErrorFormat("DisplayNbits must be %d to %d", m.MinNbits, m.MaxNbits);
  S().DisplayNbits = m.MaxNbits - bits;
  return true;
}

bool DisplayFirstSample(const Row& r) {
  return Checked(r, 0, WavixLimits.MaxChBufPts, "DisplayFirstSample must be 0 to %d samples");
}

// The trace bounds are those of the layout in force while the file is read,
// the default model's: the model a file names takes effect at validation.
bool DisplayTraces(const Row& r) { return Checked(r, 0, WavixLayout.Ntraces, r.message2); }

// ChannelTitle N = "title" and DigitalTitle N = "title": the title of column
// (line) N, which must come after the last one of its kind.
struct TitleForm {
  const char* numberMessage;
  const char* equalsMessage;
  const char* titleMessage;
  const char* rangeMessage;
  const char* orderMessage;  // a format of the number
  int count;                 // numbers 0 .. count - 1
  char (*titles)[kWavixTitleSize];
  int* fromFile;
  int* last;
};

bool Title(const TitleForm& f) {
  int n = -1;
  if (!IniReadInt(&n, f.numberMessage)) return false;
  if (LoneSign()) return Refuse(f.numberMessage);
  if (!Expect(f.equalsMessage, IniTokenEquals, IniTokenEquals) || !Expect(f.titleMessage, IniTokenString))
    return false;
  if (n < 0 || n >= f.count) return Refuse(f.rangeMessage);
  if (n <= *f.last) return IniErrorFormat(f.orderMessage, n);
  KvStrCopy(f.titles[n], IniTokenText(), kWavixTitleSize);
  f.fromFile[n] = 1;
  *f.last = n;
  return true;
}

bool ChannelTitle(const Row&) {
  static constexpr TitleForm kForm{"illegal channel number",
                                   "missing = sign on ChannelTitle",
                                   "illegal channel title",
                                   "channel number out of range",
                                   "Channels MUST be listed in increasing order.\nChannel %d is out of order.",
                                   kWavixMaxColumns,
                                   WavixSettings.ChannelTitle,
                                   WavixSettings.ChannelTitleFromFile,
                                   &gLastChannel};
  return Title(kForm);
}

// A DigitalTitle item leaves the order of the channels as it is.
bool DigitalTitle(const Row&) {
  static constexpr TitleForm kForm{"illegal digital number",
                                   "missing = sign on DigitalTitle",
                                   "illegal digital title",
                                   "Digital number out of range",
                                   "Digital channels MUST be listed in increasing order.\nDigital %d is out of order.",
                                   kWavixDigitalLines,
                                   WavixSettings.DigitalTitle,
                                   WavixSettings.DigitalTitleFromFile,
                                   &gLastDigital};
  return Title(kForm);
}

// Trigger N = On|Off: the flag of the column of the ChannelTitle item just
// before it; N is read but not used.
bool Trigger(const Row&) {
  int n = 0;
  int on = 0;
  if (!IniReadInt(&n, "illegal Trigger channel number") ||
      !Expect("missing = sign on TRIGGER", IniTokenEquals, IniTokenEquals) ||
      !IniReadOnOff(&on, "Trigger must = {ON,OFF}"))
    return false;
  if (gLastChannel < 0) return Refuse("Trigger item with no ChannelTitle item before it");
  S().ChannelTrigger[gLastChannel] = on;
  S().ChannelTriggerFromFile[gLastChannel] = 1;
  gLastChannel = -1;
  gLastDigital = -1;
  return true;
}

bool Obsolete(const Row& r) { return Refuse(r.message); }

// keyword = one token of any kind, ignored.
bool Ignored(const Row& r) { return IniKeywordEquals(r.keyword) && IniNextToken() != 0; }

constexpr WavixSettingsStruct& s = WavixSettings;

const Row kRows[] = {
    {"Title", StringOnly, nullptr, s.Title, "illegal Title string"},
    {"AllowMultiple", OnOff, &s.AllowMultiple, nullptr, "AllowMultiple must = {ON,OFF}"},
    {"KeypressToRun", OnOff, &s.KeypressToRun, nullptr, "KeypressToRun must = {ON,OFF}"},
    {"ExitOnError", OnOff, &s.ExitOnError, nullptr, "ExitOnError must = {ON,OFF}"},
    {"EditorName", StringOrName, nullptr, s.EditorName, "bad ini editor program name string"},
    {"AtodDriverName", StringOrName, nullptr, s.AtodDriverName, "bad AtoD Driver Name string"},
    {"AtodModelName", NamedText, &s.AtodModelName, nullptr, "bad AtodModelName string",
     "AtodModelName must = {TARL01,TARL04,TARL08,DEFAULT}", kModelNames},
    {"GpsModelName", Named, &s.GpsModelName, nullptr, "GpsModelName must = {PCTIME,GARMIN,TRIMBLE,ONCORE,NONE}",
     nullptr, kGpsNames},
    {"SamplingRate", SamplingRate},
    {"ToggleLed", OnOff, &s.ToggleLed, nullptr, "ToggleLed must = {ON,OFF}"},
    {"Channel", Obsolete, nullptr, nullptr, "Channel keyword is obsolete.  Please use ChannelTitle instead."},
    {"ChannelTitle", ChannelTitle},
    {"Digital", Obsolete, nullptr, nullptr, "Digital keyword is obsolete.  Please use DigitalTitle instead."},
    {"DigitalTitle", DigitalTitle},
    {"OutputFileNaming", Named, &s.OutputFileNaming, nullptr, "OutputFileNaming must = {None,Single,YmdHms}",
     nullptr, kNamingNames},
    {"OutputFileNbuffers", OutputFileNbuffers, &s.OutputFileNbuffers, nullptr,
     "illegal OutputFileNbuffers integer value"},
    {"DisplayDataText", OnOff, &s.DisplayDataText, nullptr, "DisplayDataText must = {ON,OFF}"},
    {"DisplayInfo", OnOff, &s.DisplayInfo, nullptr, "DisplayInfo must = {ON,OFF}"},
    {"DisplaySerial", OnOff, &s.DisplaySerial, nullptr, "DisplaySerial must = {On,Off}"},
    {"DisplayEquip", OnOff, &s.DisplayEquip, nullptr, "DisplayEquip must = {On,Off}"},
    {"DisplayColor", NamedText, &s.DisplayColor, nullptr, "bad DisplayColor string",
     "DisplayColor must = {Monochrome,Green,Blue,Brown}", kColorNames},
    {"DisplayClipping", OnOff, &s.DisplayClipping, nullptr, "DisplayClipping must = {ON,OFF}"},
    {"DisplayNbits", DisplayNbits, &s.DisplayNbits, nullptr, "illegal DisplayNbits integer value"},
    {"DisplayAutoDC", OnOff, &s.DisplayAutoDC, nullptr, "DisplayAutoDC must = {ON,OFF}"},
    {"DisplayFirstSample", DisplayFirstSample, &s.DisplayFirstSample, nullptr,
     "illegal DisplayFirstSample integer value"},
    {"DisplayFirstTrace", DisplayTraces, &s.DisplayFirstTrace, nullptr, "illegal DisplayFirstTrace integer value",
     "DisplayFirstTrace must be 0 to %d - Ndisplay channels"},
    {"DisplayNtraces", DisplayTraces, &s.DisplayNtraces, nullptr, "illegal DisplayNtraces integer value",
     "DisplayNtraces must be 0 to %d channels"},
    {"Trigger", Trigger},
    {"TriggerType", Named, &s.TriggerType, nullptr, "TriggerType must = {None,Threshold,DigitalLevel,DigitalEdge}",
     nullptr, kTriggerTypeItemNames},
    {"TriggerThreshold", TriggerThreshold, &s.TriggerThreshold, nullptr, "illegal TriggerThreshold integer value"},
    {"TriggerDigitalLevelLine", Line, &s.TriggerDigitalLevelLine, nullptr,
     "illegal TriggerDigitalLevelLine integer value", "TriggerDigitalLevelLine must be from 0 to %d"},
    {"TriggerDigitalEdgeLine", Line, &s.TriggerDigitalEdgeLine, nullptr,
     "illegal TriggerDigitalEdgeLine integer value", "TriggerDigitalEdgeLine must be from 0 to %d"},
    {"TriggerActiveLevel", Named, &s.TriggerActiveLevel, nullptr, "TriggerActiveLevel must = {High,Low}", nullptr,
     kLevelNames},
    {"TriggerActiveEdge", Named, &s.TriggerActiveEdge, nullptr, "TriggerActiveEdge must = {Rising,Falling}", nullptr,
     kEdgeNames},
    {"TriggerActionSave", OnOff, &s.TriggerActionSave, nullptr, "TriggerActionSave must = {On,Off}"},
    {"TriggerFilesToSave", TriggerFilesToSave, &s.TriggerFilesToSave, nullptr,
     "illegal TriggerFilesToSave integer value"},
    {"TriggerActionSignal", OnOff, &s.TriggerActionSignal, nullptr, "TriggerActionSignal must = {On,Off}"},
    {"TriggerLineToSignal", Line, &s.TriggerLineToSignal, nullptr, "illegal TriggerLineToSignal integer value",
     "TriggerLineToSignal must be 0 to %d"},
    {"TriggerLatch", OnOff, &s.TriggerLatch, nullptr, "TriggerLatch must = {On,Off}"},
    {"UserCfgNmeaTxPolarity", Named, &s.UserCfgNmeaTxPolarity, nullptr,
     "UserCfgNmeaTxPolarity must = {IdleHigh,IdleLow}", nullptr, kNmeaPolarityNames},
    {"UserCfgNmeaRxPolarity", Named, &s.UserCfgNmeaRxPolarity, nullptr,
     "UserCfgNmeaRxPolarity must = {IdleHigh,IdleLow}", nullptr, kNmeaPolarityNames},
    {"UserCfgPpsLed", Named, &s.UserCfgPpsLed, nullptr, "UserCfgPpsLed must = {Toggle,Programmed}", nullptr,
     kPpsLedNames},
    {"UserCfgPpsPolarity", Named, &s.UserCfgPpsPolarity, nullptr, "UserCfgPpsPolarity must = {IdleHigh,IdleLow}",
     nullptr, kLinePolarityNames},
    {"UserCfgAdrdy", OnOff, &s.UserCfgAdrdy, nullptr, "UserCfgAdrdy must = {On,Off}"},
    {"UserCfgTriggerPolarity", Named, &s.UserCfgTriggerPolarity, nullptr,
     "UserCfgTriggerPolarity must = {IdleHigh,IdleLow}", nullptr, kLinePolarityNames},
    {"ObsoleteOptions", Ignored},
    {"ReallyOldOptions", Ignored},
};

const Row* FindRow() {
  for (const Row& r : kRows)
    if (IniTokenIs(r.keyword)) return &r;
  return nullptr;
}

// The read is given up: the file is closed and nothing is validated.
int GiveUp() {
  IniAbandon();
  return 0;
}

int ParseName(const IniNamedValue* table, const char* name) {
  if (!name) return -1;
  for (int i = 0; table[i].name; ++i)
    if (WavixNameEquals(table[i].name, name)) return table[i].value;
  return -1;
}

}  // namespace

namespace {

int ReadIniFileItems(const char* path);

}  // namespace

wavix::LoadedState wavix::KeepLoadedState() { return {WavixSettings, WavixLayout, WavixPaths}; }

void wavix::RestoreLoadedState(const LoadedState& kept) {
  WavixSettings = kept.settings;
  WavixLayout = kept.layout;
  WavixPaths = kept.paths;
  // The sizes follow from the settings and the layout; the run's state (the
  // board, the counters) is not the load's and stays.
  WavixComputeSizes();
}

// A read starts from the defaults, which it applies; one that fails puts back
// everything it changed, so that a host that carries on after the error never
// runs on a mixture of defaults, the items read before the error and the
// previous layout, sizes and paths.
int WavixReadIniFile(const char* path) {
  const wavix::LoadedState before = wavix::KeepLoadedState();
  const int result = ReadIniFileItems(path);
  if (!result) wavix::RestoreLoadedState(before);
  return result;
}

namespace {

int ReadIniFileItems(const char* path) {
  WavixDefaultSettings();
  gLastChannel = -1;
  gLastDigital = -1;
  if (!path) return 0;
  if (path[0] == '\0') return 1;
  if (!IniOpen(path)) return 0;
  // A path cut to fit would name another file when the settings are read
  // again.
  if (std::strlen(path) >= sizeof WavixPaths.IniPath) {
    Refuse("ini file path is longer than 255 characters");
    return GiveUp();
  }
  KvStrCopy(WavixPaths.IniPath, path, sizeof WavixPaths.IniPath);
  for (int t = IniNextToken(); t != IniTokenEof; t = IniNextToken()) {
    if (t == 0) return GiveUp();
    const Row* row = FindRow();
    if (!row) {
      Refuse("unknown .ini syntax");
      return GiveUp();
    }
    if (!row->read(*row)) return GiveUp();
  }
  if (!IniClose()) return 0;
  WavixValidateSettings();
  WavixApplySettings();
  return 1;
}

}  // namespace

int WavixNameEquals(const char* a, const char* b) {
  if (!a || !b) return 0;
  return KvStrCompareNoCase(a, b, static_cast<int>(std::strlen(a)) + 1) == 0;
}

int WavixParseOnOff(const char* name) { return ParseName(kOnOffNames, name); }
int WavixParseTriggerType(const char* name) { return ParseName(kTriggerTypeNames, name); }
int WavixParseActiveLevel(const char* name) { return ParseName(kLevelNames, name); }
int WavixParseActiveEdge(const char* name) { return ParseName(kEdgeNames, name); }
int WavixParseFileNaming(const char* name) { return ParseName(kNamingNames, name); }
