// The laboratory: the price and gains of a warrior type's next level, the upgrade itself,
// the refusals, and the laboratory's part of the building panel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "army/Laboratory.h"
#include "base/BaseFixture.h"
#include "core/Assembling.h"
#include "platform/UI.h"
#include "ui/Buttons.h"
#include "ui/Translate.h"

namespace {

// Upgrades warrior types in the laboratory of a launched test base and checks prices, gains,
// refusals and the panel. The types are shared data in Assembling::warriorJson, which tests edit
// directly to set a level or damage a value. An upgrade takes two steps: selectWarrior picks the
// type and fills the panel, then updateOk pays and writes the new values. Panel tests call getView
// first and step a frame before counting entries, since replaced ones linger until the frame ends.
class LaboratoryTest : public BaseFixture {
 protected:
  void SetUp() override {
    BaseFixture::SetUp();
    launch(/*test=*/true);  // the test base has a laboratory and plenty of gold and iron
    // The panel lines are compared with English text, so the language is fixed here.
    Translate::changeLanguage("English");
    // The laboratory is found by the id in its building record, so the test does not depend on its
    // name in the registry.
    for (const auto& [name, ref] : bm().buildings)
      if (GameObject* obj = ref.get(); obj && record(obj).id == "8") lab = obj->getComponent<Laboratory>();
    ASSERT_NE(lab, nullptr) << "the builder gives building 8 a Laboratory record";
    // The panel's buttons act on the selected building, so it has to be this laboratory.
    bm().selectBuilding = lab->gameObject();
  }
  // Returns a reference to the live record, so writing to it changes what the laboratory reads
  // next.
  static Json& type(const char* name) { return Assembling::warriorJson[name]; }
  static float value(const char* name, const char* key) { return getFlt(type(name)[key]); }
  // Reads the text of the lines on show, or nothing if the panel has not been built. Lines already
  // destroyed are skipped, as they remain children until the frame ends.
  std::vector<std::string> infoLines() const {
    std::vector<std::string> out;
    GameObject* lines = lab->warriorInfoUi ? lab->warriorInfoUi->child(0) : nullptr;
    if (!lines) return out;
    for (size_t i = 0; i < lines->childCount(); ++i)
      if (GameObject* line = lines->child(i); line->alive())
        out.push_back(line->find("Text")->getComponent<Text>()->text);
    return out;
  }
  GameObject* choices() { return bm().buildingParentView->find("LaboratoryView/WarriorsUi")->child(0); }
  std::vector<std::string> choiceNames() {
    std::vector<std::string> out;
    for (size_t i = 0; i < choices()->childCount(); ++i)
      if (GameObject* c = choices()->child(i); c->alive()) out.push_back(c->name);
    return out;
  }

  Laboratory* lab = nullptr;
};

// Gold grows with the square of the level: 110 x 4 x 4 = 1760 for type "0", and 160 x 2 x 2 = 640
// for type "1". Iron is absent at level 4 and present at level 5.
TEST_F(LaboratoryTest, PriceOfTheNextLevel) {
  struct Case {
    const char* type;
    int lvl;
    float gold;
    float iron;  // -1: no iron
  } cases[] = {{"0", 1, 110, -1}, {"0", 4, 1760, -1}, {"0", 5, 2750, 1312.5f}, {"1", 1, 160, -1}, {"1", 2, 640, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " level " << c.lvl);
    // The price depends on the level in the type's record, so the level is written there before
    // asking.
    type(c.type)["lvl"] = c.lvl;
    OrderedMap<Product> price = Laboratory::getCostUpdate("unused", c.type);
    ASSERT_NE(price.get("0"), nullptr);
    EXPECT_FLOAT_EQ(price.at("0").count, c.gold);
    if (c.iron < 0) EXPECT_EQ(price.get("1"), nullptr);
    else EXPECT_FLOAT_EQ(price.at("1").count, c.iron);
  }
  EXPECT_TRUE(Laboratory::getCostUpdate("", "7").empty()) << "no such type";
}

// Hit points gain 8 x level, so 8 at level 1 and 24 at level 3. The speed gain is divided by the
// level instead: 0.2 / (1 x 0.4) = 0.5, then 0.2 / (3 x 0.4), about 0.17.
TEST_F(LaboratoryTest, GainsGrowOrShrinkWithTheLevel) {
  EXPECT_FLOAT_EQ(Laboratory::getUpdateData("0", "hp"), 8);
  EXPECT_FLOAT_EQ(Laboratory::getUpdateData("0", "damage"), 0.1f);
  EXPECT_FLOAT_EQ(Laboratory::getUpdateData("0", "range"), 0.03f / 0.4f);
  EXPECT_FLOAT_EQ(Laboratory::getUpdateData("0", "moveSpeed"), 0.5f);
  EXPECT_FLOAT_EQ(Laboratory::getUpdateData("0", "reload"), 0.1f);
  EXPECT_EQ(Laboratory::getUpdateData("0", "speed"), 0) << "not an upgradable value";
  type("0")["lvl"] = 3;
  EXPECT_FLOAT_EQ(Laboratory::getUpdateData("0", "hp"), 24);
  EXPECT_FLOAT_EQ(Laboratory::getUpdateData("0", "moveSpeed"), 0.2f / (3 * 0.4f));
  type("1").erase("lvlUp");
  EXPECT_EQ(Laboratory::getUpdateData("1", "hp"), 0) << "a record without lvlUp gains nothing";
}

// The gains are those of the level reached, not the one left. For type "0" going to level 2, hit
// points become 150 + 8 x 2 = 166, speed 4 + 0.2 / (2 x 0.4) = 4.25 and reload 2 - 0.1 / 2 = 1.95.
TEST_F(LaboratoryTest, AnUpgradePaysAndRaisesTheTypeAtItsNewLevel) {
  struct Case {
    const char* type;
    float price;
    float hp, damage, range, moveSpeed, reload;
  } cases[] = {{"0", 110, 166, 10.2f, 1.0375f, 4.25f, 1.95f}, {"1", 160, 76, 20.3f, 3.125f, 6.3125f, 0.9667f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const float gold = this->gold();
    lab->selectWarrior(c.type);
    lab->updateOk();
    EXPECT_FLOAT_EQ(this->gold(), gold - c.price);
    const Json& t = type(c.type);
    // The level stays an integer, unlike the other values, which are written back as text.
    EXPECT_TRUE(t["lvl"].is_number_integer());
    EXPECT_EQ(t["lvl"].get<int>(), 2);
    EXPECT_TRUE(t["hp"].is_string()) << "written back as decimal text";
    EXPECT_FLOAT_EQ(value(c.type, "hp"), c.hp);
    EXPECT_FLOAT_EQ(value(c.type, "damage"), c.damage);
    EXPECT_FLOAT_EQ(value(c.type, "range"), c.range);
    EXPECT_FLOAT_EQ(value(c.type, "moveSpeed"), c.moveSpeed);
    // The expected 0.9667 is rounded to four decimals, so the tolerance is half of the last digit.
    EXPECT_NEAR(value(c.type, "reload"), c.reload, 5e-5f);
  }
  EXPECT_EQ(Assembling::warriorJsonMain["0"]["hp"], 150) << "the base types never change";
}

TEST_F(LaboratoryTest, AnUpgradeMovesTheChangedMembersToTheEndInTheirOrder) {
  lab->selectWarrior("0");
  lab->updateOk();
  std::vector<std::string> keys;
  for (const auto& member : type("0").items()) keys.push_back(member.key());
  ASSERT_GE(keys.size(), 6u);
  // The six upgraded members are compared from the end of the record, so the check does not depend
  // on how many others stand before them.
  EXPECT_EQ(std::vector<std::string>(keys.end() - 6, keys.end()),
            (std::vector<std::string>{"lvl", "hp", "range", "moveSpeed", "damage", "reload"}));
  EXPECT_EQ(keys.front(), "id") << "the members left alone keep their place";
}

TEST_F(LaboratoryTest, WithoutTheMoneyOrReadableDataNothingChanges) {
  stock().minusProduct("0", gold() - 100);  // 100 gold, the Melee upgrade costs 110
  lab->selectWarrior("0");
  const Json before = type("0");
  // Taken before the attempt, so that a refused upgrade can be seen to leave the panel's lines
  // alone.
  const std::vector<std::string> shown = infoLines();
  lab->updateOk();
  EXPECT_EQ(type("0"), before);
  EXPECT_FLOAT_EQ(gold(), 100);
  EXPECT_EQ(infoLines(), shown) << "the panel stays as it was";

  stock().plusProduct("0", 1000, true);
  // Level and hit points are written ahead of damage in a successful upgrade. Comparing the whole
  // record therefore also rules out a half-applied one.
  type("0")["damage"] = "lots";  // a damaged saved text
  const Json damaged = type("0");
  lab->updateOk();
  EXPECT_EQ(type("0"), damaged) << "a value that cannot be read stops the upgrade before it is paid";
  EXPECT_FLOAT_EQ(gold(), 1100);
}

TEST_F(LaboratoryTest, ThePanelListsTheValuesWithWhatTheUpgradeWillDo) {
  // The view is opened first, then the type is chosen, which fills the lines read below.
  lab->getView(bm().buildingParentView.get());
  lab->selectWarrior("0");
  // Melee at level 1: the upgrade makes 150 hit points 166, 1 range 1.0375, 4 speed 4.25,
  // 10 damage 10.2, 2 reload 1.95; the panel shows those gains.
  const std::vector<std::string> expected = {"Lvl - 1 <color=lime>\u25B2 +1</color>",
                                             "HP - 150 <color=lime>\u25B2 +16</color>",
                                             "Attack radius - 1 <color=lime>\u25B2 +0.04</color>",
                                             "Speed - 4 <color=lime>\u25B2 +0.25</color>",
                                             "Damage - 10 <color=lime>\u25B2 +0.2</color>",
                                             "Reload - 2 <color=lime>\u25B2 -0.05</color>",
                                             "Priority goal - <color=lime>All</color>"};
  EXPECT_EQ(infoLines(), expected);
  EXPECT_EQ(lab->nameWarrior, "0");
  EXPECT_EQ(bm().buildingParentView->find("Product")->getComponent<Image>()->sprite, Assembling::products.at("3").img);
  EXPECT_TRUE(lab->warriorInfoUi->activeSelf());
  EXPECT_TRUE(bm().costProductsParent->activeSelf());

  lab->updateOk();
  step();  // the old lines go at the end of the frame
  EXPECT_FLOAT_EQ(value("0", "hp"), 166) << "what was shown is what was applied";
  const std::vector<std::string> after = infoLines();
  // The size is asserted first because the lines are then read by index.
  ASSERT_EQ(after.size(), expected.size());
  EXPECT_EQ(after[0], "Lvl - 2 <color=lime>\u25B2 +1</color>");
  EXPECT_EQ(after[1], "HP - 166 <color=lime>\u25B2 +24</color>") << "the next upgrade, to level 3, adds 8 x 3";
  lab->updateOk();
  // 166 + 8 x 3 = 190, the gain the panel announced before this second upgrade.
  EXPECT_FLOAT_EQ(value("0", "hp"), 190);
}

TEST_F(LaboratoryTest, TheLevelOfTheLaboratoryDecidesTheTypesOffered) {
  lab->getView(bm().buildingParentView.get());
  EXPECT_FALSE(bm().buildingParentView->find("OnOffButtons")->activeSelf());
  EXPECT_TRUE(bm().buildingParentView->find("LaboratoryView")->activeSelf());
  // Choices from an earlier view are gone after this frame, so the names read next are the current
  // ones.
  step();
  EXPECT_EQ(choiceNames(), std::vector<std::string>{"0"});
  EXPECT_EQ(choices()->child(0)->getComponent<Image>()->sprite, Assembling::products.at("3").img);
  // The view is opened again after each change of level to rebuild the choices. Level 3 offers the
  // same two types as level 2.
  for (int lvl : {2, 3}) {
    lab->lvl = lvl;
    lab->getView(bm().buildingParentView.get());
    step();
    EXPECT_EQ(choiceNames(), (std::vector<std::string>{"0", "1"})) << "level " << lvl;
  }
}

TEST_F(LaboratoryTest, TheChoiceAndConfirmButtonsWorkOnTheSelectedLaboratory) {
  lab->getView(bm().buildingParentView.get());
  step();
  // The choice entry is named with the type it shows.
  GameObject* archer = choices()->child(0);
  // Level 2 is needed for a second choice to appear, the archer "1".
  lab->lvl = 2;
  lab->getView(bm().buildingParentView.get());
  step();
  archer = choices()->child(1);
  ASSERT_EQ(archer->name, "1");
  // The button takes the type from its own object's name and passes it to the laboratory of the
  // selected building.
  archer->getComponent<Buttons>()->selectWarriorInLaboratory();
  EXPECT_EQ(lab->nameWarrior, "1");
  const float gold = this->gold();
  GameObject* confirm = bm().buildingParentView->find("LaboratoryView/Upgrade");
  ASSERT_NE(confirm, nullptr);
  // The confirm button names no type, so it upgrades the one chosen just before. The choice has to
  // come first.
  confirm->getComponent<Buttons>()->warriorUpdateOk();
  EXPECT_FLOAT_EQ(this->gold(), gold - 160);
  EXPECT_EQ(type("1")["lvl"].get<int>(), 2);
}

}  // namespace
