// Large fights against the test base: one seed gives one fight, and every unit of a
// wave far larger than the navigation crowd's first size walks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "FightSetup.h"
#include "app/Game.h"
#include "army/Hp.h"
#include "army/WarriorBuilder.h"
#include "army/WarriorMain.h"
#include "army/Waves.h"
#include "base/BuildingsMain.h"
#include "core/GameFixture.h"
#include "platform/Prefs.h"
#include "ui/Training.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// The test base with 20 defenders ordered to attack, on a data folder of its own.
class Field {
 public:
  explicit Field(uint64_t seed) {
    {
      Prefs store(dir_.path() / "prefs.sqlite");
      store.setInt(Training::kUpgradeKey, 1);
      store.setInt(Training::kIdKey, Training::kFinished);
    }
    GameOptions opts;
    opts.dataDir = dir_.path();
    opts.test = true;
    opts.seed = seed;
    opts.clock = 1'700'000'000.0;
    game_ = std::make_unique<Game>(opts);
    step(66);  // the test base is laid out one second after loading
    fight_setup::orderDefenders();
  }

  void step(int frames = 1) {
    for (int i = 0; i < frames; ++i) game_->step(kFrame);
  }

  // n wave enemies spread in rows over the far side of the field.
  void landWave(int n) { fight_setup::landWave(n); }

 private:
  TempDataDir dir_;
  std::unique_ptr<Game> game_;
};

// Everything a fight leaves behind: the frame it ended on, the wave number, and every
// unit and building still standing with its place and hit points.
std::string outcome(int frames) {
  std::ostringstream out;
  out.precision(9);
  out << "frames " << frames << " wave " << Waves::W->countWaves << "\n";
  for (const auto* list : {&WarriorMain::WM->warriors, &WarriorMain::WM->warriorsEnemy})
    for (const auto& [name, ref] : *list)
      if (const GameObject* unit = ref.get()) {
        const Vec3 p = unit->transform.position();
        const Hp* hp = unit->getComponent<Hp>();
        out << name << " " << p.x << " " << p.y << " " << p.z << " " << (hp ? hp->count : -1) << "\n";
      }
  for (const auto& [name, ref] : BuildingsMain::BM->buildings)
    if (const GameObject* obj = ref.get()) {
      const Hp* hp = obj->getComponent<Hp>();
      out << name << " " << (hp ? hp->count : -1) << "\n";
    }
  return out.str();
}

std::string fight(uint64_t seed, int enemies, int maxFrames) {
  Field field(seed);
  field.landWave(enemies);
  int frames = 0;
  while (frames < maxFrames && !WarriorMain::WM->warriorsEnemy.empty()) {
    field.step();
    ++frames;
  }
  return outcome(frames);
}

TEST(LargeFightTest, OneSeedGivesOneFight) {
  const std::string first = fight(7, 250, 60 * 12);
  const std::string second = fight(7, 250, 60 * 12);
  EXPECT_EQ(first, second);
}

TEST(LargeFightTest, EveryUnitOfAFiveThousandWaveWalks) {
  Field field(1);
  field.landWave(5000);
  std::map<std::string, Vec3> start;
  for (const auto& [name, ref] : WarriorMain::WM->warriorsEnemy) start[name] = ref->transform.position();
  ASSERT_EQ(start.size(), 5000u);
  // The first decision picks the rally point, the next (0.3 s on) walks there; the
  // crowd then finds the paths a few at a time.
  std::map<std::string, bool> moved;
  for (int frame = 0; frame < 60 * 4 && moved.size() < start.size(); ++frame) {
    field.step();
    for (const auto& [name, ref] : WarriorMain::WM->warriorsEnemy) {
      const Vec3 a = start[name], b = ref->transform.position();
      if (std::hypot(b.x - a.x, b.z - a.z) >= 0.2f) moved[name] = true;
    }
  }
  size_t still = 0;
  for (const auto& [name, ref] : WarriorMain::WM->warriorsEnemy) still += moved.contains(name) ? 0 : 1;
  EXPECT_EQ(still, 0u);
}

}  // namespace
