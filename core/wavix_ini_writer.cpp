// Settings writer and report: the default settings file and "Wavix.rpt",
// line by line.
#include "core/wavix_ini_writer.h"

#include <cstdarg>
#include <cstring>

#include "core/wavix_ini_reader.h"
#include "core/wavix_message.h"
#include "core/wavix_output.h"
#include "core/wavix_settings.h"
#include "core/wavix_startup.h"
#include "data/kv_utility.h"
#include "data/kvdat_names.h"
#include "platform/files.h"

namespace {

// Formats lines and writes them to one stream, remembering whether any write
// failed.
class LineWriter {
 public:
  // The writer only borrows the stream: it never closes it, so the caller closes it after the last
  // line.
  explicit LineWriter(FILE* fp) : fp_(fp) {}
  // Each call formats one piece of text into a 1024-byte buffer and writes it at once. Text longer
  // than 1023 characters is cut to 1023, and only the cut text is written.
  void operator()(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char line[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The length comes from strlen, not from n, because vsnprintf returns the uncut length: a
    // 1500-character line gives n 1500 but holds 1023 characters. A negative n (a formatting
    // error) writes nothing.
    const std::size_t size = n < 0 ? 0 : std::strlen(line);
    // A short write clears ok_ for good. Later calls still write, so one check at the end covers
    // every line.
    if (pl::WriteStream(fp_, line, size) != size) ok_ = false;
  }
  bool ok() const { return ok_; }

 private:
  FILE* fp_;
  bool ok_ = true;
};

// Six decimals, as "%lf" in the C locale.
struct Fixed {
  // 320 bytes hold any double with six decimals: the largest finite one takes 316 characters, plus
  // sign and terminator. A temporary Fixed lives to the end of the full expression, so passing its
  // text to put is valid.
  explicit Fixed(double v) { IniFormatDouble(v, text, sizeof text); }
  char text[320];
};

// Looks up a code in a fixed name table. Any code outside 0..N-1 gives "Unknown": with kGpsNames,
// 5 and -1 both do. The sign is tested before the cast, so -1 cannot wrap to a huge index.
template <std::size_t N>
const char* Name(const char* const (&names)[N], int code) {
  return code >= 0 && static_cast<std::size_t>(code) < N ? names[code] : "Unknown";
}

// Model codes other than the three listed are written as "UNKNOWN".
const char* ModelName(int code) {
  switch (code) {
    case KVDAT_MODEL_TARL01: return "TARL01";
    case KVDAT_MODEL_TARL04: return "TARL04";
    case KVDAT_MODEL_TARL08: return "TARL08";
    default: return "UNKNOWN";
  }
}

// Each table is indexed by the stored code: GpsModelName 2 is written as "Oncore", DisplayColor 3
// as "Brown".
constexpr const char* kGpsNames[] = {"None", "Trimble", "Oncore", "PcTime", "Garmin"};
constexpr const char* kColorNames[] = {"Monochrome", "Green", "Blue", "Brown"};
// The NMEA lines count IdleLow as 1; the PPS and trigger lines IdleHigh.
constexpr const char* kNmeaPolarityNames[] = {"IdleHigh", "IdleLow"};
constexpr const char* kLinePolarityNames[] = {"IdleLow", "IdleHigh"};
constexpr const char* kPpsLedNames[] = {"Toggle", "Programmed"};

// On/Off as the settings file has it: any value but 0 is On.
const char* FileOnOff(int v) { return v != 0 ? "On" : "Off"; }
// On/Off as the report has it (its flags are validated).
const char* ReportOnOff(int v) {
  // WavixOnOffName returns null for values other than 0 and 1; "Unknown" keeps a null pointer away
  // from %s.
  const char* name = WavixOnOffName(v);
  return name ? name : "Unknown";
}

// Clamps the layout's count to 0..kWavixDigitalLines, so the title loop stays within that bound
// whatever the layout holds: -3 gives no lines.
int DigitalLines() {
  const int n = WavixLayout.DigitalTraces;
  return n < 0 ? 0 : n > kWavixDigitalLines ? kWavixDigitalLines : n;
}

// Clamps Channels to 0..kWavixMaxColumns in the same way for the channel loop.
int Columns() {
  const int n = WavixLayout.Channels;
  return n < 0 ? 0 : n > kWavixMaxColumns ? kWavixMaxColumns : n;
}

}  // namespace

// The defaults are laid down before the open, so they are in force even when the file cannot be
// written. A null path is treated as empty text, so the messages always get a string.
int WavixSaveIniFile(const char* path) {
  WavixDefaultSettings();
  if (!path) path = "";
  FILE* fp = pl::OpenStream(path, "w");
  if (!fp) {
    WavixSendMessage(2, 1, 1, "Could not open ini file %s to write settings", path);
    return 0;
  }
  LineWriter put(fp);
  put("; FILE: %s\n;\n", path);
  put("; *** This file is generated automatically and may be overwritten.\n");
  put("; *** Please copy to a new name before editing so edits won't be lost.\n\n");
  // The header is checked first: a failed header write skips the settings entirely.
  const bool written = put.ok() && WavixWriteSettings(fp);
  // The stream is closed even after a failed write. A failed close, where buffered lines may never
  // reach the file, is reported like a failed write.
  const bool closed = pl::CloseStream(fp);
  if (!written || !closed) {
    WavixSendMessage(2, 1, 1, "Could not write settings to ini file %s", path);
    return 0;
  }
  return 1;
}

// Reads only the current settings and the limits; nothing here changes them.
int WavixWriteSettings(FILE* fp) {
  if (!fp) return 0;
  const WavixSettingsStruct& s = WavixSettings;
  LineWriter put(fp);
  put("                  Title = \"%s\"\n", s.Title);
  put("\n");
  // The driver name stands as a name; any other text is quoted, so that the
  // file reads back.
  if (IniIsName(s.AtodDriverName))
    put("         AtodDriverName = %s\n", s.AtodDriverName);
  else
    put("         AtodDriverName = \"%s\"\n", s.AtodDriverName);
  // Model and GPS are written as names from their codes, the form the parser reads back.
  put("          AtodModelName = %s\n", ModelName(s.AtodModelName));
  put("           GpsModelName = %s\n", Name(kGpsNames, s.GpsModelName));
  put("\n");
  // The file's SamplingRate holds the true rate, while the report prints both the requested and
  // the true rate.
  put("           SamplingRate = %s\n", Fixed(s.TrueSamplingRate).text);
  put("              ToggleLed = %s\n", FileOnOff(s.ToggleLed));
  put("\n");
  for (int c = 0; c < Columns(); ++c)
    put("        ChannelTitle %2d = \"%s\"   Trigger %2d = %s\n", c, s.ChannelTitle[c], c,
        s.ChannelTrigger[c] == 1 ? "On" : "Off");
  put("\n");
  for (int n = 0; n < DigitalLines(); ++n) put("        DigitalTitle %2d = \"%s\"\n", n, s.DigitalTitle[n]);
  put("\n");
  put("       OutputFileNaming = %s\n", KvDatOutputFileNamingName(s.OutputFileNaming));
  put("     OutputFileNbuffers = %d\n", s.OutputFileNbuffers);
  put("\n");
  put("            DisplayInfo = %s\n", FileOnOff(s.DisplayInfo));
  put("        DisplayDataText = %s\n", FileOnOff(s.DisplayDataText));
  put("           DisplayColor = %s\n", Name(kColorNames, s.DisplayColor));
  // The file holds MaxNbits minus the stored value. For example, MaxNbits 24 with DisplayNbits 8
  // writes 16.
  put("           DisplayNbits = %d\n", WavixLimits.MaxNbits - s.DisplayNbits);
  put("          DisplayAutoDC = %s\n", FileOnOff(s.DisplayAutoDC));
  put("        DisplayClipping = %s\n", FileOnOff(s.DisplayClipping));
  put("     DisplayFirstSample = %d\n", s.DisplayFirstSample);
  put("      DisplayFirstTrace = %d\n", s.DisplayFirstTrace);
  put("         DisplayNtraces = %d\n", s.DisplayNtraces);
  // The record dumps are never switched on by the default file.
  put("          DisplaySerial = Off\n");
  put("           DisplayEquip = Off\n");
  put("\n");
  put("            TriggerType = %s\n", KvDatTriggerTypeName(s.TriggerType));
  put("       TriggerThreshold = %d\n", s.TriggerThreshold);
  put("TriggerDigitalLevelLine = %d\n", s.TriggerDigitalLevelLine);
  put("     TriggerActiveLevel = %s\n", KvDatTriggerLevelName(s.TriggerActiveLevel));
  put(" TriggerDigitalEdgeLine = %d\n", s.TriggerDigitalEdgeLine);
  put("      TriggerActiveEdge = %s\n", KvDatTriggerEdgeName(s.TriggerActiveEdge));
  put("      TriggerActionSave = %s\n", FileOnOff(s.TriggerActionSave));
  put("     TriggerFilesToSave = %d\n", s.TriggerFilesToSave);
  put("    TriggerActionSignal = %s\n", FileOnOff(s.TriggerActionSignal));
  put("    TriggerLineToSignal = %d\n", s.TriggerLineToSignal);
  put("           TriggerLatch = %s\n", FileOnOff(s.TriggerLatch));
  put("\n");
  // The NMEA lines use their own table, where 0 is IdleHigh; the PPS and trigger lines use
  // kLinePolarityNames, where 0 is IdleLow.
  put("  UserCfgNmeaTxPolarity = %s\n", Name(kNmeaPolarityNames, s.UserCfgNmeaTxPolarity));
  put("  UserCfgNmeaRxPolarity = %s\n", Name(kNmeaPolarityNames, s.UserCfgNmeaRxPolarity));
  put("          UserCfgPpsLed = %s\n", Name(kPpsLedNames, s.UserCfgPpsLed));
  put("     UserCfgPpsPolarity = %s\n", Name(kLinePolarityNames, s.UserCfgPpsPolarity));
  put("           UserCfgAdrdy = %s\n", FileOnOff(s.UserCfgAdrdy));
  put(" UserCfgTriggerPolarity = %s\n", Name(kLinePolarityNames, s.UserCfgTriggerPolarity));
  put("\n");
  put("            ExitOnError = %s\n", FileOnOff(s.ExitOnError));
  put("          AllowMultiple = %s\n", FileOnOff(s.AllowMultiple));
  put("          KeypressToRun = %s\n", FileOnOff(s.KeypressToRun));
  put("             EditorName = \"%s\"\n", s.EditorName);
  put("\n");
  // A single failed line anywhere makes the whole write return 0.
  return put.ok() ? 1 : 0;
}

// The report is rewritten from scratch on each call. Its order differs from the settings file and
// it adds derived sizes.
void WavixWriteReport() {
  FILE* fp = pl::OpenStream(WavixPaths.ReportPath, "w");
  // The open failure is reported before the info line, and the info line is printed even then;
  // only after that does the function return.
  if (!fp) WavixHostMessage(2, 1, 1, "unable to open Wavix.rpt report file");
  WavixInfoPrint("Generating Wavix.rpt ... \n");
  if (!fp) return;
  const WavixSettingsStruct& s = WavixSettings;
  const WavixLayoutStruct& l = WavixLayout;
  const WavixAcqStateStruct& a = WavixAcqState;
  LineWriter put(fp);
  put("; Tarlok INI DATA from [%s]:\n", WavixPaths.IniPath);
  put("\n");
  // The report shows the driver name unquoted, and shows model and GPS from the layout's strings
  // rather than from the codes.
  put("          AtodDriverName = %s\n", s.AtodDriverName);
  put("           AtodModelName = %s\n", l.ModelString);
  put("            GpsModelName = %s\n", l.GpsName);
  put("\n");
  put("            SamplingRate = %s\n", Fixed(s.SamplingRate).text);
  put("               ToggleLed = %s\n", ReportOnOff(s.ToggleLed));
  put("\n");
  for (int c = 0; c < Columns(); ++c)
    put("         ChannelTitle %2d = \"%s\"   Trigger %2d = %s\n", c, s.ChannelTitle[c], c,
        ReportOnOff(s.ChannelTrigger[c]));
  put("\n");
  for (int n = 0; n < DigitalLines(); ++n) put("         DigitalTitle %2d = \"%s\"\n", n, s.DigitalTitle[n]);
  put("\n");
  put("             DisplayInfo = %s\n", ReportOnOff(s.DisplayInfo));
  put("         DisplayDataText = %s\n", ReportOnOff(s.DisplayDataText));
  put("           DisplaySerial = %s\n", ReportOnOff(s.DisplaySerial));
  put("            DisplayEquip = %s\n", ReportOnOff(s.DisplayEquip));
  put("\n");
  put("        OutputFileNaming = %s\n", KvDatOutputFileNamingName(s.OutputFileNaming));
  // The count is cast to unsigned to match %u.
  put("      OutputFileNbuffers = %u\n", static_cast<unsigned>(s.OutputFileNbuffers));
  put("\n");
  put("             TriggerType = %s\n", KvDatTriggerTypeName(s.TriggerType));
  put("        TriggerThreshold = %u\n", static_cast<unsigned>(s.TriggerThreshold));
  put(" TriggerDigitalLevelLine = %d\n", s.TriggerDigitalLevelLine);
  put("  TriggerDigitalEdgeLine = %d\n", s.TriggerDigitalEdgeLine);
  put("      TriggerActiveLevel = %s\n", KvDatTriggerLevelName(s.TriggerActiveLevel));
  put("       TriggerActiveEdge = %s\n", KvDatTriggerEdgeName(s.TriggerActiveEdge));
  put("       TriggerActionSave = %s\n", ReportOnOff(s.TriggerActionSave));
  put("      TriggerFilesToSave = %d\n", s.TriggerFilesToSave);
  put("     TriggerActionSignal = %s\n", ReportOnOff(s.TriggerActionSignal));
  put("     TriggerLineToSignal = %d\n", s.TriggerLineToSignal);
  put("            TriggerLatch = %s\n", ReportOnOff(s.TriggerLatch));
  put("\n");
  // Unlike the settings file, the report gives the user-configuration fields as raw numbers.
  put("   UserCfgNmeaTxPolarity = %d\n", s.UserCfgNmeaTxPolarity);
  put("   UserCfgNmeaRxPolarity = %d\n", s.UserCfgNmeaRxPolarity);
  put("           UserCfgPpsLed = %d\n", s.UserCfgPpsLed);
  put("      UserCfgPpsPolarity = %d\n", s.UserCfgPpsPolarity);
  put("            UserCfgAdrdy = %d\n", s.UserCfgAdrdy);
  put("  UserCfgTriggerPolarity = %d\n", s.UserCfgTriggerPolarity);
  put("\n");
  put("           AllowMultiple = %s\n", ReportOnOff(s.AllowMultiple));
  put("           KeypressToRun = %s\n", ReportOnOff(s.KeypressToRun));
  put("             ExitOnError = %s\n", ReportOnOff(s.ExitOnError));
  put("\n");
  put("\n");
  // The derived items begin with ";", so they read as comments in the settings syntax.
  put("; Additional items implied by these parameters:\n");
  put(";\n");
  put(";               Channels = %d\n", l.Channels);
  put(";               Npackets = %d\n", a.Npackets);
  put(";               ChBufPts = %d\n", a.ChBufPts);
  put(";                Nvalues = %u\n", static_cast<unsigned>(a.Nvalues));
  put(";             NgpsValues = %u\n", static_cast<unsigned>(a.NgpsValues));
  put(";            AcqBufBytes = %u bytes\n", static_cast<unsigned>(a.AcqBufBytes));
  put(";            SerBufBytes = %u bytes\n", static_cast<unsigned>(a.SerBufBytes));
  put(";         OutputFileSize = %u bytes\n", static_cast<unsigned>(a.OutputFileSize));
  put(";      TriggerTimeToSave = %d seconds\n", a.TriggerTimeToSave);
  put(";\n");
  put(";       TrueSamplingRate = %s Hz\n", Fixed(s.TrueSamplingRate).text);
  put(";             BufferTime = %s sec\n", Fixed(a.BufferTime).text);
  put(";\n");
  // As in WavixSaveIniFile, the close happens in every case and its failure counts as a write
  // failure.
  const bool closed = pl::CloseStream(fp);
  if (!put.ok() || !closed) WavixHostMessage(2, 1, 1, "unable to write Wavix.rpt report file");
}

// The copy is cut to kWavixTextSize-1 characters; a line cut that way loses its final newline and
// comes back untrimmed. The static buffer is shared by every caller.
char* WavixTrimLine(const char* line) {
  static char text[kWavixTextSize];
  KvStrCopy(text, line, sizeof text);
  std::size_t n = std::strlen(text);
  if (n == 0 || text[n - 1] != '\n') return text;
  // For "abc   \n" n is 7, so end starts at 6 and stops at 3, and the result is "abc\n".
  std::size_t end = n - 1;
  while (end > 0 && text[end - 1] == ' ') --end;
  // end+1 is at most n, which is inside the buffer, so writing the newline and terminator there
  // cannot overflow.
  text[end] = '\n';
  text[end + 1] = '\0';
  return text;
}

// Any value other than 0 or 1 gives null, so each caller must check the result before printing it.
const char* WavixOnOffName(int v) {
  switch (v) {
    case 0: return "Off";
    case 1: return "On";
    default: return nullptr;
  }
}
