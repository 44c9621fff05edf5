// The cost of the physics step and of queries in a battle-sized scene: many static
// building boxes, many units carrying moving trigger spheres.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/Physics.h"
#include "platform/World.h"

namespace {

// Static boxes on a grid of 2-unit cells, 1.6 units wide.
void addBuildings(World& world, int count) {
  GameObject* parent = world.createObject("My");
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  for (int i = 0; i < count; ++i) {
    GameObject* b = world.createObject(std::to_string(i), parent);
    b->transform.setLocalPosition({static_cast<float>(i % side) * 2, 0, static_cast<float>(i / side) * 2});
    b->addComponent<BoxCollider>()->size = {1.6f, 2, 1.6f};
  }
}

struct Mover {
  GameObject* obj;
  Vec3 center;
  float phase;
};

// Units with a kinematic body and a trigger sphere of radius 0.5 up to maxRadius,
// circling over the buildings.
std::vector<Mover> addUnits(World& world, int count, float extent, int maxRadius) {
  GameObject* parent = world.createObject("Enemy");
  std::vector<Mover> units;
  for (int i = 0; i < count; ++i) {
    GameObject* u = world.createObject(std::to_string(i), parent);
    Vec3 c{std::fmod(i * 7.31f, extent), 0.5f, std::fmod(i * 3.17f, extent)};
    u->transform.setLocalPosition(c);
    u->addComponent<Rigidbody>()->isKinematic = true;
    auto* s = u->addComponent<SphereCollider>();
    s->isTrigger = true;
    s->radius = 0.5f + static_cast<float>(i % maxRadius);
    units.push_back({u, c, static_cast<float>(i)});
  }
  return units;
}

void moveUnits(std::vector<Mover>& units, float t) {
  for (Mover& m : units) {
    float a = m.phase + t;
    m.obj->transform.setLocalPosition(m.center + Vec3{std::cos(a), 0, std::sin(a)} * 3.0f);
  }
}

// Counts the trigger events so that the work cannot be skipped.
class EventCounter : public Component {
 public:
  KESTRUNE_COMPONENT(EventCounter)
  static inline long events = 0;
  void onTriggerEnter(Collider&) override { ++events; }
  void onTriggerExit(Collider&) override { ++events; }
};

void BM_PhysicsStepMovingTriggers(benchmark::State& state) {
  World world;
  Physics::install(world);
  const int boxes = static_cast<int>(state.range(0)), spheres = static_cast<int>(state.range(1));
  addBuildings(world, boxes);
  float extent = std::ceil(std::sqrt(static_cast<float>(boxes))) * 2;
  auto units = addUnits(world, spheres, extent, static_cast<int>(state.range(2)));
  for (Mover& m : units) m.obj->addComponent<EventCounter>();
  float t = 0;
  for (int i = 0; i < 10; ++i) {
    moveUnits(units, t += 1.0f / 60);
    world.step(1.0f / 60);
  }
  EventCounter::events = 0;
  for (auto _ : state) {
    moveUnits(units, t += 1.0f / 60);
    world.step(1.0f / 60);
  }
  state.counters["events/frame"] =
      benchmark::Counter(static_cast<double>(EventCounter::events) / static_cast<double>(state.iterations()));
}
// Radius 0.5 spheres (units' bodies), then search spheres of up to 4.5 that overlap
// some fifteen buildings each.
BENCHMARK(BM_PhysicsStepMovingTriggers)
    ->ArgNames({"boxes", "spheres", "radii"})
    ->Args({2000, 1000, 1})
    ->Args({2000, 1000, 5})
    ->Args({10000, 1000, 1})
    ->Unit(benchmark::kMillisecond);

// A splash query in the same scene; each query first brings colliders up to date.
void BM_PhysicsOverlapSphere(benchmark::State& state) {
  World world;
  Physics::install(world);
  addBuildings(world, 2000);
  auto units = addUnits(world, 1000, 90, 5);
  world.step(1.0f / 60);
  std::vector<Collider*> hits;
  size_t found = 0;
  float x = 0;
  for (auto _ : state) {
    x = std::fmod(x + 1.7f, 90.0f);
    found += Physics::overlapSphere({x, 0, 45}, 3, hits);
  }
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_PhysicsOverlapSphere)->Unit(benchmark::kMicrosecond);

// Units at rest on the ground with dynamic bodies: sleeping bodies should cost little.
void BM_PhysicsStepRestingBodies(benchmark::State& state) {
  World world;
  Physics::install(world);
  GameObject* ground = world.createObject("Plane");
  ground->transform.setLocalPosition({50, -0.5f, 50});
  ground->addComponent<BoxCollider>()->size = {200, 1, 200};
  for (int i = 0; i < 1000; ++i) {
    GameObject* u = world.createObject(std::to_string(i));
    u->transform.setLocalPosition({static_cast<float>(i % 32) * 3, 0.5f, static_cast<float>(i / 32) * 3});
    u->addComponent<Rigidbody>()->freezeRotation = true;
    auto* cap = u->addComponent<CapsuleCollider>();
    cap->radius = 0.4f;
    cap->height = 1;
  }
  for (int i = 0; i < 300; ++i) world.step(1.0f / 60);
  for (auto _ : state) world.step(1.0f / 60);
}
BENCHMARK(BM_PhysicsStepRestingBodies)->Unit(benchmark::kMillisecond);

// A wave walking as the fights' units do (kinematic capsules, 1.2 apart, all moving
// each frame) while a few shells fly through it and bounce off the ground: the walkers
// stay outside Bullet's world except near a shell.
void BM_PhysicsStepWalkingUnits(benchmark::State& state) {
  World world;
  Physics::install(world);
  GameObject* ground = world.createObject("Plane");
  const int count = static_cast<int>(state.range(0)), shells = static_cast<int>(state.range(1));
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  const float extent = static_cast<float>(side) * 1.2f;
  ground->transform.setLocalPosition({extent / 2, -0.5f, extent / 2});
  ground->addComponent<BoxCollider>()->size = {extent + 20, 1, extent + 20};
  GameObject* wave = world.createObject("Enemy");
  std::vector<GameObject*> walkers;
  for (int i = 0; i < count; ++i) {
    GameObject* u = world.createObject(std::to_string(i), wave);
    u->transform.setLocalPosition({static_cast<float>(i % side) * 1.2f, 1, static_cast<float>(i / side) * 1.2f});
    auto* cap = u->addComponent<CapsuleCollider>();
    cap->radius = 0.4f;
    cap->height = 2;
    auto* rb = u->addComponent<Rigidbody>();
    rb->isKinematic = true;
    rb->freezeRotation = true;
    walkers.push_back(u);
  }
  std::vector<Rigidbody*> balls;
  for (int i = 0; i < shells; ++i) {
    GameObject* b = world.createObject("shell" + std::to_string(i));
    b->addComponent<SphereCollider>()->radius = 0.25f;
    balls.push_back(b->addComponent<Rigidbody>());
  }
  int frame = 0;
  auto step = [&] {
    ++frame;
    for (GameObject* u : walkers) u->transform.setLocalPosition(u->transform.localPosition() + Vec3{0, 0, 0.05f});
    // Every two seconds each shell is thrown again over a part of the wave.
    for (int i = 0; i < shells; ++i)
      if ((frame + i * 7) % 120 == 0) {
        balls[i]->transform().setLocalPosition({std::fmod(i * 13.7f, extent), 6, std::fmod(i * 5.3f, extent)});
        balls[i]->velocity = {0, 2, 3};
      }
    world.step(1.0f / 60);
  };
  for (int i = 0; i < 120; ++i) step();
  for (auto _ : state) step();
}
BENCHMARK(BM_PhysicsStepWalkingUnits)
    ->ArgNames({"walkers", "shells"})
    ->Args({1000, 20})
    ->Args({5000, 20})
    ->Unit(benchmark::kMillisecond);

}  // namespace
