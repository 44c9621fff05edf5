// The base at work: whole frames of a base of 50 buildings with production running,
// and one placement step (the ray onto the ground, the snap, the overlap test).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/BuildingBuilder.h"
#include "base/BuildingsMain.h"
#include "BaseSetup.h"
#include "TempDataDir.h"
#include "app/Game.h"
#include "core/Main.h"
#include "platform/Camera.h"
#include "platform/Input.h"

namespace {

constexpr float kFrame = 1.0f / 60;

void BM_BaseFrame(benchmark::State& state) {
  TempDataDir dir("kestrune-bench");
  auto game = benchsetup::gameWithBase(dir.path(), static_cast<int>(state.range(0)));
  for (int i = 0; i < 10; ++i) game->step(kFrame);
  for (auto _ : state) game->step(kFrame);
  state.counters["buildings"] = static_cast<double>(BuildingsMain::BM->buildings.size());
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BaseFrame)->Arg(50)->Unit(benchmark::kMicrosecond);

// The per-frame placement step while a finger drags a bought building over the base.
void BM_PlacementStep(benchmark::State& state) {
  TempDataDir dir("kestrune-bench");
  auto game = benchsetup::gameWithBase(dir.path(), 50);
  BuildingsMain& bm = *BuildingsMain::BM;
  bm.buildBuilding("0");
  if (!bm.buildingMove) {
    state.SkipWithError("the purchase was refused");
    return;
  }
  bm.buildingMoveLast = true;
  Camera* camera = Camera::main();
  // Alternate between two spots so every step moves (or refuses) for real.
  const Vec3 spots[] = {{3.2f, 0, 30.7f}, {6.1f, 0, 6.2f}};
  Vec2 screens[2];
  for (int i = 0; i < 2; ++i) {
    const Vec3 p = camera->worldToScreenPoint(spots[i]);
    screens[i] = {p.x, p.y};
  }
  int k = 0;
  for (auto _ : state) {
    Input::setPointer(screens[k ^= 1]);
    bm.lateUpdate(kFrame);
  }
  benchmark::DoNotOptimize(bm.selectBuilding->transform.localPosition());
}
BENCHMARK(BM_PlacementStep)->Unit(benchmark::kMicrosecond);

}  // namespace
