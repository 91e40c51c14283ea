// The timestamp engine's conversion entry on arbitrary packet blocks, in one
// run as a host makes it: the run's start, conversion calls of a poll's
// packets each, with room for some columns, then a final call with the same
// room and, should that fail, one with room for every sample.
//
// Input: a byte with the GPS model (the low seven bits, modulo 6) and, in bit
// 7, whether points are asked for; the board's rate (one of the eleven the
// board can be set to); packets per call (0: all in one); the column room of a
// call in fours (255: room for every sample), then the packets, 64 bytes each
// (a partial one at the end is left out).
//
// Besides surviving, every call keeps its counts within its room; the
// columns of all calls are the stored samples once each, in order, with
// their own channels and bytes and a finite time, and every stored sample
// not yet out is still held; a call that brings a stretch writes the samples
// up to its right point, with the status records of its two points; the
// status records hold one to seven terminated sentences; and a final call
// that succeeds leaves no sample behind.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "data/kvdat_acqrun.h"
#include "data/kvdat_tsconvert.h"
#include "fuzz/fuzz_input.h"
#include "platform/clock.h"

namespace {

using tarlok_fuzz::Input;

// The selectable rates of the board, in samples per second.
constexpr double kRates[] = {15 / 0.768,  25 / 0.768,   30 / 0.768,   50 / 0.768,
                             60 / 0.768,  100 / 0.768,  500 / 0.768,  1000 / 0.768,
                             2000 / 0.768, 3750 / 0.768, 7500 / 0.768};

// The engine reads the PC clock at the run's start: a fixed one, so that an
// input always runs the same way.
pl::VirtualClock gClock{1625402118.0};

// The run state as the run's start leaves it, one for each rate, taken once:
// the start allocates 3 MB of stores, which under the sanitizer costs a
// hundred times what a conversion does. Each copy keeps stores of its own
// (the start does not clear them either). They live as long as the process.
KvTarlokAcqRunStruct* gStarted[std::size(kRates)];

void StartRun(std::size_t rate) {
  if (!gStarted[rate]) {
    // The stores in use are a copy's: the start must not release them.
    KvTarlokAcqRun.SamplePacketArray = nullptr;
    KvTarlokAcqRun.StatusPacketArray = nullptr;
    KvTarlokAcqRun.StatusArray = nullptr;
    KvTarlokSetSamplePeriod(1.0 / kRates[rate]);
    TARLOK_FUZZ_CHECK(KvTarlokAcqRunInit() == 1);
    gStarted[rate] = new KvTarlokAcqRunStruct(KvTarlokAcqRun);
  }
  KvTarlokAcqRun = *gStarted[rate];
}

struct Run {
  std::vector<const unsigned char*> stored;  // the data packets stored, in order
  std::size_t columns = 0;                   // columns written so far
  int rightSample = -1;                      // of the last right point out
};

void CheckColumn(const Run& run, const TarlokColumnStruct& c) {
  const std::size_t k = run.columns;
  TARLOK_FUZZ_CHECK(c.Sample == static_cast<int>(k));
  TARLOK_FUZZ_CHECK(k / 2 < run.stored.size());
  const unsigned char* half = run.stored[k / 2] + 32 * (k % 2);
  TARLOK_FUZZ_CHECK(c.Sanity == (half[0] & 0x0F) && c.Toggle == half[1] && c.Digital == half[2] &&
                    c.GGA == half[3]);
  int channels[kTarlokChannels];
  KvDatDecodeAnalog(half + 8, channels);
  TARLOK_FUZZ_CHECK(std::memcmp(channels, c.Channel, sizeof channels) == 0);
  TARLOK_FUZZ_CHECK(std::isfinite(c.SampleTime));
}

void CheckStatus(const TarlokStatusStruct& s) {
  TARLOK_FUZZ_CHECK(s.PpsCount >= 0 && s.PpsCount <= 15);
  TARLOK_FUZZ_CHECK(s.NmeaCount >= 1 && s.NmeaCount <= kKvTarlokEventLines);
  for (int m = 0; m < s.NmeaCount; ++m)
    TARLOK_FUZZ_CHECK(std::memchr(s.Sentences[m], '\0', kKvTarlokEventLineSize) != nullptr);
}

// One conversion call on packets first .. first + n - 1 (in an array of
// their own) with room columns (an array of that size); false when it failed.
bool Convert(Run& run, int final, const TarlokPacket* first, std::size_t n,
             TarlokColumnStruct* columns, int room, bool withPoints) {
  const std::vector<TarlokPacket> packets(first, first + n);
  TarlokStatusStruct status[2];
  TarlokTimestampStruct points[2];
  int nColumns = -1, nStatus = -1, nPoints = -1, error = -1;
  // A block of no packets is still an array.
  const TarlokPacket none{};
  const int ok = KvTarlokConvertPak2Column(
      final, n > 0 ? packets.data() : &none, static_cast<int>(n), columns, room, &nColumns, status, 2, &nStatus,
      withPoints ? points : nullptr, withPoints ? 2 : 0, withPoints ? &nPoints : nullptr, &error);
  TARLOK_FUZZ_CHECK(std::memchr(KvTarlokMessageText(), '\0', kKvTarlokMessageTextSize) != nullptr);

  // What is stored stays stored; an unknown packet stops the storing.
  for (std::size_t i = 0; i < n; ++i) {
    const int type = first[i].Bytes[0] & 0xF0;
    if (type == kKvDatPacketData) run.stored.push_back(first[i].Bytes);
    if (type != kKvDatPacketData && type != kKvDatPacketStatus && type != kKvDatPacketConfig) break;
  }
  // No sample is lost: each stored one is out or still held.
  TARLOK_FUZZ_CHECK(2 * run.stored.size() ==
                    run.columns + (ok == 1 ? static_cast<std::size_t>(nColumns) : 0) +
                        2 * static_cast<std::size_t>(KvTarlokAcqRun.SamplePacketHeld));
  if (ok != 1) {
    TARLOK_FUZZ_CHECK(ok == 0 && error != 0 && nColumns == 0 && nStatus == 0);
    TARLOK_FUZZ_CHECK(!withPoints || nPoints == 0);
    return false;
  }
  TARLOK_FUZZ_CHECK(error == 0);
  TARLOK_FUZZ_CHECK(nColumns >= 0 && nColumns <= room);
  TARLOK_FUZZ_CHECK(nStatus >= 0 && nStatus <= 2);
  TARLOK_FUZZ_CHECK(withPoints ? nPoints >= 0 && nPoints <= 2 : true);
  for (int i = 0; i < nColumns; ++i, ++run.columns) CheckColumn(run, columns[i]);
  for (int r = 0; r < nStatus; ++r) CheckStatus(status[r]);
  if (withPoints && nPoints == 2) {
    // The samples up to the right point's, rounded up to even, are out.
    if (!final)
      TARLOK_FUZZ_CHECK(run.columns == static_cast<std::size_t>((points[1].Sample + 1) / 2 * 2));
    // A stretch between two points that a call brings goes out with the
    // records of those two. (A final call that brings no point, or the first
    // one, hands out the next record in TsLeft's place.)
    if (points[1].Sample != run.rightSample && points[0].Valid != 0) {
      for (int r = 0; r < nStatus; ++r) TARLOK_FUZZ_CHECK(status[r].PpsCount == points[r].PpsCount);
    }
    run.rightSample = points[1].Sample;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pl::InstallClock(&gClock);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const int flags = in.Byte();
  const bool withPoints = flags & 0x80;
  const std::size_t rate = in.Byte() % std::size(kRates);
  const std::size_t perCall = in.Byte();
  const int roomByte = in.Byte();
  const std::size_t total = in.RestSize() / sizeof(TarlokPacket);
  std::vector<TarlokPacket> packets(total);
  if (total > 0) std::memcpy(packets.data(), in.Rest(), total * sizeof(TarlokPacket));
  const int everySample = 2 * static_cast<int>(total) + 2;
  const int room = roomByte == 255 ? everySample : 4 * roomByte;

  const int gpsModel = tarlok_fuzz::GpsModel(static_cast<std::uint8_t>(flags & 0x7F));
  tarlok_fuzz::StartStream(gpsModel);
  StartRun(rate);

  const std::unique_ptr<TarlokColumnStruct[]> columns(new TarlokColumnStruct[room]);
  const std::unique_ptr<TarlokColumnStruct[]> all(new TarlokColumnStruct[everySample]);
  Run run;
  for (std::size_t from = 0; from < total;) {
    const std::size_t n = std::min(perCall != 0 ? perCall : total, total - from);
    Convert(run, 0, packets.data() + from, n, columns.get(), room, withPoints);
    from += n;
  }
  // The final call with the same room, then, should that fail, with room
  // for every sample.
  if (Convert(run, 1, nullptr, 0, columns.get(), room, withPoints) ||
      Convert(run, 1, nullptr, 0, all.get(), everySample, withPoints))
    TARLOK_FUZZ_CHECK(run.columns == 2 * run.stored.size());
  return 0;
}
