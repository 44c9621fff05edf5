// The stock: credits limited by warehouse capacity, debits that alternate between the
// ends of the warehouse list, lost warehouses, and the stock rows.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/Building.h"
#include "core/GameFixture.h"
#include "core/Main.h"
#include "economy/Storage.h"
#include "platform/UI.h"

namespace {

// Checks the stock against warehouses built by hand. The tests register buildings whose data
// entries the helpers fill in, credit or debit the stock, then compare the places that must move
// together: the count of a product, its "Fill" entry, the total fill and the fill kept in the
// building itself. Those agree until a credit skips the capacity check or a debit exceeds the
// stock, and the tests pin what happens then. The last fixture repeats the operations on the
// running game's own stock, where the texts and sliders of the rows must follow.
std::unique_ptr<Building> warehouse(const std::string& product, float capacity) {
  auto b = std::make_unique<Building>();
  b->id = product == "0" ? "2" : "7";
  b->dataF["storage"] = capacity;
  // The capacity goes into two entries because an upgrade raises "storageCapacity" and leaves
  // "storage" at its first value.
  b->dataF["storageCapacity"] = capacity;
  b->dataF["storageFill"] = 0;
  b->dataS["productSave"] = product;
  return b;
}

float fillOf(const Building& b) { return b.dataFOr("storageFill"); }

// Each line id serves both as the key in the structure and as the id of the Product stored there;
// the count of that Product is the amount needed at power 1.
Product recipe(const std::string& id, const std::vector<std::pair<std::string, float>>& lines) {
  Product p(id, 0);
  for (const auto& [lineId, count] : lines) p.structure.set(lineId, Product(lineId, count));
  return p;
}

class StorageTest : public ::testing::Test {
 protected:
  // The returned reference stays valid while more warehouses are added: the vector moves its
  // unique_ptrs when it grows, not the buildings they point to.
  Building& add(const std::string& product, float capacity) {
    owned.push_back(warehouse(product, capacity));
    storage.registerStorage(*owned.back());
    return *owned.back();
  }
  std::vector<std::unique_ptr<Building>> owned;
  // Declared after the buildings, so it is destroyed before them and they outlive the stock that
  // has them registered.
  Storage storage;
};

// Passing true as the last argument skips the capacity check. The count and "0Fill" then go past
// what the warehouses can hold: after 1000 and 500 the stock says 1500 while the one warehouse
// stays at 1000.
TEST_F(StorageTest, NewBaseCreditIgnoresTheCapacity) {
  Building& gold = add("0", 1000);
  storage.plusProduct("0", 1000, true);
  EXPECT_EQ(storage.dataF.at("0"), 1000);
  EXPECT_EQ(storage.dataF.at("0Fill"), 1000);
  EXPECT_EQ(fillOf(gold), 1000);
  EXPECT_EQ(storage.count("0"), 1000);
  EXPECT_EQ(storage.capacity, 1000);
  EXPECT_EQ(storage.capacityFill, 1000);

  storage.plusProduct("0", 500, true);  // beyond every warehouse: held by none
  EXPECT_EQ(storage.count("0"), 1500);
  EXPECT_EQ(storage.dataF.at("0Fill"), 1500);
  EXPECT_EQ(fillOf(gold), 1000);
}

TEST_F(StorageTest, CheckedCreditsAreCutToTheFreeRoom) {
  struct Case {
    const char* what;
    float before, credit, expected;
  };
  // The 0.1 limit applies to an amount that had to be cut, not to small credits as such. With 9.95
  // of 10 stored, a credit of 5 is cut to 0.05 and dropped, yet 0.05 asked for outright fits an
  // empty store and is taken.
  const std::vector<Case> cases = {
      {"full store", 10, 5, 0},
      {"0.05 free: the cut amount is below 0.1", 9.95f, 5, 0},
      {"3 free", 7, 5, 3},
      {"a small credit that fits", 0, 0.05f, 0.05f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh stock per case keeps the fill of one row out of the next; the fixture's own stock is
    // not used here.
    Storage s;
    auto gold = warehouse("0", 10);
    s.registerStorage(*gold);
    // The starting amount is set with the check off, so that it is exactly the value in the table.
    s.plusProduct("0", c.before, true);
    s.plusProduct("0", c.credit, false);
    EXPECT_FLOAT_EQ(s.count("0") - c.before, c.expected);
    EXPECT_FLOAT_EQ(fillOf(*gold), s.count("0"));
    EXPECT_FLOAT_EQ(s.dataF.at("0Fill"), s.count("0"));
  }
}

// Even a credit that skips the capacity check needs a registered warehouse for its product. The
// debit must not create an entry either, or a product nobody stores would show up with a count of
// -5.
TEST_F(StorageTest, NothingIsHeldWithoutAWarehouseForIt) {
  add("0", 1000);
  storage.plusProduct("1", 50, true);
  storage.minusProduct("1", 5);
  EXPECT_FALSE(storage.products.contains("1"));
  EXPECT_FALSE(storage.dataF.contains("1Fill"));
  EXPECT_EQ(storage.capacityFill, 0);
}

// A debit first reverses the list and then takes from its front; a credit fills from the front and
// leaves the order alone. Here A, B becomes B, A on the first debit, so B drops from 500 to 300
// and also gets the next 100. The second debit turns the list back to A, B: A gives its 1000, and
// B gives the remaining 200 of its 400.
TEST_F(StorageTest, DebitsReverseTheWarehouseListAndCreditsFollowIt) {
  Building& a = add("0", 1000);
  Building& b = add("0", 1000);
  storage.plusProduct("0", 1500, false);
  EXPECT_EQ(fillOf(a), 1000);
  EXPECT_EQ(fillOf(b), 500);

  storage.minusProduct("0", 200);
  EXPECT_EQ(fillOf(b), 300);
  EXPECT_EQ(fillOf(a), 1000);
  ASSERT_EQ(storage.buildingStorages.size(), 2u);
  EXPECT_EQ(storage.buildingStorages[0].get(), &b) << "the list keeps the reversed order";

  storage.plusProduct("0", 100, false);
  EXPECT_EQ(fillOf(b), 400);
  EXPECT_EQ(storage.count("0"), 1400);

  storage.minusProduct("0", 1200);  // from the other end now: A first, then B
  EXPECT_EQ(fillOf(a), 0);
  EXPECT_EQ(fillOf(b), 200);
  EXPECT_EQ(storage.count("0"), 200);
}

TEST_F(StorageTest, ALostWarehouseTakesWhatItHeld) {
  Building& a = add("0", 1000);
  Building& b = add("0", 1000);
  storage.plusProduct("0", 1500, false);
  storage.minusProduct("0", 200);  // B 300, A 1000, list B, A
  storage.plusProduct("0", 100, false);

  // A holds 1000 of the 1400 in stock, so 400 remain, all in B, and the capacity falls from 2000
  // to 1000.
  storage.destroyStorage(a);
  EXPECT_EQ(storage.count("0"), 400);
  EXPECT_EQ(storage.capacity, 1000);
  EXPECT_EQ(storage.capacityFill, 400);
  EXPECT_EQ(storage.dataF.at("0"), 1000);
  EXPECT_EQ(storage.dataF.at("0Fill"), 400);
  ASSERT_EQ(storage.buildingStorages.size(), 1u);

  // B has 600 free, so the credit of 5000 is cut to 600.
  storage.plusProduct("0", 5000, false);
  EXPECT_EQ(fillOf(a), 1000) << "a later credit never reaches the lost warehouse";
  EXPECT_EQ(fillOf(b), 1000);
  EXPECT_EQ(storage.count("0"), 1000);

  // The lost building still carries its own fill of 1000, so subtracting it again would bring both
  // the count and the capacity to 0.
  storage.destroyStorage(a);  // not counted any more: nothing is taken twice
  EXPECT_EQ(storage.capacity, 1000);
  EXPECT_EQ(storage.count("0"), 1000);
}

// A repeated registration is recognised by the building, not by its data: two warehouses with
// equal entries both count, while the same one handed in twice adds nothing.
TEST_F(StorageTest, RegistrationCreatesTheEntriesOnceAndAddsCapacity) {
  Building& iron = add("1", 500);
  EXPECT_EQ(storage.dataF.keys(), (std::vector<std::string>{"1", "1Fill"}));
  EXPECT_EQ(storage.dataF.at("1"), 500);
  EXPECT_EQ(storage.dataF.at("1Fill"), 0);
  add("1", 500);
  storage.registerStorage(iron);  // already counted
  EXPECT_EQ(storage.dataF.at("1"), 1000);
  EXPECT_EQ(storage.capacity, 1000);
  EXPECT_EQ(storage.storagesCount, 2);

  Building barrack;
  barrack.dataF["warriorsCapacity"] = 5;
  storage.registerStorage(barrack);  // no "productSave": not a warehouse
  EXPECT_EQ(storage.storagesCount, 2);
}

TEST_F(StorageTest, UpgradeRaisesTheWarehouseAndTheStock) {
  Building& gold = add("0", 1000);
  // The second argument is an amount to add, not the new capacity: 1000 + 160 = 1160.
  storage.upgradeStorage(gold, 160);
  EXPECT_EQ(gold.dataFOr("storageCapacity"), 1160);
  EXPECT_EQ(gold.dataFOr("storage"), 1000) << "the catalogue value stays";
  EXPECT_EQ(storage.capacity, 1160);
  EXPECT_EQ(storage.dataF.at("0"), 1160);
  storage.plusProduct("0", 2000, false);
  EXPECT_EQ(fillOf(gold), 1160);
}

TEST_F(StorageTest, RecipesAndPricesAreTestedLineByLine) {
  add("0", 1000);
  add("1", 1000);
  // At power 1 this needs 15 of "0" and 10 of "1". A stock of 20 and 9 fails on the second line
  // alone, exactly 15 and 10 passes, and power 2 would need 30 and 20.
  const Product warrior = recipe("3", {{"0", 15}, {"1", 10}});
  storage.plusProduct("0", 20, false);
  storage.plusProduct("1", 9, false);
  EXPECT_FALSE(storage.checkStructureCountProducts(warrior, 1));
  storage.minusProduct("0", 5);
  storage.plusProduct("1", 1, false);
  EXPECT_TRUE(storage.checkStructureCountProducts(warrior, 1));
  EXPECT_FALSE(storage.checkStructureCountProducts(warrior, 2)) << "power multiplies the recipe";

  storage.minusStructureProducts(warrior, 1);
  EXPECT_EQ(storage.count("0"), 0);
  EXPECT_EQ(storage.count("1"), 0);

  // Without a recipe, the free capacity decides.
  const Product plain("0", 0);
  // The free room is summed over the warehouses of both products, 1000 + 1000, although "0" has
  // room for just 1000 of its own. Filling it exactly is allowed.
  EXPECT_TRUE(storage.checkStructureCountProducts(plain, 2000));
  EXPECT_FALSE(storage.checkStructureCountProducts(plain, 2001));

  OrderedMap<Product> price{{"0", Product("0", 30)}, {"1", Product("1", 17)}};
  // An empty price has no line that could fail, so it can be paid from an empty stock.
  EXPECT_TRUE(storage.checkCostCountProducts({}));
  EXPECT_FALSE(storage.checkCostCountProducts(price));
  storage.plusProduct("0", 30, false);
  storage.plusProduct("1", 17, false);
  EXPECT_TRUE(storage.checkCostCountProducts(price));
  storage.minusCostProducts(price);
  EXPECT_EQ(storage.capacityFill, 0);
}

// Callers have to test the stock before they debit it. Taking 15 from 10 leaves the count and
// "0Fill" at -5, while the building stops at 0, so the two sides differ from then on.
TEST_F(StorageTest, DebitsAreNotTestedAndMayGoBelowZero) {
  Building& gold = add("0", 100);
  storage.plusProduct("0", 10, false);
  storage.minusProduct("0", 15);
  EXPECT_EQ(storage.count("0"), -5);
  EXPECT_EQ(storage.dataF.at("0Fill"), -5);
  EXPECT_EQ(fillOf(gold), 0) << "a warehouse never holds less than nothing";
}

// NaN compares false with every number, so a plain range test can let it through, and a sum that
// has taken it in stays NaN. It must be refused even when the capacity check is off.
TEST_F(StorageTest, NonFiniteAmountsAreRefused) {
  add("0", 100);
  storage.plusProduct("0", 10, false);
  storage.plusProduct("0", std::numeric_limits<float>::quiet_NaN(), true);
  storage.minusProduct("0", std::numeric_limits<float>::infinity());
  EXPECT_EQ(storage.count("0"), 10);
  EXPECT_EQ(storage.capacityFill, 10);
}

TEST_F(StorageTest, ResetEmptiesEverythingUntilAWarehouseRegistersAgain) {
  add("0", 1000);
  storage.plusProduct("0", 500, false);
  storage.reset();
  EXPECT_TRUE(storage.products.empty());
  EXPECT_TRUE(storage.dataF.empty());
  EXPECT_TRUE(storage.buildingStorages.empty());
  EXPECT_EQ(storage.capacity, 0);
  EXPECT_EQ(storage.capacityFill, 0);
  EXPECT_EQ(storage.storagesCount, 0);
  // The check is off here, so what stops the credit is the missing warehouse, not a lack of room.
  // The first building still exists but is no longer registered.
  storage.plusProduct("0", 10, true);
  EXPECT_EQ(storage.count("0"), 0);
  add("0", 1000);
  storage.plusProduct("0", 10, false);
  EXPECT_EQ(storage.count("0"), 10);
}

TEST(StorageCountText, IsTheWholeNumberNotAbove) {
  struct Case {
    float count;
    const char* text;
  };
  // Rounding goes down, not towards zero, so -2.5 gives "-3". Negative zero must lose its sign,
  // and large values must be written without an exponent; 16777216 is 2 to the 24th, up to which a
  // float holds every whole number.
  const std::vector<Case> cases = {{1000, "1000"}, {2.42f, "2"},       {0.99f, "0"},
                                   {0, "0"},       {-0.0f, "0"},       {-2.5f, "-3"},
                                   {-5, "-5"},     {1e7f, "10000000"}, {16777216, "16777216"}};
  for (const Case& c : cases) EXPECT_EQ(Storage::countText(c.count), c.text) << c.count;
}

// The stock rows of the scene follow the stock.
class StorageRowsTest : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    step();  // the controller has built the catalogue and the stock
  }
  Text& countText(const char* id) { return *Assembling::products.at(id).countUI; }
  Slider& slider(const char* id) { return *Assembling::products.at(id).slider; }
  // This is the stock the game itself made, not one built by the test, so its changes reach the
  // rows of the scene.
  Storage& storage() { return *Main::storage; }
  std::unique_ptr<Building> gold = warehouse("0", 1000);
};

TEST_F(StorageRowsTest, RowsShowTheFlooredCountAndTheCapacity) {
  storage().registerStorage(*gold);
  EXPECT_EQ(slider("0").maxValue, 1000);
  storage().plusProduct("0", 1000, true);
  EXPECT_EQ(countText("0").text, "1000");
  EXPECT_EQ(slider("0").value, 1000);
  // 1000 - 997.58 leaves about 2.42, shown as "2". Taking 10 more gives about -7.58, which rounds
  // down to "-8".
  storage().minusProduct("0", 997.58f);
  EXPECT_EQ(countText("0").text, "2");
  storage().minusProduct("0", 10);
  EXPECT_EQ(countText("0").text, "-8");

  storage().upgradeStorage(*gold, 160);
  EXPECT_EQ(slider("0").maxValue, 1160);
}

TEST_F(StorageRowsTest, ALostWarehouseRefreshesItsRow) {
  storage().registerStorage(*gold);
  storage().plusProduct("0", 700, false);
  storage().destroyStorage(*gold);
  EXPECT_EQ(countText("0").text, "0");
}

TEST_F(StorageRowsTest, ResetShowsZeroForTheThreeResources) {
  auto iron = warehouse("1", 500);
  storage().registerStorage(*gold);
  storage().registerStorage(*iron);
  storage().plusProduct("0", 300, false);
  storage().plusProduct("1", 40, false);
  // No warehouse for "2" is registered, so its text is set by hand to show that the reset writes
  // the row even for a product the stock does not hold.
  countText("2").text = "7";
  storage().reset();
  for (const char* id : {"0", "1", "2"}) EXPECT_EQ(countText(id).text, "0") << id;
  EXPECT_EQ(slider("0").maxValue, 1000) << "the sliders are left as they are";
}

}  // namespace
