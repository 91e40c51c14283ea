// Timestamp engine: sample points from DATA packets, status points from the
// NMEA events of STATUS packets, their pairing into combined points, and the
// time of a sample between two points.
//
// Two rules keep wrong times out of the points. The run's first PPS has lost
// its on-board count to the decoder (which takes it as its base), so its delay
// after the edge is unknown and it makes no sample point. An event whose
// sentences give no date or no time makes no status point: its sample point
// then finds no partner and is dropped, and the samples around it take their
// times from the neighbouring points.
#include "data/kvdat_tspoints.h"

#include <cmath>
#include <cstring>

#include "data/data_internal.h"
#include "data/kvdat_nmea.h"
#include "data/kvdat_nmea_stream.h"
#include "data/kvdat_packet.h"
#include "data/kvdat_serial_ring.h"

namespace {

// Error codes of the steps.
constexpr int kErrSampleInput = 49;
constexpr int kErrSampleNoTwoPoints = 51;
constexpr int kErrSampleRingFull = 52;
constexpr int kErrStatusInput = 54;
constexpr int kErrStatusRingFull = 56;
constexpr int kErrStatusRecordsFull = 57;
constexpr int kErrSerialFull = 58;
constexpr int kErrTooManyNmea = 59;
constexpr int kErrNoCombined = 61;
constexpr int kErrCombineNoSample = 68;
constexpr int kErrCombineNoStatus = 69;
constexpr int kErrCombineFull = 70;

constexpr int kPpsCounts = 16;
constexpr double kMinSampleSpan = 0.00001;

KvTarlokAcqRunStruct& Run() { return KvTarlokAcqRun; }

// Takes the oldest point of a ring and clears its slot.
void DropOldest(KvTarlokTsRing& ring) {
  KvDatTimestampInit(&ring.Points[ring.Read]);
  ring.Read = KvTarlokNextIndex(ring.Read, kKvTarlokTsRingSize);
  --ring.Count;
}

// The slot at the write index of a ring of points of one kind, or null when
// it still holds such a point: the ring is full.
TarlokTimestampStruct* FreeSlot(KvTarlokTsRing& ring, int kind, int pps, int* Error) {
  TarlokTimestampStruct& slot = ring.Points[ring.Write];
  if (!(slot.Valid & kind)) return &slot;
  KvTarlokMessageFormat(
      "*** ERROR: %s TS array is full. old PpsCount %d, new PpsCount %d. Valid 0x%02X TS[%d]\n",
      kind == kTsFromSample ? "Sample" : "Status", slot.PpsCount, pps,
      static_cast<unsigned>(slot.Valid), ring.Write);
  kvdat::SetError(Error, kind == kTsFromSample ? kErrSampleRingFull : kErrStatusRingFull);
  return nullptr;
}

int RecordsFull(int* Error) {
  KvTarlokMessageFormat("***** ERROR: KvTarlok Status Array Full in TsFillFromStatus **** %d\n",
                        KvTarlokAcqRun.StatusCount);
  kvdat::SetError(Error, kErrStatusRecordsFull);
  return 0;
}

// Removes the record of the oldest point in the status ring. The records of
// the points that wait there are the newest ones; the records before them
// belong to combined points (TsLeft and TsRight among them), which keep
// theirs. The younger records move down by one.
void DropRecordOfOldestWaitingPoint() {
  KvTarlokAcqRunStruct& run = Run();
  const int older = run.StatusCount - run.StatusTsRing.Count;
  if (older < 0) return;  // its record is gone already
  int at = (run.StatusRead + older) % kKvTarlokStatusRecords;
  for (int k = older + 1; k < run.StatusCount; ++k) {
    const int next = KvTarlokNextIndex(at, kKvTarlokStatusRecords);
    run.StatusArray[at] = run.StatusArray[next];
    at = next;
  }
  run.StatusWrite = at;
  --run.StatusCount;
}

// Copies a sentence of len characters into a slot; by length, since NUL bytes
// may lie inside a sentence.
void CopyLine(char* slot, const char* line, int len) {
  const int n = len < 0 ? 0 : (len < kKvTarlokEventLineSize - 1 ? len : kKvTarlokEventLineSize - 1);
  std::memcpy(slot, line, static_cast<size_t>(n));
  std::memset(slot + n, 0, static_cast<size_t>(kKvTarlokEventLineSize - n));
}

// An event's time is usable when its sentences gave a date and a time and
// they converted into seconds.
bool HasTime(const TarlokNmeaInfoStruct& info) {
  return info.TimeConverted == 1 && info.DateSource != kNmeaNoSource &&
         info.TimeSource != kNmeaNoSource;
}

// Turns the open group into a status point and a status record.
int FinishGroup(int* Error) {
  KvTarlokAcqRunStruct& run = Run();
  TarlokNmeaInfoStruct info;
  KvDatNmeaInfoInit(&info);
  ExtractNmeaInfo(run.TsGroupLines, run.TsGroupCount, &info);
  if (!HasTime(info)) return 1;

  const TarlokEquipStruct& block = run.TsGroupBlock;
  const int pps = run.TsGroupKey % kPpsCounts;
  KvTarlokTsRing& ring = run.StatusTsRing;
  TarlokTimestampStruct* free = FreeSlot(ring, kTsFromStatus, pps, Error);
  if (free == nullptr) return 0;
  TarlokTimestampStruct& slot = *free;
  if (run.StatusCount >= kKvTarlokStatusRecords) return RecordsFull(Error);
  slot.Valid |= kTsFromStatus;
  slot.PpsCount = pps;
  slot.PpsTime = info.Time;
  slot.Sat = info.Satellites;
  slot.Ysrc = info.DateSource;
  slot.Hsrc = info.TimeSource;
  slot.Pwr = block.VoltageGood;
  slot.Temp = block.RawTemp;
  ring.Write = KvTarlokNextIndex(ring.Write, kKvTarlokTsRingSize);
  ++ring.Count;

  // Every byte of the record is set: the store is not cleared at the start,
  // and the record goes out whole.
  TarlokStatusStruct& record = run.StatusArray[run.StatusWrite];
  record = TarlokStatusStruct{};
  record.PpsCount = pps;
  record.Sample = 0;
  record.VoltageGood = block.VoltageGood;
  record.DramFlags = block.DramFlags;
  record.RawTemp = block.RawTemp;
  record.Nmea = info;
  record.NmeaCount = run.TsGroupCount;
  std::memcpy(record.Sentences, run.TsGroupLines,
              sizeof record.Sentences[0] * static_cast<size_t>(run.TsGroupCount));
  run.StatusWrite = KvTarlokNextIndex(run.StatusWrite, kKvTarlokStatusRecords);
  if (++run.StatusCount >= kKvTarlokStatusRecords) return RecordsFull(Error);
  return 1;
}

// A sentence (or a refused one) with the block of event k: finishes the open
// group of another event and opens the group of k, without sentences yet.
int OpenGroup(int k, const TarlokEquipStruct& block, int* Error) {
  KvTarlokAcqRunStruct& run = Run();
  if (run.TsGroupKey != -1 && run.TsGroupKey != k && !FinishGroup(Error)) return 0;
  run.TsGroupKey = k;
  run.TsGroupCount = 0;
  run.TsGroupBlock = block;
  return 1;
}

// Adds a delivered sentence to the grouping.
int TakeSentence(const char* line, int len, int key, const TarlokEquipStruct& block, int* Error) {
  KvTarlokAcqRunStruct& run = Run();
  if (key != -1 && !OpenGroup(key, block, Error)) return 0;
  if (run.TsGroupCount >= kKvTarlokEventLines) {
    KvTarlokMessageFormat(
        "KVDAT KvDatUsbSerialParseBuffer too many NMEA messages per second, expecting 2, "
        "got at least %d",
        kKvTarlokEventLines);
    kvdat::SetError(Error, kErrTooManyNmea);
    return 0;
  }
  CopyLine(run.TsGroupLines[run.TsGroupCount++], line, len);
  return 1;
}

// Takes the complete sentences out of the serial ring, one a pass, until a
// pass leaves the ring as it was (an incomplete sentence waits for the next
// packet). Sentences are looked up in the GPS model's list: those it does not
// name (proprietary sentences, which real receivers send every second) are
// dropped and do not count against the seven of an event, and a dropped
// sentence that carried a block still opens its event.
int ParseRing(int* Error) {
  while (KvDatSerialBufferCount() > 0) {
    const int before = KvDatSerialBufferCount();
    char line[kKvTarlokEventLineSize];
    int index = -1;
    int len = 0;
    int key = -1;
    int haveEquip = 0;
    TarlokEquipStruct block;
    if (PeekPackets(kKvTarlokEventLineSize, line, &index, &len, &key, &haveEquip, &block) ==
        kPeekDelivered) {
      if (!TakeSentence(line, len, key, block, Error)) return 0;
    } else if (KvDatPeekDropped(&key, &block) && key != -1) {
      if (!OpenGroup(key, block, Error)) return 0;
    }
    if (KvDatSerialBufferCount() == before) break;
  }
  return 1;
}

}  // namespace

int TsToggleChanged(int toggle, int* onBoardCount) {
  const KvTarlokAcqRunStruct& run = Run();
  if (onBoardCount == nullptr || run.SampleNumber == 0 || toggle == run.PrevToggle) return 0;
  if (*onBoardCount == 0) {
    if (run.PrevObc == 0) return 0;
    *onBoardCount = run.PrevObc + run.TicksPerSample;
  }
  return 1;
}

int TsFillFromSample(const TarlokPacket* packet, int* Error) {
  if (packet == nullptr) {
    KvTarlokMessageSet("Bad argument\n");
    kvdat::SetError(Error, kErrSampleInput);
    return 0;
  }
  TarlokAnalogStruct samples[2];
  int code = kvdat::kErrNone;
  const int n = KvDatUsbAnalogFill(packet->Bytes, 0, samples, &code);
  if (code != kvdat::kErrNone || n < 2) {
    KvTarlokMessageFormat(
        "TsFillFromSample Processing sample packet failed, error %d, nsamples %lu\n", code,
        static_cast<unsigned long>(n));
    kvdat::SetError(Error, kErrSampleNoTwoPoints);
    return 0;
  }
  KvTarlokAcqRunStruct& run = Run();
  KvTarlokTsRing& ring = run.SampleTsRing;
  for (const TarlokAnalogStruct& sample : samples) {
    const int pps = (sample.GGA + (sample.GGA == run.PrevGGA ? 1 : 0)) % kPpsCounts;
    int count = sample.OnBoardCount;
    if (TsToggleChanged(sample.Toggle, &count)) {
      TarlokTimestampStruct* free = FreeSlot(ring, kTsFromSample, pps, Error);
      if (free == nullptr) return 0;
      TarlokTimestampStruct& slot = *free;
      if (pps == run.LastPointPps) {
        KvTarlokMessageFormat(
            "*** WARNING: Sample TS PpsCount %d unchanged from last OBC. TS[%d]\n", pps,
            ring.Write);
      }
      slot.Valid |= kTsFromSample;
      slot.PpsCount = pps;
      slot.Sample = run.SampleNumber;
      slot.ObcCount = count;
      slot.ExtraSec = count / kKvTarlokObcTicksPerSecond;
      ring.Write = KvTarlokNextIndex(ring.Write, kKvTarlokTsRingSize);
      ++ring.Count;
      run.LastPointPps = pps;
    }
    run.PrevToggle = sample.Toggle;
    run.PrevObc = count;
    run.PrevGGA = sample.GGA;
    ++run.SampleNumber;
  }
  kvdat::SetError(Error, kvdat::kErrNone);
  return 1;
}

int TsFillFromStatus(const TarlokPacket* packet, int* Error) {
  if (packet == nullptr) {
    KvTarlokMessageSet("TsFillFromStatus error: Must supply a valid packet\n");
    kvdat::SetError(Error, kErrStatusInput);
    return 0;
  }
  int code = kvdat::kErrNone;
  const int put = KvDatUsbSerialFillBuffer(packet->Bytes, 0, &code);
  if (put == 0 || code != kvdat::kErrNone) {
    KvTarlokMessageFormat("TsFillFromStatus KvDatUsbSerialFillBuffer error %d, ok %d\n", code, put);
    kvdat::SetError(Error, code != kvdat::kErrNone ? code : kErrSerialFull);
    return 0;
  }
  // The sentences are taken out before the room is checked: a check first
  // would, once the ring is nearly full, refuse every later packet for good.
  if (!ParseRing(Error)) return 0;
  if (KvDatSerialBufferFree() < kTarlokPacketSize - 1) {
    KvTarlokMessageSet("TsFillFromStatus Serial buffer too full\n");
    kvdat::SetError(Error, kErrSerialFull);
    return 0;
  }
  kvdat::SetError(Error, kvdat::kErrNone);
  return 1;
}

int HelperTsCombine(int* Error) {
  kvdat::SetError(Error, kvdat::kErrNone);
  KvTarlokAcqRunStruct& run = Run();
  KvTarlokTsRing& samples = run.SampleTsRing;
  KvTarlokTsRing& statuses = run.StatusTsRing;
  KvTarlokTsRing& combined = run.CombinedTsRing;
  while (samples.Count > 0 && statuses.Count > 0) {
    const TarlokTimestampStruct& s = samples.Points[samples.Read];
    const TarlokTimestampStruct& t = statuses.Points[statuses.Read];
    if (s.PpsCount == t.PpsCount) {
      if (combined.Count >= kKvTarlokTsRingSize) {
        KvTarlokMessageSet("TsCombine Error: Internal timestamp buffer overflow\n");
        kvdat::SetError(Error, kErrCombineFull);
        return 0;
      }
      TarlokTimestampStruct& c = combined.Points[combined.Write];
      c.Valid = s.Valid | t.Valid;
      c.PpsCount = s.PpsCount;
      c.Sample = s.Sample;
      c.ExtraSec = s.ExtraSec;
      c.ObcCount = s.ObcCount;
      c.PpsTime = t.PpsTime;
      c.Sat = t.Sat;
      c.Ysrc = t.Ysrc;
      c.Hsrc = t.Hsrc;
      c.Pwr = t.Pwr;
      c.Temp = t.Temp;
      c.TotalTime = s.ExtraSec + t.PpsTime;
      DropOldest(samples);
      DropOldest(statuses);
      combined.Write = KvTarlokNextIndex(combined.Write, kKvTarlokTsRingSize);
      if (++combined.Count >= kKvTarlokTsRingSize) {
        KvTarlokMessageSet("TsCombine Error: Internal timestamp buffer overflow\n");
        kvdat::SetError(Error, kErrCombineFull);
        return 0;
      }
      continue;
    }
    const int samplePps = s.PpsCount;
    const int statusPps = t.PpsCount;
    if (TsComparePps(samplePps, statusPps) > 0) {
      // The sample point is behind: its event has no status point.
      DropOldest(samples);
      if (samples.Count == 0) {
        KvTarlokMessageFormat(
            "TsCombine Can't update Sample PpsCount %d to match Status PpsCount %d\n", samplePps,
            statusPps);
        kvdat::SetError(Error, kErrCombineNoSample);
        return 1;
      }
    } else {
      // The status point is behind: it goes with its record.
      DropRecordOfOldestWaitingPoint();
      DropOldest(statuses);
      if (statuses.Count == 0) {
        KvTarlokMessageFormat(
            "TsCombine Can't update Status PpsCount %d to match Sample PpsCount %d\n", statusPps,
            samplePps);
        kvdat::SetError(Error, kErrCombineNoStatus);
        return 1;
      }
    }
  }
  return 1;
}

int TsComparePps(int samplePps, int statusPps) {
  const int a = samplePps;
  const int b = statusPps;
  if (a == b) return 0;
  if (a == -1) return 3;
  if (b == -1) return -3;
  auto shifted = [](int v) { return v + 8 >= kPpsCounts ? v + 8 - kPpsCounts : v + 8; };
  const int as = shifted(a);
  const int bs = shifted(b);
  const int d = std::abs(a - b);
  const int ds = std::abs(as - bs);
  if ((d < ds ? d : ds) > 4) return a < b ? 2 : -2;
  if (ds < d) return as < bs ? 1 : -1;
  return a < b ? 1 : -1;
}

int TimestampProcessValid(int* Error) {
  KvTarlokAcqRunStruct& run = Run();
  KvTarlokTsRing& combined = run.CombinedTsRing;
  if (combined.Count == 0) {
    KvTarlokMessageSet("TimestampProcessValid no valid TS\n");
    kvdat::SetError(Error, kErrNoCombined);
    return 0;
  }
  const TarlokTimestampStruct point = combined.Points[combined.Read];
  DropOldest(combined);
  if (run.ValidPoints == 0) {
    run.TsRight = point;
    run.ValidPoints = 1;
  } else {
    run.TsLeft = run.TsRight;
    run.TsRight = point;
    run.ValidPoints = 2;
  }
  kvdat::SetError(Error, kvdat::kErrNone);
  return 1;
}

int ComputeTime(const TarlokTimestampStruct* left, const TarlokTimestampStruct* right, int sample,
                double* time) {
  if (left == nullptr || right == nullptr) {
    KvTarlokMessageSet("ComputeTime had invalid inputs\n");
    return 0;
  }
  // A combined point's time is its event's time plus the sample's delay. Near
  // today's dates a double holds that sum only to a quarter of a microsecond,
  // so the line is worked out from the two parts, relative to the left event's
  // time, and only the final sum is rounded. Other points give their total.
  const bool parts = (left->Valid & kTsFromStatus) && (right->Valid & kTsFromStatus);
  const double base = parts ? left->PpsTime : 0.0;
  const double y1 = parts ? left->ExtraSec : left->TotalTime;
  const double y2 = parts ? (right->PpsTime - base) + right->ExtraSec : right->TotalTime;
  double y = 0.0;
  if (!KvDatInterpolate(left->Sample, y1, right->Sample, y2, sample, &y)) return 0;
  y += base;
  if (time != nullptr) *time = y;
  return 1;
}

int ComputeTimeFromRate(double startTime, double period, int sample, double* time) {
  if (time != nullptr) *time = sample * period + startTime;
  return 1;
}

int KvDatInterpolate(double x1, double y1, double x2, double y2, double x, double* y) {
  if (y == nullptr || !(std::fabs(x2 - x1) >= kMinSampleSpan)) return 0;
  *y = y1 + (x - x1) * (y2 - y1) / (x2 - x1);
  return 1;
}

int KvDatLinearMap(double a, double b, double c, double d, double* y) {
  if (y == nullptr) return 0;
  *y = (d - b) * a + c;
  return 1;
}
