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
// Each case runs several times (a run's rate varies by up to a quarter from
// one run to the next on a busy machine). Counters of the fastest run and of
// the median one (fastest_..., median_...): the wall time, simulated seconds
// per wall second (at least 500 wanted) and the child's CPU time (user and
// system) beside it; the largest peak resident KiB of the runs, the data
// bytes and files of one run, and for the 24-hour runs their peak over the
// 1-hour runs' (flat = 1 when at most 1024 KiB). The wall time ends when the
// child ends: the removal of finished files runs beside the wait, not in its
// way.
#include <benchmark/benchmark.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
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
  // Finished files are removed every 100 ms beside the wait, which returns
  // the moment the child ends.
  std::mutex mutex;
  std::condition_variable wake;
  bool ended = false;
  std::thread remover([&] {
    std::unique_lock<std::mutex> lock(mutex);
    while (!ended) {
      lock.unlock();
      RemoveFinished(scratch, &r.bytes, &r.files);
      lock.lock();
      wake.wait_for(lock, std::chrono::milliseconds(100), [&] { return ended; });
    }
  });
  int status = 0;
  struct rusage usage {};
  pid_t done = -1;
  while (pid > 0 && (done = wait4(pid, &status, 0, &usage)) < 0 && errno == EINTR) {
  }
  r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  {
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
  }
  wake.notify_one();
  remover.join();
  RemoveFinished(scratch, &r.bytes, &r.files);
  if (done != pid) status = -1;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  r.peakKiB = usage.ru_maxrss;
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return r;
}

long gOneHourPeakKiB = 0;

// The run of median wall time (of an even number, the faster of the two).
const RunResult& MedianRun(std::vector<RunResult>& runs) {
  std::sort(runs.begin(), runs.end(),
            [](const RunResult& a, const RunResult& b) { return a.wallSeconds < b.wallSeconds; });
  return runs[(runs.size() - 1) / 2];
}

void BM_TracecmdVirtualHours(benchmark::State& state) {
  const int hours = static_cast<int>(state.range(0));
  std::vector<RunResult> runs;
  for (auto _ : state) {
    const RunResult r = Record(hours);
    if (!r.ok) {
      state.SkipWithError("tracecmd did not end with exit code 0 (is build/bin/tracecmd built?)");
      return;
    }
    state.SetIterationTime(r.wallSeconds);
    runs.push_back(r);
  }
  if (runs.empty()) return;
  long peakKiB = 0;
  for (const RunResult& r : runs) peakKiB = std::max(peakKiB, r.peakKiB);
  const RunResult& median = MedianRun(runs);
  const RunResult& fastest = runs.front();
  const double simSeconds = hours * 3600.0;
  state.counters["fastest_wall_s"] = fastest.wallSeconds;
  state.counters["fastest_sim_s_per_wall_s"] = simSeconds / fastest.wallSeconds;
  state.counters["fastest_cpu_s"] = fastest.cpuSeconds;
  state.counters["median_wall_s"] = median.wallSeconds;
  state.counters["median_sim_s_per_wall_s"] = simSeconds / median.wallSeconds;
  state.counters["median_cpu_s"] = median.cpuSeconds;
  state.counters["peak_KiB"] = static_cast<double>(peakKiB);
  state.counters["data_MB"] = static_cast<double>(median.bytes) / 1e6;
  state.counters["files"] = static_cast<double>(median.files);
  if (hours == 1) gOneHourPeakKiB = peakKiB;
  if (hours != 1 && gOneHourPeakKiB > 0) {
    const long growth = peakKiB - gOneHourPeakKiB;
    state.counters["peak_over_1h_KiB"] = static_cast<double>(growth);
    state.counters["flat"] = growth <= 1024 ? 1 : 0;
  }
}

// Five runs of an hour, then three of a day (each writes about 47 GB,
// removed as it comes).
const bool gRegistered = [] {
  for (const auto& [hours, runs] : {std::pair{1, 5}, std::pair{24, 3}}) {
    benchmark::RegisterBenchmark("BM_TracecmdVirtualHours", BM_TracecmdVirtualHours)
        ->Arg(hours)
        ->ArgName("hours")
        ->Iterations(runs)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
