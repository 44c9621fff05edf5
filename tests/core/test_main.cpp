// The launch sequence, the stock rows, the tap guard and the button release.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GameFixture.h"
#include "core/Main.h"
#include "platform/Device.h"
#include "platform/PlayerPrefs.h"
#include "platform/Prefs.h"
#include "platform/UI.h"
#include "ui/Buttons.h"
#include "ui/UIElements.h"

namespace {

// Finds the controller through the scene, which works before the first frame while Main::M is
// still null. Returns null if the object or the component is missing.
Main* sceneMain(World& w) {
  GameObject* obj = w.find("Main");
  return obj ? obj->getComponent<Main>() : nullptr;
}

class LaunchTest : public GameFixture {};

TEST_F(LaunchTest, SingletonsExistOnceTheControllerHasStarted) {
  // SetUp has built the game but run no frame, so this sees the state between load and start.
  EXPECT_EQ(Main::M, nullptr) << "the controller starts before its first frame, not at load";
  step();
  Main* main = sceneMain(world());
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(Main::M, main);
  ASSERT_NE(Main::assembling, nullptr);
  // Main::assembling holds the catalogue, and Assembling::A is a plain pointer to that same
  // object.
  EXPECT_EQ(Assembling::A, Main::assembling.get());
  ASSERT_NE(Main::storage, nullptr);
  EXPECT_EQ(Main::storage->capacity, 0);
  EXPECT_EQ(UIElements::UI, world().find("Main")->getComponent<UIElements>());
  EXPECT_EQ(Assembling::buildings.size(), 11u);
}

TEST_F(LaunchTest, StockRowsForTheThreeResourcesInCatalogueOrder) {
  step();
  GameObject* list = UIElements::UI->productsParentUI.get();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->childCount(), 3u) << "the warrior tokens have no row";
  for (int i = 0; i < 3; ++i) {
    const std::string id = std::to_string(i);
    SCOPED_TRACE("product " + id);
    // The checks rely on the order of a row's children: 0 is the slider, 1 the picture, 2 the
    // count text.
    GameObject* row = list->child(static_cast<size_t>(i));
    const Product& product = Assembling::products.at(id);
    ASSERT_NE(row->child(1)->getComponent<Image>(), nullptr);
    EXPECT_EQ(row->child(1)->getComponent<Image>()->sprite, product.img);
    EXPECT_EQ(product.img->name, "img/Products/" + id);
    EXPECT_EQ(product.countUI.get(), row->child(2)->getComponent<Text>());
    EXPECT_EQ(product.slider.get(), row->child(0)->getComponent<Slider>());
  }
  for (const char* token : {"3", "4"}) {
    EXPECT_FALSE(Assembling::products.at(token).countUI);
    EXPECT_FALSE(Assembling::products.at(token).slider);
  }
  // The rows are laid out top down in the stock list.
  step();
  // y grows upwards, so the first row has the larger y.
  EXPECT_GT(UISystem::rectOf(*list->child(0)).y, UISystem::rectOf(*list->child(1)).y);
}

TEST_F(LaunchTest, TheGameStartsOneSecondAfterTheSceneHasLoaded) {
  GameObject* obj = world().find("Main");
  EXPECT_TRUE(obj->isScheduled("start")) << "scheduled by the scene-loaded event";
  EXPECT_FALSE(obj->isScheduled("startTest"));
  // 59 frames of 1/60 s make about 0.983 s, just short of the second; the 60th frame reaches 1.0 s
  // and runs the call.
  step(59);
  EXPECT_TRUE(obj->isScheduled("start"));
  step(1);
  EXPECT_NEAR(world().time(), 1.0, 1e-5);
  EXPECT_FALSE(obj->isScheduled("start")) << "ran at 1.0 s";
}

TEST_F(LaunchTest, TheTestLayoutStartsByItsOwnName) {
  // Replaces the game that SetUp built. startGame() drops the old one first, since a second Game
  // beside a living one throws.
  startGame(/*test=*/true);
  GameObject* obj = world().find("Main");
  EXPECT_TRUE(sceneMain(world())->test);
  EXPECT_TRUE(obj->isScheduled("startTest"));
  EXPECT_FALSE(obj->isScheduled("start"));
  step(60);
  EXPECT_FALSE(obj->isScheduled("startTest"));
}

TEST_F(LaunchTest, TapGuardClearsTenMillisecondsAfterTheClick) {
  step();
  Main::M->uiClickCheck = true;
  // The two steps of 5 ms below add up to the 10 ms delay: the flag must survive the first and be
  // cleared by the second.
  Main::M->timeOutStart();
  step(1, 0.005f);
  EXPECT_TRUE(Main::M->uiClickCheck);
  step(1, 0.005f);
  EXPECT_FALSE(Main::M->uiClickCheck);
}

TEST_F(LaunchTest, ASecondGameStartsFromCleanTables) {
  step();
  // Changes a static table that both games use. If it were not rebuilt, the second game would
  // start with level 5 instead of 1.
  Assembling::warriorJson["0"]["lvl"] = 5;
  startGame();
  EXPECT_EQ(Main::M, nullptr);
  EXPECT_TRUE(Assembling::products.empty());
  step();
  EXPECT_EQ(Assembling::products.size(), 5u);
  EXPECT_EQ(UIElements::UI->productsParentUI->childCount(), 3u);
  EXPECT_EQ(getInt(Assembling::warriorJson["0"]["lvl"]), 1);
  EXPECT_TRUE(Assembling::products.at("0").countUI) << "rows of the new scene, not dead ones";
}

TEST(GameBootstrap, SetsTheDeviceOpensThePrefsAndTearsDownInOrder) {
  // Declared outside the inner block so that the folder outlives the game and its prefs file can
  // be reopened at the end.
  TempDataDir dir;
  {
    GameOptions opts;
    opts.dataDir = dir.path();
    opts.language = "Russian";
    opts.clock = 1000.0;
    Game game(opts);
    EXPECT_EQ(Game::current(), &game);
    EXPECT_EQ(Device::systemLanguage(), "Russian");
    EXPECT_EQ(Device::dataFolder(), dir.path());
    EXPECT_THROW(Game{opts}, std::logic_error);

    PlayerPrefs::setInt("start", 3);
    EXPECT_EQ(game.prefs().getInt("start"), 3);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "prefs.sqlite"));

    game.step(0.5f);
    // The clock was set to 1000 and one frame of 0.5 s has run.
    EXPECT_DOUBLE_EQ(Device::utcNow(), 1000.5) << "the set clock runs on with game time";
    EXPECT_NE(Main::M, nullptr);
  }
  EXPECT_EQ(Game::current(), nullptr);
  EXPECT_EQ(Main::M, nullptr);
  EXPECT_EQ(UIElements::UI, nullptr);
  EXPECT_EQ(PlayerPrefs::store(), nullptr);
  EXPECT_EQ(PlayerPrefs::getInt("start", -1), -1) << "without a store reads give the fallback";
  PlayerPrefs::setInt("start", 4);  // and writes are dropped
  // The language and the clock are process-wide and were set through the game's options, so they
  // are put back for the tests that follow.
  Device::setSystemLanguage("English");
  Device::useSystemClock();

  Prefs reopened(dir.path() / "prefs.sqlite");
  // 3 and not 4: the write made during the game reached the file, and the one made after it was
  // dropped.
  EXPECT_EQ(reopened.getInt("start"), 3);
}

// A button held down and released: Main gives it back its released look.
class ButtonReleaseTest : public GameFixture {
 protected:
  // Needs a step() beforehand in the test, and places the button under the interface's main panel
  // at its default position, so a later y of 17 is the whole distance moved.
  GameObject* makeButton(const std::string& sprite) {
    GameObject* b = world().createObject("Button", UIElements::UI->AllPanel.get());
    auto* rt = b->addComponent<RectTransform>();
    rt->sizeDelta = {300, 218.6f};
    b->addComponent<Image>()->sprite = world().sprite(sprite);
    b->addComponent<Buttons>();
    return b;
  }
  // The step lets Main see the release; the input call alone changes nothing on the button.
  void release() {
    Input::release(0);
    step();
  }
};

TEST_F(ButtonReleaseTest, ReleaseAnywhereSpringsTheHeldButtonBack) {
  struct Case {
    std::string pressed;
    // A pointer to member, so the sprite is read from the live UIElements when it is compared, not
    // when the table is written.
    const Sprite* UIElements::*released;
  };
  const std::vector<Case> cases = {{"img/UI/RedButtonPress", &UIElements::buttonRedUI},
                                   {"img/UI/GreenButtonPress", &UIElements::buttonGreenUI}};
  step();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pressed);
    GameObject* button = makeButton(c.pressed);
    step();  // laid out
    // Set by hand, standing in for the press that would record the held button.
    Main::M->buttonPressCurent = button;
    release();
    EXPECT_EQ(button->getComponent<Image>()->sprite, UIElements::UI->*c.released);
    EXPECT_NEAR(button->getComponent<RectTransform>()->anchoredPosition.y, 17.0f, 1e-4f);
    EXPECT_FALSE(Main::M->buttonPressCurent);
    release();  // nothing is held any more: no second move
    EXPECT_NEAR(button->getComponent<RectTransform>()->anchoredPosition.y, 17.0f, 1e-4f);
  }
}

TEST_F(ButtonReleaseTest, OtherSpritesOnlyMove) {
  step();
  GameObject* button = makeButton("img/UI/RedButton");
  // A z of 3 is given first, so that the 0 checked at the end shows the release resetting it.
  button->transform.setLocalPosition({button->transform.localPosition().x, button->transform.localPosition().y, 3});
  step();
  Main::M->buttonPressCurent = button;
  release();
  EXPECT_EQ(Buttons::spriteName(button->getComponent<Image>()->sprite), "RedButton");
  EXPECT_NEAR(button->getComponent<RectTransform>()->anchoredPosition.y, 17.0f, 1e-4f);
  EXPECT_EQ(button->transform.localPosition().z, 0);
}

TEST_F(ButtonReleaseTest, NothingHappensWhileThePointerIsStillDown) {
  step();
  GameObject* button = makeButton("img/UI/RedButtonPress");
  step();
  Main::M->buttonPressCurent = button;
  // Three frames run without a release, so the button stays recorded as held and its y stays 0.
  step(3);
  EXPECT_EQ(Main::M->buttonPressCurent.get(), button);
  EXPECT_EQ(button->getComponent<RectTransform>()->anchoredPosition.y, 0);
}

TEST_F(LaunchTest, TheWaveButtonShowsAndHides) {
  step();
  GameObject* wave = world().createObject("waveButton", UIElements::UI->AllPanel.get());
  UIElements::UI->waveButton = wave;
  UIElements::UI->changeMatchButtonActiv(false);
  EXPECT_FALSE(wave->activeSelf());
  UIElements::UI->changeMatchButtonActiv(true);
  EXPECT_TRUE(wave->activeSelf());
}

TEST_F(LaunchTest, TheSceneHasTheEndPanelHiddenWithWinAndLose) {
  // No step() comes first: the interface singleton and its panels are there once the scene has
  // loaded, unlike Main::M, which waits for the first frame.
  GameObject* panel = UIElements::UI->endMatchPanel.get();
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(panel->activeSelf());
  EXPECT_NE(panel->find("Win"), nullptr);
  EXPECT_NE(panel->find("Lose"), nullptr);
  EXPECT_EQ(UIElements::UI->AllPanel.get(), world().find("Canvas/AllPanel"));
  EXPECT_TRUE(UIElements::UI->AllPanel->activeSelf());
}

}  // namespace
