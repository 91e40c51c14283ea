// Timestamp engine entry: packets into the run's stores, PPS points out of
// them, and the samples out as time-stamped columns.
//
// Each call copies every packet once into its store and allocates nothing.
// The samples are written out only when their times are known (two combined
// points, or at the final call), and only when all of them that are due fit
// the caller's columns: a call that lacks room takes nothing, so no sample is
// lost. A sample's time lies on the line through the two latest combined
// points; with fewer than two points it is the unset marker, except with the
// TCXO time source, which counts sample periods from the PC clock at start.
#include "data/kvdat_tsconvert.h"

#include "data/data_internal.h"
#include "data/kvdat_packet.h"
#include "data/kvdat_tspoints.h"
#include "data/kvtarlok_error_text.h"

namespace {

constexpr int kErrInput = 45;
constexpr int kErrPointsInput = 46;
constexpr int kErrStoreFull = 47;
constexpr int kErrUnknownPacket = 48;
constexpr int kErrProcessInput = 63;
constexpr int kErrOutOfRange = 64;
constexpr int kErrColumnsFull = 65;

constexpr int kGpsTcxo = 5;
constexpr double kUnsetTime = -12345.0;

void Put(int* p, int v) {
  if (p != nullptr) *p = v;
}

int Fail(int* Error, int code) {
  kvdat::SetError(Error, code);
  return 0;
}

// Stores one packet in a store of capacity n; false when the store is (or
// has just become) full.
bool Store(TarlokPacket* store, int n, int& write, int& held, const TarlokPacket& packet,
           const char* kind) {
  if (held < n) {
    store[write] = packet;
    write = KvTarlokNextIndex(write, n);
    ++held;
    if (held < n) return true;
  }
  KvTarlokMessageFormat("P2C Error internal %s packet array is full (#packets = %d)\n", kind, n);
  return false;
}

// One status record out, for the point that it should belong to.
void StatusOut(TarlokStatusStruct& out, const TarlokTimestampStruct& point, const char* side) {
  KvTarlokAcqRunStruct& run = KvTarlokAcqRun;
  out = run.StatusArray[run.StatusRead];
  if (out.PpsCount != point.PpsCount) {
    KvTarlokMessageFormat("**** %s point = %d (pps %d), StatusArray[%d] = %d (pps %d)\n", side,
                          point.Sample, point.PpsCount, run.StatusRead, out.Sample, out.PpsCount);
  }
  out.Sample = point.Sample;
}

// Passes over records of events before TsLeft's: a call that had no room for
// its stretch leaves the stretch's first record behind, and the records would
// otherwise go out one event late from then on. The records are those of the
// points in order (a status point dropped takes its record along), and the
// newest are those of the points still waiting in the combined and the status
// ring, so TsRight's record is the one before those and TsLeft's the one
// before that. (A 4-bit PPS count would not tell TsLeft's from an earlier
// event's with the same count.)
void PassOverEarlierRecords() {
  KvTarlokAcqRunStruct& run = KvTarlokAcqRun;
  const int taken = run.StatusCount - run.CombinedTsRing.Count - run.StatusTsRing.Count;
  for (int k = 0; k < taken - 2; ++k) {
    run.StatusRead = KvTarlokNextIndex(run.StatusRead, kKvTarlokStatusRecords);
    --run.StatusCount;
  }
}

// The time of sample number n.
double SampleTime(int n) {
  const KvTarlokAcqRunStruct& run = KvTarlokAcqRun;
  double time = kUnsetTime;
  if (run.GpsModel == kGpsTcxo) {
    ComputeTimeFromRate(run.PcStartTime, run.SamplePeriod, n, &time);
  } else if (run.ValidPoints == 2) {
    ComputeTime(&run.TsLeft, &run.TsRight, n, &time);
  }
  return time;
}

}  // namespace

int HelperProcessPackets(int limit, int* Error) {
  KvTarlokAcqRunStruct& run = KvTarlokAcqRun;
  if (run.SampleData == nullptr || run.StatusOut == nullptr || run.SamplePacketArray == nullptr ||
      run.StatusArray == nullptr) {
    KvTarlokMessageSet("HelperProcessPackets called outside a conversion call\n");
    return Fail(Error, kErrProcessInput);
  }
  const int bound = (run.TsRight.Sample + 1) / 2 * 2;
  if (limit == 1 && run.OutputSample > run.TsRight.Sample) {
    KvTarlokMessageSet("Exceeded timestamp range\n");
    return Fail(Error, kErrOutOfRange);
  }
  // Every filled packet gives two samples (it did when it was filled).
  int packets = run.SamplePacketFilled;
  if (limit == 1) {
    const int due = bound > run.OutputSample ? (bound - run.OutputSample + 1) / 2 : 0;
    if (due < packets) packets = due;
  }
  if (run.SampleDataCount + 2 * packets > run.SampleDataMax) {
    run.StatusOutCount = 0;
    KvTarlokMessageSet("SampleData array is full\n");
    return Fail(Error, kErrColumnsFull);
  }

  if (run.PointsOut != nullptr) {
    run.PointsOut[0] = run.TsLeft;
    run.PointsOut[1] = run.TsRight;
    run.PointsOutCount = 2;
  }
  // The record of TsLeft is taken; that of TsRight stays, as the first of the
  // next stretch. Records that are not there go out with their initial
  // values and are not counted.
  PassOverEarlierRecords();
  TarlokStatusStruct* status = run.StatusOut;
  int records = 0;
  if (run.StatusCount > 0) {
    StatusOut(status[0], run.TsLeft, "TsLeft");
    --run.StatusCount;
    run.StatusRead = KvTarlokNextIndex(run.StatusRead, kKvTarlokStatusRecords);
    records = 1;
  } else {
    KvDatStatusRecordInit(&status[0]);
  }
  if (run.StatusCount > 0) {
    StatusOut(status[1], run.TsRight, "TsRight");
    records = 2;
  } else {
    KvDatStatusRecordInit(&status[1]);
  }
  run.StatusOutCount = records;

  for (int p = 0; p < packets; ++p) {
    TarlokAnalogStruct samples[2];
    int code = kvdat::kErrNone;
    KvDatUsbAnalogFill(run.SamplePacketArray[run.SamplePacketOutput].Bytes, 0, samples, &code);
    for (const TarlokAnalogStruct& sample : samples) {
      TarlokColumnStruct& column = run.SampleData[run.SampleDataCount++];
      column.Sample = run.OutputSample;
      for (int c = 0; c < kTarlokChannels; ++c) column.Channel[c] = sample.Channel[c];
      column.Digital = static_cast<unsigned char>(sample.Digital);
      column.Sanity = static_cast<unsigned char>(sample.Sanity);
      column.Toggle = static_cast<unsigned char>(sample.Toggle);
      column.GGA = static_cast<unsigned char>(sample.GGA);
      column.OnBoardCount = sample.OnBoardCount;
      column.SampleTime = SampleTime(run.OutputSample);
      ++run.OutputSample;
    }
    --run.SamplePacketFilled;
    run.SamplePacketOutput = KvTarlokNextIndex(run.SamplePacketOutput, kKvTarlokSamplePackets);
    --run.SamplePacketHeld;
  }
  kvdat::SetError(Error, kvdat::kErrNone);
  return 1;
}

int KvTarlokConvertPak2Column(int final, const TarlokPacket* packets, int n,
                              TarlokColumnStruct* columns, int maxColumns, int* nColumns,
                              TarlokStatusStruct* status, int maxStatus, int* nStatus,
                              TarlokTimestampStruct* points, int maxPoints, int* nPoints,
                              int* Error) {
  Put(nColumns, 0);
  Put(nStatus, 0);
  Put(nPoints, 0);
  if (columns == nullptr || nColumns == nullptr || status == nullptr || nStatus == nullptr ||
      packets == nullptr || n < 0 || maxStatus < 2) {
    KvTarlokMessageSet("Error bad input to KvTarlokConvertPak2Column\n");
    return Fail(Error, kErrInput);
  }
  if (points != nullptr && maxPoints < 2) {
    KvTarlokMessageSet("Error bad Ts input to KvTarlokConvertPak2Column\n");
    return Fail(Error, kErrPointsInput);
  }
  KvTarlokAcqRunStruct& run = KvTarlokAcqRun;
  if (run.SamplePacketArray == nullptr || run.StatusPacketArray == nullptr ||
      run.StatusArray == nullptr) {
    KvTarlokMessageSet("Error KvTarlokConvertPak2Column called outside a run\n");
    return Fail(Error, kErrInput);
  }
  run.SampleData = columns;
  run.SampleDataMax = maxColumns;
  run.SampleDataCount = 0;
  run.StatusOut = status;
  run.StatusOutMax = maxStatus;
  run.StatusOutCount = 0;
  run.PointsOut = points;
  run.PointsOutMax = points != nullptr ? maxPoints : 0;
  run.PointsOutCount = 0;

  for (int i = 0; i < n; ++i) {
    const TarlokPacket& packet = packets[i];
    KvDatPacketSanityCheck(packet.Bytes, 0);  // leaves its own message; not a failure
    switch (packet.Bytes[0] & 0xF0) {
      case kKvDatPacketData:
        if (!Store(run.SamplePacketArray, kKvTarlokSamplePackets, run.SamplePacketWrite,
                   run.SamplePacketHeld, packet, "sample")) {
          return Fail(Error, kErrStoreFull);
        }
        break;
      case kKvDatPacketStatus:
        if (!Store(run.StatusPacketArray, kKvTarlokStatusPackets, run.StatusPacketWrite,
                   run.StatusPacketHeld, packet, "status")) {
          return Fail(Error, kErrStoreFull);
        }
        break;
      case kKvDatPacketConfig:
        break;
      default:
        KvTarlokMessageSet("P2C Error unknown input packet type found, fatal !!!\n");
        return Fail(Error, kErrUnknownPacket);
    }
  }

  // Every stored packet not yet turned into points, oldest first.
  int code = kvdat::kErrNone;
  while (run.SamplePacketHeld - run.SamplePacketFilled > 0) {
    if (!TsFillFromSample(&run.SamplePacketArray[run.SamplePacketFill], &code)) {
      KvTarlokMessageFormat("TsFillFromSample error %d = %s\n", code, KvTarlokErrorText(code));
      return Fail(Error, code);
    }
    run.SamplePacketFill = KvTarlokNextIndex(run.SamplePacketFill, kKvTarlokSamplePackets);
    ++run.SamplePacketFilled;
  }
  while (run.StatusPacketHeld > 0) {
    const TarlokPacket& packet = run.StatusPacketArray[run.StatusPacketRead];
    run.StatusPacketRead = KvTarlokNextIndex(run.StatusPacketRead, kKvTarlokStatusPackets);
    --run.StatusPacketHeld;
    if (!TsFillFromStatus(&packet, &code)) {
      KvTarlokMessageFormat("TsFillFromStatus error %d = %s\n", code, KvTarlokErrorText(code));
      return Fail(Error, code);
    }
  }
  if (!HelperTsCombine(&code)) {
    KvTarlokMessageFormat("HelperTsCombine error %d = %s\n", code, KvTarlokErrorText(code));
    return Fail(Error, code);
  }

  // A final call writes everything out in one pass, on the two points it
  // leaves. (The stretch up to TsRight first and the rest after it would
  // take the records of the points twice, handing out TsRight's as TsLeft's
  // and losing TsLeft's, and a lack of room for the rest would lose the
  // stretch already taken.)
  int result = 1;
  if (TimestampProcessValid(nullptr) && run.ValidPoints == 2 && final == 0) {
    result = HelperProcessPackets(1, &code);
    if (!result) {
      KvTarlokMessageSet("P2C Error could not process packet\n");
      return Fail(Error, code);
    }
  }
  if (final != 0) {
    result = HelperProcessPackets(0, &code);
    if (!result) {
      KvTarlokMessageSet("P2C Error could not final process packet\n");
      return Fail(Error, code);
    }
  }
  Put(nColumns, run.SampleDataCount);
  Put(nStatus, run.StatusOutCount);
  Put(nPoints, run.PointsOutCount);
  kvdat::SetError(Error, kvdat::kErrNone);
  return result;
}

int KvTarlokConvertPak2ColumnNoTs(int final, const TarlokPacket* packets, int n,
                                  TarlokColumnStruct* columns, int maxColumns, int* nColumns,
                                  TarlokStatusStruct* status, int maxStatus, int* nStatus,
                                  int* Error) {
  return KvTarlokConvertPak2Column(final, packets, n, columns, maxColumns, nColumns, status,
                                   maxStatus, nStatus, nullptr, 0, nullptr, Error);
}
