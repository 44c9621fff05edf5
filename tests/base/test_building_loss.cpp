// Building loss and the building records of a match: what a lost building takes with
// it, the end of the game or the match when a side has no building left, the clearing
// of the opponent's side, and the records built here and applied by the receiver.
#include <gtest/gtest.h>

#include <string>

#include "army/Behaviour.h"
#include "army/WarriorBuilder.h"
#include "army/WarriorMain.h"
#include "base/BaseFixture.h"
#include "economy/Parade.h"
#include "online/Net.h"
#include "platform/Render.h"
#include "platform/UI.h"
#include "ui/UIElements.h"

namespace {

// Plays the loss of buildings on a freshly launched base and reads back what is left. Own
// buildings fall through a notice given to buildDestoroy or through buildDestroyMy; the opponent's
// are copies built from a record by netBuilding, kept in a separate list and removed by
// buildDestroyEnemy or by a notice marked "enemy". Both sides may use the same building name, so
// several tests give a copy the name of an own building. Outcomes are read from the end panel
// through endShown. The match flags live in the shared Net::N: a test of a match calls startMatch
// first, and TearDown drops inMatch again.
class BuildingLossTest : public BaseFixture {
 protected:
  void SetUp() override {
    BaseFixture::SetUp();
    launch();  // the new base: gold warehouse "0" at (6, 0, 0), main building "1" at (10, 0, 0)
  }
  void TearDown() override {
    // Dropped before the base fixture takes the game down, so the match does not reach into the
    // next test; the guard covers a teardown with no Net object.
    if (Net::N) Net::N->inMatch = false;
    BaseFixture::TearDown();
  }

  void startMatch() {
    Net::N->inMatch = true;
    // An end already recorded would keep the next one from showing, so the flag is cleared
    // together with entering the match.
    Net::N->endMatch = false;
  }
  // A copy of the opponent's building, as its record builds it.
  GameObject* opponentBuilding(const std::string& name, float x = 6) {
    // The kind is fixed at "2", a gold warehouse, whatever the name; the name is only the key that
    // copy() looks up. Numbers travel as text, hence fltText for x, and no hpMax is given, as in
    // the match-start report.
    bb().netBuilding(
        Json{{"id", "2"}, {"hp", "800"}, {"name", name}, {"pos", {{"x", fltText(x)}, {"y", "0"}, {"z", "30"}}}});
    return copy(name);
  }
  // With false the notice carries no "enemy" key, so buildDestoroy takes it for an own building.
  static Json notice(const std::string& name) { return BuildingsMain::destroyNotice(name, false); }

  // Which child of the end panel is up: "Win", "Lose", or "" while the panel is hidden.
  std::string endShown() {
    // The panel is asked first, because a child can keep its own active flag while the panel
    // around it is hidden. The last return is reached with both children up or with neither, so a
    // half-switched panel matches no expected ending.
    GameObject* panel = UIElements::UI->endMatchPanel.get();
    if (!panel || !panel->activeSelf()) return "";
    GameObject* win = panel->find("Win");
    GameObject* lose = panel->find("Lose");
    if (win && win->activeSelf() && !(lose && lose->activeSelf())) return "Win";
    if (lose && lose->activeSelf() && !(win && win->activeSelf())) return "Lose";
    return "both";
  }
};

// ---------------------------------------------------------------- records

TEST_F(BuildingLossTest, BuildingRecordsFollowTheFieldOrderOfEachReport) {
  GameObject* warehouse = own("0");
  // setHp adds its argument to the count: 800 - 300 leaves 500 with the maximum untouched, so hp
  // and hpMax differ and cannot be swapped unnoticed.
  hp(warehouse).setHp(-300);  // 500 / 800
  // One coordinate with a fraction and two without show how numbers are written: "6.5", but "0"
  // and "2" with no decimals.
  warehouse->transform.setPosition({6.5f, 0, 2});
  const std::string head = R"({"id":"2",)";
  const std::string tail = R"("name":"0","pos":{"x":"6.5","y":"0","z":"2"}})";
  struct Case {
    // Type 1 puts "up" and type 2 puts "position" between the id and the health; type 0 adds
    // neither.
    int sendType;
    bool withHpMax;
    std::string text;
  } cases[] = {
      {0, true, head + R"("hp":"500","hpMax":"800",)" + tail},
      {1, true, head + R"("up":"1","hp":"500","hpMax":"800",)" + tail},
      {2, true, head + R"("position":"1","hp":"500","hpMax":"800",)" + tail},
      {0, false, head + R"("hp":"500",)" + tail},  // the match-start report
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sendType);
    // The written text is compared, not the parsed values, so a changed field order fails as well.
    EXPECT_EQ(writeJson(BuildingsMain::buildingRecord(*warehouse, c.sendType, c.withHpMax)), c.text);
  }
}

TEST_F(BuildingLossTest, TheReceiverBuildsUpgradesAndMovesItsCopyFromTheRecords) {
  GameObject* warehouse = own("0");
  // The own warehouse's record is handed straight to the receiving side, which builds a copy under
  // the same name "0" beside the original.
  bb().netBuilding(BuildingsMain::buildingRecord(*warehouse, 0, false));
  GameObject* c = copy("0");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(record(c).id, "2");
  EXPECT_EQ(hp(c).count, 800);
  expectNear(c->transform.position(), {6, 0, 0});

  // up(100) takes the maximum from 800 to 900. The same object c must show it afterwards, so the
  // second record updates the copy and does not replace it.
  hp(warehouse).up(100);
  bb().netBuilding(BuildingsMain::buildingRecord(*warehouse, 1, true));
  EXPECT_EQ(hp(c).countMax, 900);

  warehouse->transform.setPosition({4, 0, 2});
  bb().netBuilding(BuildingsMain::buildingRecord(*warehouse, 2, true));
  // The copy takes the sent coordinates as they are; nothing is mirrored or shifted on the way in.
  expectNear(c->transform.position(), {4, 0, 2});
}

TEST_F(BuildingLossTest, DestroyNoticesNameTheBuildingAndMarkADemolition) {
  EXPECT_EQ(writeJson(BuildingsMain::destroyNotice("7", false)), R"({"name":"7"})");
  EXPECT_EQ(writeJson(BuildingsMain::destroyNotice("7", true)), R"({"name":"7","enemy":"true"})");
}

// ---------------------------------------------------------------- own losses

TEST_F(BuildingLossTest, ALostWarehouseTakesItsCapacityItsBarAndItsPlaceInTheCount) {
  GameObject* warehouse = own("0");
  // A Ref turns false once its object is gone, so the bar can be checked after the loss without
  // following a dead pointer.
  Ref<GameObject> bar = hp(warehouse).hpBar;
  ASSERT_TRUE(bar);
  // Taken before the loss, so that the check below is about the drop of 1000 and not about the
  // total.
  const float capacity = stock().capacity;
  bm().buildDestoroy(notice("0"));
  EXPECT_FALSE(warehouse->alive());
  EXPECT_FALSE(bar);
  EXPECT_FALSE(bm().buildings.contains("0"));
  EXPECT_EQ(bm().countBuildings, 1);
  // Two buildings less one, against the limit of 7 that the main building gives at its first
  // level.
  EXPECT_EQ(bm().counBuildingsUi->text, "1 / 7");
  EXPECT_EQ(stock().capacity, capacity - 1000);
  EXPECT_EQ(gold(), 0) << "what it held went with it";
  EXPECT_EQ(endShown(), "") << "the main building still stands";
}

TEST_F(BuildingLossTest, LosingTheMainBuildingOffersItAgainAndKeepsTheLimit) {
  GameObject* entry = world().createObject("MainEntry");
  // Starts hidden, so only the loss of the main building can be what shows it.
  entry->setActive(false);
  bm().mainBuildingButton = entry;
  bm().buildDestoroy(notice("1"));
  EXPECT_TRUE(entry->activeSelf());
  EXPECT_EQ(bm().countBuildingsMax, 7);
  EXPECT_FALSE(bm().buildings.contains("1"));
}

TEST_F(BuildingLossTest, NoticesForBuildingsNotHeldChangeNothing) {
  // In turn: an unknown name, a mark without a name, two values that are not objects, and a copy
  // that does not exist. The bare "0" matches the warehouse's name but is no name field, so the
  // warehouse must stay.
  for (const Json& n :
       {notice("9"), Json{{"enemy", "true"}}, Json::array(), Json("0"), Json{{"name", "5"}, {"enemy", "true"}}})
    bm().buildDestoroy(n);
  EXPECT_EQ(bm().buildings.size(), 2u);
  EXPECT_EQ(bm().countBuildings, 2);
  EXPECT_EQ(endShown(), "");
}

TEST_F(BuildingLossTest, LosingTheLastBuildingLosesTheGame) {
  // No match is running here. The main building still stands after this notice, so it is the
  // second one that ends the game.
  bm().buildDestoroy(notice("0"));
  bm().buildDestoroy(notice("1"));
  EXPECT_EQ(endShown(), "Lose");
  EXPECT_FALSE(UIElements::UI->AllPanel->activeSelf());
}

TEST_F(BuildingLossTest, ALostBarrackTakesItsPlacesAndItsWarriorsLoseTheirHome) {
  GameObject* barrack = place("5", {2, 0, 4});
  Main::parade->registerParade(record(barrack));  // as the builder does for a laid-out barrack
  ASSERT_EQ(Main::parade->capacity, 5);
  // Each new warrior takes a place in the barrack, filling 2 of 5, and its parade points at the
  // barrack's record. That pointer has to be cleared when the barrack goes, or it would refer to a
  // destroyed building.
  GameObject* w1 = WarriorBuilder::WB->spawnWarrior("3", {4, 0, 8}, false, "", {{"false", 1}}, false, Json());
  GameObject* w2 = WarriorBuilder::WB->spawnWarrior("4", {5, 0, 8}, false, "", {{"false", 1}}, false, Json());
  ASSERT_EQ(w1->getComponent<Warrior>()->parade.get(), &record(barrack));
  ASSERT_EQ(Main::parade->capacityFill, 2);

  bm().buildDestoroy(notice(barrack->name));
  EXPECT_EQ(Main::parade->capacity, 0);
  EXPECT_EQ(Main::parade->capacityFill, 0);
  EXPECT_EQ(w1->getComponent<Warrior>()->parade.get(), nullptr);
  EXPECT_EQ(w2->getComponent<Warrior>()->parade.get(), nullptr);
  EXPECT_EQ(WarriorMain::WM->warriors.size(), 2u) << "the warriors stay on the field";
}

// ---------------------------------------------------------------- in a match

TEST_F(BuildingLossTest, DemolishingTheLastBuildingInAMatchLosesIt) {
  startMatch();
  GameObject* panel = world().createObject("BuildingPanel");
  bm().buildingParentView = panel;
  // The warehouse goes first, leaving the main building as the last one.
  bm().buildDestoroy(notice("0"));
  EXPECT_EQ(endShown(), "");
  // Only an own building can be demolished: a selected copy of the same name stays.
  GameObject* copyOne = opponentBuilding("1");
  // The copy is called "1" like the own main building, so choosing the victim by name alone would
  // take down the wrong one.
  bm().selectBuilding = copyOne;
  bm().buildDestroyMy();
  EXPECT_TRUE(copyOne->alive());
  EXPECT_TRUE(own("1"));
  bm().selectBuilding = own("1");
  Ref<GameObject> main = own("1");
  bm().buildDestroyMy();
  EXPECT_FALSE(main);
  EXPECT_FALSE(panel->activeSelf());
  EXPECT_EQ(endShown(), "Lose");
  // startMatch cleared this flag, so the demolition itself must have set it.
  EXPECT_TRUE(Net::N->endMatch);
}

TEST_F(BuildingLossTest, ANoticeWithEnemyRemovesTheCopyAndTheLastCopyWinsTheMatch) {
  startMatch();
  GameObject* first = opponentBuilding("0", 4);
  GameObject* second = opponentBuilding("1", 8);
  Ref<GameObject> firstBar = hp(first).hpBar;

  // The mark sends the notice to the opponent's list; one copy is left, so no end is shown yet.
  bm().buildDestoroy(BuildingsMain::destroyNotice("0", true));
  EXPECT_FALSE(first->alive());
  EXPECT_FALSE(firstBar);
  EXPECT_TRUE(own("0")) << "the own building of the same name stays";
  EXPECT_EQ(endShown(), "");

  // Called directly, this method works on the opponent's list by itself and needs no mark in the
  // notice.
  bm().buildDestroyEnemy(notice("1"));
  EXPECT_FALSE(second->alive());
  EXPECT_TRUE(bm().buildingsEnemy.empty());
  EXPECT_EQ(endShown(), "Win");
}

TEST_F(BuildingLossTest, AMatchAlreadyEndedIsNotEndedASecondTime) {
  startMatch();
  opponentBuilding("0");
  bm().buildDestroyEnemy(notice("0"));
  ASSERT_EQ(endShown(), "Win");
  // The opponent's last word arrives after the win: the own base falls, the win stands.
  bm().buildDestoroy(notice("0"));
  // This empties the own side, which would otherwise show "Lose"; the end already recorded holds
  // it back.
  bm().buildDestoroy(notice("1"));
  EXPECT_TRUE(bm().buildings.empty());
  EXPECT_EQ(endShown(), "Win");
}

TEST_F(BuildingLossTest, AfterAMatchTheOpponentsSideIsClearedAndTheBaseComesBack) {
  startMatch();
  // Kept before twoPosition turns the check to -1, so the return can be measured against the place
  // where the warehouse stood.
  const Vec3 near = own("0")->transform.position();
  bm().twoPosition();
  ASSERT_EQ(bm().twoPositionCheck, -1);
  GameObject* c = opponentBuilding("0");
  Ref<GameObject> bar = hp(c).hpBar;
  GameObject* enemy = WarriorBuilder::WB->spawnWarrior("3", {8, 0, 2}, true, "3", {{"false", 1}}, false, Json());
  ASSERT_NE(enemy, nullptr);
  // An object that is in neither the building list nor the warrior list: clearing must go through
  // the children of enemyParent to catch it.
  GameObject* stray = world().createObject("projectile", bb().enemyParent.get());

  bm().outInMatch();
  EXPECT_FALSE(c->alive());
  EXPECT_FALSE(bar);
  EXPECT_FALSE(enemy->alive());
  EXPECT_FALSE(stray->alive());
  EXPECT_TRUE(bm().buildingsEnemy.empty());
  EXPECT_TRUE(WarriorMain::WM->warriorsEnemy.empty());
  EXPECT_EQ(bm().twoPositionCheck, 1);
  expectNear(own("0")->transform.position(), near);
  // Destroyed objects stop being alive at once but are counted among their parent's children until
  // a step has run.
  step();
  EXPECT_EQ(bb().enemyParent->childCount(), 0u);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- what the view is left

GameObject* ruins(World& world) {
  // Searches only the top level of the world. Objects already destroyed are skipped, since they
  // can still be listed there for a while.
  for (size_t i = 0; i < world.root().childCount(); ++i)
    if (GameObject* o = world.root().child(i); o->name == "Ruins" && !o->destroyed()) return o;
  return nullptr;
}

TEST_F(BuildingLossTest, ALostBuildingLeavesItsLookCollapsingForAMomentAndAClearedSideLeavesNone) {
  GameObject* warehouse = own("0");
  // Copied before the loss, because the ruins must stand exactly where the building stood.
  const Vec3 at = warehouse->transform.position();
  bm().buildDestoroy(notice("0"));
  step(1);
  GameObject* left = ruins(world());
  ASSERT_NE(left, nullptr) << "the lost building vanished without a trace";
  const MeshRenderer* look = left->getComponent<MeshRenderer>();
  ASSERT_NE(look, nullptr);
  EXPECT_EQ(look->model, "Goldwarehouse");
  // A value of zero or more means that the collapse has been given its moment.
  EXPECT_GE(look->hints.collapseAt, 0);
  EXPECT_EQ(left->transform.position(), at);
  EXPECT_EQ(left->getComponent<Building>(), nullptr) << "the ruins must not count as a building";
  // 300 more steps are enough for the rubble to be removed.
  step(60 * 5);
  EXPECT_EQ(ruins(world()), nullptr) << "the rubble stays for good";

  // The opponent's copies cleared at the end of a match are not lost in a fight.
  startMatch();
  opponentBuilding("e1");
  bm().outInMatch();
  step(1);
  EXPECT_EQ(ruins(world()), nullptr);
}

}  // namespace
