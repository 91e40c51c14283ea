// The editor the main window starts on the settings file and on the help
// texts (a stand-in that records how it was started), the choice of the
// editor for the written default, the help texts themselves, and an editor
// still open when the program is closed.

#include <signal.h>

#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "apps/tracewin/ui/process.h"
#include "apps/tracewin/wavix_editor.h"
#include "core/wavix_ini_parser.h"
#include "core/wavix_output.h"
#include "tests/tracewin/tracewin_fixture.h"

namespace tracewin_test {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

const char* const kEditorVariables[] = {"PATH", "VISUAL", "EDITOR", "TARLOK_STUB_EDITOR_LOG",
                                        "TARLOK_STUB_EDITOR_HOLD"};

// The program with the stand-in editor: every editor it starts leaves its
// arguments in calls/, and the test ends those still open.
class Editor : public TracewinTest {
 protected:
  void SetUp() override {
    for (const char* name : kEditorVariables)
      if (const char* v = std::getenv(name)) saved_[name] = v;
    TracewinTest::SetUp();
    calls_ = dir.path() + "/calls";
    fs::create_directory(calls_);
    setenv("TARLOK_STUB_EDITOR_LOG", calls_.c_str(), 1);
    unsetenv("TARLOK_STUB_EDITOR_HOLD");
  }

  void TearDown() override {
    for (int pid : started_) {
      if (ui::childState(pid) == ui::ChildState::Running) kill(pid, SIGKILL);
      WaitEnded(pid);
    }
    TracewinTest::TearDown();
    for (const char* name : kEditorVariables) {
      auto it = saved_.find(name);
      if (it == saved_.end()) unsetenv(name);
      else setenv(name, it->second.c_str(), 1);
    }
  }

  // Starts with the stand-in as "EditorName"; hold keeps each editor open.
  bool StartWithStub(bool hold, const std::string& name = "test.ini") {
    if (hold) setenv("TARLOK_STUB_EDITOR_HOLD", "1", 1);
    return StartWithSettings("AllowMultiple = On\nEditorName = \"" TARLOK_STUB_EDITOR "\"\n", name);
  }

  // How the editor of pid was started: its name, then its arguments.
  std::vector<std::string> CallOf(int pid) {
    started_.push_back(pid);
    const std::string path = calls_ + "/" + std::to_string(pid) + ".args";
    for (int i = 0; i < 10000 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> args;
    for (std::string a; std::getline(in, a, '\0');) args.push_back(a);
    return args;
  }

  // Ends an editor as its user would close it.
  void Close(int pid) {
    kill(pid, SIGTERM);
    WaitEnded(pid);
  }

  static void WaitEnded(int pid) {
    for (int i = 0; i < 10000 && ui::childState(pid) == ui::ChildState::Running; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // A folder of programs for the search path, each the stand-in under a name.
  std::string ProgramsNamed(std::initializer_list<const char*> names) {
    const std::string bin = dir.path() + "/bin";
    fs::create_directories(bin);
    for (const char* n : names) fs::create_symlink(TARLOK_STUB_EDITOR, bin + "/" + n);
    return bin;
  }

  std::string calls_;
  std::vector<int> started_;

 private:
  std::map<std::string, std::string> saved_;
};

TEST_F(Editor, EditPassesTheSettingsPathAsOneArgument) {
  // Blanks, quotes and shell characters stay one argument; a name that
  // begins with "-" is not taken for an option.
  const struct {
    const char* name;
    const char* passed;
  } cases[] = {
      {"my settings \"new\"; $(x) *.ini", "my settings \"new\"; $(x) *.ini"},
      {"-v.ini", "./-v.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(StartWithStub(false, c.name));
    CWavixWindow& w = Window();
    ui::testing::press(w, CtrlKey('E'));
    ASSERT_GT(w.iniEditorProcess, 0);
    EXPECT_EQ(CallOf(w.iniEditorProcess), (std::vector<std::string>{TARLOK_STUB_EDITOR, c.passed}));
    EXPECT_EQ(w.helpProcess, 0);
    w.destroy();
    ui::testing::flushDeletes();
    theApp.ExitInstance();
    theApp.cancelQuit();
  }
}

TEST_F(Editor, TheHelpCommandsOpenTheInstalledTextsInTheHelpSlot) {
  ASSERT_TRUE(StartWithStub(false));
  CWavixWindow& w = Window();
  const struct {
    int id;
    const char* text;
  } cases[] = {
      {kCmdWavixHelp, kWavixHelpName},
      {kCmdIniSyntaxHelp, kWavixSyntaxHelpName},
      {kCmdIniSyntaxHelpAlt, kWavixSyntaxHelpName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const int before = w.helpProcess;
    ASSERT_TRUE(ui::testing::command(w, c.id));
    ASSERT_GT(w.helpProcess, 0);
    EXPECT_NE(w.helpProcess, before);  // the ended one was replaced
    EXPECT_EQ(CallOf(w.helpProcess), (std::vector<std::string>{TARLOK_STUB_EDITOR, WavixHelpPath(c.text)}));
    WaitEnded(w.helpProcess);
  }
  EXPECT_EQ(w.iniEditorProcess, 0);
  // F1 is the program help too.
  ui::testing::press(w, FunctionKey(1));
  EXPECT_EQ(CallOf(w.helpProcess).back(), WavixHelpPath(kWavixHelpName));
}

TEST_F(Editor, ASecondEditWhileTheFirstRunsIsRefusedUntilItIsClosed) {
  ASSERT_TRUE(StartWithStub(true));
  CWavixWindow& w = Window();
  ui::testing::press(w, CtrlKey('E'));
  const int first = w.iniEditorProcess;
  ASSERT_EQ(CallOf(first).size(), 2u);
  dialogs.expectOk();
  ui::testing::press(w, CtrlKey('E'));
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(dialogs.shown()[0].text,
            "Ini editor is still running.  Please use existing version\nor close it down and try again.\n");
  EXPECT_EQ(w.iniEditorProcess, first);
  // The help texts have their own slot, which refuses in the same words.
  ui::testing::press(w, CtrlKey('H'));
  const int help = w.helpProcess;
  ASSERT_GT(help, 0);
  CallOf(help);
  dialogs.expectOk();
  ui::testing::press(w, CtrlKey('Y'));
  EXPECT_EQ(dialogs.shown().back().text, dialogs.shown()[0].text);
  EXPECT_EQ(w.helpProcess, help);
  // Closed, the editor makes room for a new one.
  Close(first);
  ui::testing::press(w, CtrlKey('E'));
  EXPECT_NE(w.iniEditorProcess, first);
  EXPECT_EQ(CallOf(w.iniEditorProcess).back(), "test.ini");
  EXPECT_EQ(dialogs.shown().size(), 2u);
}

TEST_F(Editor, AMissingEditorIsReportedWithItsErrorNumberAndTheProgramGoesOn) {
  ASSERT_TRUE(StartWithSettings("AllowMultiple = On\nEditorName = \"tarlok-no-such-editor\"\n"));
  CWavixWindow& w = Window();
  dialogs.expectOk();
  ui::testing::press(w, CtrlKey('E'));
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_THAT(dialogs.shown()[0].text,
              EndsWith(" Warning = Could not open test.ini with editor tarlok-no-such-editor\n(error# 2)\n"));
  EXPECT_EQ(w.iniEditorProcess, 0);
  EXPECT_TRUE(w.isWindow());
  // The program still closes without asking about an editor.
  ui::testing::press(w, CtrlKey('Q'));
  EXPECT_EQ(theApp.MainWindow(), nullptr);
}

TEST_F(Editor, TheWrittenDefaultFallsBackToTheUsersEditor) {
  const struct {
    const char* name;
    std::initializer_list<const char*> programs;  // on the search path
    const char* visual;
    const char* editor;
    std::vector<std::string> started;  // the program's name and arguments before the file
    const char* logged;                // after "Editor notepad.exe is not on the search path: using "
  } cases[] = {
      {"the default exists", {"notepad.exe", "xdg-open"}, "vis", "ed", {"notepad.exe"}, nullptr},
      {"xdg-open first", {"vis", "ed", "xdg-open", "x-terminal-emulator"}, "vis", "ed", {"xdg-open"}, "xdg-open"},
      {"$VISUAL in a terminal window", {"vis", "ed", "x-terminal-emulator"}, "vis", "ed",
       {"x-terminal-emulator", "-e", "vis"}, "$VISUAL (vis) in x-terminal-emulator"},
      {"$VISUAL with arguments", {"vis", "x-terminal-emulator"}, "vis --wait  -n", "ed",
       {"x-terminal-emulator", "-e", "vis", "--wait", "-n"}, "$VISUAL (vis) in x-terminal-emulator"},
      {"$EDITOR next", {"vis", "ed", "x-terminal-emulator"}, "", "ed", {"x-terminal-emulator", "-e", "ed"},
       "$EDITOR (ed) in x-terminal-emulator"},
      {"without a terminal window", {"vis", "ed"}, nullptr, "ed", {"ed"}, "$EDITOR (ed)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(StartWithSettings("AllowMultiple = On\n"));
    ASSERT_STREQ(WavixSettings.EditorName, "notepad.exe");
    const std::string bin = dir.path() + "/bin";
    fs::remove_all(bin);
    setenv("PATH", ProgramsNamed(c.programs).c_str(), 1);
    if (c.visual) setenv("VISUAL", c.visual, 1);
    else unsetenv("VISUAL");
    if (c.editor) setenv("EDITOR", c.editor, 1);
    else unsetenv("EDITOR");
    CWavixWindow& w = Window();
    const std::size_t logBefore = Log().size();
    ui::testing::press(w, CtrlKey('E'));
    ASSERT_GT(w.iniEditorProcess, 0);
    std::vector<std::string> expected = c.started;
    expected.push_back("test.ini");
    EXPECT_EQ(CallOf(w.iniEditorProcess), expected);
    const std::string logged = Log().substr(logBefore);
    if (c.logged) {
      EXPECT_THAT(logged, HasSubstr(std::string(" Message = Editor notepad.exe is not on the search path: using ") +
                                    c.logged + "\n"));
    } else {
      EXPECT_THAT(logged, Not(HasSubstr("search path")));
    }
    WaitEnded(w.iniEditorProcess);
    w.destroy();
    ui::testing::flushDeletes();
    theApp.ExitInstance();
    theApp.cancelQuit();
  }
  // An editor of the user's own choosing is used as it stands, even when
  // it cannot be started.
  unsetenv("VISUAL");
  setenv("EDITOR", "ed", 1);
  EXPECT_EQ(WavixResolveEditor("notepad").program, "notepad");
  EXPECT_EQ(WavixResolveEditor("my editor --x").program, "my editor --x");
  EXPECT_EQ(WavixResolveEditor("NOTEPAD.EXE").fallback, "$EDITOR");
  // With no editor named anywhere xdg-open is still what is tried.
  unsetenv("EDITOR");
  EXPECT_EQ(WavixResolveEditor("notepad.exe").program, "xdg-open");
}

TEST_F(Editor, ExitWithAnEditorStillOpenAsksFirstAndLeavesTheEditorRunning) {
  ASSERT_TRUE(StartWithStub(true));
  CWavixWindow& w = Window();
  ui::testing::press(w, CtrlKey('H'));
  const int help = w.helpProcess;
  ASSERT_EQ(CallOf(help).size(), 2u);
  // No keeps the program open.
  dialogs.expectYesNo(false);
  ui::testing::press(w, CtrlKey('Q'));
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(dialogs.shown()[0].kind, ui::testing::ScriptedDialogs::Kind::YesNo);
  EXPECT_THAT(dialogs.shown()[0].text, HasSubstr("still open"));
  ASSERT_EQ(theApp.MainWindow(), &w);
  EXPECT_THAT(Log(), Not(HasSubstr("Ending Tracewin.")));
  // An editor that has ended is not asked about; one still open once each.
  ui::testing::press(w, CtrlKey('E'));
  const int ini = w.iniEditorProcess;
  ASSERT_EQ(CallOf(ini).size(), 2u);
  Close(ini);
  dialogs.expectYesNo(true);
  ui::testing::clickClose(w);
  EXPECT_EQ(dialogs.shown().size(), 2u);
  EXPECT_EQ(theApp.MainWindow(), nullptr);
  EXPECT_THAT(Log(), EndsWith(" Message = Ending Tracewin.\n"));
  EXPECT_EQ(ui::childState(help), ui::ChildState::Running);
}

TEST_F(Editor, AnEditorWhoseStateCannotBeReadDoesNotHoldTheExit) {
  ASSERT_TRUE(StartWithSettings("AllowMultiple = On\n"));
  CWavixWindow& w = Window();
  w.iniEditorProcess = 1;  // not a child of the program: its state cannot be asked
  dialogs.expectOk();
  ui::testing::press(w, CtrlKey('Q'));
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(dialogs.shown()[0].text, "Editor failed to get exit code\n");
  EXPECT_EQ(theApp.MainWindow(), nullptr);
}

// --- the help texts -------------------------------------------------------------

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A help text as the project keeps it (the build installs these).
std::string HelpText(const char* name) {
  return ReadText(std::string(TARLOK_SOURCE_DIR "/apps/tracewin/help/") + name);
}

std::string Trim(const std::string& s) {
  const std::size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? "" : s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string RegexQuoted(const std::string& s) {
  return std::regex_replace(s, std::regex(R"([.+*?()\[\]{}|^$\\])"), R"(\$&)");
}

TEST_F(Editor, TheProgramHelpNamesEveryMenuItemWithItsKeys) {
  const std::string help = HelpText(kWavixHelpName);
  ASSERT_FALSE(help.empty());
  for (const ui::MenuItem& item : WavixMenu()) {
    std::string label = item.text.substr(0, item.text.find('\t'));
    std::erase(label, '&');
    label = label.substr(0, label.find("..."));
    const std::size_t tab = item.text.find('\t');
    const std::string keys = tab == std::string::npos ? "" : item.text.substr(tab + 1);
    // One line of the menu list holds the item and its keys.
    const std::regex line("\n +" + RegexQuoted(label) + R"((\.\.\.)? +)" + RegexQuoted(keys));
    EXPECT_TRUE(std::regex_search(help, line)) << label << " " << keys;
  }
  EXPECT_THAT(help, HasSubstr("(also F1)"));
}

// One entry of the keyword list: "Keyword = values" at the start of a line,
// then "    Default: value".
struct KeywordEntry {
  std::string keyword;
  bool numbered;               // "Keyword N = ..."
  std::vector<std::string> values;  // the values listed ("On | Off"); none for <...>
  std::string defaultValue;
};

std::vector<KeywordEntry> KeywordEntries(const std::string& help) {
  std::vector<KeywordEntry> entries;
  const std::regex head(R"(^([A-Za-z]+)( N)? = (.*)$)");
  std::istringstream in(help.substr(help.find("\nKEYWORDS\n")));
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (line.rfind("OLDER KEYWORDS", 0) == 0) break;
    if (!std::regex_match(line, m, head)) continue;
    KeywordEntry e{m[1], m[2].matched, {}, {}};
    const std::string form = m[3];
    if (form.find('<') == std::string::npos) {
      std::istringstream alternatives(form);
      for (std::string v; std::getline(alternatives, v, '|');) e.values.push_back(Trim(v));
    }
    std::getline(in, line);
    const std::string tag = "    Default: ";
    if (line.rfind(tag, 0) == 0) e.defaultValue = line.substr(tag.size(), line.find("  (") - tag.size());
    entries.push_back(e);
  }
  return entries;
}

// The keywords and values of the settings file as the program writes it.
std::vector<std::pair<std::string, std::string>> WrittenItems(const std::string& file) {
  std::vector<std::pair<std::string, std::string>> items;
  const std::regex item(R"(([A-Za-z]+)( +[0-9]+)? = ("[^"]*"|[^ ]+))");
  std::istringstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == ';') continue;
    for (std::sregex_iterator it(line.begin(), line.end(), item), end; it != end; ++it)
      items.emplace_back((*it)[1], (*it)[3]);
  }
  return items;
}

TEST_F(Editor, TheSyntaxHelpListsEveryKeywordWithItsValuesAndDefault) {
  ASSERT_TRUE(StartDefault());  // writes the default settings file
  const std::vector<KeywordEntry> entries = KeywordEntries(HelpText(kWavixSyntaxHelpName));
  const auto written = WrittenItems(dir.Read("WavixSetupDefault.ini"));
  ASSERT_GT(written.size(), 40u);

  // The same keywords, in the order of the written file.
  std::vector<std::string> writtenKeywords, helpKeywords;
  for (const auto& [keyword, value] : written)
    if (std::find(writtenKeywords.begin(), writtenKeywords.end(), keyword) == writtenKeywords.end())
      writtenKeywords.push_back(keyword);
  for (const KeywordEntry& e : entries) helpKeywords.push_back(e.keyword);
  EXPECT_EQ(helpKeywords, writtenKeywords);

  std::map<std::string, std::string> defaults;
  for (const auto& [keyword, value] : written) defaults.emplace(keyword, value);  // the first: column 0
  for (const KeywordEntry& e : entries) {
    SCOPED_TRACE(e.keyword);
    // The default as the program writes it (the numbered items name theirs
    // per column in words).
    if (!e.numbered) {
      EXPECT_EQ(e.defaultValue, defaults[e.keyword]);
    }
    // Every value listed, and the default, are read by the settings parser.
    std::vector<std::string> values = e.values;
    if (!e.numbered) values.push_back(e.defaultValue);
    for (const std::string& v : values) {
      std::string item = e.keyword + (e.numbered ? " 0" : "") + " = " + v + "\n";
      if (e.keyword == "Trigger") item = "ChannelTitle 0 = \"x\"  " + item;
      WriteFile("probe.ini", item);
      EXPECT_EQ(WavixReadIniFile("probe.ini"), 1) << item;
    }
  }
  EXPECT_EQ(dialogs.shown().size(), 1u);  // only the start's box: no item was refused
}

TEST_F(Editor, TheBuildPutsTheHelpTextsIntoTheHelpFolder) {
  // A help folder set elsewhere is filled by the install.
  if (fs::weakly_canonical(WavixHelpDirectory()) != fs::weakly_canonical(TARLOK_BIN_DIR "/../share/tracewin"))
    GTEST_SKIP() << "help folder " << WavixHelpDirectory() << " is filled by cmake --install";
  for (const char* name : {kWavixHelpName, kWavixSyntaxHelpName}) {
    SCOPED_TRACE(name);
    const std::string source = HelpText(name);
    ASSERT_FALSE(source.empty());
    EXPECT_EQ(ReadText(WavixHelpPath(name)), source);
  }
}

}  // namespace
}  // namespace tracewin_test
