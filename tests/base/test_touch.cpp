// A tap on a building: it opens the building's panel unless a button took the touch,
// something is being placed, or the building is the opponent's.
#include <gtest/gtest.h>

#include "base/BaseFixture.h"
#include "base/BuildingTouch.h"
#include "platform/UI.h"
#include "ui/UIElements.h"

namespace {

class TouchTest : public BaseFixture {
 protected:
  void SetUp() override {
    BaseFixture::SetUp();
    launch();
    panel = world().createObject("buildingParentView");
    panel->setActive(false);
    bm().buildingParentView = panel;
    bm().selectBuilding.reset();
  }
  GameObject* panel = nullptr;
};

TEST_F(TouchTest, ATapSelectsTheBuildingAndOpensItsPanel) {
  tap(own("0"));
  EXPECT_EQ(bm().selectBuilding.get(), own("0"));
  EXPECT_TRUE(panel->activeSelf());
  tap(own("1"));
  EXPECT_EQ(bm().selectBuilding.get(), own("1"));
}

TEST_F(TouchTest, ATapRightAfterAButtonIsIgnored) {
  Main::M->uiClickCheck = true;  // a button was pressed with this touch
  tap(own("0"));
  EXPECT_FALSE(bm().selectBuilding);
  EXPECT_FALSE(panel->activeSelf());
  EXPECT_TRUE(world().find("Main")->isScheduled("timeOut")) << "the release restarts the short time-out";
  step(2);  // more than 0.01 s later the guard is down
  EXPECT_FALSE(Main::M->uiClickCheck);
  tap(own("0"));
  EXPECT_EQ(bm().selectBuilding.get(), own("0"));
}

TEST_F(TouchTest, TheOpponentsCopiesNeverReact) {
  GameObject* c = bb().build("2", true, {6, 0, 8}, "0", 800, false);
  ASSERT_NE(c, nullptr);
  tap(c);
  EXPECT_FALSE(bm().selectBuilding);
  EXPECT_FALSE(panel->activeSelf());
}

TEST_F(TouchTest, AReleaseOverTheInterfaceReachesNoBuilding) {
  // The stock list covers the top left corner of the screen.
  GameObject* picture = UIElements::UI->productsParentUI->child(0)->child(1);
  const Rect r = UISystem::rectOf(*picture);
  const Vec2 over{r.x + r.width / 2, r.y + r.height / 2};
  ASSERT_TRUE(UISystem::isPointerOverUI(over));
  auto* touch = own("0")->getComponent<BuildingTouch>();
  Input::setPointer(over);
  touch->onMouseUp();
  EXPECT_FALSE(bm().selectBuilding);
  Input::setPointer(screenOf(middleOf(own("0"))));
  touch->onMouseUp();
  EXPECT_EQ(bm().selectBuilding.get(), own("0"));
}

}  // namespace
