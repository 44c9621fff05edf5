// What a replay costs the game: the state hash taken once a simulated second, with the
// test base and N enemies landed (the hash walks every building and unit), and the
// recorder's own work in a frame without a hash.
#include <benchmark/benchmark.h>

#include "FightSetup.h"
#include "app/Replay.h"
#include "platform/Input.h"

namespace {

using namespace fight_setup;

void BM_StateHash(benchmark::State& state) {
  TempDataDir dir("kestrune-bench");
  auto game = defendedBase(dir);
  landWave(static_cast<int>(state.range(0)));
  game->step(kDt);
  state.counters["units"] = static_cast<double>(fightingUnits());
  for (auto _ : state) benchmark::DoNotOptimize(replay::hashState(*game));
}
BENCHMARK(BM_StateHash)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// A recording frame with the pointer moving every frame, as in the window.
void BM_RecorderFrame(benchmark::State& state) {
  TempDataDir dir("kestrune-bench");
  auto game = defendedBase(dir);
  replay::Recorder recorder(*game);
  float x = 0;
  recorder.beforeFrame(kDt);
  recorder.afterFrame();  // the hash of second 0
  for (auto _ : state) {
    Input::setPointer({x += 1, 300});
    recorder.beforeFrame(kDt);
    recorder.afterFrame();
  }
}
BENCHMARK(BM_RecorderFrame)->Unit(benchmark::kNanosecond);

}  // namespace

namespace {
// The driver's snapshot alone, which the hash is taken over.
void BM_StateSnapshot(benchmark::State& state) {
  TempDataDir dir("kestrune-bench");
  auto game = fight_setup::defendedBase(dir);
  fight_setup::landWave(static_cast<int>(state.range(0)));
  game->step(fight_setup::kDt);
  for (auto _ : state) benchmark::DoNotOptimize(replay::hashedState(*game));
}
BENCHMARK(BM_StateSnapshot)->Arg(1000)->Unit(benchmark::kMillisecond);
}  // namespace
