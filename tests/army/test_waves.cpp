// Enemy waves: n * n + 1 enemies one after another, the wave number rising once the
// last of them is dead, the restart, and whole waves fought against the test base.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "army/Hp.h"
#include "army/RecordingWarriorBuilder.h"
#include "army/Warrior.h"
#include "army/WarriorBuilder.h"
#include "army/WarriorMain.h"
#include "army/Waves.h"
#include "base/BuildingsMain.h"
#include "core/Assembling.h"
#include "core/GameFixture.h"
#include "core/Main.h"
#include "platform/PlayerPrefs.h"
#include "platform/UI.h"

namespace {

// Swaps a recording builder in for the scene's own, so spawn requests land in builder->calls and
// can be counted, while Waves stays the real one. The helpers cover one cycle: spawnWave() presses
// and waits for spawning to end, killAll() clears the field, and one more step() lets Waves notice
// it and raise the number.
class WavesTest : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    step();
    ASSERT_NE(Waves::W, nullptr);
    ASSERT_NE(WarriorMain::WM, nullptr);
    sceneBuilder = WarriorBuilder::WB;
    builder = world().createObject("RecordingWarriorBuilder")->addComponent<RecordingWarriorBuilder>();
    builderSwap.emplace(WarriorBuilder::WB, builder);
    builder->warriorsWaveCount = sceneBuilder ? sceneBuilder->warriorsWaveCount : 0;
  }
  void TearDown() override {
    // The swap ends before the base class takes the game down, the reverse of the order in
    // SetUp().
    builderSwap.reset();
    GameFixture::TearDown();
  }

  Waves& waves() { return *Waves::W; }
  OrderedMap<Ref<GameObject>>& enemies() { return WarriorMain::WM->warriorsEnemy; }
  std::string shown() { return waves().countWavesUI ? waves().countWavesUI->text : "(none)"; }

  // Presses the wave button and steps until spawning is over; returns the frames taken.
  int spawnWave(float dt = kFrame) {
    waves().waveSet();
    int frames = 0;
    // The cap ends the loop if spawning does not stop; waveStart is then still true, which a
    // caller can check.
    while (waves().waveStart && frames < 100000) {
      step(1, dt);
      ++frames;
    }
    return frames;
  }
  void kill(const std::string& name) {
    if (const Ref<GameObject>* ref = enemies().get(name)) World::current().destroy(ref->get());
    enemies().erase(name);
  }
  void killAll() {
    for (const std::string& name : enemies().keys()) kill(name);
  }

  WarriorBuilder* sceneBuilder = nullptr;
  RecordingWarriorBuilder* builder = nullptr;
  std::optional<SingletonSwap<WarriorBuilder>> builderSwap;
};

TEST_F(WavesTest, WaveNBringsNSquaredPlusOneEnemies) {
  struct Case {
    int wave;
    size_t enemies;
  };
  // The rule by example: wave 3 gives 3 * 3 + 1 = 10. Wave 0 still brings one enemy, so it can be
  // won too.
  for (const Case& c : {Case{0, 1}, Case{1, 2}, Case{2, 5}, Case{3, 10}, Case{5, 26}}) {
    SCOPED_TRACE(c.wave);
    builder->calls.clear();
    waves().changeCountWave(c.wave);
    spawnWave();
    EXPECT_EQ(builder->calls.size(), c.enemies);
    EXPECT_EQ(enemies().size(), c.enemies);
    EXPECT_FALSE(waves().waveStart);
    EXPECT_TRUE(waves().waveEndSpawn);
    EXPECT_EQ(waves().countEnemys, 0);
    killAll();
    step();
    EXPECT_EQ(waves().countWaves, c.wave + 1);
  }
}

TEST_F(WavesTest, EnemiesComeOfCatalogueStrengthFromTheSpawnPointsAndTypes) {
  waves().changeCountWave(6);  // 37 enemies: every point and type turns up
  spawnWave();
  std::set<std::string> products;
  std::set<float> xs;
  for (const auto& s : builder->calls) {
    EXPECT_TRUE(s.enemy);
    EXPECT_TRUE(s.overridesOff());
    products.insert(s.idProduct);
    xs.insert(s.position.x);
    bool atAPoint = false;
    for (const Ref<GameObject>& p : waves().spawnPoints) atAPoint |= p->transform.position() == s.position;
    EXPECT_TRUE(atAPoint);
  }
  EXPECT_EQ(products, (std::set<std::string>{"3", "4"}));
  // Equal counts mean that each point was used; this relies on the points having different x
  // values.
  EXPECT_EQ(xs.size(), waves().spawnPoints.size());
}

TEST_F(WavesTest, OneSpawnEveryPeriodAtMostOnePerFrame) {
  waves().changeCountWave(3);
  EXPECT_EQ(spawnWave(0.05f), 10);  // 20 frames a second: one enemy each frame
  killAll();
  step();
  // Winning the first wave left the number at 4, which would bring 17 enemies; it is set back to 3
  // so that both runs spawn ten.
  waves().changeCountWave(3);
  // 60 frames a second: one every second frame.
  const int frames = spawnWave(kFrame);
  // Ten enemies at one per two frames take about 20 frames; one frame either way is allowed.
  EXPECT_GE(frames, 19);
  EXPECT_LE(frames, 21);
}

TEST_F(WavesTest, TheNumberRisesWhenTheLastEnemyDiesNotWhenSpawningEnds) {
  waves().changeCountWave(2);
  spawnWave();
  step(30);
  EXPECT_EQ(waves().countWaves, 2);
  EXPECT_EQ(shown(), "2");
  const std::vector<std::string> names = enemies().keys();
  // The bound i + 1 < size leaves the last name out, and an empty list gives no pass at all, where
  // size() - 1 would wrap round.
  for (size_t i = 0; i + 1 < names.size(); ++i) kill(names[i]);
  step(10);
  EXPECT_EQ(waves().countWaves, 2);
  EXPECT_TRUE(waves().waveEndSpawn);
  kill(names.back());
  step();
  EXPECT_EQ(waves().countWaves, 3);
  EXPECT_EQ(shown(), "3");
  EXPECT_FALSE(waves().waveEndSpawn);
  step(30);
  EXPECT_EQ(waves().countWaves, 3);  // idle: nothing more happens
}

TEST_F(WavesTest, AnEnemyWhoseObjectIsGoneDoesNotHoldTheWaveOpen) {
  waves().changeCountWave(1);
  spawnWave();
  // The objects go but the test erases no entry, so the wave has to be judged by live references,
  // not by the size of the table.
  for (const auto& [name, ref] : enemies()) World::current().destroy(ref.get());
  step();
  EXPECT_EQ(waves().countWaves, 2);
}

TEST_F(WavesTest, EnemiesAreNamedByACounterThatRunsOnAcrossWaves) {
  waves().changeCountWave(1);
  spawnWave();
  killAll();
  step();
  spawnWave();  // wave 2
  std::vector<std::string> names;
  for (const auto& s : builder->calls) names.push_back(s.name);
  // The first number is taken as found, so the test does not depend on where the counter starts.
  // Waves 1 and 2 then give 2 + 5 = 7 names in a row.
  const int first = std::stoi(names.front());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], std::to_string(first + static_cast<int>(i)));
  EXPECT_EQ(names.size(), 7u);
}

TEST_F(WavesTest, TheButtonDuringClearingBringsASecondBatchAndTheNumberRisesOnce) {
  waves().changeCountWave(1);
  spawnWave();
  kill(enemies().keys().front());
  // The number is still 1, so the second press adds another 2 enemies: 4 calls in all, but one
  // win.
  spawnWave();  // pressed while one enemy of the first batch still stands
  EXPECT_EQ(builder->calls.size(), 4u);
  killAll();
  step();
  EXPECT_EQ(waves().countWaves, 2);
  step(10);
  EXPECT_EQ(waves().countWaves, 2);
}

TEST_F(WavesTest, TheButtonDuringSpawningChangesNothing) {
  waves().changeCountWave(3);
  waves().waveSet();
  // Six frames, at about one enemy per two frames, leave the wave part-way through its ten.
  step(6);
  const int spawned = waves().countEnemys;
  EXPECT_GT(spawned, 0);
  waves().waveSet();
  while (waves().waveStart) step();
  EXPECT_EQ(builder->calls.size(), 10u);
}

TEST_F(WavesTest, RestartSetsTheNumberToZeroAndEndsTheWaveUnderWay) {
  waves().changeCountWave(4);
  waves().waveSet();
  step(6);
  waves().restart();
  EXPECT_EQ(waves().countWaves, 0);
  EXPECT_EQ(shown(), "0");
  EXPECT_EQ(PlayerPrefs::getString("countWaves"), "0");
  // The enemies of the wiped game go with the reset of the army; no wave is won by it.
  killAll();
  // Restart must also have dropped the state of the wave: otherwise the empty field would count as
  // a win and the number would be 1.
  step(10);
  EXPECT_EQ(waves().countWaves, 0);
  builder->calls.clear();
  spawnWave();
  EXPECT_EQ(builder->calls.size(), 1u);
}

// The real army: waves take the catalogue's values, not the laboratory's.
TEST_F(GameFixture, WaveArchersKeepCatalogueStrengthAfterTheLaboratory) {
  step();
  ASSERT_NE(Waves::W, nullptr);
  ASSERT_NE(WarriorBuilder::WB, nullptr);
  Json& archer = Assembling::warriorJson["1"];
  const Json saved = archer;
  archer["hp"] = 300;
  archer["range"] = 9;
  Waves::W->warriorsId = {"4"};
  Waves::W->spawn();
  // Put back before the ASSERTs below: warriorJson is shared state, and a failed ASSERT leaves the
  // test at once, which would pass the changed values on to later tests.
  archer = saved;
  ASSERT_EQ(WarriorMain::WM->warriorsEnemy.size(), 1u);
  GameObject* enemy = WarriorMain::WM->warriorsEnemy.begin()->second.get();
  ASSERT_NE(enemy, nullptr);
  EXPECT_EQ(enemy->parent()->name, "Enemy");
  EXPECT_FLOAT_EQ(enemy->getComponent<Hp>()->count, 70);
  EXPECT_FLOAT_EQ(enemy->getComponent<Warrior>()->dataF.at("range"), 3);
}

// ---------------------------------------------------------------- whole fights

class WaveFightTest : public GameFixture {
 protected:
  // GameFixture::SetUp() is not called here; startGame(true) starts the game with the test base
  // instead.
  void SetUp() override {
    startGame(true);
    step(66);  // the test base is laid out one second after loading
    ASSERT_NE(BuildingsMain::BM, nullptr);
    ASSERT_FALSE(BuildingsMain::BM->buildings.empty());
  }

  // A few defenders of each type at the rally point, ordered to attack.
  void raiseArmy(int perType) {
    for (int i = 0; i < perType; ++i)
      for (const char* product : {"3", "4"})
        WarriorBuilder::WB->spawnWarrior(product, {6.0f + static_cast<float>(i), 0, 8}, false, "", {{"false", 1}},
                                         false, Json());
    WarriorMain::WM->atackCheck = true;
  }

  // Runs one wave to its end; false when it was not over within the frame cap.
  bool fightWave(int maxFrames) {
    Waves& w = *Waves::W;
    const int before = w.countWaves;
    w.waveSet();
    for (int frame = 0; frame < maxFrames; ++frame) {
      step();
      // All three must hold: spawning is done, clearing is done, and the number is up by exactly
      // one. A wave that was restarted or counted twice does not pass as won.
      if (!w.waveStart && !w.waveEndSpawn && w.countWaves == before + 1) return true;
    }
    return false;
  }
};

TEST_F(WaveFightTest, TheTestBaseHoldsOffWavesOneToThree) {
  raiseArmy(4);
  const size_t buildings = BuildingsMain::BM->buildings.size();
  Waves& w = *Waves::W;
  ASSERT_EQ(w.countWaves, 1);
  for (int wave = 1; wave <= 3; ++wave) {
    SCOPED_TRACE(wave);
    // At 60 frames a second the cap is ten minutes of game time per wave. The army is raised once,
    // 2 * 4 = 8 warriors, against 2 + 5 + 10 = 17 enemies over the three waves.
    ASSERT_TRUE(fightWave(60 * 600)) << "enemies left: " << WarriorMain::WM->warriorsEnemy.size();
    EXPECT_EQ(w.countWaves, wave + 1);
    EXPECT_EQ(w.countWavesUI->text, std::to_string(wave + 1));
    EXPECT_TRUE(WarriorMain::WM->warriorsEnemy.empty());
  }
  EXPECT_FALSE(BuildingsMain::BM->buildings.empty());
  EXPECT_LE(BuildingsMain::BM->buildings.size(), buildings);
}

}  // namespace
