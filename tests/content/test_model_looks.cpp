// The seam between the rules and the view: what the content's look components copy from
// the rules onto each object's MeshRenderer every frame, the only state the view reads.
#include <gtest/gtest.h>

#include "army/Attack.h"
#include "army/WarriorBuilder.h"
#include "base/BaseFixture.h"
#include "economy/Production.h"
#include "platform/Render.h"

namespace {

// Both helpers use the object's MeshRenderer without a null check, so they suit only objects that
// carry one. The reference from hints() is live: a value needed after a later step() has to be
// copied first.
class ModelLooksTest : public BaseFixture {
 protected:
  void SetUp() override {
    BaseFixture::SetUp();
    launch();  // the gold warehouse "0" and the main building "1"
  }
  static ModelHints& hints(GameObject* obj) { return obj->getComponent<MeshRenderer>()->hints; }
  static const std::string& material(GameObject* obj) { return obj->getComponent<MeshRenderer>()->material; }
};

TEST_F(ModelLooksTest, ABuildingShowsItsSideLevelWorkAndFill) {
  GameObject* mine = bb().build("0", false, {2, 0, 6}, "", 0, false);
  ASSERT_NE(mine, nullptr);
  // The hints change only when a frame runs, so each change to the rules' state below is followed
  // by a step before it is read.
  step();
  EXPECT_EQ(mine->getComponent<MeshRenderer>()->model, "Goldmine");
  EXPECT_EQ(material(mine), "BuildingMy");
  EXPECT_EQ(hints(mine).level, 1);
  EXPECT_TRUE(hints(mine).working) << "a new mine works";
  mine->getComponent<Production>()->off();
  record(mine).lvl = 4;
  step();
  EXPECT_FALSE(hints(mine).working);
  EXPECT_EQ(hints(mine).level, 4);

  GameObject* warehouse = own("0");
  // The fill is a share of the capacity, not an amount: with a capacity of 1000 this stores 500,
  // and 500 / 1000 shows as 0.5.
  record(warehouse).dataF["storageFill"] = record(warehouse).dataFOr("storageCapacity") / 2;
  step();
  EXPECT_FLOAT_EQ(hints(warehouse).fill, 0.5f);

  bb().netBuilding(Json{{"id", "2"}, {"hp", "800"}, {"name", "e1"}, {"pos", {{"x", "6"}, {"y", "0"}, {"z", "30"}}}});
  step();
  EXPECT_EQ(material(copy("e1")), "BuildingEnemy");
}

TEST_F(ModelLooksTest, ATowerAimsAtItsTargetAndKeepsItsAimWhenTheTargetGoes) {
  GameObject* tower = bb().build("9", false, {2, 0, 6}, "", 0, false);
  ASSERT_NE(tower, nullptr);
  GameObject* enemy = WarriorBuilder::WB->spawnWarrior("3", {6, 0, 6}, true, "w1", {{"false", 1}}, false, Json());
  ASSERT_NE(enemy, nullptr);
  // The target is set by hand, so the test does not wait for the tower's own search. From x 2 to x
  // 6 at the same z the direction is (1, 0, 0), hence the bound of 0.9 on x.
  tower->getComponent<Attack>()->target = Ref<GameObject>(enemy);
  step();
  // A copy, because hints() returns a reference and the last check would otherwise compare the
  // field with itself.
  const Vec3 aim = hints(tower).aim;
  EXPECT_GT(aim.x, 0.9f) << "the gun does not point at the enemy to its right";
  tower->getComponent<Attack>()->target.reset();
  step();
  EXPECT_EQ(hints(tower).aim, aim);
}

TEST_F(ModelLooksTest, AUnitShowsItsPaceAndWhereItGoes) {
  GameObject* unit = WarriorBuilder::WB->spawnWarrior("4", {4, 0, 4}, false, "", {{"false", 1}}, false, Json());
  ASSERT_NE(unit, nullptr);
  step();
  // Half a unit within one frame of 1/60 s is 30 units per second, well above the bound of 1, and
  // the move along +z gives the heading its sign.
  unit->transform.setPosition(unit->transform.position() +
                              Vec3{0, 0, 0.5f});  // further than its agent walks it in a frame
  step();
  EXPECT_GT(hints(unit).pace, 1);
  EXPECT_GT(hints(unit).heading.z, 0);
}

TEST_F(ModelLooksTest, AUnitShowsHowMuchHealthItHasLeft) {
  GameObject* unit = WarriorBuilder::WB->spawnWarrior("4", {4, 0, 4}, false, "", {{"false", 1}}, false, Json());
  ASSERT_NE(unit, nullptr);
  step();
  EXPECT_FLOAT_EQ(hints(unit).health, 1) << "unhurt: no bar";
  Hp& life = hp(unit);
  const float full = life.count;
  life.count = full * 0.25f;  // three quarters lost in a fight
  step();
  EXPECT_NEAR(hints(unit).health, 0.25f, 1e-5f);
}

}  // namespace
