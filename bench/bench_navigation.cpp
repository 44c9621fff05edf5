// The cost of navigation: a frame of a walking crowd, building the field, and cutting an
// obstacle in and out.
#include <DetourAlloc.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/Navigation.h"
#include "platform/World.h"

namespace {

constexpr float kDt = 1 / 60.f;

// A fixed sequence of points over the part of the field the game uses.
struct Points {
  uint32_t state = 12345;
  float unit() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
  }
  Vec3 next() { return {-20 + 60 * unit(), 0, -20 + 90 * unit()}; }
};

// Buildings of a base on the grid, as obstacles.
void addBase(NavMeshSystem& nav) {
  for (int i = 0; i < 30; ++i)
    nav.addBoxObstacle({static_cast<float>((i % 5) * 4), 0, static_cast<float>((i / 5) * 8)}, {1, 1, 1});
  nav.flushObstacles();
}

// One frame with range(0) agents walking between random points; range(1) is the
// avoidance quality; range(2) 0 keeps every crowd in Detour's, 1 lets crowds over
// largeCrowd (512) be steered by the system itself. Agents that arrive get a new
// destination.
void BM_CrowdWalk(benchmark::State& state) {
  World world;
  NavFieldSettings settings;
  settings.avoidance = static_cast<NavAvoidance>(state.range(1));
  if (state.range(2) == 0) settings.largeCrowd = settings.maxAgents;
  NavMeshSystem& nav = Navigation::install(world, settings);
  addBase(nav);
  Points points;
  std::vector<NavAgent*> agents;
  for (int i = 0; i < state.range(0); ++i) {
    GameObject* o = world.createObject("unit");
    o->transform.setLocalPosition(points.next());
    agents.push_back(o->addComponent<NavAgent>());
  }
  auto retarget = [&] {
    for (NavAgent* a : agents)
      if (!a->hasPath()) a->setDestination(points.next());
  };
  for (int i = 0; i < 60; ++i) {
    retarget();
    world.step(kDt);
  }
  for (auto _ : state) {
    retarget();
    world.step(kDt);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetLabel(nav.steersLargeCrowd()                       ? "own steering"
                 : settings.avoidance == NavAvoidance::None   ? "no avoidance"
                 : settings.avoidance == NavAvoidance::Low    ? "low avoidance"
                 : settings.avoidance == NavAvoidance::Medium ? "medium avoidance"
                                                              : "high avoidance");
}
constexpr int kLow = static_cast<int>(NavAvoidance::Low);
BENCHMARK(BM_CrowdWalk)
    ->Args({100, kLow, 1})
    ->Args({500, kLow, 1})
    ->Args({1000, kLow, 0})
    ->Args({500, static_cast<int>(NavAvoidance::None), 1})
    ->Args({1000, static_cast<int>(NavAvoidance::None), 0})
    ->Args({500, static_cast<int>(NavAvoidance::Medium), 1})
    ->Args({500, static_cast<int>(NavAvoidance::High), 1})
    ->Args({5000, kLow, 0})
    // Large crowds steered by the system itself.
    ->Args({1000, kLow, 1})
    ->Args({5000, kLow, 1})
    ->Unit(benchmark::kMillisecond);

std::atomic<size_t> g_detourBytes{0};
void* countingAlloc(size_t size, dtAllocHint) {
  g_detourBytes += size;
  return std::malloc(size);
}

// Building the field and a crowd of range(0) places at install; reports the memory
// Detour takes (mesh, tile cache, crowd).
void BM_InstallField(benchmark::State& state) {
  NavFieldSettings settings;
  settings.maxAgents = static_cast<int>(state.range(0));
  size_t bytes = 0;
  for (auto _ : state) {
    World world;
    g_detourBytes = 0;
    dtAllocSetCustom(countingAlloc, std::free);
    benchmark::DoNotOptimize(&Navigation::install(world, settings));
    dtAllocSetCustom(nullptr, nullptr);
    bytes = g_detourBytes;
  }
  state.counters["detourMB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_InstallField)->Arg(256)->Arg(2048)->Arg(8192)->Unit(benchmark::kMillisecond);

// Placing a building and taking it away again, tiles rebuilt each time.
void BM_ObstacleInAndOut(benchmark::State& state) {
  World world;
  NavMeshSystem& nav = Navigation::install(world);
  addBase(nav);
  for (auto _ : state) {
    const NavObstacleId id = nav.addBoxObstacle({8, 0, 50}, {2, 1, 2}, 180);
    nav.flushObstacles();
    nav.removeObstacle(id);
    nav.flushObstacles();
  }
}
BENCHMARK(BM_ObstacleInAndOut)->Unit(benchmark::kMicrosecond);

}  // namespace
