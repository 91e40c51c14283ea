// Settings writer and report: the settings written out as a settings file
// that the parser reads back (the default settings file
// "WavixSetupDefault.ini"), and as the report "Wavix.rpt" of the settings in
// force with the sizes they imply, written after every settings load.
//
// In both, each keyword is right-aligned so that the "=" signs line up
// (column 25 in the settings file, 26 in the report), and numbers with a
// fraction are written with six decimals and "." as the decimal point, in
// every locale. A file that cannot be written in full is reported, like one
// that cannot be opened.
#pragma once

#include <cstdio>

inline constexpr const char* kWavixDefaultIniName = "WavixSetupDefault.ini";

// Lays down the defaults (the file always holds them) and writes them to path
// as a settings file, replacing an earlier one, headed by the lines "; FILE: "
// with the path, ";", and two lines asking to copy the file before editing
// it. 1; 0 after "Could not open ini file %s to write settings" or "Could not
// write settings to ini file %s" of the path, with (2, 1, 1).
int WavixSaveIniFile(const char* path);

// Writes the current settings in the settings-file syntax: 1, 0 when a write
// failed (or fp is null).
int WavixWriteSettings(FILE* fp);

// Writes the report of the current settings to ReportPath (core/wavix_output.h)
// after the info line "Generating Wavix.rpt ... \n". When the report cannot be
// opened, "unable to open Wavix.rpt report file", when it cannot be written in
// full "unable to write Wavix.rpt report file", with (2, 1, 1).
void WavixWriteReport();

// A copy of line (at most 255 characters) in a static text that the next call
// overwrites, without the blanks just before a final newline: "abc   \n"
// gives "abc\n", "   \n" gives "\n"; a line without a final newline comes back
// unchanged.
char* WavixTrimLine(const char* line);

// "Off" for 0, "On" for 1, null for any other value.
const char* WavixOnOffName(int v);
