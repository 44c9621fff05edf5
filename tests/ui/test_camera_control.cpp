// The finger that scrolls the base: drags move the camera rig along the base within its
// limits, and presses that belong to something else do not drag.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "base/BaseFixture.h"
#include "base/Field.h"
#include "base/FollowOnScreen.h"
#include "online/Net.h"
#include "platform/UI.h"
#include "ui/CameraControl.h"
#include "ui/Training.h"
#include "ui/UIElements.h"

namespace {

class CameraControlTest : public BaseFixture {
 protected:
  void SetUp() override {
    BaseFixture::SetUp();
    launch();
    control = Camera::main()->gameObject()->getComponent<CameraControl>();
    ASSERT_NE(control, nullptr) << "the scene puts it on the main camera, inside the rig";
    rig = control->gameObject()->parent();
    ASSERT_NE(rig, nullptr);
    // A drag that ends on a building would open its panel over the screen.
    bm().buildingParentView.reset();
    if (Training* tutorial = Training::TR) tutorial->trainingId = Training::kFinished;
  }
  float rigZ() const { return rig->transform.position().z; }
  void tap(Vec2 at) {
    pressAt(at);
    releaseAt(at);
  }

  // Down at `from`, moved in steps to `to`, then up.
  void drag(Vec2 from, Vec2 to, int steps = 10) {
    pressAt(from);
    for (int i = 1; i <= steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(steps);
      Input::setPointer({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
      step();
    }
    releaseAt(to);
  }

  CameraControl* control = nullptr;
  GameObject* rig = nullptr;
  // A spot of the screen with no interface over it.
  static constexpr Vec2 kOpen{360, 640};
};

TEST_F(CameraControlTest, ADragMovesTheRigAlongTheBaseOppositeToTheFinger) {
  const Vec3 before = rig->transform.position();
  drag(kOpen, {kOpen.x, kOpen.y - 100});
  const Vec3 after = rig->transform.position();
  EXPECT_GT(after.z, before.z) << "a finger moving down the screen brings the far side of the base closer";
  EXPECT_FLOAT_EQ(after.x, before.x);
  EXPECT_FLOAT_EQ(after.y, before.y);
  EXPECT_FALSE(control->drag);
}

TEST_F(CameraControlTest, TheRigStaysBetweenItsLimits) {
  for (int i = 0; i < 20; ++i) drag({kOpen.x, 900}, {kOpen.x, 300});
  EXPECT_FLOAT_EQ(rigZ(), CameraControl::kMaxZ);
  for (int i = 0; i < 40; ++i) drag({kOpen.x, 300}, {kOpen.x, 900});
  EXPECT_FLOAT_EQ(rigZ(), CameraControl::kMinZ);
}

TEST_F(CameraControlTest, PressesThatBelongToSomethingElseDoNotDrag) {
  const float z = rigZ();
  // Over a button of the interface.
  GameObject* buildings = world().find("Canvas/AllPanel/Buildings");
  ASSERT_NE(buildings, nullptr);
  const Rect r = UISystem::rectOf(*buildings);
  drag({r.x + r.width / 2, r.y + r.height / 2}, {r.x + r.width / 2, r.y + 500});
  EXPECT_FLOAT_EQ(rigZ(), z);
  EXPECT_FALSE(control->drag);
  // While the finger drags the building being placed.
  bm().buildingMoveLast = true;
  drag(kOpen, {kOpen.x, kOpen.y - 200});
  EXPECT_FLOAT_EQ(rigZ(), z);
  bm().buildingMoveLast = false;
}

TEST_F(CameraControlTest, TheFirstTutorialStepsHoldTheCamera) {
  Training* before = Training::TR;
  Training tutorial;  // stands in for the scene's: only its step is read
  Training::TR = &tutorial;
  struct Case {
    int step;
    bool moves;
  } cases[] = {{0, false}, {7, false}, {8, true}, {Training::kFinished, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    tutorial.trainingId = c.step;
    const float z = rigZ();
    drag(kOpen, {kOpen.x, kOpen.y - 100});
    EXPECT_EQ(rigZ() != z, c.moves);
  }
  Training::TR = before;
}

TEST_F(CameraControlTest, TheSecondaryButtonStopsARotationAndTakesItsStartAngle) {
  control->rotate = true;
  Input::setPointer(kOpen);
  Input::press(1);
  step();
  EXPECT_FLOAT_EQ(control->startAngle, CameraControl::rayOrigin().x);
  Input::release(1);
  step();
  EXPECT_FALSE(control->rotate);
}

// In a match the camera frames both bases between the stock rows and the main buttons,
// and a double tap on the field brings that view back after a drag.
TEST_F(CameraControlTest, AMatchIsFramedAndADoubleTapFramesItAgain) {
  for (const auto& [id, at] :
       {std::pair{"6", Vec3{8, 0, 30}}, std::pair{"2", Vec3{4, 0, 28}}, std::pair{"9", Vec3{12, 0, 26}}})
    ASSERT_NE(bb().build(id, BuildingBuilder::kEnemySide, at, std::string("e") + id, BuildingBuilder::kDataHp,
                         BuildingBuilder::kFromCatalogue),
              nullptr);
  auto everyBuildingInTheBand = [this] {
    bool inside = true;
    for (const auto* registry : {&bm().buildings, &bm().buildingsEnemy})
      for (const auto& [name, ref] : *registry) {
        const Rect r = FollowOnScreen::screenBox(*ref.get());
        if (r.y < CameraControl::kBandBottom || r.y + r.height > CameraControl::kBandTop || r.x < 0 ||
            r.x + r.width > Screen::width)
          inside = false;
      }
    return inside;
  };
  ASSERT_FALSE(everyBuildingInTheBand()) << "the opponent's base lies beyond the view at home";
  Net::N->inMatch = true;
  step();
  EXPECT_TRUE(everyBuildingInTheBand()) << "framed as the match starts";

  const float framedZ = rigZ();
  drag({360, 400}, {360, 800});
  ASSERT_GT(std::fabs(rigZ() - framedZ), 0.5f);
  const Vec2 field{60, 700};  // a spot of the field with no building and no button
  ASSERT_EQ(UISystem::buttonAt(field), nullptr);
  tap(field);
  tap(field);
  EXPECT_NEAR(rigZ(), framedZ, 0.05f) << "the double tap frames the match again";
  EXPECT_TRUE(everyBuildingInTheBand());
  Net::N->inMatch = false;
}

TEST_F(CameraControlTest, TheWheelZoomsBetweenTheUsualHeightAndItsFarthest) {
  const Vec3 usual = rig->transform.position();
  const Vec3 front = middleOf(own("1"));
  auto apparentSize = [&] {
    const Vec2 a = screenOf(front), b = screenOf(front + Vec3{1, 0, 0});
    return std::hypot(b.x - a.x, b.y - a.y);
  };
  const float sizeAtUsual = apparentSize();
  Input::setPointer({360, 640});
  Input::scroll(-4);  // towards the player: farther
  step();
  EXPECT_GT(rig->transform.position().y, usual.y);
  EXPECT_LT(apparentSize(), sizeAtUsual) << "the base looks smaller from farther back";
  Input::scroll(-1000);
  step();
  const Vec3 farthest = rig->transform.position();
  Input::scroll(-5);
  step();
  expectNear(rig->transform.position(), farthest);
  Input::scroll(1000);  // nearer never passes the usual height
  step();
  EXPECT_NEAR(rig->transform.position().y, usual.y, 1e-3f);
  EXPECT_NEAR(apparentSize(), sizeAtUsual, 0.5f);
}

TEST_F(CameraControlTest, TheBaseShowsWholeOnStartAndASmallOneLeavesTheCameraAlone) {
  EXPECT_TRUE(control->framed());
  expectNear(rig->transform.position(), field::kRigNear);  // the new base fits as it is
  launch(true);                                            // the test base: wider than the usual view
  control = Camera::main()->gameObject()->getComponent<CameraControl>();
  EXPECT_TRUE(control->framed()) << "fitted as it is laid out";
}

}  // namespace
