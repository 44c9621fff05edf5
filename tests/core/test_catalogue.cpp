// The compiled-in catalogue: every value and every order that menus, prices,
// production and saved texts depend on.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "army/Ammo.h"
#include "army/Hp.h"
#include "content/Content.h"
#include "core/Assembling.h"
#include "platform/UI.h"
#include "platform/World.h"

namespace {

// A vector of pairs compares order as well as content, so a table with the right values in the
// wrong order fails too.
template <class V>
using Pairs = std::vector<std::pair<std::string, V>>;

Pairs<float> pairsOf(const OrderedMap<float>& m) { return {m.begin(), m.end()}; }
Pairs<std::string> pairsOf(const OrderedMap<std::string>& m) { return {m.begin(), m.end()}; }
// A product list as id -> count, checking each line carries its own key as id.
Pairs<float> pairsOf(const OrderedMap<Product>& m) {
  // The key check is a non-fatal EXPECT, so a mismatched line is reported and the rest of the list
  // is still collected for the caller's comparison.
  Pairs<float> out;
  for (const auto& [key, line] : m) {
    EXPECT_EQ(key, line.id);
    out.emplace_back(key, line.count);
  }
  return out;
}

// A missing picture becomes readable text instead of a null dereference, so the comparison fails
// with a clear message.
std::string spriteName(const Sprite* s) { return s ? s->name : "<none>"; }

// The content is registered in the constructor, not in SetUp, because a derived fixture may hold
// members that need the templates and pictures while they are being constructed.
class CatalogueTest : public ::testing::Test {
 protected:
  CatalogueTest() { registerContent(world); }
  World world;
};

// The catalogue without a controller in the scene: no stock rows, every table.
class BuiltCatalogue : public CatalogueTest {
 protected:
  // Built after the base class has registered the content, and destroyed before the base's world.
  // Its constructor fills the static tables of Assembling and its destructor empties them, so each
  // test starts from fresh tables.
  Assembling assembling;
};

TEST_F(BuiltCatalogue, ProductsInOrderWithPicturesTokensAndRecipes) {
  struct Case {
    std::string id;
    std::optional<std::string> warriorId;
    Pairs<float> structure;
  };
  // Products "0" to "2" are plain resources without a warrior type. "3" and "4" are warrior
  // tokens: one "3" takes 15 of product "0" and 10 of product "1", and stands for warrior type
  // "0".
  const std::vector<Case> cases = {
      {"0", std::nullopt, {}},
      {"1", std::nullopt, {{"0", 1}}},
      {"2", std::nullopt, {{"0", 1}, {"1", 1}}},
      {"3", "0", {{"0", 15}, {"1", 10}}},
      {"4", "1", {{"0", 25}, {"1", 15}}},
  };
  // Fatal, because the loop below looks up each of these ids with at().
  ASSERT_EQ(Assembling::products.keys(), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
  for (const Case& c : cases) {
    SCOPED_TRACE("product " + c.id);
    const Product& p = Assembling::products.at(c.id);
    EXPECT_EQ(p.id, c.id);
    // The count of a catalogue product is the stock and starts at zero; the amounts a recipe needs
    // are in the lines of its structure.
    EXPECT_EQ(p.count, 0);
    EXPECT_EQ(spriteName(p.img), "img/Products/" + c.id);
    EXPECT_EQ(p.warriorId, c.warriorId);
    EXPECT_EQ(pairsOf(p.structure), c.structure);
    EXPECT_FALSE(p.countUI) << "no controller, no stock row";
  }
}

TEST_F(BuiltCatalogue, BuildingKindsInBuildMenuOrder) {
  // The order is neither numeric nor alphabetical: "7", "9" and "10" come before "3". Sorting the
  // keys would change the build menu.
  EXPECT_EQ(Assembling::buildings.keys(),
            (std::vector<std::string>{"0", "1", "2", "7", "9", "10", "3", "4", "5", "6", "8"}));
  std::vector<std::string> textOrder;
  // The JSON text has to list the kinds in the same order as the table built from it, so both key
  // sequences are compared.
  for (const auto& [key, text] : Assembling::A->buildingsJson.items()) textOrder.push_back(key);
  EXPECT_EQ(textOrder, Assembling::buildings.keys());
}

// The expected values of one building kind. The lists are ordered, and an empty one means that the
// catalogue table must be empty as well, not that it goes unchecked.
struct BuildingCase {
  std::string id;
  std::string img;
  Pairs<std::string> dataS;
  Pairs<float> dataF;
  Pairs<float> production;
  Pairs<float> cost;
  Pairs<float> dataUp;
  // For example {0, 30, 3, 1} expects id 0, count 30, factor 3 and lvl 1. The position in the
  // outer array is the row key, so the first entry is row "0".
  std::array<std::array<float, 4>, 2> upCost;  // rows "0" and "1": id, count, factor, lvl
};

// The table is a function-local static, built on the first call and then shared by reference, so
// the two uses in the test below read the same rows.
const std::vector<BuildingCase>& buildingCases() {
  static const std::vector<BuildingCase> cases = {
      {"0",
       "Gold mine",
       {{"prefab", "Goldmine"}},
       {{"power", 1}, {"productionTime", 5}, {"score", 10}, {"hp", 500}},
       {{"0", 2}},
       {{"0", 10}},
       {{"hp", 50}, {"power", 0.21f}, {"productionTime", 0.13f}},
       {{{0, 30, 3, 1}, {1, 17, 2, 7}}}},
      {"1",
       "Iron mine",
       {{"prefab", "Ironmine"}},
       {{"power", 1}, {"productionTime", 7}, {"score", 15}, {"hp", 600}},
       {{"1", 1}},
       {{"0", 30}},
       {{"hp", 110}, {"power", 0.14f}, {"productionTime", 0.11f}},
       {{{0, 50, 3, 1}, {1, 30, 2, 7}}}},
      {"2",
       "Gold warehouse",
       {{"prefab", "Goldwarehouse"}, {"productSave", "0"}},
       {{"score", 17}, {"storage", 1000}, {"storageCapacity", 1000}, {"hp", 800}},
       {},
       {{"0", 50}},
       {{"hp", 100}, {"storage", 100}},
       {{{0, 30, 2, 1}, {1, 15, 1.5f, 5}}}},
      {"7",
       "Iron warehouse",
       {{"prefab", "Ironwarehouse"}, {"productSave", "1"}},
       {{"score", 20}, {"storage", 500}, {"storageCapacity", 500}, {"hp", 800}},
       {},
       {{"0", 500}},
       {{"hp", 100}, {"storage", 70}},
       {{{0, 40, 2, 1}, {1, 20, 1.5f, 5}}}},
      {"9",
       "Cannon",
       {{"prefab", "Cannon"}, {"attackType", "Shooting"}, {"ammo", "1"}, {"enemySearch", "SearchWarrior"}},
       {{"score", 25}, {"range", 8}, {"damage", 40}, {"reload", 1}, {"speed", 20}, {"splash", 1}, {"hp", 1500}},
       {},
       {{"0", 70}, {"1", 50}},
       {{"hp", 200}, {"damage", 0.3f}, {"range", 0.1f}, {"reload", 0.05f}},
       {{{0, 100, 3, 1}, {1, 50, 2, 5}}}},
      {"10",
       "Rocket",
       {{"prefab", "Rocket"}, {"attackType", "Shooting"}, {"ammo", "2"}, {"enemySearch", "SearchWarrior"}},
       {{"score", 27}, {"range", 8}, {"damage", 90}, {"reload", 3}, {"speed", 20}, {"splash", 4}, {"hp", 1500}},
       {},
       {{"0", 70}, {"1", 50}},
       {{"hp", 200}, {"damage", 0.3f}, {"range", 0.1f}, {"reload", 0.05f}},
       {{{0, 100, 3, 1}, {1, 50, 2, 5}}}},
      {"3",
       "Mortar",
       {{"prefab", "Mortar"}, {"attackType", "Mounted"}, {"ammo", "0"}, {"enemySearch", "SearchWarrior"}},
       {{"score", 30}, {"range", 15}, {"damage", 70}, {"reload", 4}, {"speed", 10}, {"splash", 7}, {"hp", 1500}},
       {},
       {{"0", 1000}, {"1", 500}},
       {{"hp", 100}, {"damage", 0.6f}, {"range", 0.2f}, {"reload", 0.04f}},
       {{{0, 200, 3, 1}, {1, 100, 2, 5}}}},
      {"4",
       "Casern",
       {{"prefab", "Casern"}, {"military", "true"}},
       {{"productionTime", 4}, {"score", 35}, {"hp", 700}},
       {{"3", 1}, {"4", 1}},
       {{"0", 100}, {"1", 70}},
       {{"hp", 120}, {"productionTime", 0.1f}},
       {{{0, 130, 3, 1}, {1, 70, 2, 1}}}},
      {"5",
       "Barrack",
       {{"prefab", "Barrack"}, {"parade", "true"}},
       {{"warriorsCapacity", 5}, {"score", 37}, {"hp", 500}},
       {},
       {{"0", 100}, {"1", 70}},
       {{"hp", 110}, {"warriorsCapacity", 0.52f}},
       {{{0, 100, 3, 1}, {1, 50, 2, 5}}}},
      {"6",
       "Main",
       {{"prefab", "Main"}, {"main", "true"}},
       {{"countBuildings", 7}, {"score", 10}, {"hp", 2000}},
       {},
       {{"0", 100}},
       {{"hp", 300}, {"countBuildings", 0.3f}},
       {{{0, 200, 5, 1}, {1, 150, 3, 3}}}},
      {"8",
       "Laboratory",
       {{"prefab", "Laboratory"}, {"laboratory", "1"}},
       {{"score", 50}, {"hp", 1200}},
       {},
       {{"0", 1500}, {"1", 500}},
       {{"hp", 100}, {"laboratory", 1}},
       {{{0, 50, 2, 1}, {1, 30, 1.5f, 5}}}},
  };
  return cases;
}

TEST_F(BuiltCatalogue, EveryBuildingKindCarriesItsTableValuesInOrder) {
  // The loop visits only the kinds listed here, so without this size check a kind added to the
  // catalogue alone would go unnoticed.
  ASSERT_EQ(buildingCases().size(), Assembling::buildings.size());
  for (const BuildingCase& c : buildingCases()) {
    SCOPED_TRACE("building " + c.id);
    const Building& b = Assembling::buildings.at(c.id);
    EXPECT_EQ(b.id, c.id);
    // Level 0 marks a record that has not been built; a mine placed through the builder shows
    // level 1.
    EXPECT_EQ(b.lvl, 0);
    EXPECT_FALSE(b.enemy);
    EXPECT_EQ(b.gameObject(), nullptr) << "catalogue records belong to no scene object";
    EXPECT_EQ(spriteName(b.img), "img/Products/" + c.img);
    EXPECT_EQ(pairsOf(b.dataS), c.dataS);
    // The floats are compared exactly, not within a tolerance, so a value such as 0.21 must be
    // parsed to the same float as the literal 0.21f.
    EXPECT_EQ(pairsOf(b.dataF), c.dataF);
    EXPECT_EQ(pairsOf(b.production), c.production);
    EXPECT_EQ(pairsOf(b.cost), c.cost);
    EXPECT_EQ(pairsOf(b.dataUp), c.dataUp);
    // Fatal, so that both at() lookups in the loop below find their row.
    ASSERT_EQ(b.dataUpCost.keys(), (std::vector<std::string>{"0", "1"}));
    for (size_t row = 0; row < 2; ++row) {
      const auto& want = c.upCost[row];
      // The row is rebuilt as named pairs, which checks the names and order of its keys along with
      // the numbers. For the gold mine's row "1" that is id 1, count 17, factor 2, lvl 7.
      EXPECT_EQ(pairsOf(b.dataUpCost.at(std::to_string(row))),
                (Pairs<float>{{"id", want[0]}, {"count", want[1]}, {"factor", want[2]}, {"lvl", want[3]}}))
          << "row " << row;
    }
  }
}

TEST_F(BuiltCatalogue, AmmunitionIsTheComponentOfItsTemplateWithTheCatalogueValues) {
  struct Case {
    std::string id, type;
    float speed, hp;
  };
  const std::vector<Case> cases = {{"0", "CannonBall", 10, 100}, {"1", "Arrow", 30, 20}, {"2", "Rocket", 20, 20}};
  ASSERT_EQ(Assembling::ammos.keys(), (std::vector<std::string>{"0", "1", "2"}));
  for (const Case& c : cases) {
    SCOPED_TRACE("ammo " + c.id);
    GameObject* tmpl = world.loadTemplate(c.type);
    ASSERT_NE(tmpl, nullptr);
    // The pointers must be equal: the catalogue refers to the component on the template itself,
    // not to a copy. That is why the values it sets reach every projectile instantiated from the
    // template afterwards.
    EXPECT_EQ(Assembling::ammos.at(c.id), tmpl->getComponent<Ammo>());
    EXPECT_EQ(tmpl->getComponent<Ammo>()->speed, c.speed);
    EXPECT_EQ(tmpl->getComponent<Hp>()->count, c.hp);
    // Copies made later carry the values.
    GameObject* shot = world.instantiate(*tmpl);
    EXPECT_EQ(shot->getComponent<Hp>()->count, c.hp);
    EXPECT_EQ(shot->getComponent<Ammo>()->speed, c.speed);
  }
}

TEST_F(BuiltCatalogue, WarriorTypesAreTwoSeparateTreesOfTheSameTexts) {
  // The expected text fixes key order and value types as well as values: "damage" is a number,
  // while the steps in "lvlUp" are strings with a decimal comma, such as "0,1". Adjacent raw
  // strings join into one text without line breaks.
  const std::string melee =
      R"({"id":0,"lvl":1,"prefab":"Melee","productId":"3","enemySearch":"SearchAny","reload":2,"range":1,)"
      R"("ammo":"1","damage":10,"moveSpeed":4,"speed":10,"hp":150,"type":"Shooting","lvlUp":{"hp":"8",)"
      R"("damage":"0,1","range":"0,03","reload":"0,06","moveSpeed":"0,2","cost":{"0":{"id":"0","count":55,)"
      R"("factor":"2","lvl":1},"1":{"id":"1","count":35,"factor":"1,5","lvl":5}}}})";
  const std::string archer =
      R"({"id":1,"lvl":1,"prefab":"Archer","productId":"4","enemySearch":"SearchAny","reload":1,"range":3,)"
      R"("ammo":"1","damage":20,"moveSpeed":6,"speed":10,"hp":70,"type":"Shooting","lvlUp":{"hp":"3",)"
      R"("damage":"0,15","range":"0,1","reload":"0,04","moveSpeed":"0,25","cost":{"0":{"id":"0","count":80,)"
      R"("factor":"2","lvl":1},"1":{"id":"1","count":50,"factor":"1,5","lvl":5}}}})";
  // The two warrior texts become one object under the keys "0" and "1", the ids that the products'
  // warriorId refers to.
  const std::string both = R"({"0":)" + melee + R"(,"1":)" + archer + "}";
  EXPECT_EQ(writeJson(Assembling::warriorJsonMain), both);
  EXPECT_EQ(writeJson(Assembling::warriorJson), both);

  // The laboratory changes the player's tree only.
  Assembling::warriorJson["0"]["lvl"] = 2;
  // This edit lies one level deeper than the one before it. Trees that were copied only at the top
  // would still share "lvlUp", and the change would show in the main tree.
  Assembling::warriorJson["1"]["lvlUp"]["hp"] = "4";
  EXPECT_EQ(writeJson(Assembling::warriorJsonMain), both);
}

TEST_F(BuiltCatalogue, ConversionsAreTheSharedOnes) {
  EXPECT_EQ(Assembling::getStr(Json("Main")), "Main");
  EXPECT_EQ(Assembling::getStr(Json(10)), "10");
  EXPECT_EQ(Assembling::getInt(Json("-3")), -3);
  // Catalogue texts use a comma as the decimal mark, so "0,21" must read as 0.21 and not stop at
  // 0.
  EXPECT_FLOAT_EQ(Assembling::getFlt(Json("0,21")), 0.21f);
  // Text that is no number throws instead of turning into 0, so a wrong value cannot slip into the
  // tables unseen.
  EXPECT_THROW(Assembling::getFlt(Json("Goldmine")), FormatError);
}

TEST(CatalogueFailure, AMissingProjectileTemplateStopsTheCatalogueWithAnError) {
  World world;  // pictures and no projectile templates
  // Only the five product pictures "0" to "4" exist in this world, so the lookup that fails is the
  // one for a projectile.
  for (int i = 0; i <= 4; ++i) world.addSprite("img/Products/" + std::to_string(i));
  try {
    Assembling a;
    // Reached only if the constructor did not throw. FAIL() records the failure and returns from
    // the test; it throws nothing, so the handler below does not catch it.
    FAIL() << "the catalogue was built without its projectile templates";
  } catch (const std::runtime_error& e) {
    // The message has to name the missing template. "CannonBall" belongs to ammo "0", the first in
    // the ammunition table.
    EXPECT_NE(std::string(e.what()).find("CannonBall"), std::string::npos) << e.what();
  }
  // C++ runs no destructor for an object whose constructor threw, so the constructor itself has to
  // clear the static pointer and the tables on its way out.
  EXPECT_EQ(Assembling::A, nullptr);
  EXPECT_TRUE(Assembling::products.empty()) << "no half-built tables are left behind";
  EXPECT_TRUE(Assembling::buildings.empty());
}

// The tables are static and outlive the object that filled them, so the inner scopes end one
// catalogue before the next begins and show that its destructor does the clearing.
TEST_F(CatalogueTest, ABuiltCatalogueIsEmptiedWithItsBuilder) {
  {
    Assembling a;
    EXPECT_EQ(Assembling::A, &a);
    EXPECT_EQ(Assembling::products.size(), 5u);
  }
  EXPECT_EQ(Assembling::A, nullptr);
  EXPECT_TRUE(Assembling::products.empty());
  EXPECT_TRUE(Assembling::buildings.empty());
  EXPECT_TRUE(Assembling::ammos.empty());
  EXPECT_TRUE(Assembling::warriorJson.empty());
  {
    Assembling again;  // a second run builds the same tables, not doubled ones
    EXPECT_EQ(Assembling::buildings.size(), 11u);
    EXPECT_EQ(Assembling::ammos.size(), 3u);
  }
}

TEST(BuildingRecord, CopiesCarryTheDataButNotTheObject) {
  World world;
  GameObject* obj = world.createObject("warehouse");
  // This record is a component on a scene object, while the one declared below stands alone, as
  // catalogue records do. The test copies data between the two sorts.
  auto* placed = obj->addComponent<Building>();
  Building catalogue;
  catalogue.id = "2";
  catalogue.dataF["storage"] = 1000;
  catalogue.dataS["productSave"] = "0";

  *placed = catalogue;
  // Assignment brings over the id and the data tables but must leave the link to the scene object
  // alone; otherwise building from the catalogue would detach the component from its object.
  EXPECT_EQ(placed->gameObject(), obj) << "assignment keeps the component on its object";
  EXPECT_EQ(placed->id, "2");
  EXPECT_EQ(placed->dataFOr("storage"), 1000);

  // Copy construction goes the other way: the source sits on an object, but the copy starts
  // without one and gets an object id of its own.
  Building copy(*placed);
  EXPECT_EQ(copy.gameObject(), nullptr);
  EXPECT_NE(copy.objectId(), placed->objectId());
  EXPECT_EQ(copy.dataSOr("productSave"), "0");
  // "main" is absent from both tables, so the fallback comes back. A lookup with operator[] would
  // have inserted the key, and the size check below would then count 2 entries in dataF instead of
  // 1.
  EXPECT_EQ(copy.dataSOr("main", "none"), "none");
  EXPECT_FALSE(copy.hasF("main"));
  EXPECT_EQ(copy.dataF.size(), 1u) << "reads add no keys";
}

}  // namespace
