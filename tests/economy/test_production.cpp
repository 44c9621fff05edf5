// Production: mines credit power x the catalogue amount every cycle, the casern turns
// its token's recipe into a warrior when the stock and the housing allow, and the
// switch and product choice of the building panel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/BuildingBuilder.h"
#include "economy/EconomyFixture.h"
#include "platform/UI.h"
#include "ui/UIElements.h"

namespace {

// Runs mines and caserns against a real stock and housing, and reads the outcome from stock() and
// from the calls the recording builder collected. A Production counts productionTime down while it
// is switched on; at the end of a cycle it credits its product or, for a casern, tries to make a
// warrior, then reloads from productionTimeMax. Mine tests let frames pass with run() or step(),
// while several casern tests call create() directly to examine a single cycle's end. Both
// warehouses must stand before anything is produced, because stock without a storage of its
// product is lost.
class ProductionTest : public EconomyFixture {
 protected:
  void SetUp() override {
    EconomyFixture::SetUp();
    place("2");  // gold warehouse, 1000
    place("7");  // iron warehouse, 500
  }
};

struct MineCase {
  const char* name;
  const char* building;
  float power;
  int match;  // -1 none, else typeMatch
  float seconds;
  const char* product;
  float expected;
};

class MineCycles : public ProductionTest, public ::testing::WithParamInterface<MineCase> {};

// The credit is power x amount, times ten in a match of type 1: 1.21 x 2 = 2.42 gold for an
// upgraded mine, 1 x 2 x 10 = 20 in a session battle. A ready match, type 0, adds no factor.
TEST_P(MineCycles, CreditPowerTimesTheCatalogueAmountPerCycle) {
  const MineCase& c = GetParam();
  Production& mine = placeProduction(c.building);
  // Overwrites the power that place() copied from the catalogue; the mine must use its own record
  // when it credits.
  mine.dataF["power"] = c.power;
  if (c.match >= 0) startMatch(c.match);
  run(c.seconds);
  EXPECT_FLOAT_EQ(stock(c.product), c.expected);
}

// Times lie 0.1 s to either side of a cycle's end, 5 s for gold and 7 s for iron, so that rounding
// to whole frames cannot decide a case.
INSTANTIATE_TEST_SUITE_P(Production, MineCycles,
                         ::testing::Values(MineCase{"GoldBeforeTheFirstCycleEnds", "0", 1, -1, 4.9f, "0", 0},
                                           MineCase{"GoldAfterOneCycle", "0", 1, -1, 5.1f, "0", 2},
                                           MineCase{"GoldAfterTwoCycles", "0", 1, -1, 10.1f, "0", 4},
                                           MineCase{"IronEverySevenSeconds", "1", 1, -1, 6.9f, "1", 0},
                                           MineCase{"IronAfterOneCycle", "1", 1, -1, 7.1f, "1", 1},
                                           MineCase{"UpgradedPower", "0", 1.21f, -1, 5.1f, "0", 2.42f},
                                           MineCase{"TenfoldInASessionBattle", "0", 1, 1, 5.1f, "0", 20},
                                           MineCase{"PlainInAReadyMatch", "0", 1, 0, 5.1f, "0", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProductionTest, TheOvershootOfALongFrameIsDropped) {
  Production& mine = placeProduction("0");
  step(1);        // started
  // The countdown goes 5, 3, 1, -1: one credit, then a reload to 5. Carrying the extra second over
  // would leave 4, and the next two frames would already finish a cycle.
  step(3, 2.0f);  // 6 s in long frames: the cycle ends in the third, 1 s past its end
  EXPECT_FLOAT_EQ(stock("0"), 2);
  EXPECT_FLOAT_EQ(mine.productionTime, 5) << "reloaded to the full cycle, not 4";
  step(2, 2.0f);  // 4 more seconds: not yet
  EXPECT_FLOAT_EQ(stock("0"), 2);
  step(1, 2.0f);
  EXPECT_FLOAT_EQ(stock("0"), 4);
}

TEST_F(ProductionTest, AnUpgradedCycleLengthTakesEffectAtTheNextReload) {
  Production& mine = placeProduction("0");
  mine.productionTimeMax = 2;  // what an upgrade writes; the running countdown is left
  // The old 5 s countdown runs out first; the reload then takes 2, so the second credit is due
  // about 7 s after the start.
  run(5.1f);
  EXPECT_FLOAT_EQ(stock("0"), 2);
  run(2.1f);
  EXPECT_FLOAT_EQ(stock("0"), 4);
}

TEST_F(ProductionTest, AFullStoreLosesTheOverflowAndALostStoreEverything) {
  storage->plusProduct("0", 999, true);
  placeProduction("0");
  placeProduction("1");
  // The iron warehouse is the last one registered, because SetUp() places it after the gold one.
  Building& ironStore = *storage->buildingStorages.back().get();
  storage->destroyStorage(ironStore);  // the only iron warehouse is lost
  // Long enough for one gold cycle at 5 s and one iron cycle at 7 s. 999 + 2 is cut to 1000, and
  // the iron finds no store.
  run(7.1f);
  EXPECT_FLOAT_EQ(stock("0"), 1000) << "1 of 2 fitted";
  EXPECT_FLOAT_EQ(stock("1"), 0);
  run(5);
  EXPECT_FLOAT_EQ(stock("0"), 1000);
}

TEST_F(ProductionTest, ASwitchedOffMineStandsStillAndResumesWhereItStood) {
  Production& mine = placeProduction("0");
  EXPECT_TRUE(mine.state) << "a new building starts switched on";
  run(3);
  mine.on();  // on() on a running building switches it off
  EXPECT_FALSE(mine.state);
  // About 2 s of the 5 are left. They must survive the 20 s pause, so after switching on again 1.9
  // s is too short and 2.1 s is enough.
  const float left = mine.productionTime;
  run(20);
  EXPECT_FLOAT_EQ(stock("0"), 0);
  EXPECT_FLOAT_EQ(mine.productionTime, left);
  mine.on();
  run(1.9f);
  EXPECT_FLOAT_EQ(stock("0"), 0);
  run(0.2f);
  EXPECT_FLOAT_EQ(stock("0"), 2);
}

TEST_F(ProductionTest, TheSwitchShowsGreenWhenOnAndRedWhenOff) {
  UIElements* ui = UIElements::UI;
  ASSERT_NE(ui, nullptr);
  ASSERT_TRUE(ui->buttonGreenUI && ui->buttonRedUI);
  // Must exist before the mine is placed, since place() calls on(), which already sets the sprite
  // checked next.
  if (!ui->buildingOnOfUI) ui->buildingOnOfUI = world().createObject("OnOff")->addComponent<Image>();
  Production& mine = placeProduction("0");
  EXPECT_EQ(ui->buildingOnOfUI->sprite, ui->buttonGreenUI);
  mine.on();
  EXPECT_EQ(ui->buildingOnOfUI->sprite, ui->buttonRedUI);
  mine.on();
  EXPECT_EQ(ui->buildingOnOfUI->sprite, ui->buttonGreenUI);
}

TEST_F(ProductionTest, OffSwitchesOffAndClosesThePanel) {
  if (!base->buildingParentView) base->buildingParentView = world().createObject("BuildingPanel");
  GameObject* panel = base->buildingParentView.get();
  Production& mine = placeProduction("0");
  panel->setActive(true);
  mine.off();
  EXPECT_FALSE(mine.state);
  EXPECT_FALSE(panel->activeSelf());
  // Unlike on(), which flips the state, off() may be called again without switching the building
  // back on.
  mine.off();
  EXPECT_FALSE(mine.state) << "off stays off";
}

TEST_F(ProductionTest, ChangingTheProductKeepsTheCountdownAndReopensThePanel) {
  if (!base->buildingParentView) base->buildingParentView = world().createObject("BuildingPanel");
  if (!base->productionChoiseView) base->productionChoiseView = world().createObject("ProductChoice");
  GameObject* panel = base->buildingParentView.get();
  GameObject* choice = base->productionChoiseView.get();
  Production& casern = placeProduction("4");
  ASSERT_EQ(casern.product, Assembling::products.get("3")) << "the first of the catalogue's list";
  base->selectBuilding = casern.gameObject();  // the choice is made on the casern's panel
  run(1);
  const float left = casern.productionTime;
  // Sets both views opposite to the expected result, so the checks below can pass only if
  // changeProduct() swaps them.
  panel->setActive(false);
  choice->setActive(true);

  casern.changeProduct("4");
  EXPECT_EQ(casern.product, Assembling::products.get("4"));
  EXPECT_FALSE(choice->activeSelf());
  EXPECT_TRUE(panel->activeSelf());
  EXPECT_FLOAT_EQ(casern.productionTime, left);

  choice->setActive(true);
  // An unknown id is ignored as a whole: the product stays and the choice remains open.
  casern.changeProduct("no such product");
  EXPECT_EQ(casern.product, Assembling::products.get("4"));
  EXPECT_TRUE(choice->activeSelf());
}

// ---------------------------------------------------------------- the casern

class CasernTest : public ProductionTest {
 protected:
  // Places in use before the cycle, taken by warriors that are not the casern's.
  void fillPlaces(int n) {
    // Goes straight to the parade, so these warriors take up places without costing stock or
    // adding a builder call.
    for (int i = 0; i < n; ++i) {
      auto* w = world().createObject("old" + std::to_string(i))->addComponent<Behaviour>();
      parade->plusWarrior(*w);
    }
  }
};

// One attempt to train: the stock and housing before it, whether a warrior comes out, and the
// stock left. A refused attempt must leave both amounts untouched.
struct CasernCase {
  const char* name;
  const char* product;
  float gold, iron;
  float places;  // one barrack with that many places; 0 no barrack
  int housed;
  bool spawns;
  float goldAfter, ironAfter;
};

class CasernCycles : public CasernTest, public ::testing::WithParamInterface<CasernCase> {};

TEST_P(CasernCycles, SpawnOnlyWhenStockAndHousingAllow) {
  const CasernCase& c = GetParam();
  storage->plusProduct("0", c.gold, true);
  storage->plusProduct("1", c.iron, true);
  // place() has registered the barrack with the catalogue's capacity, so the case's number has to
  // be written both to the building and, below, to the parade's total.
  if (c.places > 0) place("5").dataF["warriorsCapacity"] = c.places;
  if (c.places > 0) parade->capacity = c.places;
  fillPlaces(c.housed);
  Production& casern = placeProduction("4", {8, 0, 6});
  casern.changeProduct(c.product);
  const float fillBefore = parade->capacityFill;

  // Called directly, without waiting for the countdown, so exactly one attempt is made.
  casern.create();

  // Has to be an ASSERT, since calls[0] is read below when a spawn is expected.
  ASSERT_EQ(builder->calls.size(), c.spawns ? 1u : 0u);
  EXPECT_FLOAT_EQ(stock("0"), c.goldAfter);
  EXPECT_FLOAT_EQ(stock("1"), c.ironAfter);
  EXPECT_FLOAT_EQ(parade->capacityFill, fillBefore + (c.spawns ? 1 : 0));
  if (!c.spawns) return;
  const RecordingWarriorBuilder::Call& call = builder->calls[0];
  EXPECT_EQ(call.idProduct, c.product);
  EXPECT_FLOAT_EQ(call.position.x, 8);
  EXPECT_FLOAT_EQ(call.position.z, 7.5f) << "1.5 in front, towards the far side";
  EXPECT_FALSE(call.enemy);
  EXPECT_EQ(call.name, "");
  EXPECT_EQ(call.warriorData.keys(), std::vector<std::string>{"false"});
  EXPECT_FALSE(call.load);
}

// The recipes are 15 gold and 10 iron for product 3, 25 and 15 for product 4. Exact amounts must
// suffice and one unit less must not. LastFreePlace has 4 of 5 places taken and pays once: 30 - 15
// = 15 gold, 20 - 10 = 10 iron.
INSTANTIATE_TEST_SUITE_P(Production, CasernCycles,
                         ::testing::Values(CasernCase{"ShortOfGold", "3", 14, 10, 5, 0, false, 14, 10},
                                           CasernCase{"ExactMeleeRecipe", "3", 15, 10, 5, 0, true, 0, 0},
                                           CasernCase{"ExactArcherRecipe", "4", 25, 15, 5, 0, true, 0, 0},
                                           CasernCase{"ArcherShortOfIron", "4", 25, 14, 5, 0, false, 25, 14},
                                           CasernCase{"BarracksFull", "3", 15, 10, 1, 1, false, 15, 10},
                                           CasernCase{"NoBarrack", "3", 15, 10, 0, 0, false, 15, 10},
                                           CasernCase{"LastFreePlace", "3", 30, 20, 5, 4, true, 15, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CasernTest, TrainsEveryFourSecondsUntilTheBarrackIsFull) {
  storage->plusProduct("0", 1000, true);
  storage->plusProduct("1", 500, true);
  Building& barrack = place("5");  // 5 places
  placeProduction("4", {8, 0, 6});
  run(3.9f);
  EXPECT_TRUE(builder->calls.empty());
  run(0.2f);
  EXPECT_EQ(builder->calls.size(), 1u);
  // Time for ten more cycles, with stock to spare, yet only four more warriors fit. Cycles that
  // end with the housing full must cost nothing, which the stock checks below confirm.
  run(40);
  EXPECT_EQ(builder->calls.size(), 5u) << "the casern stops when the housing is full";
  EXPECT_FLOAT_EQ(Parade::housed(barrack), 5);
  EXPECT_FLOAT_EQ(stock("0"), 1000 - 5 * 15);
  EXPECT_FLOAT_EQ(stock("1"), 500 - 5 * 10);
}

TEST_F(CasernTest, OnTheFarSideTheWarriorStepsOutTowardsTheNearSide) {
  // Turns the direction of the exit round: z is 30 - 1.5 = 28.5, where the other casern tests add
  // 1.5. It must be set before create() runs.
  base->twoPositionCheck = -1;
  storage->plusProduct("0", 15, true);
  storage->plusProduct("1", 10, true);
  place("5");
  placeProduction("4", {8, 0, 30}).create();
  ASSERT_EQ(builder->calls.size(), 1u);
  EXPECT_FLOAT_EQ(builder->calls[0].position.z, 28.5f);
}

TEST_F(CasernTest, AWarriorTheArmyCannotMakeCostsNothing) {
  storage->plusProduct("0", 15, true);
  storage->plusProduct("1", 10, true);
  place("5");
  // The builder still records the call but delivers no warrior, so the attempt is counted while
  // the recipe stays unpaid.
  builder->refuse = true;
  placeProduction("4").create();
  EXPECT_EQ(builder->calls.size(), 1u);
  EXPECT_FLOAT_EQ(stock("0"), 15);
  EXPECT_FLOAT_EQ(stock("1"), 10);
}

TEST_F(CasernTest, TheMatchRecordNamesTheWarriorAboutToBeSpawned) {
  startMatch(0);
  storage->plusProduct("0", 40, true);
  storage->plusProduct("1", 30, true);
  place("5");
  // The builder's count serves as the next warrior's name, so the record has to be made with it
  // before create() runs.
  builder->warriorsCount = 7;
  Production& casern = placeProduction("4", {8, 0, 6});

  // The position is the casern's exit, 6 + 1.5 = 7.5 in z. Making the record takes nothing from
  // the stock: after create() just one recipe is gone, 40 - 15 = 25 gold.
  std::optional<Json> record = casern.warriorSpawnRecord(std::to_string(builder->warriorsCount), {8, 0, 7.5f});
  ASSERT_TRUE(record);
  // Compares the whole text, so the order of the keys counts as well, and numbers must be written
  // as strings.
  EXPECT_EQ(writeJson(*record),
            R"({"id":"3","range":"1","damage":"10","moveSpeed":"4","reload":"2","hp":"150","name":"7",)"
            R"("pos":{"x":"8","y":"0","z":"7.5"}})");

  casern.create();
  ASSERT_EQ(builder->calls.size(), 1u);
  ASSERT_NE(army->warriors.get("7"), nullptr) << "the warrior got the announced name";
  EXPECT_FLOAT_EQ(stock("0"), 25);

  // The laboratory's changes to the player's types travel with the record, as texts.
  Assembling::warriorJson["1"]["range"] = "3,1";
  // Stored as a number on purpose, while range above is already text with a comma; the record must
  // turn the one into "73" and pass the other on unchanged. Product 4 takes its values from
  // warrior type "1".
  Assembling::warriorJson["1"]["hp"] = 73;
  casern.changeProduct("4");
  record = casern.warriorSpawnRecord("8", {8, 0, 4.5f});
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["id"], "4");
  EXPECT_EQ((*record)["range"], "3,1");
  EXPECT_EQ((*record)["hp"], "73");
  EXPECT_EQ((*record)["pos"]["z"], "4.5");
}

TEST_F(CasernTest, InAMatchATokenWithoutAWarriorTypeSkipsTheCycle) {
  startMatch(0);
  storage->plusProduct("0", 15, true);
  storage->plusProduct("1", 10, true);
  place("5");
  // Product 3, the casern's first, relies on this type. Stock and housing would allow a warrior,
  // so the missing type alone stops the cycle, before the builder is asked or anything is paid.
  Assembling::warriorJson.erase("0");
  placeProduction("4").create();
  EXPECT_TRUE(builder->calls.empty());
  EXPECT_FLOAT_EQ(stock("0"), 15);
}

// The whole way: the building builder sets up the casern and the barrack, the army
// makes the warrior.
TEST_F(CasernTest, ABuiltCasernTrainsAWarriorOfTheArmy) {
  BuildingBuilder* bb = BuildingBuilder::BB;
  if (!bb || !sceneBuilder) GTEST_SKIP() << "the scene has no building or warrior builder";
  WarriorBuilder::WB = sceneBuilder;
  storage->plusProduct("0", 100, true);
  storage->plusProduct("1", 100, true);
  GameObject* barrack = bb->build("5", false, {14, 0, 0}, "", 0, false);
  GameObject* casernObj = bb->build("4", false, {8, 0, 6}, "", 0, false);
  ASSERT_TRUE(barrack && casernObj);
  auto* casern = casernObj->getComponent<Production>();
  ASSERT_NE(casern, nullptr);
  EXPECT_TRUE(casern->state);
  EXPECT_FLOAT_EQ(casern->productionTimeMax, 4);
  EXPECT_EQ(casern->product, Assembling::products.get("3"));

  // Just past the first 4 s cycle and well short of the second, so exactly one warrior is expected
  // and one recipe paid: 100 - 15 = 85 gold, 100 - 10 = 90 iron.
  run(4.1f);
  ASSERT_NE(army->warriors.get("0"), nullptr);
  GameObject* warrior = army->warriors.get("0")->get();
  ASSERT_NE(warrior, nullptr);
  EXPECT_EQ(warrior->parent(), bb->myParent.get());
  EXPECT_NEAR(warrior->transform.position().z, 7.5f, 0.5f);
  // The warrior must point to the barrack that houses it, not to the casern that trained it.
  EXPECT_EQ(warrior->getComponent<Warrior>()->parade.get(), barrack->getComponent<Building>());
  EXPECT_FLOAT_EQ(parade->capacityFill, 1);
  EXPECT_FLOAT_EQ(stock("0"), 85);
  EXPECT_FLOAT_EQ(stock("1"), 90);
}

}  // namespace
