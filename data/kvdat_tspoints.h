// Timestamp engine: PPS points and sample times.
//
// Two kinds of PPS point are built apart from each other. A sample point comes
// from the DATA sample at which the board's Toggle byte changes: the sample's
// running number, its 4-bit PPS count and its delay after the PPS edge from
// the on-board counter. A status point comes from a finished PPS event of the
// GPS serial stream: the event's UTC time from its NMEA sentences and the
// readings of the equipment block that opened the event. Points of the two
// kinds with the same PPS count are combined; the two latest combined points
// (TsLeft and TsRight of the run state) bound the samples whose times are
// interpolated.
//
// The steps work on the run state (data/kvdat_acqrun.h) and run inside the
// conversion entry (data/kvdat_tsconvert.h). Their messages go into
// KvTarlokMessageText; they write nothing to a file or to standard output.
// Every Error pointer may be null; a step that succeeds writes 0 into it.
#pragma once

#include "data/kvdat_acqrun.h"

// Valid bits of a PPS point.
inline constexpr int kTsFromSample = 1;
inline constexpr int kTsFromStatus = 4;

// Turns the two samples of a DATA packet into sample points where the Toggle
// byte changes. 0 with *Error 49 (null packet), 51 (the packet did not give
// two samples) or 52 (the sample ring is full).
int TsFillFromSample(const TarlokPacket* packet, int* Error);

// Whether a sample with this toggle byte is a PPS point: not the first sample
// of the run, and its toggle differs from the sample before. An on-board count
// of 0 is replaced by the previous sample's count plus one sample period of
// ticks; when the previous sample had none either, the sample's delay after
// the edge is unknown (the run's first PPS, whose count the decoder takes as
// its base) and it is no point. 1 for a point.
int TsToggleChanged(int toggle, int* onBoardCount);

// Puts the 63 characters of a STATUS packet into the serial ring and takes
// the complete sentences out of it, grouped per PPS event; a finished event
// that carries a date and a time becomes a status point and a status record.
// 0 with *Error 54 (null packet), the serial fill's code, 59 (an eighth
// sentence without a block in one event), 56 (the status ring is full), 57
// (the status records are full; also once the thousandth is stored) or 58 (no
// room in the serial ring for the next packet).
int TsFillFromStatus(const TarlokPacket* packet, int* Error);

// Pairs the oldest sample and status points by their PPS count into combined
// points, dropping the one that is behind when the counts differ. 1, with
// *Error 68 or 69 when the last point of a kind was dropped; 0 with *Error 70
// when the combined ring holds its thousand points.
int HelperTsCombine(int* Error);

// Compares a sample point's PPS count a with a status point's count b on the
// circle of 16: 0 equal; 1 or -1 when a is behind b or ahead of it by at most
// 4 steps; 2 or -2 when they are further apart (by plain order); 3 when a is
// -1, -3 when b is -1.
int TsComparePps(int samplePps, int statusPps);

// Takes the oldest combined point into TsRight (TsRight moving into TsLeft
// once one is held). 0 with *Error 61 when there is none.
int TimestampProcessValid(int* Error);

// The time of a sample on the line through two points (extrapolated beyond
// them). 0 for a null point or two points of (almost) the same sample number;
// *time is then untouched. time may be null.
int ComputeTime(const TarlokTimestampStruct* left, const TarlokTimestampStruct* right, int sample,
                double* time);

// *time = sample x period + startTime (time may be null). Always 1.
int ComputeTimeFromRate(double startTime, double period, int sample, double* time);

// Linear interpolation through (x1, y1) and (x2, y2): 1 with *y; 0 for a null
// y or |x2 - x1| below 0.00001 (y untouched).
int KvDatInterpolate(double x1, double y1, double x2, double y2, double x, double* y);

// *y = (d - b) x a + c: 1; 0 for a null y.
int KvDatLinearMap(double a, double b, double c, double d, double* y);
