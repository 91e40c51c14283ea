// Run state of the data library: the one static record of the run.
//
// Its first field is KvTarlokMessageText, the one-line description of the last
// failure, which both the data library and the device library write (each new
// line replaces the one before) for a caller that wants to show it. The rest is
// the timestamp engine's run: the sample period and GPS model of the open board,
// the PC clock at start, the stored packets, the PPS points and the output of
// the current conversion call. The device library stores the sample period at
// every open, prepares the run at every start and ends it after every stop.
#pragma once

#include <cstddef>
#include <cstdio>

#include "data/kvdat_nmea.h"         // TarlokNmeaInfoStruct
#include "data/kvdat_nmea_stream.h"  // TarlokEquipStruct
#include "data/kvdat_packet.h"       // TarlokPacket

// Room of KvTarlokMessageText: a line of at most 255 characters and its end.
inline constexpr std::size_t kKvTarlokMessageTextSize = 256;

// Capacities of the run's stores.
// The sample store holds the packets from the start of a run until its first
// samples can be written out, after the third PPS edge (more than four
// seconds at the top rate), and later a second and more.
inline constexpr int kKvTarlokSamplePackets = 32768;  // SamplePacketArray (DATA packets)
inline constexpr int kKvTarlokStatusPackets = 5000;   // StatusPacketArray (STATUS packets)
inline constexpr int kKvTarlokStatusRecords = 1000;   // StatusArray (finished PPS events)
inline constexpr int kKvTarlokTsRingSize = 1000;      // each ring of PPS points
// NMEA sentences of one PPS event, each in a terminated slot.
inline constexpr int kKvTarlokEventLines = 7;
inline constexpr int kKvTarlokEventLineSize = 83;
static_assert(kKvTarlokEventLineSize == kNmeaLineSize);
// The index after `index` in a store or ring of `capacity` entries; indices
// wrap by subtracting the capacity.
inline int KvTarlokNextIndex(int index, int capacity) {
  return index + 1 >= capacity ? index + 1 - capacity : index + 1;
}
// The on-board counter's ticks per second.
inline constexpr double kKvTarlokObcTicksPerSecond = 1250000.0;

// One PPS point. Valid: bit 0 (1) from a sample packet, bit 2 (4) from a
// status packet, both (5) for a combined point; 0 marks an empty ring slot.
struct TarlokTimestampStruct {
  int Valid;
  int PpsCount;     // 4-bit PPS count 0..15 of the point, -1 none
  int Sample;       // running number of the sample taken at the PPS
  double TotalTime; // UTC seconds of that sample: PpsTime + ExtraSec
  double PpsTime;   // UTC seconds of the PPS event, from its NMEA sentences
  double ExtraSec;  // ObcCount / 1250000.0: the sample's delay after the edge
  int ObcCount;     // the sample's on-board count
  int Sat;          // satellites in use
  int Ysrc;         // sentence id that gave the date (10 none)
  int Hsrc;         // sentence id that gave the time
  int Pwr;          // VoltageGood of the event's equipment block (9 unknown)
  int Temp;         // RawTemp of the event's equipment block (0xFFFF unknown)
};

// One time-stamped sample, the item of the column output.
struct TarlokColumnStruct {
  int Reserved;  // not written by the output
  int Sample;    // running sample number
  int Channel[8];
  unsigned char Digital;
  unsigned char Sanity;
  unsigned char Toggle;
  unsigned char GGA;
  int OnBoardCount;
  double SampleTime;  // UTC seconds since 1970; -12345.0 when not known
};

// The status record of one PPS event.
struct TarlokStatusStruct {
  int PpsCount;     // PPS count 0..15 of the event
  int Sample;       // running number of the PPS sample (filled in on output)
  int VoltageGood;  // from the equipment block
  int DramFlags;
  int RawTemp;
  int Reserved;  // never written
  TarlokNmeaInfoStruct Nmea;
  int NmeaCount;  // sentences of the event, 1..7
  char Sentences[kKvTarlokEventLines][kKvTarlokEventLineSize];
};

// A ring of PPS points with its write index, read index and count.
struct KvTarlokTsRing {
  TarlokTimestampStruct Points[kKvTarlokTsRingSize];
  int Write;
  int Read;
  int Count;
};

// The data library's run state, one static record (one run at a time).
struct KvTarlokAcqRunStruct {
  char KvTarlokMessageText[kKvTarlokMessageTextSize];
  double SamplePeriod;  // seconds per sample, stored at every open
  // GPS model code of the open board (0 none, 1 Trimble, 2 Oncore, 3 PcTime,
  // 4 Garmin, 5 TCXO); set by KvTarlokSetGpsModel, kept until the next open.
  int GpsModel;
  double PcStartTime;   // UTC seconds of the PC clock at start
  int TicksPerSample;   // on-board counter ticks per sample

  // Stored DATA packets: next slot to write, next to write out as columns,
  // next to turn into sample points, packets held (stored, not yet written
  // out) and packets filled and waiting to be written out.
  TarlokPacket* SamplePacketArray;
  int SamplePacketWrite;
  int SamplePacketOutput;
  int SamplePacketFill;
  int SamplePacketHeld;
  int SamplePacketFilled;

  // Stored STATUS packets.
  TarlokPacket* StatusPacketArray;
  int StatusPacketWrite;
  int StatusPacketRead;
  int StatusPacketHeld;

  // One record per finished PPS event.
  TarlokStatusStruct* StatusArray;
  int StatusCount;
  int StatusWrite;
  int StatusRead;

  KvTarlokTsRing SampleTsRing;
  KvTarlokTsRing StatusTsRing;
  KvTarlokTsRing CombinedTsRing;

  // The two latest combined points, which bound the samples being
  // time-stamped, and how many of them hold a point (0, 1 or 2).
  TarlokTimestampStruct TsLeft;
  TarlokTimestampStruct TsRight;
  int ValidPoints;

  int OutputSample;  // running number of the next sample written out

  // Sample-point state.
  int SampleNumber;
  int PrevGGA;
  int PrevToggle;
  int PrevObc;
  int LastPointPps;

  // Status-point state: the open group of NMEA sentences of one event, with
  // the equipment block of the sentence that opened it (its readings belong
  // to that event, not to the one whose first sentence finishes the group).
  int TsGroupCount;
  int TsGroupKey;  // PPS event key of the open group, -1 none
  char TsGroupLines[kKvTarlokEventLines][kKvTarlokEventLineSize];
  TarlokEquipStruct TsGroupBlock;

  // Output of the current conversion call: array, capacity, items written.
  TarlokColumnStruct* SampleData;
  int SampleDataMax;
  int SampleDataCount;
  TarlokStatusStruct* StatusOut;
  int StatusOutMax;
  int StatusOutCount;
  TarlokTimestampStruct* PointsOut;  // may be null
  int PointsOutMax;
  int PointsOutCount;
};

extern KvTarlokAcqRunStruct KvTarlokAcqRun;

// The message text itself (always terminated).
char* KvTarlokMessageText();

// Replaces the message text by text, cut at 255 characters; text is written
// as it is, never used as a format. A null text empties it.
void KvTarlokMessageSet(const char* text);

// Replaces the message text by a formatted line, cut at 255 characters.
void KvTarlokMessageFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Stores the sample period of the open board (seconds per sample).
void KvTarlokSetSamplePeriod(double seconds);

// Prepares a run: resets every index, count and point, allocates the three
// stores (releasing any still held from an earlier run first) and reads the
// PC clock. 0, with the reason in the message text, when a store cannot be
// allocated; the stores allocated before it stay until KvTarlokAcqRunFree.
int KvTarlokAcqRunInit();

// Ends a run: forgets the output of the last conversion call and releases the
// three stores. Always 1; also when nothing is allocated.
int KvTarlokAcqRunFree();

// Record initialisers: 1, or 0 for a null record.
int KvDatTimestampInit(TarlokTimestampStruct* point);
int KvDatColumnInit(TarlokColumnStruct* column);
int KvDatStatusRecordInit(TarlokStatusStruct* record);

// Writes one point as a line of the timestamp table, after the table's header
// line when withHeader is not 0. 0 for a null stream or point.
int KvDatTimestampPrint(std::FILE* out, const TarlokTimestampStruct* point, int withHeader);
