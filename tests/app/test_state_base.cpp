// The driver's view of the base.
#include <gtest/gtest.h>

#include "app/StateSections.h"
#include "base/BuildingsMain.h"
#include "core/GameFixture.h"

namespace {

// This fixture adds nothing to GameFixture; it only gives the tests a suite name of their own.
class BaseStateTest : public GameFixture {};

TEST_F(BaseStateTest, RegistriesAndTheManagersState) {
  step(66);
  // With no selection the snapshot reports "selectBuilding" as null, which the exact comparison of
  // "buildingsMain" further down relies on.
  BuildingsMain::BM->selectBuilding.reset();
  Json s = baseStateSnapshot();
  ASSERT_TRUE(s.contains("buildings"));
  const Json& b = s["buildings"];
  ASSERT_EQ(b.size(), 2u);
  const Json& main = b["1"];
  EXPECT_EQ(main["id"], "6");
  EXPECT_EQ(main["lvl"], 1);
  EXPECT_EQ(main["pos"], Json::array({10.0, 0.0, 0.0}));
  EXPECT_EQ(main["rot"], Json::array({0.0, 0.0, 0.0}));
  EXPECT_EQ(main["hp"], 2000.0);
  EXPECT_EQ(main["hpMax"], 2000.0);
  EXPECT_EQ(main["dataS"]["main"], "true");
  EXPECT_EQ(main["dataF"]["countBuildings"], 7.0);
  EXPECT_FALSE(main.contains("state")) << "only production buildings report it";
  // The keys are gathered in iteration order, so a moved key fails the comparison just as an extra
  // or a missing one does.
  std::vector<std::string> keys;
  for (auto& [k, v] : main.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "lvl", "pos", "rot", "hp", "hpMax", "dataS", "dataF"}));

  EXPECT_TRUE(s["buildingsEnemy"].empty());
  EXPECT_EQ(s["buildingsMain"], (Json{{"countBuildings", 2.0},
                                      {"countBuildingsMax", 7.0},
                                      {"buildingMove", false},
                                      {"selectBuilding", nullptr},
                                      {"twoPositionCheck", 1}}));
  BuildingsMain::BM->buildBuilding("0");
  // Assigning s replaces the tree that b and main refer into, so from here on the values are read
  // through s again. The new building is listed as "2" and is both selected and being moved.
  s = baseStateSnapshot();
  EXPECT_EQ(s["buildings"]["2"]["state"], true);
  EXPECT_EQ(s["buildingsMain"]["selectBuilding"], "2");
  EXPECT_EQ(s["buildingsMain"]["buildingMove"], true);
}

}  // namespace
