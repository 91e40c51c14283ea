// Packet processing: the live path from the board's packets to samples,
// serial records and equipment records.
//
// Once per poll the acquisition run hands the packets it has not yet converted
// to KvDatUsbPacketProcess. One call splits data packets into samples as long
// as the caller has room, feeds status packets into the serial ring, skips
// configuration packets, and then groups the complete NMEA sentences per PPS
// event into serial records, each with the equipment block that opened its
// event. It reports how far it got, so that the rest is presented again at the
// next poll.
#pragma once

#include <cstdint>

#include "data/kvdat_nmea_stream.h"
#include "data/kvdat_packet.h"

// Converts NumPackets packets (64 bytes each) and returns the samples written
// (= *NanalogRead). Every output pointer may be null. *Error: 0, or the code of
// the first failure; the packet that failed is not counted in
// *NpacketsProcessed, so it is presented again, and a failing data packet
// makes the call report no samples. LastKey is read (null counts as -1) and
// written back unchanged.
int KvDatUsbPacketProcess(const unsigned char* Packets, unsigned NumPackets, int CheckSanity,
                          int* LastKey, TarlokAnalogStruct* Analog, int NanalogRequested,
                          int* NanalogRead, TarlokSerialStruct* Serial, int MaxSerial,
                          int* NserialRead, TarlokEquipStruct* Equip, int MaxEquip,
                          int* NequipRead, int* NpacketsProcessed, int* NdataPackets,
                          int* NstatusPackets, int* Error);

// Takes the complete sentences out of the serial ring and writes a serial and
// an equipment record for every PPS event that has ended (at most 4, MaxSerial
// and MaxEquip per call). Returns the records written. *Error 16 for a null
// Serial or Equip; for more than seven sentences in one event, 72 (no records
// are then reported) unless surplus sentences are dropped (below).
int KvDatUsbSerialParseBuffer(int* LastKey, TarlokSerialStruct* Serial, int MaxSerial,
                              int* NserialRead, TarlokEquipStruct* Equip, int MaxEquip,
                              int* NequipRead, int* Error);

// What the grouping does with a PPS event that brings more sentences than its
// serial record holds (seven). 0, as the library starts: the parse fails with
// error 72 and the count stays above seven. 1: the event keeps its first seven
// sentences, the later ones are dropped and counted, and the parse goes on;
// a receiver that sends one long second then costs that second's surplus
// only. A setting of the caller: the board start leaves it as it is.
void KvDatUsbSerialDropSurplus(int drop);

// What the grouping met since the run started (KvDatUsbSerialReset), for a
// caller that tells the user.
struct KvDatSerialGroupReport {
  // Sentences dropped beyond the seven of their PPS event's record, counted
  // when the event has ended (its record written or its group restarted).
  std::uint32_t Dropped;
  // 1 once sentences without the board's PPS block still come, before the
  // run's first block, two PPS edges after the first of them (or three
  // seconds of samples after it when no PPS comes): the receiver does not send
  // the sentence the board puts the block into, or no PPS reaches the board.
  // The rest of a receiver's second that the run started in (the sentences
  // before its first block) is no such stream. Sentences before the first
  // block are never recorded; they are not counted in Dropped. When surplus
  // sentences are not dropped, also 1 at the eighth sentence before the first
  // block, whose error 72 ends the run before the board has marked a second.
  std::int32_t Unmarked;
  // 1 when the samples had shown a PPS by the time Unmarked was set.
  std::int32_t PpsSeen;
  // 1 once the board has marked a second of the receiver: a sentence with
  // its PPS block came (also one that was dropped). An error 72 after it is
  // a marked second that brought more than seven sentences.
  std::int32_t Marked;
};
void KvDatUsbSerialGroupReport(KvDatSerialGroupReport* out);

// Moves packets First .. Count-1 to the front of the array and returns how many
// there are (Count - First). *Error 17 for a null array, 16 for First > Count.
int KvDatPacketArrayShift(unsigned char* Packets, unsigned Count, unsigned First, int* Error);
