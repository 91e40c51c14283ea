// Host messages and the message log of the acquisition core.
//
// The core never talks to the user itself: every warning, error and notable
// event leaves it through WavixHostMessage, which the core calls by name and
// which each recording program defines for itself (a test program supplies its
// own; this library does not define it). The host first appends the message
// to the log "Wavix.log" with WavixLogMessage, then acts on the display flag
// and the action. The core never relies on the call not returning: after
// every message it goes on along its own failure path.
//
// Levels: 0 Message, 1 Warning, 2 Error, any other value Note.
// Display: 1 asks the host to bring the message to the user's attention at
// once; 0 only to log it.
// Actions: 0 continue; 1 end the program; 2 end it when it runs unattended
// ("KeypressToRun" Off; never sent by the core); 3 end it when it runs
// unattended and "ExitOnError" is On, otherwise continue.
#pragma once

inline constexpr int kWavixMessageTextSize = 256;
inline constexpr int kWavixLogLineSize = 259;
// Texts longer than this are logged as "..." and their last 210 characters.
inline constexpr int kWavixLogTextLimit = 210;

// Supplied by each program. text is never null when the core calls it.
void WavixHostMessage(int level, int display, int action, const char* text);

using WavixMessageFunction = void (*)(int level, int display, int action, const char* text);

// Scratch text: every core message with placeholders is formatted into it
// (cut at 255 characters) and then passed on.
extern char WavixMessageText[kWavixMessageTextSize];
// The last line WavixLogMessage formatted, as appended to the log, newline
// included; "Wavix Message\n" at start.
extern char WavixLastLogLine[kWavixLogLineSize];
// The message function the host handed to the core's start-up, or
// WavixDefaultMessage. Stored only: messages always go to WavixHostMessage.
extern WavixMessageFunction WavixMessageCallback;

// Formats "%Y/%m/%d %H:%M:%S <level name> = <text>\n" in local time into
// WavixLastLogLine (" = ..." and the last 210 characters for a longer text;
// no " = " part for a null text) and appends it to the log (LogPath of
// WavixPaths, core/wavix_output.h; opened and closed for this line). Before
// the paths are first made, or when the log cannot be written, the line is
// only kept in WavixLastLogLine. The text is written as it is, never used as a
// format.
void WavixLogMessage(int level, const char* text);

// Code 0: 1, nothing else. Any other code: "%s failed with error # %d: %s."
// of the operation, the code and its text is sent with (2, 1, 1); -1.
int WavixCheckError(int code, const char* operation);

// Writes the text unchanged to standard output while "DisplayInfo" is On.
void WavixInfoPrint(const char* text);
// WavixInfoPrint, then flushes standard output.
void WavixInfoPrintFlush(const char* text);

// 1 -> 0, anything else -> 1; 1. 0 for a null flag.
int WavixToggleFlag(int* flag);

// Prints "Level %d Message = %s\n" and ends the program with exit code 1 when
// action is not 0.
void WavixDefaultMessage(int level, int display, int action, const char* text);

// A one-line banner of the library into WavixMessageText.
void WavixBuildBanner();

// Formats a message into WavixMessageText (bounded) and sends it to
// WavixHostMessage with the level, display flag and action given.
void WavixSendMessage(int level, int display, int action, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
