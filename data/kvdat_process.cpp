// Packet processing: one call turns a block of packets from the board into
// samples, per-PPS-event serial records and equipment records.
#include "data/kvdat_process.h"

#include <cstdio>
#include <cstring>

#include "data/data_internal.h"
#include "data/kvdat_acqrun.h"
#include "data/kvdat_errlog.h"
#include "data/kvdat_serial_ring.h"

namespace {

// Records written per parse at most.
constexpr int kMaxRecordsPerPass = 4;

// The sentences of the PPS event being gathered. A group is written out only
// when the first sentence of the next event arrives, so it lives on from call
// to call and from buffer to buffer.
struct SerialGroupState {
  std::int32_t key = -1;  // event byte of the open group; -1: no group open
  std::int32_t count = 0;  // sentences gathered, 0 to 7 (above 7 after error 72)
  std::uint32_t dropped = 0;  // sentences past the seventh, dropped
  std::int32_t hasBlock = 0;
  TarlokEquipStruct block = {8, 0, 9, 0xFFFF, -1, 0, 0};
  char sentences[kTarlokSerialSlots][kTarlokSerialSlotSize] = {};
};
SerialGroupState SerialGroup;

// Whether sentences past the seventh of an event are dropped (1) or fail the
// parse (0), and what the grouping met since the run started.
int DropSurplus = 0;
KvDatSerialGroupReport GroupReport = {};

// The 256-character text of the too-many-sentences line.
char gTooManyText[256];

// Whether the board marks the receiver's seconds. A run that starts in the
// middle of a receiver's second gets the rest of that second first, without
// the board's PPS block (a lead-in), and the next PPS marks the second after
// it. Sentences that still come unmarked after two more PPS edges (a whole
// second that the board would have marked), or after three seconds of
// samples when no PPS comes, are a stream the board does not mark.
constexpr std::uint32_t kUnmarkedEdges = 2;
constexpr double kUnmarkedSeconds = 3.0;
struct UnmarkedWatch {
  bool watching = false;      // a sentence came before the run's first block
  std::uint32_t edges = 0;    // kvdat::PpsEdges at the first such sentence
  std::uint64_t samples = 0;  // DecodedSamples then
};
UnmarkedWatch UnmarkedSince;
std::uint64_t DecodedSamples = 0;  // since the program started

// The board has marked none of the receiver's seconds: said once, with
// whether the samples had shown a PPS by then.
void ReportUnmarked() {
  if (GroupReport.Unmarked != 0) return;
  GroupReport.Unmarked = 1;
  GroupReport.PpsSeen = kvdat::PpsCountBase != -1 ? 1 : 0;
}

// A sentence without a block before the run's first block.
void WatchUnmarked() {
  UnmarkedWatch& w = UnmarkedSince;
  if (!w.watching) {
    w = {true, kvdat::PpsEdges, DecodedSamples};
    return;
  }
  if (GroupReport.Unmarked != 0) return;
  const std::uint32_t edges = kvdat::PpsEdges - w.edges;
  const double seconds = static_cast<double>(DecodedSamples - w.samples) * KvTarlokAcqRun.SamplePeriod;
  if (edges < kUnmarkedEdges && !(seconds >= kUnmarkedSeconds)) return;
  ReportUnmarked();
}

void Put(int* p, int v) {
  if (p != nullptr) *p = v;
}

// Writes the open group out as the next record pair. After too many
// sentences the count stays above 7, but only 7 slots were kept: the record
// never claims more than it holds.
void WriteGroup(TarlokSerialStruct* serial, TarlokEquipStruct* equip) {
  const int count = SerialGroup.count < kTarlokSerialSlots ? SerialGroup.count : kTarlokSerialSlots;
  KvDatSerialFill(&SerialGroup.sentences[0][0], count, SerialGroup.key, SerialGroup.hasBlock,
                  &SerialGroup.block, serial, equip);
}

// Opens a new group for event k with its block; the sentences gathered before
// are dropped. The group that ends here adds what it dropped to the report.
void OpenGroup(int k, const TarlokEquipStruct& block, int hasBlock) {
  GroupReport.Marked = 1;
  GroupReport.Dropped += SerialGroup.dropped;
  SerialGroup.dropped = 0;
  SerialGroup.key = k;
  SerialGroup.block = block;
  SerialGroup.hasBlock = hasBlock;
  SerialGroup.count = 0;
}

}  // namespace

void kvdat::ResetSerialGroup() {
  SerialGroup.key = -1;
  SerialGroup.count = 0;
  SerialGroup.dropped = 0;
  GroupReport = {};
  UnmarkedSince = {};
}

void KvDatUsbSerialDropSurplus(int drop) { DropSurplus = drop != 0 ? 1 : 0; }

void KvDatUsbSerialGroupReport(KvDatSerialGroupReport* out) {
  if (out != nullptr) *out = GroupReport;
}

int KvDatUsbSerialParseBuffer(int* /*LastKey: carries no state, left as it is*/, TarlokSerialStruct* Serial, int MaxSerial,
                              int* NserialRead, TarlokEquipStruct* Equip, int MaxEquip,
                              int* NequipRead, int* Error) {
  if (Serial == nullptr || Equip == nullptr) {
    kvdat::SetError(Error, kvdat::kErrInvalidParameter);
    KvDatErrorLog("KVDAT KvDatUsbSerialParseBuffer invalid parameter\n");
    return 0;
  }
  kvdat::SetError(Error, kvdat::kErrNone);
  Put(NserialRead, 0);
  Put(NequipRead, 0);
  int written = 0;
  for (;;) {
    if (written >= kMaxRecordsPerPass || written >= MaxSerial || written >= MaxEquip) break;
    char line[kTarlokSerialSlotSize];
    int index = 0;
    int len = 0;
    int key = -1;
    int haveEquip = 0;
    // A block of its own: PeekPackets clears it at entry and may leave half a
    // block in it on failure, so the group's block is set only from a result.
    TarlokEquipStruct block;
    const int result =
        PeekPackets(kTarlokSerialSlotSize, line, &index, &len, &key, &haveEquip, &block);
    bool haveSentence = result == kPeekDelivered;
    if (!haveSentence) {
      // A dropped sentence is gone; when it carried a block it still opens
      // its event's group, so the event's other sentences are not merged into
      // the event before.
      if (!KvDatPeekDropped(&key, &block)) break;
      haveEquip = key != -1 ? 1 : 0;
    }
    if (key == -1) {
      if (haveSentence && SerialGroup.key == -1) WatchUnmarked();
      if (haveSentence && SerialGroup.count < kTarlokSerialSlots) {
        ++SerialGroup.count;
      } else if (haveSentence) {
        // One sentence more than a record holds. Before the run's first
        // block the group never closes: a lead-in, or a stream the board
        // does not mark, whose sentences would pile up in it.
        if (DropSurplus == 1) {
          if (SerialGroup.key != -1) ++SerialGroup.dropped;
          haveSentence = false;
        } else {
          // The error ends the run before the board has marked a second:
          // whether these sentences would have stayed unmarked cannot be
          // seen any more, and no second of the receiver has been marked.
          if (SerialGroup.key == -1) ReportUnmarked();
          ++SerialGroup.count;
          kvdat::SetError(Error, kvdat::kErrTooManyNmea);
          std::snprintf(gTooManyText, sizeof gTooManyText,
                        "KVDAT KvDatUsbSerialParseBuffer too many NMEA messages per second, "
                        "expecting 2, got at least %d",
                        kTarlokSerialSlots);
          KvDatErrorLog(gTooManyText);
          return 0;
        }
      }
    } else {
      if (SerialGroup.key != -1 && SerialGroup.key != key) {
        WriteGroup(&Serial[written], &Equip[written]);
        if (++written == kMaxRecordsPerPass) {
          std::printf("Read max serial structs of %d for this pass\n", kMaxRecordsPerPass);
        }
      }
      OpenGroup(key, block, haveEquip);
      if (haveSentence) SerialGroup.count = 1;
    }
    if (haveSentence) {
      // By length: NUL bytes may lie inside a sentence.
      char* slot = SerialGroup.sentences[SerialGroup.count - 1];
      const int n = len < kTarlokSerialSlotSize - 1 ? len : kTarlokSerialSlotSize - 1;
      std::memcpy(slot, line, static_cast<size_t>(n));
      slot[n] = '\0';
    }
    if (KvDatSerialBufferIsEmpty()) break;
  }
  Put(NserialRead, written);
  Put(NequipRead, written);
  return written;
}

int KvDatUsbPacketProcess(const unsigned char* Packets, unsigned NumPackets, int CheckSanity,
                          int* LastKey, TarlokAnalogStruct* Analog, int NanalogRequested,
                          int* NanalogRead, TarlokSerialStruct* Serial, int MaxSerial,
                          int* NserialRead, TarlokEquipStruct* Equip, int MaxEquip,
                          int* NequipRead, int* NpacketsProcessed, int* NdataPackets,
                          int* NstatusPackets, int* Error) {
  // A data packet yields two samples, so the room is used in pairs.
  if (NanalogRequested % 2 != 0) {
    --NanalogRequested;
    std::printf("KvDatUsbPacketProcess changed NanalogRequested to an even number\n");
  }
  int written = 0;
  int processed = 0;
  int dataPackets = 0;
  int statusPackets = 0;
  int characters = 0;
  int error = kvdat::kErrNone;
  int serialRecords = 0;
  int equipRecords = 0;
  int key = LastKey != nullptr ? *LastKey : -1;

  if (NumPackets > 0 && Packets == nullptr) {
    KvDatErrorLog("KVDAT KvDatUsbPacketProcess invalid parameter\n");
    error = kvdat::kErrInvalidParameter;
    NumPackets = 0;
  }
  for (unsigned i = 0; i < NumPackets; ++i) {
    const unsigned char* packet = Packets + static_cast<size_t>(i) * kTarlokPacketSize;
    const int type = packet[0] & 0xF0;
    if (type == kKvDatPacketData) {
      // Whole packets only: the room left must hold both samples.
      if (written + 2 > NanalogRequested) break;
      int code = kvdat::kErrNone;
      const int n = KvDatUsbAnalogFill(packet, CheckSanity, Analog ? Analog + written : nullptr,
                                       &code);
      if (n != 2) {
        std::snprintf(KvDatScratchText, sizeof KvDatScratchText,
                      "WARNING: Error occurred in packet demux\n         at packet %lu with "
                      "failure %d\n",
                      static_cast<unsigned long>(i), code);
        KvDatErrorLog(KvDatScratchText);
        written = 0;
        error = code;
        break;
      }
      written += n;
      DecodedSamples += static_cast<std::uint64_t>(n);
      ++dataPackets;
      ++processed;
    } else if (type == kKvDatPacketStatus) {
      int code = kvdat::kErrNone;
      const int n = KvDatUsbSerialFillBuffer(packet, CheckSanity, &code);
      characters += n;
      ++statusPackets;
      if (code != kvdat::kErrNone) {
        KvTarlokMessageFormat(
            "WARNING: Error occurred in fill serial buffer (nsbytes %d, total %d, err %d)\n", n,
            characters, code);
        error = code;
        break;
      }
      ++processed;
      if (KvDatSerialBufferFree() < kTarlokPacketSize - 1) {
        KvTarlokMessageSet("WARNING: Serial buffer almost full.  Stop processing now.\n");
        break;
      }
    } else if (type == kKvDatPacketConfig) {
      ++processed;
    } else {
      KvTarlokMessageFormat("Packet %lu is Unknown!!!", static_cast<unsigned long>(i));
      KvDatErrorLog(KvTarlokMessageText());
      ++processed;
    }
  }
  // Sentences already complete in the ring wait for the next status packet.
  if (characters > 0) {
    int parseError = kvdat::kErrNone;
    serialRecords = KvDatUsbSerialParseBuffer(&key, Serial, MaxSerial, nullptr, Equip, MaxEquip,
                                              &equipRecords, &parseError);
    if (error == kvdat::kErrNone) error = parseError;
  }
  Put(LastKey, key);
  Put(Error, error);
  Put(NpacketsProcessed, processed);
  Put(NdataPackets, dataPackets);
  Put(NstatusPackets, statusPackets);
  Put(NanalogRead, written);
  Put(NserialRead, serialRecords);
  Put(NequipRead, equipRecords);
  return written;
}

int KvDatPacketArrayShift(unsigned char* Packets, unsigned Count, unsigned First, int* Error) {
  if (Packets == nullptr) {
    kvdat::SetError(Error, kvdat::kErrInvalidPacket);
    return 0;
  }
  if (First > Count) {
    kvdat::SetError(Error, kvdat::kErrInvalidParameter);
    return 0;
  }
  // From the lowest index upward, so that overlapping source and destination
  // keep the data intact.
  const unsigned n = Count - First;
  for (unsigned i = 0; i < n; ++i) {
    std::memmove(Packets + static_cast<size_t>(i) * kTarlokPacketSize,
                 Packets + static_cast<size_t>(First + i) * kTarlokPacketSize, kTarlokPacketSize);
  }
  kvdat::SetError(Error, kvdat::kErrNone);
  return static_cast<int>(n);
}
