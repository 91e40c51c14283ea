// Timestamp engine: conversion entry and column output.
//
// A host that wants the UTC time of every sample of a run hands each block of
// packets it reads from the board to KvTarlokConvertPak2Column. The call
// stores the packets in the run state, turns them into PPS points
// (data/kvdat_tspoints.h) and, once two combined points bound them, writes
// the samples out as time-stamped columns, together with the status records
// of the two bounding PPS events and the two points themselves. A last call
// with final set flushes what is still stored.
//
// Calling order of a run: KvTarlokSetGpsModel, KvDatNmeaSelectSentences and
// KvTarlokSetSamplePeriod (the board open does these), KvTarlokAcqRunInit (the
// board start), the conversion calls, KvTarlokAcqRunFree (the board stop).
// The engine takes the status packets' characters out of the serial ring: in
// one run only it or the live packet path (data/kvdat_process.h) may take
// status packets.
#pragma once

#include "data/kvdat_acqrun.h"

// Converts n packets. Each call takes at most one new PPS point, so a caller
// that hands over more than a second of packets at once leaves a backlog that
// later calls work off. points, its room and nPoints may be null (no points
// out), like Error. 1 (the counts hold what this call wrote), or 0 with the
// counts 0, *Error set and a line in KvTarlokMessageText:
//   45 a required argument is missing, n is negative, status has room for
//      fewer than two records, or no run has been started;
//   46 points has room for fewer than two;
//   47 the packet store of a kind is full (the run is then unusable until the
//      next KvTarlokAcqRunInit);
//   48 a packet of unknown type (the packets before it stay stored);
//   64 the output is ahead of the latest point;
//   65 the columns have no room for the samples due (nothing of them is taken:
//      a later call with more room writes them);
//   and the codes of a failing PPS-point step.
// What a call stored before it failed stays stored.
int KvTarlokConvertPak2Column(int final, const TarlokPacket* packets, int n,
                              TarlokColumnStruct* columns, int maxColumns, int* nColumns,
                              TarlokStatusStruct* status, int maxStatus, int* nStatus,
                              TarlokTimestampStruct* points, int maxPoints, int* nPoints,
                              int* Error);

// KvTarlokConvertPak2Column without points out.
int KvTarlokConvertPak2ColumnNoTs(int final, const TarlokPacket* packets, int n,
                                  TarlokColumnStruct* columns, int maxColumns, int* nColumns,
                                  TarlokStatusStruct* status, int maxStatus, int* nStatus,
                                  int* Error);

// Writes out the filled samples: with limit 1 those up to the sample of
// TsRight (rounded up to even), with limit 0 all of them (extrapolated beyond
// TsRight). The two bounding status records and points go out with them.
// 0 with *Error 64 or 65 (see above). Called by the entry only.
int HelperProcessPackets(int limit, int* Error);
