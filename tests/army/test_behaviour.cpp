// Unit behaviour: the growing search sphere, reach, the stay order, rest points, turning,
// towers letting go, and enemy copies that never walk on their own in a match.
#include "army/ArmyFixture.h"
#include "army/SearchWarrior.h"
#include "army/Sides.h"
#include "base/BuildingsMain.h"

namespace {

// Far from the base, where only what a test puts down stands.
constexpr Vec3 kField{35, 0, 55};

class BehaviourTest : public ArmyFixture {
 protected:
  GameObject* rally() { return bm().paradePosition.get(); }
  static float flat(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }
};

TEST_F(BehaviourTest, ReachIsFortyPercentBeyondTheWeaponRange) {
  struct Case {
    const char* product;
    float reach;
  } cases[] = {{kMelee, 2.38f}, {kArcher, 7.14f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product);
    GameObject* unit = spawn(c.product, kField, false);
    GameObject* aim = dummy(enemyParent(), kField + Vec3{0, 0.35f, c.reach - 0.01f});
    Behaviour& b = behaviour(unit);
    b.target = aim;
    EXPECT_TRUE(b.checkDistance());
    aim->transform.setPosition(kField + Vec3{0, 0.35f, c.reach + 0.02f});
    EXPECT_FALSE(b.checkDistance());
    b.target.reset();
    EXPECT_FALSE(b.checkDistance());
  }
}

TEST_F(BehaviourTest, SearchTakesTheNearestEnemyAndHandsItToTheWeapon) {
  attackOrder(true);
  GameObject* archer = spawn(kArcher, kField, false);
  GameObject* far = dummy(enemyParent(), kField + Vec3{-5, 0.35f, 0}, 1000, "far");
  GameObject* near = dummy(enemyParent(), kField + Vec3{0, 0.35f, 3}, 1000, "near");
  seconds(0.6f);
  EXPECT_EQ(behaviour(archer).target.get(), near);
  EXPECT_EQ(weapon(archer).target.get(), near);
  EXPECT_FALSE(behaviour(archer).searchStart);
  EXPECT_FALSE(behaviour(archer).trigger->enabled);
  EXPECT_FLOAT_EQ(behaviour(archer).trigger->radius, 0.5f);
  seconds(3);
  EXPECT_FLOAT_EQ(far->getComponent<Hp>()->count, 1000);
  EXPECT_LT(near->getComponent<Hp>()->count, 1000);
}

// The two sides stand on their own physics layers and a search sphere leaves its own
// side out of physics, so a clump costs nothing while it looks; it still finds the enemy
// behind its own comrades.
TEST_F(BehaviourTest, SearchSpheresLeaveTheirOwnSideOutAndStillFindTheEnemy) {
  attackOrder(true);
  GameObject* archer = spawn(kArcher, kField, false);
  for (int i = 0; i < 4; ++i) spawn(kMelee, kField + Vec3{static_cast<float>(i) - 1.5f, 0, 1.5f}, false);
  GameObject* enemy = spawn(kMelee, kField + Vec3{0, 0, 4}, true, "runner");
  EXPECT_EQ(archer->layer, sides::kOwnLayer);
  EXPECT_EQ(enemy->layer, sides::kEnemyLayer);
  for (int i = 0; i < 30 && !behaviour(archer).searchStart; ++i) step(1);
  ASSERT_TRUE(behaviour(archer).searchStart);
  // Its own side and projectiles: neither is ever taken.
  EXPECT_EQ(behaviour(archer).trigger->excludeLayers, 1u << sides::kOwnLayer | 1u << sides::kProjectileLayer);
  seconds(0.6f);
  EXPECT_EQ(behaviour(archer).target.get(), enemy);
}

TEST_F(BehaviourTest, StayOrderSendsOwnWarriorsHomeAndHoldsFire) {
  attackOrder(false);
  GameObject* archer = spawn(kArcher, kField, false);
  GameObject* enemy = dummy(enemyParent(), kField + Vec3{0, 0.35f, 3});
  seconds(2);
  EXPECT_EQ(behaviour(archer).target.get(), rally());
  EXPECT_FALSE(weapon(archer).target);
  EXPECT_FLOAT_EQ(enemy->getComponent<Hp>()->count, 1000);
  // It walks towards the rally point in front of the base.
  EXPECT_LT(flat(archer->transform.position(), rally()->transform.position()),
            flat(kField, rally()->transform.position()) - 5);
}

TEST_F(BehaviourTest, WithNoEnemiesOwnWarriorsRestAndStartSearchingWhenOneArrives) {
  attackOrder(true);
  GameObject* archer = spawn(kArcher, kField, false);
  seconds(0.5f);
  EXPECT_EQ(behaviour(archer).target.get(), rally());
  EXPECT_FALSE(behaviour(archer).searchStart);
  GameObject* enemy = dummy(enemyParent(), archer->transform.position() + Vec3{2, 0, 0});
  seconds(0.7f);
  EXPECT_EQ(behaviour(archer).target.get(), enemy);
  EXPECT_EQ(weapon(archer).target.get(), enemy);
}

TEST_F(BehaviourTest, ProjectilesAndBuildingsAreNoCandidatesForAWarriorSearch) {
  // A tower standing apart, with a search of its own and nothing else.
  GameObject* tower = world().createObject("tower", myParent());
  tower->transform.setPosition(kField);
  tower->addComponent<BoxCollider>();
  auto* rb = tower->addComponent<Rigidbody>();
  rb->isKinematic = true;
  auto* search = tower->addComponent<SearchWarrior>();
  search->targetParent = enemyParent();
  auto* gun = tower->addComponent<Attack>();
  gun->range = 8;

  GameObject* shell = dummy(enemyParent(), kField + Vec3{1.5f, 0, 0}, 20, "shell");
  shell->addComponent<Ammo>();
  GameObject* mine = dummy(enemyParent(), kField + Vec3{0, 0, 2.5f}, 500, "mine");
  seconds(0.2f);
  EXPECT_FALSE(search->target);
  EXPECT_TRUE(search->searchStart);

  // An enemy tower (a building with a behaviour) counts as a unit.
  GameObject* enemyTower = dummy(enemyParent(), kField + Vec3{-4, 0, 0}, 500, "enemyTower");
  enemyTower->addComponent<SearchWarrior>()->targetParent = myParent();
  seconds(0.4f);
  EXPECT_EQ(search->target.get(), enemyTower);
  EXPECT_NE(search->target.get(), mine);
  EXPECT_NE(search->target.get(), shell);
}

TEST_F(BehaviourTest, TowerDropsTargetBeyondReachAndSearchesAgainFromHalfAUnit) {
  GameObject* tower = world().createObject("tower", myParent());
  tower->transform.setPosition(kField);
  auto* search = tower->addComponent<SearchWarrior>();
  search->targetParent = enemyParent();
  tower->addComponent<Attack>()->range = 8;
  GameObject* enemy = spawn(kMelee, kField + Vec3{0, 0, 12}, true, "runner");  // 12 > 11.2
  search->target = enemy;
  step();  // the first decision comes on the first frame
  EXPECT_FALSE(search->target);
  int frames = 0;
  while (!search->searchStart && frames < 30) {
    step();
    ++frames;
  }
  EXPECT_NEAR(frames, 18, 1);  // the next decision, 0.3 s later
  ASSERT_TRUE(search->trigger);
  EXPECT_NEAR(search->trigger->radius, 0.5f + 0.9f, 1e-5f);  // restarted, then one frame's growth
}

TEST_F(BehaviourTest, UnitFacingAwayFacesItsTargetAfterNineTenthsOfASecond) {
  attackOrder(true);
  GameObject* unit = spawn(kMelee, kField, false);
  agent(unit).setEnabled(false);  // no walking: only the turn
  GameObject* aim = dummy(enemyParent(), kField + Vec3{0, 0.35f, -30});
  behaviour(unit).target = aim;
  step(48);  // 0.8 s: 160 degrees
  EXPECT_GT(angleBetween(unit->transform.forward(), Vec3{0, 0, -1}), 15);
  step(7);
  EXPECT_LT(angleBetween(unit->transform.forward(), Vec3{0, 0, -1}), 1);
}

TEST_F(BehaviourTest, WaveEnemyWalksToTheRallyPointAndTakesTheFirstOwnObjectItMeets) {
  GameObject* enemy = spawn(kArcher, {8, 0, 30}, true, "0");
  step();
  Behaviour& b = behaviour(enemy);
  EXPECT_EQ(b.target.get(), rally());
  EXPECT_TRUE(b.searchStart);
  seconds(1);
  ASSERT_TRUE(b.target);
  EXPECT_EQ(b.target->parent(), myParent());  // a building of the base
  EXPECT_LT(enemy->transform.position().z, 30);
}

TEST_F(BehaviourTest, EnemyCopyInAMatchFiresButNeverWalksOnItsOwn) {
  setMatch(true);
  attackOrder(true);
  GameObject* copy = spawn(kArcher, kField, true, "5");
  GameObject* mine = dummy(myParent(), kField + Vec3{0, 0.35f, 4}, 1000, "mine");
  GameObject* farAway = dummy(myParent(), kField + Vec3{20, 0.35f, 0}, 1000, "farAway");
  (void)farAway;
  seconds(2);
  EXPECT_EQ(behaviour(copy).target.get(), mine);
  EXPECT_LT(mine->getComponent<Hp>()->count, 1000);
  EXPECT_LT(flat(copy->transform.position(), kField), 0.05f);

  // Out of reach it stays where it is.
  mine->transform.setPosition(kField + Vec3{0, 0.35f, 15});
  seconds(2);
  EXPECT_LT(flat(copy->transform.position(), kField), 0.05f);
}

}  // namespace
