// Application object of the windowed program: its one global instance
// theApp, the members every part of the program reads and writes (the plot
// data and the per-trace arrays with their sizes, the run flags, the scratch
// texts), the start-up and the end, and the program's side of the host
// message contract of the acquisition core.
//
// Start-up (InitInstance) installs the settings-file error handlers, starts
// the core with the screen's work area and the current directory, reads the
// command line ("/?", "-h" or "--help" shows the usage; the rest of the line
// is the settings file's name, blanks included; none selects the default
// file), loads the settings, allocates the data, takes the single-instance
// lock unless "AllowMultiple" is On, and opens the main window; unattended
// ("KeypressToRun" Off) it posts the Run command. The program ends with
// exit code 0, except when a run with naming Single finds its folder held by
// another recorder: then with exit code 1.
//
// Plot data: one block of pointsPerTrace values per display trace, trace t
// at t x pointsPerTrace; in a block, buffer slot s (0 .. buffersPerScreen-1)
// holds ChBufPts values from s x ChBufPts, so the value of trace t, slot s,
// sample k lies at t x pointsPerTrace + s x ChBufPts + k. The slots are
// written in turn (bufferSlot names the next) and wrap, so each trace's data
// is circular. Analog values are 24-bit offset binary, digital-line and PPS
// values 0 or 1.
//
// Trace order: the value columns in order; an analog column gives one trace,
// the digital word one per input line (line 0 first), the PPS column one, the
// counter none. Titles: "ChannelTitle" of the column ("DigitalTitle" of the
// line), at most 11 characters.
#pragma once

#include <string>

#include "apps/tracewin/ui/app.h"
#include "core/wavix_settings.h"

class CWavixWindow;

// Display trace kinds.
inline constexpr int kTraceAnalog = 1;
inline constexpr int kTraceDigital = 2;
inline constexpr int kTracePps = 3;

inline constexpr int kWavixMsgBufSize = 256;

class CWavixApp : public ui::App {
 public:
  CWavixApp();
  ~CWavixApp() override;

  // The framework's start and end.
  bool start() override { return InitInstance(); }
  // ExitInstance's code, or the code of the quit asked for when it is not 0.
  int finish() override {
    const int code = ExitInstance();
    return code != 0 ? code : quitCode();
  }
  // A stop request (Ctrl-C in the terminal that started the program, SIGTERM,
  // SIGHUP): the main window's OnStopRequest.
  void onStopRequest() override;
  // The display has gone (its X server ended, as at a logout): a run is
  // stopped with its board and the program ends as Exit ends it, without a
  // window to update or a box to show; ExitInstance's code.
  int onDisplayLost() override;

  // Start-up; true runs the message loop. false ends the program at once
  // (ExitInstance still runs).
  bool InitInstance();
  // Frees the plot data, the core's buffers and the per-trace arrays; 0, the
  // process's exit code.
  int ExitInstance();
  // Start values of the members, the application name, and the core's
  // start-up with the work area and the current directory. 1.
  int InitMembers();
  // 1 to go on; 0 when another copy holds the single-instance lock.
  int CheckSingleInstance();
  // The main window, created; the caller checks isWindow(). Null when the
  // object could not be allocated.
  CWavixWindow* CreateWavixWindow();
  // Acts on a host message after it has been logged: shows it and stops a
  // running acquisition (interactive only), and ends the program by its
  // action. Always returns to its caller.
  void HandleMessage(int level, int display, int action, const char* text);
  // The main window (null before it is created and after it is destroyed).
  CWavixWindow* MainWindow() const;
  // Another recorder holds the folder that this one is to record in, and the
  // error has been sent: logs "Ending Tracewin." and ends the program, exit
  // code 1, before a board is opened (the main window, if any, is destroyed).
  void EndInHeldFolder();

  // Appends the text to the message log. No caller uses it.
  void AppendLogText(const std::string* text);
  // Writes the current settings to the settings file IniPath; 1, or 0 after
  // "Can not open output ini file %s." (2, 1, 0). No caller uses it.
  int WriteOutputIni();
  // The core's sizes, then buffersPerScreen, pointsPerTrace and totalPoints. 1.
  int ComputePlotSizes();
  // Sizes, plot data (each trace flat at its DC offset) and the core's
  // buffers; gives buffersOk. A failure sends "Can not allocate data
  // buffers." (2, 1, 0).
  int AllocDataBuffers();
  // Frees the plot data and the core's buffers; the core's result.
  int FreeDataBuffers();
  // The four per-trace arrays; 1, or 0 after "Could not allocate scan buffers
  // or offset." (2, 1, 1).
  int AllocScanBuffers();
  // Frees the per-trace arrays. 1.
  int FreeScanBuffers();
  // Kinds and titles of the display traces from the layout. 1.
  int CopyChannelInfo();
  // Channel indices and default titles again, every trace shown. 1. No caller
  // uses it.
  int ResetTraceSelection();
  // One ready buffer into the plot data at bufferSlot, with the sums and DC
  // offsets. 1.
  int ConvertScanToPlot();
  // Stops and runs again after a FIFO overflow; 0 when there is no main
  // window.
  int RecoverFromOverflow();

  int traceCapacity = 13;    // display traces of the largest model: 8 analog, 4 digital, PPS
  int pointsPerTrace = 0;    // buffersPerScreen x ChBufPts
  int bufferSlot = 0;        // slot the next ready buffer goes into
  int buffersPerScreen = 0;  // (ScreenWidth - 128) / ChBufPts, at least 1
  int totalPoints = 0;       // pointsPerTrace x Ntraces: values in plotData
  double* traceSum = nullptr;    // per trace: sum of the last buffer's values (analog only)
  int* traceDcOffset = nullptr;  // per trace: offset the drawing subtracts (offset binary)
  int* traceKind = nullptr;      // per trace: kTraceAnalog, kTraceDigital or kTracePps
  char (*traceTitle)[kWavixTitleSize] = nullptr;  // per trace: title, 11 characters
  int* plotData = nullptr;       // totalPoints values, the layout above
  int running = 0;         // 1 while an acquisition runs (timer 1 set)
  int buffersOk = 0;       // 1 while plot data and core buffers are allocated
  int fullRedraw = 1;      // the next drawing clears the plot and draws every point
  int dcResetRequest = 1;  // the next conversion recomputes the DC offsets
  int triggered = 0;       // 1 after a kept buffer, 0 at the first discarded one
  std::string appName;     // "Traceapp", string 100: lock name and title
  std::string msgText;     // scratch for messages of several pieces
  char msgBuf[kWavixMsgBufSize] = {};  // scratch for formatted messages (bounded)

 private:
  void SetStartValues();
};

extern CWavixApp theApp;

// The settings-file reader's callbacks: the error is logged and handled as
// an error that ends the program (shown when interactive); the handler
// returns, and the reader then stops with a failure.
void WavixIniErrorHandler(const char* message);
void WavixIniWarningHandler(const char* message);

// Model layout and column kinds again, column group by column group. 1. No
// caller uses it.
int WavixSetChannelKinds();
