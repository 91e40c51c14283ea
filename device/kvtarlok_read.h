// Packet reading: the board's stream of 64-byte packets while acquisition
// runs.
//
// The caller asks for a number of packets and receives whole packets, as many
// as the board has ready up to that number, read from the packet pipe in bulk
// transfers of at most 255 packets. A failed or ragged read ends the call with
// its error code and a "KvTarlok.err" line; the packets already read stay in
// the caller's buffer and their number in the output. A read that a stop
// request (platform/stop.h) cut short while it waited is no failure: error 29
// (KEYPRESS), as for an open given up on a stop request, and no line.
#pragma once

#include "device/kvtarlok_driver.h"

inline constexpr unsigned long kKvTarlokPacketBytes = 64;
inline constexpr unsigned long kKvTarlokPacketsPerRead = 255;
inline constexpr int kKvTarlokPacketPipeIndex = 4;

// Reads up to PacketsWanted packets into Buffer; the packets read, 0 on
// failure (PacketsRead, may be null, still tells how many arrived).
unsigned long KvTarlokGetDataAsPackets(KvTarlokDevice* Device, unsigned char* Buffer,
                                       unsigned long PacketsWanted, unsigned long* PacketsRead,
                                       int* Error);
// One bulk read of up to BytesWanted bytes from the packet pipe; 1/0.
int KvTarlokReadPacketsFromBoard(KvTarlokDevice* Device, unsigned char* Buffer,
                                 unsigned long BytesWanted, unsigned long* BytesRead);
