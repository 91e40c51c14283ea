// Acquisition run: open, start, the buffer reader, the buffer clock, restart
// and stop.
#include "core/wavix_acquire.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "core/wavix_buffers.h"
#include "core/wavix_message.h"
#include "core/wavix_output.h"
#include "core/wavix_settings.h"
#include "data/kvdat_errlog.h"
#include "data/kvdat_names.h"
#include "data/kvdat_nmea.h"
#include "data/kvdat_process.h"
#include "device/kvtarlok_board.h"
#include "device/kvtarlok_command.h"
#include "device/kvtarlok_error.h"
#include "device/kvtarlok_read.h"
#include "platform/clock.h"

namespace {

constexpr int kMicrosecondsPerSecond = 1000000;

// Sentences that the grouping dropped are told at most once this often.
constexpr double kDropWarningSeconds = 60.0;

// What the log has been told of the grouping's report in this run.
struct GroupWarnings {
  std::uint32_t toldDropped = 0;  // sentences dropped that a warning has counted
  bool warned = false;            // a drop warning has been logged
  pl::Seconds warnedAt = 0.0;     // when the last one was
  bool toldUnmarked = false;      // the unmarked stream has been explained
};
GroupWarnings gGroupWarnings;

// What the GPS model takes, for the warnings: the sentence the board marks
// first, then the others of its list ("$GPRMC, then up to 6 of $GPGGA ...").
std::string ModelSentences() {
  const char* block = KvTarlokBlockSentence(WavixSettings.GpsModelName);
  std::string others;
  for (int i = 0; i < kNmeaListSize && NmeaSentenceList[i] != nullptr; ++i)
    if (std::strncmp(NmeaSentenceList[i] + 2, block, 3) != 0) others += std::string(" $") + NmeaSentenceList[i];
  const std::string first = std::string("$GP") + block;
  if (others.empty()) return first;
  return first + ", then up to " + std::to_string(kTarlokSerialSlots - 1) + " of" + others;
}

// Tells the log what the sentence grouping met, as warnings that end
// nothing, one for each cause: once a run, a receiver whose sentences the
// board never marks with its PPS block (they cannot be put into seconds, and
// none is recorded), also when the decoder's error 72 (which ends the run:
// sentences are not dropped when errors are to end it) comes before any
// second is marked; at most once a minute, the sentences dropped from seconds
// that brought more than a serial record holds; and, before an error 72 of a
// marked second, that it brought more than that, with what the GPS model
// takes.
void WarnOfSerialGroups(int decodeError) {
  KvDatSerialGroupReport report{};
  KvDatUsbSerialGroupReport(&report);
  GroupWarnings& w = gGroupWarnings;
  const char* model = KvDatGpsModelName(WavixSettings.GpsModelName);
  if (report.Unmarked == 1 && !w.toldUnmarked) {
    w.toldUnmarked = true;
    const std::string expects = ModelSentences();
    if (report.PpsSeen == 1)
      WavixSendMessage(1, 0, 0,
                       "GPS receiver does not match GpsModelName = %s: it sends no $GP%s, the sentence that opens "
                       "each second. %s expects %s.",
                       model, KvTarlokBlockSentence(WavixSettings.GpsModelName), model, expects.c_str());
    else
      WavixSendMessage(1, 0, 0,
                       "No PPS from the GPS receiver, so its NMEA is not recorded. Check the PPS line, and that it "
                       "sends what GpsModelName = %s expects: %s.",
                       model, expects.c_str());
  }
  const std::string takes = std::string("GpsModelName = ") + model + " takes " + ModelSentences() + ".";
  if (decodeError == kKvTarlokErrTooManyNmea && report.Marked == 1)
    WavixSendMessage(1, 0, 0, "GPS receiver sent more than %d NMEA sentences in a second. %s", kTarlokSerialSlots,
                     takes.c_str());
  const std::uint32_t fresh = report.Dropped - w.toldDropped;
  if (fresh == 0) return;
  const pl::Seconds now = pl::ActiveClock().Now();
  // A clock set back counts as a minute gone.
  if (w.warned && now >= w.warnedAt && now - w.warnedAt < kDropWarningSeconds) return;
  WavixSendMessage(1, 0, 0,
                   "GPS receiver sent more than %d NMEA sentences in a second: %lu %sdropped, the first %d kept. %s",
                   kTarlokSerialSlots, static_cast<unsigned long>(fresh), w.warned ? "more " : "",
                   kTarlokSerialSlots, takes.c_str());
  w.toldDropped = report.Dropped;
  w.warned = true;
  w.warnedAt = now;
}

// Running counts that a run of days may carry past the largest int: they
// wrap as 32-bit counts do instead of overflowing.
int AddWrapping(int total, int n) {
  return static_cast<int>(static_cast<std::uint32_t>(total) + static_cast<std::uint32_t>(n));
}

// The log line of a start or stop: where the run writes, or why it failed.
void LogRunChange(const char* doing, const char* verb, int ok, int error) {
  if (!ok)
    WavixSendMessage(0, 0, 0, "Failed to %s acquisition.  Error %s.", verb, KvTarlokErrorText(error));
  else if (std::strcmp(WavixPaths.OutputDirectory, ".") == 0)
    WavixSendMessage(0, 0, 0, "%s acquisition in current working directory.", doing);
  else
    WavixSendMessage(0, 0, 0, "%s acquisition in %s.", doing, WavixPaths.OutputDirectory);
}

const char* OpenHint(int error) {
  if (error == kKvTarlokErrNoDeviceDriver)
    return "Check for active drivers by running Drvscan showall or Numtool showall.";
  if (!KvTarlokOpenResultOk(error)) return "Check power and cable.  Run Drvscan showall to check driver.";
  return "";
}

void PrintSerialRecord(int index, const TarlokSerialStruct& r) {
  std::printf("\nTarlokSerialStruct[%d]:\n", index);
  std::printf(" PpsEventNum = %d\n", r.PpsEventNum);
  std::printf(" NmeaCount   = %d\n", r.NmeaCount);
  std::printf(" ValidFields = 0x%X\n", static_cast<unsigned>(r.ValidFields));
  const int count = r.NmeaCount < kTarlokSerialSlots ? r.NmeaCount : kTarlokSerialSlots;
  for (int k = 0; k < count; ++k) std::printf(" Msg[%d]= %.*s", k, kTarlokSerialSlotSize, r.Msg[k]);
  std::printf("\n");
}

void PrintEquipRecord(int index, const TarlokEquipStruct& e) {
  double celsius = 0.0;
  double fahrenheit = 0.0;
  KvDatTemperature(e.RawTemp, &celsius, &fahrenheit);
  int em = 0, pf = 0, ov = 0;
  KvDatDramFlags(e.DramFlags, &em, &pf, &ov);
  std::printf("TarlokEquipStruct[%d]:\n", index);
  std::printf("   PpsEventNum  = %d\n", e.PpsEventNum);
  std::printf("   Voltage Good = %d\n", e.VoltageGood);
  std::printf("   Raw Temp     = 0x%X\n", static_cast<unsigned>(e.RawTemp));
  std::printf("   Degrees C    = %5.1lf\n", celsius);
  std::printf("   Degrees F    = %3.0lf\n", fahrenheit);
  std::printf("   DramFlags    = 0x%02X\n", static_cast<unsigned>(e.DramFlags));
  std::printf("   EM/PF/OV     = %2d/%2d/%2d\n", em, pf, ov);
  std::printf("\n");
}

// The pace of the PC time stamps: a budget that grows by one stamp per
// BufferTime of PC time and holds two at most; each stamp spends one. Buffers
// that come at the board's pace each find a stamp in it, whatever the phase
// of their arrival against the start time and with a host jitter of up to a
// quarter of a BufferTime either way; a backlog taken back to back after a
// stall (a busy or paused host) gets one per BufferTime of PC time, as it
// passes, instead of one per buffer: the board puts every stamp into the
// second it arrives in, and the serial record of a second holds seven
// sentences at most. The budget grows a little faster than one per
// BufferTime (kStampPaceAllowance), so that a board whose clock runs fast
// against the PC's, and so brings its buffers a little more often, still
// finds a stamp for each.
constexpr double kStampBudgetHeld = 2.0;
constexpr double kStampPaceAllowance = 1.0 / 512;
double StampBudget = kStampBudgetHeld;  // stamps that may go now
double StampBudgetAt = 0.0;             // seconds since 1970 the budget was counted up to

double PcTimeNow() {
  std::int64_t seconds = 0;
  int microseconds = 0;
  WavixGetPcTime(&seconds, &microseconds);
  return static_cast<double>(seconds) + microseconds / 1e6;
}

// Whether a stamp is due now; spends it from the budget when it is.
bool StampDue() {
  const double period = WavixAcqState.BufferTime;
  if (!(period > 0.0)) return true;
  const double now = PcTimeNow();
  const double elapsed = now - StampBudgetAt;
  StampBudgetAt = now;
  // A PC clock set back tells nothing of the time that passed: the budget is
  // taken as full, as after a pause, rather than keeping the next buffer
  // from its stamp. A step back shorter than the time since the last call
  // looks like a buffer that came early; the budget's margin covers one of
  // up to half a BufferTime even with the worst jitter.
  if (elapsed < 0.0) StampBudget = kStampBudgetHeld;
  else StampBudget = std::min(kStampBudgetHeld, StampBudget + elapsed / period * (1.0 + kStampPaceAllowance));
  if (StampBudget < 1.0) return false;
  StampBudget -= 1.0;
  return true;
}

}  // namespace

int WavixAtodOpen() {
  WavixAcqStateStruct& a = WavixAcqState;
  WavixSettingsStruct& s = WavixSettings;
  a.Device = nullptr;
  int userCfg = 0;
  KvTarlokHelperMakeUserCfg(s.UserCfgNmeaTxPolarity, s.UserCfgNmeaRxPolarity, s.UserCfgPpsLed,
                            s.UserCfgPpsPolarity, s.UserCfgAdrdy, s.UserCfgReserved,
                            s.UserCfgTriggerPolarity, &userCfg);
  int error = 0;
  KvTarlokDevice* device = KvTarlokOpen(s.AtodDriverName, s.AtodModelName, s.GpsModelName, userCfg,
                                        s.SamplingRate, &s.TrueSamplingRate, &error);
  if (error == kKvTarlokErrKeypress) {
    // A stop request (the user ending the program) gave the open up, and it
    // is logged as that: the board did not fail, so no hint applies.
    WavixSendMessage(0, 0, 0, "Stop requested while opening the %s.", WavixLayout.ModelString);
    return 0;
  }
  const char* hint = OpenHint(error);
  if (!device) {
    WavixSendMessage(1, 1, 3, "Could not open and initialize the %s.  (%s)\n%s", WavixLayout.ModelString,
                     KvTarlokErrorText(error), hint);
    return 0;
  }
  if (!KvTarlokOpenResultOk(error)) {
    WavixSendMessage(1, 1, 3, "Could not initialize the %s.  (%s)\n%s", WavixLayout.ModelString,
                     KvTarlokErrorText(error), hint);
    KvTarlokClose(device);
    return 0;
  }
  a.Device = device;
  a.LedState = 0;
  a.AuxFlag = 0;
  KvTarlokSetOutputFlags(device, 0, 0);
  KvTarlokSetDigitalOutputs(device, 0);
  return 1;
}

namespace {
// The start under way is the restart of the run in progress (after an
// overflow), which may go on in the dated folder it holds.
bool gRestarting = false;
}  // namespace

int WavixAtodStart() {
  WavixAcqStateStruct& a = WavixAcqState;
  WavixClearBufferCounts();
  WavixClearTotalCounts();
  // Packets held from an earlier stream belong to it: the start numbers the
  // new stream afresh, so decoding them would break its sequence check.
  a.PacketsRead = 0;
  a.PacketsConverted = 0;
  // A second with more sentences than its serial record holds ends the run
  // only when errors are to end it; otherwise its surplus is dropped, and
  // said so, and recording goes on. The board start begins a new report.
  KvDatUsbSerialDropSurplus(WavixSettings.ExitOnError == 0 ? 1 : 0);
  gGroupWarnings = GroupWarnings{};
  if (WavixSettings.OutputFileNaming == kWavixNamingYmdHms) {
    a.OutputFileNumber = 0;
    WavixMakeDatedDirectory(gRestarting);
    WavixMakePaths();
  }
  int error = 0;
  const int started = KvTarlokStart(a.Device, &error);
  LogRunChange("Starting", "start", started, error);
  return started;
}

int WavixGetPcTime(std::int64_t* seconds, int* microseconds) {
  std::tm local{};
  int millisecond = 0;
  pl::GetLocalTime(&local, &millisecond);
  // The daylight-saving flag as the clock's reading set it, so that the
  // repeated hour at the end of summer time converts back to the instant read.
  const std::time_t t = std::mktime(&local);
  if (seconds) *seconds = static_cast<std::int64_t>(t);
  if (microseconds) *microseconds = millisecond * 1000;
  return 1;
}

void WavixSetStartTime(std::int64_t seconds, int microseconds) {
  WavixAcqStateStruct& a = WavixAcqState;
  a.StartSeconds = a.BufferSeconds = seconds;
  a.StartMicroseconds = a.BufferMicroseconds = microseconds;
  a.PcArrivalSeconds = seconds;
  a.AccumulatedTime = 0.0;
  StampBudget = kStampBudgetHeld;
  StampBudgetAt = static_cast<double>(seconds) + microseconds / 1e6;
}

int WavixPcTimeUpdate() {
  if (WavixSettings.GpsModelName != KVDAT_GPS_PCTIME) return 0;
  if (!StampDue()) return 0;
  int error = 0;
  KvTarlokSendTimeStamp(WavixAcqState.Device, &error);
  return error;
}

int WavixAtodGetReadyData() {
  WavixAcqStateStruct& a = WavixAcqState;
  WavixBuffersStruct& b = WavixBuffers;
  if (!b.PacketBuf || !b.SampleBuf || !b.ValueBuf || !b.SerialBuf || !b.EquipBuf)
    return WavixCheckError(kKvTarlokErrInvalidParameter, "WavixAtodGetReadyData");

  int want = a.Npackets - a.PacketsRead;
  if (want <= 0 && a.PacketsConverted > 0 && b.NextPtAnalog < a.ChBufPts) {
    // The array is full and the buffer still lacks samples: more status or
    // configuration packets came than a buffer leaves room for. The decoded
    // packets are done with; they make room for the rest of the buffer.
    WavixAtodShiftPackets();
    want = a.Npackets - a.PacketsRead;
  }
  if (want > 0) {
    unsigned long got = 0;
    int error = 0;
    KvTarlokGetDataAsPackets(a.Device, b.PacketBuf[a.PacketsRead].Bytes, static_cast<unsigned long>(want),
                             &got, &error);
    a.PacketsRead += static_cast<int>(got);
    // A read that a stop request cut short (Ctrl-C, SIGTERM or SIGHUP while it
    // waited for data) is no error: the host's stop ends the run.
    if (error == kKvTarlokErrKeypress) return 0;
    // A read that fails before any packet came is a failure all the same
    // (a board that stopped answering), never "no data yet".
    if (WavixCheckError(error, "KvTarlokGetDataAsPackets") != 1) return -1;
  }
  // Packets not yet decoded: those just read, and any that an earlier poll
  // left (the decoder stops early when the serial ring is nearly full).
  const int pending = a.PacketsRead - a.PacketsConverted;
  if (pending <= 0) return 0;

  int samples = 0, serial = 0, equip = 0, processed = 0, dataPackets = 0, statusPackets = 0;
  int error = 0;
  // The decoder's lines wait until it is known whether its failure is one.
  KvDatErrorLogHold();
  const int filled = KvDatUsbPacketProcess(
      b.PacketBuf[a.PacketsConverted].Bytes, static_cast<unsigned>(pending), 1, &a.SerialKey,
      b.SampleBuf + b.NextPtAnalog, a.ChBufPts - b.NextPtAnalog, &samples, b.SerialBuf + b.NextPtSerial,
      a.NgpsValues - b.NextPtSerial, &serial, b.EquipBuf + b.NextPtEquip, a.NgpsValues - b.NextPtEquip,
      &equip, &processed, &dataPackets, &statusPackets, &error);
  a.PacketsConverted += processed;
  // Packets that the board's full FIFO lost leave a break in the stream,
  // which the decoder refuses; with a FIFO smaller than a buffer it comes
  // before the buffer is complete. That is the overflow, for the host to
  // handle as such (it finds the board's flag set), not a corrupt stream,
  // and the decoder's lines about the break are dropped. A status that cannot
  // be read tells of no overflow: the error stands, and so do its lines.
  const int overflow = error != 0 ? WavixAtodFifoOverflow() : 0;
  KvDatErrorLogRelease(overflow == 1 ? 0 : 1);
  // Before an error ends the run: why the receiver's seconds overflow (an
  // overflow's break is no over-full second).
  WarnOfSerialGroups(overflow == 1 ? 0 : error);
  if (overflow == 1) return -1;
  if (overflow == -1)
    WavixSendMessage(1, 0, 0, "Could not read the board's status, so whether its FIFO overflowed is not known.");
  if (WavixCheckError(error, "KvTarlokConvertPackets") != 1) return -1;
  if (filled != samples)
    std::printf("WARNING: WavixAtodGetReadyData Nsamples %u != NanalogRead %lu\n", static_cast<unsigned>(filled),
                static_cast<unsigned long>(samples));
  WavixFillValues(samples);
  WavixAddSerial(serial);
  WavixAddEquip(equip);
  if (a.ChBufPts < b.NextPtAnalog) {
    std::printf("WARNING: ChBufPts %d < NextPtAnalog %d\n", a.ChBufPts, b.NextPtAnalog);
    WavixCheckError(kKvTarlokErrReadTooBig, "WavixAtodGetReadyData");
    return -1;
  }
  if (b.NextPtAnalog < a.ChBufPts) return 0;
  b.TotalAnalog = AddWrapping(b.TotalAnalog, b.NextPtAnalog);
  b.TotalSerial = AddWrapping(b.TotalSerial, b.NextPtSerial);
  b.TotalEquip = AddWrapping(b.TotalEquip, b.NextPtEquip);
  WavixToggleLed();
  return 1;
}

int WavixFillValues(int n) {
  const WavixLayoutStruct& l = WavixLayout;
  WavixBuffersStruct& b = WavixBuffers;
  const int columns = l.Channels;
  for (int i = 0; i < n; ++i) {
    const int at = b.NextPtAnalog + i;
    // Never past the arrays: a count beyond the buffer is reported by the
    // reader right after.
    if (at >= WavixAcqState.ChBufPts) break;
    TarlokAnalogStruct& sample = b.SampleBuf[at];
    // The run's very first sample never carries a PPS mark. Counted within
    // the buffer too, so that a first buffer filled over several polls keeps
    // the marks of the later polls' first samples.
    if (b.TotalAnalog == 0 && at == 0) sample.OnBoardCount = 0;
    int* row = b.ValueBuf + static_cast<std::size_t>(at) * columns;
    for (int c = 0; c < l.AnalogColumns && c < kTarlokChannels; ++c) row[c] = sample.Channel[c];
    row[l.DgtlColumn] = sample.Digital & 0xF;
    row[l.PpsColumn] = sample.OnBoardCount != 0 ? 1 : 0;
    row[l.CntrColumn] = sample.OnBoardCount;
  }
  b.NextPtAnalog += n;
  return 1;
}

int WavixAddSerial(int n) {
  WavixBuffersStruct& b = WavixBuffers;
  if (WavixSettings.DisplaySerial == 1)
    for (int i = b.NextPtSerial; i < b.NextPtSerial + n; ++i) PrintSerialRecord(i, b.SerialBuf[i]);
  b.NextPtSerial += n;
  return b.NextPtSerial;
}

int WavixAddEquip(int n) {
  WavixBuffersStruct& b = WavixBuffers;
  if (WavixSettings.DisplayEquip == 1)
    for (int i = b.NextPtEquip; i < b.NextPtEquip + n; ++i) PrintEquipRecord(i, b.EquipBuf[i]);
  b.NextPtEquip += n;
  return b.NextPtEquip;
}

int WavixToggleLed() {
  WavixAcqStateStruct& a = WavixAcqState;
  if (WavixSettings.ToggleLed != 1) return 1;
  a.LedState = 1 - a.LedState;
  KvTarlokSetOutputFlags(a.Device, a.LedState, a.AuxFlag);
  return 1;
}

int WavixAtodFifoOverflow() { return KvTarlokOverflow(WavixAcqState.Device); }

int WavixAtodShiftPackets() {
  WavixAcqStateStruct& a = WavixAcqState;
  int error = 0;
  const int left = KvDatPacketArrayShift(WavixBuffers.PacketBuf ? WavixBuffers.PacketBuf[0].Bytes : nullptr,
                                         static_cast<unsigned>(a.PacketsRead),
                                         static_cast<unsigned>(a.PacketsConverted), &error);
  if (error != 0) return 0;
  a.PacketsRead = left;
  a.PacketsConverted = 0;
  return 1;
}

int WavixAdvanceBufferTime() {
  WavixAcqStateStruct& a = WavixAcqState;
  a.AccumulatedTime += a.BufferTime;
  a.BufferCounter = AddWrapping(a.BufferCounter, 1);
  a.TotalSamples = AddWrapping(a.TotalSamples, a.ChBufPts);
  const double whole = std::trunc(a.AccumulatedTime);
  long long seconds = static_cast<long long>(whole);
  long long micro = a.StartMicroseconds + static_cast<long long>(std::trunc((a.AccumulatedTime - whole) * 1e6));
  // A sum of exactly one second stays as it is: no second is carried for it.
  if (micro > kMicrosecondsPerSecond) {
    const long long carry = (micro - kMicrosecondsPerSecond - 1) / kMicrosecondsPerSecond + 1;
    seconds += carry;
    micro -= carry * kMicrosecondsPerSecond;
  }
  a.BufferMicroseconds = static_cast<int>(micro);
  a.BufferSeconds = a.StartSeconds + seconds;
  return 1;
}

void WavixClearBufferCounts() {
  WavixBuffers.NextPtAnalog = 0;
  WavixBuffers.NextPtSerial = 0;
  WavixBuffers.NextPtEquip = 0;
}

void WavixClearTotalCounts() {
  WavixBuffers.TotalAnalog = 0;
  WavixBuffers.TotalSerial = 0;
  WavixBuffers.TotalEquip = 0;
}

int WavixAtodStop() {
  WavixAcqStateStruct& a = WavixAcqState;
  int error = 0;
  const int stopped = KvTarlokStop(a.Device, &error);
  KvTarlokClose(a.Device);
  a.Device = nullptr;
  // Buffers the run left out that no buffer saved since has named.
  WavixTellLeftOut();
  LogRunChange("Stopping", "stop", stopped, error);
  return stopped;
}

int WavixAtodClose() {
  KvTarlokClose(WavixAcqState.Device);
  WavixAcqState.Device = nullptr;
  return 1;
}

int WavixAtodRestart() {
  WavixAtodStop();
  // The file being filled ends here, complete, under its own name; the new
  // stream starts a new file (in a new directory with dated naming).
  WavixEndDataFile();
  // The old stream's packets and the part of a buffer read from it are
  // discarded: the new stream is numbered afresh.
  WavixAcqState.PacketsRead = 0;
  WavixAcqState.PacketsConverted = 0;
  WavixClearBufferCounts();
  if (!WavixAtodOpen()) return 0;
  gRestarting = true;
  const int started = WavixAtodStart();
  gRestarting = false;
  // The board takes seconds to reopen: buffer times count from the new start.
  std::int64_t seconds = 0;
  int microseconds = 0;
  WavixGetPcTime(&seconds, &microseconds);
  WavixSetStartTime(seconds, microseconds);
  return started;
}
