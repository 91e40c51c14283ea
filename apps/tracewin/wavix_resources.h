// Resources of the windowed program: the command and bar ids, the string
// table (application name, pane indicators, idle prompt, menu prompts), and
// the menu and accelerator table of the main window, all laid down in one
// source file so that a menu text, its key and its prompt never drift apart.
#pragma once

#include <vector>

#include "apps/tracewin/ui/strings.h"
#include "apps/tracewin/ui/types.h"

// String 100 is the application name; the menu and the accelerators share
// the id.
inline constexpr int kWavixResourceId = 100;

// Commands.
inline constexpr int kCmdRun = 32771;
inline constexpr int kCmdStop = 32772;
inline constexpr int kCmdExit = 32773;
inline constexpr int kCmdOpenIni = 32781;
inline constexpr int kCmdEditIni = 32782;
inline constexpr int kCmdRefreshIni = 32783;
inline constexpr int kCmdIniSyntaxHelpAlt = 32784;  // no menu item: a second id of the syntax help
inline constexpr int kCmdClipping = 32785;
inline constexpr int kCmdAutoDc = 32786;
inline constexpr int kCmdTriggerLatch = 32787;
inline constexpr int kCmdResetDcOffset = 32788;
inline constexpr int kCmdWavixHelp = 32791;
inline constexpr int kCmdIniSyntaxHelp = 32792;
inline constexpr int kCmdAbout = 32793;
inline constexpr int kCmdViewStatusBar = ui::kStatusBarId;  // 59393, also the main bar's id
// The range of ids whose enabling the main window decides.
inline constexpr int kCmdFirstUpdated = 32771;
inline constexpr int kCmdLastUpdated = 32793;

// Status bars and their indicator panes.
inline constexpr int kMainStatusBarId = ui::kStatusBarId;
inline constexpr int kMsgPaneBarId = 32794;
inline constexpr int kIndicatorCoordinates = 302;
inline constexpr int kIndicatorInfo = 303;
inline constexpr int kIndicatorMainEnd = 304;
inline constexpr int kIndicatorMsgEnd = 305;
inline constexpr int kIdlePromptId = ui::kIdleMessageId;  // 57345

// Registers the program's string table with the framework layer (again: the
// texts are only replaced).
void WavixRegisterStrings();
// The main window's menu, in menu order, and its accelerator table.
std::vector<ui::MenuItem> WavixMenu();
std::vector<ui::AccelEntry> WavixAccelerators();
