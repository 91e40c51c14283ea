// TARLOK_SIM setting: the text that attaches simulated boards to a program.
// It holds one or more board descriptions separated by ';'; each description
// is a list of key=value items separated by commas, for one board (repeated
// `boards` times). Later items override earlier ones, except overflow=,
// nodata= and burst=, which add up; "1" alone stands for the default board.
#pragma once

#include <string>
#include <vector>

#include "sim/board_config.h"

namespace sim {

// Parses one board description into *config (starting from the defaults)
// and *boards (how many boards, numbered from config->revision). Empty text
// gives 0 boards. A bad item gives false with a message that names it in
// *error; *config and *boards are then unspecified. Keys:
//   model=TARL01|TARL04|TARL08  device=N  boards=N  serial=N  mixedcase=0|1  pid2=0|1
//   gps=garmin|trimble|oncore|none  nmea=FILE  fix=0|1  baud=N  latency=S  instant=0|1
//   utc=S (receiver UTC minus clock)  ppsphase=S  drift=PPM
//   signal=sine|pattern|zero|constant|ramp|noise  amplitude=COUNTS  frequency=HZ
//   offset=COUNTS  seed=N
//   signal.N=...  amplitude.N=...  frequency.N=...  offset.N=...
//   supply=good|bad  temperature=CELSIUS|missing  inputs=0..15  loopback=0|1
//   fifo=PACKETS  reenum=SECONDS  anyimage=0|1  calpolls=N  first=S  flush=MS
//   dense=0|1  config=0|1
//   wedge=none|portreset|powercycle|boardreset|forever  statuslen=0..64
//   drop=N  badseq=N  badtype=N  typebyte=0x30..  busy=forever|N
//   badsum=N  nokey=M  extra=N  blockcount=0..255  lowerhex=0|1  longtext=N
//   overflow=T:D  nodata=T:D  dinputs=T:V/T:V/...  burst=T:D:A  sigterm=T  sigstop=T
//   unplug=SECONDS (the board is pulled off the bus that long after it was attached)
//   report=0|1 (test hook: a program tells on standard error in which state it
//   leaves each simulated board and what a clock set did)
//
// nmea=FILE replays a receiver's capture: FILE must be a regular file of at
// most 64 MiB holding at least one NMEA sentence; a directory, an empty or
// binary file, /dev/null or /dev/zero is refused by name when the setting is
// read (the programs then end with exit code 2).
//
// Per-channel signals: signal.N=, amplitude.N=, frequency.N= and offset.N=
// set the generator of analog channel N (0..7, as the data columns number
// them) alone; a setting a channel lacks is the board's. signal.N=zero is a
// constant 0 on that channel. Channels the model lacks always read 0.
//
// drift=PPM: the board's clock runs fast (above 0) or slow against the PC's
// clock by PPM parts per million (-1000..1000; default 0). The board's
// samples, data packets, on-board PPS and on-board count follow its own
// clock, so it makes rate x (1 + PPM / 1000000) samples a second of the PC's
// clock; a receiver's PPS and sentences keep the PC's time, as a real
// receiver's do, so a second between two of its pulses holds a few more or
// fewer samples than the rate. first=S stays seconds of the PC's clock.
//
// temperature=missing: the equipment block's temperature reads 0xFFFF, as
// from a board without the sensor.
//
// fifo=PACKETS: the board's FIFO. While the board streams, the host keeps
// transfers queued on the stream pipe and the FIFO drains into them as the
// board makes packets, up to 2040 packets that the program has not read yet;
// so any size records at the normal pace, and the FIFO fills only while the
// pipe delivers nothing (overflow=, nodata=) or behind a program that leaves
// more than those unread. What comes on top of a full FIFO is lost and sets
// the overflow flag.
//
// Timeline keys. Their times T are seconds after the first start (0x14) the
// board receives, and stay on that one timeline through stops, restarts and
// recoveries; before the first start none of them has begun. T and D are
// decimal seconds, 0 <= T <= 10000000 and 0 < D <= 10000000.
//   overflow=T:D   From T, for D seconds, the stream pipe delivers nothing, as
//                  if the host were too busy to read: the FIFO keeps the first
//                  fifo= packets made, every packet made while it is full is
//                  discarded and sets the overflow flag (sticky until the next
//                  start or reset), and at T+D the pipe delivers again, oldest packet
//                  first. A read that asks during the gap waits for its end
//                  and then gets the backlog at once, however long the gap:
//                  the host does not read meanwhile, so the pipe's time-out
//                  does not run during the gap. Status and other replies are
//                  not held up. Several overflow= items give several gaps.
//   nodata=T:D     As overflow=, but it is the board that sends nothing on
//                  the stream pipe, and the pipe's time-out runs on: a read
//                  that waits in the gap longer than the time-out (10 s)
//                  fails with it. Several nodata= items give several gaps.
//   dinputs=T:V/T:V/...  The four digital input lines read V (0..15) from
//                  second T on, in the data packets' digital byte of every
//                  sample taken from then on and in the status reply; times
//                  rise strictly. Before the first T the lines read inputs=.
//                  loopback=1 takes precedence. A later dinputs= item replaces
//                  the whole schedule.
//   burst=T:D:A    A (integer counts, -8388608..8388607) is added to the value
//                  of every channel of the model for each sample taken at
//                  T <= t < T+D (t: the sample's time on the timeline), then
//                  clamped to 24 bits. With signal=zero the burst's samples
//                  read exactly A and all others 0. Bursts that overlap add.
//   sigterm=T      Test hook: the board raises SIGTERM in the program once
//                  its timeline reaches T, as a kill would: at the first call
//                  that catches the board up to T or later, and within a
//                  stream read that waits through T (in an overflow= or
//                  nodata= gap, say), while it waits. The program must take
//                  the signal, as the three programs do (platform/stop.h).
//   sigstop=T      Test hook: as sigterm=, but the board stops the program
//                  (SIGSTOP), between two of its calls to the board, so that
//                  a test can change what the program works on (its files)
//                  and then let it go on with SIGCONT.
bool ParseSimSetting(const char* text, BoardConfig* config, int* boards, std::string* error);

// Parses a whole TARLOK_SIM text: descriptions separated by ';', each as for
// ParseSimSetting and each starting from the defaults, into one entry per
// board in *boards (copies of a description with boards=N included), with
// revision and serial set. A description without device= numbers its boards
// from the one after the previous description's last board (the first from
// 0). Empty text gives no board. false with a message naming the bad item,
// and for several descriptions which one ("board description 2"), for an
// empty description, or for more than 64 boards in all.
bool ParseSimBoards(const char* text, std::vector<BoardConfig>* boards, std::string* error);

}  // namespace sim
