// Resources of the windowed program, in one table per resource.
#include "apps/tracewin/wavix_resources.h"

#include <string>

namespace {

// Pairs a string id with its text; WavixRegisterStrings hands each pair to the framework's string
// table in table order.
struct StringEntry {
  int id;
  const char* text;
};

// A prompt is "text shown in the status bar while the item is highlighted\n
// short name".
const StringEntry kStrings[] = {
    {kWavixResourceId, "Traceapp"},
    {kIndicatorCoordinates, "Coordinates"},
    {kIndicatorInfo, "Current wavix information"},
    {kIndicatorMainEnd, "Status bar 1 end alignment"},
    {kIndicatorMsgEnd, "Status bar 2 end alignment"},
    {kIdlePromptId, "Ctrl+R to run, + - changes amplitude"},
    {kCmdRun, "Start acquiring data\nRun"},
    {kCmdStop, "Stop acquiring data\nStop"},
    {kCmdExit, "Exit Wavix\nExit"},
    {kCmdOpenIni, "Select Ini file with program settings to use\nSettings"},
    {kCmdEditIni, "Edit Ini file with program settings\nEdit"},
    {kCmdRefreshIni, "Read Ini file + update dialog with new settings\nRefresh"},
    {kCmdClipping, "Toggle if traces clip or can overlap\nClip"},
    {kCmdAutoDc, "Toggle automatically updating DC offset for each buffer\nUpdateDC"},
    {kCmdTriggerLatch, "Toggle digital output trigger latch\nLatch"},
    {kCmdResetDcOffset, "Single one time only reset of DC offset based on next buffer\nResetDC"},
    {kCmdWavixHelp, "Display help text for Wavix\nHelp"},
    {kCmdIniSyntaxHelp, "Display Ini syntax help text\nSyntax"},
    {kCmdAbout, "Display information about Wavix\nAbout"},
};

// One menu item with its accelerators (the text after the tab names them).
struct CommandEntry {
  // Command id that the main window's onCommand receives when the item or one of its accelerators
  // is chosen.
  int id;
  const char* menu;
  const char* text;
  // Passed unchanged into the menu item; Exit, Clipping and Reset DC offset set it.
  bool separatorBefore;
  char ctrlLetter;     // Ctrl+letter, or 0
  int functionKey;     // F1..F24 without Ctrl, or 0
};

// Entries reach WavixMenu in this order, with each menu's items kept together. The text after the
// tab only labels a key: the accelerators actually built come from ctrlLetter and functionKey, so
// the label and these fields must change together.
const CommandEntry kCommands[] = {
    {kCmdRun, "&Program", "&Run\tCtrl+R", false, 'R', 0},
    {kCmdStop, "&Program", "&Stop\tCtrl+S", false, 'S', 0},
    {kCmdExit, "&Program", "E&xit\tCtrl+Q", true, 'Q', 0},
    {kCmdOpenIni, "&Options", "&Open Ini file...\tCtrl+O", false, 'O', 0},
    {kCmdEditIni, "&Options", "&Edit Ini file...\tCtrl+E", false, 'E', 0},
    {kCmdRefreshIni, "&Options", "Refresh Ini file...\tF5", false, 0, 5},
    {kCmdClipping, "&Options", "C&lipping\tCtrl+L", true, 'L', 0},
    {kCmdAutoDc, "&Options", "A&uto DC offset\tCtrl+U", false, 'U', 0},
    {kCmdTriggerLatch, "&Options", "Clear &trigger stay on\tCtrl+T", false, 'T', 0},
    {kCmdResetDcOffset, "&Options", "Reset DC o&ffset\tCtrl+F", true, 'F', 0},
    {kCmdViewStatusBar, "&View", "Status &Bar\tCtrl+B", false, 'B', 0},
    {kCmdWavixHelp, "&Help", "Wavix &Help...\tCtrl+H", false, 'H', 1},
    {kCmdIniSyntaxHelp, "&Help", "Ini s&yntax help...\tCtrl+Y", false, 'Y', 0},
    {kCmdAbout, "&Help", "&About Wavix...", false, 0, 0},
};

}  // namespace

// Adds each entry of kStrings under its id; LoadFrame reads string kWavixResourceId as the
// window's title.
void WavixRegisterStrings() {
  for (const StringEntry& s : kStrings) ui::Strings::add(s.id, s.text);
}

std::vector<ui::MenuItem> WavixMenu() {
  std::vector<ui::MenuItem> menu;
  // Copies the id, menu name, text and separator flag; the key fields are left for
  // WavixAccelerators.
  for (const CommandEntry& c : kCommands) menu.push_back({c.id, c.menu, c.text, c.separatorBefore});
  return menu;
}

// Builds up to two entries per command, one for a Ctrl letter and one for a function key, and
// skips zero fields. Wavix Help yields Ctrl+H and F1, Refresh yields only F5, and About yields
// none.
std::vector<ui::AccelEntry> WavixAccelerators() {
  std::vector<ui::AccelEntry> table;
  for (const CommandEntry& c : kCommands) {
    if (c.ctrlLetter) table.push_back({ui::Accel::ctrlLetter(c.ctrlLetter), c.id});
    if (c.functionKey) table.push_back({ui::Accel::functionKey(c.functionKey), c.id});
  }
  return table;
}
