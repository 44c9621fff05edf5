// Building construction: the launch layouts, purchases with the price rule and the
// limit, buildings restored from saved data, and the opponent's copies from records.
#include <gtest/gtest.h>

#include <cmath>

#include "base/BaseFixture.h"
#include "army/Ammo.h"
#include "army/Attack.h"
#include "army/Laboratory.h"
#include "army/Mounted.h"
#include "army/SearchWarrior.h"
#include "army/Warrior.h"
#include "economy/Production.h"
#include "platform/PlayerPrefs.h"
#include "platform/UI.h"

namespace {

// There is no SetUp() here: each test launches for itself, because one checks the state before the
// delayed start and others need the test base, which launch() must be told about before the steps
// run.
class LaunchLayoutTest : public BaseFixture {};

TEST_F(LaunchLayoutTest, NewBaseHoldsTheWarehouseTheMainBuildingAndGold) {
  // The 66 steps of launch() are split into 59 and 7, so the base can be seen empty just short of
  // one second and laid out just after it.
  step(59);
  EXPECT_TRUE(bm().buildings.empty()) << "nothing before the delayed start";
  step(7);
  ASSERT_EQ(bm().buildings.keys(), (std::vector<std::string>{"0", "1"}));
  GameObject* warehouse = own("0");
  GameObject* main = own("1");
  EXPECT_EQ(warehouse->name, "0");
  EXPECT_EQ(main->name, "1");
  EXPECT_EQ(warehouse->parent()->name, "My");
  EXPECT_EQ(record(warehouse).id, "2");
  EXPECT_EQ(record(main).id, "6");
  expectNear(warehouse->transform.position(), {6, 0, 0});
  expectNear(main->transform.position(), {10, 0, 0});
  EXPECT_EQ(record(main).lvl, 1);
  EXPECT_FALSE(record(main).enemy);

  EXPECT_EQ(gold(), 1000) << "credited beyond nothing: the warehouse holds exactly its capacity";
  EXPECT_EQ(record(warehouse).dataFOr("storageFill"), 1000);
  EXPECT_EQ(bm().countBuildings, 2);
  EXPECT_EQ(bm().countBuildingsMax, 7);
  EXPECT_EQ(bm().counBuildingsUi->text, "2 / 7");
  EXPECT_EQ(bb().buildingsCount, 2);
  EXPECT_EQ(PlayerPrefs::getInt("start"), 3);
  EXPECT_FALSE(bm().buildingMove);

  EXPECT_EQ(hp(warehouse).count, 800);
  EXPECT_EQ(hp(main).countMax, 2000);
  // Laid-out buildings stand solid; only bought ones are trigger volumes.
  EXPECT_FALSE(warehouse->getComponent<Collider>()->isTrigger);
  // The rally point stands in front of the base.
  expectNear(bm().paradePosition->transform.position(), {7.5f, 0, 1.5f});
}

TEST_F(LaunchLayoutTest, TestBaseHoldsEightBuildingsAndPlentyOfStock) {
  launch(/*test=*/true);
  // The order matters: the index is the key a building gets in bm().buildings, and it differs from
  // the kind. Kind "3" comes first and is named "0", kind "9" comes last and is named "7". The
  // other tests on the test base look buildings up by these keys.
  struct Expected {
    const char* id;
    Vec3 pos;
  } expected[] = {{"3", {8, 0, 0}},  {"2", {6, 0, 0}}, {"6", {10, 0, 0}}, {"7", {2, 0, 2}},
                  {"8", {2, 0, -2}}, {"4", {8, 0, 6}}, {"5", {14, 0, 0}}, {"9", {14, 0, 6}}};
  ASSERT_EQ(bm().buildings.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    GameObject* b = own(std::to_string(i));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(record(b).id, expected[i].id);
    expectNear(b->transform.position(), expected[i].pos);
  }
  EXPECT_EQ(gold(), 1000000);
  EXPECT_EQ(iron(), 1000000);
  EXPECT_EQ(stock().count("2"), 0) << "no warehouse stores product 2";
  EXPECT_EQ(bm().countBuildings, 8);
  EXPECT_EQ(PlayerPrefs::getInt("start"), 0) << "the test start leaves the preference alone";
  // The casern makes its first token; the laboratory keeps its catalogue value.
  auto* casern = dynamic_cast<Production*>(&record(own("5")));
  // record() returns the Building base class, so the cast is what shows that key "5", a building
  // of kind "4", really runs a production.
  ASSERT_NE(casern, nullptr);
  EXPECT_TRUE(casern->state);
  EXPECT_EQ(record(own("5")).dataSOr("product"), "3");
  EXPECT_EQ(record(own("4")).dataSOr("laboratory"), "1");
  EXPECT_EQ(Main::parade->capacity, 5) << "the barrack registered its places";
}

TEST_F(LaunchLayoutTest, TowersCarryAWeaponAndASearch) {
  launch(/*test=*/true);
  // Keys, not kinds: by the layout order "0" is the building of kind "3" and "7" the one of kind
  // "9".
  GameObject* mortar = own("0");
  GameObject* cannon = own("7");
  auto* shell = mortar->getComponent<Mounted>();
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(shell->range, 15);
  EXPECT_EQ(shell->reload, 4);
  EXPECT_EQ(shell->speed, 10);
  EXPECT_EQ(shell->ammo.get(), Assembling::ammos.at("0"));
  auto* gun = cannon->getComponent<Attack>();
  ASSERT_NE(gun, nullptr);
  // The cast has to fail: the cannon carries a plain Attack, not the ballistic Mounted weapon the
  // mortar has.
  EXPECT_EQ(dynamic_cast<Mounted*>(gun), nullptr);
  EXPECT_EQ(gun->damage, 40);
  EXPECT_NE(gun->ammoSpawn, nullptr) << "the launch point Tower/Base/GunPoint/Pos";
  auto* search = cannon->getComponent<SearchWarrior>();
  ASSERT_NE(search, nullptr);
  // A tower searches below the parent of the opposite side. The copy built at the end with the
  // enemy flag set must therefore search below myParent instead.
  EXPECT_EQ(search->targetParent.get(), bb().enemyParent.get());
  EXPECT_EQ(record(cannon).dataFOr("splash"), 1);
  EXPECT_EQ(record(cannon).dataSOr("enemySearch"), "SearchWarrior");
  // A tower is a building that counts as a warrior too.
  EXPECT_NE(cannon->getComponent<Warrior>(), nullptr);
  EXPECT_NE(dynamic_cast<Laboratory*>(&record(own("4"))), nullptr);

  GameObject* copy = bb().build("9", true, {6, 0, 30}, "9", 1500, false);
  EXPECT_EQ(copy->getComponent<SearchWarrior>()->targetParent.get(), bb().myParent.get());
}

TEST_F(LaunchLayoutTest, AResetRemovesTheWholeOwnBase) {
  launch();
  // This copy shares the name "0" with the own warehouse. The two sides are kept in separate maps,
  // so the reset can clear one without touching the other. build() enters an enemy copy in its map
  // itself, which is why copy("0") finds it below.
  GameObject* enemyCopy = bb().build("2", true, {6, 0, 30}, "0", 800, false);
  // Fetched before the reset, since own("0") finds nothing once the map is empty.
  GameObject* bar = hp(own("0")).hpBar.get();
  Ref<GameObject> warehouse = own("0");
  bm().reset();
  EXPECT_FALSE(warehouse) << "gone at once for everyone";
  EXPECT_FALSE(bar->alive());
  EXPECT_TRUE(bm().buildings.empty());
  EXPECT_EQ(bm().countBuildings, 0);
  EXPECT_EQ(bm().countBuildingsMax, 7) << "the limit stays";
  EXPECT_EQ(bb().buildingsCount, 0);
  EXPECT_EQ(bm().counBuildingsUi->text, "0 / 7");
  EXPECT_EQ(copy("0"), enemyCopy) << "the opponent's side stays";
  // References read as gone straight after reset(), but the parent's list of children is only
  // checked once a frame has passed.
  step();
  EXPECT_EQ(bb().myParent->childCount(), 0u);
  // A new layout names its buildings from "0" again.
  EXPECT_EQ(place("6", {10, 0, 0})->name, "0");
}

class PurchaseTest : public BaseFixture {
 protected:
  void SetUp() override {
    BaseFixture::SetUp();
    launch();
  }
  // Buys through build() directly, without the menu's placement mode. The result is null when the
  // purchase is refused. A test that needs the building in bm().buildings enters it there itself,
  // as place() does.
  GameObject* buy(const std::string& id) { return bb().build(id, false, Vec3{}, "", 0, false); }
};

// The price grows with the square of the copy number: 90 * 1 = 90, 90 * 4 = 360, 90 * 9 = 810.
// From 1000 gold the first two leave 910 and then 550, which is short of the third. The launch
// layout took the names "0" and "1", so the purchases become "2" and "3".
TEST_F(PurchaseTest, TheNthCopyOfAKindCostsTheLevelNPrice) {
  GameObject* first = buy("0");
  ASSERT_NE(first, nullptr);
  bm().buildings.set(first->name, first);
  EXPECT_EQ(gold(), 1000 - 90);
  GameObject* second = buy("0");
  ASSERT_NE(second, nullptr);
  bm().buildings.set(second->name, second);
  EXPECT_EQ(gold(), 1000 - 90 - 360);
  EXPECT_EQ(second->name, "3");
  EXPECT_EQ(bm().countBuildings, 4);

  // The third costs 810: beyond the 550 left, so nothing happens at all.
  const size_t objects = world().objectCount();
  EXPECT_EQ(buy("0"), nullptr);
  EXPECT_EQ(gold(), 550);
  EXPECT_EQ(bm().countBuildings, 4);
  EXPECT_EQ(bb().buildingsCount, 4);
  // The frame lets pending creation and removal finish, so the count would show an object left
  // behind by the refused purchase.
  step();
  EXPECT_EQ(world().objectCount(), objects);
}

TEST_F(PurchaseTest, ABoughtBuildingIsATriggerVolumeAndTheSelection) {
  GameObject* mine = buy("0");
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(mine->getComponent<Collider>()->isTrigger);
  EXPECT_EQ(bm().selectBuilding.get(), mine);
  EXPECT_EQ(record(mine).dataSOr("product"), "0");
  EXPECT_FALSE(record(mine).hasS("prefab")) << "the template name stays in the catalogue";
  auto* production = dynamic_cast<Production*>(&record(mine));
  ASSERT_NE(production, nullptr);
  EXPECT_TRUE(production->state);
  EXPECT_EQ(production->productionTimeMax, 5);
  // Compares addresses: the production points at the entry in the shared product table, not at a
  // copy of it.
  EXPECT_EQ(production->product, Assembling::products.get("0"));
}

TEST_F(PurchaseTest, AtTheLimitOnlyTheMainBuildingMayBeBought) {
  // The true lets the credit pass the warehouse capacity of 1000, giving 11000 gold. Without it
  // the stock would be cut off at the capacity and the second main building could not be paid for.
  stock().plusProduct("0", 10000, true);
  // Only two buildings stand. Setting the counter alone is enough, because the limit is checked
  // against it and not against the map.
  bm().countBuildings = 7;
  EXPECT_EQ(buy("2"), nullptr);
  EXPECT_EQ(buy("0"), nullptr);
  EXPECT_EQ(gold(), 11000);

  // The second main building costs the level-2 price, 4000 gold.
  GameObject* main = buy("6");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(gold(), 7000);
  // The main building is let past the limit, so countBuildings may exceed countBuildingsMax, and
  // buying it does not raise the limit.
  EXPECT_EQ(bm().countBuildings, 8);
  EXPECT_EQ(bm().countBuildingsMax, 7);
}

TEST_F(PurchaseTest, UnknownKindsAndMissingTemplatesBuildNothing) {
  EXPECT_EQ(buy("11"), nullptr);
  EXPECT_EQ(bb().build("", false, {2, 0, 2}, "", 0, false), nullptr);
  // A refusal must come before anything is paid or counted.
  EXPECT_EQ(gold(), 1000);
  EXPECT_EQ(bm().countBuildings, 2);
}

TEST_F(PurchaseTest, BuyingFromTheMenuPlacesTheBuildingInFrontOfTheBase) {
  bm().buildBuilding("0");
  // Unlike buy(), the menu path registers the building itself, under the next free number.
  ASSERT_EQ(bm().buildings.size(), 3u);
  GameObject* mine = own("2");
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(bm().buildingMove);
  // The front edge is z 0: the building stands one cell in front of it.
  expectNear(mine->transform.position(), {8, 0, 2});
  // The buttons sit at a fixed offset from the building: {8, 0, 2} plus {-0.3, 1, 1}.
  expectNear(bm().buildingButtons->transform.position(), {7.7f, 1, 3});
  EXPECT_TRUE(bm().buildingButtons->activeSelf());
  EXPECT_EQ(gold(), 910);

  // A refused purchase enters no placement.
  bm().buildBuildingOk();
  // Takes the last of the gold, 1000 - 90 = 910, so the next purchase must fail. The placement was
  // confirmed first, otherwise buildingMove could still be set from the first purchase.
  stock().minusProduct("0", 910);
  bm().buildBuilding("0");
  EXPECT_EQ(bm().buildings.size(), 3u);
  EXPECT_FALSE(bm().buildingMove);
  EXPECT_FALSE(bm().buildingButtons->activeSelf());
}

class LoadedBuildingTest : public BaseFixture {
 protected:
  void SetUp() override {
    BaseFixture::SetUp();
    launch();
  }
  // Restores a building from its saved texts (s) and numbers (f). The maps are handed on by
  // address, and those written inline in a call live only until the end of that full expression.
  // Every building lands on the same spot, which loading does not refuse.
  GameObject* load(const std::string& id, const OrderedMap<std::string>& s, const OrderedMap<float>& f) {
    return bb().build(id, false, {4, 0, 4}, "", 0, true, &s, &f);
  }
};

TEST_F(LoadedBuildingTest, LevelIsTruncatedAndDefaultsToOne) {
  // Truncated, not rounded: 3.9 gives level 3.
  EXPECT_EQ(record(load("0", {}, {{"lvl", 3.9f}, {"hp", 300}, {"hpMax", 600}})).lvl, 3);
  EXPECT_EQ(record(load("0", {}, {{"hp", 300}})).lvl, 1);
  // Converting NaN to an integer is undefined in C++, so it has to be caught before the conversion
  // and fall back to 1.
  EXPECT_EQ(record(load("0", {}, {{"lvl", NAN}})).lvl, 1);
  GameObject* hurt = load("0", {}, {{"hp", 300}, {"hpMax", 600}});
  EXPECT_EQ(hp(hurt).count, 300);
  EXPECT_EQ(hp(hurt).countMax, 600);
}

TEST_F(LoadedBuildingTest, SavedStateDecidesWhetherProductionRuns) {
  // Builds a fresh building on each call and returns its production flag. Of the cases tried, only
  // the text "false" stops production; a missing entry means running. The cast to a reference
  // throws if the building is no Production, which fails the test.
  auto running = [this](const OrderedMap<std::string>& s) {
    return dynamic_cast<Production&>(record(load("0", s, {{"productionTime", 4.5f}}))).state;
  };
  EXPECT_FALSE(running({{"state", "false"}}));
  EXPECT_TRUE(running({{"state", "true"}}));
  EXPECT_TRUE(running({}));
  auto& restored = dynamic_cast<Production&>(record(load("0", {}, {{"productionTime", 4.5f}})));
  // The catalogue cycle for this kind is 5, so 4.5 can only have come from the saved numbers.
  EXPECT_EQ(restored.productionTimeMax, 4.5f) << "the upgraded cycle comes back";
}

TEST_F(LoadedBuildingTest, AWarehouseOfANewProductCreatesItsStockEntries) {
  // Precondition for the test: the launched base stores only product "0", so the entries checked
  // below must come from this warehouse.
  ASSERT_FALSE(stock().dataF.contains("1"));
  GameObject* wh = load("7", {{"productSave", "1"}}, {{"storage", 500}, {"storageCapacity", 640}});
  // The capacity comes from storageCapacity, 640, not from storage, 500, which merely stays on the
  // record. The fill starts at 0, and the total capacity grows from 1000 to 1000 + 640 = 1640.
  EXPECT_EQ(stock().dataF.at("1"), 640);
  EXPECT_EQ(stock().dataF.at("1Fill"), 0);
  EXPECT_EQ(stock().capacity, 1640);
  EXPECT_EQ(record(wh).dataFOr("storage"), 500);
  EXPECT_EQ(Assembling::products.at("1").slider->maxValue, 640);
  // With false the credit stops at the capacity: 700 offered, 640 kept.
  stock().plusProduct("1", 700, false);
  EXPECT_EQ(iron(), 640);
}

TEST_F(LoadedBuildingTest, BarracksOwnAndCopiedHaveTriggerBoxes) {
  // The locals own and copy hide the fixture's methods of the same names inside this test.
  GameObject* own = load("5", {{"parade", "true"}}, {{"warriorsCapacity", 5}});
  EXPECT_TRUE(own->getComponent<BoxCollider>()->isTrigger);
  EXPECT_EQ(Main::parade->capacity, 5);
  GameObject* copy = bb().build("5", true, {4, 0, 30}, "7", 500, false);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->getComponent<BoxCollider>()->isTrigger);
  EXPECT_EQ(Main::parade->capacity, 5) << "a copy houses nobody";
}

class NetBuildingTest : public BaseFixture {
 protected:
  void SetUp() override {
    BaseFixture::SetUp();
    launch();
  }
  // Hides the fixture's record(GameObject*), so the tests below must write BaseFixture::record to
  // reach a building's component.
  static Json record(const char* text) { return parseJson(text); }
};

TEST_F(NetBuildingTest, ANewRecordBuildsARegisteredCopyOnTheEnemySide) {
  // Numbers arrive as text, and a decimal comma is accepted: "30,5" becomes 30.5. With no hpMax in
  // the record, hp sets both the current and the maximum hit points.
  bb().netBuilding(record(R"({"id":"9","hp":"350","name":"4","pos":{"x":"6","y":"0","z":"30,5"}})"));
  GameObject* c = copy("4");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->name, "4");
  EXPECT_EQ(c->parent()->name, "Enemy");
  EXPECT_TRUE(BaseFixture::record(c).enemy);
  EXPECT_EQ(BaseFixture::record(c).lvl, 0);
  EXPECT_EQ(BaseFixture::record(c).dataSOr("attackType"), "Shooting");
  expectNear(c->transform.position(), {6, 0, 30.5f});
  EXPECT_NEAR(c->transform.eulerAngles().y, 180, 1e-3);
  EXPECT_EQ(hp(c).count, 350);
  EXPECT_EQ(hp(c).countMax, 350);
  // Copies count against nothing of the own base.
  EXPECT_EQ(bm().countBuildings, 2);
  EXPECT_EQ(bb().buildingsCount, 2);
  EXPECT_EQ(bm().buildings.size(), 2u);
}

TEST_F(NetBuildingTest, UpgradesAndMovesApplyToTheNamedCopy) {
  bb().netBuilding(record(R"({"id":"2","hp":"500","name":"0","pos":{"x":"6","y":"0","z":"30"}})"));
  GameObject* c = copy("0");
  ASSERT_NE(c, nullptr);
  // setHp() takes a change, not a new value: 500 - 200 = 300.
  hp(c).setHp(-200);  // 300 / 500

  bb().netBuilding(
      record(R"({"id":"2","up":"1","hp":"800","hpMax":"800","name":"0","pos":{"x":"6","y":"0","z":"30"}})"));
  // The loss is carried over as an amount, not as a share: 800 - 200 = 600, where keeping the
  // ratio 300 / 500 would give 480.
  EXPECT_EQ(hp(c).count, 600) << "the damage taken is carried over";
  EXPECT_EQ(hp(c).countMax, 800);

  bb().netBuilding(record(R"({"id":"2","position":"1","hp":"600","name":"0","pos":{"x":"2","y":"0","z":"34"}})"));
  expectNear(c->transform.position(), {2, 0, 34});
  // The bar has to move along with the building; it hangs one unit lower in z, 34 - 1 = 33.
  expectNear(hp(c).hpBar->transform.position(), {2, 2 - 0.7f, 33});

  // Both marks: an upgrade, nothing moves.
  bb().netBuilding(
      record(R"({"id":"2","up":"1","position":"1","hp":"900","name":"0","pos":{"x":"8","y":"0","z":"20"}})"));
  expectNear(c->transform.position(), {2, 0, 34});
  EXPECT_EQ(hp(c).countMax, 900);
  EXPECT_EQ(bm().buildingsEnemy.size(), 1u);
}

TEST_F(NetBuildingTest, RecordsThatCannotApplyChangeNothing) {
  const size_t objects = world().objectCount();
  const char* records[] = {
      R"({"id":"2","up":"1","hp":"800","name":"9","pos":{"x":"6","y":"0","z":"30"}})",        // no such copy
      R"({"id":"2","position":"1","hp":"800","name":"9","pos":{"x":"6","y":"0","z":"30"}})",  // no such copy
      R"({"id":"42","hp":"800","name":"9","pos":{"x":"6","y":"0","z":"30"}})",                // unknown kind
      R"({"id":"2","hp":"a lot","name":"9","pos":{"x":"6","y":"0","z":"30"}})",               // not a number
      R"({"id":"2","hp":"800","name":"9","pos":{"x":"6","y":"0"}})",                          // no z
      R"({"id":"2","name":"9","pos":{"x":"6","y":"0","z":"30"}})",                            // no hp
      R"(["id","2"])",
  };
  // One bad record must not throw out of netBuilding(), or the rest would never be tried. The
  // object count afterwards also catches a building that was created before a bad field was
  // noticed and then left unregistered.
  for (const char* text : records) bb().netBuilding(record(text));
  step();
  EXPECT_TRUE(bm().buildingsEnemy.empty());
  EXPECT_EQ(world().objectCount(), objects);
}

TEST_F(NetBuildingTest, ARepeatedNewRecordIsNotRegisteredTwice) {
  const char* text = R"({"id":"0","hp":"500","name":"3","pos":{"x":"6","y":"0","z":"30"}})";
  bb().netBuilding(record(text));
  GameObject* first = copy("3");
  const size_t objects = world().objectCount();
  bb().netBuilding(record(text));
  step();
  EXPECT_EQ(bm().buildingsEnemy.size(), 1u);
  // The same address as before: the first copy stays in place and is not replaced by a new one
  // under the same name.
  EXPECT_EQ(copy("3"), first);
  EXPECT_EQ(world().objectCount(), objects);
}

}  // namespace
