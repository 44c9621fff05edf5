// The frame a save lands on, on a big base (60 buildings, 100 warriors): the autosave
// is due on a frame, which is timed whole, as are the frames right after it. Alone, and
// with a neighbour process that writes to the same disk and syncs it in a loop. The
// store is a real file on the disk the game runs from (not a memory file system).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BaseSetup.h"
#include "TempDataDir.h"
#include "app/Game.h"
#include "army/WarriorBuilder.h"
#include "army/WarriorMain.h"
#include "base/BuildingBuilder.h"
#include "base/BuildingsMain.h"
#include "core/Assembling.h"
#include "platform/PlayerPrefs.h"
#include "save/DataSave.h"

namespace {

constexpr float kFrame = 1.0f / 60;
constexpr int kBuildings = 60;
constexpr int kWarriors = 100;
constexpr int kFramesAfter = 3;  // timed after each save: the writer works meanwhile

// The data folder on the disk of the working folder: /tmp may be a memory file system,
// where a sync costs nothing.
std::string benchFolderPrefix() { return (std::filesystem::current_path() / "kestrune-bench-save").string(); }

class DiskFolder {
 public:
  DiskFolder() {
    std::string pattern = benchFolderPrefix() + "-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~DiskFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::unique_ptr<Game> bigBase(const std::filesystem::path& dir) {
  auto game = benchsetup::gameWithBase(dir, kBuildings);
  for (int i = 0; i < kWarriors; ++i)
    WarriorBuilder::WB->spawnWarrior(i % 2 ? "3" : "4",
                                     {-6.0f - static_cast<float>(i % 10), 0, 4.0f + static_cast<float>(i / 10)},
                                     WarriorBuilder::kOwnSide, "", {{"false", 1}}, WarriorBuilder::kFromType, Json());
  for (int i = 0; i < 30; ++i) game->step(kFrame);
  return game;
}

// A process that writes 8 MiB to a file beside the store and syncs it, over and over,
// until it is stopped (or after five minutes, whatever happens to the bench).
pid_t startDiskNeighbour(const std::filesystem::path& file) {
  std::vector<char> block(8 << 20, 'n');
  const pid_t child = ::fork();
  if (child != 0) return child;
  ::alarm(300);
  // Off the cores the bench is pinned to, when it is: a neighbour, not a rival for them.
  cpu_set_t mine, others;
  CPU_ZERO(&others);
  if (::sched_getaffinity(0, sizeof mine, &mine) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (!CPU_ISSET(cpu, &mine) && cpu < static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN))) CPU_SET(cpu, &others);
    if (CPU_COUNT(&others) > 0) ::sched_setaffinity(0, sizeof others, &others);
  }
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) ::_exit(1);
  for (;;) {
    for (size_t done = 0; done < block.size();) {
      const ssize_t n = ::pwrite(fd, block.data() + done, block.size() - done, static_cast<off_t>(done));
      if (n <= 0) ::_exit(1);
      done += static_cast<size_t>(n);
    }
    ::fdatasync(fd);
  }
}

double percentile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t rank = static_cast<size_t>(std::ceil(q * static_cast<double>(values.size())));
  return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Arguments: saves, neighbour (0 or 1).
void BM_SaveFrame(benchmark::State& state) {
  const int saves = static_cast<int>(state.range(0));
  const bool neighbour = state.range(1) != 0;
  DiskFolder dir;
  const pid_t writer = neighbour ? startDiskNeighbour(dir.path() / "neighbour.bin") : -1;
  auto game = bigBase(dir.path() / "data");
  DataSave& ds = *DataSave::DS;
  std::vector<double> saveFrames, framesAfter, landed;
  for (auto _ : state) {
    for (int i = 0; i < saves; ++i) {
      // Each save starts with the last one in the file, as every 5 seconds in play.
      auto start = std::chrono::steady_clock::now();
      PlayerPrefs::save();
      landed.push_back(msSince(start));
      game->step(kFrame);
      ds.time = 0;  // due on the next frame
      start = std::chrono::steady_clock::now();
      game->step(kFrame);
      saveFrames.push_back(msSince(start));
      for (int k = 0; k < kFramesAfter; ++k) {
        start = std::chrono::steady_clock::now();
        game->step(kFrame);
        framesAfter.push_back(msSince(start));
      }
    }
  }
  if (writer > 0) {
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
  }
  state.counters["buildings"] = static_cast<double>(BuildingsMain::BM->buildings.size());
  state.counters["warriors"] = static_cast<double>(WarriorMain::WM->warriors.size());
  state.counters["saveP50"] = percentile(saveFrames, 0.50);
  state.counters["saveP99"] = percentile(saveFrames, 0.99);
  state.counters["saveP999"] = percentile(saveFrames, 0.999);
  state.counters["saveMax"] = percentile(saveFrames, 1.0);
  state.counters["afterP50"] = percentile(framesAfter, 0.50);
  state.counters["afterP999"] = percentile(framesAfter, 0.999);
  // Waiting for the last save to be in the file, off the frames (0 when it was on one).
  state.counters["landP50"] = percentile(landed, 0.50);
  state.counters["landP99"] = percentile(landed, 0.99);
}
BENCHMARK(BM_SaveFrame)->Args({1000, 0})->Args({1000, 1})->Iterations(1)->Unit(benchmark::kMillisecond);

// What a save does on the frame, part by part, on the same base. Argument: the part
// (0 buildings, 1 warriors, 2 stock, 3 warrior types, 4 the whole save()).
void BM_SavePart(benchmark::State& state) {
  DiskFolder dir;
  auto game = bigBase(dir.path() / "data");
  DataSave& ds = *DataSave::DS;
  size_t bytes = 0;
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0: bytes = ds.buildingsSerialization().size(); break;
      case 1: bytes = ds.warriorsSerialization().size(); break;
      case 2: bytes = ds.productsSerialization().size(); break;
      case 3: bytes = writeJson(Assembling::warriorJson).size(); break;
      default:
        ds.save();
        state.PauseTiming();
        PlayerPrefs::save();
        state.ResumeTiming();
    }
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SavePart)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace
