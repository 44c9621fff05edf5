// Whole fights: the test base with its 20 defenders against N enemies landed at once on
// the far side, from the landing until the fight is decided (no enemy left, or the base
// fell and the game started afresh) or the frame cap. One core, 60 frames a simulated
// second.
//
// Counters (all per simulated frame, milliseconds, averaged over the frames they name):
//   msFrame           the whole fight
//   searchMs          frames 1-60: the enemies' spheres grow, nothing has met yet
//   marchMs           frames 61-180: the wave walks to the base
//   contactMs         frames 181 to the end: the fighting
//   physicsMs, navMs, updateMs, destroyMs, otherMs   the whole fight split by system
//                     (physics step and events; navigation; components' updates;
//                     end-of-frame destruction; input, timers, late updates, UI)
//   simPerWall        simulated seconds per wall-clock second (20 = twenty times real time)
//   growth            exponent e of msFrame ~ units^e against the previous, smaller size
//   alive             fighting units alive, averaged over the frames (the defenders kill
//                     a similar number in every fight, so a small fight loses a larger share)
//   usUnit            microseconds a frame per unit alive (msFrame / alive)
//   aliveGrowth       exponent e of msFrame ~ alive^e against the previous, smaller size
//   walked            share of the landed enemies that walked 1 m or more from where they
//                     landed within the first four seconds (every unit walks)
//   frames, enemiesLeft, held (1: the wave was beaten and the base stands)
//   trace             a checksum of where every unit stood every half second (below 2^31;
//                     read it whole with --benchmark_format=json): two builds with the
//                     same trace fought the same fight
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "FightSetup.h"
#include "base/BuildingsMain.h"
#include "platform/World.h"

namespace {

using namespace fight_setup;

constexpr int kSearchEnd = 60;
constexpr int kMarchEnd = 180;
constexpr int kWalkEnd = 240;  // the frame by which every enemy should have walked

struct PreviousSize {
  double units = 0;
  double alive = 0;
  double msFrame = 0;
};
PreviousSize g_previous;

// Folds the positions of every unit, in list order, into a running FNV-1a hash.
void traceUnits(uint64_t& hash) {
  const auto fold = [&hash](float v) {
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 4; ++i) hash = (hash ^ ((bits >> (8 * i)) & 0xffu)) * 1099511628211ull;
  };
  for (const auto* list : {&WarriorMain::WM->warriors, &WarriorMain::WM->warriorsEnemy})
    for (const auto& [name, ref] : *list) {
      const Vec3 p = ref->transform.position();
      fold(p.x);
      fold(p.z);
    }
}

void BM_Fight(benchmark::State& state) {
  const int enemies = static_cast<int>(state.range(0));
  const int maxFrames = static_cast<int>(state.range(1));
  for (auto _ : state) {
    state.PauseTiming();
    TempDataDir dir("kestrune-bench");
    auto game = defendedBase(dir);
    Waves& waves = *Waves::W;
    const int wave = waves.countWaves;
    landWave(enemies);
    const double units = static_cast<double>(fightingUnits());
    std::map<std::string, Vec3> landed;
    for (const auto& [name, ref] : WarriorMain::WM->warriorsEnemy) landed[name] = ref->transform.position();
    std::set<std::string> walked;
    FrameTimes phases[3];
    int frames = 0;
    double aliveFrames = 0;
    uint64_t trace = 14695981039346656037ull;
    state.ResumeTiming();
    while (frames < maxFrames && !WarriorMain::WM->warriorsEnemy.empty()) {
      const int phase = frames < kSearchEnd ? 0 : (frames < kMarchEnd ? 1 : 2);
      game->world().setFrameTimes(&phases[phase]);
      game->step(kDt);
      ++frames;
      aliveFrames += static_cast<double>(fightingUnits());  // outside the frame times
      if (frames % 30 == 0) traceUnits(trace);
      if (frames <= kWalkEnd && frames % 30 == 0)
        for (const auto& [name, ref] : WarriorMain::WM->warriorsEnemy) {
          const Vec3 a = landed[name], b = ref->transform.position();
          if (std::hypot(b.x - a.x, b.z - a.z) >= 1.0f) walked.insert(name);
        }
    }
    game->world().setFrameTimes(nullptr);
    state.PauseTiming();

    FrameTimes all;
    for (const FrameTimes& p : phases)
      for (auto part : {&FrameTimes::network, &FrameTimes::input, &FrameTimes::physics, &FrameTimes::updates,
                        &FrameTimes::postUpdate, &FrameTimes::timers, &FrameTimes::late, &FrameTimes::destruction})
        all.*part += p.*part;
    const double wall = all.total();
    const auto perFrame = [](double seconds, int count) { return count > 0 ? seconds * 1e3 / count : 0.0; };
    const int phaseFrames[3] = {std::min(frames, kSearchEnd),
                                std::clamp(frames - kSearchEnd, 0, kMarchEnd - kSearchEnd),
                                std::max(frames - kMarchEnd, 0)};
    const double msFrame = perFrame(wall, frames);
    state.counters["units"] = units;
    state.counters["frames"] = frames;
    state.counters["msFrame"] = msFrame;
    state.counters["searchMs"] = perFrame(phases[0].total(), phaseFrames[0]);
    state.counters["marchMs"] = perFrame(phases[1].total(), phaseFrames[1]);
    state.counters["contactMs"] = perFrame(phases[2].total(), phaseFrames[2]);
    state.counters["physicsMs"] = perFrame(all.physics, frames);
    state.counters["navMs"] = perFrame(all.postUpdate, frames);
    state.counters["updateMs"] = perFrame(all.updates, frames);
    state.counters["destroyMs"] = perFrame(all.destruction, frames);
    state.counters["otherMs"] = perFrame(all.network + all.input + all.timers + all.late, frames);
    state.counters["simPerWall"] = wall > 0 ? frames * kDt / wall : 0;
    state.counters["walked"] =
        landed.empty() ? 0 : static_cast<double>(walked.size()) / static_cast<double>(landed.size());
    state.counters["enemiesLeft"] = static_cast<double>(WarriorMain::WM->warriorsEnemy.size());
    state.counters["held"] =
        waves.countWaves == wave + 1 && BuildingsMain::BM && !BuildingsMain::BM->buildings.empty() ? 1 : 0;
    const double alive = frames > 0 ? aliveFrames / frames : 0;
    state.counters["alive"] = alive;
    state.counters["trace"] = static_cast<double>(trace & 0x7fffffffu);
    state.counters["usUnit"] = alive > 0 ? msFrame * 1e3 / alive : 0;
    if (g_previous.units > 0 && g_previous.units < units && g_previous.msFrame > 0) {
      state.counters["growth"] = std::log(msFrame / g_previous.msFrame) / std::log(units / g_previous.units);
      if (g_previous.alive > 0 && g_previous.alive < alive)
        state.counters["aliveGrowth"] = std::log(msFrame / g_previous.msFrame) / std::log(alive / g_previous.alive);
    }
    g_previous = {units, alive, msFrame};
    game.reset();
    state.ResumeTiming();
  }
}
// Fights of 100 to 10,000 enemies; the cap (in frames) only stops a fight that never ends.
BENCHMARK(BM_Fight)
    ->Args({100, 60 * 120})
    ->Args({1000, 60 * 120})
    ->Args({2000, 60 * 120})
    ->Args({5000, 60 * 120})
    ->Args({10000, 60 * 120})
    ->Args({5000, 600})  // the first ten seconds only: the old code takes too long for a whole fight
    ->Args({1000, 300})  // the first five seconds, for instruction counts under callgrind
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
