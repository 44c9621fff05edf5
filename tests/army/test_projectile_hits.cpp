// Projectile hits: one hit per projectile, sides, the ground, projectiles as targets,
// and impact effects borrowed from the pool and played again on every reuse.
#include "army/ArmyFixture.h"
#include "army/PoolObjects.h"
#include "army/TalvorProjectileScript.h"
#include "core/Assembling.h"
#include "platform/Effects.h"

namespace {

constexpr Vec3 kField{35, 0, 55};

class ProjectileHitsTest : public ArmyFixture {
 protected:
  PoolObjects& pool() { return *PoolObjects::PO; }
  GameObject* launch(const char* id, Vec3 pos, GameObject* target, float damage, GameObject* side) {
    GameObject* copy = world().instantiate(*(*Assembling::ammos.get(id))->gameObject(), pos, Quat::identity());
    copy->getComponent<Ammo>()->start(target, 0, damage, side);
    return copy;
  }
  // Pool entries named name that are showing.
  int shown(const std::string& name) {
    int n = 0;
    for (auto& ref : pool().impactParticles)
      if (ref && ref->name == name && ref->activeSelf()) ++n;
    return n;
  }
  // Steps until obj is gone; false when it outlives frames.
  bool untilGone(GameObject* obj, int frames = 120) {
    Ref<GameObject> ref(obj);
    for (int i = 0; i < frames && ref; ++i) step();
    return !ref;
  }
};

TEST_F(ProjectileHitsTest, AProjectileHitsOnce) {
  GameObject* enemy = dummy(enemyParent(), kField + Vec3{0, 0, 4}, 100);
  GameObject* arrow = launch("1", kField, enemy, 20, myParent());
  auto* script = arrow->getComponent<TalvorProjectileScript>();
  script->collision(enemy);
  script->collision(enemy);
  EXPECT_FLOAT_EQ(enemy->getComponent<Hp>()->count, 80);
  EXPECT_FALSE(arrow->alive());
}

TEST_F(ProjectileHitsTest, EnteringATriggerThenTouchingTheSameObjectHitsOnce) {
  pool().addEffects("0");
  pool().addEffects("0");
  // An enemy unit with a wide trigger volume around a solid body.
  GameObject* enemy = spawn(kMelee, kField, true, "big");
  agent(enemy).setEnabled(false);
  auto* volume = enemy->addComponent<SphereCollider>();
  volume->isTrigger = true;
  volume->radius = 1.2f;
  step();
  // A shell dropped into the volume, close enough to touch the body within the step.
  GameObject* shell = launch("0", enemy->transform.position() + Vec3{0, 0.95f, 0}, enemy, 70, myParent());
  shell->getComponent<Rigidbody>()->velocity = {0, -6, 0};
  ASSERT_TRUE(untilGone(shell));
  EXPECT_EQ(shown("GrenadeExplosionBlue"), 1);
  const float taken = 150 - enemy->getComponent<Hp>()->count;
  EXPECT_GT(taken, 70 / 2.4f);
  EXPECT_LE(taken, 70.0f);
}

TEST_F(ProjectileHitsTest, PooledEffectShowsOncePerThreeSecondsAndReplaysOnReuse) {
  pool().addEffects("1");  // one cannon built
  ASSERT_EQ(pool().impactParticles.size(), 1u);
  GameObject* effect = pool().impactParticles[0].get();
  EXPECT_EQ(effect->name, "BulletExplosionRed");
  EXPECT_FALSE(effect->activeSelf());
  auto* particles = effect->getComponent<ParticleEffect>();
  auto* sound = effect->getComponentInChildren<SoundSpawner>(true);
  ASSERT_TRUE(particles && sound);

  GameObject* enemy = dummy(enemyParent(), kField + Vec3{0, 0.35f, 3}, 1000);
  ASSERT_TRUE(untilGone(launch("1", kField + Vec3{0, 0.35f, 0}, enemy, 20, myParent())));
  EXPECT_TRUE(effect->activeSelf());
  EXPECT_EQ(particles->playCount, 1);
  EXPECT_EQ(effect->child(0)->getComponent<ParticleEffect>()->playCount, 1);  // with its children
  EXPECT_EQ(sound->playCount, 1);
  EXPECT_LT(distance(effect->transform.position(), enemy->transform.position()), 1);

  // A second arrow within the 3 s finds no free effect, but hurts all the same.
  seconds(1);
  ASSERT_TRUE(untilGone(launch("1", kField + Vec3{0, 0.35f, 0}, enemy, 20, myParent())));
  EXPECT_FLOAT_EQ(enemy->getComponent<Hp>()->count, 960);
  EXPECT_EQ(particles->playCount, 1);

  seconds(2.5f);
  EXPECT_FALSE(effect->activeSelf());  // back in the pool
  ASSERT_TRUE(untilGone(launch("1", kField + Vec3{0, 0.35f, 0}, enemy, 20, myParent())));
  EXPECT_TRUE(effect->activeSelf());
  EXPECT_EQ(particles->playCount, 2);
  EXPECT_EQ(sound->playCount, 2);
  EXPECT_FLOAT_EQ(enemy->getComponent<Hp>()->count, 940);
}

TEST_F(ProjectileHitsTest, UnknownAmmunitionAddsNoEffect) {
  pool().addEffects("7");
  pool().addEffects("");
  EXPECT_TRUE(pool().impactParticles.empty());
}

TEST_F(ProjectileHitsTest, ShellLandingOnTheGroundExplodesWithItsEffect) {
  pool().addEffects("0");
  GameObject* enemy = spawn(kMelee, kField, true, "target");
  agent(enemy).setEnabled(false);
  step();
  // Falls next to the unit, not onto it.
  GameObject* shell = launch("0", kField + Vec3{0.9f, 3, 0}, enemy, 70, myParent());
  ASSERT_TRUE(untilGone(shell));
  EXPECT_EQ(shown("GrenadeExplosionBlue"), 1);
  EXPECT_LT(enemy->getComponent<Hp>()->count, 150);
}

TEST_F(ProjectileHitsTest, OwnSideSetsOffNothingTheOtherSideIsHit) {
  GameObject* ownBuilding = dummy(myParent(), kField + Vec3{0, 0.35f, 2}, 500, "own");
  GameObject* enemyBuilding = dummy(enemyParent(), kField + Vec3{0, 0.35f, 5}, 500, "enemy");
  GameObject* arrow = launch("1", kField + Vec3{0, 0.35f, 0}, enemyBuilding, 20, myParent());
  ASSERT_TRUE(untilGone(arrow));
  EXPECT_FLOAT_EQ(ownBuilding->getComponent<Hp>()->count, 500);
  EXPECT_FLOAT_EQ(enemyBuilding->getComponent<Hp>()->count, 480);
}

TEST_F(ProjectileHitsTest, ArrowsOfTheTwoSidesMeetingOneHitsTheOtherWhichFliesOn) {
  GameObject* ownTarget = dummy(myParent(), kField + Vec3{0, 0.35f, -1}, 500, "ownTarget");
  GameObject* enemyTarget = dummy(enemyParent(), kField + Vec3{0, 0.35f, 9}, 500, "enemyTarget");
  Ref<GameObject> ours = launch("1", kField + Vec3{0, 0.35f, 1}, enemyTarget, 20, myParent());
  Ref<GameObject> theirs = launch("1", kField + Vec3{0, 0.35f, 7}, ownTarget, 20, enemyParent());
  Ref<Hp> ourHp = ours->getComponent<Hp>(), theirHp = theirs->getComponent<Hp>();
  seconds(0.12f);                                                 // they have met half way
  ASSERT_NE(static_cast<bool>(ours), static_cast<bool>(theirs));  // the one that hit is gone
  Hp& survivor = ours ? *ourHp : *theirHp;
  EXPECT_LE(survivor.count, 0);  // hurt, and flying on
  seconds(0.5f);
  EXPECT_FALSE(ours || theirs);
  const float ownTaken = 500 - ownTarget->getComponent<Hp>()->count;
  const float enemyTaken = 500 - enemyTarget->getComponent<Hp>()->count;
  EXPECT_FLOAT_EQ(ownTaken + enemyTaken, 20);  // only the survivor reached its target
}

TEST_F(ProjectileHitsTest, SearchSphereOfAUnitIsNoTargetForAnArrow) {
  attackOrder(true);
  GameObject* enemy = spawn(kArcher, kField + Vec3{0, 0, 6}, true, "searching");
  agent(enemy).setEnabled(false);
  Behaviour& b = behaviour(enemy);
  b.targetParent = nullptr;
  b.trigger->setEnabled(true);
  b.trigger->radius = 4;  // reaches far in front of its body
  GameObject* behind = dummy(enemyParent(), kField + Vec3{0, 0.35f, 12}, 500, "behind");
  step();
  Ref<GameObject> arrow = launch("1", kField + Vec3{0, 0.35f, 0}, behind, 20, myParent());
  step(6);  // 3 units flown: inside the sphere, short of the body
  EXPECT_TRUE(arrow);
  EXPECT_FLOAT_EQ(enemy->getComponent<Hp>()->count, 70);
}

}  // namespace
