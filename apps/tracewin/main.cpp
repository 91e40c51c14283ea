// Tracewin: the windowed live-trace display and recorder.
//
//   tracewin [parameters.ini] [/?]
//
// The clock, the simulated boards and scripted keys come from TARLOK_CLOCK,
// TARLOK_SIM and TARLOK_KEYS (each scripted key is typed into the main window
// at its time); TARLOK_DIALOGS=log writes each message box to standard error
// instead of showing it. A bad value of any of them is reported on standard
// error and ends the program, with exit code 2, before anything else
// happens. Ctrl-C, SIGTERM and SIGHUP end the program as Stop and then Exit
// do.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "apps/tracewin/ui/app.h"
#include "apps/tracewin/ui/dialogs.h"
#include "apps/tracewin/wavix_app.h"
#include "platform/console.h"
#include "platform/stop.h"
#include "sim/sim_environment.h"

int main(int argc, char** argv) {
  // A closed standard output or error ends the program as SIGTERM does.
  pl::StopOnClosedOutput();
  pl::ConsoleOutputByLine();
  std::string error;
  if (!sim::AttachFromEnvironment(&error) || !pl::KeysFromEnvironment(&error) ||
      !ui::dialogsFromEnvironment(&error)) {
    std::fprintf(stderr, "tracewin: %s\n", error.c_str());
    return 2;
  }
  // Also during the board's open and its recovery waits, which the request
  // cuts short.
  pl::StopOnSignals();
  // When a test asks for it (report=1 in TARLOK_SIM): in which state the
  // program leaves each simulated board, however it ends.
  std::atexit([] { sim::ReportBoards("tracewin"); });
  return ui::runApp(theApp, argc, argv);
}
