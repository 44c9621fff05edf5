// The cost of wave fights: the test base with its army against a wave of N enemies, one
// core, 60 frames per simulated second. Reports how many simulated seconds one
// wall-clock second buys ("simPerWall") and the cost of one frame per fighting unit.
//
// BM_WaveLanded puts the whole wave on the field at once, every enemy searching: the
// heaviest load a wave of N can make. BM_WaveRun plays a real wave from the wave button
// (one enemy every 0.03 s) until it is over or the simulated time runs out.
#include <benchmark/benchmark.h>

#include <chrono>

#include "FightSetup.h"

namespace {

using namespace fight_setup;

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
    ->Args({430, 120})  // wave 21, 442 enemies: the largest wave the Detour crowd still walks
    ->Args({1000, 120})
    ->Args({5000, 60})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
