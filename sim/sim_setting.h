// TARLOK_SIM setting: the text that attaches simulated boards to a program,
// a list of key=value items separated by commas, for one board (repeated
// `boards` times). Later items override earlier ones; "1" alone stands for
// the default board.
#pragma once

#include <string>

#include "sim/board_config.h"

namespace sim {

// Parses text into *config (starting from the defaults) and *boards (how many
// boards, numbered from config->revision). Empty text gives 0 boards. A bad
// item gives false with a message that names it in *error; *config and
// *boards are then unspecified. Keys:
//   model=TARL01|TARL04|TARL08  device=N  boards=N  serial=N  mixedcase=0|1  pid2=0|1
//   gps=garmin|trimble|oncore|none  nmea=FILE  fix=0|1  baud=N  latency=S  instant=0|1
//   utc=S (receiver UTC minus clock)  ppsphase=S
//   signal=sine|pattern|zero|constant|ramp|noise  amplitude=COUNTS  frequency=HZ
//   offset=COUNTS  seed=N
//   supply=good|bad  temperature=CELSIUS  inputs=0..15  loopback=0|1
//   fifo=PACKETS  reenum=SECONDS  anyimage=0|1  calpolls=N  first=S  flush=MS
//   dense=0|1  config=0|1
//   wedge=none|portreset|powercycle|boardreset|forever  statuslen=0..64
//   drop=N  badseq=N  badtype=N  typebyte=0x30..  busy=forever|N
//   badsum=N  nokey=M  extra=N  blockcount=0..255  lowerhex=0|1  longtext=N
bool ParseSimSetting(const char* text, BoardConfig* config, int* boards, std::string* error);

}  // namespace sim
