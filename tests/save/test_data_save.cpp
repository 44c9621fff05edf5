// The saved game: the texts a first launch leaves, a base carried from one game to the
// next, the far side of a match layout, the stock cut to the restored capacity, texts
// the game did not write, session battles, restarts, and a save cut off half way.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "army/Hp.h"
#include "army/Warrior.h"
#include "army/WarriorBuilder.h"
#include "army/WarriorMain.h"
#include "army/Waves.h"
#include "base/BuildingBuilder.h"
#include "base/BuildingsMain.h"
#include "core/Assembling.h"
#include "core/Building.h"
#include "core/GameFixture.h"
#include "core/Main.h"
#include "economy/Production.h"
#include "economy/Storage.h"
#include "online/Net.h"
#include "platform/Json.h"
#include "platform/PlayerPrefs.h"
#include "save/DataSave.h"

namespace {

// The texts of a first launch, member by member as the game prints them.
const char* const kFirstBuildings =
    R"({"0":{"id":2,"lvl":1,"x":"6","y":"0","z":"0","hp":"800","hpMax":"800","productSave":"0#",)"
    R"("score":"17","storage":"1000","storageCapacity":"1000","storageFill":"1000"},)"
    R"("1":{"id":6,"lvl":1,"x":"10","y":"0","z":"0","hp":"2000","hpMax":"2000","main":"true#",)"
    R"("score":"10","countBuildings":"7"}})";
// The id is printed as a string and the count as a number. The count equals the storageFill of
// building 0 above, since the one warehouse holds the whole stock.
const char* const kFirstProducts = R"({"0":{"id":"0","count":1000}})";

// The order matters: savedTexts() returns its texts in this order, and the session battle test
// reads element 0 as the buildings text. The .bad copies and saveFormat are left out of such
// comparisons.
const char* const kSavedKeys[] = {"buildings", "warriors", "products", "warriorJson", "countWaves", "start"};

std::string pref(const std::string& key) { return PlayerPrefs::getString(key); }

// A buildings text without the warehouses' fill, which follows the stock restored
// rather than the stock saved.
Json withoutFill(const std::string& buildings) {
  Json tree = parseJson(buildings);
  // The main building has no storageFill, so for its record the erase finds nothing and changes
  // nothing.
  for (auto& member : tree.items()) member.value().erase("storageFill");
  return tree;
}

// Plays the game across several launches over one set of stored keys. The helpers read the game's
// global pointers at the moment of the call, so after a relaunch they reach the new game. Tests
// therefore carry building names over a relaunch and look the objects up again.
class SaveTest : public GameFixture {
 protected:
  // The delayed start runs at 1.0 s; a little more lets the frame finish.
  void launch() { step(66); }
  // A new game on the same data folder, as the next launch of the app.
  void relaunch() {
    // This sets up the new game, but the saved base is not there yet: the delayed start that
    // restores it runs within the frames stepped by launch().
    startGame();
    launch();
  }

  BuildingsMain& bm() { return *BuildingsMain::BM; }
  Storage& storage() { return *Main::storage; }
  GameObject* building(const std::string& name) {
    const Ref<GameObject>* ref = bm().buildings.get(name);
    return ref ? ref->get() : nullptr;
  }
  // Returns a reference, so a missing building cannot be reported as null. The test is marked as
  // failed and an empty record is handed back, which lets the remaining expectations run instead
  // of crashing.
  const Building& record(const std::string& name) {
    static const Building none;
    GameObject* obj = building(name);
    const Building* found = obj ? obj->getComponent<Building>() : nullptr;
    if (!found) ADD_FAILURE() << "no building " << name;
    return found ? *found : none;
  }
  // A building placed free of charge and registered, as a saved one would be.
  GameObject* place(const std::string& id, Vec3 at) {
    // The first base takes the names 0 and 1, so the first building placed after a launch is named
    // 2. The building is then registered under that name, which is how building() and the save
    // find it.
    GameObject* obj = BuildingBuilder::BB->build(id, false, at, "", 0, false);
    if (obj) bm().buildings.set(obj->name, obj);
    return obj;
  }
  // Raises the level by the given number of times: a level 1 building upgraded 3 times ends at
  // level 4. The million units of products 0 and 1 pay for it, and what is left can exceed the
  // storage capacity, so a later check of the stock has to allow for the cut made on restoring.
  void upgrade(const std::string& name, int times) {
    storage().plusProduct("0", 1e6f, true);
    storage().plusProduct("1", 1e6f, true);
    // buildingUpgradeOk() takes no building and works on the selected one, so the selection must
    // come first.
    bm().selectBuilding = building(name);
    for (int i = 0; i < times; ++i) bm().buildingUpgradeOk();
  }
  // Gives null when there is no builder, so callers assert on the result before they go on. The
  // product is also the id the warrior is saved with: product 3 is written as "id":3.
  GameObject* spawnOwn(const std::string& product, Vec3 at) {
    if (!WarriorBuilder::WB) return nullptr;
    return WarriorBuilder::WB->spawnWarrior(product, at, WarriorBuilder::kOwnSide, "", {{"false", 1}},
                                            WarriorBuilder::kFromType, Json());
  }
  std::vector<std::string> buildingNames() { return bm().buildings.keys(); }

  void setPref(const std::string& key, const std::string& text) { PlayerPrefs::setString(key, text); }
  // The saved texts as they stand.
  std::vector<std::string> savedTexts() {
    std::vector<std::string> texts;
    // "start" is stored as an integer and is turned into text here, so that one vector can hold
    // the whole saved state. The key is compared as a std::string because comparing two char
    // pointers would compare addresses.
    for (const char* key : kSavedKeys)
      texts.push_back(key == std::string("start") ? std::to_string(PlayerPrefs::getInt(key)) : pref(key));
    return texts;
  }
};

// ---------------------------------------------------------------- the first launch

TEST_F(SaveTest, FirstLaunchLeavesTheTextsOfTheNewBase) {
  launch();
  EXPECT_EQ(pref("buildings"), kFirstBuildings);
  EXPECT_EQ(pref("warriors"), "{}");
  EXPECT_EQ(pref("products"), kFirstProducts);
  EXPECT_EQ(pref("countWaves"), "1");
  EXPECT_EQ(PlayerPrefs::getInt("start"), 3);
  EXPECT_EQ(pref("warriorJson"), writeJson(Assembling::warriorJsonMain)) << "the types as the catalogue has them";
  EXPECT_EQ(PlayerPrefs::getInt("saveFormat"), 1) << "a later release tells this layout from its own";
}

TEST_F(SaveTest, TheNextLaunchRestoresTheFirstBaseInsteadOfLayingOutAnother) {
  launch();
  relaunch();
  EXPECT_EQ(buildingNames(), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(record("0").id, "2");
  EXPECT_EQ(record("1").id, "6");
  EXPECT_EQ(building("1")->transform.position(), (Vec3{10, 0, 0}));
  EXPECT_EQ(storage().count("0"), 1000) << "the gold is spread back into the warehouse";
  EXPECT_EQ(record("0").dataFOr("storageFill"), 1000);
  EXPECT_EQ(bm().countBuildingsMax, 7);
  EXPECT_EQ(bm().countBuildings, 2);
  EXPECT_EQ(BuildingBuilder::BB->buildingsCount, 2) << "nothing was laid out anew";
  // The whole text can be compared here, fill included, because a stock of 1000 fills the capacity
  // of 1000 exactly as it did when saved.
  EXPECT_EQ(DataSave::DS->buildingsSerialization(), kFirstBuildings);
}

TEST_F(SaveTest, TheFirstAutosaveComesFiveSecondsAfterLaunch) {
  launch();
  // launch() has used 66 frames. These 60 bring the total to 126, which is 2.1 s at 60 frames a
  // second.
  step(60 * 2 + 6 - 66);  // past the catch-up for the time away, which saves as well
  // A save overwrites the marker, so finding it still there shows that no save has happened since.
  setPref("buildings", "marker");
  // 168 more frames make 294, or 4.9 s. The 12 after the check make 306, or 5.1 s, so the two
  // checks stand on either side of the five seconds.
  step(60 * 5 - 126 - 6);  // 4.9 s
  EXPECT_EQ(pref("buildings"), "marker");
  step(12);  // 5.1 s
  EXPECT_EQ(pref("buildings"), kFirstBuildings);
}

// ---------------------------------------------------------------- a base carried over

TEST_F(SaveTest, UpgradedBuildingsArmyTypesAndWavesComeBackWithTheNextGame) {
  launch();
  GameObject* mine = place("0", {2, 0, 4});
  ASSERT_NE(mine, nullptr);
  // The name is copied because the object belongs to this game, while the name finds the same
  // building in the next one.
  const std::string mineName = mine->name;
  upgrade(mineName, 3);
  upgrade("0", 1);
  upgrade("1", 2);
  mine->getComponent<Production>()->on();  // switched off
  ASSERT_FALSE(mine->getComponent<Production>()->state);
  // 1234.5 has an exact float value, so writing it as text and reading it back can give the same
  // number.
  building("1")->getComponent<Hp>()->count = 1234.5f;
  // A laboratory upgrade moves the changed members to the end of the type's record.
  Json& melee = Assembling::warriorJson["0"];
  setMember(melee, "lvl", 2);
  setMember(melee, "hp", "166");
  ASSERT_NE(spawnOwn("3", {4, 0, 8}), nullptr);
  ASSERT_NE(spawnOwn("4", {6, 0, 8}), nullptr);
  WarriorMain::WM->warriors.at("1")->getComponent<Hp>()->count = 33;
  Waves::W->changeCountWave(4);
  DataSave::DS->save();

  // Taken from the running game, then checked against the stored text below. After that, one
  // comparison following the relaunch covers both the saving and the restoring.
  const Json buildings = withoutFill(DataSave::DS->buildingsSerialization());
  const std::string warriorJson = writeJson(Assembling::warriorJson);
  const std::string warriors = pref("warriors");
  const float gold = storage().count("0");
  const float goldCapacity = storage().dataF.at("0");
  ASSERT_EQ(withoutFill(pref("buildings")), buildings);

  relaunch();
  EXPECT_EQ(withoutFill(DataSave::DS->buildingsSerialization()), buildings)
      << "every building, level, value and switch, in order";
  EXPECT_EQ(record(mineName).lvl, 4);
  // record() looks the component up as a Building. The cast shows that building 0 of the catalogue
  // came back as a Production, and gives access to its switch.
  const auto* production = dynamic_cast<const Production*>(&record(mineName));
  ASSERT_NE(production, nullptr);
  EXPECT_FALSE(production->state) << "saved switched off";
  // The main building allows 7 at level 1, and its two upgrades raise that to 9.
  EXPECT_EQ(bm().countBuildingsMax, 9);
  EXPECT_EQ(writeJson(Assembling::warriorJson), warriorJson);
  EXPECT_EQ(Waves::W->countWaves, 4);
  // The upgrades may leave more gold than fits. The saved amount is whole, and the cut to the
  // capacity happens on restoring.
  EXPECT_EQ(storage().count("0"), std::min(gold, goldCapacity));
  EXPECT_EQ(record("0").dataFOr("storageFill"), storage().count("0"));

  const Json saved = parseJson(warriors);
  ASSERT_EQ(WarriorMain::WM->warriors.keys(), (std::vector<std::string>{"0", "1"}));
  for (const auto& member : saved.items()) {
    SCOPED_TRACE("warrior " + member.key());
    const GameObject* obj = WarriorMain::WM->warriors.at(member.key()).get();
    ASSERT_NE(obj, nullptr);
    const Warrior& w = *obj->getComponent<Warrior>();
    EXPECT_EQ(w.id, getStr(member.value().at("id")));
    EXPECT_EQ(obj->getComponent<Hp>()->count, getFlt(member.value().at("hp")));
    // The loop goes over the values the restored warrior has and looks each one up in the saved
    // text, so a value that was not saved is caught as well as one that differs.
    for (const auto& [key, value] : w.dataF) EXPECT_EQ(value, getFlt(member.value().at(key))) << key;
    for (const auto& [key, value] : w.dataS) EXPECT_EQ(value, getStr(member.value().at(key))) << key;
    // Positions get a tolerance, unlike the values above. The delayed start runs at 1.0 s, about
    // frame 60, and launch() steps 66, so a restored warrior has a few frames in which to move.
    EXPECT_NEAR(obj->transform.position().x, getFlt(member.value().at("x")), 0.5);
    EXPECT_NEAR(obj->transform.position().z, getFlt(member.value().at("z")), 0.5);
  }
}

TEST_F(SaveTest, AWarriorIsSavedWithItsValuesInOrder) {
  launch();
  ASSERT_NE(spawnOwn("3", {4, 0, 8}), nullptr);
  DataSave::DS->save();
  // No frame is stepped between spawning and saving, so x and z are the spawn point itself, while
  // y is 0.35 although 0 was asked for. Unlike building values, these numbers are written without
  // quotes.
  EXPECT_EQ(pref("warriors"),
            R"({"0":{"id":3,"x":4,"y":0.35,"z":8,"hp":150,"range":1,"reload":2,"damage":10,"moveSpeed":4,)"
            R"("speed":10,"type":"Shooting","enemySearch":"SearchAny","prefab":"Melee","ammo":"1"}})");
}

TEST_F(SaveTest, ADataKeyNamedLikeAFixedMemberIsWrittenTwiceAndReadByItsFirst) {
  launch();
  // The fixed "lvl":1 is written near the start of the record and the data value "lvl":"9" at its
  // end. A reader that took the last of the two would bring the building back at level 9.
  building("0")->getComponent<Building>()->dataF["lvl"] = 9;
  DataSave::DS->save();
  const std::string text = pref("buildings");
  EXPECT_NE(text.find(R"("id":2,"lvl":1,)"), std::string::npos);
  // The closing brace in the searched text pins the second "lvl" as the last member of the record.
  EXPECT_NE(text.find(R"("storageFill":"1000","lvl":"9"})"), std::string::npos);
  relaunch();
  EXPECT_EQ(record("0").lvl, 1);
}

TEST_F(SaveTest, TheWaveNumberIsSavedAndRestored) {
  launch();
  setPref("countWaves", "7");
  relaunch();
  // Without the marker, the 7 set above would still be stored even if save() skipped this key, and
  // the check would prove nothing.
  setPref("countWaves", "marker");
  DataSave::DS->save();
  EXPECT_EQ(pref("countWaves"), "7") << "restored into the waves and saved from there";
}

TEST_F(SaveTest, ABaseOnTheFarSideIsSavedAsItStandsOnTheNearSide) {
  launch();
  place("0", {2, 0, 4});
  place("3", {12, 0, 8});
  ASSERT_NE(spawnOwn("3", {4, 0, 10}), nullptr);
  DataSave::DS->save();
  const std::string nearBuildings = pref("buildings");
  // Kept as a tree rather than text because the two warrior texts may differ in y, so x, y and z
  // are compared one by one.
  const Json nearWarriors = parseJson(pref("warriors"));

  bm().twoPosition();
  // -1 marks the mirrored side and 1 the near side. Saving has to turn positions back while the
  // base itself stays mirrored.
  ASSERT_EQ(bm().twoPositionCheck, -1);
  ASSERT_NE(building("0")->transform.position(), (Vec3{6, 0, 0})) << "the base stands mirrored";
  DataSave::DS->save();
  EXPECT_EQ(pref("buildings"), nearBuildings);
  const Json farWarriors = parseJson(pref("warriors"));
  EXPECT_EQ(getFlt(farWarriors["0"]["x"]), 4);
  EXPECT_EQ(getFlt(farWarriors["0"]["y"]), 0) << "y is 0 once taken back";
  EXPECT_EQ(getFlt(farWarriors["0"]["z"]), getFlt(nearWarriors["0"]["z"]));

  // The side is not carried over: the next game starts on the near side, so positions saved as
  // mirrored would put the base in the wrong place.
  relaunch();
  EXPECT_EQ(bm().twoPositionCheck, 1);
  EXPECT_EQ(building("0")->transform.position(), (Vec3{6, 0, 0}));
  EXPECT_EQ(building("3")->transform.position(), (Vec3{12, 0, 8}));
}

TEST_F(SaveTest, TheStockComesBackCutToTheRestoredCapacity) {
  launch();
  // Building 0 holds 1000 of product 0, so 500 of the 1500 are dropped. Product 1 has no building
  // to hold it, so its 300 become 0. A stock over the capacity is cut without being treated as a
  // bad text.
  setPref("products", R"({"0":{"id":"0","count":1500},"1":{"id":"1","count":300}})");
  relaunch();
  EXPECT_EQ(storage().count("0"), 1000);
  EXPECT_EQ(storage().count("1"), 0) << "no iron warehouse";
  EXPECT_EQ(pref("products.bad"), "") << "a text the game could have written";
}

// ---------------------------------------------------------------- texts the game did not write

struct BadText {
  // Also becomes the end of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  // The stored key to spoil. The rejected text is expected under the same key with ".bad" added.
  const char* key;
  std::string text;
};

// GoogleTest finds this by argument type and uses it to print the parameter, so a failure shows
// the case name rather than the bytes of the struct.
void PrintTo(const BadText& c, std::ostream* os) { *os << c.name; }

// This record and the next are the two valid buildings of a first launch. They surround a broken
// third one, so the case shows that one bad entry does not spoil its neighbours.
const std::string kWarehouse = R"({"id":2,"lvl":1,"x":"6","y":"0","z":"0","hp":"800","hpMax":"800","productSave":"0#",)"
                               R"("score":"17","storage":"1000","storageCapacity":"1000","storageFill":"1000"})";
const std::string kMain = R"({"id":6,"lvl":1,"x":"10","y":"0","z":"0","hp":"2000","hpMax":"2000","main":"true#",)"
                          R"("score":"10","countBuildings":"7"})";

class BadTextTest : public SaveTest, public ::testing::WithParamInterface<BadText> {};

// Every case: the game goes on, the text is kept aside, and the next save writes a
// text of its own again.
TEST_P(BadTextTest, IsKeptAsideAndTheGameGoesOn) {
  const BadText& c = GetParam();
  launch();
  // The first launch has left valid texts under the other keys, so just this one is bad in the
  // next launch.
  setPref(c.key, c.text);
  relaunch();
  EXPECT_EQ(pref(std::string(c.key) + ".bad"), c.text);
  // 360 frames are 6 s, past the autosave at 5 s. The checks after it show that the save replaces
  // the bad text but leaves the copy set aside as it was.
  step(60 * 6);  // an autosave
  EXPECT_NE(pref(c.key), c.text);
  EXPECT_EQ(pref(std::string(c.key) + ".bad"), c.text);
  EXPECT_FALSE(bm().buildings.empty()) << "never an empty field";
  EXPECT_NE(bm().buildings.get("1"), nullptr);
}

// The cases go from texts that do not parse, through texts of the wrong kind, to a single bad
// entry or value inside a readable text. A wave count of -3 is a number and is still refused.
INSTANTIATE_TEST_SUITE_P(
    Saved, BadTextTest,
    ::testing::Values(
        BadText{"BuildingsNotJson", "buildings", "{\"0\":{\"id\":2,"},
        BadText{"BuildingsNotAnObject", "buildings", "[1,2]"},
        BadText{"BuildingOfUnknownId", "buildings",
                R"({"0":)" + kWarehouse + R"(,"1":)" + kMain +
                    R"(,"2":{"id":99,"lvl":1,"x":"2","y":"0","z":"4","hp":"5","hpMax":"5"}})"},
        BadText{"BuildingNotAnObject", "buildings", R"({"0":)" + kWarehouse + R"(,"1":)" + kMain + R"(,"2":5})"},
        BadText{"BuildingPositionNotANumber", "buildings",
                R"({"0":)" + kWarehouse + R"(,"1":)" + kMain +
                    R"(,"2":{"id":0,"lvl":1,"x":true,"y":"0","z":"4","hp":"5","hpMax":"5"}})"},
        BadText{"WarriorsNotJson", "warriors", "{{"},
        BadText{"WarriorOfUnknownId", "warriors",
                R"({"0":{"id":77,"x":1,"y":0,"z":1,"hp":5,"range":1,"reload":2,"damage":10,"moveSpeed":4,)"
                R"("speed":10,"type":"Shooting","enemySearch":"SearchAny","prefab":"Melee","ammo":"1"}})"},
        BadText{"WarriorMissingValues", "warriors", R"({"0":{"id":3,"x":1,"y":0,"z":1}})"},
        BadText{"ProductsNotJson", "products", "gold"},
        BadText{"ProductCountNotANumber", "products", R"({"0":{"id":"0","count":"lots"}})"},
        BadText{"ProductOfUnknownId", "products", R"({"9":{"id":"9","count":5}})"},
        BadText{"WarriorTypesNotJson", "warriorJson", "{\"0\""},
        BadText{"WarriorTypeOfWrongKind", "warriorJson", R"({"0":5})"},
        BadText{"CountWavesNotANumber", "countWaves", "seven"}, BadText{"CountWavesNegative", "countWaves", "-3"}),
    [](const ::testing::TestParamInfo<BadText>& info) { return std::string(info.param.name); });

TEST_F(SaveTest, AnUnreadableBaseIsReplacedByANewOneKeepingTypesAndWaves) {
  launch();
  setMember(Assembling::warriorJson["1"], "lvl", 3);
  DataSave::DS->save();
  const std::string types = pref("warriorJson");
  setPref("buildings", "not json");
  relaunch();
  EXPECT_EQ(buildingNames(), (std::vector<std::string>{"0", "1"})) << "a new base";
  EXPECT_EQ(storage().count("0"), 1000);
  // No frames are stepped beyond launch(), so the new base is saved during the start and does not
  // wait for the autosave.
  EXPECT_EQ(pref("buildings"), kFirstBuildings) << "and saved";
  EXPECT_EQ(pref("warriorJson"), types) << "the laboratory levels survive";
  EXPECT_EQ(pref("buildings.bad"), "not json");
}

TEST_F(SaveTest, TheRestoredPartsOfABadTextAreKept) {
  launch();
  place("0", {2, 0, 4});
  DataSave::DS->save();
  Json buildings = parseJson(pref("buildings"));
  // Building 2 is the one placed above; 0 and 1 belong to the first base and stay readable.
  buildings["2"]["x"] = "far";                 // this one cannot stand anywhere
  buildings["0"]["storageCapacity"] = "1500";  // a value the reader takes as it is
  setPref("buildings", writeJson(buildings));
  // 1200 is more than the usual 1000, so it survives only if the capacity of 1500 set above is
  // restored before the stock is cut. Product 1 has no count and is the bad part of this text.
  setPref("products", R"({"0":{"id":"0","count":1200},"1":{"id":"1"}})");
  Json types = Assembling::warriorJsonMain;
  types["0"] = "broken";
  setMember(types["1"], "lvl", 4);
  setPref("warriorJson", writeJson(types));
  relaunch();
  EXPECT_EQ(buildingNames(), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(storage().count("0"), 1200) << "the warehouse restored with its saved capacity";
  // A type that cannot be read falls back to the catalogue's record, while its readable neighbour
  // keeps level 4.
  EXPECT_EQ(Assembling::warriorJson["0"], Assembling::warriorJsonMain["0"]);
  EXPECT_EQ(getInt(Assembling::warriorJson["1"]["lvl"]), 4);
}

TEST_F(SaveTest, ABaseLaidOutWhoseFirstSaveNeverLandedIsLaidOutAgain) {
  // "start" is written before the first save; the process may end in between.
  launch();
  // "start" keeps the value left by the first launch, so that value alone must not be taken as
  // proof that a base was saved.
  setPref("buildings", "");
  setPref("products", "");
  relaunch();
  EXPECT_EQ(buildingNames(), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(pref("buildings"), kFirstBuildings);
}

TEST_F(SaveTest, AnEmptyBaseAsSavedStaysEmpty) {
  launch();
  // A readable text with no buildings in it is a valid save, so it leads neither to a new base nor
  // to a copy set aside.
  setPref("buildings", "{}");
  relaunch();
  EXPECT_TRUE(bm().buildings.empty());
  EXPECT_EQ(pref("buildings.bad"), "");
}

// ---------------------------------------------------------------- session battles

TEST_F(SaveTest, NothingIsWrittenDuringASessionBattle) {
  launch();
  upgrade("0", 1);
  DataSave::DS->save();
  const std::vector<std::string> before = savedTexts();
  // Both fields are set for a session battle. The dying warrior test below sets inMatch alone, and
  // there the save does write.
  Net::N->inMatch = true;
  Net::N->typeMatch = 1;
  DataSave::DS->resetAllData();
  Main::M->startGame();  // the standard base of the battle
  // A change to the battle's base, so that a save slipping through would alter the stored
  // buildings text.
  upgrade("1", 1);
  // Six seconds, long enough for the five second autosave to come due during the battle.
  step(60 * 6);
  DataSave::DS->save();  // the save button too
  EXPECT_EQ(savedTexts(), before);

  // The own base was cleared for the battle, so it has to come back from the stored texts. Element
  // 0 of the earlier texts is the buildings text.
  Main::M->backToHome();
  EXPECT_EQ(withoutFill(DataSave::DS->buildingsSerialization()), withoutFill(before[0])) << "the own base is back";
  EXPECT_EQ(record("0").lvl, 2);
}

TEST_F(SaveTest, StartDoesNotRestoreDuringASessionBattle) {
  launch();
  Net::N->inMatch = true;
  Net::N->typeMatch = 1;
  EXPECT_FALSE(DataSave::DS->startGame());
}

// In a match an own warrior at no hit points stands until the opponent's notice: a save
// at that moment must leave it out, and the rest of the army must come back.
TEST_F(SaveTest, AWarriorDyingAtTheSaveIsLeftOutAndTheArmyStays) {
  launch();
  GameObject* falling = spawnOwn("3", {4, 0, 8});
  ASSERT_NE(falling, nullptr);
  ASSERT_NE(spawnOwn("4", {6, 0, 8}), nullptr);
  // Set before the damage, because it is the match that keeps the fallen warrior standing and in
  // the list when save() runs.
  Net::N->inMatch = true;
  falling->getComponent<Hp>()->takeDamage(1e6f);
  DataSave::DS->save();
  Net::N->inMatch = false;
  const Json saved = parseJson(pref("warriors"));
  EXPECT_EQ(saved.size(), 1u);
  EXPECT_FALSE(saved.contains(falling->name));
  DataSave::DS->load();
  EXPECT_EQ(WarriorMain::WM->warriors.size(), 1u);
  EXPECT_FALSE(PlayerPrefs::hasKey("warriors.bad"));
}

// ---------------------------------------------------------------- restart

TEST_F(SaveTest, RestartLaysOutAndSavesANewBaseWithTheTypesKept) {
  launch();
  place("0", {2, 0, 4});
  setMember(Assembling::warriorJson["0"], "lvl", 5);
  DataSave::DS->save();
  const std::string types = writeJson(Assembling::warriorJson);
  // No frames follow this call, so the new base must be laid out and saved before restart()
  // returns.
  DataSave::DS->restart();
  EXPECT_EQ(PlayerPrefs::getInt("start"), 3);
  EXPECT_EQ(buildingNames(), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(pref("buildings"), kFirstBuildings);
  EXPECT_EQ(pref("products"), kFirstProducts);
  EXPECT_EQ(pref("warriorJson"), types);
  // A launch leaves "1" here; straight after a restart, with no frame stepped, it is "0".
  EXPECT_EQ(pref("countWaves"), "0");
  EXPECT_EQ(PlayerPrefs::getInt("saveFormat"), 1);
}

TEST_F(SaveTest, LoadReplacesTheCurrentGame) {
  launch();
  ASSERT_NE(spawnOwn("4", {4, 0, 8}), nullptr);
  DataSave::DS->save();
  const std::string saved = pref("buildings");
  const std::string army = pref("warriors");
  // The building, the upgrade and the second warrior come after the save, so load() has to remove
  // them rather than add the saved game to them.
  place("0", {2, 0, 4});
  upgrade("1", 1);
  ASSERT_NE(spawnOwn("3", {6, 0, 8}), nullptr);
  DataSave::DS->load();
  EXPECT_EQ(DataSave::DS->buildingsSerialization(), saved);
  EXPECT_EQ(BuildingBuilder::BB->buildingsCount, 2);
  EXPECT_EQ(DataSave::DS->warriorsSerialization(), army) << "the army as saved, named from 0 again";
  // upgrade() added a million gold after the save; the stock goes back to the saved 1000.
  EXPECT_EQ(storage().count("0"), 1000);
}

// ---------------------------------------------------------------- a save cut off

TEST_F(SaveTest, ASaveCutOffHalfWayLeavesThePreviousGameWhole) {
  launch();
  const std::vector<std::string> before = savedTexts();
  game.reset();  // the child opens the store afresh

  // Differs from the 1 used below when the save runs to its end, so the parent can tell where the
  // child stopped.
  constexpr int kCutOff = 42;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child must leave through _exit(): returning would run the rest of the test program a
  // second time, and a normal exit would run cleanup that a process cut short does not get.
  if (child == 0) {
    startGame();
    launch();
    upgrade("0", 2);
    building("1")->transform.setPosition({14, 0, 6});
    int written = 0;
    // The hook is set in the child's memory after the fork, so the parent's own saves are not
    // affected. The first key has been written when the second call ends the process, so a save
    // made key by key would leave a mixture.
    DataSave::afterKeyWrittenForTest = [&written](const std::string&) {
      if (++written == 2) _exit(kCutOff);  // the process ends inside the transaction
    };
    DataSave::DS->save();
    _exit(1);  // the save never reached its second key
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // False if a signal ended the child, in which case the exit code below would mean nothing.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), kCutOff);

  startGame();
  // Compared before launch(), since starting the game may save and would hide what the child left
  // behind.
  EXPECT_EQ(savedTexts(), before);
  launch();
  EXPECT_EQ(DataSave::DS->buildingsSerialization(), kFirstBuildings);
  // The child had raised this building to level 3 before its save was cut off.
  EXPECT_EQ(record("0").lvl, 1);
}

}  // namespace
