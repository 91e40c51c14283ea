// Data-library error log "KVDAT.ERR".
//
// Every failure of the data-file operations and every warning of the packet
// decoder is appended as one line, stamped with the local date and time, to
// "KVDAT.ERR" in the current directory, and echoed on standard output.
#pragma once

// Name of the log, relative to the current directory.
inline constexpr const char* kKvDatErrorLogName = "KVDAT.ERR";

// Appends "[mm/dd/yy] [HH:MM:SS] : text\n" to "KVDAT.ERR" (opened for append
// and closed again for this line; an open failure loses the line silently),
// then prints "ERROR[kvdat]: text\n" on standard output. The text is written
// as it is, never used as a format. A null text does nothing.
void KvDatErrorLog(const char* text);

// Holding the lines back, for a caller that can tell only afterwards whether
// the failures of a call are failures at all (the packet decoder meeting the
// break that a board's full FIFO leaves in the stream). After
// KvDatErrorLogHold, KvDatErrorLog keeps each line, stamped as it comes,
// instead of writing it; KvDatErrorLogRelease ends the hold and, with write
// nonzero, writes the lines kept, in order and with their stamps, as they
// would have been written; with write 0 it drops them.
void KvDatErrorLogHold();
void KvDatErrorLogRelease(int write);
