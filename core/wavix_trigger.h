// Trigger of the acquisition core: which completed buffers are kept.
//
// With "TriggerType" None every buffer is kept. Otherwise buffers are dropped
// until a trigger condition is met, and then kept until "TriggerFilesToSave"
// data files have been completed:
//   Threshold     a value of an armed analog column ("Trigger" items) lies
//                 outside "TriggerThreshold" around the buffer's mean, all
//                 taken in 24-bit offset binary (value + 0x800000);
//   DigitalLevel  input line "TriggerDigitalLevelLine" reads
//                 "TriggerActiveLevel" (1 high, 0 low);
//   DigitalEdge   input line "TriggerDigitalEdgeLine" becomes
//                 "TriggerActiveEdge" (1 rising: high; 0 falling: low) after
//                 having been seen the other way.
// The digital inputs are read from the board when the buffer is checked (all
// low when they cannot be read). A trigger during saving extends the
// countdown by the file in progress (Threshold, DigitalLevel); a new edge
// while saving does not.
//
// State in WavixAcqState (core/wavix_settings.h): TriggerState 1 armed,
// 2 saving, 3 waiting for the edge line to be inactive; FilesLeft, the files
// still to complete; BufferInFile, counted by the data-file output.
//
// Per completed buffer the host calls WavixCheckTrigger; for a kept buffer
// WavixProcessTriggeredBuffer, for a dropped one WavixTriggerSignalOff (the
// command-line recorder for every dropped buffer, the windowed program for
// the first after kept ones). WavixResetTrigger at every run start, after the
// settings are loaded.
//
// The trigger output: with "TriggerActionSignal" On every kept buffer sets
// output line "TriggerLineToSignal" high (the other three low); the first
// dropped buffer clears it unless "TriggerLatch" is On, in which case it stays
// until WavixClearTriggerSignal.
#pragma once

// PacketsRead, PacketsConverted, BufferCounter, TotalSamples, BufferInFile,
// FilesLeft := 0; TriggerState := 3 for DigitalEdge, else 1. 1.
int WavixResetTrigger();

// The trigger decision for the completed buffer in the value array: 1 keep,
// 0 drop. A line outside 0..3 drops silently; an unknown type sends "Unknown
// trigger type" (1, 1, 3) and drops.
int WavixCheckTrigger();

// For a kept buffer: the trigger output, then the save (WavixSaveBuffer,
// core/wavix_output.h) and its result. With "TriggerActionSave" Off the
// buffer is only counted into the file and the countdown, and "Buffer[%08lX]
// discarded\n" (0, 1, 0) is sent; 1.
int WavixProcessTriggeredBuffer();

// With a trigger type set, "TriggerActionSignal" On and "TriggerLatch" Off:
// WavixClearTriggerSignal. 1.
int WavixTriggerSignalOff();
// All four digital output lines low. 1.
int WavixClearTriggerSignal();

// The threshold window of a value column: the truncated mean of its values in
// offset binary, minus and plus "TriggerThreshold", held within 0..0xFFFFFF.
// 1; 0 for a column outside the value array or no array.
int WavixThresholdWindow(int column, int* low, int* high);
// 1 when a value of the column lies outside its window (values equal to an
// end are inside), after sending "Amplitude exceeds threshold\n" (0, 1, 0);
// else 0.
int WavixCheckThreshold(int column);
// 1 when bit `line` of the board's digital inputs equals level, else 0.
int WavixTestDigitalInput(int line, int level);

// Value-array helpers no host calls: 1 when the value at index has a bit of
// mask set; 1 when the value at index, in offset binary, is >= high or <= low.
// 0 for an index outside the array.
int WavixTestValueBits(int index, int mask);
int WavixValueOutside(int index, int low, int high);
