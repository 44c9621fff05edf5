// The driver's view of the two armies.
#include "app/StateSections.h"
#include "army/ArmyFixture.h"

namespace {

class ArmyStateTest : public ArmyFixture {};

TEST_F(ArmyStateTest, ListsBothArmiesWithTheirValuesTargetsAndAgents) {
  // Under the stay order own warriors take no enemy as a target, and the target fields below would
  // not name "w3".
  attackOrder(true);
  GameObject* own = spawn(kArcher, {35, 0, 55}, false);
  spawn(kMelee, {35, 0, 58}, true, "w3");
  ASSERT_NE(own, nullptr);
  // Long enough for the archer to find the enemy 3 units away, yet its health must still be the
  // full 70.
  seconds(0.5f);
  const Json state = armyStateSnapshot();
  ASSERT_TRUE(state["warriors"].contains("0"));
  ASSERT_TRUE(state["warriorsEnemy"].contains("w3"));
  const Json& w = state["warriors"]["0"];
  EXPECT_EQ(w["id"], "4");
  EXPECT_EQ(w["pos"].size(), 3u);
  EXPECT_FLOAT_EQ(w["hp"].get<float>(), 70);
  // This is the catalogue range. The weapon's 5.1 further down is 3 times 1.7, and the stopping
  // distance of 4.2 equals 3 times 1.4.
  EXPECT_FLOAT_EQ(w["dataF"]["range"].get<float>(), 3);
  EXPECT_EQ(w["dataS"]["prefab"], "Archer");
  EXPECT_TRUE(w["parade"].is_null());
  EXPECT_EQ(w["target"], "w3");
  EXPECT_EQ(w["agent"]["enabled"], true);
  EXPECT_FLOAT_EQ(w["agent"]["speed"].get<float>(), 6);
  EXPECT_NEAR(w["agent"]["stoppingDistance"].get<float>(), 4.2f, 1e-5f);
  EXPECT_NEAR(w["weapon"]["range"].get<float>(), 5.1f, 1e-5f);
  EXPECT_EQ(w["weapon"]["target"], "w3");
  EXPECT_FLOAT_EQ(w["weapon"]["reload"].get<float>(), 1);
  EXPECT_FLOAT_EQ(w["weapon"]["damage"].get<float>(), 20);
}

}  // namespace
