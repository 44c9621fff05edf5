// Credit for the time away: a seventh of the mines' running rate for every second
// between losing focus and regaining it, noted in the preferences store.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "economy/EconomyFixture.h"
#include "economy/OfflineWork.h"
#include "platform/Device.h"
#include "platform/PlayerPrefs.h"

namespace {

constexpr double kNow = 1'700'000'000.0;  // the fixture's clock at launch

class OfflineWorkTest : public EconomyFixture {
 protected:
  void SetUp() override {
    EconomyFixture::SetUp();
    place("2");  // gold warehouse, 1000
  }

  // Away for seconds of device time, while the game does not run. The clock stands
  // half-way through a second, so whole seconds away give whole seconds elapsed.
  void away(double seconds) {
    Device::setClock(std::floor(Device::utcNow()) + 0.5);
    world().setFocus(false);
    Device::setClock(Device::utcNow() + seconds);
    world().setFocus(true);
  }
  // The 2 s the routine waits, and a frame. The wait itself counts as time away.
  void catchUp() { run(2.05f); }
  // What a level-1 gold mine earns for that many seconds elapsed.
  static float goldFor(double elapsed) { return static_cast<float>(elapsed) / 5 / 7 * 2; }
  static constexpr double kWait = 2;

  static int noted() { return PlayerPrefs::getInt(OfflineWork::kOfflineTimeKey); }
};

struct AwayCase {
  const char* name;
  double seconds;
  int goldMines, ironMines;
  bool ironStore;
  float goldInStockBefore;
  float gold, iron;
};

class TimeAway : public OfflineWorkTest, public ::testing::WithParamInterface<AwayCase> {};

TEST_P(TimeAway, CreditsASeventhOfTheMinesRate) {
  const AwayCase& c = GetParam();
  if (c.ironStore) place("7");
  for (int i = 0; i < c.goldMines; ++i) placeProduction("0");
  for (int i = 0; i < c.ironMines; ++i) placeProduction("1");
  storage->plusProduct("0", c.goldInStockBefore, true);
  const float goldBefore = stock("0");

  away(c.seconds);
  catchUp();

  EXPECT_NEAR(stock("0") - goldBefore, c.gold, 1e-3);
  EXPECT_NEAR(stock("1"), c.iron, 1e-3);
}

// An hour away and the 2 s waited: 3602 / 5 / 7 x 2 = 205.829 gold a gold mine,
// 3602 / 7 / 7 x 1 = 73.510 iron an iron mine.
INSTANTIATE_TEST_SUITE_P(OfflineWork, TimeAway,
                         ::testing::Values(AwayCase{"OneHourOneGoldMine", 3600, 1, 0, false, 0, 205.8286f, 0},
                                           AwayCase{"SeveralMines", 3600, 2, 1, true, 0, 411.6571f, 73.5102f},
                                           AwayCase{"IronWithoutAWarehouse", 3600, 0, 1, false, 0, 0, 0},
                                           AwayCase{"CutToTheFreeCapacity", 3600, 1, 0, false, 900, 100, 0},
                                           AwayCase{"NoRoomLeft", 3600, 1, 0, false, 1000, 0, 0},
                                           AwayCase{"ADayIsCutToo", 86400, 3, 0, false, 0, 1000, 0},
                                           AwayCase{"BackAtOnceOnlyTheWaitCounts", 0, 1, 0, false, 0, 0.1143f, 0},
                                           AwayCase{"AClockThatWentBack", -3600, 1, 0, false, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OfflineWorkTest, ASwitchedOffMineStillEarnsAndTheCasernDoesNot) {
  storage->plusProduct("0", 100, true);
  place("7");
  storage->plusProduct("1", 100, true);
  place("5");
  placeProduction("0").on();  // off
  placeProduction("4");
  away(3600);
  catchUp();
  EXPECT_NEAR(stock("0"), 100 + goldFor(3600 + kWait), 1e-3);
  EXPECT_NEAR(stock("1"), 100, 1e-3);
  EXPECT_TRUE(builder->calls.empty());
}

TEST_F(OfflineWorkTest, NoSessionBattleFactorAway) {
  placeProduction("0");
  startMatch(1);
  away(3600);
  catchUp();
  EXPECT_NEAR(stock("0"), goldFor(3600 + kWait), 1e-3);
}

TEST_F(OfflineWorkTest, UpgradedPowerAndCycleCount) {
  Production& mine = placeProduction("0");
  mine.dataF["power"] = 1.5f;
  mine.dataF["productionTime"] = 4;  // what an upgrade writes
  away(3500);
  catchUp();
  EXPECT_NEAR(stock("0"), 3502.0f / 4 / 7 * 3, 1e-3);
}

TEST_F(OfflineWorkTest, LosingFocusNotesTheMomentAndRegainingCreditsOnlyAfterTheWait) {
  placeProduction("0");
  Device::setClock(kNow + 10.5);
  world().setFocus(false);
  EXPECT_EQ(noted(), static_cast<int>(kNow) + 10);
  Device::setClock(kNow + 10.5 + 3600);
  world().setFocus(true);
  run(1.9f);
  EXPECT_FLOAT_EQ(stock("0"), 0) << "the routine waits 2 s first";
  run(0.2f);
  EXPECT_NEAR(stock("0"), goldFor(3600 + kWait), 1e-3);
  EXPECT_EQ(noted(), static_cast<int>(kNow) + 10 + 3602) << "the new moment is noted";
}

TEST_F(OfflineWorkTest, TimeIsNeverCreditedTwice) {
  placeProduction("0");
  away(3600);
  catchUp();
  const float once = stock("0");
  world().setFocus(true);  // a second report of the same focus
  catchUp();
  EXPECT_NEAR(stock("0"), once + goldFor(kWait), 1e-3) << "only the 2 s since the first noted its moment";
}

TEST_F(OfflineWorkTest, TwoFocusesWithinTheWaitCreditTheAbsenceOnce) {
  placeProduction("0");
  away(3600);
  run(1);
  world().setFocus(true);
  run(1.05f);
  const float first = stock("0");
  EXPECT_NEAR(first, goldFor(3600 + kWait), 1e-3);
  run(1);  // the second routine: only the second since the first noted
  EXPECT_NEAR(stock("0"), first + goldFor(1), 1e-3);
}

TEST_F(OfflineWorkTest, AMissingOrFarOffNotedMomentNeitherOverflowsNorPoisons) {
  placeProduction("0");
  storage->plusProduct("0", 400, true);
  PlayerPrefs::setInt(OfflineWork::kOfflineTimeKey, std::numeric_limits<int>::min());
  world().setFocus(true);
  catchUp();
  EXPECT_FLOAT_EQ(stock("0"), 1000) << "cut to the free capacity";
  EXPECT_EQ(noted(), static_cast<int>(Device::utcNow()));
}

TEST_F(OfflineWorkTest, TheMomentIsCutTowardZeroIntoThirtyTwoBits) {
  Device::setClock(1234.99);
  EXPECT_EQ(OfflineWork::currentMoment(), 1234);
  Device::setClock(-5.5);
  EXPECT_EQ(OfflineWork::currentMoment(), -5);
  Device::setClock(1e12);
  EXPECT_EQ(OfflineWork::currentMoment(), std::numeric_limits<int32_t>::max());
  Device::setClock(kNow);
}

TEST_F(OfflineWorkTest, ABuildingThatIsNoMineEarnsNothing) {
  Building& store = *storage->buildingStorages.front().get();
  EXPECT_EQ(OfflineWork::offlineAmount(store, 3600), 0);
  Production& casern = placeProduction("4");
  EXPECT_EQ(OfflineWork::offlineAmount(casern, 3600), 0);
  Production& mine = placeProduction("0");
  mine.dataF["productionTime"] = 0;  // a broken record divides by nothing
  EXPECT_EQ(OfflineWork::offlineAmount(mine, 3600), 0);
}

// The launch counts as regaining focus: time spent with the app closed is credited
// once the base stands again.
class OfflineAtLaunchTest : public GameFixture {};

TEST_F(OfflineAtLaunchTest, TheFirstFocusAfterLaunchCreditsTheTimeClosed) {
  game->prefs().setInt(OfflineWork::kOfflineTimeKey, static_cast<int>(kNow) - 3600);
  startGame();  // the same data folder, launched again
  step();
  if (GameObject* main = world().find("Main")) main->cancel("start");
  ASSERT_NE(Main::storage, nullptr);
  // What the saved game would restore within the first seconds.
  if (!BuildingsMain::BM) world().createObject("BuildingsMain")->addComponent<BuildingsMain>();
  GameObject* store = world().createObject("store");
  auto* gold = store->addComponent<Building>();
  gold->dataS["productSave"] = "0";
  gold->dataF["storageCapacity"] = 1000;
  Main::storage->registerStorage(*gold);
  GameObject* mineObj = world().createObject("mine");
  auto* mine = mineObj->addComponent<Production>();
  mine->id = "0";
  mine->dataF["power"] = 1;
  mine->dataF["productionTime"] = 5;
  mine->product = Assembling::products.get("0");
  BuildingsMain::BM->buildings["mine"] = mineObj;

  step(static_cast<int>(2.1f / kFrame));
  // An hour closed and the 2 s waited after launch, give or take the launch's fraction.
  EXPECT_NEAR(Main::storage->count("0"), 3602.0f / 5 / 7 * 2, 0.06);
}

}  // namespace
