// The catalogue's parse at launch: every compiled-in text into the lookup tables.
#include <benchmark/benchmark.h>

#include "army/Ammo.h"
#include "army/Hp.h"
#include "core/Assembling.h"
#include "platform/World.h"

namespace {

// The projectile templates the catalogue sets up; the stock rows need a Main, which
// this leaves out, so resources get no row.
void addProjectileTemplates(World& world) {
  for (const char* type : {"CannonBall", "Arrow", "Rocket"}) {
    GameObject* t = world.createTemplate(type);
    t->addComponent<Hp>();
    t->addComponent<Ammo>();
  }
}

void BM_CatalogueParse(benchmark::State& state) {
  World world;
  addProjectileTemplates(world);
  for (auto _ : state) {
    Assembling catalogue;
    benchmark::DoNotOptimize(Assembling::buildings.size());
  }
}
BENCHMARK(BM_CatalogueParse)->Unit(benchmark::kMicrosecond);

}  // namespace
