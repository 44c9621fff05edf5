// Hit points and destruction: the kill reward, removal 0.2 s after death, once only,
// own objects waiting for the opponent in a match, and towers handled as buildings.
#include "army/ArmyFixture.h"
#include "army/SearchWarrior.h"
#include "core/Assembling.h"
#include "core/Building.h"
#include "platform/Device.h"

namespace {

// Deals lethal damage through Hp::takeDamage and checks what becomes of warriors, towers,
// buildings and a projectile. A killed enemy warrior pays its reward and leaves the army list at
// once, while its object goes 0.2 s later. In a match, own objects stay at zero or below. Tests
// hold a Ref to tell whether an object still exists, and compare stock and lists before and after
// the hit. The fights take place at this spot, away from the base.
constexpr Vec3 kField{35, 0, 55};

class HpDestructionTest : public ArmyFixture {
 protected:
  void SetUp() override {
    ArmyFixture::SetUp();
    // Room for gold and a place for iron, so that a reward shows in full.
    place("7", {2, 0, 2});
    stock().minusProduct("0", 500);
  }
  static Hp& hpOf(GameObject* obj) { return *obj->getComponent<Hp>(); }
};

// Draws up to 20 pay the minimum of 20 gold, and 21 to 70 pay the draw itself. Above 70 the reward
// is iron, 100 minus the draw: 71 gives 29 and 99 gives 1.
TEST(KillReward, DrawsGiveGoldUpToSeventyAndIronAbove) {
  struct Case {
    int draw;
    const char* product;
    float amount;
  } cases[] = {{0, "0", 20},  {10, "0", 20}, {20, "0", 20}, {21, "0", 21},
               {45, "0", 45}, {70, "0", 70}, {71, "1", 29}, {99, "1", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.draw);
    const Hp::Reward r = Hp::killReward(c.draw);
    EXPECT_STREQ(r.product, c.product);
    EXPECT_FLOAT_EQ(r.amount, c.amount);
  }
}

TEST_F(HpDestructionTest, KilledEnemyPaysTheDrawnRewardLeavesTheListAndGoesAfterTwoTenths) {
  for (uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE(seed);
    const std::string name = "e" + std::to_string(seed);
    GameObject* enemy = spawn(kMelee, kField, true, name);
    Ref<GameObject> ref(enemy);
    // The same seed is set twice: once to work out the expected reward, once so that the kill
    // draws the same number. Any other draw between the second seeding and the hit would spoil the
    // match.
    Device::seed(seed);
    const Hp::Reward expected = Hp::killReward(Device::randomRange(0, 100));
    Device::seed(seed);
    const float goldBefore = gold(), ironBefore = iron();

    hpOf(enemy).takeDamage(200);
    EXPECT_FALSE(wm().warriorsEnemy.contains(name));
    EXPECT_FLOAT_EQ(gold() - goldBefore, expected.product == std::string("0") ? expected.amount : 0);
    EXPECT_FLOAT_EQ(iron() - ironBefore, expected.product == std::string("1") ? expected.amount : 0);

    // A second lethal hit within the delay pays nothing more.
    hpOf(enemy).takeDamage(50);
    EXPECT_FLOAT_EQ(gold() - goldBefore + iron() - ironBefore, expected.amount);
    // The first hit takes 150 to -50 and the second to -100, so damage still counts after death
    // although the reward does not repeat.
    EXPECT_FLOAT_EQ(hpOf(enemy).count, -100);

    step(11);  // 0.18 s
    EXPECT_TRUE(ref);
    // 13 frames make about 0.22 s, so the two checks lie on either side of the 0.2 s delay.
    step(2);
    EXPECT_FALSE(ref);
  }
}

TEST_F(HpDestructionTest, OwnWarriorDiesOutsideAMatchButWaitsForTheOpponentInOne) {
  GameObject* dying = spawn(kArcher, kField, false);
  Ref<GameObject> dyingRef(dying);
  // The archer has exactly 70 hit points, so reaching zero is enough to die.
  hpOf(dying).takeDamage(70);
  EXPECT_FALSE(wm().warriors.contains("0"));
  seconds(0.25f);
  EXPECT_FALSE(dyingRef);

  setMatch(true);
  attackOrder(true);
  GameObject* tough = spawn(kArcher, kField, false);
  Ref<GameObject> toughRef(tough);
  GameObject* enemy = dummy(enemyParent(), kField + Vec3{0, 0.35f, 3});
  hpOf(tough).takeDamage(90);
  EXPECT_FLOAT_EQ(hpOf(tough).count, -20);
  seconds(2);
  ASSERT_TRUE(toughRef);
  // The second archer is named "1" because the numbering goes on after the first one's death.
  EXPECT_TRUE(wm().warriors.contains("1"));
  EXPECT_LT(hpOf(enemy).count, 1000);  // still fighting
}

TEST_F(HpDestructionTest, TowerFindsAnEnemyInRangeFiresAndDiesAsABuilding) {
  GameObject* cannon = place("9", kField);
  ASSERT_NE(cannon, nullptr);
  ASSERT_NE(cannon->getComponent<SearchWarrior>(), nullptr);
  // The name is copied now because the tower may be gone when the registry is asked about it.
  const std::string towerName = cannon->name;
  GameObject* enemy = spawn(kMelee, kField + Vec3{0, 0, 6}, true, "raider");
  agent(enemy).setEnabled(false);
  // With no side to search and its agent off, the raider stays put, six units from the tower.
  behaviour(enemy).targetParent = nullptr;
  seconds(1.5f);
  EXPECT_EQ(behaviour(cannon).target.get(), enemy);
  EXPECT_EQ(weapon(cannon).target.get(), enemy);
  EXPECT_LT(hpOf(enemy).count, 150);

  // Out of hit points, the tower goes the way of buildings: no reward, no army list,
  // and no removal behind the base's registry as a warrior's would be.
  const float goldBefore = gold(), ironBefore = iron();
  const size_t enemies = wm().warriorsEnemy.size();
  Ref<GameObject> ref(cannon);
  hpOf(cannon).takeDamage(5000);
  seconds(0.3f);
  // Holds whether the tower stays or goes, as long as the object and its registry entry agree.
  EXPECT_EQ(static_cast<bool>(ref), bm().buildings.contains(towerName));
  EXPECT_FLOAT_EQ(gold(), goldBefore);
  EXPECT_FLOAT_EQ(iron(), ironBefore);
  EXPECT_EQ(wm().warriorsEnemy.size(), enemies);
}

TEST_F(HpDestructionTest, EnemyTowerInAMatchIsHandledAsTheOpponentsBuilding) {
  setMatch(true);
  GameObject* copy = bb().build("10", true, kField, "t1", 1500, false);
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(bm().buildingsEnemy.contains("t1"));
  Ref<GameObject> ref(copy);
  const float goldBefore = gold();
  hpOf(copy).takeDamage(1500);
  seconds(0.3f);
  EXPECT_EQ(static_cast<bool>(ref), bm().buildingsEnemy.contains("t1"));
  EXPECT_FLOAT_EQ(gold(), goldBefore);
}

TEST_F(HpDestructionTest, OwnBuildingInAMatchStandsAtZero) {
  setMatch(true);
  GameObject* tower = place("9", kField);
  ASSERT_NE(tower, nullptr);
  Ref<GameObject> ref(tower);
  hpOf(tower).takeDamage(2000);
  step();
  ASSERT_TRUE(ref);
  // Even 2000 damage must not take the own building out of the registry during a match.
  EXPECT_TRUE(bm().buildings.contains(tower->name));
}

TEST_F(HpDestructionTest, ProjectileAtZeroFliesOn) {
  GameObject* target = dummy(enemyParent(), kField + Vec3{0, 0, 20});
  GameObject* arrow = world().instantiate(*(*Assembling::ammos.get("1"))->gameObject(), kField, Quat::identity());
  arrow->getComponent<Ammo>()->start(target, 0, 20, myParent());
  Ref<GameObject> ref(arrow);
  hpOf(arrow).takeDamage(50);
  step();
  ASSERT_TRUE(ref);
  // The projectile had 20 hit points, so a hit of 50 leaves -30, and still it is not removed.
  EXPECT_FLOAT_EQ(hpOf(arrow).count, -30);
}

}  // namespace
