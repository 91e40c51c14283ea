// Application object of the framework layer: the program's one global
// object, its start and finish, the command line, the main frame and the
// quit request.
//
// runApp saves the program's arguments, then starts Qt with the program name
// alone, so that Qt never reads or removes any of the user's arguments. It
// calls start(); when that gives true it runs the event loop until a quit is
// requested (destroying the main frame requests one), typing the platform's
// key script, when one is installed, into the main frame
// (ui/scripted_keys.h). Then finish() gives the exit code.
//
// A stop request of the platform (pl::RequestStop; Ctrl-C, SIGTERM and
// SIGHUP once the program has called pl::StopOnSignals) reaches the
// application as onStopRequest(): the platform's stop notifier wakes the
// loop, from start() on, in its own loop or in the loop of any box that is
// open. Boxes open at that moment end first, as their Cancel or No would end
// them, and no box is shown any more (ui/dialogs.h); once none is open (it is
// looked at again every 50 ms until then), onStopRequest() runs, once. No
// timer ticks while the request waits (ui/timers.h).
//
// A connection to the X display that breaks during the run ends the program
// through onDisplayLost(), without the display.
#pragma once

#include <string>
#include <vector>

namespace ui {

class Frame;

class App {
 public:
  App();
  virtual ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The application object constructed last, or null.
  static App* current();

  // Start-up: true runs the event loop, false ends at once.
  virtual bool start() { return true; }
  // The end, after the loop (or after a failed start): its result is the
  // process's exit code; by default the code given to postQuit.
  virtual int finish() { return quitCode_; }

  // The arguments after the program name, joined with single blanks.
  const std::string& commandLine() const { return commandLine_; }
  const std::vector<std::string>& arguments() const { return arguments_; }
  const std::string& programPath() const { return programPath_; }

  Frame* mainFrame() const { return mainFrame_; }
  void setMainFrame(Frame* frame) { mainFrame_ = frame; }

  // Asks the event loop to end with this code once it has run what was
  // posted before. Works before the loop has started: it then ends as soon
  // as it starts.
  void postQuit(int code = 0);
  bool quitRequested() const { return quitRequested_; }
  // Forgets a quit request (and a stop request taken), for a test that
  // starts the application again in the same process.
  void cancelQuit() {
    quitRequested_ = false;
    quitCode_ = 0;
    stopTaken_ = false;
  }
  int quitCode() const { return quitCode_; }

  // Sets the arguments (runApp does this; tests may too).
  void setArguments(int argc, char** argv);

  // The end a stop request asks for. By default the main frame is destroyed
  // (which ends the loop), or a quit is asked for when there is none.
  virtual void onStopRequest();
  // What runApp does when the stop notifier wakes it: when a stop was
  // requested, ends the boxes open, or, with none open, calls
  // onStopRequest() unless it has run already. Tests call it in place of the
  // loop.
  void takeStopRequest();
  // A stop was requested and onStopRequest() has not run yet.
  bool stopPending() const;

  // The connection to the display has broken (its X server ended, as at a
  // logout), from start() to the end of the loop: called once, in place of
  // the rest of the run; its result is the process's exit code, with which
  // the program then ends at once. Nothing may be drawn, shown or destroyed
  // any more: that would use the display. By default finish()'s result.
  virtual int onDisplayLost() { return finish(); }

 private:
  std::string commandLine_;
  std::vector<std::string> arguments_;
  std::string programPath_;
  Frame* mainFrame_ = nullptr;
  bool quitRequested_ = false;
  int quitCode_ = 0;
  bool stopTaken_ = false;
};

// Runs the application; gives finish()'s result.
int runApp(App& app, int argc, char** argv);

}  // namespace ui
