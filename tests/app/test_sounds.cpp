// What the player hears, observed without a sound card: a wave fight on the test base
// is heard (the horn, every weapon kind's shots, the impacts), so are a placed
// building, an upgrade and a button; the sound button mutes, and the setting stays.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Driver.h"
#include "base/BaseFixture.h"
#include "platform/Audio.h"
#include "platform/PlayerPrefs.h"
#include "platform/UI.h"

namespace {

class SoundsTest : public BaseFixture {
 protected:
  void SetUp() override { Audio::resetCounts(); }
  // The test base, with its towers and full stock, or a new base.
  void start(bool testBase) {
    driver.reset();
    startGame(testBase);
    launch();
    driver = std::make_unique<Driver>(*game, kFrame);
  }
  void TearDown() override {
    driver.reset();
    BaseFixture::TearDown();
    Audio::resetCounts();
    Input::reset();
  }
  Json send(const std::string& line) { return Json::parse(driver->handle(line)); }
  void press(const std::string& cmd) {
    Json r = send(cmd);
    ASSERT_TRUE(r["ok"].get<bool>()) << cmd << " -> " << r.dump();
  }
  std::unique_ptr<Driver> driver;
};

TEST_F(SoundsTest, AWaveFightIsHeard) {
  start(true);
  press(R"({"cmd":"press","path":"Canvas/AllPanel/WaveButton"})");
  EXPECT_GE(Audio::playCount(UIButton::kPressSound), 1);
  press(R"({"cmd":"press","action":"waveStart"})");
  EXPECT_EQ(Audio::playCount("WaveStart"), 1);
  // The test base's mortar and cannon fire, the enemies strike; hits are heard.
  const std::vector<std::string> heard = {"ShotMortar", "ShotCannon", "ShotMelee", "GrenadeExplosion", "BulletHit"};
  auto allHeard = [&heard] {
    for (const std::string& n : heard)
      if (Audio::playCount(n) == 0) return false;
    return true;
  };
  for (int i = 0; i < 120 && !allHeard(); ++i) send(R"({"cmd":"run","seconds":1})");
  for (const std::string& n : heard) EXPECT_GT(Audio::playCount(n), 0) << n;
}

TEST_F(SoundsTest, PlacingAndUpgradingAreHeard) {
  start(false);
  press(R"({"cmd":"press","action":"getBuildingsInfo"})");
  press(R"({"cmd":"press","action":"getBuildingInfo","name":"0"})");
  press(R"({"cmd":"press","action":"buildBuilding"})");
  press(R"({"cmd":"press","action":"buildBuildingOk"})");
  EXPECT_EQ(Audio::playCount(BuildingsMain::kPlacedSound), 1);

  bm().selectBuilding = own(bm().buildings.keys().front());
  bm().buildingUpgradeOk();
  EXPECT_EQ(Audio::playCount(BuildingsMain::kUpgradeSound), 1);
}

TEST_F(SoundsTest, TheSoundButtonMutesAndTheSettingStays) {
  start(false);
  EXPECT_FALSE(Audio::muted());
  press(R"({"cmd":"press","path":"Canvas/AllPanel/Sound"})");
  EXPECT_TRUE(Audio::muted());
  EXPECT_EQ(PlayerPrefs::getInt(Audio::kMuteKey), 1);
  GameObject* button = world().find("Canvas/AllPanel/Sound");
  EXPECT_TRUE(button->find("Off")->activeSelf());
  EXPECT_FALSE(button->find("On")->activeSelf());

  start(false);
  EXPECT_TRUE(Audio::muted()) << "kept in the preferences store";
  EXPECT_TRUE(world().find("Canvas/AllPanel/Sound")->find("Off")->activeSelf()) << "the look follows the setting";
}

}  // namespace
