// The match client applying the opponent's batch: 500 records in one "getAllData", as
// they arrive once a second in a large match.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/Game.h"
#include "army/WarriorMain.h"
#include "base/BuildingsMain.h"
#include "online/Net.h"
#include "platform/World.h"

namespace {

constexpr float kFrame = 1.0f / 60;
constexpr int kRecords = 500;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-bench-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in pattern's own buffer, so pattern holds the
    // real path only after the call succeeds.
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Coordinates travel as text, like the other numbers in these records.
Json at(float x, float z) { return Json{{"x", fltText(x)}, {"y", "0"}, {"z", fltText(z)}}; }

// Rows of 25, one unit apart: record 0 stands at (0, 20) and record 499 at (24, 39), just short of
// the buildings, which begin at z 40.
Json warriorSpawn(int i) {
  return Json{{"id", "3"},
              {"name", "w" + std::to_string(i)},
              {"pos", at(static_cast<float>(i % 25), 20.0f + static_cast<float>(i / 25))},
              {"hp", "100"},
              {"range", "1"},
              {"damage", "10"},
              {"moveSpeed", "2"},
              {"reload", "1"}};
}

// Rows of 25, two units apart, so record 499 lies at (48, 78). With moved set, the same name comes
// with z 0.5 further on and the "position" key added, so the record refers to a copy made earlier.
Json buildingRecord(int i, bool moved) {
  Json r{{"id", "2"},
         {"hp", "800"},
         {"name", "b" + std::to_string(i)},
         {"pos", at(static_cast<float>((i % 25) * 2), 40.0f + static_cast<float>((i / 25) * 2) + (moved ? 0.5f : 0))}};
  if (moved) r["position"] = "true";
  return r;
}

// A game in a running match, with the opponent's copies the batches name.
struct MatchGame {
  // Declared before game so that it is destroyed after it: the folder outlives the Game that was
  // given its path.
  TempDir dir;
  std::unique_ptr<Game> game;
  explicit MatchGame(bool withCopies) {
    GameOptions opts;
    opts.dataDir = dir.path();
    opts.clock = 1'700'000'000.0;
    game = std::make_unique<Game>(opts);
    // 66 frames of 1/60 s, or 1.1 simulated seconds, for the launch.
    for (int i = 0; i < 66; ++i) game->step(kFrame);
    Net::N->inMatch = true;
    if (!withCopies) return;
    Json spawns = Json::array(), buildings = Json::array();
    for (int i = 0; i < kRecords; ++i) spawns.push_back(warriorSpawn(i));
    for (int i = 0; i < kRecords; ++i) buildings.push_back(buildingRecord(i, false));
    Net::N->getAllData(Json{{"data", Json{{"buildingSpawn", buildings}, {"warriorSpawn", spawns}}}});
    // Runs one frame after the spawns, so that its work stays out of the timed loops.
    game->step(kFrame);
  }
};

// The steady state: one positions record naming 500 warriors.
void BM_ApplyBatchPositions(benchmark::State& state) {
  MatchGame match(true);
  Json positions = Json::object();
  // One object keyed by warrior name, sent as the only element of the "warriors" array, whereas
  // spawns are an array of 500 records.
  for (int i = 0; i < kRecords; ++i)
    positions["w" + std::to_string(i)] = Json{
        {"name", "w" + std::to_string(i)}, {"typeTarget", "0"}, {"target", ""}, {"x", "12"}, {"y", "0"}, {"z", "30"}};
  const Json message{{"data", Json{{"warriors", Json::array({positions})}}}};
  // Called ahead of the loop, SkipWithError makes it run zero rounds, so a batch naming absent
  // copies is never timed.
  if (WarriorMain::WM->warriorsEnemy.size() != kRecords) state.SkipWithError("the copies were not made");
  for (auto _ : state) Net::N->getAllData(message);
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ApplyBatchPositions)->Unit(benchmark::kMicrosecond);

// 500 building records moving copies that exist.
void BM_ApplyBatchBuildingMoves(benchmark::State& state) {
  MatchGame match(true);
  Json moves = Json::array();
  for (int i = 0; i < kRecords; ++i) moves.push_back(buildingRecord(i, true));
  const Json message{{"data", Json{{"buildingSpawn", moves}}}};
  if (BuildingsMain::BM->buildingsEnemy.size() != kRecords) state.SkipWithError("the copies were not made");
  // No frame is stepped between rounds, so only applying the batch is timed. The message is the
  // same each round.
  for (auto _ : state) Net::N->getAllData(message);
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ApplyBatchBuildingMoves)->Unit(benchmark::kMicrosecond);

// 500 new warriors at once (the start of a large ready match); each round removes them again.
void BM_ApplyBatchWarriorSpawns(benchmark::State& state) {
  // Starts without the opponent's copies, so that the first round's names are new.
  MatchGame match(false);
  Json spawns = Json::array();
  for (int i = 0; i < kRecords; ++i) spawns.push_back(warriorSpawn(i));
  const Json message{{"data", Json{{"warriorSpawn", spawns}}}};
  for (auto _ : state) {
    Net::N->getAllData(message);
    state.PauseTiming();
    WarriorMain& wm = *WarriorMain::WM;
    for (const auto& [name, ref] : wm.warriorsEnemy)
      if (GameObject* w = ref.get()) World::current().destroy(w);
    // Empties the list so that w0 to w499 are new names again next round; the untimed step then
    // lets the world finish the destruction.
    wm.warriorsEnemy.clear();
    match.game->step(kFrame);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ApplyBatchWarriorSpawns)->Unit(benchmark::kMillisecond);

}  // namespace
