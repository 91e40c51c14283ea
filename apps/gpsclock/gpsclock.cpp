// Gpsclock: the GPS clock program.
//
// Opens a digitizer board, lets it stream and prints the NMEA sentences that the
// board forwards from its GPS input, one PPS second at a time. It ends after the
// first second whose GPS date and time are valid (or runs until q), can set the
// PC clock once from that time, and in PcTime mode sends the board the PC's own
// time as a "$GPZDA" sentence at most once a second.

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/kv_utility.h"
#include "data/kvdat_acqrun.h"
#include "data/kvdat_names.h"
#include "data/kvdat_nmea.h"
#include "data/kvdat_nmea_stream.h"
#include "data/kvdat_packet.h"
#include "data/kvdat_serial_ring.h"
#include "data/kvdat_time.h"
#include "device/kvtarlok_board.h"
#include "device/kvtarlok_command.h"
#include "device/kvtarlok_error.h"
#include "device/kvtarlok_read.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/stop.h"
#include "sim/sim_environment.h"

namespace {

// One row of the time-source table: the gn argument, the GPS model it selects
// and its line in the help. The table ends with an empty row.
struct GpsclockTimeSourceRow {
  const char* name;
  int gpsModel;
  const char* help;
};

const GpsclockTimeSourceRow GpsclockTimeSource[] = {
    {"g1", 3, "PCTIME   ( NMEA = ZDA )      << default"},
    {"g2", 4, "GARMIN   ( NMEA = RMC, GGA )           "},
    {"g3", 1, "TRIMBLE  ( NMEA = ZDA, GGA )           "},
    {"", 0, ""},
};

constexpr int kPcTimeModel = 3;
constexpr int kTarl04Model = 20;
constexpr double kGpsclockRate = 19.53125;
constexpr int kSentenceSlots = kTarlokSerialSlots;  // sentences kept per PPS second
constexpr int kSentenceSize = kNmeaLineSize;
constexpr int kHelpWidth = 70;
constexpr int kTextSize = 512;

// The whole program state; one run, one instance.
struct GpsclockState {
  const GpsclockTimeSourceRow* timeSource = nullptr;
  int forever = 0;
  int set = 0;  // setting of the PC clock still pending
  int userCfgByte = 0;
  int gpsModel = kPcTimeModel;
  int atodModel = kTarl04Model;
  char driverName[256] = "KvTarlok0";
  int previousKey = -1;  // PPS event key of the second being collected
  int lineCount = 0;     // sentences stored for that second
  char lines[kSentenceSlots][kSentenceSize] = {};
  double lastSend = 0.0;  // PC time of the last PC-time sentence sent
  unsigned char packet[kTarlokPacketSize] = {};
  KvTarlokDevice* device = nullptr;  // the started board, while it streams
};

GpsclockState gState;

// Writes a text to standard output exactly as it stands (it is never used as
// a format) and gives the number of characters written.
int ConsolePrintText(const char* text) {
  if (!text) return 0;
  size_t length = std::strlen(text);
  return static_cast<int>(std::fwrite(text, 1, length, stdout));
}

// Formats into a bounded text; a longer result is cut.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[kTextSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

int StringsEqual(const char* a, const char* b) {
  if (!a || !b) return 0;
  return std::strcmp(a, b) == 0 ? 1 : 0;
}

// "0" followed by "x" or "X" and nothing but hexadecimal digits (possibly none).
int IsHexArgument(const char* text) {
  if (!text || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return 0;
  for (const char* p = text + 2; *p; ++p) {
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return 0;
  }
  return 1;
}

const GpsclockTimeSourceRow* FindTimeSource(const char* name) {
  for (const GpsclockTimeSourceRow* row = GpsclockTimeSource; row->name[0]; ++row) {
    if (StringsEqual(row->name, name)) return row;
  }
  return nullptr;
}

// Puts the board back to rest: a best-effort, silent stop (its result does
// not matter on the way out), then close. Every exit after a successful start
// comes through here.
void StopAndClose() {
  KvTarlokDevice* device = gState.device;
  gState.device = nullptr;
  if (!device) return;
  KvTarlokStopSilently(device, nullptr);
  KvTarlokClose(device);
}

[[noreturn]] void ExitProgram(int code) {
  // When a test asks for it (report=1 in TARLOK_SIM): in which state the
  // program leaves each simulated board, so that no exit leaves one streaming
  // or open.
  sim::ReportBoards("gpsclock");
  KvKeyboardMode(0);
  std::fflush(stdout);
  std::exit(code);
}

// The help: its fixed lines padded with blanks to 70 characters, the rows of
// the time-source table between them.
[[noreturn]] void ShowHelp() {
  static const char* const GpsclockHelpText[] = {
      "Read and display GPS NMEA strings and optionally set PC time",
      "",
      "USAGE: Gpsclock [gn] [forever] [set] [0xUC] [driver] [/?]",
      "",
      "          gn = time source",
      "     forever = run until 'q' keypress",
      "         set = set PC time from first valid NMEA time",
      "        0xUC = User Config Byte as 0x.. hex number",
      "      driver = KvTarlok# where # is 0 to 9, default KvTarlok0",
      "          /? = show help screen and quit",
      "",
      "",
      "  Time source table: gn selects the time source ...",
      "",
  };
  static const char* const GpsclockHelpExamples[] = {
      "",
      "",
      "Examples:",
      "",
      "    Gpsclock /?          < show help screen and quit",
      "    Gpsclock g2          < run with Garmin receiver until first valid",
      "    Gpsclock g2 set      < set PC time from NMEA time and exit",
      "    Gpsclock forever     < run forever with PcTime, 'q' aborts",
      "    Gpsclock g3 forever  < run forever with Trimble receiver",
      "",
  };
  for (const char* line : GpsclockHelpText) std::printf("%-*s\n", kHelpWidth, line);
  for (const GpsclockTimeSourceRow* row = GpsclockTimeSource; row->name[0]; ++row) {
    std::printf("    %s   ->  %s        ", row->name, row->help);
    ConsolePrintText("\n");
  }
  for (const char* line : GpsclockHelpExamples) std::printf("%-*s\n", kHelpWidth, line);
  ExitProgram(0);
}

[[noreturn]] void UsageError(const std::string& text) {
  std::printf("ERROR: Command line usage : %s \n\n ... Gpsclock /? for help\n", text.c_str());
  ExitProgram(1);
}

// A run-time failure: the board, when it was started, is stopped and closed
// first, so that it never stays streaming after the program has gone. A
// failure that a stop request caused (Ctrl-C, SIGTERM or SIGHUP ended a wait
// early) is no error: the run ends as q ends it.
[[noreturn]] void RuntimeError(const std::string& text) {
  StopAndClose();
  if (pl::StopRequested()) ExitProgram(0);
  std::printf("ERROR: %s \n\n", text.c_str());
  ExitProgram(2);
}

// Reads the hexadecimal digits after "0x" as the user-configuration byte.
// "0x" alone and values that do not fit (however many digits) are refused.
void ParseUserCfgByte(const char* argument) {
  const char* digits = argument + 2;
  if (!digits[0]) UsageError("invalid User Config Byte, must be 0x00 to 0xFF");
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(digits, &end, 16);
  if (errno == ERANGE || *end != '\0' || value > 0xFF) {
    UsageError("invalid User Config Byte, must be 0x00 to 0xFF");
  }
  gState.userCfgByte = static_cast<int>(value);
}

void ParseArguments(int argc, char** argv) {
  KvStrCopy(gState.driverName, "KvTarlok0", sizeof gState.driverName);
  if (argc <= 1) ShowHelp();
  if (argc - 1 > 4) UsageError("too many command line arguments");

  int haveDriver = 0, haveHex = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    int index = -1;
    // "-h" and "--help" too, as Linux programs are asked for their help.
    if (StringsEqual(arg, "/?") || StringsEqual(arg, "-h") || StringsEqual(arg, "--help")) {
      ShowHelp();
    } else if (KvDatDriverNameToIndex(arg, &index)) {
      if (haveDriver) UsageError("multiple driver arguments");
      haveDriver = 1;
      KvStrCopy(gState.driverName, arg, sizeof gState.driverName);
    } else if (StringsEqual(arg, "forever")) {
      if (gState.forever) UsageError("multiple \"forever\" arguments");
      gState.forever = 1;
    } else if (StringsEqual(arg, "set")) {
      if (gState.set) UsageError("multiple \"set\" arguments");
      gState.set = 1;
    } else if (IsHexArgument(arg)) {
      if (haveHex) UsageError("multiple 0x.. User Config Bytes");
      haveHex = 1;
      ParseUserCfgByte(arg);
    } else if (const GpsclockTimeSourceRow* row = FindTimeSource(arg)) {
      if (gState.timeSource) UsageError("multiple \"gn\" time sources");
      gState.timeSource = row;
    } else {
      UsageError(Format("unknown argument > %s", arg));
    }
  }
  if (gState.timeSource) gState.gpsModel = gState.timeSource->gpsModel;
  if (gState.forever && gState.set) UsageError("Choose forever or set, but not both");
  if (gState.gpsModel == kPcTimeModel && gState.set) {
    UsageError("Set PC time not allowed when PC is time source (g1)");
  }
}

void PrintRuntimeSummary() {
  ConsolePrintText("  Gpsclock runtime summary ... \n\n");
  const std::string cfg = Format("0x%02X", static_cast<unsigned>(gState.userCfgByte));
  const struct {
    const char* label;
    const char* value;
  } rows[] = {
      {"DriverName", gState.driverName},
      {"TarlokModel", KvDatAtodModelName(gState.atodModel)},
      {"GpsModel", KvDatGpsModelName(gState.gpsModel)},
      {"UserCfgByte", cfg.c_str()},
      {"Run", gState.forever ? "forever" : "until first valid time"},
      {"Set PC Time", gState.set ? "yes" : "no"},
  };
  for (const auto& row : rows) std::printf("%23s:  %s\n", row.label, row.value);
  ConsolePrintText("\n");
}

KvTarlokDevice* OpenAndStart() {
  KvDatUsbSerialReset();
  int error = 0;
  KvTarlokDevice* device = KvTarlokOpen(gState.driverName, gState.atodModel, gState.gpsModel,
                                        gState.userCfgByte, kGpsclockRate, nullptr, &error);
  if (!KvTarlokOpenResultOk(error)) RuntimeError(Format("KvTarlokOpen error: %s", KvTarlokErrorText(error)));

  if (gState.forever) {
    std::printf("Acquisition starting.  Press %s to abort ... \n\n", "q");
  } else {
    ConsolePrintText("Acquisition starting ... \n\n");
  }
  if (!KvTarlokStart(device, &error)) {
    KvTarlokClose(device);
    RuntimeError(Format("KvTarlokStart error: %s", KvTarlokErrorText(error)));
  }
  gState.device = device;
  return device;
}

void SendPcTimeIfDue(KvTarlokDevice* device) {
  double now = 0.0;
  if (!KvGetPcTime(&now, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) {
    RuntimeError("KvGetPcTime error.  Could not get current PC time\n");
  }
  if (gState.lastSend + 1.0 < now) {
    gState.lastSend = now;
    int error = 0;
    KvTarlokSendTimeStamp(device, &error);
    if (error != 0) RuntimeError(Format("KvTarlokSendTimeStamp error: %d", error));
  }
}

// Reads exactly one packet into the packet buffer. Gives false when a stop
// was requested (before or while it waited).
bool ReadOnePacket(KvTarlokDevice* device) {
  unsigned long got = 0;
  while (got < 1) {
    if (pl::StopRequested()) return false;
    int error = 0;
    unsigned long read = 0;
    KvTarlokGetDataAsPackets(device, gState.packet, 1 - got, &read, &error);
    if (error != 0 && pl::StopRequested()) return false;
    if (error != 0) RuntimeError(Format("KvTarlokGetDataAsPackets error: %d", error));
    got += read;
  }
  return true;
}

// The GPS information of one second: 1 when its date and time are valid and
// convert to seconds since 1970.
int ParseNmeaSecond(const char lines[][kSentenceSize], int count, TarlokNmeaInfoStruct* info) {
  if (!lines || count < 0 || !info) return 0;
  if (!KvDatRequestNmeaInfo2(lines, count, &info->Year, &info->Month, &info->Day, &info->DateSource,
                             &info->DateValid, &info->Hour, &info->Minute, &info->Second,
                             &info->Microsecond, &info->TimeSource, &info->TimeValid, &info->Latitude,
                             &info->Longitude, &info->PositionSource, &info->PositionValid,
                             &info->Altitude, &info->AltitudeSource, &info->AltitudeValid,
                             &info->Satellites, &info->SatSource, &info->SatValid)) {
    return 0;
  }
  info->TimeConverted = KvDatUtcToSeconds(info->Year, info->Month, info->Day, info->Hour, info->Minute,
                                          info->Second, info->Microsecond, &info->Time);
  return info->TimeConverted == 1 && info->DateValid == 1 && info->TimeValid == 1;
}

// Sets the PC clock once per run, to the GPS time of the second plus one
// second (the time at the PPS edge that follows it). A clock that refuses the
// new time ends the run as a run-time error.
void SetPcTimeOnce(TarlokNmeaInfoStruct* info) {
  if (!gState.set || !info) return;
  gState.set = 0;
  info->Time += 1.0;
  KvTarlokMessageSet(nullptr);
  if (!KvSetPcTime(info->Time, 0, 0, 0, 0, 0, 0, 0, 0)) {
    const char* why = KvTarlokMessageText();
    RuntimeError(Format("KvSetPcTime error.  Could not set PC time (%s)",
                        why[0] ? why : "the clock refused the time"));
  }
  KvSecondsToUtc(info->Time, &info->Year, &info->Month, &info->Day, &info->Hour, &info->Minute,
                 &info->Second, &info->Microsecond);
  std::printf("Set PC time to %4d/%02d/%02d %02d:%02d:%02d\n", info->Year, info->Month, info->Day,
              info->Hour, info->Minute, info->Second);
  // When a test asks for it (report=1 in TARLOK_SIM): what the clock now
  // reads, so that the test can check the set took effect.
  if (sim::EnvironmentReports()) {
    std::fprintf(stderr, "gpsclock: clock reads %.6f\n", pl::ActiveClock().Now());
  }
}

// A sentence with an equipment block begins a new PPS second. When it follows
// another second, that one is complete: its time is parsed, and a valid time
// sets the clock (with set) and ends the run (without forever). Gives 0 to end.
int BeginSecond(int key) {
  ConsolePrintText("\n");
  if (gState.previousKey != -1 && gState.previousKey != key) {
    TarlokNmeaInfoStruct info{};
    if (ParseNmeaSecond(gState.lines, gState.lineCount, &info)) {
      SetPcTimeOnce(&info);
      if (!gState.forever) return 0;
    }
  }
  gState.lineCount = 0;
  gState.previousKey = key;
  return 1;
}

// Takes the sentences of a status packet out of the serial ring, prints them
// and handles every second that they complete. Gives 0 when the run is over
// (first valid second without forever), 1 to go on.
//
// Sentences are looked up in the GPS model's sentence list: receivers send
// sentences of their own as well (proprietary ones, for example), which the
// reader drops so that they neither fill a second's slots nor hold up the
// sentences behind them. A dropped sentence that carried a block still opens
// its second.
int ProcessNmeaPacket() {
  if (KvDatPacketType(gState.packet) != kKvDatPacketStatus) return 1;
  int error = 0;
  if (KvDatUsbSerialFillBuffer(gState.packet, 0, &error) == 0) {
    RuntimeError(Format("KvDatUsbSerialFillBuffer error: %d", error));
  }
  for (;;) {
    char sentence[kSentenceSize];
    int index = -1, length = 0, key = -1, haveEquip = 0;
    TarlokEquipStruct equip;
    int result = PeekPackets(kSentenceSize, sentence, &index, &length, &key, &haveEquip, &equip);
    if (result != kPeekDelivered) {
      int droppedKey = -1;
      if (!KvDatPeekDropped(&droppedKey, nullptr)) return 1;  // incomplete: wait for more
      if (droppedKey != -1 && BeginSecond(droppedKey) == 0) return 0;
      continue;
    }

    if (key != -1) {
      if (BeginSecond(key) == 0) return 0;
    } else if (gState.previousKey == -1) {
      ConsolePrintText("\n");
    }
    if (++gState.lineCount > kSentenceSlots) {
      RuntimeError(Format("Too many NMEA messages per second, expecting 2, got at least %d",
                          kSentenceSlots));
    }
    KvStrCopy(gState.lines[gState.lineCount - 1], sentence, kSentenceSize);
    ConsolePrintText(sentence);
  }
}

// Clock, simulated board and scripted keys from TARLOK_CLOCK, TARLOK_SIM and
// TARLOK_KEYS. A bad setting is an error on standard error and ends the
// program before anything else happens.
void ConfigurePlatform() {
  std::string error;
  if (!sim::AttachFromEnvironment(&error) || !pl::KeysFromEnvironment(&error)) {
    std::fprintf(stderr, "gpsclock: %s\n", error.c_str());
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard output or error (a pipe into `head` that has its
  // lines) ends the run as SIGTERM does.
  pl::StopOnClosedOutput();
  // Console output goes out line by line, also into a pipe or a file.
  pl::ConsoleOutputByLine();
  ConfigurePlatform();
  // Ctrl-C, SIGTERM and SIGHUP (the terminal went away) end the run cleanly,
  // also during the open's recovery waits.
  pl::StopOnSignals();
  ConsolePrintText("Tarlok Gpsclock Rev {2021/02/08}\n\n");
  KvKeyboardMode(1);
  ParseArguments(argc, argv);
  PrintRuntimeSummary();
  KvTarlokDevice* device = OpenAndStart();

  for (;;) {
    if (gState.gpsModel == kPcTimeModel) SendPcTimeIfDue(device);
    if (!ReadOnePacket(device)) break;
    if (ProcessNmeaPacket() == 0) break;
    if (pl::StopRequested()) break;
    int key = KvGetKeyNoWait();
    if (key == -1) continue;
    if (key == pl::kKeyCtrlC) break;  // Ctrl-C read as a key ends the run as SIGINT does
    if (key == 'q' || key == 'Q') {
      ConsolePrintText("\n ... Keypress 'q' abort ... \n");
      break;
    }
    std::printf("To abort press %s ... \n", "q");
  }
  StopAndClose();
  ExitProgram(0);
}
