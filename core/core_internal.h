// Internals shared by the acquisition core's source files: what a settings
// load changes, kept so that a load that fails can put it back.
#pragma once

#include "core/wavix_output.h"
#include "core/wavix_settings.h"

namespace wavix {

// Everything loading a settings file changes: the settings, the layout and
// the paths (the settings file's own among them); the sizes that follow from
// them are computed again when it is put back. A load that fails puts it all
// back, so that a program that goes on after the error runs on the settings
// it had, never on a mixture of the failed file's and the previous ones.
struct LoadedState {
  WavixSettingsStruct settings;
  WavixLayoutStruct layout;
  WavixPathsStruct paths;
};

LoadedState KeepLoadedState();
void RestoreLoadedState(const LoadedState& kept);

}  // namespace wavix
