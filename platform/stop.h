// Stop requests of the platform layer: how a user asks a running program to
// end (Ctrl-C, SIGTERM, or SIGHUP when its terminal goes away), so that it
// ends by itself, cleanly, with its board stopped and closed.
//
// A request is a flag that the program and the libraries check where they can
// give up. The platform clock's sleeps and waits end early once a stop is
// requested (a sleep then takes no more time, a wait reports that it ran out),
// and so does a wait for a console key (it reads as Ctrl-C); so a program
// ends as promptly as the wait it is in allows, whatever it was doing.
#pragma once

namespace pl {

// Requests a stop. Async-signal-safe.
void RequestStop();
// Whether a stop was requested.
bool StopRequested();
// Takes a request back (for tests, which request stops of their own).
void ClearStopRequest();

// A descriptor that becomes readable once a stop is requested, for a program
// whose event loop waits on descriptors (the windowed one): a request writes
// a byte into a pipe, and this is its read end (close-on-exec, not blocking).
// Made at the first call (readable at once when a stop was requested before).
// -1 when no pipe could be made (the flag still works). ClearStopRequest
// empties it.
int StopNotifier();

// Installs handlers that request a stop for SIGINT, SIGTERM and SIGHUP (a
// signal the program was started to ignore stays ignored), and unblocks them
// (a program started with them blocked could not be stopped otherwise). Blocking system calls are restarted after the handler;
// sleeps and waits of the platform layer see the request. Call it before the
// first key call, so that the console's terminal handling chains to it.
void StopOnSignals();

// Makes a closed standard output or error end the program as a stop request
// does: once the reader of either has gone (a pipe into `head` that has read
// its lines, a reader that was killed), a write to it fails with EPIPE, the
// program is not killed by SIGPIPE, and a stop is requested. A write to any
// other pipe whose reader has gone only fails. Descriptor 1 or 2 closed when
// it is called (`>&-`, `2>&-`) becomes such a pipe, closed on exec: its first
// write requests the stop, and no file the program opens later takes its
// number (console text would otherwise go into a log, a data file or a
// display connection). Call it first in main, before anything is opened.
void StopOnClosedOutput();

}  // namespace pl
