// Placement on the grid: snapping, the overlap refusal, dragging with the finger,
// confirming, moving, the front edge and rally point, and the flip to the far side.
#include <gtest/gtest.h>

#include <optional>

#include "app/Driver.h"
#include "army/Warrior.h"
#include "army/WarriorMain.h"
#include "base/BaseFixture.h"
#include "base/FollowOnScreen.h"
#include "platform/Navigation.h"
#include "platform/UI.h"
#include "ui/UIElements.h"

namespace {

// Drives the placement code the way a player does, by pointer presses, frame steps and direct
// calls, then reads back the positions, flags and controls. The fixture buys a building and leaves
// it unconfirmed, so each of its tests starts with buildingMove set and the purchase in
// selectBuilding. Moves act on whatever selectBuilding holds, which is why tests that put up a
// second building select the first one again before moving. Confirming ends the placement. Two
// smaller fixtures cover the front edge with its rally point and the mirroring of base, camera and
// army, where twoPositionCheck is 1 on the near side and -1 on the far one.
class PlacementTest : public BaseFixture {
 protected:
  void SetUp() override {
    BaseFixture::SetUp();
    launch();
    // The gold has to be in stock before buildBuilding, which charges for what it puts up.
    stock().plusProduct("0", 5000, true);
    bm().buildBuilding("0");  // a gold mine at (8, 0, 2), being placed
    placed = bm().selectBuilding.get();
    ASSERT_NE(placed, nullptr);
    ASSERT_TRUE(bm().buildingMove);
  }
  GameObject* placed = nullptr;
};

TEST_F(PlacementTest, DragsSnapToTheGrid) {
  // Cells are 2 wide and halves go up: 5 / 2 = 2.5 gives 6, and 4.7 / 2 = 2.35 gives 4. x is held
  // within 0 to 14 and z does not go below 0, but a z as large as 120.4 is only rounded.
  struct Case {
    Vec3 drag, expected;
  } cases[] = {
      {{3.2f, 0, 4.7f}, {4, 0, 4}}, {{-3, 0, -1}, {0, 0, 0}}, {{16.5f, 0, 9}, {14, 0, 10}},
      {{15.2f, 0, 2}, {14, 0, 2}},  {{5, 0, 5}, {6, 0, 6}},   {{2, 0, 120.4f}, {2, 0, 120}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.drag.x << ", " << c.drag.z);
    expectNear(bm().snapToGrid(c.drag), c.expected);
  }
  bm().moveBuildingPosition({3.2f, 0, 4.7f});
  expectNear(placed->transform.position(), {4, 0, 4});
  // The controls stand at the snapped cell plus (-0.3, 1, 1), so x is 4 - 0.3 = 3.7, not 3.2 plus
  // an offset.
  expectNear(bm().buildingButtons->transform.position(), {3.7f, 1, 5});
  // The health bar has to travel with its building, one unit lower in z.
  expectNear(hp(placed).hpBar->transform.position(), {4, 1.5f - 0.7f, 3});
}

TEST_F(PlacementTest, ABuildingMayNotOverlapAnotherButMayStandOnAWarrior) {
  bm().moveBuildingPosition({4, 0, 4});
  // The gold warehouse stands at (6, 0, 0): refused, the building stays, the control moves.
  bm().moveBuildingPosition({6, 0, 0});
  expectNear(placed->transform.position(), {4, 0, 4});
  // The controls follow the asked cell even when the building is refused it: 6 - 0.3 = 5.7 and 0 +
  // 1 = 1.
  expectNear(bm().buildingButtons->transform.position(), {5.7f, 1, 1});
  // Next to it is free: the footprints leave room one cell apart.
  bm().moveBuildingPosition({6, 0, 2});
  expectNear(placed->transform.position(), {6, 0, 2});

  // A warrior (a Warrior record, no Building) does not block.
  GameObject* warrior = world().createObject("w", bb().myParent.get());
  // The warrior's collider sits exactly on the cell asked for next, so only the kind of object can
  // let the move through.
  warrior->transform.setPosition({12, 0, 4});
  warrior->addComponent<Warrior>();
  warrior->addComponent<CapsuleCollider>();
  bm().moveBuildingPosition({12, 0, 4});
  expectNear(placed->transform.position(), {12, 0, 4});

  // A tower does, though it carries a warrior-like search too.
  GameObject* tower = place("9", {2, 0, 8});
  // With a Warrior on it as well, the tower shows that having a Building record decides, not the
  // absence of a Warrior.
  tower->addComponent<Warrior>();
  bm().selectBuilding = placed;  // building the tower selected it
  bm().moveBuildingPosition({2, 0, 8});
  // Still at the warrior's cell, the last one that was accepted.
  expectNear(placed->transform.position(), {12, 0, 4});
  // Sphere colliders (target searches) never block.
  world().createObject("search", bb().enemyParent.get())->addComponent<SphereCollider>()->radius = 3;
  bm().moveBuildingPosition({0, 0, 0});
  expectNear(placed->transform.position(), {0, 0, 0});
}

TEST_F(PlacementTest, TheFingerDragsTheBuildingAndTheRightButtonConfirms) {
  // A press on the building being placed takes hold of it.
  const Vec2 onBuilding = screenOf(middleOf(placed));
  // A press over the interface would not reach the building, so the test makes sure that the point
  // is clear first.
  ASSERT_FALSE(UISystem::isPointerOverUI(onBuilding));
  pressAt(onBuilding);
  EXPECT_TRUE(bm().buildingMoveLast);
  // Held and moved over the ground: each frame the building follows the finger.
  Input::setPointer(screenOf({3.2f, 0, 6.7f}));
  // The drag is applied in the frame update, so a new pointer position has no effect until a step
  // has run.
  step();
  expectNear(placed->transform.position(), {4, 0, 6});
  Input::setPointer(screenOf({9.9f, 0, 4.1f}));
  step();
  // The finger's place goes through the same snapping: 9.9 gives 10 and 4.1 gives 4. The looser
  // tolerance allows for the trip from world to screen and back.
  expectNear(placed->transform.position(), {10, 0, 4}, 1e-3f);
  releaseAt(screenOf({9.9f, 0, 4.1f}));
  EXPECT_FALSE(bm().buildingMoveLast);
  EXPECT_TRUE(bm().buildingMove) << "only confirming ends a placement";
  // A free finger moves nothing.
  Input::setPointer(screenOf({2, 0, 2}));
  step();
  expectNear(placed->transform.position(), {10, 0, 4}, 1e-3f);

  // Button 1 is the right one; its release confirms, while the release of the left button above
  // only let go of the building.
  Input::release(1);
  step();
  EXPECT_FALSE(bm().buildingMove);
  EXPECT_FALSE(bm().buildingButtons->activeSelf());
  EXPECT_TRUE(placed->getComponent<Collider>()->isTrigger) << "a bought building stays a trigger volume";
}

TEST_F(PlacementTest, ThePressOnAnotherBuildingDoesNotDrag) {
  // Pressing the main building neither takes hold of the mine nor changes the selection, as both
  // checks below require.
  pressAt(screenOf(middleOf(own("1"))));
  EXPECT_FALSE(bm().buildingMoveLast);
  releaseAt(screenOf(middleOf(own("1"))));
  EXPECT_EQ(bm().selectBuilding.get(), placed) << "no panel opens while placing";
}

TEST_F(PlacementTest, TheOkControlConfirmsThePlacement) {
  step(2);  // placed beside the building, then laid out
  GameObject* ok = bm().buildingButtons->find("Ok");
  ASSERT_TRUE(ok->activeInHierarchy());
  const Rect r = UISystem::rectOf(*ok);
  const Vec2 centre{r.x + r.width / 2, r.y + r.height / 2};
  // The hit test must find the button at the centre first, otherwise the press below would land on
  // something else and prove nothing.
  ASSERT_EQ(UISystem::buttonAt(centre), ok->getComponent<UIButton>());
  pressAt(centre);
  releaseAt(centre);
  EXPECT_FALSE(bm().buildingMove);
}

TEST_F(PlacementTest, AReleaseAnywhereEndsTheDrag) {
  // Both release points lie where something else could take the release: another building, and a
  // bar of the interface. The drag flag has to fall in either case.
  const Rect bar = UISystem::rectOf(*UIElements::UI->AllPanel->find("Buildings"));
  struct Case {
    const char* where;
    Vec2 release;
  } cases[] = {{"over the other building's spot", screenOf(middleOf(own("1")))},
               {"over the main buttons", {bar.x + bar.width / 2, bar.y + bar.height / 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    pressAt(screenOf(middleOf(placed)));
    ASSERT_TRUE(bm().buildingMoveLast);
    Input::setPointer(c.release);
    // The button must count as held during the step, so that the building is still being dragged
    // when the pointer arrives at the release point.
    Input::hold(0);
    step();
    releaseAt(c.release);
    EXPECT_FALSE(bm().buildingMoveLast);
    // Where the drag leaves the building is not the point here, so its position is read and not
    // assumed. What counts is that it no longer changes.
    const Vec3 left = placed->transform.position();
    Input::setPointer(screenOf({2, 0, 8}));  // the free pointer moves on
    step(2);
    expectNear(placed->transform.position(), left);
    // Back to the bought cell, so that the second case presses the building from the same start.
    bm().moveBuildingPosition({8, 0, 2});
  }
}

TEST_F(PlacementTest, TheBuildingBeingPlacedTakesAPressThroughABuildingInFrontOfIt) {
  bm().moveBuildingPosition({8, 0, 4});
  GameObject* cannon = place("9", {8, 0, 2});  // nearer the camera
  ASSERT_NE(cannon, nullptr);
  bm().selectBuilding = placed;  // the builder selects what it builds
  step();
  // The rays below are cast straight away, so the colliders must first take over the new
  // positions.
  Physics::syncTransforms();
  // A point of the screen where the cannon takes the touch but the bought mine lies behind.
  const Vec2 centre = screenOf(middleOf(placed));
  std::optional<Vec2> through;
  // Walks up the screen through the mine's middle in steps of 2 pixels, from -80 to 80, and stops
  // at the first point that meets both conditions. The exact point depends on the camera, so it is
  // searched for and not written down.
  for (float dy = -80; dy <= 80 && !through; dy += 2) {
    const Vec2 p{centre.x, centre.y + dy};
    RaycastHit hit;
    // The nearest hit must be the cannon while placedBuildingUnder still finds the mine. Without
    // the first half the press would not go through anything.
    if (Physics::raycast(Camera::main()->screenPointToRay(p), 1000, hit) && hit.gameObject() == cannon &&
        bm().placedBuildingUnder(p))
      through = p;
  }
  ASSERT_TRUE(through) << "the cannon stands in front of the mine on the screen";
  GameObject* rig = Camera::main()->gameObject()->parent();
  // The rig's place is kept to show that the same finger movement does not also scroll the camera.
  const Vec3 rigAt = rig->transform.position();
  pressAt(*through);
  EXPECT_TRUE(bm().buildingMoveLast) << "the mine being placed has the first claim";
  Input::setPointer(screenOf({4.2f, 0, 8.3f}));
  Input::hold(0);
  step();
  releaseAt(screenOf({4.2f, 0, 8.3f}));
  expectNear(placed->transform.position(), {4, 0, 8}, 1e-3f);
  expectNear(rig->transform.position(), rigAt);
  EXPECT_EQ(bm().selectBuilding.get(), placed);
}

TEST_F(PlacementTest, TheConfirmControlStandsBesideItsBuildingWithinTheScreen) {
  GameObject* ok = bm().buildingButtons->find("Ok");
  struct Case {
    const char* where;
    Vec3 at;
    bool farSide;
  } cases[] = {{"as bought", {8, 0, 2}, false},
               {"at the right edge", {14, 0, 6}, false},
               {"at the left edge", {0, 0, 6}, false},
               {"at the front", {8, 0, 0}, false},
               {"on the far side, as in a match", {8, 0, 2}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    // twoPosition toggles, so it is called only while the base is still on the near side. No case
    // flips it back, which is why the far side comes last.
    if (c.farSide && bm().twoPositionCheck == 1) bm().twoPosition();
    bm().moveBuildingPosition(c.at);
    step(2);
    // The rectangles are read right after this, so the layout has to reflect the control's latest
    // position.
    UISystem::layout(world());
    const Rect tick = UISystem::rectOf(*ok);
    const Rect box = FollowOnScreen::screenBox(*placed);
    // An empty box could not overlap in any useful sense, and the check below would pass without
    // testing anything.
    ASSERT_GT(box.width, 0);
    // Two rectangles overlap only if each starts before the other ends, on both axes. Touching
    // edges do not count.
    const bool overlaps = tick.x < box.x + box.width && box.x < tick.x + tick.width && tick.y < box.y + box.height &&
                          box.y < tick.y + tick.height;
    EXPECT_FALSE(overlaps) << "the tick covers its building";
    EXPECT_GE(tick.x, 0);
    EXPECT_LE(tick.x + tick.width, Screen::width);
    EXPECT_LE(tick.y + tick.height, Screen::height);
    const Rect bar = UISystem::rectOf(*UIElements::UI->matchButton);
    // Screen y grows upwards here, so this also keeps the control off the lower edge, which has no
    // check of its own.
    EXPECT_GT(tick.y, bar.y + bar.height) << "above the main buttons";
    const Vec2 middle{tick.x + tick.width / 2, tick.y + tick.height / 2};
    EXPECT_EQ(UISystem::buttonAt(middle), ok->getComponent<UIButton>()) << "a finger reaches it";
  }
}

TEST_F(PlacementTest, TheFootprintShowsWhereTheFingerAsksGreenOrRed) {
  // Reads the footprint through the driver's state command, so the test covers what an outside
  // client is told and not only the internal fields.
  auto footprint = [this] { return Json::parse(Driver(*game, kFrame).handle(R"({"cmd":"state"})"))["placement"]; };
  EXPECT_EQ(footprint()["footprint"], Json::array({8, 0, 2})) << "shown under the building as bought";
  EXPECT_TRUE(footprint()["free"].get<bool>());
  // A refused cell is still reported, as the footprint shows the request and not the building. The
  // last case snaps as well: 3.2 gives 4, and 8.7 / 2 = 4.35 gives 8.
  struct Case {
    Vec3 asked;
    Json shownAt;
    bool free;
  } cases[] = {{{4, 0, 6}, Json::array({4, 0, 6}), true},
               {own("1")->transform.position(), Json::array({10, 0, 0}), false},  // the main building's spot
               {{3.2f, 0, 8.7f}, Json::array({4, 0, 8}), true}};
  for (const Case& c : cases) {
    bm().moveBuildingPosition(c.asked);
    const Json f = footprint();
    EXPECT_EQ(f["footprint"], c.shownAt) << f.dump();
    EXPECT_EQ(f["free"].get<bool>(), c.free) << f.dump();
  }
  expectNear(placed->transform.position(), {4, 0, 8});  // a red footprint moves nothing
  bm().buildBuildingOk();
  EXPECT_EQ(footprint()["footprint"], nullptr) << "gone once placed";
}

TEST_F(PlacementTest, LeavingTheTriggerVolumeShowsOk) {
  GameObject* ok = bm().buildingButtons->find("Ok");
  GameObject* cansel = bm().buildingButtons->find("Cansel");
  // Both controls start in the opposite state, so the final checks can pass only if leaving the
  // volume switched them.
  ok->setActive(false);
  cansel->setActive(true);
  // A solid body passes through the bought building's trigger volume.
  GameObject* ball = world().createObject("ball");
  ball->transform.setPosition({8, 0.5f, 2});
  ball->addComponent<SphereCollider>();
  // Kinematic keeps the ball where the test puts it, so it neither falls nor is pushed out of the
  // volume.
  ball->addComponent<Rigidbody>()->isKinematic = true;
  step(3);
  EXPECT_FALSE(ok->activeSelf()) << "entering changes nothing";
  ball->transform.setPosition({8, 0.5f, 20});
  step(3);
  EXPECT_TRUE(ok->activeSelf());
  EXPECT_FALSE(cansel->activeSelf());
}

TEST_F(PlacementTest, MovingAnExistingBuildingStartsAPlacementAtItsPlace) {
  // The fixture's purchase must be confirmed first, or the move would begin inside another
  // placement.
  bm().buildBuildingOk();
  bm().buildingParentView = world().createObject("panel");
  bm().selectBuilding = own("0");
  bm().movePosition();
  EXPECT_TRUE(bm().movePositionCheck);
  EXPECT_TRUE(bm().buildingMove);
  EXPECT_FALSE(bm().buildingParentView->activeSelf());
  EXPECT_TRUE(bm().buildingButtons->activeSelf());
  // The warehouse stands at (6, 0, 0), and the usual offset of (-0.3, 1, 1) gives this point.
  expectNear(bm().buildingButtons->transform.position(), {5.7f, 1, 1});
  bm().moveBuildingPosition({0, 0, 6});
  expectNear(own("0")->transform.position(), {0, 0, 6});
  bm().buildBuildingOk();
  EXPECT_FALSE(bm().movePositionCheck);
}

class FrontEdgeTest : public BaseFixture {};

// The sentinels point away from the opponent: the near side looks for the largest z and starts
// from -10000, the far side for the smallest and starts from 10000.
TEST_F(FrontEdgeTest, WithoutBuildingsTheEdgeIsFarAway) {
  // Before the launch the registry is empty.
  step();
  EXPECT_EQ(bm().getForardPosition(), -10000);
  bm().twoPositionCheck = -1;
  EXPECT_EQ(bm().getForardPosition(), 10000);
}

TEST_F(FrontEdgeTest, TheRallyPointStandsInFrontOfTheBaseOnEitherSide) {
  launch();
  place("0", {4, 0, 8});
  EXPECT_EQ(bm().getForardPosition(), 8);
  // getForardPosition also moves the rally point, 1.5 beyond the edge: 8 + 1.5 = 9.5 here, and 0 -
  // 1.5 = -1.5 for the far side. Only z changes; x stays 7.5.
  expectNear(bm().paradePosition->transform.position(), {7.5f, 0, 9.5f});
  bm().twoPositionCheck = -1;
  EXPECT_EQ(bm().getForardPosition(), 0);
  expectNear(bm().paradePosition->transform.position(), {7.5f, 0, -1.5f});
}

class FlipTest : public BaseFixture {
 protected:
  void SetUp() override {
    BaseFixture::SetUp();
    launch();
    a = place("0", {4, 0, 0});
    b = place("1", {4, 0, 10});
  }
  GameObject* a = nullptr;
  GameObject* b = nullptr;
};

TEST_F(FlipTest, TheBaseMirrorsToTheFarSideAndBack) {
  GameObject* rig = bm().gameObject()->parent();
  ASSERT_NE(rig, nullptr);
  bm().twoPosition();
  EXPECT_EQ(bm().twoPositionCheck, -1);
  // A building at (x, z) goes to (16 - x, 36 - z): (4, 0) becomes (12, 36), and (4, 10) becomes
  // (12, 26).
  expectNear(a->transform.position(), {12, 0, 36});
  expectNear(b->transform.position(), {12, 0, 26});
  expectNear(own("0")->transform.position(), {10, 0, 36});
  EXPECT_NEAR(a->transform.eulerAngles().y, 180, 1e-3);
  expectNear(hp(a).hpBar->transform.position(), {12, 1.5f - 0.7f, 35});
  // The camera rig does not follow the building formula: x stays at 7.73, and z goes from -5 to
  // 40.
  expectNear(rig->transform.position(), {7.73f, 12, 40});
  EXPECT_NEAR(rig->transform.eulerAngles().y, 180, 1e-3);
  // One rotation can be written as several sets of angles, so the expected value goes through the
  // same conversion as the actual one.
  expectNear(bm().buildingButtons->transform.localEulerAngles(), Quat::euler(125, 0, -180).eulerAngles(), 1e-3f);
  // The smallest z is now 26, and 26 - 1.5 = 24.5.
  expectNear(bm().paradePosition->transform.position(), {7.5f, 0, 24.5f});

  // The second flip must restore the exact start, so that repeated flips do not let the base
  // drift.
  bm().twoPosition();
  EXPECT_EQ(bm().twoPositionCheck, 1);
  expectNear(a->transform.position(), {4, 0, 0});
  expectNear(b->transform.position(), {4, 0, 10});
  expectNear(own("1")->transform.position(), {10, 0, 0});
  EXPECT_NEAR(a->transform.eulerAngles().y, 0, 1e-3);
  expectNear(rig->transform.position(), {7.73f, 12, -5});
  expectNear(bm().buildingButtons->transform.localEulerAngles(), {45, 0, 0}, 1e-3f);
}

TEST_F(FlipTest, TheArmyMirrorsWithTheBase) {
  if (!WarriorMain::WM) world().createObject("WarriorMain")->addComponent<WarriorMain>();
  GameObject* w = world().createObject("0", bb().myParent.get());
  w->transform.setPosition({2, 0, 4});
  auto* agent = w->addComponent<NavAgent>();
  w->addComponent<Warrior>()->agent = agent;
  // The flip is expected to find the warrior through this registry, so the object is entered under
  // its own name.
  WarriorMain::WM->warriors.set("0", w);
  step();
  bm().twoPosition();
  expectNear(w->transform.position(), {14, 0, 32});
  step();
  // The agent's goal has to be mirrored along with the body, or the warrior would set off back to
  // the old side.
  expectNear(agent->destination(), {14, 0, 32}, 0.3f);
}

TEST_F(FlipTest, ABuildingPlacedOnTheFarSideFacesTheOtherWay) {
  bm().twoPosition();
  stock().plusProduct("0", 5000, true);
  bm().buildBuilding("0");
  GameObject* mine = bm().selectBuilding.get();
  // The far side's front edge is its smallest z (26): the building stands in front of it.
  expectNear(mine->transform.position(), {8, 0, 24});
  bm().moveBuildingPosition({8, 0, 22});
  expectNear(mine->transform.position(), {8, 0, 22});
  EXPECT_NEAR(mine->transform.eulerAngles().y, 180, 1e-3);
}

}  // namespace
