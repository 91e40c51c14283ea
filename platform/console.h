// Console keys of the platform layer.
//
// The command-line programs poll the console for single key presses: no echo,
// no waiting for Enter, Enter read as 13, and a cursor or function key read as
// one key that gives the second code of its two-part console code (up 72,
// down 80, left 75, right 77, F1 59 ...). Keys come from one of three sources:
//
// - a key script (TARLOK_KEYS, or installed by a test): keys at given seconds
//   of the platform clock since the script was installed; the terminal is not
//   touched. The end of the script is the end of input: after its last key,
//   every key read (polling or waiting) gives Ctrl-C (3). The windowed program
//   takes the same script as key presses in its window (TakeScriptedKey);
// - a terminal on standard input: switched to key mode (non-canonical, no
//   echo, CR kept as 13) while keys are read, and restored on every way out:
//   ConsoleKeyMode(false), normal exit (atexit), and the signals SIGINT,
//   SIGTERM, SIGHUP, SIGQUIT and SIGABRT;
// - any other standard input (a pipe, a file): its bytes, read without
//   blocking; the end of input reads as no key when polling and as Ctrl-C (3)
//   when waiting. ConsoleInputEnded tells that end from a Ctrl-C typed.
//
// Signals: the handlers are installed the first time the terminal goes into
// key mode. Each one restores the terminal, then runs the handler that was
// installed before it (and, if that handler returns, puts key mode back), or,
// when there was none, re-raises the signal with its default action. A program
// that wants a handler of its own therefore installs it before its first key
// call (it is then chained), or, when it installs one later, calls
// ConsoleRestoreTerminal() from it (async-signal-safe) before it ends.
//
// While a wait for a key is in progress the terminal does not turn Ctrl-C into
// SIGINT: it is read as the key 3, as the programs expect of a waiting prompt.
// While polling, Ctrl-C stays the console's interrupt.
#pragma once

#include <string>
#include <vector>

#include "platform/clock.h"

namespace pl {

// Key codes.
inline constexpr int kKeyNone = -1;
inline constexpr int kKeyCtrlC = 3;
inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyEsc = 27;
// Second codes of the two-part keys.
inline constexpr int kKeyF1 = 59;  // F1..F10 are 59..68
inline constexpr int kKeyF11 = 133;
inline constexpr int kKeyF12 = 134;
inline constexpr int kKeyHome = 71;
inline constexpr int kKeyUp = 72;
inline constexpr int kKeyPageUp = 73;
inline constexpr int kKeyLeft = 75;
inline constexpr int kKeyRight = 77;
inline constexpr int kKeyEnd = 79;
inline constexpr int kKeyDown = 80;
inline constexpr int kKeyPageDown = 81;
inline constexpr int kKeyInsert = 82;
inline constexpr int kKeyDelete = 83;

// Makes standard output go out line by line, as it does on a terminal, also
// into a pipe or a file, so that each line arrives as it is printed. Call it
// before anything is printed.
void ConsoleOutputByLine();

// Switches a terminal on standard input into key mode (true) or back to the
// mode it had before (false). Does nothing under a key script or when standard
// input is not a terminal.
void ConsoleKeyMode(bool on);
// Puts the terminal back into the mode it had before key mode, if it was
// changed. Async-signal-safe.
void ConsoleRestoreTerminal();

// One key if one is waiting, else kKeyNone (kKeyCtrlC once a key script has
// given its last key). Never blocks.
int ConsolePollKey();
// Waits for one key. At the end of input (or of a key script), and when a
// stop is requested (platform/stop.h), gives kKeyCtrlC. Under a key script the
// wait runs on the platform clock: a virtual clock jumps to the next scripted
// key.
int ConsoleWaitKey();
// Whether the last read of standard input for keys found its end (or that it
// cannot be read at all: closed, or an error): no key can come from it any
// more. A stop request that cuts a wait short reads nothing, so it leaves
// this as it was; under a key script, whose end is no end of standard input,
// false.
bool ConsoleInputEnded();

// Which key of a keyboard a scripted key stands for. A console program reads
// only its code; a windowed program, which tells the cursor keys from
// letters and the keypad's + from the main one, takes the key itself.
enum class ScriptKeyCap {
  Character,  // a character key: ScriptedKey::character
  Enter,
  Esc,
  Up,
  Down,
  Left,
  Right,
  PageUp,
  PageDown,
  Home,
  End,
  Insert,
  Delete,
  Function,  // F1..F12: ScriptedKey::function
  PadPlus,   // the keypad's + and -
  PadMinus,
};

// One scripted key: due when the clock has run `at` seconds since the script
// was installed.
struct ScriptedKey {
  double at;
  int key;  // the code a console program reads
  ScriptKeyCap cap = ScriptKeyCap::Character;
  char character = 0;  // of a Character key; 0: the character whose code is `key`
  int function = 0;    // 1..12 of a Function key
  bool ctrl = false;   // typed with Ctrl held
};

// Parses a key script: items "SECONDS:KEY" separated by commas (blanks around
// items allowed), SECONDS a decimal number >= 0 not before the item before it.
// KEY is a single character, as typed ("A" is Shift+A), or a name, in any
// case:
//   enter, esc, space, comma, plus, minus     these keys
//   padplus, padminus                         the keypad's + and -
//   up, down, left, right, pgup, pgdn, home, end, ins, del, f1 .. f12
//   ctrl-c                                    Ctrl+C
//   ctrl+KEY                                  KEY (a letter, any single
//                                             character or a name above)
//                                             with Ctrl held: ctrl+q, ctrl+pgup
// A console program reads a character as its code, Ctrl+letter as the
// letter's control code (ctrl+q 17, ctrl+c 3), Enter as 13, Esc as 27, a
// cursor or function key as the second code of its two-part code (up 72,
// pgdn 81, f1 59, f12 134), the keypad's + and - as '+' and '-', and any
// other key with Ctrl as that key alone. An empty text is an empty script.
// false with a message naming the bad item otherwise.
bool ParseKeyScript(const char* text, std::vector<ScriptedKey>* keys, std::string* error);
// Installs a key script whose seconds count from now on the active clock.
void InstallKeyScript(const std::vector<ScriptedKey>& keys);
// Parses and installs; false (nothing changed) with the message on a bad item.
bool InstallKeyScript(const char* text, std::string* error);
// Goes back to the console as the key source.
void RemoveKeyScript();
// Whether a key script is the key source.
bool KeyScriptActive();

// For a windowed program, which takes each scripted key as a key press at its
// time: the script's next key when it is due (false when none is due, and
// once the script has ended: its end gives no Ctrl-C here), and the clock
// time at which the next key is due (false when the script has ended or no
// script is installed).
bool TakeScriptedKey(ScriptedKey* key);
bool NextScriptedKeyTime(Seconds* at);

// For programs: when TARLOK_KEYS is set, installs its script (counting from
// now on the active clock, so call it after ClockFromEnvironment). false with a
// message naming the bad item when it does not parse; true otherwise, also
// when TARLOK_KEYS is not set or empty (as for the other settings, empty is
// not set: the keys come from the console).
bool KeysFromEnvironment(std::string* error);

}  // namespace pl
