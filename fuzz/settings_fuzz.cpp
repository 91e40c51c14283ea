// The settings-file reader and parser on arbitrary files, and the round trip:
// a file the writer writes reads back to the same settings.
//
// Input: the file's bytes, read as a recording program reads its settings
// file, from the defaults. A read gives either settings with no message, or
// exactly one error message with the settings as they were before the read.
// Settings that were read stay as they are when validated again; written
// out, they read back to the same settings (the writer writes the true rate
// for the requested one, and the record dumps always Off) and are written
// byte for byte the same again.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/wavix_ini_parser.h"
#include "core/wavix_ini_reader.h"
#include "core/wavix_ini_writer.h"
#include "core/wavix_message.h"
#include "core/wavix_settings.h"
#include "core/wavix_startup.h"
#include "fuzz/fuzz_input.h"

// The core sends its messages to its host by this name; none matters here.
void WavixHostMessage(int, int, int, const char*) {}

namespace {

int gErrors = 0;
void CountError(const char*) { ++gErrors; }

// A file in memory, read by its path as any settings file is: a file on
// disk would cost the kernel's write-back at every input.
class MemoryFile {
 public:
  explicit MemoryFile(const char* name)
      : fd_(memfd_create(name, 0)), path_("/proc/self/fd/" + std::to_string(fd_)) {
    TARLOK_FUZZ_CHECK(fd_ >= 0);
  }
  const char* Path() const { return path_.c_str(); }
  void Fill(const void* data, std::size_t size) {
    TARLOK_FUZZ_CHECK(ftruncate(fd_, 0) == 0);
    TARLOK_FUZZ_CHECK(pwrite(fd_, data, size, 0) == static_cast<ssize_t>(size));
  }

 private:
  int fd_;
  std::string path_;
};

// The current settings as the writer writes them.
std::string Written() {
  char* bytes = nullptr;
  std::size_t size = 0;
  std::FILE* fp = open_memstream(&bytes, &size);
  TARLOK_FUZZ_CHECK(fp != nullptr);
  TARLOK_FUZZ_CHECK(WavixWriteSettings(fp) == 1);
  std::fclose(fp);
  std::string text(bytes, size);
  std::free(bytes);
  return text;
}

// The settings with what a file cannot carry over taken out: the bytes after
// each text's end, the marks of the items the file gave, the requested rate
// and the record dumps.
WavixSettingsStruct Comparable(const WavixSettingsStruct& s) {
  WavixSettingsStruct c;
  std::memcpy(&c, &s, sizeof c);
  auto text = [](char* out, const char* in, std::size_t size) {
    std::string kept(in, strnlen(in, size));
    std::memset(out, 0, size);
    std::memcpy(out, kept.data(), kept.size());
  };
  text(c.Title, s.Title, sizeof c.Title);
  text(c.AtodDriverName, s.AtodDriverName, sizeof c.AtodDriverName);
  text(c.EditorName, s.EditorName, sizeof c.EditorName);
  text(c.ProgramName, s.ProgramName, sizeof c.ProgramName);
  for (int i = 0; i < kWavixMaxColumns; ++i) text(c.ChannelTitle[i], s.ChannelTitle[i], kWavixTitleSize);
  for (int i = 0; i < kWavixDigitalLines; ++i) text(c.DigitalTitle[i], s.DigitalTitle[i], kWavixTitleSize);
  std::memset(c.ChannelTitleFromFile, 0, sizeof c.ChannelTitleFromFile);
  std::memset(c.ChannelTriggerFromFile, 0, sizeof c.ChannelTriggerFromFile);
  std::memset(c.DigitalTitleFromFile, 0, sizeof c.DigitalTitleFromFile);
  c.SamplingRate = 0;
  c.DisplaySerial = 0;
  c.DisplayEquip = 0;
  return c;
}

bool Same(const WavixSettingsStruct& a, const WavixSettingsStruct& b) {
  const WavixSettingsStruct x = Comparable(a);
  const WavixSettingsStruct y = Comparable(b);
  return std::memcmp(&x, &y, sizeof x) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WavixInitLimits(800, 640, ".");
  IniSetErrorHandler(CountError);
  IniSetWarningHandler(CountError);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile file("settings.ini");
  file.Fill(data, size);
  WavixDefaultSettings();
  WavixSettingsStruct before;
  std::memcpy(&before, &WavixSettings, sizeof before);

  gErrors = 0;
  const int read = WavixReadIniFile(file.Path());
  TARLOK_FUZZ_CHECK(IniFile() == nullptr);
  if (read == 0) {
    TARLOK_FUZZ_CHECK(gErrors == 1);
    TARLOK_FUZZ_CHECK(std::memcmp(&before, &WavixSettings, sizeof before) == 0);
    return 0;
  }
  TARLOK_FUZZ_CHECK(read == 1 && gErrors == 0);

  WavixSettingsStruct first;
  std::memcpy(&first, &WavixSettings, sizeof first);
  WavixValidateSettings();
  TARLOK_FUZZ_CHECK(std::memcmp(&first, &WavixSettings, sizeof first) == 0);

  const std::string written = Written();
  static MemoryFile again("written.ini");
  again.Fill(written.data(), written.size());
  TARLOK_FUZZ_CHECK(WavixReadIniFile(again.Path()) == 1 && gErrors == 0);
  TARLOK_FUZZ_CHECK(Same(first, WavixSettings));
  TARLOK_FUZZ_CHECK(std::fabs(WavixSettings.SamplingRate - first.TrueSamplingRate) < 1e-6);
  TARLOK_FUZZ_CHECK(Written() == written);
  return 0;
}
