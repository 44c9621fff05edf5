// Army control: the army order, the reset of the army, and the army's match records,
// built and applied directly (their transport belongs to the match client).
#include <gtest/gtest.h>

#include <string>

#include "army/Attack.h"
#include "army/Behaviour.h"
#include "army/Hp.h"
#include "army/WarriorBuilder.h"
#include "army/WarriorMain.h"
#include "base/BaseFixture.h"
#include "economy/Parade.h"
#include "online/Net.h"
#include "platform/Navigation.h"
#include "platform/UI.h"

namespace {

// Spawns warriors of both sides through the builder on a launched test base and checks the order
// switch, the reset and the Json records of a match. Own warriors are looked up in one list and
// enemies in another, both by name. Match behaviour hangs on the shared flag Net::N->inMatch,
// which tests set by hand and teardown clears. Outgoing records are read back as Json or text,
// while incoming ones are handed straight to the army or the builder. The fixture further down
// adds own warriors and enemy copies for the incoming records.
class ArmyTest : public BaseFixture {
 protected:
  void SetUp() override {
    BaseFixture::SetUp();
    launch(/*test=*/true);  // the test base: a barrack ("6") with 5 places
    // A fatal failure here keeps the test body from running, which matters because army() and wb()
    // dereference these pointers unchecked.
    ASSERT_NE(WarriorMain::WM, nullptr);
    ASSERT_NE(WarriorBuilder::WB, nullptr);
  }
  void TearDown() override {
    // The flag sits on a shared object, so it is cleared before the base is torn down. The null
    // check covers a set-up that failed before Net::N existed.
    if (Net::N) Net::N->inMatch = false;
    BaseFixture::TearDown();
  }

  WarriorMain& army() { return *WarriorMain::WM; }
  WarriorBuilder& wb() { return *WarriorBuilder::WB; }
  void startMatch() { Net::N->inMatch = true; }

  // product "3" is the Melee warrior, "4" the Archer.
  GameObject* ownWarrior(const char* product, Vec3 at = {8, 0, 10}) {
    // The name is left empty, so the builder numbers own warriors itself: "0", "1", "2" in order
    // of spawning. Tests below rely on those names. Enemies, in contrast, come with the name they
    // are given.
    return wb().spawnWarrior(product, at, WarriorBuilder::kOwnSide, "", {{"false", 1}}, WarriorBuilder::kFromType,
                             Json());
  }
  GameObject* enemyWarrior(const std::string& name, Vec3 at = {8, 0, 30}, const char* product = "3") {
    return wb().spawnWarrior(product, at, WarriorBuilder::kEnemySide, name, {{"false", 1}}, WarriorBuilder::kFromType,
                             Json());
  }
  GameObject* ownListed(const std::string& name) {
    // An unlisted name gives null instead of a failure, so tests can compare the result with
    // nullptr directly.
    const Ref<GameObject>* ref = army().warriors.get(name);
    return ref ? ref->get() : nullptr;
  }
  GameObject* enemyListed(const std::string& name) {
    const Ref<GameObject>* ref = army().warriorsEnemy.get(name);
    return ref ? ref->get() : nullptr;
  }
  // The component must be present, as the pointer is dereferenced without a check.
  static Attack& weapon(GameObject* obj) { return *obj->getComponent<Attack>(); }
  static Behaviour& mind(GameObject* obj) { return *obj->getComponent<Behaviour>(); }
};

// ---------------------------------------------------------------- the army order

TEST_F(ArmyTest, TheArmyButtonTogglesTheOrderItsImagesAndItsLabel) {
  GameObject* button = world().createObject("0");
  GameObject* stayImage = world().createObject("Stay", button);
  GameObject* attackImage = world().createObject("Attack", button);
  // The button starts in the state that belongs to the stay order: name "0", the Stay image shown
  // and the Attack image hidden.
  attackImage->setActive(false);
  Text* label = world().createObject("Text", button)->addComponent<Text>();
  ASSERT_FALSE(army().atackCheck);

  army().toAttack(button);
  EXPECT_EQ(button->name, "1");
  EXPECT_TRUE(army().atackCheck);
  EXPECT_FALSE(stayImage->activeSelf());
  EXPECT_TRUE(attackImage->activeSelf());
  EXPECT_EQ(label->text, "ATTACK");

  // The second press has to bring back the name, the order, both images and the label, or the
  // button and the army would drift apart.
  army().toAttack(button);
  EXPECT_EQ(button->name, "0");
  EXPECT_FALSE(army().atackCheck);
  EXPECT_TRUE(stayImage->activeSelf());
  EXPECT_FALSE(attackImage->activeSelf());
  EXPECT_EQ(label->text, "STAY");
}

TEST_F(ArmyTest, UnderStayOwnWarriorsGoHomeAndHoldFireUnderAttackTheyFight) {
  army().atackCheck = false;
  GameObject* archer = ownWarrior("4", {8, 0, 12});
  ASSERT_NE(archer, nullptr);
  GameObject* barrack = own("6");
  // The warrior's parade is its home under the stay order, so the later check that it heads for
  // the barrack depends on this.
  ASSERT_EQ(mind(archer).parade.get(), barrack->getComponent<Building>()) << "housed in the barrack";
  // A harmless enemy that stands still near the barrack, within the archer's reach;
  // the towers fire at it all along, so it has plenty of hit points.
  GameObject* enemy = enemyWarrior("e", {12, 0, 3}, "4");
  // Behaviour and agent are both stopped, so the distance to the archer changes through the
  // archer's own walking alone.
  mind(enemy).moveable = false;
  mind(enemy).agent->setEnabled(false);
  weapon(enemy).damage = 0;
  enemy->getComponent<Hp>()->count = 1e9f;

  // Three seconds at 60 frames a second. The target is checked after each frame, so one taken and
  // dropped again in between would still be noticed.
  for (int i = 0; i < 180; ++i) {
    step();
    ASSERT_EQ(weapon(archer).target.get(), nullptr) << "frame " << i;
  }
  EXPECT_EQ(mind(archer).target.get(), barrack);

  army().atackCheck = true;
  bool aimed = false;
  // The loop ends on the first frame with the right target and gives up after 300 frames, or five
  // seconds, so a failure cannot hang the test.
  for (int i = 0; i < 300 && !aimed; ++i) {
    step();
    aimed = weapon(archer).target.get() == enemy;
  }
  EXPECT_TRUE(aimed);
}

// ---------------------------------------------------------------- reset

TEST_F(ArmyTest, ResetRemovesEveryWarriorOfBothSidesAndRestartsTheNames) {
  // Refs are used because they read as false once their object is gone, which a raw pointer could
  // not show. Slots 0 to 2 hold own warriors, 3 to 7 the enemies.
  Ref<GameObject> objects[8];
  for (int i = 0; i < 3; ++i) objects[i] = ownWarrior("3");
  for (int i = 0; i < 5; ++i) objects[3 + i] = enemyWarrior("e" + std::to_string(i));
  ASSERT_EQ(army().warriors.size(), 3u);
  ASSERT_EQ(army().warriorsEnemy.size(), 5u);
  // Places must be taken beforehand, otherwise the zero expected after the reset would prove
  // nothing.
  ASSERT_GT(Main::parade->capacityFill, 0);

  // No frame is stepped before the checks, so the reset has to take effect within the call.
  army().reset();
  for (const Ref<GameObject>& obj : objects) EXPECT_FALSE(obj);
  EXPECT_TRUE(army().warriors.empty());
  EXPECT_TRUE(army().warriorsEnemy.empty());
  EXPECT_EQ(Main::parade->capacityFill, 0);
  EXPECT_EQ(Main::parade->capacity, 0);
  EXPECT_EQ(wb().warriorsCount, 0);
  step();
  // Three own warriors were named before the reset, so a numbering that carried on could not give
  // "0" here.
  EXPECT_EQ(ownWarrior("3")->name, "0");
}

// ---------------------------------------------------------------- records sent

TEST_F(ArmyTest, TheSpawnRecordCarriesTheWeaponTheSpeedTheHealthLeftAndThePlace) {
  // The height 5 does not reach the record: it reports y as 0.35, while x and z stay 3 and 7.
  GameObject* archer = ownWarrior("4", {3, 5, 7});
  ASSERT_NE(archer, nullptr);
  // A full archer has 70 hit points, so 60 shows that the record carries what is left and not the
  // type's value.
  archer->getComponent<Hp>()->count = 60;
  // The whole text is compared, so the order of the members and the writing of numbers as text are
  // part of the check.
  EXPECT_EQ(writeJson(WarriorMain::warriorSpawnRecord(*archer)),
            R"({"id":"4","range":"5.1","damage":"20","moveSpeed":"6","reload":"1","hp":"60","name":")" + archer->name +
                R"(","pos":{"x":"3","y":"0.35","z":"7"}})");
}

TEST_F(ArmyTest, TheSpawnRecordBuildsTheCopyOnTheOtherDevice) {
  GameObject* archer = ownWarrior("4", {3, 0, 7});
  archer->getComponent<Hp>()->count = 60;
  const Json record = WarriorMain::warriorSpawnRecord(*archer);
  startMatch();
  // The receiving side: the range arrives as a base range and is widened again.
  Json arriving = record;
  // The name in the record becomes the key in the enemy list, which is how the copy is found
  // below.
  arriving["name"] = "7";
  wb().netBuilding(arriving);
  GameObject* copy = enemyListed("7");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->parent()->name, "Enemy");
  EXPECT_FLOAT_EQ(copy->getComponent<Hp>()->count, 60);
  // The sender's 5.1 is taken as a base range and multiplied by 1.7 again, so the copy's range is
  // 8.67.
  EXPECT_NEAR(weapon(copy).range, 5.1f * 1.7f, 1e-4f);
  EXPECT_NEAR(copy->transform.position().x, 3, 1e-4f);
}

TEST_F(ArmyTest, ThePositionsRecordReportsEveryOwnWarriorWithItsTargetKind) {
  for (int i = 0; i < 4; ++i) ownWarrior("3", {2.0f + static_cast<float>(i), 0, 10});
  startMatch();
  // Removing "1" and "2" leaves a gap between "0" and "3", which shows that the record is keyed by
  // name and not by position in the list.
  army().warriorDestoroy(Json{{"name", "1"}});
  army().warriorDestoroy(Json{{"name", "2"}});
  GameObject* tower = bb().build("9", true, {14, 0, 30}, "12", 1500, false);
  GameObject* enemy = enemyWarrior("5");
  weapon(ownListed("0")).target = tower;

  // No frame runs between setting the target and taking the record, so the warrior's behaviour
  // cannot replace the target and the positions compared below are the same ones.
  Json record = army().warriorsPositionRecord();
  ASSERT_EQ(record.size(), 2u);
  EXPECT_EQ(record.begin().key(), "0");
  EXPECT_EQ((++record.begin()).key(), "3");
  const Json& first = record["0"];
  EXPECT_EQ(first["name"], "0");
  EXPECT_EQ(first["target"], "12");
  EXPECT_EQ(first["typeTarget"], "b");
  const Vec3 p = ownListed("0")->transform.position();
  EXPECT_EQ(first["x"], fltText(p.x));
  EXPECT_EQ(first["y"], fltText(p.y));
  EXPECT_EQ(first["z"], fltText(p.z));
  EXPECT_EQ(first["r"], fltText(ownListed("0")->transform.eulerAngles().y));
  // Walks the members in stored order, so a member in another place fails even if its value is
  // right.
  int order = 0;
  for (const char* key : {"name", "target", "typeTarget", "x", "y", "z", "r"})
    EXPECT_EQ(std::next(first.begin(), order++).key(), key);
  // Without a target the kind is the text "null", not a Json null, and the target name is empty.
  EXPECT_EQ(record["3"]["target"], "");
  EXPECT_EQ(record["3"]["typeTarget"], "null");

  weapon(ownListed("3")).target = enemy;
  EXPECT_EQ(army().warriorsPositionRecord()["3"]["typeTarget"], "w");
  EXPECT_EQ(army().warriorsPositionRecord()["3"]["target"], "5");
}

TEST_F(ArmyTest, WithoutOwnWarriorsThePositionsRecordIsEmpty) {
  EXPECT_TRUE(army().warriorsPositionRecord().empty());
  army().setWarriorsPosition();  // sends nothing, and nothing breaks
}

TEST_F(ArmyTest, PositionReportsCountDownOnlyInAMatchAndCarryOnBetweenMatches) {
  step(30);
  EXPECT_EQ(army().time, 0) << "no match: the count-down stands still";
  startMatch();
  step();
  // The count starts at 0, so a report is due on the first match frame. It is then set to the full
  // interval, with nothing taken off in that same frame.
  EXPECT_FLOAT_EQ(army().time, army().timeMax) << "the first report comes on the first frame";
  step(30);
  const float left = army().time;
  // 30 frames take half a second off the interval.
  EXPECT_NEAR(left, army().timeMax - 30 * kFrame, 1e-4f);
  Net::N->inMatch = false;
  step(30);
  // The remainder is kept outside a match, not cleared.
  EXPECT_FLOAT_EQ(army().time, left);
}

// ---------------------------------------------------------------- records received

class ArmyMatchTest : public ArmyTest {
 protected:
  void SetUp() override {
    ArmyTest::SetUp();
    // Own warriors are spawned before the match starts and get the names "0" to "2", which the
    // reports below use as targets.
    for (int i = 0; i < 3; ++i) ownWarrior("3", {4.0f + static_cast<float>(i), 0, 10});
    startMatch();
    for (const char* name : {"5", "6"}) {
      // Just type, name and place are given. The builder must manage without range, damage, speed
      // or hit points.
      Json record{{"id", "3"}, {"name", name}, {"pos", {{"x", "8"}, {"y", "0"}, {"z", "30"}}}};
      wb().netBuilding(record);
      ASSERT_NE(enemyListed(name), nullptr);
    }
    step();
  }
  // Coordinates are passed as text so that tests can send "6,5" or "oops". The kind comes before
  // the target name in the parameters, but after it in the record.
  static Json member(const std::string& name, const std::string& type, const std::string& target, const char* x,
                     const char* z) {
    return Json{{"name", name}, {"target", target}, {"typeTarget", type}, {"x", x},
                {"y", "0.35"},  {"z", z},           {"r", "90"}};
  }
  // This is where the agent is heading, not where it stands, so a report can be checked without
  // stepping any frames.
  Vec3 destination(const std::string& copy) { return mind(enemyListed(copy)).agent->destination(); }
};

TEST_F(ArmyMatchTest, ACopyWalksToTheReportedSpotAndFightsTheReportedTarget) {
  army().getWarriorsPosition(Json{{"5", member("5", "w", "2", "6", "20")}});
  EXPECT_NEAR(destination("5").x, 6, 0.3f);
  EXPECT_NEAR(destination("5").z, 20, 0.3f);
  EXPECT_EQ(weapon(enemyListed("5")).target.get(), ownListed("2"));
  EXPECT_EQ(mind(enemyListed("5")).target.get(), ownListed("2"));

  army().getWarriorsPosition(Json{{"5", member("5", "b", "7", "6,5", "21")}});
  EXPECT_EQ(weapon(enemyListed("5")).target.get(), own("7")) << "an own building, the tower \"7\"";
  EXPECT_NEAR(destination("5").x, 6.5f, 0.3f) << "a decimal comma reads as well";

  // The copy still aims at the tower from the report before, so an unknown name must clear the old
  // target and not keep it.
  army().getWarriorsPosition(Json{{"5", member("5", "w", "9", "7", "22")}});
  EXPECT_EQ(weapon(enemyListed("5")).target.get(), nullptr) << "no warrior \"9\" here";
  EXPECT_EQ(mind(enemyListed("5")).target.get(), nullptr);
  EXPECT_NEAR(destination("5").z, 22, 0.3f) << "it walks all the same";

  // Gives the copy a target first, because the "null" report would otherwise have nothing to
  // clear.
  army().getWarriorsPosition(Json{{"5", member("5", "w", "1", "7", "22")}});
  army().getWarriorsPosition(Json{{"5", member("5", "null", "", "7", "22")}});
  EXPECT_EQ(weapon(enemyListed("5")).target.get(), nullptr);
  EXPECT_EQ(mind(enemyListed("5")).target.get(), nullptr);
}

TEST_F(ArmyMatchTest, MembersOfMissingCopiesAreSkippedAndAnUnreadableOneStopsTheRecord) {
  Json record = Json::object();
  // The missing copy comes first, so "5" gets its target only if the loop goes on past it.
  record["gone"] = member("gone", "w", "0", "1", "1");
  record["5"] = member("5", "w", "0", "6", "20");
  army().getWarriorsPosition(record);
  EXPECT_EQ(weapon(enemyListed("5")).target.get(), ownListed("0"));

  Json broken = Json::object();
  broken["5"] = member("5", "w", "1", "6", "20");
  // The target "1" is valid and only x is unreadable. Since "6" must end without a target, the
  // coordinates have to be read before the target is set.
  broken["6"] = member("6", "w", "1", "oops", "20");
  broken["7"] = Json{{"name", "7"}};
  army().getWarriorsPosition(broken);
  EXPECT_EQ(weapon(enemyListed("5")).target.get(), ownListed("1")) << "applied before the bad member";
  EXPECT_EQ(weapon(enemyListed("6")).target.get(), nullptr);
  army().getWarriorsPosition(Json("not a record"));
}

TEST_F(ArmyMatchTest, AKillNoticeRemovesTheOwnWarriorAtOnceAndFreesItsPlace) {
  GameObject* warrior = ownListed("1");
  Building* barrack = own("6")->getComponent<Building>();
  ASSERT_EQ(mind(warrior).parade.get(), barrack);
  // Two counts are kept, one for the whole base and one for the barrack, and a kill has to lower
  // both by one.
  const float fill = Main::parade->capacityFill;
  const float housed = Parade::housed(*barrack);

  army().warriorDestoroy(Json{{"name", "1"}});
  EXPECT_FALSE(warrior->alive());
  EXPECT_FALSE(army().warriors.contains("1"));
  EXPECT_EQ(Main::parade->capacityFill, fill - 1);
  EXPECT_EQ(Parade::housed(*barrack), housed - 1);

  // A repeated notice, an unknown name and a record that is no object must change nothing.
  // Otherwise a place would be freed twice and the base could house too many.
  army().warriorDestoroy(Json{{"name", "1"}});
  army().warriorDestoroy(Json{{"name", "40"}});
  army().warriorDestoroy(Json::array());
  EXPECT_EQ(Main::parade->capacityFill, fill - 1);
  EXPECT_EQ(army().warriors.size(), 2u);
}

}  // namespace
