// Weapons and projectiles: the reload rhythm and the x-y range test, the direct hit,
// straight flight to a fixed aim point, the ballistic throw, and the splash with its
// fall-off and push.
#include "army/ArmyFixture.h"
#include "army/Melee.h"
#include "army/PoolObjects.h"
#include "army/Mounted.h"
#include "core/Assembling.h"
#include "core/Building.h"

namespace {

constexpr Vec3 kField{35, 0, 55};

class WeaponsTest : public ArmyFixture {
 protected:
  Ammo* ammoOf(const char* id) { return *Assembling::ammos.get(id); }

  // A bare gun of the own side at pos: a weapon with nothing to decide for it.
  template <class W = Attack>
  W* gun(Vec3 pos, float range, float reload, float damage, const char* ammo) {
    GameObject* obj = world().createObject("gun", myParent());
    obj->transform.setPosition(pos);
    auto* w = obj->addComponent<W>();
    w->range = range;
    w->reload = reload;
    w->damage = damage;
    if (ammo) w->ammo = ammoOf(ammo);
    return w;
  }
  // A projectile copy of ammunition id launched by hand from pos at target.
  GameObject* launch(const char* id, Vec3 pos, GameObject* target, float damage, GameObject* side) {
    GameObject* copy = world().instantiate(*ammoOf(id)->gameObject(), pos, Quat::identity());
    copy->getComponent<Ammo>()->start(target, 0, damage, side);
    return copy;
  }
  // An enemy warrior standing still at pos.
  GameObject* standingEnemy(Vec3 pos, const std::string& name) {
    GameObject* obj = spawn(kMelee, pos, true, name);
    agent(obj).setEnabled(false);
    obj->getComponent<Behaviour>()->targetParent = nullptr;  // it looks for nothing
    return obj;
  }
};

TEST_F(WeaponsTest, CannonFiresAtOnceThenEverySecond) {
  Attack* cannon = gun(kField, 8, 1, 40, "1");
  GameObject* enemy = dummy(enemyParent(), kField + Vec3{5, 0, 0});
  cannon->target = enemy;
  step();
  EXPECT_EQ(projectiles().size(), 1u);  // the first shot on the next frame
  seconds(2.5f);
  EXPECT_FLOAT_EQ(enemy->getComponent<Hp>()->count, 1000 - 3 * 40);
  EXPECT_TRUE(cannon->target);
}

TEST_F(WeaponsTest, RangeIsMeasuredInTheXYPlane) {
  struct Case {
    Vec3 offset;
    bool fires;
  } cases[] = {{{0, 0, 10}, true}, {{9.5f, 0, 0}, false}, {{8.7f, 0, 0}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset.x + c.offset.z);
    Attack* cannon = gun(kField, 8, 1, 40, "1");
    GameObject* enemy = dummy(enemyParent(), kField + c.offset);
    cannon->target = enemy;
    step();
    EXPECT_EQ(projectiles().size(), c.fires ? 1u : 0u);
    EXPECT_EQ(static_cast<bool>(cannon->target), c.fires);
    world().destroy(cannon->gameObject());
    world().destroy(enemy);
    seconds(3.1f);  // the arrows go
  }
}

TEST_F(WeaponsTest, IdleWithoutTargetTheCountdownStandsStill) {
  Attack* cannon = gun(kField, 8, 1, 40, "1");
  cannon->reloadTime = 0.5f;
  seconds(1);
  EXPECT_FLOAT_EQ(cannon->reloadTime, 0.5f);
  EXPECT_TRUE(projectiles().empty());
}

TEST_F(WeaponsTest, MeleeHitsAtOnceWithoutProjectile) {
  Melee* sword = gun<Melee>(kField, 1.7f, 2, 10, "1");
  GameObject* enemy = dummy(enemyParent(), kField + Vec3{1, 0, 0}, 150);
  sword->target = enemy;
  step();
  EXPECT_FLOAT_EQ(enemy->getComponent<Hp>()->count, 140);
  EXPECT_TRUE(projectiles().empty());
  // The blow flashes where it lands.
  bool shown = false;
  for (const Ref<GameObject>& ref : PoolObjects::PO->impactParticles)
    if (GameObject* e = ref.get();
        e && e->activeSelf() && distance(e->transform.position(), enemy->transform.position()) < 1)
      shown = true;
  EXPECT_TRUE(shown) << "a burst over the target";
}

TEST_F(WeaponsTest, StraightFlyerKeepsItsAimPointAndGoesAfterThreeSeconds) {
  GameObject* enemy = dummy(enemyParent(), kField + Vec3{0, 0, 6}, 1000);
  Ref<GameObject> arrow = launch("1", kField + Vec3{0, 0.5f, 0}, enemy, 20, myParent());
  const Vec3 aim = enemy->transform.position() + Vec3{0, 0.1f, 0};
  EXPECT_EQ(arrow->getComponent<Ammo>()->endPos, aim);
  enemy->transform.setPosition(kField + Vec3{5, 0, 6});  // walks away after the shot
  step();
  EXPECT_NEAR(distance(arrow->transform.position(), kField + Vec3{0, 0.5f, 0}), 30.0f / 60, 1e-3f);
  seconds(1);
  ASSERT_TRUE(arrow);
  EXPECT_EQ(arrow->transform.position(), aim);  // missed, waiting there
  EXPECT_FLOAT_EQ(enemy->getComponent<Hp>()->count, 1000);
  seconds(2);
  EXPECT_FALSE(arrow);
}

TEST_F(WeaponsTest, MortarThrowSpeedLandsTheShellOnTheTargetSpot) {
  EXPECT_NEAR(Mounted::launchSpeed(10, 0, 135, -9.81f), std::sqrt(9.81f * 10), 1e-3f);
  EXPECT_NEAR(Mounted::launchSpeed(10, 0, 135, -9.81f), 9.9f, 0.01f);
  EXPECT_NEAR(Mounted::launchSpeed(6, 2, 135, -9.81f), std::sqrt(9.81f * 36 / 8), 1e-3f);
  EXPECT_EQ(Mounted::launchSpeed(5, -5, 135, -9.81f), 0);  // no throw at that angle

  // A mortar with its launch point on top, 10 units from an enemy warrior.
  GameObject* mortar = world().createObject("mortar", myParent());
  mortar->transform.setPosition(kField);
  GameObject* at = mortar;
  for (const char* part : {"Tower", "Base", "GunPoint"}) at = world().createObject(part, at);
  at->transform.setLocalPosition({0, 0.3f, 0});
  auto* w = mortar->addComponent<Mounted>();
  w->range = 15;
  w->reload = 4;
  w->damage = 70;
  w->ammo = ammoOf("0");
  EXPECT_EQ(w->ammoSpawn.get(), at);
  EXPECT_NEAR(angleBetween(at->transform.forward(), Vec3{0, -1, -1}), 0, 0.01f);

  GameObject* enemy = standingEnemy(kField + Vec3{6, 0, 8}, "target");
  w->target = enemy;
  step();
  std::vector<GameObject*> shells = projectiles();
  ASSERT_EQ(shells.size(), 1u);
  Ref<GameObject> shell = shells[0];
  EXPECT_NEAR(angleBetween(mortar->transform.forward(), Vec3{0.6f, 0, 0.8f}), 0, 0.1f);
  Vec3 last = shell->transform.position();
  for (int i = 0; i < 300 && shell; ++i) {
    last = shell->transform.position();
    step();
  }
  EXPECT_FALSE(shell);
  EXPECT_LT(std::hypot(last.x - enemy->transform.position().x, last.z - enemy->transform.position().z), 1.0f);
  EXPECT_LT(enemy->getComponent<Hp>()->count, 150);
}

TEST_F(WeaponsTest, MortarTowerLandsItsShellsOnAnEnemyTenUnitsAway) {
  GameObject* mortar = place("3", kField);
  ASSERT_NE(mortar, nullptr);
  GameObject* enemy = standingEnemy(kField + Vec3{0, 0, 10}, "target");
  for (int i = 0; i < 60 && projectiles().empty(); ++i) step();
  ASSERT_EQ(weapon(mortar).target.get(), enemy);  // handed over by the tower's search
  std::vector<GameObject*> shells = projectiles();
  ASSERT_EQ(shells.size(), 1u);
  Ref<GameObject> shell = shells[0];
  Vec3 last = shell->transform.position();
  for (int i = 0; i < 300 && shell; ++i) {
    last = shell->transform.position();
    step();
  }
  // The speed is worked out from the mortar's foot; thrown from its top the shell lands a
  // little long, still within its splash.
  EXPECT_LT(std::hypot(last.x - kField.x, last.z - (kField.z + 10)), 1.4f);
  EXPECT_LT(enemy->getComponent<Hp>()->count, 150);
}

TEST_F(WeaponsTest, RocketSplashDamagesWithFallOffPushesAndFreesFromTheAgent) {
  GameObject* enemy = spawn(kMelee, kField, true, "target");
  step();
  const Vec3 before = enemy->transform.position();
  GameObject* rocket = launch("2", before + Vec3{0.5f, 0, 0}, enemy, 90, myParent());
  rocket->getComponent<Ammo>()->boom(nullptr);
  EXPECT_NEAR(enemy->getComponent<Hp>()->count, 150 - 90 / 1.5f, 1e-3f);
  EXPECT_FALSE(agent(enemy).enabled);
  step(5);
  EXPECT_LT(enemy->transform.position().x, before.x - 0.05f);  // pushed away from the blast
  seconds(1.3f);
  EXPECT_FALSE(agent(enemy).enabled);  // 1.38 s after the blast
  seconds(0.15f);
  EXPECT_TRUE(agent(enemy).enabled);
}

TEST_F(WeaponsTest, ShellSplashHurtsOnlyUnitsAndTowersOfTheOtherSide) {
  GameObject* centre = standingEnemy(kField, "centre");
  GameObject* oneAway = standingEnemy(kField + Vec3{1, 0, 0}, "oneAway");
  GameObject* mine = dummy(enemyParent(), kField + Vec3{0, 0.35f, 1}, 500, "goldmine");
  mine->addComponent<Building>();
  GameObject* tower = dummy(enemyParent(), kField + Vec3{0, 0.35f, -1}, 1500, "tower");
  tower->addComponent<Building>();
  tower->addComponent<Behaviour>();
  GameObject* ownUnit = spawn(kMelee, kField + Vec3{-1, 0, 0}, false);
  step();
  GameObject* shell = launch("0", centre->transform.position(), centre, 70, myParent());
  shell->getComponent<Ammo>()->boom(nullptr);
  EXPECT_NEAR(centre->getComponent<Hp>()->count, 150 - 70, 1e-3f);
  EXPECT_NEAR(oneAway->getComponent<Hp>()->count, 150 - 35, 1e-2f);
  EXPECT_NEAR(tower->getComponent<Hp>()->count, 1500 - 35, 1e-2f);
  EXPECT_FLOAT_EQ(mine->getComponent<Hp>()->count, 500);
  EXPECT_FLOAT_EQ(ownUnit->getComponent<Hp>()->count, 150);
}

}  // namespace
