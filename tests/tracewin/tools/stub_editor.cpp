// A stand-in text editor for the windowed program's tests. It records how it
// was started, its name and then each argument, every one ended by a NUL
// byte, in the file "<pid>.args" of the folder that TARLOK_STUB_EDITOR_LOG
// names (written whole under another name first, so a reader never sees half
// of it). With TARLOK_STUB_EDITOR_HOLD set it then stays open, as an editor
// with its window would, until it is ended; after a minute it ends by itself,
// so that none outlives a test that failed to end it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* folder = std::getenv("TARLOK_STUB_EDITOR_LOG");
  if (!folder) return 2;
  const std::string name = std::string(folder) + "/" + std::to_string(getpid()) + ".args";
  const std::string partial = name + ".part";
  std::FILE* fp = std::fopen(partial.c_str(), "wb");
  if (!fp) return 2;
  for (int i = 0; i < argc; ++i) std::fwrite(argv[i], 1, std::string(argv[i]).size() + 1, fp);
  if (std::fclose(fp) != 0 || std::rename(partial.c_str(), name.c_str()) != 0) return 2;
  if (std::getenv("TARLOK_STUB_EDITOR_HOLD")) {
    alarm(60);
    for (;;) pause();
  }
  return 0;
}
