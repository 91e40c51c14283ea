// Settings-file selection and loading: which settings file a recording
// program reads, and the load that reads it and writes the report.
//
// A program started with the name of a settings file reads that file; one
// started without a name first writes the default settings to
// "WavixSetupDefault.ini" in the current directory and reads that, so the user
// always finds a complete, commented file of the settings in force.
#pragma once

// Selection results.
inline constexpr int kWavixIniMissing = 0;  // the named file is missing (or its name too long)
inline constexpr int kWavixIniNamed = 1;    // the named file exists
inline constexpr int kWavixIniDefault = 2;  // no name: the default file was written

// Chooses the settings file and sets IniPath and IniBareName
// (core/wavix_output.h). A name (null or empty: none):
//   exists: IniPath := name; 1.
//   is missing: "ini file %s does not exist ..." with (2, 1, 1); 0, IniPath
//     unchanged.
//   is longer than 255 characters: refused, never cut and opened, with
//     (2, 1, 1); 0, IniPath unchanged.
// No name: the warning "No ini file ... saving settings to default ini file
// ... running with defaults" with (1, 1, 0), then the default settings are
// written to "WavixSetupDefault.ini", which becomes IniPath; 2.
int WavixSelectIniFile(const char* name);

// Load results.
inline constexpr int kWavixLoadFailed = 0;    // the selection gave 0, or the read failed
inline constexpr int kWavixLoaded = 1;        // read, and the report written
inline constexpr int kWavixLoadRefused = -1;  // the output folder is another recorder's

// WavixSelectIniFile, then (unless it gave 0) WavixReadIniFile of IniPath and,
// when the read succeeds, WavixHoldOutputDirectory (core/wavix_output.h) and
// the report; 1 then. 0 when the selection gave 0 or the read failed; -1 when
// the settings name Single in a folder that another recorder holds, after
// that error: the report there is the other recorder's and stays as it is,
// and the host is to end. After a failed or refused load the settings, the
// layout, the paths (IniPath and IniBareName among them) and the derived
// sizes are as they were before the load, and the report is not rewritten.
int WavixLoadIniFile(const char* name);
