// Settings-file selection and loading.
#include "core/wavix_ini_select.h"

#include <cstring>

#include "core/core_internal.h"
#include "core/wavix_ini_parser.h"
#include "core/wavix_ini_writer.h"
#include "core/wavix_message.h"
#include "core/wavix_output.h"
#include "core/wavix_settings.h"
#include "data/kv_utility.h"

int WavixSelectIniFile(const char* name) {
  WavixPathsStruct& p = WavixPaths;
  int result = kWavixIniDefault;
  if (name && name[0] != '\0') {
    if (std::strlen(name) >= sizeof p.IniPath) {
      // Cut to fit, the name would open another file.
      WavixSendMessage(2, 1, 1, "ini file name is longer than %d characters     \n\n   Try again with a shorter name",
                       static_cast<int>(sizeof p.IniPath) - 1);
      result = kWavixIniMissing;
    } else if (KvFileExists(name)) {
      KvStrCopy(p.IniPath, name, sizeof p.IniPath);
      result = kWavixIniNamed;
    } else {
      WavixSendMessage(2, 1, 1, "ini file %s does not exist     \n\n   Try again or run with no ini file", name);
      result = kWavixIniMissing;
    }
  } else {
    KvStrCopy(p.IniPath, kWavixDefaultIniName, sizeof p.IniPath);
    WavixSendMessage(1, 1, 0, "%s\n\n%s\n%s\n", "No ini file       ", "  ... saving settings to default ini file",
                     "  ... running with defaults");
    WavixSaveIniFile(p.IniPath);
  }
  WavixFileNameOfPath(p.IniPath, p.IniBareName);
  return result;
}

int WavixLoadIniFile(const char* name) {
  const wavix::LoadedState before = wavix::KeepLoadedState();
  if (WavixSelectIniFile(name) == kWavixIniMissing) return kWavixLoadFailed;
  if (!WavixReadIniFile(WavixPaths.IniPath)) {
    // The selection's changes go back too (the path, and without a name the
    // defaults it wrote), and the report keeps describing the settings in
    // force.
    wavix::RestoreLoadedState(before);
    return kWavixLoadFailed;
  }
  // The folder is held before its report is written: a recorder refused
  // there leaves the report of the one recording there as it is.
  if (!WavixHoldOutputDirectory()) {
    wavix::RestoreLoadedState(before);
    return kWavixLoadRefused;
  }
  WavixWriteReport();
  return kWavixLoaded;
}
