// The editor for the settings file and the help texts.
#include "apps/tracewin/wavix_editor.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "apps/tracewin/ui/dialogs.h"
#include "apps/tracewin/ui/process.h"
#include "apps/tracewin/wavix_app.h"
#include "core/wavix_ini_parser.h"
#include "core/wavix_message.h"

#ifndef TARLOK_HELP_DIR
#error "TARLOK_HELP_DIR names the folder of the help texts"
#endif

namespace {

namespace fs = std::filesystem;

// The search path when PATH is unset, as the C library takes it.
constexpr const char* kDefaultSearchPath = "/bin:/usr/bin";
// The desktop's opener of a file, and the name under which the desktop's
// terminal emulator runs, in a window of its own, the program given after
// "-e".
constexpr const char* kDesktopOpener = "xdg-open";
constexpr const char* kTerminal = "x-terminal-emulator";

bool IsProgramFile(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec || !fs::is_regular_file(st)) return false;
  const fs::perms exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  return (st.permissions() & exec) != fs::perms::none;
}

// Whether name would start a program: a path is taken as it stands, a bare
// name is looked up along PATH (an empty entry is the current folder).
bool ProgramExists(const std::string& name) {
  if (name.empty()) return false;
  if (name.find('/') != std::string::npos) return IsProgramFile(name);
  const char* env = std::getenv("PATH");
  const std::string_view path = env ? env : kDefaultSearchPath;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view dir = path.substr(start, end - start);
    if (IsProgramFile(fs::path(dir.empty() ? std::string_view(".") : dir) / name)) return true;
    start = end + 1;
  }
  return false;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t first = text.find_first_not_of(" \t", i);
    if (first == std::string::npos) break;
    std::size_t last = text.find_first_of(" \t", first);
    if (last == std::string::npos) last = text.size();
    words.push_back(text.substr(first, last - first));
    i = last;
  }
  return words;
}

// The command an editor variable gives: the whole value when it names a
// program, else its words.
bool FromVariable(const char* name, WavixEditorCommand* out) {
  const char* value = std::getenv(name);
  if (!value || Words(value).empty()) return false;
  out->fallback = std::string("$") + name;
  if (ProgramExists(value)) {
    out->program = value;
    return true;
  }
  std::vector<std::string> words = Words(value);
  out->program = words.front();
  out->args.assign(words.begin() + 1, words.end());
  return true;
}

}  // namespace

const char* WavixHelpDirectory() { return TARLOK_HELP_DIR; }

std::string WavixHelpPath(const char* name) {
  std::string path = WavixHelpDirectory();
  if (!path.empty() && path.back() != '/') path += '/';
  return path + (name ? name : "");
}

WavixEditorCommand WavixResolveEditor(const char* editorName) {
  WavixEditorCommand out;
  out.program = editorName ? editorName : "";
  if (!WavixNameEquals(out.program.c_str(), kWavixDefaultEditor) || ProgramExists(out.program)) return out;
  if (!ProgramExists(kDesktopOpener) && (FromVariable("VISUAL", &out) || FromVariable("EDITOR", &out))) {
    if (ProgramExists(kTerminal)) out.terminal = kTerminal;
    return out;
  }
  // Also without xdg-open when no variable names an editor: its failure to
  // start then says what is missing.
  out.program = kDesktopOpener;
  out.fallback = kDesktopOpener;
  return out;
}

void OpenWithEditor(const char* editor, const char* file, int* slot) {
  if (slot && *slot != 0 && ui::childState(*slot) == ui::ChildState::Running) {
    ui::showOk("Ini editor is still running.  Please use existing version\nor close it down and try again.\n");
    return;
  }
  if (slot && *slot != 0) {
    ui::releaseChild(*slot);
    *slot = 0;
  }
  const std::string path = file ? file : "";
  const WavixEditorCommand command = WavixResolveEditor(editor);
  if (!command.fallback.empty()) {
    std::string line = std::string("Editor ") + (editor ? editor : "") + " is not on the search path: using ";
    line += command.fallback == kDesktopOpener ? command.fallback : command.fallback + " (" + command.program + ")";
    if (!command.terminal.empty()) line += " in " + command.terminal;
    WavixHostMessage(0, 0, 0, line.c_str());
  }
  // In a terminal window: the terminal, then the editor as its command.
  const std::string& program = command.terminal.empty() ? command.program : command.terminal;
  std::vector<std::string> args;
  if (!command.terminal.empty()) args = {"-e", command.program};
  args.insert(args.end(), command.args.begin(), command.args.end());
  // An editor must not read the file's name as an option.
  args.push_back(!path.empty() && path.front() == '-' ? "./" + path : path);
  const ui::Spawned started = ui::spawnNoWait(program, args);
  if (started.error != 0 || started.pid <= 0) {
    std::snprintf(theApp.msgBuf, sizeof theApp.msgBuf, "Could not open %s with editor %s\n(error# %d)", path.c_str(),
                  program.c_str(), started.error);
    WavixHostMessage(1, 1, 0, theApp.msgBuf);
    return;
  }
  if (slot) *slot = started.pid;
}
