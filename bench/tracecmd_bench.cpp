// The recorder end to end: build/bin/tracecmd recording a TARL08 board with a
// Garmin-like receiver at the top rate (9765.625 Hz, 8 channels, about 2 GB of
// data files an hour) under the virtual clock, for 1 and for 24 simulated
// hours, standard output to /dev/null, as a user runs it: a settings file of
// its own (dated files of four buffers, no sample dump), a scripted Enter to
// start and q to end. Each run is a child process, so that its peak resident
// size is its own.
//
// The finished data files are removed as they appear (as at a station that
// ships its files away), so that neither the disk's speed nor its space
// enters the figures: every byte still goes through the kernel into the file,
// and the file being filled stays.
//
// Counters: simulated seconds per wall second (at least 500 wanted), the
// child's CPU time, peak resident KiB, the data bytes and files written, and
// for the 24-hour run its peak over the 1-hour run's (flat = 1 when at most
// 1024 KiB).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// tracecmd of this build: bin/ beside the bench/ folder of this program.
std::string TracecmdPath() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return (self.parent_path().parent_path() / "bin" / "tracecmd").string();
}

// Removes the finished data files below dir; their bytes and number.
void RemoveFinished(const fs::path& dir, std::uint64_t* bytes, std::uint64_t* files) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".dat") continue;
    std::error_code sizeError;
    const std::uintmax_t size = fs::file_size(it->path(), sizeError);
    if (!sizeError && fs::remove(it->path(), sizeError)) {
      *bytes += size;
      ++*files;
    }
  }
}

struct RunResult {
  bool ok = false;
  double wallSeconds = 0;
  double cpuSeconds = 0;
  long peakKiB = 0;
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
};

RunResult Record(int hours) {
  RunResult r;
  std::string scratch = (fs::temp_directory_path() / "tarlok-tracecmd-bench-XXXXXX").string();
  if (!mkdtemp(scratch.data())) return r;
  std::ofstream(scratch + "/bench.ini") << "AtodModelName = TARL08\n"
                                           "GpsModelName = Garmin\n"
                                           "SamplingRate = 9765.625\n"
                                           "OutputFileNaming = YmdHms\n"
                                           "OutputFileNbuffers = 4\n"
                                           "DisplayDataText = Off\n"
                                           "KeypressToRun = On\n";
  const std::string bin = TracecmdPath();
  const std::string keys = "TARLOK_KEYS=0:enter," + std::to_string(hours * 3600) + ":q";
  std::vector<std::string> envStore{"TZ=UTC0", "TARLOK_SIM=model=TARL08,gps=garmin",
                                    "TARLOK_CLOCK=virtual@2021-07-04T12:00:00Z", keys};
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string arg0 = bin, arg1 = "bench.ini";
  char* argv[] = {arg0.data(), arg1.data(), nullptr};

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    dup2(devNull, 1);
    dup2(devNull, 2);
    if (chdir(scratch.c_str()) != 0) _exit(127);
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid || done < 0) break;
    RemoveFinished(scratch, &r.bytes, &r.files);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RemoveFinished(scratch, &r.bytes, &r.files);
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  r.peakKiB = usage.ru_maxrss;
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return r;
}

long gOneHourPeakKiB = 0;

void BM_TracecmdVirtualHours(benchmark::State& state) {
  const int hours = static_cast<int>(state.range(0));
  RunResult r;
  for (auto _ : state) {
    r = Record(hours);
    state.SetIterationTime(r.wallSeconds);
  }
  if (!r.ok) {
    state.SkipWithError("tracecmd did not end with exit code 0 (is build/bin/tracecmd built?)");
    return;
  }
  if (hours == 1) gOneHourPeakKiB = r.peakKiB;
  state.counters["sim_s_per_wall_s"] = hours * 3600.0 / r.wallSeconds;
  state.counters["cpu_s"] = r.cpuSeconds;
  state.counters["peak_KiB"] = static_cast<double>(r.peakKiB);
  state.counters["data_MB"] = static_cast<double>(r.bytes) / 1e6;
  state.counters["files"] = static_cast<double>(r.files);
  if (hours != 1 && gOneHourPeakKiB > 0) {
    const long growth = r.peakKiB - gOneHourPeakKiB;
    state.counters["peak_over_1h_KiB"] = static_cast<double>(growth);
    state.counters["flat"] = growth <= 1024 ? 1 : 0;
  }
}

}  // namespace

BENCHMARK(BM_TracecmdVirtualHours)
    ->Arg(1)
    ->Arg(24)
    ->ArgName("hours")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
