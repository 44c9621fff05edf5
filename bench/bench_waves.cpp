// The cost of wave fights: the test base with its army against a wave of N enemies, one
// core, 60 frames per simulated second. Reports how many simulated seconds one
// wall-clock second buys ("simPerWall") and the cost of one frame per fighting unit.
//
// BM_WaveLanded puts the whole wave on the field at once, every enemy searching: the
// heaviest load a wave of N can make. BM_WaveRun plays a real wave from the wave button
// (one enemy every 0.03 s) until it is over or the simulated time runs out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "army/WarriorBuilder.h"
#include "army/WarriorMain.h"
#include "army/Waves.h"
#include "TempDataDir.h"
#include "app/Game.h"

namespace {

constexpr float kDt = 1 / 60.f;
constexpr int kDefendersPerType = 10;

// The test base laid out, its defenders ordered to attack.
std::unique_ptr<Game> defendedBase(const TempDataDir& dir) {
  GameOptions opts;
  opts.dataDir = dir.path();
  opts.test = true;
  opts.clock = 1'700'000'000.0;
  auto game = std::make_unique<Game>(opts);
  for (int i = 0; i < 66; ++i) game->step(kDt);  // the start runs one second after loading
  for (int i = 0; i < kDefendersPerType; ++i)
    for (const char* product : {"3", "4"})
      WarriorBuilder::WB->spawnWarrior(product, {2.0f + static_cast<float>(i), 0, 9}, false, "", {{"false", 1}},
                                       false, Json());
  WarriorMain::WM->atackCheck = true;
  if (!Waves::W || Waves::W->warriorsId.empty()) std::abort();
  return game;
}

size_t fightingUnits() { return WarriorMain::WM->warriorsEnemy.size() + WarriorMain::WM->warriors.size(); }

// n enemies made as the waves make them, spread over the far side of the field (x -28
// to 48, z from 28) as if the spawning had gone on for a while.
void landWave(int n) {
  Waves& waves = *Waves::W;
  WarriorBuilder& builder = *WarriorBuilder::WB;
  const float width = 76;
  const float spacing = std::min(1.2f, std::sqrt(width * 50 / static_cast<float>(n)));
  const int columns = std::max(1, static_cast<int>(width / spacing));
  const float left = 8 - std::min(width, spacing * static_cast<float>(std::min(n, columns))) * 0.5f;
  for (int i = 0; i < n; ++i) {
    const float x = left + static_cast<float>(i % columns) * spacing;
    const float z = 28 + static_cast<float>(i / columns) * spacing;
    const std::string& product = waves.warriorsId[static_cast<size_t>(i) % waves.warriorsId.size()];
    builder.spawnWarrior(product, {x, 0, z}, true, std::to_string(builder.warriorsWaveCount), {{"false", 1}}, false,
                         Json());
    builder.warriorsWaveCount += 1;
  }
  waves.waveEndSpawn = true;  // the wave ends once they are all dead
}

void report(benchmark::State& state, double wall, double frames, size_t units) {
  state.counters["units"] = static_cast<double>(units);
  state.counters["enemiesLeft"] = static_cast<double>(WarriorMain::WM->warriorsEnemy.size());
  state.counters["simPerWall"] = frames * kDt / wall;
  state.counters["usPerUnitFrame"] = wall * 1e6 / frames / static_cast<double>(std::max<size_t>(units, 1));
}

// range(0) enemies on the field against the defended base; each iteration is one frame.
void BM_WaveLanded(benchmark::State& state) {
  TempDataDir dir("kestrune-bench");
  auto game = defendedBase(dir);
  landWave(static_cast<int>(state.range(0)));
  const size_t units = fightingUnits();
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) game->step(kDt);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  report(state, wall, static_cast<double>(state.iterations()), units);
  game.reset();
}
BENCHMARK(BM_WaveLanded)->Arg(10)->Arg(100)->Arg(1000)->Iterations(600)->Unit(benchmark::kMillisecond)->UseRealTime();
// Far slower per frame: a few simulated frames are enough to show the cost.
BENCHMARK(BM_WaveLanded)->Arg(5000)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// A real wave numbered so that it brings about range(0) enemies (n * n + 1), from the
// wave button to its end, at most range(1) simulated seconds. "units" is the most
// fighting units on the field at once; "held" tells whether the base held.
void BM_WaveRun(benchmark::State& state) {
  const int wanted = static_cast<int>(state.range(0));
  const int wave = static_cast<int>(std::lround(std::sqrt(std::max(wanted - 1, 0))));
  const int maxFrames = static_cast<int>(state.range(1)) * 60;
  for (auto _ : state) {
    state.PauseTiming();
    TempDataDir dir("kestrune-bench");
    auto game = defendedBase(dir);
    Waves& waves = *Waves::W;
    waves.changeCountWave(wave);
    waves.waveSet();
    size_t peak = 0;
    int frames = 0;
    state.ResumeTiming();
    const auto begin = std::chrono::steady_clock::now();
    while (frames < maxFrames && (waves.waveStart || waves.waveEndSpawn)) {
      game->step(kDt);
      ++frames;
      peak = std::max(peak, fightingUnits());
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    state.PauseTiming();
    report(state, wall, frames, peak);
    state.counters["wave"] = wave;
    state.counters["simSeconds"] = frames * kDt;
    // 1 when the base held and the wave was won; 0 when the base fell (the game then
    // restarts and clears the field) or the time ran out.
    state.counters["held"] = waves.countWaves == wave + 1 ? 1 : 0;
    game.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WaveRun)
    ->Args({10, 120})
    ->Args({100, 120})
    ->Args({1000, 120})
    ->Args({5000, 60})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
