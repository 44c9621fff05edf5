// The level price rule, every upgrade increment, the building limit and the cheats.
#include <gtest/gtest.h>

#include "army/Attack.h"
#include "base/BaseFixture.h"
#include "economy/Parade.h"
#include "economy/Production.h"
#include "platform/UI.h"

namespace {

// Checks the arithmetic and the side effects of upgrading: what a level costs, how much each
// property gains, and which other objects must take over the new value. The price tests call the
// rule directly, while the upgrade tests select a building and confirm through buildingUpgradeOk,
// which charges the stock. An upgrade then reaches beyond the building's own record, to its
// health, weapon, production cycle, the shared stock, the housing capacity and the building limit.
// The last tests cover the count display and the cheats, which must undo themselves completely.
class PriceTest : public BaseFixture {};

TEST_F(PriceTest, TheLevelPriceRule) {
  step();  // the catalogue exists once the controller has started
  // Prices grow with the square of the level: for "0", 90 x 6 x 6 = 3240 and 90 x 7 x 7 = 4410.
  // Iron joins at a level that depends on the kind, 7 for "0" and 5 for "2", and is squared too:
  // 34 x 49 = 1666.
  struct Case {
    const char* id;
    int lvl;
    float gold;
    float iron;  // -1: no iron line
  } cases[] = {
      {"0", 1, 90, -1},   {"0", 2, 360, -1},    {"0", 6, 3240, -1},     {"0", 7, 4410, 1666},
      {"6", 1, 1000, -1}, {"6", 3, 9000, 4050}, {"2", 5, 1500, 562.5f}, {"2", 4, 960, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " level " << c.lvl);
    OrderedMap<Product> price = BuildingsMain::getCostUpdate(c.id, c.lvl);
    ASSERT_NE(price.get("0"), nullptr);
    EXPECT_EQ(price.at("0").id, "0");
    EXPECT_FLOAT_EQ(price.at("0").count, c.gold);
    if (c.iron < 0) {
      EXPECT_EQ(price.size(), 1u);
    } else {
      ASSERT_NE(price.get("1"), nullptr);
      EXPECT_EQ(price.at("1").id, "1");
      EXPECT_FLOAT_EQ(price.at("1").count, c.iron);
    }
  }
  // An id without a price gives an empty map and not a free entry, so callers must be ready to
  // find no gold line.
  EXPECT_TRUE(BuildingsMain::getCostUpdate("11", 1).empty());
}

class UpgradeTest : public BaseFixture {
 protected:
  void SetUp() override {
    BaseFixture::SetUp();
    launch(/*test=*/true);  // plenty of gold and iron, and both warehouses
  }
  GameObject* select(GameObject* obj) {
    bm().selectBuilding = obj;
    return obj;
  }
  // Each round pays the price of the level reached so far. An upgrade the stock cannot cover
  // leaves the level as it was, so callers need enough gold and iron for all the rounds.
  void upgrade(GameObject* obj, int times = 1) {
    select(obj);
    for (int i = 0; i < times; ++i) bm().buildingUpgradeOk();
  }
};

TEST_F(UpgradeTest, EveryIncrementOfEveryKind) {
  // Increments depend on the level before the upgrade. Times shrink by step / (0.4 x level), so
  // the second step is half the first. Power and health gain step x level, as in 110 + 220, and
  // storage gains step x level squared, as in 40 + 160. The "storage" row stays at 1000, because
  // only the capacity grows.
  struct Case {
    const char* id;
    int upgrades;
    const char* key;
    float expected;
  } cases[] = {
      {"0", 1, "productionTime", 5 - 0.13f / 0.4f},
      {"0", 1, "power", 1 + 0.7f * 0.21f},
      {"0", 1, "hp", 550},
      {"1", 2, "productionTime", 7 - 0.11f / 0.4f - 0.11f / 0.8f},
      {"1", 2, "power", 1 + 0.7f * 0.14f + 2 * 0.7f * 0.14f},
      {"1", 2, "hp", 600 + 110 + 220},
      {"2", 2, "storageCapacity", 1000 + 40 + 160},
      {"2", 2, "storage", 1000},
      {"7", 1, "storageCapacity", 500 + 28},
      {"5", 1, "warriorsCapacity", 5 + 0.7f * 0.52f},
      {"9", 1, "range", 8.1f},
      {"9", 1, "damage", 40.3f},
      {"9", 1, "reload", 1 - 0.05f / 0.4f},
      {"9", 1, "hp", 1700},
      {"10", 2, "reload", 3 - 0.05f / 0.4f - 0.05f / 0.8f},
      {"3", 1, "range", 15.2f},
      {"3", 1, "damage", 70.6f},
      {"3", 1, "reload", 4 - 0.04f / 0.4f},
      {"4", 1, "productionTime", 4 - 0.1f / 0.4f},
      {"8", 1, "hp", 1300},
      {"6", 3, "countBuildings", 10},
  };
  float x = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " x" << c.upgrades << " " << c.key);
    GameObject* b = place(c.id, {x, 0, 30});
    // Each case gets a new building on its own spot, so no level or value carries over from the
    // row before.
    x += 2;
    ASSERT_NE(b, nullptr);
    upgrade(b, c.upgrades);
    EXPECT_EQ(record(b).lvl, 1 + c.upgrades);
    // Health lives in its own component and not in the record's data. The fallback of -1 makes a
    // missing key fail the comparison.
    const float actual = std::string(c.key) == "hp" ? hp(b).countMax : record(b).dataFOr(c.key, -1);
    EXPECT_NEAR(actual, c.expected, 1e-4f);
    if (std::string(c.key) == "hp") {
      // The current health rises together with the maximum, so an undamaged building is still at
      // full health after the upgrade.
      EXPECT_EQ(hp(b).count, hp(b).countMax);
    }
    if (std::string(c.key) == "productionTime") {
      // The cycle length is kept twice, in the data and in the production object, and both must
      // change together.
      EXPECT_EQ(dynamic_cast<Production&>(record(b)).productionTimeMax, record(b).dataFOr("productionTime"));
    }
  }
}

TEST_F(UpgradeTest, ATowersWeaponTakesTheUpgradedValues) {
  GameObject* cannon = place("9", {0, 0, 30});
  upgrade(cannon);
  // The weapon keeps its own range, damage and reload, so changing only the record would leave the
  // tower firing with the old values. The reload is 1 - 0.05 / 0.4 = 0.875.
  auto* gun = cannon->getComponent<Attack>();
  EXPECT_FLOAT_EQ(gun->range, 8.1f);
  EXPECT_FLOAT_EQ(gun->damage, 40.3f);
  EXPECT_FLOAT_EQ(gun->reload, 0.875f);
  EXPECT_EQ(record(cannon).dataFOr("reload"), gun->reload);
}

TEST_F(UpgradeTest, StorageAndHousingGrowWithTheirBuildings) {
  GameObject* wh = place("2", {0, 0, 30});
  const float capacity = stock().capacity;
  const float gold = stock().dataF.at("0");
  upgrade(wh);
  EXPECT_FLOAT_EQ(stock().capacity, capacity + 40);
  EXPECT_FLOAT_EQ(stock().dataF.at("0"), gold + 40);
  // The slider's upper end must follow the new figure, or the display would no longer match the
  // stock.
  EXPECT_FLOAT_EQ(Assembling::products.at("0").slider->maxValue, gold + 40);
  upgrade(wh);
  // Measured from the start, so both steps count: 40 + 160 = 200.
  EXPECT_FLOAT_EQ(stock().capacity, capacity + 200);

  GameObject* barrack = place("5", {2, 0, 30});
  const float places = Main::parade->capacity;
  upgrade(barrack);
  // The gain is fractional, 0.7 x 0.52 = 0.364, and is added to the shared capacity without
  // rounding.
  EXPECT_FLOAT_EQ(Main::parade->capacity, places + 0.364f);
}

TEST_F(UpgradeTest, ARunningCycleKeepsItsCountdown) {
  GameObject* mine = place("0", {0, 0, 30});
  auto& production = dynamic_cast<Production&>(record(mine));
  // Puts the cycle halfway. The upgrade shortens the full length to 5 - 0.325 = 4.675 but must not
  // restart or shorten the countdown that is running.
  production.productionTime = 2.5f;
  upgrade(mine);
  EXPECT_EQ(production.productionTime, 2.5f);
  EXPECT_FLOAT_EQ(production.productionTimeMax, 4.675f);
}

TEST_F(UpgradeTest, TheMainBuildingRaisesTheLimitByOneEachTime) {
  GameObject* main = own("2");
  // own takes a position in the base and not a kind, so this makes sure that "2" really is the
  // main building with id "6".
  ASSERT_EQ(record(main).id, "6");
  EXPECT_EQ(bm().countBuildingsMax, 7);
  upgrade(main);
  EXPECT_EQ(bm().countBuildingsMax, 8);
  EXPECT_EQ(record(main).dataFOr("countBuildings"), 8);
  // The text has to be refreshed by the upgrade itself, as no step runs in between.
  EXPECT_EQ(bm().counBuildingsUi->text, "8 / 8");
  upgrade(main, 2);
  EXPECT_EQ(bm().countBuildingsMax, 10);
  EXPECT_EQ(record(main).lvl, 4);
}

TEST_F(UpgradeTest, ThePriceOfTheCurrentLevelIsCharged) {
  GameObject* mine = place("0", {0, 0, 30});
  record(mine).lvl = 6;
  // The this-> is needed: each local hides the helper of the same name already in its own
  // initializer.
  const float gold = this->gold(), iron = this->iron();
  upgrade(mine);
  // Charged at level 6, which has no iron line yet. The next upgrade starts from level 7 and costs
  // 4410 gold and 1666 iron.
  EXPECT_FLOAT_EQ(this->gold(), gold - 3240);
  EXPECT_FLOAT_EQ(this->iron(), iron);
  upgrade(mine);
  EXPECT_FLOAT_EQ(this->gold(), gold - 3240 - 4410);
  EXPECT_FLOAT_EQ(this->iron(), iron - 1666);
  EXPECT_EQ(record(mine).lvl, 8);
}

TEST_F(UpgradeTest, AnUnpaidUpgradeChangesNothing) {
  GameObject* mine = place("0", {0, 0, 30});
  bm().upgradeParent = world().createObject("upgrade");
  select(mine);
  bm().buildingUpgradeInfo();
  EXPECT_TRUE(bm().upgradeParent->activeSelf());
  // Leaves exactly 89 gold against a price of 90. Adding 1 further down reaches the price exactly,
  // which must be enough.
  stock().minusProduct("0", gold() - 89);  // one short of the level-1 price
  bm().buildingUpgradeOk();
  EXPECT_EQ(record(mine).lvl, 1);
  EXPECT_EQ(gold(), 89);
  EXPECT_EQ(record(mine).dataFOr("power"), 1);
  EXPECT_EQ(hp(mine).countMax, 500);
  EXPECT_TRUE(bm().upgradeParent->activeSelf()) << "the panel stays open";
  stock().plusProduct("0", 1, true);
  bm().buildingUpgradeOk();
  EXPECT_EQ(record(mine).lvl, 2);
  EXPECT_FALSE(bm().upgradeParent->activeSelf());
}

TEST_F(UpgradeTest, ThereIsNoHighestLevel) {
  GameObject* wh = place("7", {0, 0, 30});
  upgrade(wh, 25);
  EXPECT_EQ(record(wh).lvl, 26);
}

TEST_F(UpgradeTest, IncrementsOfTheSelectedBuilding) {
  select(place("9", {0, 0, 30}));
  // Setting the level by hand shows that the increments follow it: health gives 200 x 2 = 400, and
  // the reload step is divided by 0.4 x 2. The building limit gains 1 whatever the level.
  record(bm().selectBuilding.get()).lvl = 2;
  EXPECT_FLOAT_EQ(bm().updateGetInfo("hp"), 400);
  EXPECT_FLOAT_EQ(bm().updateGetInfo("reload"), 0.05f / 0.8f);
  EXPECT_FLOAT_EQ(bm().updateGetInfo("countBuildings"), 1);
  EXPECT_FLOAT_EQ(bm().updateGetInfo("splash"), 0);
  EXPECT_FLOAT_EQ(bm().updateGetInfo("storage"), 0) << "the cannon has no storage base";
  EXPECT_FLOAT_EQ(bm().updateGetInfo("speed"), 0);
  bm().selectBuilding.reset();
  // With nothing selected the answer is 0, so a panel may ask without checking first.
  EXPECT_EQ(bm().updateGetInfo("hp"), 0);
}

TEST_F(UpgradeTest, TheCountDisplayAndTheCheats) {
  // The count may stand above the limit: this launch has 8 buildings against a limit of 7.
  EXPECT_EQ(bm().counBuildingsUi->text, "8 / 7");
  // A change of 0 must leave the count alone.
  bm().changeCountBuilding(0);
  EXPECT_EQ(bm().countBuildings, 8);
  const float capacity = stock().capacity;
  const float gold = this->gold(), iron = this->iron();
  bm().chit();
  EXPECT_EQ(bm().countBuildingsMax, 107);
  EXPECT_EQ(bm().counBuildingsUi->text, "8 / 107");
  EXPECT_FLOAT_EQ(stock().capacity, capacity + 1000000);
  EXPECT_FLOAT_EQ(this->gold(), gold + 100000);
  EXPECT_FLOAT_EQ(this->iron(), iron + 100000);
  // Has to take back exactly what chit gave: 100 on the limit, 1000000 of capacity, and 100000
  // each of gold and iron.
  bm().minusChit();
  EXPECT_EQ(bm().countBuildingsMax, 7);
  EXPECT_FLOAT_EQ(stock().capacity, capacity);
  EXPECT_FLOAT_EQ(this->gold(), gold);
  EXPECT_FLOAT_EQ(this->iron(), iron);
  // Taking the goods back must not push a single warehouse below empty, even where the totals come
  // out right.
  for (const auto& ref : stock().buildingStorages) EXPECT_GE(ref->dataFOr("storageFill"), 0);
}

}  // namespace
