// The tutorial: the one-time set-up of a device, the steps walked through the real
// interface with the driver's finger, the tutorial's own placements and gifts, the
// main-building step with the interface switched off, and the step kept across launches.
#include <gtest/gtest.h>

#include <map>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "army/Waves.h"
#include "app/Driver.h"
#include "base/BaseFixture.h"
#include "content/TutorialContent.h"
#include "online/NetPhp.h"
#include "platform/PlayerPrefs.h"
#include "platform/Prefs.h"
#include "platform/UI.h"
#include "save/DataSave.h"
#include "support/TestHttpServer.h"
#include "ui/Notice.h"
#include "ui/Training.h"
#include "ui/Translate.h"
#include "ui/UIElements.h"

namespace {

namespace C = tutorialContent;

// Fixture whose tests speak to the game as JSON command lines through the driver and check the
// result on the live objects: Training::TR, UIElements::UI, the buildings and the preferences. The
// driver is built on the current game, so wherever a game is replaced the driver goes first and a
// new one is made after startGame().
class TutorialTest : public BaseFixture {
 protected:
  void SetUp() override {
    // The flag is set before relaunch(), because startGame() runs inside it.
    freshDevice = true;
    relaunch();
  }
  void TearDown() override {
    // The driver is released while the game it was built on still exists; only then does the base
    // fixture take its part down. Input is reset last, so that a pointer or key left down by one
    // test does not reach the next.
    driver.reset();
    BaseFixture::TearDown();
    Input::reset();
  }

  // A new Game on the same device (the same preferences file).
  void relaunch() {
    driver.reset();
    startGame();
    driver = std::make_unique<Driver>(*game, kFrame);
  }
  // A device whose tutorial stands at `step`, set up before the game starts.
  void relaunchAtStep(int step) {
    // The running game is closed first, so that it can neither hold nor rewrite the preferences
    // while they are being prepared.
    driver.reset();
    game.reset();
    {
      // The inner block closes this store before relaunch() opens the same preferences file for
      // the new game.
      Prefs store(dir.path() / "prefs.sqlite");
      // Marks the one-time set-up as done. Without it the start would count as the first run of
      // the device, which begins at step 0, and the step written below would not be resumed.
      store.setInt(Training::kUpgradeKey, 1);
      store.setInt(Training::kIdKey, step);
    }
    relaunch();
  }

  Json send(const std::string& line) { return Json::parse(driver->handle(line)); }
  // Buttons are found by their action; the name is added only when several share one, as the
  // entries of the build menu do. ASSERT leaves just this helper, not the calling test, so after a
  // refused press the test runs on and later checks may fail as a consequence.
  void press(const std::string& action, const std::string& name = "") {
    Json cmd{{"cmd", "press"}, {"action", action}};
    if (!name.empty()) cmd["name"] = name;
    Json r = send(cmd.dump());
    ASSERT_TRUE(r["ok"].get<bool>()) << cmd.dump() << " -> " << r.dump();
  }
  void pressPath(const std::string& path) {
    Json r = send(Json{{"cmd", "press"}, {"path", path}}.dump());
    ASSERT_TRUE(r["ok"].get<bool>()) << path << " -> " << r.dump();
  }
  // Taps one of the player's buildings in the world by its object name. This way stays open when
  // the canvas takes no input, which step 5 relies on.
  void tapOwn(const std::string& name) {
    Json r = send(Json{{"cmd", "tap"}, {"object", name}}.dump());
    ASSERT_TRUE(r["ok"].get<bool>()) << name << " -> " << r.dump();
  }

  Training& tr() { return *Training::TR; }
  int stepNow() { return tr().trainingId; }
  GameObject* view() { return tr().training.get(); }
  // A missing view or part counts as not shown, so EXPECT_FALSE also passes for a misspelt name.
  // Only the part's own flag is read: a hidden parent makes no difference here.
  bool partShown(const std::string& name) {
    GameObject* part = view() ? view()->find(name) : nullptr;
    return part && part->activeSelf();
  }
  GameObject* holder() { return tr().parent.get(); }
  // Counts only children that are alive, since a destroyed view may still be listed under the
  // holder.
  size_t liveViews() {
    size_t n = 0;
    for (size_t i = 0; i < holder()->childCount(); ++i) n += holder()->child(i)->alive() ? 1 : 0;
    return n;
  }
  bool interfaceInput() { return UIElements::UI->canvas->getComponent<Canvas>()->inputEnabled; }
  // The step as written to the preferences, which is what the next launch reads; stepNow() gives
  // the step in memory. Tests compare both to see that progress is kept at once.
  int storedStep() { return PlayerPrefs::getInt(Training::kIdKey); }
  // The storage limit of a product: "0" is gold and "1" is iron. A product without an entry has a
  // limit of 0.
  float capacityOf(const std::string& id) {
    const float* c = stock().dataF.get(id);
    return c ? *c : 0;
  }

  // Takes the last key as the newest building, which holds as long as keys() lists them in the
  // order they were added. Null when there are none.
  GameObject* newestBuilding() {
    const std::vector<std::string> keys = bm().buildings.keys();
    return keys.empty() ? nullptr : own(keys.back());
  }

  // The build menu entry of a building kind; dragged into the menu's window when the
  // finger cannot reach it where it is.
  void bringEntryIntoView(const std::string& id) {
    // The window that clips the menu is two levels above an entry: entry, moving strip, window.
    // The position of the entry is measured again after each drag, and ten drags without success
    // fail the test.
    GameObject* entry = UIElements::UI->BuildingsBuildingUI->find(id);
    ASSERT_NE(entry, nullptr) << id;
    GameObject* menu = entry->parent()->parent();
    for (int i = 0; i < 10; ++i) {
      UISystem::layout(world());
      const Rect window = UISystem::rectOf(*menu);
      const Rect r = UISystem::rectOf(*entry);
      const float centre = r.x + r.width / 2;
      // The centre must lie more than 20 units inside both edges. For a window from 100 to 500
      // that means between 120 and 480. The card itself may still be partly cut off.
      if (centre > window.x + 20 && centre < window.x + window.width - 20) return;
      // A drag along the strip under the entries, so the press lands on no entry.
      const float y = window.y + 4;
      // The drag goes against the side where the entry lies. With a window from 0 to 400 and an
      // entry centred at 700, the finger goes from 360 to 40 and pulls the strip left; with the
      // centre at -50 it goes from 40 to 360.
      const float from = centre > window.x ? window.x + window.width - 40 : window.x + 40;
      const float to = centre > window.x ? window.x + 40 : window.x + window.width - 40;
      send(Json{{"cmd", "pointer"}, {"screen", {from, y}}, {"primary", "down"}}.dump());
      send(R"({"cmd":"step"})");
      // The way is cut into six equal moves with a frame after each, so the menu sees a continuous
      // drag instead of one jump. From 360 to 40 the third move stands at 200 and the sixth at 40.
      for (int k = 1; k <= 6; ++k) {
        const float x = from + (to - from) * static_cast<float>(k) / 6;
        send(Json{{"cmd", "pointer"}, {"screen", {x, y}}, {"primary", "held"}}.dump());
        send(R"({"cmd":"step"})");
      }
      // Released where it stands, and given one more frame, so that the drag has ended before the
      // layout is measured again.
      send(R"({"cmd":"pointer","primary":"up"})");
      send(R"({"cmd":"step"})");
    }
    FAIL() << "the entry " << id << " never came into the menu's window";
  }

  // The menu opens with the step's entry in its window, and the pointer over that entry.
  void expectPointerOnEntry(const std::string& id) {
    GameObject* entry = UIElements::UI->BuildingsBuildingUI->find(id);
    ASSERT_NE(entry, nullptr) << id;
    UISystem::layout(world());
    const Rect window = UISystem::rectOf(*entry->parent()->parent());
    const Rect card = UISystem::rectOf(*entry);
    // Stricter than bringEntryIntoView(): the whole card has to lie in the window, not only its
    // centre, because the player must recognise it before touching anything.
    EXPECT_GE(card.x, window.x) << "the entry " << id << " shows in the menu";
    EXPECT_LE(card.x + card.width, window.x + window.width) << "the entry " << id << " shows in the menu";
    const Rect pointer = UISystem::rectOf(*view()->find("1p"));
    const float centre = pointer.x + pointer.width / 2;
    EXPECT_GT(centre, card.x) << "the pointer is over the entry " << id;
    EXPECT_LT(centre, card.x + card.width) << "the pointer is over the entry " << id;
    // Screen y grows upwards, so the pointer's lower edge is compared with the card's upper edge,
    // with one unit of tolerance.
    EXPECT_GE(pointer.y, card.y + card.height - 1) << "above it";
  }

  // One building step as the player makes it: the build menu, the entry, the build
  // button, the confirm control. Each press advances one view.
  void buildingStep(int step, const std::string& id, Vec3 spot) {
    SCOPED_TRACE("step " + std::to_string(step));
    // A building step has views 0 to 3. The presses on the menu, the entry and the build button
    // lead to views 1, 2 and 3, and the confirmation leads to view 0 of the next step.
    ASSERT_EQ(stepNow(), step);
    EXPECT_TRUE(partShown("0b"));
    EXPECT_TRUE(partShown("0p"));
    press("getBuildingsInfo");
    EXPECT_EQ(tr().currentView(), 1);
    EXPECT_FALSE(partShown("0b"));
    EXPECT_TRUE(partShown("1p"));
    // Checked before bringEntryIntoView(), which may drag the menu: the step itself has to bring
    // its entry into the window.
    expectPointerOnEntry(id);
    bringEntryIntoView(id);
    press("getBuildingInfo", id);
    EXPECT_EQ(tr().currentView(), 2);
    EXPECT_TRUE(partShown("2p"));
    press("buildBuilding");
    // Kept over the confirmation, so that the position can be checked again afterwards: confirming
    // must not move the building.
    GameObject* bought = newestBuilding();
    ASSERT_NE(bought, nullptr);
    EXPECT_EQ(record(bought).id, id);
    expectNear(bought->transform.position(), spot);
    EXPECT_FALSE(bm().buildingMove) << "the building does not follow the finger in the tutorial";
    EXPECT_EQ(tr().currentView(), 3);
    EXPECT_TRUE(partShown("3p"));
    press("buildBuildingOk");
    EXPECT_EQ(stepNow(), step + 1);
    EXPECT_EQ(storedStep(), step + 1);
    EXPECT_EQ(tr().currentView(), 0);
    expectNear(bought->transform.position(), spot);
  }

  // The first press of a step that gives something: the amounts added (production may
  // add a cycle's worth in the two frames of the press).
  void expectGiftOnFirstPress(float goldGift, float ironGift) {
    // Amounts are compared as differences, so the stock at the start of the step does not matter.
    // Gifts are cut at the storage limit, and callers pass the amount that still fits.
    const float g = gold(), i = iron();
    press("getBuildingsInfo");
    EXPECT_NEAR(gold() - g, goldGift, 2.5f);
    EXPECT_NEAR(iron() - i, ironGift, 1.5f);
  }

  std::unique_ptr<Driver> driver;
};

// ---------------------------------------------------------------- set-up and launches

TEST_F(TutorialTest, TheFirstRunOfADeviceSetsUpTheTutorialAndRestartsTheGame) {
  EXPECT_EQ(PlayerPrefs::getInt(Training::kUpgradeKey), 1);
  EXPECT_EQ(storedStep(), 0);
  EXPECT_EQ(stepNow(), 0);
  EXPECT_TRUE(tr().shown());
  // Fatal, because the lines below read through this pointer.
  ASSERT_NE(view(), nullptr);
  EXPECT_EQ(view()->parent(), holder());
  EXPECT_EQ(liveViews(), 1u) << "the placeholder gave way to the step";
  EXPECT_EQ(view()->find("0b/0t")->getComponent<Text>()->text, Translate::getTraning("0"));
  EXPECT_TRUE(partShown("0b"));
  EXPECT_FALSE(partShown("1p")) << "only the first view shows";

  // The restart lays out a fresh game long before the one-second start.
  EXPECT_TRUE(bm().buildings.empty());
  // Two frames are enough for the restart to lay out the base, whereas the normal start comes only
  // after a second. That launch must then find these same two buildings and not add a second set.
  step(2);
  EXPECT_EQ(bm().buildings.keys(), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(PlayerPrefs::getInt("start"), 3);
  launch();
  EXPECT_EQ(bm().buildings.keys(), (std::vector<std::string>{"0", "1"})) << "the start finds the saved base";
  EXPECT_FLOAT_EQ(gold(), 1000);
  EXPECT_EQ(stepNow(), 0);
}

TEST_F(TutorialTest, TheTestStartOnAFirstRunLaysOutTheTestBaseAlone) {
  // SetUp() has already run this device once, so its preferences and saves are there. Driver and
  // game are closed before the directory is emptied, and the next start is a first run again.
  driver.reset();
  game.reset();
  for (const auto& file : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(file.path());
  startGame(true);
  ASSERT_TRUE(tr().shown()) << "a first run again";
  launch();
  int mainBuildings = 0;
  // Kind "6" is the main building. If the tutorial's fresh base were laid out as well as the test
  // base, there would be two of them and more than eight buildings in all.
  for (const auto& [name, ref] : bm().buildings) mainBuildings += record(ref.get()).id == "6" ? 1 : 0;
  EXPECT_EQ(mainBuildings, 1);
  EXPECT_EQ(bm().buildings.size(), 8u);
}

TEST_F(TutorialTest, ALaterLaunchResumesTheStoredStepAtItsFirstViewWithoutRestarting) {
  launch();
  // Completes step 0, so the preferences hold 1. The view reached by the next press lives only in
  // memory, which is why the relaunch comes back to view 0 of step 1.
  buildingStep(0, "0", {8, 0, 0});
  press("getBuildingsInfo");  // step 1 reaches view 1
  ASSERT_EQ(tr().currentView(), 1);

  relaunch();
  EXPECT_EQ(stepNow(), 1);
  EXPECT_EQ(tr().currentView(), 0);
  EXPECT_TRUE(partShown("0b"));
  EXPECT_FALSE(partShown("1p"));
  EXPECT_EQ(view()->find("0b/0t")->getComponent<Text>()->text, Translate::getTraning("1"));
  // Half a second at 60 frames a second: long enough for a restart to have laid out a base, and
  // still short of the one-second start.
  step(30);
  EXPECT_TRUE(bm().buildings.empty()) << "no restart: the saved base comes back at the start";
  launch();
  // The two buildings of the fresh base and the gold mine from step 0.
  EXPECT_EQ(bm().buildings.size(), 3u) << "the gold mine is kept";
}

TEST_F(TutorialTest, AFinishedTutorialShowsNothingAndReactsToNothing) {
  relaunchAtStep(Training::kFinished);
  launch();
  EXPECT_FALSE(tr().shown());
  EXPECT_FALSE(holder()->activeSelf());
  press("getBuildingsInfo");
  EXPECT_EQ(stepNow(), Training::kFinished);
  EXPECT_EQ(storedStep(), Training::kFinished);
}

TEST_F(TutorialTest, ADamagedStoredStepNeitherCrashesNorHoldsTheCameraForever) {
  struct Case {
    int stored;
    int step;
    bool shown;
  };
  // A stored number below the first step starts the tutorial at 0; one beyond the last step counts
  // as finished.
  for (Case c : {Case{-3, 0, true}, Case{57, Training::kFinished, false}}) {
    relaunchAtStep(c.stored);
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(stepNow(), c.step);
    EXPECT_EQ(tr().shown(), c.shown);
  }
}

// ---------------------------------------------------------------- walking the steps

TEST_F(TutorialTest, FromTheFirstLaunchToTheNameStepThroughTheInterface) {
  launch();
  buildingStep(0, "0", {8, 0, 0});  // gold mine
  buildingStep(1, "1", {8, 0, 2});  // iron mine
  buildingStep(2, "7", {6, 0, 2});  // iron warehouse

  // Step 3: the casern; the first press brings 400 iron (as much as the warehouse takes).
  ASSERT_EQ(stepNow(), 3);
  // Read before the gift arrives. With a capacity of 500 and 300 iron in stock the room is 200, so
  // 200 of the 400 would be expected.
  const float ironRoom = capacityOf("1") - iron();
  expectGiftOnFirstPress(0, std::min(400.0f, ironRoom));
  // The entry is measured without bringEntryIntoView(), so this shows that the step scrolled the
  // menu by itself; the press on the entry below depends on it.
  GameObject* casernEntry = UIElements::UI->BuildingsBuildingUI->find("4");
  UISystem::layout(world());
  const Rect menu = UISystem::rectOf(*casernEntry->parent()->parent());
  const Rect entry = UISystem::rectOf(*casernEntry);
  EXPECT_GE(entry.x, menu.x) << "the menu is scrolled to the casern";
  EXPECT_LE(entry.x + entry.width, menu.x + menu.width);
  press("getBuildingInfo", "4");
  press("buildBuilding");
  expectNear(newestBuilding()->transform.position(), {10, 0, 2});
  press("buildBuildingOk");

  // Step 4: the barrack, with 400 gold.
  ASSERT_EQ(stepNow(), 4);
  const float goldRoom = capacityOf("0") - gold();
  expectGiftOnFirstPress(std::min(400.0f, goldRoom), 0);
  bringEntryIntoView("5");
  press("getBuildingInfo", "5");
  press("buildBuilding");
  expectNear(newestBuilding()->transform.position(), {6, 0, 4});
  press("buildBuildingOk");

  // Step 5: the main building's upgrade, the interface without input.
  ASSERT_EQ(stepNow(), 5);
  // Canvas input is off from the moment step 5 loads. The player can still tap buildings in the
  // world and press the tutorial's own buttons, "1bt" and "2bt".
  EXPECT_FALSE(interfaceInput());
  Json refused = send(R"({"cmd":"press","action":"getBuildingsInfo"})");
  EXPECT_FALSE(refused["ok"].get<bool>()) << "the interface does not react during this step";
  tapOwn("0");  // the gold warehouse
  EXPECT_EQ(tr().currentView(), 0) << "only the main building moves the step on";
  EXPECT_FALSE(bm().buildingParentView->activeSelf());
  // "1" is the name of this building in the base, not its kind: the same object has kind "6" in
  // its record, while kind "1" in the build menu is the iron mine.
  tapOwn("1");  // the main building
  EXPECT_EQ(tr().currentView(), 1);
  EXPECT_TRUE(bm().buildingParentView->activeSelf()) << "the tap goes on and opens the panel";
  EXPECT_TRUE(partShown("1bt"));
  press("buildingUpgradeInfo", "1bt");
  EXPECT_EQ(tr().currentView(), 2);
  EXPECT_TRUE(bm().upgradeParent->activeSelf());
  // Balance, room and price are all taken before the press, because that single press both adds
  // the gift and spends the gold.
  const float goldBefore = gold();
  const float goldRoomNow = capacityOf("0") - goldBefore;
  const float priceOfLevel2 = BuildingsMain::getCostUpdate("6", 1).get("0")->count;
  press("buildingUpgradeOk", "2bt");
  EXPECT_EQ(stepNow(), 6) << "the third call gives the gold and loads the next step at once";
  EXPECT_EQ(record(own("1")).lvl, 2) << "the gift pays for the upgrade made after it";
  // The gift is capped before the price is taken off. With 200 gold, room for 800 and a price of
  // 500, the result is 200 + 800 - 500 = 500. The tolerance covers production during the press.
  EXPECT_NEAR(gold(), goldBefore + std::min(1000.0f, goldRoomNow) - priceOfLevel2, 2.5f);
  EXPECT_FALSE(interfaceInput()) << "the interface comes back a moment later";
  step(6);  // 0.1 s
  EXPECT_TRUE(interfaceInput());
  EXPECT_FALSE(bm().buildingParentView->activeSelf());

  // Step 6: the cannon, with 500 gold and 200 iron.
  expectGiftOnFirstPress(std::min(500.0f, capacityOf("0") - gold()), std::min(200.0f, capacityOf("1") - iron()));
  bringEntryIntoView("9");
  press("getBuildingInfo", "9");
  press("buildBuilding");
  expectNear(newestBuilding()->transform.position(), {8, 0, 6});
  press("buildBuildingOk");

  // Steps 7 and 8 only show a button; "Next" passes them.
  for (int s : {7, 8}) {
    ASSERT_EQ(stepNow(), s);
    EXPECT_EQ(view()->find("0b/0t")->getComponent<Text>()->text, Translate::getTraning(std::to_string(s)));
    press("checkReady", C::kNextButton);
  }

  // Step 9: the name.
  ASSERT_EQ(stepNow(), 9);
  EXPECT_EQ(view()->find("Input/Button_Confirm/Text")->getComponent<Text>()->text, Translate::get("ok"));
  press("setLogin");
  EXPECT_EQ(stepNow(), 9) << "an empty name sends nothing and does not move on";
  // The path is taken from the live view, since the text field belongs to the view of this step
  // and exists only while the step is shown.
  const std::string fieldPath = view()->find("Input/Input")->path();
  Json typed = send(Json{{"cmd", "type"}, {"path", fieldPath}, {"text", "Aldra"}}.dump());
  ASSERT_TRUE(typed["ok"].get<bool>()) << typed.dump();
  press("setLogin");
  EXPECT_EQ(stepNow(), 10) << "without an account service the step passes";
  EXPECT_EQ(PlayerPrefs::getString(NetPhp::kLoginWaitingKey), "Aldra") << "and the name waits for the service";

  // Step 10: a wave, through the wave button and its confirmation.
  pressPath("Canvas/AllPanel/WaveButton");
  press("waveStart");
  EXPECT_EQ(stepNow(), Training::kFinished);
  EXPECT_EQ(storedStep(), Training::kFinished);
  EXPECT_FALSE(tr().shown());
  Json state = send(R"({"cmd":"state"})");
  // The steps run from 0 to 10, so 11 is the finished state.
  EXPECT_EQ(state["training"], (Json{{"trainingId", 11}, {"shown", false}, {"currentView", 0}}));
  EXPECT_TRUE(state["waves"]["waveStart"].get<bool>());

  relaunch();
  EXPECT_FALSE(tr().shown()) << "the next start shows nothing";
}

TEST_F(TutorialTest, RestartingDuringAGiftStepGivesTheGiftAgainOnTheFirstCall) {
  relaunchAtStep(3);
  launch();
  // A base with room for iron: an iron warehouse placed as the player would have.
  place("7", {6, 0, 2});
  DataSave::DS->save();
  expectGiftOnFirstPress(0, 400);
  relaunch();
  launch();
  ASSERT_EQ(stepNow(), 3);
  // Only the step is stored, not the view or the fact that the gift was given. The resumed step
  // starts at view 0, and its first call gives the iron once more.
  EXPECT_EQ(tr().currentView(), 0);
  const float room = capacityOf("1") - iron();
  // Guards the check below: with almost no room the expected gift would be near 0, and the test
  // would pass even if nothing were given.
  ASSERT_GT(room, 50) << "the gift was saved with the base; the warehouse still has room";
  expectGiftOnFirstPress(0, std::min(400.0f, room));
}

// ---------------------------------------------------------------- the rules of checkReady

TEST_F(TutorialTest, EachStepTakesOneCallPerViewAndOneMore) {
  launch();
  for (int s = 0; s < Training::kSteps; ++s) {
    SCOPED_TRACE(s);
    ASSERT_EQ(stepNow(), s);
    // A building step counts 3 views beyond the first: calls 1 to 3 show views 1 to 3 and the
    // fourth stores the next step. A step with a count of 0 is passed by its first call, and the
    // inner loop does not run.
    const int calls = Training::countViewOf(s) + 1;
    for (int c = 1; c < calls; ++c) {
      tr().checkReady();
      EXPECT_EQ(stepNow(), s);
      EXPECT_EQ(tr().currentView(), c);
    }
    tr().checkReady();
    EXPECT_EQ(storedStep(), s + 1);
    // One frame between steps; the step in memory is checked after it, at the top of the next
    // round.
    step();
  }
  EXPECT_FALSE(tr().shown());
  tr().checkReady();  // hidden: nothing happens
  EXPECT_EQ(stepNow(), Training::kFinished);
}

TEST_F(TutorialTest, StepsPassedWithinOneFrameLeaveOnlyTheLastView) {
  // Steps 7 and 8 each need one call, so two calls in a row replace the view twice before any
  // frame has run.
  relaunchAtStep(7);
  launch();
  tr().checkReady();  // 7 -> 8
  tr().checkReady();  // 8 -> 9
  step();
  EXPECT_EQ(stepNow(), 9);
  EXPECT_EQ(liveViews(), 1u);
  // The remaining child must be the view Training holds, and the Input part shows that it belongs
  // to step 9.
  EXPECT_EQ(holder()->child(0), view());
  EXPECT_NE(view()->find("Input"), nullptr);
}

TEST_F(TutorialTest, TheTutorialMovesOnlyABuildingStillBeingPlaced) {
  launch();
  GameObject* main = own("1");
  const Vec3 mainAt = main->transform.position();
  // The selection serves both an open panel and a purchase being placed. Here it is a finished
  // building, so the placement made on leaving view 2 must pass it over.
  bm().selectBuilding = main;  // its panel was open
  tr().checkReady();
  tr().checkReady();
  tr().checkReady();  // leaves view 2: places the building being bought, if any
  expectNear(main->transform.position(), mainAt);
  EXPECT_EQ(tr().currentView(), 3);
}

TEST_F(TutorialTest, ARefusedPurchaseLeavesTheStepOnItsView) {
  launch();
  press("getBuildingsInfo");
  press("getBuildingInfo", "0");
  ASSERT_EQ(tr().currentView(), 2);
  const size_t count = bm().buildings.size();
  const float limit = bm().countBuildingsMax;
  // Setting the limit to the present count makes the next purchase fail for lack of space,
  // whatever the base holds. The old limit is put back later to show that the same button then
  // works from the same view.
  bm().countBuildingsMax = bm().countBuildings;  // the base is full
  press("buildBuilding");
  EXPECT_EQ(bm().buildings.size(), count);
  EXPECT_EQ(Notice::shown(), Translate::get("baseFull"));
  EXPECT_EQ(tr().currentView(), 2) << "the pointer stays on the build button";
  EXPECT_TRUE(partShown("2p"));
  bm().countBuildingsMax = limit;
  press("buildBuilding");
  EXPECT_EQ(bm().buildings.size(), count + 1);
  EXPECT_EQ(tr().currentView(), 3);
}

TEST_F(TutorialTest, NewPlayerJumpsToTheNameStepAndGivesTheInterfaceBack) {
  // Step 5 is chosen because it switches the canvas input off; a jump out of it has to switch the
  // input on again, or the name could not be entered.
  relaunchAtStep(5);
  launch();
  ASSERT_FALSE(interfaceInput());
  tr().newPlayer();
  EXPECT_EQ(stepNow(), 9);
  EXPECT_EQ(storedStep(), 9);
  EXPECT_TRUE(tr().shown());
  EXPECT_TRUE(interfaceInput());
}

TEST_F(TutorialTest, WhileTheNameIsOnItsWayWavesCanStillBeStarted) {
  // Offline, the name step waits for the account service; the base must stay playable.
  relaunchAtStep(9);
  launch();
  ASSERT_EQ(stepNow(), 9);
  // The field is empty, so the step stays at 9 and its name entry remains on the screen while the
  // wave is started.
  press("setLogin");
  pressPath("Canvas/AllPanel/WaveButton");
  press("waveStart");  // refused while the name entry covered the dialog's button
  EXPECT_TRUE(Waves::W->waveStart);
}

TEST_F(TutorialTest, EveryStepTemplateHasItsTextAndTheNameStepItsEntry) {
  // Templates are found by path and step number, so each number from 0 to 10 needs one, with the
  // bubble text at "0b/0t" where Training's views are read.
  for (int s = 0; s < Training::kSteps; ++s) {
    const GameObject* t = world().loadTemplate(Training::kTemplatePath + std::to_string(s));
    ASSERT_NE(t, nullptr) << s;
    const GameObject* text = t->find("0b/0t");
    ASSERT_NE(text, nullptr) << s;
    EXPECT_NE(text->getComponent<Text>(), nullptr) << s;
  }
  const GameObject* name = world().loadTemplate(std::string(Training::kTemplatePath) + "9");
  EXPECT_NE(name->find("Input/Input")->getComponent<InputField>(), nullptr);
  EXPECT_NE(name->find("Input/Button_Confirm/Text")->getComponent<Text>(), nullptr);
}

// What each view asks for stays in sight: the bubble covers no dialog or panel the step
// has opened, and every pointer points at a button a finger reaches; while a dialog is
// open, at a button of that dialog. Walked over every step and view in both languages,
// on the real layout.
class TutorialWalkTest : public TutorialTest {
 protected:
  // Comparisons are strict, so rectangles that only share an edge do not overlap: one from 0 to 10
  // and one starting at 10 are apart.
  static bool overlaps(const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  }
  static bool inside(Vec2 p, const Rect& r) { return r.contains(p); }
  void expectAskedForInSight(const std::string& where) {
    SCOPED_TRACE(where);
    send(R"({"cmd":"step"})");  // pointers follow their elements at the end of a frame
    UISystem::layout(world());
    GameObject* all = UIElements::UI->AllPanel.get();
    std::vector<GameObject*> open;
    // Collects whatever is open now and must stay uncovered. The confirm control is looked up in
    // the world and not under AllPanel, so it is added separately.
    for (const char* name : {"BuildInfo", "BuildingPanel", "UpgradePanel", "WaveDialog"})
      if (GameObject* p = all->find(name); p && p->activeInHierarchy()) open.push_back(p);
    if (GameObject* ok = world().find("buildingButtons/Ok"); ok && ok->activeInHierarchy()) open.push_back(ok);
    GameObject* dialog = nullptr;
    // Only these two confine the pointers; the other panels merely have to stay free of the
    // bubble. If both were open, the wave dialog would be the one used.
    for (const char* name : {"UpgradePanel", "WaveDialog"})
      if (GameObject* p = all->find(name); p && p->activeInHierarchy()) dialog = p;
    if (GameObject* b = view()->find("0b"); b && b->activeInHierarchy()) {
      for (GameObject* p : open) {
        EXPECT_FALSE(overlaps(UISystem::rectOf(*b), UISystem::rectOf(*p))) << "the bubble covers " << p->path();
      }
    }
    for (size_t i = 0; i < view()->childCount(); ++i) {
      GameObject* pointer = view()->child(i);
      // Pointers are the children whose names end in "p", such as "0p"; this passes over the
      // bubble "0b" and buttons like "1bt".
      if (!pointer->alive() || !pointer->activeInHierarchy() || !pointer->name.ends_with("p")) continue;
      // A pointer laid out on the canvas is measured itself; one without a RectTransform is
      // measured by its "Arrow" child, and skipped if it has none.
      GameObject* arrow = pointer->getComponent<RectTransform>() ? pointer : pointer->find("Arrow");
      if (!arrow) continue;
      const Rect r = UISystem::rectOf(*arrow);
      // The spot a finger would touch: the middle of the arrow, 12 units below its lower edge. An
      // arrow at x 100, y 300 and 40 wide gives (120, 288).
      const Vec2 tip{r.x + r.width / 2, r.y - 12};
      if (pointer->name == "0p" && stepNow() == 5) continue;  // over the main building, not a button
      const UIButton* b = UISystem::buttonAt(tip);
      EXPECT_NE(b, nullptr) << pointer->path() << " points at no button";
      if (b && dialog) {
        EXPECT_TRUE(inside(tip, UISystem::rectOf(*dialog)))
            << pointer->path() << " points at " << b->gameObject()->path() << " outside the open dialog";
      }
    }
  }
};

TEST_F(TutorialWalkTest, EveryViewLeavesWhatItAsksForInSight) {
  struct Building {
    int step;
    const char* id;
  };
  for (const char* language : {"English", "Russian"}) {
    for (int s = 0; s < Training::kSteps; ++s) {
      // Each step gets its own start, so a failure in one does not decide where the next begins.
      // Two languages and 11 steps make 22 launches on the same device files.
      relaunchAtStep(s);
      launch();
      Translate::changeLanguage(language);
      // Gold and iron are filled up so that no purchase is refused; a refused one would leave the
      // step on view 2 and the check of view 3 would look at the wrong view.
      stock().plusProduct("0", 1000, true);
      stock().plusProduct("1", 1000, true);
      bm().countBuildingsMax = 100;  // the device's base grows with every step walked
      const std::string at = std::string(language) + " step " + std::to_string(s);
      ASSERT_EQ(stepNow(), s) << at;
      expectAskedForInSight(at + " view 0");
      // Steps that place a building, with the kind each asks for. Step 5 and step 10 have their
      // own branches below; 7, 8 and 9 are checked at view 0 only.
      const std::map<int, const char*> kinds{{0, "0"}, {1, "1"}, {2, "7"}, {3, "4"}, {4, "5"}, {6, "9"}};
      if (auto kind = kinds.find(s); kind != kinds.end()) {
        press("getBuildingsInfo");
        expectAskedForInSight(at + " view 1");
        bringEntryIntoView(kind->second);
        press("getBuildingInfo", kind->second);
        expectAskedForInSight(at + " view 2");
        press("buildBuilding");
        expectAskedForInSight(at + " view 3");
      } else if (s == 5) {
        tapOwn("1");
        expectAskedForInSight(at + " view 1");
        // The walk stops at view 2, because the next press would leave the step.
        press("buildingUpgradeInfo", "1bt");
        expectAskedForInSight(at + " view 2");
      } else if (s == 10) {
        pressPath("Canvas/AllPanel/WaveButton");
        expectAskedForInSight(at + " with the wave dialog open");
      }
    }
  }
}

}  // namespace
