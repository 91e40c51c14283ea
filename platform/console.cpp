// Console keys of the platform layer: key scripts on the platform clock, a
// terminal in key mode with its escape sequences decoded into the two-part
// key codes, and plain standard input read without blocking.
#include "platform/console.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/stop.h"

namespace pl {
namespace {

// ---- key script ---------------------------------------------------------------

struct Script {
  bool active = false;
  std::vector<ScriptedKey> keys;
  std::size_t next = 0;
  Seconds start = 0;
} gScript;

// The end of a key script is the end of input: once its last key has been
// read, every key read gives Ctrl-C, so that a script that forgets its ending
// key still ends the program.
int ScriptPoll() {
  if (gScript.next >= gScript.keys.size()) return kKeyCtrlC;
  if (ActiveClock().Now() < gScript.start + gScript.keys[gScript.next].at) return kKeyNone;
  return gScript.keys[gScript.next++].key;
}

int ScriptWait() {
  if (gScript.next >= gScript.keys.size()) return kKeyCtrlC;
  const Seconds due = gScript.start + gScript.keys[gScript.next].at;
  if (!ActiveClock().WaitFor(
          due, [due] { return ActiveClock().Now() >= due; }, [due] { return due; }) &&
      StopRequested())
    return kKeyCtrlC;
  return gScript.keys[gScript.next++].key;
}

// ---- terminal mode ---------------------------------------------------------------

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

struct termios gOriginal;  // the terminal's mode before key mode
struct termios gKeyMode;   // key mode
volatile sig_atomic_t gInKeyMode = 0;
bool gHandlersInstalled = false;
struct sigaction gPrevious[kSignalCount];

bool StdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }

void OnSignal(int sig, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  const bool wasInKeyMode = gInKeyMode != 0;
  ConsoleRestoreTerminal();
  int i = 0;
  while (i < kSignalCount && kSignals[i] != sig) ++i;
  if (i == kSignalCount) return;
  const struct sigaction& previous = gPrevious[i];
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(sig, info, context);
  } else if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN) {
    // No handler of the program: end as the signal would have ended it.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);  // delivered when this handler returns
    errno = savedErrno;
    return;
  } else {
    previous.sa_handler(sig);
  }
  // The program's handler returned: the program goes on, in key mode again.
  if (wasInKeyMode) {
    tcsetattr(STDIN_FILENO, TCSANOW, &gKeyMode);
    gInKeyMode = 1;
  }
  errno = savedErrno;
}

void RestoreAtExit() { ConsoleRestoreTerminal(); }

void InstallHandlers() {
  if (gHandlersInstalled) return;
  gHandlersInstalled = true;
  std::atexit(RestoreAtExit);
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction ours;
    std::memset(&ours, 0, sizeof ours);
    ours.sa_sigaction = OnSignal;
    ours.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&ours.sa_mask);
    sigaction(kSignals[i], &ours, &gPrevious[i]);
    // A signal the program ignores stays ignored.
    if (!(gPrevious[i].sa_flags & SA_SIGINFO) && gPrevious[i].sa_handler == SIG_IGN)
      sigaction(kSignals[i], &gPrevious[i], nullptr);
  }
}

void EnterKeyMode() {
  if (gScript.active || gInKeyMode || !StdinIsTerminal()) return;
  if (tcgetattr(STDIN_FILENO, &gOriginal) != 0) return;
  gKeyMode = gOriginal;
  gKeyMode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  gKeyMode.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR));  // Enter stays 13
  gKeyMode.c_cc[VMIN] = 1;
  gKeyMode.c_cc[VTIME] = 0;
  InstallHandlers();
  if (tcsetattr(STDIN_FILENO, TCSANOW, &gKeyMode) == 0) gInKeyMode = 1;
}

// ---- bytes of standard input ---------------------------------------------------

constexpr int kNoByte = -1;     // none waiting
constexpr int kEndOfInput = -2;
constexpr int kEscapeWaitMs = 30;  // the rest of an escape sequence follows at once

int gPushback = kNoByte;
bool gInputEnded = false;  // the last read of standard input found its end

// One byte of standard input, waiting at most timeoutMs (-1: as long as it
// takes). One byte at a time, so that nothing after the key is taken away
// from other readers of standard input.
int NextByte(int timeoutMs) {
  if (gPushback != kNoByte) {
    int b = gPushback;
    gPushback = kNoByte;
    return b;
  }
  for (;;) {
    // A stop request ends a wait for a key as the end of input does.
    if (timeoutMs != 0 && StopRequested()) return kEndOfInput;
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    int ready = poll(&p, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return kNoByte;
    unsigned char b = 0;
    ssize_t n = read(STDIN_FILENO, &b, 1);
    if (n == 1) {
      gInputEnded = false;
      return b;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      if (timeoutMs == 0) return kNoByte;
      continue;
    }
    gInputEnded = true;  // end of input, or input that cannot be read
    return kEndOfInput;
  }
}

int CursorKey(int final) {
  switch (final) {
    case 'A': return kKeyUp;
    case 'B': return kKeyDown;
    case 'C': return kKeyRight;
    case 'D': return kKeyLeft;
    case 'H': return kKeyHome;
    case 'F': return kKeyEnd;
    case 'P': return kKeyF1;
    case 'Q': return kKeyF1 + 1;
    case 'R': return kKeyF1 + 2;
    case 'S': return kKeyF1 + 3;
    default: return kKeyEsc;
  }
}

int TildeKey(int n) {
  switch (n) {
    case 1: case 7: return kKeyHome;
    case 2: return kKeyInsert;
    case 3: return kKeyDelete;
    case 4: case 8: return kKeyEnd;
    case 5: return kKeyPageUp;
    case 6: return kKeyPageDown;
    case 23: return kKeyF11;
    case 24: return kKeyF12;
    default:
      if (n >= 11 && n <= 15) return kKeyF1 + (n - 11);
      if (n >= 17 && n <= 21) return kKeyF1 + 5 + (n - 17);
      return kKeyEsc;
  }
}

// The rest of a sequence that began with ESC: one key. An ESC with nothing
// after it is the Esc key; an unknown sequence is read whole and given as Esc.
int EscapeKey() {
  int c = NextByte(kEscapeWaitMs);
  if (c == 'O') {
    int f = NextByte(kEscapeWaitMs);
    return f < 0 ? kKeyEsc : CursorKey(f);
  }
  if (c != '[') {
    if (c >= 0) gPushback = c;  // Esc, then an ordinary key
    return kKeyEsc;
  }
  int first = NextByte(kEscapeWaitMs);
  if (first == '[') {  // the Linux console's F1..F5: ESC [ [ A..E
    int f = NextByte(kEscapeWaitMs);
    return f >= 'A' && f <= 'E' ? kKeyF1 + (f - 'A') : kKeyEsc;
  }
  // Parameters (digits and ';'), then the final character.
  int number = 0;
  bool inFirstNumber = true;
  int b = first;
  for (int count = 0; b >= 0 && count < 16; ++count) {
    if (b >= '0' && b <= '9') {
      if (inFirstNumber && number < 1000) number = number * 10 + (b - '0');
    } else if (b >= 0x20 && b <= 0x3F) {
      inFirstNumber = false;
    } else {
      break;
    }
    b = NextByte(kEscapeWaitMs);
  }
  if (b < 0x40 || b > 0x7E) return kKeyEsc;
  return b == '~' ? TildeKey(number) : CursorKey(b);
}

int ReadKey(bool wait) {
  int b = NextByte(wait ? -1 : 0);
  if (b == kNoByte) return wait ? kKeyCtrlC : kKeyNone;
  if (b == kEndOfInput) return wait ? kKeyCtrlC : kKeyNone;
  if (b == '\r' || b == '\n') return kKeyEnter;
  if (b == kKeyEsc) return EscapeKey();
  return b;
}

// ---- key names of a script ------------------------------------------------------

struct KeyName {
  const char* name;
  ScriptKeyCap cap;
  int code;       // what a console program reads
  char character; // of a Character key
};

const KeyName kKeyNames[] = {
    {"enter", ScriptKeyCap::Enter, kKeyEnter, 0},
    {"esc", ScriptKeyCap::Esc, kKeyEsc, 0},
    {"space", ScriptKeyCap::Character, ' ', ' '},
    {"comma", ScriptKeyCap::Character, ',', ','},
    {"plus", ScriptKeyCap::Character, '+', '+'},
    {"minus", ScriptKeyCap::Character, '-', '-'},
    {"padplus", ScriptKeyCap::PadPlus, '+', 0},
    {"padminus", ScriptKeyCap::PadMinus, '-', 0},
    {"up", ScriptKeyCap::Up, kKeyUp, 0},
    {"down", ScriptKeyCap::Down, kKeyDown, 0},
    {"left", ScriptKeyCap::Left, kKeyLeft, 0},
    {"right", ScriptKeyCap::Right, kKeyRight, 0},
    {"pgup", ScriptKeyCap::PageUp, kKeyPageUp, 0},
    {"pgdn", ScriptKeyCap::PageDown, kKeyPageDown, 0},
    {"home", ScriptKeyCap::Home, kKeyHome, 0},
    {"end", ScriptKeyCap::End, kKeyEnd, 0},
    {"ins", ScriptKeyCap::Insert, kKeyInsert, 0},
    {"del", ScriptKeyCap::Delete, kKeyDelete, 0},
};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// One key without Ctrl: a single character or a name.
bool ParsePlainKey(const std::string& text, ScriptedKey* key) {
  if (text.size() == 1) {
    key->cap = ScriptKeyCap::Character;
    key->character = text[0];
    key->key = static_cast<unsigned char>(text[0]);
    return true;
  }
  const std::string name = Lower(text);
  for (const KeyName& k : kKeyNames) {
    if (name != k.name) continue;
    key->cap = k.cap;
    key->key = k.code;
    key->character = k.character;
    return true;
  }
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    char* stop = nullptr;
    const long n = std::strtol(name.c_str() + 1, &stop, 10);
    if (*stop == '\0' && std::isdigit(static_cast<unsigned char>(name[1])) && n >= 1 && n <= 12) {
      key->cap = ScriptKeyCap::Function;
      key->function = static_cast<int>(n);
      key->key = n <= 10 ? kKeyF1 + static_cast<int>(n) - 1 : (n == 11 ? kKeyF11 : kKeyF12);
      return true;
    }
  }
  return false;
}

bool ParseKeyName(const std::string& text, ScriptedKey* key) {
  const std::string lower = Lower(text);
  if (lower == "ctrl-c") return ParseKeyName("ctrl+c", key);
  if (lower.size() > 5 && lower.compare(0, 5, "ctrl+") == 0) {
    if (!ParsePlainKey(text.substr(5), key)) return false;
    key->ctrl = true;
    if (key->cap == ScriptKeyCap::Character && std::isalpha(static_cast<unsigned char>(key->character))) {
      // The letter's key, whatever its case: Ctrl+letter has one control code.
      key->character = static_cast<char>(std::tolower(static_cast<unsigned char>(key->character)));
      key->key = key->character & 0x1F;
    }
    return true;
  }
  return ParsePlainKey(text, key);
}

}  // namespace

void ConsoleOutputByLine() { std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ); }

void ConsoleKeyMode(bool on) {
  if (on) EnterKeyMode();
  else ConsoleRestoreTerminal();
}

void ConsoleRestoreTerminal() {
  if (!gInKeyMode) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &gOriginal);
  gInKeyMode = 0;
}

int ConsolePollKey() {
  if (gScript.active) return ScriptPoll();
  EnterKeyMode();
  return ReadKey(false);
}

int ConsoleWaitKey() {
  if (gScript.active) return ScriptWait();
  EnterKeyMode();
  if (!gInKeyMode) return ReadKey(true);
  // Ctrl-C is the key 3 while waiting, not the interrupt.
  struct termios waiting = gKeyMode;
  waiting.c_lflag &= static_cast<tcflag_t>(~ISIG);
  tcsetattr(STDIN_FILENO, TCSANOW, &waiting);
  int key = ReadKey(true);
  if (gInKeyMode) tcsetattr(STDIN_FILENO, TCSANOW, &gKeyMode);
  return key;
}

bool ConsoleInputEnded() { return !gScript.active && gInputEnded; }

bool ParseKeyScript(const char* text, std::vector<ScriptedKey>* keys, std::string* error) {
  std::vector<ScriptedKey> parsed;
  const std::string all = text ? text : "";
  auto fail = [&](const std::string& item, const char* why) {
    if (error) *error = "item \"" + item + "\": " + why;
    return false;
  };
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  bool onlyBlanks = true;
  for (char c : all)
    if (!blank(c)) onlyBlanks = false;
  if (!onlyBlanks) {
    std::size_t begin = 0;
    for (;;) {
      std::size_t end = all.find(',', begin);
      std::string item = all.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
      while (!item.empty() && blank(item.front())) item.erase(0, 1);
      while (!item.empty() && blank(item.back())) item.pop_back();
      if (item.empty()) return fail(item, "empty item");
      std::size_t colon = item.find(':');
      if (colon == std::string::npos) return fail(item, "expected SECONDS:KEY");
      const std::string seconds = item.substr(0, colon);
      const std::string key = item.substr(colon + 1);
      char* stop = nullptr;
      double at = seconds.empty() ? -1.0 : std::strtod(seconds.c_str(), &stop);
      if (seconds.empty() || *stop != '\0' || !std::isfinite(at) || at < 0)
        return fail(item, "SECONDS must be a number of seconds, 0 or more");
      if (!parsed.empty() && at < parsed.back().at)
        return fail(item, "SECONDS lie before the item before it");
      ScriptedKey parsedKey{at, 0};
      if (!ParseKeyName(key, &parsedKey))
        return fail(item, "KEY must be one character, a key name (enter, esc, up, f1, ...) or ctrl+KEY");
      parsed.push_back(parsedKey);
      if (end == std::string::npos) break;
      begin = end + 1;
    }
  }
  if (keys) *keys = std::move(parsed);
  return true;
}

void InstallKeyScript(const std::vector<ScriptedKey>& keys) {
  ConsoleRestoreTerminal();  // the script leaves the terminal alone
  gScript.active = true;
  gScript.keys = keys;
  gScript.next = 0;
  gScript.start = ActiveClock().Now();
}

bool InstallKeyScript(const char* text, std::string* error) {
  std::vector<ScriptedKey> keys;
  if (!ParseKeyScript(text, &keys, error)) return false;
  InstallKeyScript(keys);
  return true;
}

void RemoveKeyScript() {
  gScript = Script{};
}

bool KeyScriptActive() { return gScript.active; }

bool TakeScriptedKey(ScriptedKey* key) {
  Seconds at = 0;
  if (!NextScriptedKeyTime(&at) || ActiveClock().Now() < at) return false;
  if (key) *key = gScript.keys[gScript.next];
  ++gScript.next;
  return true;
}

bool NextScriptedKeyTime(Seconds* at) {
  if (!gScript.active || gScript.next >= gScript.keys.size()) return false;
  if (at) *at = gScript.start + gScript.keys[gScript.next].at;
  return true;
}

bool KeysFromEnvironment(std::string* error) {
  const char* text = std::getenv("TARLOK_KEYS");
  if (!text || !*text) return true;
  std::string why;
  if (!InstallKeyScript(text, &why)) {
    if (error) *error = "TARLOK_KEYS: " + why;
    return false;
  }
  return true;
}

}  // namespace pl
