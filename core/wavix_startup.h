// Core start-up, defaults and applying the settings.
//
// The defaults of every setting are laid down here, and applying the settings
// derives everything that follows from them: the true rate, the layout, the
// GPS name, the paths and the buffer sizes. The limits fixed at start-up come
// from the host's screen size.
#pragma once

#include "core/wavix_message.h"  // WavixMessageFunction

// Starts the core; each host calls it once, before any settings are loaded
// (the command-line recorder with 800, 640 and "."; the windowed program with
// its screen work area and current directory). Reads the PC clock as the
// start time, fills WavixLimits from the screen size (a width below 5 is
// taken as 5), puts the run state and the buffer counts at their start values
// (arrays released, device closed, trigger reset), keeps the message function
// (WavixDefaultMessage when null) and lays down the default settings. 1.
int WavixInit(int screenWidth, int screenHeight, const char* workDirectory, WavixMessageFunction fn);

// Fills WavixLimits from the host's screen size and working directory (a
// null or empty directory stores "."). A width below 5 is taken as 5, so that
// the default buffer length is never 0. 1.
int WavixInitLimits(int screenWidth, int screenHeight, const char* workDirectory);

// Lays down the default of every setting (core/wavix_settings.h), clears the
// marks of titles set by a settings file, sets OutputDirectory to "." and
// applies the result. 1.
int WavixDefaultSettings();

// Forces every setting into its range after a settings file has been read,
// replacing each value out of range by its fallback (core/wavix_settings.h);
// then lays down the default titles, trigger flags and column kinds of the
// model the file names for every column and line the file did not set
// itself. An "OutputFileNbuffers" whose data files could pass 2147483647
// bytes takes the default. Never fails: 1.
int WavixValidateSettings();

// TrueSamplingRate := the selectable rate nearest to SamplingRate; layout, GPS
// name (reporting an invalid code), channel indices, paths, IniBareName and
// the derived sizes. 1.
int WavixApplySettings();

// GpsName := the name of GpsModelName; a code without one gets "GPS UNKNOWN"
// and GpsModelName -1, and with report 1 the message "Invalid GPS model,
// please set GpsModelName correctly" (2, 1, 1). 1.
int WavixSetGpsModelName(int report);
