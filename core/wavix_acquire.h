// Acquisition run of the core: opening, starting, reading buffer by buffer,
// restarting and stopping the board, and the buffer clock.
//
// A host (the command-line recorder or the windowed program) drives a run
// with these calls, in this order:
//
//   once the settings are loaded:
//     WavixAllocBuffers (core/wavix_buffers.h) on the five arrays of
//     WavixBuffers; the command-line recorder also fills the header template
//     (WavixInitDatHeader, core/wavix_output.h) here.
//   start:
//     WavixAtodOpen                 0: the run does not start (the message has
//                                   been sent)
//     WavixResetTrigger             (core/wavix_trigger.h)
//     WavixInitDatHeader            (the windowed program fills it here)
//     WavixAtodStart
//     WavixGetPcTime, WavixSetStartTime with its result
//     WavixMakeOutputFileName       (core/wavix_output.h)
//     WavixPcTimeUpdate             (sends the first time stamp in PcTime mode)
//   poll, every fifth (recorder: sleep PollMs between polls that give 0) or
//   quarter (windowed program: timer) of a buffer's duration:
//     WavixAtodGetReadyData         0: not yet full, poll again;
//                                   -1: an error has been sent (2, 1, 1): end
//                                   the run, never treat it as a buffer; or,
//                                   with WavixAtodFifoOverflow 1, the
//                                   stream broke at the overflow: handle it;
//                                   1: the buffer is complete:
//       WavixGetPcTime (seconds) into PcArrivalSeconds of WavixAcqState
//       WavixPcTimeUpdate           (with every buffer; a backlog gets one
//                                   per BufferTime of PC time)
//       WavixCheckTrigger           1: WavixProcessTriggeredBuffer (saves it);
//                                   0: WavixTriggerSignalOff (core/wavix_trigger.h)
//       ... use the value array (WavixBuffers.ValueBuf) and the records ...
//       WavixAtodShiftPackets, WavixAdvanceBufferTime, WavixClearBufferCounts
//       WavixAtodFifoOverflow       nonzero: the board's FIFO overflowed (or
//                                   its status could not be read): restart
//                                   with WavixAtodRestart, or end the run
//   stop:
//     WavixAtodStop                 (stops and closes the board)
//   program end:
//     WavixFreeBuffers
//
// WavixAtodRestart after an overflow finishes the data file being filled
// (end record, final name, counted as a file), discards the old stream's
// packets and the part of a buffer read from it, opens and starts the board
// again and takes a new start time; the buffer and file counters and the
// trigger state carry on. It gives 0 when the board could not be opened again
// (Device is then null, and the host ends the run). A host that instead stops
// and runs again from the start calls WavixEndDataFile (core/wavix_output.h)
// before the stop, so that its data files are complete too; a plain stop
// leaves the file being filled as "Wavix.tmp", without its end record.
//
// WavixClearTotalCounts clears the running totals of WavixBuffers; the start
// already does that, so the hosts need not call it.
//
// Messages go through WavixHostMessage (core/wavix_message.h); warnings that
// are not messages, and the serial and equipment dumps ("DisplaySerial",
// "DisplayEquip"), go to standard output.
#pragma once

#include <cstdint>

// Builds the user-configuration byte from the settings and opens the board
// with the settings' driver name, model, GPS model and rate; TrueSamplingRate
// receives the rate the board runs at. On success Device is set, and the LED,
// the auxiliary flag and the four digital outputs are 0; 1. A failure sends
// "Could not open and initialize the %s.  (%s)\n%s" (no device) or "Could not
// initialize the %s.  (%s)\n%s" (a device that did not open cleanly, which is
// closed again) with (1, 1, 3) and gives 0; Device stays null. An open that a
// stop request gave up (error 29) logs "Stop requested while opening the %s."
// with (0, 0, 0) instead, and gives 0.
int WavixAtodOpen();

// Clears the per-buffer counts and the totals of WavixBuffers and forgets the
// packets held from an earlier stream; tells the packet decoder to drop the
// surplus of overfull GPS seconds when "ExitOnError" is Off; with YmdHms naming, file number 0 in a
// new dated directory and every path rebuilt; then starts the board. Logs
// "Starting acquisition in current working directory." (output directory
// "."), "Starting acquisition in %s." or "Failed to start acquisition.  Error
// %s." with (0, 0, 0). The result of the board start (1/0).
int WavixAtodStart();

// The PC clock in local time as seconds since 1970 (64 bits, so past 2038)
// and microseconds (whole milliseconds); either pointer may be null. 1.
int WavixGetPcTime(std::int64_t* seconds, int* microseconds);

// Start time := buffer time := the given time; PcArrivalSeconds := seconds;
// AccumulatedTime := 0. The PC time stamps' budget starts from it too, full.
void WavixSetStartTime(std::int64_t seconds, int microseconds);

// In PcTime mode sends the PC time stamp to the board and gives that send's
// error code (0 for success); with any other GPS model does nothing and
// gives 0. Stamps keep to the pace of the PC clock: a budget that grows by
// one stamp per BufferTime of PC time (a little faster, by 1/512, for a board
// whose clock runs fast) and holds two at most, each stamp spending one; the
// start time fills it. So a call with every buffer sends one with each buffer
// that comes at the board's pace, whatever the phase of its arrival, a host
// jitter of up to a quarter of a BufferTime or the drift of the board's clock,
// while a backlog read back to back after a stall gets one per BufferTime as
// the PC clock passes; a call that finds no stamp in the budget sends nothing
// and gives 0. A PC clock set back fills the budget, as a clock set forward
// does.
int WavixPcTimeUpdate();

// Reads and decodes the packets the current buffer still needs: 1 when the
// buffer is complete (its samples in SampleBuf and the value array, its
// serial and equipment records counted in NextPtSerial and NextPtEquip), 0
// when more packets are needed, -1 after a read or decode error has been sent
// with (2, 1, 1), or -1 with no message when the decoder refused the stream
// and the board's FIFO overflowed (WavixAtodFifoOverflow then gives 1): the
// break is where the full FIFO lost packets, and the host handles the
// overflow; the decoder's "KVDAT.ERR" lines about the break are dropped. When
// the board's status cannot be read then, the decode error stands with its
// lines, after a warning (1, 0, 0) that the status could not be read. A read
// that brings no packet and no error gives 0, and so
// does a read that a stop request cut short (no message: the host's stop ends
// the run). When the packet array is full of decoded packets and the buffer
// still lacks samples (more status or configuration packets came than a
// buffer leaves room for), the decoded ones are dropped and reading goes on,
// so a buffer always completes.
// A GPS second with more sentences than its serial record holds (seven) is a
// decode error (72) with "ExitOnError" On, after a warning (1, 0, 0) that
// names what the GPS model takes; with it Off the second keeps its first
// seven and the rest are dropped, with a warning (1, 0, 0) at most once a
// minute that counts them. A receiver whose seconds the board never marks
// (it does not send the sentence the GPS model opens a second with, or no
// PPS comes) is told once, with what the model expects, (1, 0, 0); the rest
// of the second a run starts in, before the first marked one, is no such
// receiver. With "ExitOnError" On, eight sentences before the first marked
// second give error 72 after that warning, not after the one of a long
// second: the board has marked none.
int WavixAtodGetReadyData();

// Steps of WavixAtodGetReadyData (the hosts do not call them): the n samples
// just decoded into the value array (the run's first sample has its
// on-board count cleared first; 1), and the n serial or equipment records
// just decoded, dumped on standard output with "DisplaySerial" or
// "DisplayEquip" On (the new NextPtSerial or NextPtEquip).
int WavixFillValues(int n);
int WavixAddSerial(int n);
int WavixAddEquip(int n);

// With "ToggleLed" On flips LedState and sends it to the board. 1.
int WavixToggleLed();

// The board's FIFO overflow flag: 1 overflowed, 0 not, -1 the status could
// not be read. Hosts treat any nonzero result as an overflow.
int WavixAtodFifoOverflow();

// Moves the packets not yet decoded to the front of PacketBuf; PacketsRead :=
// their number, PacketsConverted := 0. 1, or 0 when the shift failed.
int WavixAtodShiftPackets();

// The buffer clock to the next buffer: BufferCounter, TotalSamples and the
// buffer time (start + n x BufferTime; microseconds may read exactly
// 1000000). 1.
int WavixAdvanceBufferTime();

// NextPtAnalog, NextPtSerial, NextPtEquip := 0.
void WavixClearBufferCounts();
// TotalAnalog, TotalSerial, TotalEquip := 0.
void WavixClearTotalCounts();

// Stops and closes the board (closed whatever the stop gave); Device := null.
// Logs "Stopping acquisition in current working directory.", "Stopping
// acquisition in %s." or "Failed to stop acquisition.  Error %s." with
// (0, 0, 0). The result of the board stop (1/0).
int WavixAtodStop();

// Closes a board that WavixAtodOpen opened and that no run was started on,
// without a log line (no acquisition ran, so none is stopped); Device := null.
// 1.
int WavixAtodClose();

// Restart after a FIFO overflow (see above): the result of WavixAtodStart, or
// 0 when the board could not be opened again.
int WavixAtodRestart();
