// The cost of one frame of the engine loop.
#include <benchmark/benchmark.h>

#include "platform/World.h"

namespace {

class Spinner : public Component {
 public:
  KESTRUNE_COMPONENT(Spinner)
  float angle = 0;
  void update(float dt) override { angle += 90 * dt; }
};

// N objects, each with one component updated every frame.
void BM_FrameLoop(benchmark::State& state) {
  World world;
  const int n = static_cast<int>(state.range(0));
  GameObject* parent = world.createObject("My");
  for (int i = 0; i < n; ++i) world.createObject(std::to_string(i), parent)->addComponent<Spinner>();
  world.step(1.0f / 60);
  for (auto _ : state) world.step(1.0f / 60);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FrameLoop)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Instantiating and destroying a small tree, as projectiles and warriors do.
void BM_InstantiateDestroy(benchmark::State& state) {
  World world;
  GameObject* tmpl = world.createTemplate("Prefabs/Thing");
  tmpl->addComponent<Spinner>();
  (new GameObject("child"))->setParent(tmpl, false);
  for (auto _ : state) {
    GameObject* copy = world.instantiate(*tmpl);
    world.destroy(copy);
    world.step(1.0f / 60);
  }
}
BENCHMARK(BM_InstantiateDestroy)->Unit(benchmark::kMicrosecond);

}  // namespace
