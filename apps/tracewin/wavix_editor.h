// The text editor the windowed program starts on its settings file and on
// its two help texts, and where those help texts are.
//
// An editor is started along the executable search path with an argument
// list, never through a shell: the program, then the file as one argument,
// blanks and quotes included. A file whose name begins with "-" is passed as
// "./-..." so that no editor takes it for an option. The program never waits
// for an editor; it only asks, when it starts the next one in the same slot
// and when it ends, whether the last one still runs.
//
// "EditorName" keeps its written default "notepad.exe", so settings files
// stay the same everywhere. When that default names no program on the search
// path, the file is opened the desktop's way, with xdg-open. Only where
// xdg-open is missing is the editor $VISUAL, else $EDITOR: those are mostly
// editors of a terminal (vi), which would take over the terminal the program
// was started from (or write into its output), so it runs in a terminal
// window of its own, "x-terminal-emulator -e EDITOR FILE", where there is
// one. The log says which was used. $VISUAL and $EDITOR may carry arguments
// after the program ("code --wait"): the value is split at blanks, without
// any shell rules, unless the whole value names a program. Any other
// "EditorName" is one program name (or path), used as it stands.
#pragma once

#include <string>
#include <vector>

inline constexpr const char* kWavixHelpName = "WavixHelp.txt";
inline constexpr const char* kWavixSyntaxHelpName = "WavixHelpIniSyntax.txt";
inline constexpr const char* kWavixDefaultEditor = "notepad.exe";

// The folder the help texts are installed in, fixed when the program is
// built.
const char* WavixHelpDirectory();
// The full path of a help text in that folder.
std::string WavixHelpPath(const char* name);

// The program an editor setting starts, with the arguments that go before the
// file; fallback names what stood in for the default ("xdg-open", "$VISUAL",
// "$EDITOR"), empty when the setting itself is used; terminal names the
// terminal program the editor runs in ("x-terminal-emulator", started with
// "-e" and then the editor's own arguments), empty when it runs by itself.
struct WavixEditorCommand {
  std::string program;
  std::vector<std::string> args;
  std::string fallback;
  std::string terminal;
};
WavixEditorCommand WavixResolveEditor(const char* editorName);

// Starts the editor on file and keeps its process in *slot. When the slot's
// last editor still runs, the box "Ini editor is still running.  Please use
// existing version\nor close it down and try again.\n" is shown and nothing
// starts. An editor that cannot be started sends "Could not open %s with
// editor %s\n(error# %d)" of the file, the program and the error number with
// (1, 1, 0) and leaves the slot empty.
void OpenWithEditor(const char* editor, const char* file, int* slot);
