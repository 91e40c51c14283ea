// Application object of the windowed program: start-up, end, the plot data
// and per-trace arrays, and the host messages of the acquisition core.
#include "apps/tracewin/wavix_app.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "apps/tracewin/ui/dialogs.h"
#include "apps/tracewin/ui/instance_lock.h"
#include "apps/tracewin/ui/strings.h"
#include "apps/tracewin/ui/system.h"
#include "apps/tracewin/wavix_resources.h"
#include "apps/tracewin/wavix_window.h"
#include "core/wavix_acquire.h"
#include "core/wavix_buffers.h"
#include "core/wavix_ini_reader.h"
#include "core/wavix_ini_select.h"
#include "core/wavix_ini_writer.h"
#include "core/wavix_message.h"
#include "core/wavix_output.h"
#include "core/wavix_startup.h"
#include "data/kv_utility.h"
#include "platform/files.h"
#include "platform/stop.h"

CWavixApp theApp;

namespace {

// The per-trace arrays all have this many entries.
constexpr int kTraceCapacity = 13;

// The text without white space at either end.
std::string Trimmed(const std::string& text) {
  const char* blanks = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

CWavixApp::CWavixApp() = default;

CWavixApp::~CWavixApp() = default;

CWavixWindow* CWavixApp::MainWindow() const { return static_cast<CWavixWindow*>(mainFrame()); }

void CWavixApp::SetStartValues() {
  traceCapacity = kTraceCapacity;
  pointsPerTrace = 0;
  bufferSlot = 0;
  buffersPerScreen = 0;
  totalPoints = 0;
  running = 0;
  buffersOk = 0;
  fullRedraw = 1;
  dcResetRequest = 1;
  triggered = 0;
  msgText.clear();
  msgBuf[0] = '\0';
}

int CWavixApp::InitMembers() {
  SetStartValues();
  WavixRegisterStrings();
  appName = ui::text(kWavixResourceId);
  const ui::Size work = ui::workArea();
  const std::string directory = ui::currentDirectory();
  KvStrCopy(WavixSettings.ProgramName, "Tracewin", sizeof WavixSettings.ProgramName);
  WavixInit(work.width, work.height, directory.c_str(), WavixHostMessage);
  return 1;
}

bool CWavixApp::InitInstance() {
  IniSetErrorHandler(WavixIniErrorHandler);
  IniSetWarningHandler(WavixIniWarningHandler);
  InitMembers();
  // Until the settings file says otherwise, every start-up message is shown.
  WavixSettings.KeypressToRun = 1;
  if (!AllocScanBuffers()) return false;

  // The whole rest of the line is one name, blanks and quotes included;
  // "/?" alone, or "-h" or "--help" as Linux programs take them, asks for the
  // usage instead. It goes to standard output as well as into its box, so
  // that it is read also where the box is out of sight (started from a
  // terminal, or on a screen nobody sees).
  const std::string line = Trimmed(commandLine());
  if (line == "/?" || line == "-h" || line == "--help") {
    constexpr const char* kUsage = "USAGE: Tracewin [parameters.ini] [/?]";
    std::printf("%s\n", kUsage);
    std::fflush(stdout);
    msgText = "Command line help     \n\n";
    msgText += kUsage;
    WavixHostMessage(1, 1, 0, msgText.c_str());
    WavixHostMessage(0, 0, 2, "Ending Tracewin.");
    return false;
  }
  const int loaded = WavixLoadIniFile(line.c_str());
  if (loaded == kWavixLoadRefused) {
    EndInHeldFolder();
    return false;
  }
  if (loaded != kWavixLoaded) {
    WavixHostMessage(1, 1, 0, "Input from .ini file failed.");
    WavixHostMessage(0, 0, 2, "Ending Tracewin.");
    return false;
  }
  if (!AllocDataBuffers()) return false;
  CopyChannelInfo();
  if (!CheckSingleInstance()) return false;

  CWavixWindow* window = CreateWavixWindow();
  if (!window || !window->isWindow()) {
    // A frame whose window was made is the layer's to delete, also after its
    // creation was refused; only one that never got a window is ours.
    if (window && !window->layerOwned()) delete window;
    setMainFrame(nullptr);
    return false;
  }
  setMainFrame(window);
  window->show();
  window->renderNow();
  // A start-up message may already have ended the program: then no run
  // starts on the way out.
  if (WavixSettings.KeypressToRun == 0 && !quitRequested()) window->postCommand(kCmdRun);
  return true;
}

int CWavixApp::ExitInstance() {
  // However the program ends, the board is not left running.
  if (WavixAcqState.Device) WavixAtodStop();
  running = 0;
  FreeDataBuffers();
  FreeScanBuffers();
  return 0;
}

int CWavixApp::CheckSingleInstance() {
  if (WavixSettings.AllowMultiple) return 1;
  // The lock is the kernel's: it goes with the process, however that ends,
  // and a program started from here does not inherit it.
  if (ui::InstanceLock::take("SemaphoreFor" + appName) == ui::InstanceLock::HeldElsewhere) {
    WavixHostMessage(0, 1, 0, "Another instance of this program is already running.");
    return 0;
  }
  return 1;
}

CWavixWindow* CWavixApp::CreateWavixWindow() { return new (std::nothrow) CWavixWindow; }

void CWavixApp::EndInHeldFolder() {
  postQuit(1);
  WavixHostMessage(0, 0, 0, "Ending Tracewin.");
  if (CWavixWindow* window = MainWindow()) window->closeNow();
}

void CWavixApp::HandleMessage(int level, int display, int action, const char* text) {
  CWavixWindow* window = MainWindow();
  const WavixSettingsStruct& s = WavixSettings;
  auto stopRun = [&] {
    if (!running) return;
    if (window) window->OnStop();
    else WavixAtodStop();
    running = 0;
  };
  if (display != 0 && s.KeypressToRun == 1) {
    // The timer goes before a box can run a message loop of its own.
    stopRun();
    if (level != 0) ui::showOk(text ? text : "");
    window = MainWindow();
    if (window) window->invalidate(true);
  }
  bool end = false;
  switch (action) {
    case 1: end = true; break;
    case 2: end = s.KeypressToRun == 0; break;
    case 3: end = s.KeypressToRun == 0 && s.ExitOnError == 1; break;
    default: break;
  }
  if (!end) return;
  window = MainWindow();
  // Once a stop was requested, a failure it caused (it cuts the board's
  // waits short, those of the open's recovery among them) ends the program
  // as the request does.
  if (window && pl::StopRequested()) {
    window->OnStopRequest();
    return;
  }
  stopRun();
  WavixLogMessage(0, "Ending wavix on error.");
  if (window) window->destroy();  // the main window's end ends the message loop
  else postQuit(0);
}

void CWavixApp::onStopRequest() {
  if (CWavixWindow* window = MainWindow()) window->OnStopRequest();
  else ui::App::onStopRequest();
}

int CWavixApp::onDisplayLost() {
  if (running) {
    running = 0;
    WavixAtodStop();
  }
  WavixHostMessage(0, 0, 0, "Ending Tracewin.");
  return ExitInstance();
}

void WavixHostMessage(int level, int display, int action, const char* text) {
  WavixLogMessage(level, text);
  // What is shown is this line: stopping a run logs further lines over it.
  char line[kWavixLogLineSize];
  KvStrCopy(line, WavixLastLogLine, sizeof line);
  theApp.HandleMessage(level, display, action, line);
}

namespace {

void IniMessage(int level, int action, const char* message) {
  std::snprintf(theApp.msgBuf, sizeof theApp.msgBuf, "ini parsing failure\n\n%s  ",
                IniFormatError(message ? message : ""));
  WavixLogMessage(level, theApp.msgBuf);
  char line[kWavixLogLineSize];
  KvStrCopy(line, WavixLastLogLine, sizeof line);
  theApp.HandleMessage(level, 1, action, line);
}

}  // namespace

void WavixIniErrorHandler(const char* message) { IniMessage(2, 1, message); }

void WavixIniWarningHandler(const char* message) { IniMessage(1, 0, message); }

void CWavixApp::AppendLogText(const std::string* text) {
  if (!text || WavixPaths.LogPath[0] == '\0') return;
  if (std::FILE* fp = pl::OpenStream(WavixPaths.LogPath, "a")) {
    pl::WriteStream(fp, text->data(), text->size());
    pl::FlushStream(fp);
    pl::CloseStream(fp);
  }
}

int CWavixApp::WriteOutputIni() {
  std::FILE* fp = pl::OpenStream(WavixPaths.IniPath, "w");
  if (!fp) {
    WavixSendMessage(2, 1, 0, "Can not open output ini file %s.", WavixPaths.IniPath);
    return 0;
  }
  std::fprintf(fp, "; FILE: %s\n", WavixPaths.IniPath);
  std::fprintf(fp, "\n");
  WavixWriteSettings(fp);
  pl::CloseStream(fp);
  return 1;
}

int CWavixApp::ComputePlotSizes() {
  WavixComputeSizes();
  const int points = WavixAcqState.ChBufPts;
  buffersPerScreen = points > 0 ? (WavixLimits.ScreenWidth - 128) / points : 1;
  if (buffersPerScreen < 1) buffersPerScreen = 1;
  pointsPerTrace = buffersPerScreen * points;
  totalPoints = pointsPerTrace * WavixLayout.Ntraces;
  return 1;
}

int CWavixApp::AllocDataBuffers() {
  ComputePlotSizes();
  const int freed = FreeDataBuffers();
  WavixBuffersStruct& b = WavixBuffers;
  plotData = new (std::nothrow) int[totalPoints];
  const int allocated =
      WavixAllocBuffers(&b.PacketBuf, &b.SampleBuf, &b.ValueBuf, &b.SerialBuf, &b.EquipBuf);
  const bool ok = plotData && freed && allocated;
  buffersOk = ok ? 1 : 0;
  if (!ok) {
    WavixHostMessage(2, 1, 0, "Can not allocate data buffers.");
    return buffersOk;
  }
  // Every trace starts as a flat line at its baseline.
  const int traces = std::min(WavixLayout.Ntraces, traceCapacity);
  for (int t = 0; t < traces; ++t)
    std::fill(plotData + t * pointsPerTrace, plotData + (t + 1) * pointsPerTrace,
              traceDcOffset ? traceDcOffset[t] : 0);
  return buffersOk;
}

int CWavixApp::FreeDataBuffers() {
  delete[] plotData;
  plotData = nullptr;
  WavixBuffersStruct& b = WavixBuffers;
  return WavixFreeBuffers(&b.PacketBuf, &b.SampleBuf, &b.ValueBuf, &b.SerialBuf, &b.EquipBuf);
}

int CWavixApp::AllocScanBuffers() {
  FreeScanBuffers();
  traceSum = new (std::nothrow) double[traceCapacity];
  traceDcOffset = new (std::nothrow) int[traceCapacity];
  traceKind = new (std::nothrow) int[traceCapacity];
  traceTitle = new (std::nothrow) char[traceCapacity][kWavixTitleSize];
  if (!traceSum || !traceDcOffset || !traceKind || !traceTitle) {
    WavixHostMessage(2, 1, 1, "Could not allocate scan buffers or offset.");
    return 0;
  }
  for (int t = 0; t < traceCapacity; ++t) {
    traceSum[t] = 0.0;
    traceDcOffset[t] = 0;
    traceKind[t] = kTraceAnalog;
    traceTitle[t][0] = '\0';
  }
  return 1;
}

int CWavixApp::FreeScanBuffers() {
  delete[] traceSum;
  traceSum = nullptr;
  delete[] traceDcOffset;
  traceDcOffset = nullptr;
  delete[] traceKind;
  traceKind = nullptr;
  delete[] traceTitle;
  traceTitle = nullptr;
  return 1;
}

int CWavixApp::CopyChannelInfo() {
  if (!traceKind || !traceTitle) return 1;
  const WavixLayoutStruct& l = WavixLayout;
  const WavixSettingsStruct& s = WavixSettings;
  const int traces = std::min(l.Ntraces, traceCapacity);
  for (int t = 0; t < traces; ++t) traceTitle[t][0] = '\0';
  int t = 0;
  auto add = [&](int kind, const char* title) {
    if (t >= traceCapacity) return;
    traceKind[t] = kind;
    KvStrCopy(traceTitle[t], title, kWavixTitleSize);
    ++t;
  };
  for (int j = 0; j < l.Channels && j < kWavixMaxColumns; ++j) {
    switch (l.ColumnKind[j]) {
      case kWavixKindAnalog: add(kTraceAnalog, s.ChannelTitle[j]); break;
      case kWavixKindDigital:
        for (int b = 0; b < l.DigitalTraces && b < kWavixDigitalLines; ++b)
          add(kTraceDigital, s.DigitalTitle[b]);
        break;
      case kWavixKindPps: add(kTracePps, s.ChannelTitle[j]); break;
      default: break;  // the counter has no trace
    }
  }
  return 1;
}

int CWavixApp::ResetTraceSelection() {
  WavixSetChannelIndices();
  WavixDefaultTitles();
  WavixSettings.DisplayFirstTrace = 0;
  WavixSettings.DisplayNtraces = WavixLayout.Ntraces;
  return 1;
}

int WavixSetChannelKinds() {
  WavixLayoutStruct& l = WavixLayout;
  WavixSetModelLayout();
  WavixLimits.DefaultDisplayNtraces = l.AnalogTraces;
  std::fill(std::begin(l.ColumnKind), std::end(l.ColumnKind), 0);
  int j = 0;
  auto group = [&](int count, int kind) {
    for (int i = 0; i < count && j < kWavixMaxColumns; ++i) l.ColumnKind[j++] = kind;
  };
  group(l.AnalogColumns, kWavixKindAnalog);
  group(l.DgtlColumns, kWavixKindDigital);
  group(l.PpsColumns, kWavixKindPps);
  group(l.CntrColumns, kWavixKindCounter);
  return 1;
}
