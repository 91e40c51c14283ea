// Texts of the main window that describe the plot: the window title and the
// panes of the status bars. Every piece that comes from outside (the
// settings file's names and title, the receiver's sentences) is added as
// text, never used as a format, and the texts are built without a size
// limit.
#include <cstdio>
#include <cstring>
#include <string>

#include "apps/tracewin/wavix_app.h"
#include "apps/tracewin/wavix_window.h"
#include "core/wavix_buffers.h"
#include "core/wavix_output.h"
#include "core/wavix_settings.h"
#include "data/kvdat_names.h"

namespace {

// The equipment reading has no temperature.
constexpr int kNoTemperature = 0xFFFF;

// The trigger's part of the information pane.
std::string TriggerText() {
  const WavixSettingsStruct& s = WavixSettings;
  std::string out;
  if (s.TriggerType == kWavixTriggerNone) return out;
  if (s.TriggerLatch == 1) out += "  Latch";
  switch (WavixAcqState.TriggerState) {
    case 2:
      out += "  Triggered";
      break;
    case 1:
    case 3:
      switch (s.TriggerType) {
        case kWavixTriggerThreshold: out += "  Threshold trigger ?"; break;
        case kWavixTriggerDigitalLevel:
          out += s.TriggerActiveLevel == 1 ? "  High level trigger ?" : "  Low level trigger ?";
          break;
        case kWavixTriggerDigitalEdge:
          out += s.TriggerActiveEdge == 1 ? "  Rising edge trigger ?" : "  Falling edge trigger ?";
          break;
        default: break;
      }
      break;
    default:
      break;
  }
  return out;
}

// The message pane: the newest buffer's first equipment reading, then its
// first PPS event's sentences.
std::string MsgPaneText(const TarlokEquipStruct& equip, const TarlokSerialStruct& serial) {
  std::string out;
  if (equip.RawTemp == kNoTemperature) {
    out = "No equipment data  ";
  } else {
    double c = 0.0, f = 0.0;
    KvDatTemperature(equip.RawTemp, &c, &f);
    char text[96];
    std::snprintf(text, sizeof text, "PPS %u: Temperature %.0lfF/%.1lfC, Voltage %s",
                  static_cast<unsigned>(equip.PpsEventNum), f, c, equip.VoltageGood != 0 ? "Good" : "Bad ");
    out = text;
  }
  if (serial.NmeaCount <= 0) {
    out += "No serial data";
    return out;
  }
  for (int i = 0; i < serial.NmeaCount && i < kTarlokSerialSlots; ++i) {
    const char* msg = serial.Msg[i];
    std::string sentence(msg, strnlen(msg, kTarlokSerialSlotSize));
    // Only a line end is dropped: a sentence cut short keeps its characters.
    while (!sentence.empty() && (sentence.back() == '\n' || sentence.back() == '\r')) sentence.pop_back();
    out += "  ";
    out += sentence;
  }
  return out;
}

}  // namespace

void CWavixWindow::UpdateStatusText() {
  const WavixSettingsStruct& s = WavixSettings;
  char rate[32];
  std::snprintf(rate, sizeof rate, "%9.3f Hz", s.TrueSamplingRate);
  std::string info = rate;
  if (s.DisplayAutoDC == 1) info += "  AutoDC";
  if (s.DisplayClipping == 1) info += "  Clip";
  info += TriggerText();
  // The receiver's satellite count is not known to the program.
  info += "  ? Sat";
  if (s.OutputFileNaming == kWavixNamingNone) {
    info += "  No file";
  } else if (WavixPaths.OutputBareName[0] != '\0') {
    info += "  ";
    info += WavixPaths.OutputBareName;
  }
  statusBar.setPaneText(2, info);

  const WavixBuffersStruct& b = WavixBuffers;
  if ((s.DisplaySerial == 1 || s.DisplayEquip == 1) && msgPaneBar.exists() && b.SerialBuf && b.EquipBuf)
    msgPaneBar.setPaneText(0, MsgPaneText(b.EquipBuf[0], b.SerialBuf[0]));
}

void CWavixWindow::UpdateTitle() {
  const WavixSettingsStruct& s = WavixSettings;
  std::string title = theApp.appName;
  if (WavixPaths.IniBareName[0] != '\0') {
    title += ' ';
    title += WavixPaths.IniBareName;
  }
  if (s.Title[0] != '\0') {
    title += " (";
    title += s.Title;
    title += ')';
  }
  title += theApp.running == 1 ? " - Running (Ctrl+S to stop)" : " - Stopped (Ctrl+R to run)";
  title += " - Showing " + std::to_string(WavixLimits.MaxNbits - s.DisplayNbits) + " bits";
  if (s.TriggerType != kWavixTriggerNone && theApp.triggered == 1) title += " - TRIGGERED";
  setTitle(title);
}
