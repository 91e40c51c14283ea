// Buffer sizing and allocation of the acquisition core.
//
// A recording run works buffer by buffer: a fixed number of samples per
// channel, about half a second of data, with the GPS serial records and the
// equipment records that arrived with it. The sizes follow from the true
// sample rate R, the model's column count, the GPS model and the file and
// trigger settings; they are stored in WavixAcqState (core/wavix_settings.h):
//   ChBufPts          2 x trunc(R x 0.25), even
//   Nvalues           Channels x ChBufPts
//   AcqBufBytes       4 x Nvalues
//   BufferTime        ChBufPts / R (0 for R <= 0.0001)
//   Npackets          trunc(ChBufPts / 2) + 0 (no GPS), 2 (PcTime), 3 (Trimble), 4 (others)
//   NgpsValues        2 x trunc(BufferTime + 1)
//   SerBufBytes       596 x NgpsValues
//   TriggerTimeToSave trunc(TriggerFilesToSave x Nb x ChBufPts / R)
//   PollMs            trunc(BufferTime x 200)
//   OutputFileSize    the size of a finished data file: 4096 + Nb x (16 + 56 x ChBufPts) + 16,
//                     and with serial text (every GPS model but none and TCXO) one serial and
//                     one equipment record a second, (16 + 596 + 16 + 28) x trunc(Nb x ChBufPts / R + 0.5)
// with Nb = "OutputFileNbuffers". They are computed in 64 bits; a value that
// does not fit its 32-bit field is stored as the largest one that does.
//
// The value array of one buffer holds ChBufPts rows of Channels integers,
// interleaved by sample (sample s, column c at s x Channels + c): the analog
// channels, then the digital lines (Digital AND 0xF), the PPS mark (1 when the
// sample's OnBoardCount is not 0) and the on-board counter.
#pragma once

#include "data/kvdat_nmea_stream.h"  // TarlokSerialStruct, TarlokEquipStruct
#include "data/kvdat_packet.h"       // TarlokPacket, TarlokAnalogStruct

struct WavixBuffersStruct {
  TarlokAnalogStruct* SampleBuf;  // ChBufPts samples of the buffer being filled
  int* ValueBuf;                  // the value array, Nvalues integers
  TarlokSerialStruct* SerialBuf;  // NgpsValues serial records
  TarlokEquipStruct* EquipBuf;    // SerBufBytes bytes; the first NgpsValues records used
  TarlokPacket* PacketBuf;        // Npackets packets as read from the board
  int NextPtAnalog;  // samples already in the current buffer (0..ChBufPts)
  int NextPtSerial;  // serial records already in the current buffer (<= NgpsValues)
  int NextPtEquip;   // equipment records already in the current buffer (<= NgpsValues)
  int TotalAnalog;   // samples of all completed buffers since the counts were cleared
  int TotalEquip;    // equipment records of all completed buffers
  int TotalSerial;   // serial records of all completed buffers
};

extern WavixBuffersStruct WavixBuffers;

// Computes every derived size from the settings and the true rate; touches no
// buffer. 1.
int WavixComputeSizes();

// Allocates the arrays for the current sizes (freeing any still held first),
// with every serial and equipment record initialised (whole records cleared,
// so no stray bytes reach a data file), and sets SerialKey to -1; 1. A failed
// allocation sends its message with (2, 1, 1) and gives 0, leaving the arrays
// allocated before it for WavixFreeBuffers. The hosts pass the addresses of
// the fields of WavixBuffers.
int WavixAllocBuffers(TarlokPacket** packets, TarlokAnalogStruct** samples, int** values,
                      TarlokSerialStruct** serial, TarlokEquipStruct** equip);

// Frees each array that is not null and nulls its pointer. 1.
int WavixFreeBuffers(TarlokPacket** packets, TarlokAnalogStruct** samples, int** values,
                     TarlokSerialStruct** serial, TarlokEquipStruct** equip);
