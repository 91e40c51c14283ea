/*
 * Tests console key input from three sources: a key script, piped standard input and a terminal. A
 * script of SECONDS:KEY items, given as text or through TARLOK_KEYS, is timed from its install on
 * the active clock. ConsolePollKey gives a due key or none, ConsoleWaitKey jumps the virtual clock
 * to the next key, and TakeScriptedKey serves a windowed program. After a script ends, polls and
 * waits read Ctrl-C; after piped input ends, waits do. Terminal tests run in a forked child on a
 * pseudo-terminal and check that ConsoleKeyMode switches the terminal and restores it.
 */
#include "platform/console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/stdin_pipe.h"
#include "tests/support/test_support.h"

namespace {

using tarlok_test::ScopedVirtualClock;
using tarlok_test::StdinPipe;

// ---- key scripts ------------------------------------------------------------------

TEST(KeyScript, ParsesItemsAndNamesTheBadOne) {
  std::vector<pl::ScriptedKey> keys;
  std::string error;
  // Spaces around items are dropped, the key is everything after the first colon (so "3::" is the
  // ':' key), ctrl- and ctrl+ both work, and equal times are allowed.
  ASSERT_TRUE(pl::ParseKeyScript(" 0:a, 1.5:enter,2:ctrl-c ,2:esc,3::", &keys, &error)) << error;
  ASSERT_EQ(5u, keys.size());
  const int codes[] = {'a', 13, 3, 27, ':'};
  const double at[] = {0, 1.5, 2, 2, 3};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(codes[i], keys[i].key);
    EXPECT_DOUBLE_EQ(at[i], keys[i].at);
  }
  // An empty text is a valid script with no keys, unlike an empty item inside a list.
  ASSERT_TRUE(pl::ParseKeyScript("", &keys, &error));
  EXPECT_TRUE(keys.empty());

  struct Bad {
    const char* text;
    const char* error;
  } bad[] = {
      {"1:xyz", "item \"1:xyz\": KEY must be one character, a key name (enter, esc, up, f1, ...) or ctrl+KEY"},
      {"1:a,2:", "item \"2:\": KEY must be one character, a key name (enter, esc, up, f1, ...) or ctrl+KEY"},
      {"1:f13", "item \"1:f13\": KEY must be one character, a key name (enter, esc, up, f1, ...) or ctrl+KEY"},
      {"1:f0", "item \"1:f0\": KEY must be one character, a key name (enter, esc, up, f1, ...) or ctrl+KEY"},
      {"1:f+1", "item \"1:f+1\": KEY must be one character, a key name (enter, esc, up, f1, ...) or ctrl+KEY"},
      {"1:ctrl+", "item \"1:ctrl+\": KEY must be one character, a key name (enter, esc, up, f1, ...) or ctrl+KEY"},
      {"1:ctrl+ctrl+q", "item \"1:ctrl+ctrl+q\": KEY must be one character, a key name (enter, esc, up, f1, ...) or ctrl+KEY"},
      {"abc", "item \"abc\": expected SECONDS:KEY"},
      {"-1:a", "item \"-1:a\": SECONDS must be a number of seconds, 0 or more"},
      {"1s:a", "item \"1s:a\": SECONDS must be a number of seconds, 0 or more"},
      {":a", "item \":a\": SECONDS must be a number of seconds, 0 or more"},
      {"inf:a", "item \"inf:a\": SECONDS must be a number of seconds, 0 or more"},
      {"2:a,1:b", "item \"1:b\": SECONDS lie before the item before it"},
      {"1:a,,2:b", "item \"\": empty item"},
      {"1:a,", "item \"\": empty item"},
  };
  // Function keys run f1 to f12, ctrl+ takes exactly one key, SECONDS must be a plain finite
  // number of 0 or more, times may not go back, and any empty item, even a trailing one, is
  // refused.
  for (const Bad& b : bad) {
    // The list is preloaded with one key to prove that a failed parse leaves it as it was.
    keys.assign(1, {9, 9});
    EXPECT_FALSE(pl::ParseKeyScript(b.text, &keys, &error)) << b.text;
    EXPECT_EQ(b.error, error);
    EXPECT_EQ(1u, keys.size()) << "untouched on failure";
  }
}

// Every name, with the code a console program reads and the key a windowed
// program takes.
TEST(KeyScript, NamesGiveTheConsoleCodeAndTheKey) {
  using Cap = pl::ScriptKeyCap;
  // Each row gives the code a console read returns, plus the cap, character, function number and
  // ctrl flag a windowed program uses.
  const struct {
    const char* name;
    int code;
    Cap cap;
    char character;
    int function;
    bool ctrl;
  } cases[] = {
      {"a", 'a', Cap::Character, 'a', 0, false},
      {"A", 'A', Cap::Character, 'A', 0, false},
      {"+", '+', Cap::Character, '+', 0, false},
      {"enter", 13, Cap::Enter, 0, 0, false},
      {"Enter", 13, Cap::Enter, 0, 0, false},
      {"esc", 27, Cap::Esc, 0, 0, false},
      {"space", ' ', Cap::Character, ' ', 0, false},
      {"comma", ',', Cap::Character, ',', 0, false},
      {"plus", '+', Cap::Character, '+', 0, false},
      {"minus", '-', Cap::Character, '-', 0, false},
      {"padplus", '+', Cap::PadPlus, 0, 0, false},
      {"padminus", '-', Cap::PadMinus, 0, 0, false},
      {"up", 72, Cap::Up, 0, 0, false},
      {"down", 80, Cap::Down, 0, 0, false},
      {"left", 75, Cap::Left, 0, 0, false},
      {"right", 77, Cap::Right, 0, 0, false},
      {"pgup", 73, Cap::PageUp, 0, 0, false},
      {"PgDn", 81, Cap::PageDown, 0, 0, false},
      {"home", 71, Cap::Home, 0, 0, false},
      {"end", 79, Cap::End, 0, 0, false},
      {"ins", 82, Cap::Insert, 0, 0, false},
      {"del", 83, Cap::Delete, 0, 0, false},
      {"f1", 59, Cap::Function, 0, 1, false},
      {"F10", 68, Cap::Function, 0, 10, false},
      {"f11", 133, Cap::Function, 0, 11, false},
      {"f12", 134, Cap::Function, 0, 12, false},
      {"ctrl-c", 3, Cap::Character, 'c', 0, true},
      {"ctrl+q", 17, Cap::Character, 'q', 0, true},
      {"Ctrl+R", 18, Cap::Character, 'r', 0, true},
      {"ctrl+pgup", 73, Cap::PageUp, 0, 0, true},
      {"ctrl+f5", 63, Cap::Function, 0, 5, true},
      {"ctrl++", '+', Cap::Character, '+', 0, true},
  };
  // Names ignore case. Ctrl with a letter gives the lowercase letter and code letter & 0x1F (q is
  // 0x71, so 17). Ctrl with a named or function key keeps that key's code and only sets ctrl.
  for (const auto& c : cases) {
    std::vector<pl::ScriptedKey> keys;
    std::string error;
    // Each name is parsed as the only item of a one-second script.
    ASSERT_TRUE(pl::ParseKeyScript((std::string("1:") + c.name).c_str(), &keys, &error)) << c.name << error;
    ASSERT_EQ(keys.size(), 1u);
    const pl::ScriptedKey& k = keys[0];
    EXPECT_EQ(k.key, c.code) << c.name;
    EXPECT_EQ(k.cap, c.cap) << c.name;
    EXPECT_EQ(k.character, c.character) << c.name;
    EXPECT_EQ(k.function, c.function) << c.name;
    EXPECT_EQ(k.ctrl, c.ctrl) << c.name;
  }
}

// The windowed program's side of a script: keys when due, and no Ctrl-C
// after the last.
TEST(KeyScript, TakenKeysComeWhenDueAndEndWithTheScript) {
  ScopedVirtualClock vc(1000.0);
  pl::Seconds at = 0;
  EXPECT_FALSE(pl::NextScriptedKeyTime(&at));  // no script
  std::string error;
  ASSERT_TRUE(pl::InstallKeyScript("1:up,1:ctrl+q,2.5:f5", &error)) << error;
  ASSERT_TRUE(pl::NextScriptedKeyTime(&at));
  // Times count from the install at 1000, so the first key is due at 1001.
  EXPECT_DOUBLE_EQ(at, 1001.0);
  pl::ScriptedKey k{0, 0};
  // Nothing is due before 1001. After the advance, both keys due at 1001 come out in script order,
  // and the f5 due at 2.5 s does not.
  EXPECT_FALSE(pl::TakeScriptedKey(&k));
  vc.clock().Advance(1.0);
  ASSERT_TRUE(pl::TakeScriptedKey(&k));
  EXPECT_EQ(k.cap, pl::ScriptKeyCap::Up);
  ASSERT_TRUE(pl::TakeScriptedKey(&k));
  EXPECT_TRUE(k.ctrl);
  EXPECT_FALSE(pl::TakeScriptedKey(&k));
  ASSERT_TRUE(pl::NextScriptedKeyTime(&at));
  EXPECT_DOUBLE_EQ(at, 1002.5);
  vc.clock().Advance(5.0);
  ASSERT_TRUE(pl::TakeScriptedKey(&k));
  EXPECT_EQ(k.function, 5);
  // Unlike ConsolePollKey, taken keys simply stop after the script's last key; no Ctrl-C is
  // supplied.
  EXPECT_FALSE(pl::TakeScriptedKey(&k));
  EXPECT_FALSE(pl::NextScriptedKeyTime(&at));
  pl::RemoveKeyScript();
}

TEST(KeyScript, PollGivesKeysWhenDueOnTheClock) {
  ScopedVirtualClock vc(1000.0);
  std::string error;
  ASSERT_TRUE(pl::InstallKeyScript("1:a,1:b,2.5:q", &error)) << error;
  // Before the first key is due, a poll returns kKeyNone without waiting.
  EXPECT_EQ(pl::kKeyNone, pl::ConsolePollKey());
  vc.clock().Advance(1.0);
  EXPECT_EQ('a', pl::ConsolePollKey());
  EXPECT_EQ('b', pl::ConsolePollKey());
  EXPECT_EQ(pl::kKeyNone, pl::ConsolePollKey());
  vc.clock().Advance(1.5);
  EXPECT_EQ('q', pl::ConsolePollKey());
  // The end of the script is the end of input: Ctrl-C from now on.
  EXPECT_EQ(pl::kKeyCtrlC, pl::ConsolePollKey());
  EXPECT_EQ(pl::kKeyCtrlC, pl::ConsolePollKey());
  EXPECT_DOUBLE_EQ(1002.5, pl::ActiveClock().Now());  // polling never moves the clock
  pl::RemoveKeyScript();
  EXPECT_FALSE(pl::KeyScriptActive());
}

TEST(KeyScript, WaitJumpsTheVirtualClockAndEndsWithCtrlC) {
  ScopedVirtualClock vc(1000.0);
  // The vector form installs keys with their times directly; the first wait jumps the clock 10 s
  // to the first key.
  pl::InstallKeyScript({{10.0, 'y'}, {10.0, 'z'}, {20.0, pl::kKeyEnter}});
  EXPECT_EQ('y', pl::ConsoleWaitKey());
  EXPECT_DOUBLE_EQ(1010.0, pl::ActiveClock().Now());
  EXPECT_EQ('z', pl::ConsoleWaitKey());  // already due: no time passes
  EXPECT_DOUBLE_EQ(1010.0, pl::ActiveClock().Now());
  vc.clock().Advance(30.0);  // a key whose time has passed is still given
  EXPECT_EQ(pl::kKeyEnter, pl::ConsoleWaitKey());
  EXPECT_EQ(pl::kKeyCtrlC, pl::ConsoleWaitKey());
  EXPECT_EQ(pl::kKeyCtrlC, pl::ConsoleWaitKey());
  // That is 1010 plus the 30 s advance; waits that return the end-of-script Ctrl-C do not move the
  // clock.
  EXPECT_DOUBLE_EQ(1040.0, pl::ActiveClock().Now());
  EXPECT_EQ(pl::kKeyCtrlC, pl::ConsolePollKey());

  pl::InstallKeyScript(std::vector<pl::ScriptedKey>{});  // no keys at all
  // An empty script has already ended, so the first wait and the first poll give Ctrl-C.
  EXPECT_EQ(pl::kKeyCtrlC, pl::ConsoleWaitKey());
  EXPECT_EQ(pl::kKeyCtrlC, pl::ConsolePollKey());
  pl::RemoveKeyScript();
}

TEST(KeyScript, FromTheEnvironment) {
  ScopedVirtualClock vc(50.0);
  unsetenv("TARLOK_KEYS");
  std::string error;
  // With TARLOK_KEYS unset nothing is installed, and the call still succeeds.
  EXPECT_TRUE(pl::KeysFromEnvironment(&error));
  EXPECT_FALSE(pl::KeyScriptActive());
  setenv("TARLOK_KEYS", "", 1);  // empty is not set: no script without keys
  EXPECT_TRUE(pl::KeysFromEnvironment(&error));
  EXPECT_FALSE(pl::KeyScriptActive());

  setenv("TARLOK_KEYS", "0:x,bad", 1);
  // A bad script fails with the parser's error prefixed by the variable name, and no script
  // becomes active.
  EXPECT_FALSE(pl::KeysFromEnvironment(&error));
  EXPECT_EQ("TARLOK_KEYS: item \"bad\": expected SECONDS:KEY", error);
  EXPECT_FALSE(pl::KeyScriptActive());

  setenv("TARLOK_KEYS", "0:x,2:enter", 1);
  vc.clock().Advance(5.0);  // seconds count from the install, not from 0
  ASSERT_TRUE(pl::KeysFromEnvironment(&error)) << error;
  EXPECT_TRUE(pl::KeyScriptActive());
  EXPECT_EQ('x', pl::ConsolePollKey());
  EXPECT_EQ(pl::kKeyNone, pl::ConsolePollKey());
  EXPECT_EQ(pl::kKeyEnter, pl::ConsoleWaitKey());
  // Installed at 55, the enter at 2 s is due at 57, which is where the wait leaves the clock.
  EXPECT_DOUBLE_EQ(57.0, pl::ActiveClock().Now());
  unsetenv("TARLOK_KEYS");
  pl::RemoveKeyScript();
}

// ---- standard input that is not a terminal -------------------------------------

// The end of the input reads as Ctrl-C when waiting, and only the end (not a
// Ctrl-C byte, nor the end of a key script) is told as the end of input.
TEST(PipedKeys, PollsWithoutBlockingAndEndsAsCtrlCWhenWaiting) {
  StdinPipe in;
  EXPECT_EQ(pl::kKeyNone, pl::ConsolePollKey());  // nothing written yet: at once
  in.Write("a\n");
  EXPECT_EQ('a', pl::ConsolePollKey());
  // A newline reads as Enter.
  EXPECT_EQ(pl::kKeyEnter, pl::ConsolePollKey());
  EXPECT_EQ(pl::kKeyNone, pl::ConsolePollKey());
  in.Write("b\x03");
  EXPECT_EQ('b', pl::ConsoleWaitKey());
  EXPECT_EQ(pl::kKeyCtrlC, pl::ConsoleWaitKey());  // typed
  // A typed Ctrl-C byte is an ordinary key, not the end of input.
  EXPECT_FALSE(pl::ConsoleInputEnded());
  in.Close();
  // Once the writer closes, a poll gives no key but records the end; waits then give Ctrl-C.
  EXPECT_EQ(pl::kKeyNone, pl::ConsolePollKey());
  EXPECT_TRUE(pl::ConsoleInputEnded());
  EXPECT_EQ(pl::kKeyCtrlC, pl::ConsoleWaitKey());
  EXPECT_EQ(pl::kKeyCtrlC, pl::ConsoleWaitKey());
  EXPECT_TRUE(pl::ConsoleInputEnded());
  pl::InstallKeyScript(std::vector<pl::ScriptedKey>{});
  EXPECT_EQ(pl::kKeyCtrlC, pl::ConsoleWaitKey());  // the script's end
  // With a script installed, its end supplies the Ctrl-C and ConsoleInputEnded reads false.
  EXPECT_FALSE(pl::ConsoleInputEnded());
  pl::RemoveKeyScript();
}

// One escape-sequence case: the bytes written to standard input and the keys they must read as.
struct SequenceCase {
  const char* name;
  std::string bytes;
  std::vector<int> keys;
};

// Cursor keys in normal or application mode, or with a modifier, read as the same codes as the
// script names. An unknown sequence is swallowed as a single Esc, and Esc followed by a character
// gives Esc then that character.
const SequenceCase kSequences[] = {
    {"Up", "\x1b[A", {72}},
    {"Down", "\x1b[B", {80}},
    {"Right", "\x1b[C", {77}},
    {"Left", "\x1b[D", {75}},
    {"ApplicationModeUp", "\x1bOA", {72}},
    {"CtrlRight", "\x1b[1;5C", {77}},
    {"Home", "\x1b[H", {71}},
    {"EndTilde", "\x1b[4~", {79}},
    {"Insert", "\x1b[2~", {82}},
    {"Delete", "\x1b[3~", {83}},
    {"PageUp", "\x1b[5~", {73}},
    {"PageDown", "\x1b[6~", {81}},
    {"F1", "\x1bOP", {59}},
    {"F4", "\x1bOS", {62}},
    {"F5", "\x1b[15~", {63}},
    {"F6", "\x1b[17~", {64}},
    {"F10", "\x1b[21~", {68}},
    {"F11", "\x1b[23~", {133}},
    {"F12", "\x1b[24~", {134}},
    {"ConsoleF1", "\x1b[[A", {59}},
    {"EscAlone", "\x1b", {27}},
    {"EscThenKey", "\x1bx", {27, 'x'}},
    {"UnknownSequenceIsOneKey", "\x1b[Zq", {27, 'q'}},
    {"UnknownTildeNumber", "\x1b[99~", {27}},
    {"CarriageReturn", "\r", {13}},
    {"HighByte", "\xe0", {0xe0}},
    {"Several", "q\x1b[Ay", {'q', 72, 'y'}},
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class KeySequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(KeySequenceTest, GivesOneKeyPerKeyPress) {
  StdinPipe in;
  in.Write(GetParam().bytes);
  in.Close();  // the rest of a sequence is never waited for after the end
  std::vector<int> got;
  // Polls until no key is left; the cap of 10 stops a decoder that keeps returning keys from
  // looping forever.
  for (int key; (key = pl::ConsolePollKey()) != pl::kKeyNone && got.size() < 10;) got.push_back(key);
  EXPECT_EQ(GetParam().keys, got);
}

// The lambda names each instance by its case name.
INSTANTIATE_TEST_SUITE_P(Console, KeySequenceTest, ::testing::ValuesIn(kSequences),
                         [](const auto& i) { return std::string(i.param.name); });

// ---- a terminal ---------------------------------------------------------------------

// Runs body in a child process whose standard input is the slave side of a
// new pseudo-terminal. The parent keeps the master (to type) and the slave (to
// look at the terminal's mode) and a pipe on which the child reports.
class PtyChild {
 public:
  // openpty gives the master and slave ends, and a pipe carries one-byte reports from the child
  // back to the parent.
  explicit PtyChild(const std::function<void(int report)>& body) {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    // The child drops the pipe's read end and the master, reads keys from the slave as its
    // standard input, and ends with _exit, which skips the parent's exit handlers if body returns.
    if (pid_ == 0) {
      close(fds[0]);
      close(master_);
      dup2(slave_, STDIN_FILENO);
      body(fds[1]);
      _exit(0);
    }
    // The parent keeps only the read end, so Next sees end of file once the child has exited.
    close(fds[1]);
    report_ = fds[0];
  }
  // A child not yet reaped is killed and waited for, so no test leaves one running; then all three
  // descriptors close.
  ~PtyChild() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      Wait();
    }
    close(report_);
    close(master_);
    close(slave_);
  }
  // The next byte the child reports (-1 when it ended without one).
  int Next() {
    // read returns 0 once every write end is closed, which gives -1.
    unsigned char b;
    return read(report_, &b, 1) == 1 ? b : -1;
  }
  void Type(const std::string& bytes) { ASSERT_EQ(ssize_t(bytes.size()), write(master_, bytes.data(), bytes.size())); }
  // Reads the mode through the parent's own slave descriptor, which stays valid after the child
  // exits.
  termios Mode() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return status;
  }
  pid_t pid() const { return pid_; }

 private:
  int master_ = -1, slave_ = -1, report_ = -1;
  pid_t pid_ = -1;
  bool waited_ = false;
};

// Runs in the child, which cannot fail a test itself, so a failed report ends it with status 99.
void Report(int fd, int value) {
  unsigned char b = static_cast<unsigned char>(value);
  if (write(fd, &b, 1) != 1) _exit(99);
}

// The normal line mode: canonical input, echo, CR-to-NL mapping and signal keys.
bool Cooked(const termios& t) {
  return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_iflag & ICRNL) && (t.c_lflag & ISIG);
}

// The mode ConsoleKeyMode(true) must set: no line editing, no echo, and CR kept as CR. ISIG is not
// checked here.
bool KeyMode(const termios& t) {
  return !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO) && !(t.c_iflag & ICRNL);
}

TEST(TerminalKeys, KeyModeReadsKeysAndIsRestoredAtExit) {
  PtyChild child([](int report) {
    pl::ConsoleKeyMode(true);
    Report(report, 'r');
    // Right after key mode is set, a poll with nothing typed returns kKeyNone at once.
    Report(report, pl::ConsolePollKey() == pl::kKeyNone ? 'n' : 'x');
    for (int i = 0; i < 4; ++i) Report(report, pl::ConsoleWaitKey());
    std::exit(0);  // the terminal is put back at exit
  });
  ASSERT_EQ('r', child.Next());
  EXPECT_TRUE(KeyMode(child.Mode()));
  EXPECT_EQ('n', child.Next());
  // A plain key, a carriage return and two escape sequences, which must read as 'q', 13, 80 and
  // 60; CR stays 13 because key mode turns off CR mapping.
  child.Type("q\r\x1b[B\x1bOQ");
  EXPECT_EQ('q', child.Next());
  EXPECT_EQ(13, child.Next());
  EXPECT_EQ(80, child.Next());
  EXPECT_EQ(60, child.Next());
  int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status));
  // Read through the parent's slave after the child has exited, the mode is back to line mode.
  EXPECT_TRUE(Cooked(child.Mode()));
}

TEST(TerminalKeys, WaitReadsCtrlCAsAKey) {
  PtyChild child([](int report) {
    pl::ConsoleKeyMode(true);
    Report(report, 'r');
    Report(report, pl::ConsoleWaitKey());
    Report(report, 'd');
    pause();
  });
  ASSERT_EQ('r', child.Next());
  // Type only once the wait has taken Ctrl-C away from the interrupt.
  for (int i = 0; i < 5000 && (child.Mode().c_lflag & ISIG); ++i) usleep(1000);
  ASSERT_FALSE(child.Mode().c_lflag & ISIG);
  child.Type("\x03");
  EXPECT_EQ(3, child.Next());
  EXPECT_EQ('d', child.Next());
  EXPECT_TRUE(child.Mode().c_lflag & ISIG);  // polling: Ctrl-C interrupts again
  // The child is left in pause, so it is ended with a signal and reaped.
  kill(child.pid(), SIGTERM);
  child.Wait();
}

TEST(TerminalKeys, RestoredWhenASignalEndsTheProgram) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    PtyChild child([](int report) {
      pl::ConsoleKeyMode(true);
      Report(report, 'r');
      // The child pauses until the test's signal arrives, which must end it while the terminal is
      // still restored.
      for (;;) pause();
    });
    ASSERT_EQ('r', child.Next());
    EXPECT_TRUE(KeyMode(child.Mode()));
    kill(child.pid(), sig);
    int status = child.Wait();
    // The child must die from the same signal it was sent, not exit by itself.
    ASSERT_TRUE(WIFSIGNALED(status)) << sig;
    EXPECT_EQ(sig, WTERMSIG(status));
    EXPECT_TRUE(Cooked(child.Mode())) << sig;
  }
}

// Set by the program's own SIGINT handler; volatile sig_atomic_t is the type a handler may write
// and the main code may read.
volatile sig_atomic_t gProgramHandlerRan = 0;

TEST(TerminalKeys, ProgramHandlerInstalledFirstIsChained) {
  PtyChild child([](int report) {
    // The program's handler is installed before ConsoleKeyMode, so SIGINT must reach it instead of
    // ending the program.
    struct sigaction own {};
    own.sa_handler = [](int) { gProgramHandlerRan = 1; };
    sigemptyset(&own.sa_mask);
    sigaction(SIGINT, &own, nullptr);
    pl::ConsoleKeyMode(true);
    Report(report, 'r');
    while (!gProgramHandlerRan) pause();
    termios t{};
    tcgetattr(STDIN_FILENO, &t);
    // A 'k' shows the handler ran and the terminal was back in key mode afterward.
    Report(report, KeyMode(t) ? 'k' : 'c');  // the program went on, in key mode again
    // Turning key mode off returns the terminal to line mode, which the parent checks.
    pl::ConsoleKeyMode(false);
    Report(report, 'e');
    for (;;) pause();
  });
  ASSERT_EQ('r', child.Next());
  kill(child.pid(), SIGINT);
  EXPECT_EQ('k', child.Next());
  EXPECT_EQ('e', child.Next());
  EXPECT_TRUE(Cooked(child.Mode()));
  kill(child.pid(), SIGKILL);
  child.Wait();
}

TEST(TerminalKeys, KeyScriptLeavesTheTerminalAlone) {
  PtyChild child([](int report) {
    // The virtual clock exists only in the child, so the wait jumps that child's clock to 1 s.
    ScopedVirtualClock vc(0.0);
    pl::InstallKeyScript({{1.0, 'k'}});
    pl::ConsoleKeyMode(true);
    Report(report, 'r');
    Report(report, pl::ConsoleWaitKey());
    _exit(0);
  });
  ASSERT_EQ('r', child.Next());
  // With a script installed, key mode leaves the terminal in line mode.
  EXPECT_TRUE(Cooked(child.Mode()));
  child.Type("x");
  // The typed 'x' is not read; the wait returns the script's 'k'.
  EXPECT_EQ('k', child.Next());
  child.Wait();
}

}  // namespace
