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
// Serial or Equip, 72 for more than seven sentences without a block in one
// event (no records are then reported).
int KvDatUsbSerialParseBuffer(int* LastKey, TarlokSerialStruct* Serial, int MaxSerial,
                              int* NserialRead, TarlokEquipStruct* Equip, int MaxEquip,
                              int* NequipRead, int* Error);

// Moves packets First .. Count-1 to the front of the array and returns how many
// there are (Count - First). *Error 17 for a null array, 16 for First > Count.
int KvDatPacketArrayShift(unsigned char* Packets, unsigned Count, unsigned First, int* Error);
