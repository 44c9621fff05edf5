// The button component: the pressed look through a real press, the binding of copies,
// and what each action does in the running game.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "army/WarriorMain.h"
#include "army/Waves.h"
#include "base/BaseFixture.h"
#include "economy/Production.h"
#include "platform/PlayerPrefs.h"
#include "platform/UI.h"
#include "ui/Buttons.h"
#include "ui/Translate.h"
#include "ui/UIElements.h"

namespace {

// Launches the game before each test, so the tests can rely on the live interface and the Main
// object. Buttons are worked in two ways: through pointer presses at screen positions, which
// exercise hit testing, the pressed look and the click, or through Buttons::runAction, which skips
// the pointer.
class ButtonsTest : public BaseFixture {
 protected:
  void SetUp() override {
    BaseFixture::SetUp();
    launch();
  }
  UIElements& ui() { return *UIElements::UI; }

  // A button 218.6 high in an empty spot of the base interface.
  GameObject* makeButton(const std::string& name, const std::string& action, const std::string& sprite) {
    GameObject* b = world().createObject(name, ui().AllPanel.get());
    auto* rt = b->addComponent<RectTransform>();
    // With anchors and pivot at the corner {0, 0}, the position is that of the button's own
    // corner. The button therefore covers x 200 to 500 and y 500 to 718.6, which the press points
    // below depend on.
    rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
    rt->anchoredPosition = {200, 500};
    rt->sizeDelta = {300, 218.6f};
    b->addComponent<Image>()->sprite = world().sprite(sprite);
    b->addComponent<UIButton>()->action = action;
    b->addComponent<Buttons>();
    step();  // awake binds it, the layout places it
    return b;
  }
  static float y(GameObject* b) { return b->getComponent<RectTransform>()->anchoredPosition.y; }
  static const Sprite* sprite(GameObject* b) { return b->getComponent<Image>()->sprite; }
  void fingerDown(Vec2 p) { pressAt(p); }
  void fingerUp(Vec2 p) { releaseAt(p); }
  // Both points share x 350, inside 200 to 500. The first has y 600, within 500 to 718.6; the
  // second has y 300, 200 units outside the lower bound. Moving or resizing the button in
  // makeButton means changing these too.
  static constexpr Vec2 kOnButton{350, 600};
  static constexpr Vec2 kOffButton{350, 300};
};

TEST_F(ButtonsTest, PressedLookWhileHeldAndBackAfterTheClick) {
  struct Case {
    const char* sprite;
    // A pointer to member lets the table name a field of UIElements; it is read through ui() only
    // when the case runs.
    const Sprite* UIElements::*pressed;  // nullptr: the sprite stays
  } cases[] = {{"img/UI/RedButton", &UIElements::buttonPressRedUI},
               {"img/UI/GreenButton", &UIElements::buttonPressGreenUI},
               {"img/UI/Icons/save", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sprite);
    // The empty action leaves the press with nothing to run, so the case is about the look and the
    // press state alone.
    GameObject* b = makeButton("B", "", c.sprite);
    const Sprite* released = sprite(b);
    fingerDown(kOnButton);
    EXPECT_EQ(sprite(b), c.pressed ? ui().*c.pressed : released);
    EXPECT_NEAR(y(b), 500 - 17.0f, 1e-3f) << "a button 218.6 high moves 17 down";
    EXPECT_EQ(Main::M->buttonPressCurent.get(), b);
    EXPECT_TRUE(Main::M->uiClickCheck) << "the building behind must not take this touch";
    fingerUp(kOnButton);
    EXPECT_EQ(sprite(b), released);
    EXPECT_NEAR(y(b), 500, 1e-3f);
    EXPECT_FALSE(Main::M->buttonPressCurent);
    step(2);
    EXPECT_FALSE(Main::M->uiClickCheck) << "cleared 0.01 s after the click";
    // The next case puts its button in the same place, so this one is removed and a frame is run
    // first.
    world().destroy(b);
    step();
  }
}

TEST_F(ButtonsTest, APressThatSlidesOffSpringsBackWithoutItsAction) {
  GameObject* b = makeButton("Russian", "changeLanguage", "img/UI/GreenButton");
  // The action takes the language from the object's name, Russian here. Starting from English
  // makes a wrongly run action show up as a change.
  Translate::changeLanguage("English");
  fingerDown(kOnButton);
  fingerUp(kOffButton);
  EXPECT_EQ(Translate::LG, "English") << "no click: the action does not run";
  EXPECT_NEAR(y(b), 500, 1e-3f);
  EXPECT_EQ(sprite(b), ui().buttonGreenUI);
}

// A copy made by instantiate also copies the template's component data, so this test checks that
// the copy's click leads to the copy's own component and name, not to those of the original.
TEST_F(ButtonsTest, ACopyCallsItsOwnActionWithItsOwnName) {
  GameObject* original = makeButton("Russian", "changeLanguage", "img/UI/GreenButton");
  GameObject* copy = world().instantiate(*original, ui().AllPanel.get());
  copy->name = "English";
  // The copy covers y 100 to 318.6 and the original starts at 500, so the press at {350, 200} can
  // only hit the copy.
  copy->getComponent<RectTransform>()->anchoredPosition = {200, 100};
  step();
  // The original's handler would choose Russian again, so ending in English proves that the copy's
  // own name was used.
  Translate::changeLanguage("Russian");
  UIButton* button = copy->getComponent<UIButton>();
  EXPECT_EQ(button->onClick.size(), 1u) << "the template's handler was replaced, not kept beside the copy's";
  fingerDown({350, 200});
  fingerUp({350, 200});
  EXPECT_EQ(Translate::LG, "English");
  EXPECT_NEAR(y(original), 500, 1e-3f) << "the original did not move";
}

// The names are compared position by position, so adding, removing or reordering an action means
// changing this table in the same way. Spelling counts too, since the names are matched as text.
TEST_F(ButtonsTest, EveryActionNameIsBoundToAMethod) {
  const std::vector<std::string> table = {"getTop",
                                          "top",
                                          "checkReady",
                                          "setLogin",
                                          "feedBackGet",
                                          "feedBackSend",
                                          "changeLanguage",
                                          "backToHome",
                                          "restart",
                                          "setReady",
                                          "sessionBattleSearsh",
                                          "load",
                                          "save",
                                          "buildDestroyMy",
                                          "movePosition",
                                          "toAttack",
                                          "warriorUpdateOk",
                                          "selectWarriorInLaboratory",
                                          "waveStart",
                                          "buildingUpgradeOk",
                                          "buildingUpgradeInfo",
                                          "productionOn",
                                          "productionOff",
                                          "changeProduct",
                                          "buildingViewClose",
                                          "getBuildingsInfo",
                                          "getBuildingInfo",
                                          "buildBuilding",
                                          "buildBuildingOk",
                                          "getProductionChoise"};
  // The sizes must agree before the loop, which indexes both lists with the same i. A mismatch
  // ends the test here.
  ASSERT_EQ(Buttons::actions().size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(Buttons::actions()[i].name, table[i]);
    EXPECT_NE(Buttons::actionNamed(table[i]), nullptr) << table[i];
  }
  EXPECT_EQ(Buttons::actionNamed("fly"), nullptr);
}

// Each action, run as its button runs it, on the base of a new game (gold warehouse "0",
// main building "1") plus what the case lays out.
TEST_F(ButtonsTest, WhatEachActionDoes) {
  stock().plusProduct("0", 5000, true);
  GameObject* mine = place("0", {2, 0, 2});
  GameObject* casern = place("4", {4, 0, 2});
  // The cases run from top to bottom in one world, and later ones build on earlier ones. The
  // second changeLanguage needs the Russian texts left by the first, and each buildBuildingOk ends
  // the move begun by the case before it. Keep the order when adding or removing cases.
  struct Case {
    const char* action;
    const char* name;
    std::function<void()> before;
    std::function<void()> check;
  };
  // Returns a function that makes the given building the selected one. Building the table selects
  // nothing yet; the selection happens when the case's before step runs, so each case can choose
  // its own building.
  auto select = [this](GameObject* obj) { return [this, obj] { bm().selectBuilding = obj; }; };
  auto production = [](GameObject* obj) { return obj->getComponent<Production>(); };
  const Case cases[] = {
      {"changeLanguage", "Russian", [] { Translate::changeLanguage("English"); },
       [this] {
         EXPECT_EQ(Translate::LG, "Russian");
         EXPECT_EQ(ui().sessionText->text, "СЕССИОННАЯ БИТВА");
       }},
      {"changeLanguage", "English", nullptr, [this] { EXPECT_EQ(ui().sessionText->text, "SESSION MATCH"); }},
      {"productionOn", "Switch", select(mine), [&] { EXPECT_FALSE(production(mine)->state) << "on() switches over"; }},
      {"productionOn", "Switch", select(mine), [&] { EXPECT_TRUE(production(mine)->state); }},
      {"productionOff", "Stop",
       [&, select] {
         // select(mine) only makes the function; the second pair of parentheses calls it. The
         // panel is opened as well, so that the check can see it close.
         select(mine)();
         bm().buildingParentView->setActive(true);
       },
       [&] {
         // The two productionOn cases switched state to false and then back to true, so false here
         // comes from productionOff.
         EXPECT_FALSE(production(mine)->state);
         EXPECT_FALSE(bm().buildingParentView->activeSelf());
       }},
      {"changeProduct", "4", select(casern), [&] { EXPECT_EQ(production(casern)->product->id, "4"); }},
      {"changeProduct", "11", select(casern),
       [&] { EXPECT_EQ(production(casern)->product->id, "4") << "not a product: nothing changes"; }},
      {"buildingViewClose", "Close", [this] { bm().buildingParentView->setActive(true); },
       [this] { EXPECT_FALSE(bm().buildingParentView->activeSelf()); }},
      {"buildingUpgradeInfo", "Upgrade", select(mine), [this] { EXPECT_TRUE(bm().upgradeParent->activeSelf()); }},
      {"buildingUpgradeOk", "Confirm", select(mine), [&] { EXPECT_EQ(record(mine).lvl, 2); }},
      {"movePosition", "Move", select(mine),
       [this] {
         EXPECT_TRUE(bm().buildingMove);
         EXPECT_TRUE(bm().movePositionCheck);
       }},
      {"buildBuildingOk", "Ok", nullptr, [this] { EXPECT_FALSE(bm().buildingMove); }},
      {"buildBuilding", "7", nullptr,
       [this] {
         // The building chosen by the earlier cases was the one with id "0", so finding id "7"
         // shows that buildBuilding selected the new building, using the holder's name as the id.
         EXPECT_TRUE(bm().buildingMove);
         EXPECT_EQ(record(bm().selectBuilding.get()).id, "7");
       }},
      {"buildBuildingOk", "Ok", nullptr, [this] { EXPECT_FALSE(bm().buildingMove); }},
      {"waveStart", "Confirm", nullptr, [] { EXPECT_TRUE(Waves::W && Waves::W->waveStart); }},
      {"backToHome", "Home",
       [this] {
         // Both panels are set to the opposite of what the check expects, so that each of them has
         // to change.
         ui().endMatchPanel->setActive(true);
         ui().AllPanel->setActive(false);
       },
       [this] {
         EXPECT_FALSE(ui().endMatchPanel->activeSelf());
         EXPECT_TRUE(ui().AllPanel->activeSelf());
       }},
  };
  // One object stands in for all the buttons. It has no UIButton and is never pressed; renaming it
  // before each case supplies the argument that the action reads from its object's name.
  GameObject* holder = world().createObject("holder");
  auto* buttons = holder->addComponent<Buttons>();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.name);
    holder->name = c.name;
    if (c.before) c.before();
    // A false result stops the test before the check, because the later cases rely on this one's
    // effect.
    ASSERT_TRUE(buttons->runAction(c.action));
    c.check();
  }
}

TEST_F(ButtonsTest, ALanguageButtonOfTheMainScreenSwitchesTheTexts) {
  Translate::changeLanguage("English");
  GameObject* russian = world().find("Canvas/AllPanel/Russian");
  ASSERT_NE(russian, nullptr);
  // A frame is run before the rectangle is read, and the press point is taken from the real layout
  // instead of fixed numbers.
  step();
  Rect r = UISystem::rectOf(*russian);
  Vec2 centre{r.x + r.width / 2, r.y + r.height / 2};
  fingerDown(centre);
  fingerUp(centre);
  EXPECT_EQ(Translate::LG, "Russian");
  EXPECT_EQ(ui().buildingText->text, "ПОСТРОЙКИ");
  // The choice must also reach the stored preferences, not just the texts on the screen.
  EXPECT_EQ(PlayerPrefs::getString("Language"), "Russian");
}

// The button carries its state in its name: "0" for stay and "1" for attack. It is looked up once
// and the pointer kept, because the path used to find it stops matching after the first press.
TEST_F(ButtonsTest, TheArmyButtonShowsTheOrderInForce) {
  Translate::changeLanguage("English");
  GameObject* army = world().find("Canvas/AllPanel/0");
  ASSERT_NE(army, nullptr) << "named with the order in force: stay";
  EXPECT_EQ(army->getComponent<UIButton>()->action, "toAttack");
  step();
  const Rect r = UISystem::rectOf(*army);
  const Vec2 centre{r.x + r.width / 2, r.y + r.height / 2};
  struct Case {
    const char* name;
    bool attack;
    // Each press switches the order over, so the sequence matters: the first takes stay to attack,
    // the second takes it back. Name, flag, child icons and label must agree after each press.
    const char* label;
  } cases[] = {{"1", true, "ATTACK"}, {"0", false, "STAY"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fingerDown(centre);
    fingerUp(centre);
    EXPECT_EQ(army->name, c.name);
    EXPECT_EQ(WarriorMain::WM->atackCheck, c.attack);
    EXPECT_EQ(army->find("Stay")->activeSelf(), !c.attack);
    EXPECT_EQ(army->find("Attack")->activeSelf(), c.attack);
    EXPECT_EQ(ui().atackText->text, c.label);
  }
}

// Every button shown on the main screen, and on each panel it opens, lies on the screen
// and is not covered by anything else.
TEST_F(ButtonsTest, EveryShownButtonCanBePressed) {
  // Checks the enabled, visible buttons below one root. It looks at what is shown at the time of
  // the call, so the panel has to be opened first.
  auto checkShown = [this](GameObject* root) {
    ASSERT_NE(root, nullptr);
    SCOPED_TRACE(root->path());
    int buttons = 0;
    for (GameObject* obj : UISystem::visibleElements(world())) {
      UIButton* b = obj->getComponent<UIButton>();
      // The trailing slash limits the match to descendants: a root named Top would not take in the
      // buttons of TopWindow. The root itself is left out as well.
      if (!b || !b->enabled || obj->path().rfind(root->path() + "/", 0) != 0) continue;
      if (obj->parent() == ui().BuildingsBuildingUI.get()) continue;  // the build menu scrolls: below
      ++buttons;
      const Rect r = UISystem::rectOf(*obj);
      EXPECT_GE(r.x, 0) << obj->path();
      EXPECT_GE(r.y, 0) << obj->path();
      EXPECT_LE(r.x + r.width, 720) << obj->path();
      EXPECT_LE(r.y + r.height, 1280) << obj->path();
      // The hit test is made at the button's centre. Another button there, or none, means that
      // something lies over it or takes its touches.
      EXPECT_EQ(UISystem::buttonAt({r.x + r.width / 2, r.y + r.height / 2}), b) << obj->path() << " is covered";
    }
    // Without this, a panel that showed no buttons at all would pass, since the loop would have
    // checked nothing.
    EXPECT_GT(buttons, 0);
  };
  checkShown(ui().AllPanel.get());
  // The building view works on the selected building, so the selection comes before the call.
  bm().selectBuilding = own("1");
  bm().buildingView();
  checkShown(bm().buildingParentView.get());
  bm().buildingUpgradeInfo();
  checkShown(bm().upgradeParent.get());
  // The view and the upgrade panel are both closed before the build menu opens, so that neither
  // can cover the buttons checked next.
  bm().buildingViewClose();
  bm().upgradeParent->setActive(false);
  bm().getBuildingsInfo();
  checkShown(bm().buildingBuildInfoParent.get());
  bm().buildingBuildInfoParent->setActive(false);
  for (const char* window : {"FeedBack", "TasksPanel", "TopWindow", "RestartDialog", "WaveDialog"}) {
    GameObject* w = world().find(std::string("Canvas/AllPanel/") + window);
    ASSERT_NE(w, nullptr) << window;
    // Each window is opened directly and closed again after its check, so that only one of them is
    // up at a time.
    w->setActive(true);
    checkShown(w);
    w->setActive(false);
  }
  ui().endMatchPanel->setActive(true);
  ui().AllPanel->setActive(false);
  checkShown(ui().endMatchPanel.get());
}

// The build menu is wider than the screen: a finger moving sideways over it brings the
// last entry into reach, and no further.
TEST_F(ButtonsTest, TheBuildMenuScrollsToItsLastEntry) {
  bm().getBuildingsInfo();
  step();
  GameObject* list = ui().BuildingsBuildingUI.get();
  GameObject* last = list->find("8");
  // An entry counts as reachable when its centre lies within the 720 wide screen and the hit test
  // there finds its own button, so one that is clipped or covered does not count.
  auto reachable = [](GameObject* entry) {
    const Rect r = UISystem::rectOf(*entry);
    const Vec2 c{r.x + r.width / 2, r.y + r.height / 2};
    return c.x > 0 && c.x < 720 && UISystem::buttonAt(c) == entry->getComponent<UIButton>();
  };
  // The last entry must start out of reach, or the scrolling below would prove nothing.
  EXPECT_FALSE(reachable(last));
  // The list's parent gives the visible area, against which the end position is measured later.
  const Rect menu = UISystem::rectOf(*list->parent());
  const float y = menu.y + menu.height / 2;
  // Each swipe goes from x 650 to 50, so five of them move the finger 3000 units in all. That is
  // meant to be more than the list needs, so that the stop at its end is tested too.
  for (int i = 0; i < 5; ++i) {
    fingerDown({650, y});
    // The finger moves in 12 steps of 50, from 600 down to 50, with a frame after each, so the
    // interface sees a drag and not a single jump.
    for (float x = 600; x >= 50; x -= 50) {
      Input::setPointer({x, y});
      step();
    }
    fingerUp({50, y});
  }
  EXPECT_TRUE(reachable(last));
  const Rect lastRect = UISystem::rectOf(*last);
  EXPECT_LE(lastRect.x + lastRect.width, menu.x + menu.width + 1) << "not scrolled past its end";
  // Together with the line above, this puts the last entry's right edge between 20 units inside
  // the menu's edge and 1 unit beyond it: the list has reached its end and stopped there.
  EXPECT_GT(lastRect.x + lastRect.width, menu.x + menu.width - 20);
  EXPECT_EQ(bm().buildingBuildInfoParent->child(4)->name, "0") << "a drag is not a tap on an entry";
}

TEST_F(ButtonsTest, NothingReactsWhileTheCanvasInputIsOff) {
  GameObject* b = makeButton("Russian", "changeLanguage", "img/UI/GreenButton");
  Translate::changeLanguage("English");
  // Press and release both land on the button, which would normally be a click, so the disabled
  // canvas input is the only thing that keeps the language English.
  ui().canvas->getComponent<Canvas>()->inputEnabled = false;
  fingerDown(kOnButton);
  fingerUp(kOnButton);
  EXPECT_EQ(Translate::LG, "English");
  EXPECT_NEAR(y(b), 500, 1e-3f);
  // No extra frames are run before this check, because a handled click clears the flag by itself
  // soon afterwards.
  EXPECT_FALSE(Main::M->uiClickCheck);
}

}  // namespace
