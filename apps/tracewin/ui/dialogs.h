// Dialogs of the framework layer: the message box, the yes/no question, the
// file-open dialog and the information beep. All go through a replaceable
// hook: the standard one shows Qt's modal dialogs; tests install a scripted
// one (ui::testing::ScriptedDialogs) so that no test ever waits on a box.
// TARLOK_DIALOGS=log selects, for black-box tests of a program, a hook that
// writes each box to standard error and answers without waiting
// (dialogsFromEnvironment).
//
// Once a stop is requested (platform/stop.h) no box is shown: showOk returns
// at once, askYesNo answers No and chooseFileToOpen gives nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ui {

// One entry of a file dialog's type list: "Initialization Files (*.ini)" and
// "*.ini". The pattern "*.*" means every file.
struct FileFilter {
  std::string label;
  std::string pattern;
};

class DialogHook {
 public:
  virtual ~DialogHook() = default;
  // A box with the text and an OK button.
  virtual void showOk(const std::string& text) = 0;
  // A question with Yes and No; true for Yes.
  virtual bool askYesNo(const std::string& text) = 0;
  // An existing file chosen by the user, as a full path; nothing when
  // cancelled.
  virtual std::optional<std::string> chooseFileToOpen(const std::vector<FileFilter>& filters) = 0;
  // The system's information sound.
  virtual void beepInfo() = 0;
};

// Installs a hook (null restores the standard one). The caller keeps it
// alive while installed.
void setDialogHook(DialogHook* hook);
DialogHook& dialogHook();

// The hook that writes "BOX: <text>", "ASK: <text>" (answered No), "FILE"
// (cancelled) and "BEEP" lines to standard error, one line each (a line feed
// in a text is written as \n).
DialogHook& loggingDialogs();

// The hook TARLOK_DIALOGS asks for: unset or empty, the standard one; "log",
// the logging one. Any other value is refused, with a message naming the
// setting and the value in *error, and no hook is installed: a misspelt
// "log" must not leave a program that nobody watches waiting on a box.
bool dialogsFromEnvironment(std::string* error);

void showOk(const std::string& text);
bool askYesNo(const std::string& text);
std::optional<std::string> chooseFileToOpen(const std::vector<FileFilter>& filters);
void beepInfo();

}  // namespace ui
