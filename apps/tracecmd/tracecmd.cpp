// Tracecmd: the unattended command-line recorder.
//
// Takes one optional settings file on its command line, reports the settings,
// opens the board, optionally waits for a key, and then polls the acquisition
// core buffer by buffer, saving the buffers the trigger keeps into data files,
// until a key, a stop request (Ctrl-C, SIGTERM, SIGHUP, a closed output)
// or an error ends it. One thread, no timer: a plain polling loop that
// sleeps a fifth of a buffer after each poll that finds no full buffer.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/wavix_acquire.h"
#include "core/wavix_buffers.h"
#include "core/wavix_ini_parser.h"
#include "core/wavix_ini_select.h"
#include "core/wavix_ini_writer.h"
#include "core/wavix_message.h"
#include "core/wavix_output.h"
#include "core/wavix_settings.h"
#include "core/wavix_startup.h"
#include "core/wavix_trigger.h"
#include "data/kv_utility.h"
#include "data/kvdat_names.h"
#include "platform/console.h"
#include "platform/stop.h"
#include "sim/sim_environment.h"

namespace {

constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 640;
constexpr int kLineWidth = 62;  // help and summary lines are padded to it
constexpr int kTextSize = 512;

// The text buffer of the formatted console lines.
char CmdText[kTextSize];

// Formats into CmdText (cut to fit) and gives it.
const char* CmdFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* CmdFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(CmdText, sizeof CmdText, format, args);
  va_end(args);
  return CmdText;
}

// The core's five arrays, as WavixAllocBuffers and WavixFreeBuffers take them.
int FreeBuffers() {
  WavixBuffersStruct& b = WavixBuffers;
  return WavixFreeBuffers(&b.PacketBuf, &b.SampleBuf, &b.ValueBuf, &b.SerialBuf, &b.EquipBuf);
}
int AllocBuffers() {
  WavixBuffersStruct& b = WavixBuffers;
  return WavixAllocBuffers(&b.PacketBuf, &b.SampleBuf, &b.ValueBuf, &b.SerialBuf, &b.EquipBuf);
}

// Console text gathered into whole lines and written a block of lines at a
// time: the data dump of a buffer at a high rate is thousands of lines, which
// line-by-line output would write one at a time. A block never ends inside a
// line and stays far below what a pipe passes in one piece, so a reader of a
// pipe still gets whole lines only.
class LineBlock {
 public:
  static constexpr std::size_t kLineRoom = 256;  // the longest line this program dumps, with room to spare
  // Room for one more line of at most kLineRoom characters; lines before it are written out first when needed.
  char* Line() {
    if (size_ + kLineRoom > sizeof data_) Flush();
    return data_ + size_;
  }
  // The line just written into Line(), up to end.
  void Commit(const char* end) { size_ = static_cast<std::size_t>(end - data_); }
  void Flush() {
    if (size_ > 0) std::fwrite(data_, 1, size_, stdout);
    size_ = 0;
  }

 private:
  char data_[4096];
  std::size_t size_ = 0;
};

LineBlock gDump;

// " " and value as `digits` upper-case hexadecimal digits, zero-filled.
char* PutHex(char* p, std::uint32_t value, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  *p++ = ' ';
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) *p++ = kHex[(value >> shift) & 0xF];
  return p;
}

// " " and value in hexadecimal, right-aligned in 8 characters (" %8X").
char* PutHexRight8(char* p, std::uint32_t value) {
  int digits = 1;
  while (digits < 8 && (value >> (digits * 4)) != 0) ++digits;
  for (int i = digits; i < 8; ++i) *p++ = ' ';
  return PutHex(p, value, digits);
}

}  // namespace

// The program's functions, defined below.
int CmdParseArgs(int argc, char** argv);
[[noreturn]] void CmdUsage(const char* reason);
[[noreturn]] void CmdExit(int code);
void CmdPrintBanner();
void CmdPrintSettings();
void CmdShowBuffer();
void CmdWaitForStart();
int CmdCheckQuit();
int CmdHandleKey(int key);

// The console host of the core's messages: every message is logged; one with
// display 1 is shown as its log line; action 1 ends the program with exit
// code 1 (actions 2 and 3 are for the windowed program: the run goes on).
//
// Once a stop was requested (Ctrl-C, SIGTERM or SIGHUP) the run is winding
// down: a failure the request caused (it cuts every wait short; the open's
// recovery then gives up, while a read it cuts short is no failure at all)
// is logged but not shown, and ends the run as the request does, with exit
// code 0.
void WavixHostMessage(int level, int display, int action, const char* text) {
  WavixLogMessage(level, text);
  if (pl::StopRequested()) {
    if (action == 1) CmdExit(0);
    return;
  }
  if (display == 1) {
    gDump.Flush();
    std::fputs(WavixLastLogLine, stdout);
  }
  if (action == 1) CmdExit(1);
}

void CmdExit(int code) {
  gDump.Flush();
  if (WavixAcqState.Device) WavixAtodStop();
  FreeBuffers();
  WavixLogMessage(0, "Ending Tracecmd.");
  // When a test asks for it (report=1 in TARLOK_SIM): in which state the
  // program leaves each simulated board, so that no exit leaves one streaming
  // or open.
  sim::ReportBoards("tracecmd");
  KvKeyboardMode(0);
  std::fflush(stdout);
  std::exit(code);
}

void CmdPrintBanner() {
  // Holds no placeholder: printed as it stands.
  KvStrCopy(CmdText, "Tarlok Tracecmd [/?]: Rev {2021/02/08\n\n", sizeof CmdText);
  WavixInfoPrint(CmdText);
}

void CmdUsage(const char* reason) {
  static const char* const kHelp[] = {
      "Acquires and saves data from the command line",
      "",
      "USAGE: Tracecmd [parameters.ini] [/?]",
      "",
      "    parameters.ini = file with program settings",
      "                /? = show help screen and quit",
      "",
      "Examples:",
      "",
      "    Tracecmd /?                   < show help screen and quit",
      "    Tracecmd WavixSetup130Hz.ini  < run with 130Hz settings",
      "",
      "See WavixHelpIniSyntax.txt for descriptions of the allowed",
      "parameter settings.",
      "",
  };
  WavixSettings.DisplayInfo = 1;
  CmdPrintBanner();
  if (std::strcmp(reason, "?") != 0) std::printf("\nERROR: Command line usage (%s).\n\n", reason);
  for (const char* line : kHelp) std::printf("%-*s\n", kLineWidth, line);
  CmdExit(1);
}

// "/?", and the "-h" and "--help" of Linux programs, wherever they stand,
// show the help; a settings file of such a name is given as "./-h".
int CmdParseArgs(int argc, char** argv) {
  if (argc < 1 || argc > 3) CmdUsage("wrong number of command line arguments");
  int taken = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "/?") == 0 || std::strcmp(arg, "-h") == 0 ||
        std::strcmp(arg, "--help") == 0) {
      CmdUsage("?");
    }
    if (taken) CmdUsage("Too many .ini filenames");
    taken = i;
  }
  return taken;
}

void CmdPrintSettings() {
  WavixLogMessage(0, "Beginning Tracecmd.");
  if (WavixSettings.DisplayInfo == 0) return;
  const struct {
    const char* format;
    const char* text;  // the value of a "%s" line
    bool rate;         // the "%f" line of the true rate
  } kSummary[] = {
      {"", nullptr, false},
      {"Initializing Tarlok with: (see Wavix.rpt for more details)", nullptr, false},
      {"", nullptr, false},
      {"       AtodDriverName = %s", WavixSettings.AtodDriverName, false},
      {"        AtodModelName = %s", WavixLayout.ModelString, false},
      {"         GpsModelName = %s", WavixLayout.GpsName, false},
      {"     TrueSamplingRate = %f Hz", nullptr, true},
      {"     OutputFileNaming = %s", KvDatOutputFileNamingName(WavixSettings.OutputFileNaming), false},
      {"          TriggerType = %s", KvDatTriggerTypeName(WavixSettings.TriggerType), false},
      {"", nullptr, false},
  };
  for (const auto& row : kSummary) {
    // Each line is kept padded to the line width; the blanks before its end
    // go, then its value goes in.
    char padded[kLineWidth + 2];
    std::snprintf(padded, sizeof padded, "%-*s\n", kLineWidth, row.format);
    const char* format = WavixTrimLine(padded);
    if (row.rate)
      std::printf(format, WavixSettings.TrueSamplingRate);
    else if (row.text)
      std::printf(format, row.text);
    else
      std::fputs(format, stdout);
  }
}

void CmdShowBuffer() {
  const WavixSettingsStruct& s = WavixSettings;
  const WavixLayoutStruct& l = WavixLayout;
  const WavixBuffersStruct& b = WavixBuffers;
  if (s.DisplayDataText == 1) {
    std::string header;
    for (int i = 0; i < l.AnalogColumns; ++i) header += CmdFormat(" %-8s", s.ChannelTitle[i]);
    for (int i = 0; i < l.DgtlColumns; ++i) header += CmdFormat("D%d", i);
    for (int i = 0; i < l.PpsColumns; ++i) header += CmdFormat("G%d", i);
    for (int i = 0; i < l.CntrColumns; ++i) header += CmdFormat("     OBC%d", i);
    header += "\n";
    std::fputs(header.c_str(), stdout);
    const int analog = l.AnalogColumns < kTarlokChannels ? l.AnalogColumns : kTarlokChannels;
    for (int n = 0; n < b.NextPtAnalog; ++n) {
      const TarlokAnalogStruct& sample = b.SampleBuf[n];
      char* p = gDump.Line();
      // Values as 32-bit words: a negative channel value shows as eight
      // digits starting with F.
      for (int i = 0; i < analog; ++i) p = PutHex(p, static_cast<std::uint32_t>(sample.Channel[i]), 8);
      for (int i = 0; i < l.DgtlColumns; ++i) p = PutHex(p, static_cast<std::uint32_t>(sample.Digital), 1);
      for (int i = 0; i < l.PpsColumns; ++i) p = PutHex(p, static_cast<std::uint32_t>(sample.GGA), 1);
      for (int i = 0; i < l.CntrColumns; ++i) p = PutHexRight8(p, static_cast<std::uint32_t>(sample.OnBoardCount));
      *p++ = '\n';
      gDump.Commit(p);
    }
    gDump.Flush();
  }
  if (s.DisplaySerial == 1) {
    for (int n = 0; n < b.NextPtSerial; ++n) {
      const TarlokSerialStruct& r = b.SerialBuf[n];
      std::printf("Serial: PpsEvent=%u, NMEA string count = %d\n", static_cast<unsigned>(r.PpsEventNum),
                  r.NmeaCount);
      const int count = r.NmeaCount < kTarlokSerialSlots ? r.NmeaCount : kTarlokSerialSlots;
      // Each sentence holds its own line end.
      for (int k = 0; k < count; ++k) std::printf("%.*s", kTarlokSerialSlotSize, r.Msg[k]);
    }
    if (b.NextPtSerial > 0) std::fputs("\n", stdout);
  }
  if (s.DisplayEquip == 1) {
    for (int n = 0; n < b.NextPtEquip; ++n) {
      const TarlokEquipStruct& e = b.EquipBuf[n];
      double celsius = 0.0, fahrenheit = 0.0;
      KvDatTemperature(e.RawTemp, &celsius, &fahrenheit);
      std::printf("Equipment: PpsEvent=%u\n", static_cast<unsigned>(e.PpsEventNum));
      std::printf("Temperature %.0lf F or %.1lf C, Voltage %s\n", fahrenheit, celsius,
                  e.VoltageGood != 0 ? "Good" : "Bad ");
    }
  }
}

void CmdWaitForStart() {
  if (KvGetKeyWait() != pl::kKeyCtrlC) return;
  if (pl::ConsoleInputEnded() && !pl::StopRequested()) {
    // Standard input ended before the start key (a run from cron, nohup or a
    // service, with nothing to read): no key can ever start the run. That is
    // an error, and no acquisition is logged as stopped, for none started.
    WavixAtodClose();
    WavixHostMessage(2, 1, 1,
                     "Standard input ended before the start key, so no key can start the run. Set "
                     "KeypressToRun = Off to record unattended.");
  }
  CmdExit(0);
}

int CmdHandleKey(int key) {
  if (key != 'y' && key != 'Y') return key;
  WavixTriggerSignalOff();
  // The keys typed ahead are dropped. Ctrl-C is never dropped: read as a
  // key it is the end of the input (a key script's, or a pipe's), which
  // would otherwise never end the run.
  for (int next; (next = KvGetKeyNoWait()) != kKvNoKey;) {
    if (next == pl::kKeyCtrlC) return next;
  }
  return kKvNoKey;
}

int CmdCheckQuit() {
  // A stop request (Ctrl-C on the console, SIGTERM, SIGHUP) ends every run,
  // an unattended one too.
  if (pl::StopRequested()) return 1;
  if (WavixSettings.KeypressToRun == 0) return 0;
  return CmdHandleKey(KvGetKeyNoWait()) != kKvNoKey ? 1 : 0;
}

namespace {

// Clock, simulated board and scripted keys from TARLOK_CLOCK, TARLOK_SIM and
// TARLOK_KEYS. A bad setting is an error on standard error and ends the
// program before anything else happens.
void ConfigurePlatform() {
  std::string error;
  if (!sim::AttachFromEnvironment(&error) || !pl::KeysFromEnvironment(&error)) {
    std::fprintf(stderr, "tracecmd: %s\n", error.c_str());
    std::exit(2);
  }
}

// A run that could not go on: exit code 1, or 0 when a stop request cut it
// short (the open and the restart give up when one comes).
[[noreturn]] void EndFailedRun() { CmdExit(pl::StopRequested() ? 0 : 1); }

// The board's FIFO overflowed. With "ExitOnError" On the message ends the
// program; with it Off the board is restarted, and a board that does not come
// back ends the run.
void RestartAfterOverflow() {
  WavixHostMessage(1, 0, WavixSettings.ExitOnError, "FIFO overflow during PC processing ...");
  if (!WavixAtodRestart() || !WavixAcqState.Device) EndFailedRun();
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard output or error (a pipe into `head` that has its
  // lines) ends the run as SIGTERM does.
  pl::StopOnClosedOutput();
  // Console output goes out line by line, also into a pipe or a file.
  pl::ConsoleOutputByLine();
  ConfigurePlatform();
  // Ctrl-C, SIGTERM and SIGHUP end the program cleanly, also during the
  // open's recovery waits; installed before the first key call, so that the
  // console's terminal handling chains to them.
  pl::StopOnSignals();
  KvKeyboardMode(1);
  KvStrCopy(WavixSettings.ProgramName, "Tracecmd", sizeof WavixSettings.ProgramName);
  WavixInit(kScreenWidth, kScreenHeight, ".", WavixHostMessage);

  const int n = CmdParseArgs(argc, argv);
  // A missing file has ended the program through its message.
  if (WavixSelectIniFile(n > 0 ? argv[n] : nullptr) == kWavixIniMissing) CmdExit(1);
  // A syntax error has ended the program through the reader's error callback.
  if (!WavixReadIniFile(WavixPaths.IniPath)) CmdExit(1);

  CmdPrintBanner();
  // Two recorders never write into one Wavix.dat: the error names the folder.
  // The hold comes before the report, so that a recorder refused here leaves
  // the report of the one recording there as it is.
  if (!WavixHoldOutputDirectory()) CmdExit(1);
  WavixWriteReport();
  WavixInitDatHeader();
  CmdPrintSettings();

  if (!WavixAtodOpen()) EndFailedRun();
  if (!AllocBuffers()) CmdExit(1);

  if (WavixSettings.KeypressToRun == 1) {
    std::fputs("\nPress ENTER to start, then ENTER again to quit ... \n", stdout);
    CmdWaitForStart();
  } else {
    WavixInfoPrint("\n");
  }

  WavixAcqStateStruct& a = WavixAcqState;
  WavixResetTrigger();
  WavixAtodStart();
  std::int64_t seconds = 0;
  int microseconds = 0;
  WavixGetPcTime(&seconds, &microseconds);
  WavixSetStartTime(seconds, microseconds);
  WavixMakeOutputFileName();
  WavixPcTimeUpdate();
  WavixInfoPrint(CmdFormat("\nWaiting %4.2f sec for first buffer ...\n", a.BufferTime));

  for (;;) {
    const int r = WavixAtodGetReadyData();
    if (r < 0) {
      // An error has been sent; whatever the message did, it is never taken
      // for a full buffer. Or the stream broke where the board's full FIFO
      // lost packets, before the buffer was complete: the overflow.
      if (WavixAtodFifoOverflow() == 0) EndFailedRun();
      RestartAfterOverflow();
      if (CmdCheckQuit()) CmdExit(0);
      continue;
    }
    if (r == 0) {
      if (CmdCheckQuit()) CmdExit(0);
      KvSleepMs(a.PollMs);
      continue;
    }
    WavixGetPcTime(&a.PcArrivalSeconds, nullptr);
    // PcTime: a time stamp with each buffer that comes at its real pace; a
    // backlog read back to back after a stall gets one per BufferTime of PC
    // time.
    WavixPcTimeUpdate();
    if (WavixCheckTrigger()) {
      WavixProcessTriggeredBuffer();
    } else {
      WavixTriggerSignalOff();
      WavixInfoPrint(CmdFormat("Buffer[%08X] discarded\n", static_cast<std::uint32_t>(a.BufferCounter)));
    }
    CmdShowBuffer();
    WavixAtodShiftPackets();
    WavixAdvanceBufferTime();
    WavixClearBufferCounts();
    if (WavixAtodFifoOverflow() != 0) RestartAfterOverflow();
    if (CmdCheckQuit()) CmdExit(0);
  }
}
