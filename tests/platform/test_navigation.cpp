// Agents walking the field: arrival, stopping short, enabling and disabling, objects
// moved by code, obstacles, capacity and teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "platform/Navigation.h"
#include "platform/World.h"

namespace {

constexpr float kDt = 1 / 60.f;

// Distance on the ground. Height is left out because agents may float at their baseOffset while
// destinations lie at y 0.
float flat(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

// A box obstacle as the tests know it, given by its centre, half sizes and turn about the vertical
// axis, so that positions can be checked against it without asking the navigation.
struct Box {
  Vec3 center, half;
  float yDeg;
  // Whether p lies inside the box grown by `margin` on every side (horizontally).
  bool contains(Vec3 p, float margin) const {
    // Turning the offset back by yDeg brings p into the box's own axes, where a plain comparison
    // with the half sizes is enough.
    Vec3 local = Quat::angleAxis(-yDeg, Vec3::up()) * (p - center);
    return std::fabs(local.x) < half.x + margin && std::fabs(local.z) < half.z + margin;
  }
};

class NavTest : public ::testing::Test {
 protected:
  // The world is declared before nav and so is built first, as install needs it. Derived fixtures
  // pass their own settings through here, since the field is laid out at installation.
  explicit NavTest(NavFieldSettings settings = {}) : nav(Navigation::install(w, settings)) {}

  // The object is placed before the agent is added, because an added agent joins the mesh where
  // its object stands at that moment.
  NavAgent* spawn(Vec3 at, float speed = 3.5f, float stoppingDistance = 0) {
    GameObject* o = w.createObject("unit");
    o->transform.setLocalPosition(at);
    auto* a = o->addComponent<NavAgent>();
    a->speed = speed;
    a->stoppingDistance = stoppingDistance;
    return a;
  }

  // Steps frames until done() holds; returns the game time that took, or -1 when
  // maxSeconds pass first. eachFrame runs after every step.
  float stepUntil(const std::function<bool()>& done, float maxSeconds,
                  const std::function<void()>& eachFrame = nullptr) {
    // Rounds down, so a span shorter than one frame steps nothing.
    const int frames = static_cast<int>(maxSeconds / kDt);
    for (int i = 1; i <= frames; ++i) {
      w.step(kDt);
      if (eachFrame) eachFrame();
      // Success gives at least one frame's length, which is above 0, so callers tell it from the
      // -1 of a timeout with a plain comparison with 0. The condition is first asked after a step,
      // never before.
      if (done()) return static_cast<float>(i) * kDt;
    }
    return -1;
  }
  void stepSeconds(float s) {
    stepUntil([] { return false; }, s);
  }
  // How far the agent walks on the ground in the next second.
  float speedOverOneSecond(NavAgent* a) {
    // Measures the straight displacement, which equals the speed only while the agent walks a
    // straight line at its full speed.
    const Vec3 before = pos(a);
    stepSeconds(1);
    return flat(pos(a), before);
  }
  // An agent sent 15 ahead stops within its stopping distance sd, not well short of it,
  // and stays there. `placed` runs once the agent has joined.
  void expectStopsShortAndStays(float sd, const std::function<void()>& placed = {}) {
    NavAgent* a = spawn({0, 0, 0}, 4, sd);
    w.step(kDt);
    if (placed) placed();
    // An ASSERT that fails inside placed leaves only that callback, so the failure has to be asked
    // for here.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(a->setDestination({0, 0, 15}));
    EXPECT_TRUE(a->hasPath());
    ASSERT_GT(stepUntil([&] { return !a->hasPath(); }, 10), 0) << sd;
    const float d = flat(pos(a), {0, 0, 15});
    // With sd 1.4 the agent must stand between 1.25 and 1.46 from the goal. With sd 0 the lower
    // bound is negative and leaves just the upper one.
    EXPECT_LE(d, sd + 0.06f) << sd;
    EXPECT_GE(d, sd - 0.15f) << "stopped well before its stopping distance " << sd;
    EXPECT_EQ(a->remainingDistance(), 0);
    const Vec3 stopped = pos(a);
    stepSeconds(1);
    EXPECT_LT(flat(pos(a), stopped), 1e-3f) << "drifts after stopping " << sd;
    // Callers loop over several distances, so this agent must be gone before the next one is
    // spawned on the same spot. The step carries the destruction out.
    w.destroy(a->gameObject());
    w.step(kDt);
  }
  static Vec3 pos(const NavAgent* a) { return a->transform().position(); }

  World w;
  NavMeshSystem& nav;
};

// ---------------------------------------------------------------- walking

struct WalkCase {
  const char* name;
  Vec3 from, to;
  float speed, baseOffset;
};

// GoogleTest calls this to describe a parameter; without it a failure would show the struct as raw
// bytes.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class WalkTest : public NavTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(WalkTest, ArrivesAtItsSpeedOnTheGroundFacingItsWay) {
  const WalkCase c = GetParam();
  NavAgent* a = spawn(c.from, c.speed);
  a->baseOffset = c.baseOffset;
  w.step(kDt);
  ASSERT_TRUE(a->setDestination(c.to));
  EXPECT_TRUE(a->hasPath());
  Vec3 heading;
  const float t = stepUntil([&] { return !a->hasPath(); }, 30,
                            [&] {
                              // Remembers the last clear direction of travel. Near the end the
                              // velocity drops to zero and has no direction, so slow frames (below
                              // about 0.7) are skipped.
                              if (a->velocity().sqrMagnitude() > 0.5f) heading = a->velocity().normalized();
                              EXPECT_FLOAT_EQ(pos(a).y, c.baseOffset);
                            });
  ASSERT_GT(t, 0) << "never arrived";
  // The time for the straight line at full speed. For "forward" that is 20 / 3.5 = 5.71 seconds,
  // so the walk must take between 5.71 and 7.21, the rest being for speeding up and slowing down.
  const float straight = flat(c.from, c.to) / c.speed;
  EXPECT_GE(t, straight);
  EXPECT_LE(t, straight + 1.5f) << "much slower than its speed";
  EXPECT_LE(flat(pos(a), c.to), 0.06f);
  EXPECT_NEAR(a->remainingDistance(), 0, 1e-6);
  // A cosine of 0.98 allows about 11 degrees between the facing and the last heading.
  EXPECT_GT(dot(a->transform().forward(), heading), 0.98f) << "turns to face where it walks";
}

// The names become part of the test names, so they have to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Walks, WalkTest,
                         ::testing::Values(WalkCase{"forward", {0, 0, 0}, {0, 0, 20}, 3.5f, 0},
                                           WalkCase{"slantRaised", {5, 0, 0}, {-10, 0, 12}, 6, 0.35f},
                                           WalkCase{"acrossTheField", {40, 0, 70}, {-20, 0, -20}, 4, 0}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(NavTest, StoppingDistanceStopsShortAndStays) {
  for (float sd : {0.0f, 1.4f, 4.2f}) expectStopsShortAndStays(sd);
}

TEST_F(NavTest, UnreachableOrFarDestinationsAreRefused) {
  NavAgent* a = spawn({0, 0, 0});
  w.step(kDt);
  // A refusal is a false return that also leaves the agent without a path, as checked below.
  EXPECT_FALSE(a->setDestination({500, 0, 500})) << "far outside the field";
  EXPECT_FALSE(a->setDestination({NAN, 0, 3}));
  EXPECT_FALSE(a->hasPath());
  EXPECT_TRUE(a->setDestination({51, 0, 3})) << "just beyond the edge: the edge point";
  ASSERT_GT(stepUntil([&] { return !a->hasPath(); }, 30), 0);
  // The mesh ends agentRadius inside the field; avoidance keeps the agent's own radius
  // from that edge.
  const float edge = 50 - nav.settings().agentRadius;
  EXPECT_LE(pos(a).x, edge + 0.05f);
  EXPECT_GE(pos(a).x, edge - a->radius - 0.1f);
}

TEST_F(NavTest, ParameterChangesTakeEffectAtOnce) {
  NavAgent* a = spawn({0, 0, -20}, 2);
  w.step(kDt);
  ASSERT_TRUE(a->setDestination({0, 0, 70}));
  // A second to reach the speed before it is measured. The goal is 90 away and the measured walks
  // cover far less, so slowing down at the end cannot disturb them.
  stepSeconds(1);
  EXPECT_NEAR(speedOverOneSecond(a), 2, 0.15f);
  a->speed = 6;
  stepSeconds(1);
  EXPECT_NEAR(speedOverOneSecond(a), 6, 0.3f);

  // Larger than the way left, so the agent counts as arrived where it is, without a new call to
  // setDestination.
  a->stoppingDistance = a->remainingDistance() + 5;
  w.step(kDt);
  EXPECT_FALSE(a->hasPath()) << "a larger stopping distance ends the walk at once";
}

TEST_F(NavTest, StoppedAgentHoldsItsWalkAndResumes) {
  NavAgent* a = spawn({0, 0, 0}, 4);
  w.step(kDt);
  ASSERT_TRUE(a->setDestination({0, 0, 20}));
  stepSeconds(1);
  // Holding is not giving up: the agent brakes to rest but keeps its path, so clearing the flag is
  // enough to walk on. The first second is for braking, the next half for checking that it does
  // not creep.
  a->isStopped = true;
  stepSeconds(1);
  EXPECT_LT(a->velocity().magnitude(), 0.05f);
  EXPECT_TRUE(a->hasPath());
  const Vec3 held = pos(a);
  stepSeconds(0.5f);
  EXPECT_LT(flat(pos(a), held), 0.01f);
  a->isStopped = false;
  ASSERT_GT(stepUntil([&] { return !a->hasPath(); }, 10), 0);
  EXPECT_LE(flat(pos(a), {0, 0, 20}), 0.06f);
}

// ---------------------------------------------------------------- enabling, moving by code

TEST_F(NavTest, DisabledAgentLeavesItsObjectAlone) {
  NavAgent* a = spawn({0, 0, 0});
  w.step(kDt);
  ASSERT_TRUE(a->setDestination({0, 0, 20}));
  stepSeconds(0.5f);
  a->setEnabled(false);
  // Read after disabling, so any later change would come from an agent that still writes to its
  // object.
  const Vec3 at = pos(a);
  stepSeconds(1);
  EXPECT_EQ(pos(a), at);
  EXPECT_FALSE(a->isOnNavMesh());
  EXPECT_EQ(a->velocity(), Vec3{});
  EXPECT_FALSE(a->setDestination({5, 0, 5}));
  EXPECT_FALSE(a->warp({5, 0, 5}));

  // Physics or other code moves it; the agent does not take it back.
  a->transform().setPosition({3, 1.2f, 4});
  stepSeconds(0.5f);
  EXPECT_EQ(pos(a), (Vec3{3, 1.2f, 4}));
  // A disabled agent has also given up its place in the crowd.
  EXPECT_EQ(nav.crowdAgentCount(), 0);
}

TEST_F(NavTest, ReEnabledAgentWalksOnFromWhereItWasMoved) {
  NavAgent* a = spawn({0, 0, 0});
  w.step(kDt);
  ASSERT_TRUE(a->setDestination({0, 0, 20}));
  stepSeconds(1);
  a->setEnabled(false);
  // Moved while disabled, and lifted 0.7 off the ground.
  a->transform().setPosition({10, 0.7f, 5});
  stepSeconds(0.5f);
  a->setEnabled(true);
  // Enabling joins the crowd at once, before any step. The height is put right by the next step,
  // which is why y is checked only after it.
  EXPECT_LT(flat(pos(a), {10, 0, 5}), 1e-3f) << "joins where the object is";
  w.step(kDt);
  // One frame of walking is allowed for: 3.5 / 60 is about 0.058.
  EXPECT_LT(flat(pos(a), {10, 0, 5}), a->speed * kDt + 1e-3f);
  EXPECT_FLOAT_EQ(pos(a).y, 0) << "back on the ground";
  ASSERT_GT(stepUntil([&] { return !a->hasPath(); }, 10), 0) << "keeps its destination";
  EXPECT_LE(flat(pos(a), {0, 0, 20}), 0.06f);
}

TEST_F(NavTest, ObjectMovedByCodeWhileEnabledIsAWarp) {
  NavAgent* a = spawn({0, 0, 0});
  w.step(kDt);
  ASSERT_TRUE(a->setDestination({0, 0, 20}));
  stepSeconds(1);
  // The agent is told nothing. The next step has to notice that the object is not where the agent
  // left it and take the new place over, keeping the destination.
  a->transform().setPosition({-10, 0, 10});
  w.step(kDt);
  EXPECT_LT(flat(pos(a), {-10, 0, 10}), a->speed * kDt + 1e-3f) << "not pulled back to the old spot";
  ASSERT_GT(stepUntil([&] { return !a->hasPath(); }, 10), 0);
  EXPECT_LE(flat(pos(a), {0, 0, 20}), 0.06f);

  EXPECT_TRUE(a->warp({20, 5, 30}));
  // A warp lands on the mesh, so the asked height of 5 becomes 0. A refused warp leaves the agent
  // where it was.
  EXPECT_EQ(pos(a), (Vec3{20, 0, 30}));
  EXPECT_FALSE(a->warp({900, 0, 900}));
  EXPECT_EQ(pos(a), (Vec3{20, 0, 30}));
}

TEST_F(NavTest, AgentSpawnedOffTheMeshIsSnappedOntoIt) {
  NavAgent* a = spawn({-31, 0, 10});  // just beyond the field's edge
  EXPECT_TRUE(a->isOnNavMesh());
  EXPECT_NEAR(pos(a).x, -30 + nav.settings().agentRadius, 0.3f);
  // Too far out to be snapped: it stays off the mesh and its object is left in place, but it is
  // tried again on later steps, as the end of the test shows.
  NavAgent* lost = spawn({400, 0, 400});
  w.step(kDt);
  EXPECT_FALSE(lost->isOnNavMesh());
  EXPECT_EQ(pos(lost), (Vec3{400, 0, 400}));
  lost->transform().setPosition({1, 0, 1});
  w.step(kDt);
  EXPECT_TRUE(lost->isOnNavMesh()) << "joins once its object is back over the field";
}

// ---------------------------------------------------------------- obstacles

struct ObstacleCase {
  const char* name;
  Box box;
  bool addMidWalk;
};

void PrintTo(const ObstacleCase& c, std::ostream* os) { *os << c.name; }

class ObstacleTest : public NavTest, public ::testing::WithParamInterface<ObstacleCase> {};

TEST_P(ObstacleTest, AgentWalksAroundAndArrives) {
  const ObstacleCase c = GetParam();
  NavAgent* a = spawn({0, 0, 0}, 5);
  w.step(kDt);
  if (!c.addMidWalk) {
    ASSERT_NE(nav.addBoxObstacle(c.box.center, c.box.half, c.box.yDeg), 0u);
    EXPECT_FALSE(nav.obstaclesUpToDate()) << "cut over the next frames";
    // Cuts all pending obstacles now, so that the path is planned round the box from the start.
    // The mid-walk case leaves the cutting to the steps and so tests a path that has to change.
    nav.flushObstacles();
  }
  ASSERT_TRUE(a->setDestination({0, 0, 20}));
  if (c.addMidWalk) {
    stepSeconds(0.4f);
    ASSERT_NE(Navigation::addBoxObstacle(c.box.center, c.box.half, c.box.yDeg), 0u);
  }
  float walked = 0;
  Vec3 last = pos(a);
  const float t = stepUntil([&] { return !a->hasPath(); }, 20,
                            [&] {
                              // Checked on every frame, since a walk through a corner could still
                              // end at the goal. The margin of 0.3 also keeps the agent's centre
                              // clear of the faces.
                              ASSERT_FALSE(c.box.contains(pos(a), 0.3f))
                                  << "inside the obstacle at " << pos(a).x << "," << pos(a).z;
                              walked += flat(pos(a), last);
                              last = pos(a);
                            });
  ASSERT_GT(t, 0) << "never arrived";
  EXPECT_LE(flat(pos(a), {0, 0, 20}), 0.06f);
  // The straight way is 20 long, so anything above 20.5 must have gone round.
  EXPECT_GT(walked, 20.5f) << "went round, not through";
}

// The quarter-turned box, half sizes 1 by 3 turned 90 degrees, covers the same ground as the plain
// wall of 3 by 1. The two diagonals mirror each other, so a turn taken with the wrong sign would
// put the cut where the box is not.
INSTANTIATE_TEST_SUITE_P(Boxes, ObstacleTest,
                         ::testing::Values(ObstacleCase{"wall", {{0, 0, 10}, {3, 1, 1}, 0}, false},
                                           ObstacleCase{"wallQuarterTurned", {{0, 0, 10}, {1, 1, 3}, 90}, false},
                                           ObstacleCase{"wallHalfTurned", {{1, 0, 10}, {3, 1, 1}, 180}, false},
                                           ObstacleCase{"diagonalWall", {{0, 0, 10}, {6, 1, 0.3f}, 45}, false},
                                           ObstacleCase{"otherDiagonal", {{0, 0, 10}, {6, 1, 0.3f}, -45}, false},
                                           ObstacleCase{"placedMidWalk", {{0, 0, 10}, {3, 1, 1}, 0}, true}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// The cut is the box widened by the agent radius, turned the engine's way about y.
TEST_F(NavTest, ObstacleCutsItsTurnedFootprint) {
  // The half sizes differ in x and z, so a cut that ignored the turn would fail the checks along
  // both axes.
  const Vec3 centre{5, 0, 20}, half{3, 1, 1};
  const float r = nav.settings().agentRadius;
  const float slack = 0.4f;  // cell size plus the mesh's edge simplification
  for (float deg : {0.0f, 30.0f, 90.0f, 135.0f, -60.0f}) {
    const NavObstacleId id = nav.addBoxObstacle(centre, half, deg);
    nav.flushObstacles();
    // Takes a point in the box's own axes to the field, with the same rotation the obstacle is
    // meant to use.
    auto world = [&](float lx, float lz) { return centre + Quat::angleAxis(deg, Vec3::up()) * Vec3{lx, 0, lz}; };
    for (float side : {-1.0f, 1.0f}) {
      // Along x, a point at 3 + r - 0.4 must be blocked and one at 3 + r + 0.4 free. The search
      // reach of 0.05 is kept tiny so that a blocked point cannot be answered with free ground
      // beside it.
      EXPECT_FALSE(nav.samplePosition(world(side * (half.x + r - slack), 0), 0.05f, nullptr)) << deg;
      EXPECT_FALSE(nav.samplePosition(world(0, side * (half.z + r - slack)), 0.05f, nullptr)) << deg;
      EXPECT_TRUE(nav.samplePosition(world(side * (half.x + r + slack), 0), 0.05f, nullptr)) << deg;
      EXPECT_TRUE(nav.samplePosition(world(0, side * (half.z + r + slack)), 0.05f, nullptr)) << deg;
    }
    nav.removeObstacle(id);
    nav.flushObstacles();
  }
}

TEST_F(NavTest, RemovedObstacleFreesTheWay) {
  const NavObstacleId id = nav.addBoxObstacle({0, 0, 10}, {3, 1, 1});
  nav.flushObstacles();
  EXPECT_FALSE(nav.samplePosition({0, 0, 10}, 0.5f, nullptr));
  EXPECT_TRUE(nav.removeObstacle(id));
  // An id works once. 0 is what a refused addBoxObstacle returns, so removing it is refused as
  // well.
  EXPECT_FALSE(nav.removeObstacle(id));
  EXPECT_FALSE(nav.removeObstacle(0));
  nav.flushObstacles();
  EXPECT_EQ(nav.obstacleCount(), 0u);
  Vec3 hit;
  ASSERT_TRUE(nav.samplePosition({0, 0, 10}, 0.5f, &hit));
  EXPECT_LT(flat(hit, {0, 0, 10}), 1e-3f);

  NavAgent* a = spawn({0, 0, 0}, 5);
  w.step(kDt);
  ASSERT_TRUE(a->setDestination({0, 0, 20}));
  // The largest distance from the straight line x 0. A cut left behind would show up here as a
  // detour.
  float maxSideways = 0;
  ASSERT_GT(
      stepUntil([&] { return !a->hasPath(); }, 10, [&] { maxSideways = std::max(maxSideways, std::fabs(pos(a).x)); }),
      0);
  EXPECT_LT(maxSideways, 0.05f) << "walks straight through where the box was";
}

// A unit sent to a building's centre stops at the building's side that faces it (close
// enough for a melee unit to reach: within 2.38), whatever its stopping distance.
TEST_F(NavTest, DestinationInsideAnObstacleEndsAtItsNearSide) {
  const Box building{{0, 0, 10}, {1, 1, 1}, 0};
  nav.addBoxObstacle(building.center, building.half, 0);
  nav.flushObstacles();
  struct Case {
    Vec3 from;
    float stoppingDistance;
  };
  // Front, back and a slanted approach, with and without a stopping distance. The stopping
  // distance counts from the point at the side, not from the centre the caller named.
  for (Case c : {Case{{0, 0, 0}, 0}, Case{{0, 0, 20}, 0}, Case{{0, 0, 0}, 1.4f}, Case{{-12, 0, 11}, 1.4f}}) {
    NavAgent* a = spawn(c.from, 4, c.stoppingDistance);
    w.step(kDt);
    ASSERT_TRUE(a->setDestination(building.center));
    float walked = 0;
    Vec3 last = pos(a);
    ASSERT_GT(stepUntil([&] { return !a->hasPath(); }, 15,
                        [&] {
                          walked += flat(pos(a), last);
                          last = pos(a);
                        }),
              0);
    const float reach = flat(pos(a), building.center);
    // Half the box, the mesh's margin round it and the agent's own radius, plus 0.1 of tolerance.
    EXPECT_LT(reach, 1 + nav.settings().agentRadius + a->radius + 0.1f)
        << "stands at the side, at " << pos(a).x << "," << pos(a).z;
    // Stopping at the near side makes the walk shorter than the way to the centre, which is 10 for
    // the first case. Going round would make it longer.
    EXPECT_LT(walked, flat(c.from, building.center)) << "did not walk round to the far side";
    w.destroy(a->gameObject());
    w.step(kDt);
  }
}

// Units re-send the same target every decision, and a target that did not move snaps
// where it did; the answer must still follow the mesh when an obstacle lands on the
// target, and the side of a building must still face the agent when it walked round.
TEST_F(NavTest, ReSentTargetsFollowTheMeshAndTheAgent) {
  NavAgent* a = spawn({0, 0, 0}, 4);
  w.step(kDt);
  const Vec3 target{0, 0, 12};
  ASSERT_TRUE(a->setDestination(target));
  stepSeconds(0.5f);
  // Sent again with nothing changed: the answer must be the same point.
  ASSERT_TRUE(a->setDestination(target));
  EXPECT_LT(flat(a->destination(), target), 1e-3f);
  nav.addBoxObstacle(target, {1, 1, 1}, 0);  // lands on the target
  nav.flushObstacles();
  // The very same target as before, but the mesh under it is gone. An answer kept from the earlier
  // calls would still point into the building.
  ASSERT_TRUE(a->setDestination(target));
  EXPECT_GT(flat(a->destination(), target), 1.0f) << "walks to where the mesh now ends";
  ASSERT_GT(stepUntil([&] { return !a->hasPath(); }, 10), 0);
  EXPECT_LT(pos(a).z, target.z - 1) << "stands at the near side";

  // Round to the far side: the same building target now ends there.
  ASSERT_TRUE(a->warp({0, 0, 24}));
  w.step(kDt);
  ASSERT_TRUE(a->setDestination(target));
  ASSERT_GT(stepUntil([&] { return !a->hasPath(); }, 10), 0);
  EXPECT_GT(pos(a).z, target.z + 1) << "stands at the side facing it";
}

// A remembered side lasts only while nothing it was worked out from changes: here the
// building's near side lies across a tile border, and the second building that covers it
// is cut into the next tile only, not the tile the target stands in.
TEST_F(NavTest, ARememberedSideFollowsABuildingCutIntoTheNextTile) {
  const float tile = static_cast<float>(nav.settings().tileCells) * nav.settings().cellSize;
  // The first tile border at or above z 6, counted in whole tiles from the field's lower edge;
  // min.y is compared with z here.
  const float border = nav.settings().min.y + tile * std::ceil((6 - nav.settings().min.y) / tile);
  // The positions below are chosen around this border. Other default settings would leave the test
  // passing without testing anything, so it stops here instead.
  ASSERT_FLOAT_EQ(border, 6);  // the default field's tiles meet at z 6
  const Vec3 target{0, 0, 5.8f};
  nav.addBoxObstacle({0, 0, 4.2f}, {3, 1, 1.7f}, 0);  // cut to z 6.4, just past the border
  nav.flushObstacles();
  NavAgent* a = spawn({0, 0, -10}, 4);
  w.step(kDt);
  ASSERT_TRUE(a->setDestination(target));
  // The target at 5.8 lies inside the cut, 0.6 from its edge at 6.4, which is on the other side of
  // the border from the target.
  EXPECT_LT(flat(a->destination(), {0, 0, 6.4f}), 0.3f);

  const Box next{{0, 0, 7.8f}, {1, 1, 1}, 0};  // cut from z 6.3 on
  nav.addBoxObstacle(next.center, next.half, 0);
  nav.flushObstacles();
  ASSERT_TRUE(a->setDestination(target));
  // The earlier answer near z 6.4 now lies in the second cut, which starts at 6.3, so the
  // destination has to be found anew. The margin is 0.1 smaller than the cut to allow for the
  // mesh's coarseness.
  EXPECT_FALSE(next.contains(a->destination(), nav.settings().agentRadius - 0.1f))
      << "walks into the new cut, at " << a->destination().x << "," << a->destination().z;
  EXPECT_GT(stepUntil([&] { return !a->hasPath(); }, 15), 0);
}

TEST_F(NavTest, WallAcrossTheWholeFieldEndsTheWalkAtTheWall) {
  // Wider than eight tiles: cut into pieces, and no gap between them.
  ASSERT_NE(nav.addBoxObstacle({10, 0, 10}, {45, 1, 0.5f}), 0u);
  nav.flushObstacles();
  // Samples lie 0.5 apart and each searches 0.4 to either side, so their ranges overlap and a gap
  // between two pieces cannot slip through.
  for (float x = -29; x <= 49; x += 0.5f) EXPECT_FALSE(nav.samplePosition({x, 0, 10}, 0.4f, nullptr)) << x;
  NavAgent* a = spawn({0, 0, 0}, 5);
  w.step(kDt);
  ASSERT_TRUE(a->setDestination({0, 0, 20}));
  // The goal is accepted although no way leads there: the agent walks as far as it can, and then
  // its path must end.
  ASSERT_GT(stepUntil([&] { return !a->hasPath(); }, 20, [&] { ASSERT_LT(pos(a).z, 9.5f); }), 0)
      << "an unreachable destination must not keep it walking";
  // Where the mesh stops in front of the wall. The agent may stand there or up to its own radius
  // further back.
  const float face = 10 - 0.5f - nav.settings().agentRadius;
  EXPECT_LE(pos(a).z, face + 0.05f);
  EXPECT_GE(pos(a).z, face - a->radius - 0.1f);
}

// A building placed where a unit stands pushes the unit out to the nearest free ground.
TEST_F(NavTest, ObstaclePlacedOnAStandingAgentPushesItOut) {
  for (float half : {1.0f, 3.0f}) {  // within and beyond the crowd's own recovery reach
    NavAgent* a = spawn({0, 0, 10});
    w.step(kDt);
    // Set 0.2 to the side of the agent, so that one face is nearer than the others.
    const Box box{{0.2f, 0, 10}, {half, 1, half}, 0};
    const NavObstacleId id = nav.addBoxObstacle(box.center, box.half, 0);
    nav.flushObstacles();
    stepSeconds(0.1f);
    EXPECT_TRUE(a->isOnNavMesh()) << half;
    EXPECT_FALSE(box.contains(pos(a), 0.3f)) << half << ": still inside at " << pos(a).x << "," << pos(a).z;
    // Being pushed out is not enough; the agent must still be able to plan and finish a walk from
    // its new place.
    ASSERT_TRUE(a->setDestination({0, 0, 25})) << half;
    EXPECT_GT(stepUntil([&] { return !a->hasPath(); }, 10), 0) << half;
    w.destroy(a->gameObject());
    // The obstacle goes as well, or the next size would be tested on ground that is already cut.
    nav.removeObstacle(id);
    nav.flushObstacles();
    w.step(kDt);
  }
}

TEST_F(NavTest, BadObstaclesAreRefused) {
  EXPECT_EQ(nav.addBoxObstacle({NAN, 0, 0}, {1, 1, 1}), 0u);
  EXPECT_EQ(nav.addBoxObstacle({0, 0, 0}, {1, INFINITY, 1}), 0u);
  EXPECT_EQ(nav.addBoxObstacle({0, 0, 0}, {1, 1, 1}, NAN), 0u);
  // A height is no reason for refusal: the box gets an id but leaves the ground at y 0 walkable.
  const NavObstacleId aloft = nav.addBoxObstacle({0, 50, 0}, {2, 1, 2});
  EXPECT_NE(aloft, 0u) << "accepted, but above the agents' heads";
  nav.flushObstacles();
  EXPECT_TRUE(nav.samplePosition({0, 0, 0}, 0.1f, nullptr));
}

class SmallPoolTest : public NavTest {
 protected:
  // Static because it supplies the base class's constructor argument, at a time when this object
  // does not exist yet.
  static NavFieldSettings small() {
    NavFieldSettings s;
    s.maxObstacles = 160;
    return s;
  }
  SmallPoolTest() : NavTest(small()) {}
};

// More requests than the tile cache takes per update, a full pool, and slots coming
// back after removal.
TEST_F(SmallPoolTest, ManyObstaclesAllLandAndThePoolRefillsAfterRemoval) {
  std::vector<NavObstacleId> ids;
  std::vector<Vec3> centres;
  for (int i = 0; i < 150; ++i) {
    // Fifteen columns 5 apart and ten rows 6 apart, x from -25 to 45 and z from -25 to 29. The
    // boxes are 2 wide and stay clear of each other.
    const Vec3 c{-25.0f + static_cast<float>(i % 15) * 5, 0, -25.0f + static_cast<float>(i / 15) * 6};
    const NavObstacleId id = nav.addBoxObstacle(c, {1, 1, 1});
    ASSERT_NE(id, 0u) << i;
    ids.push_back(id);
    centres.push_back(c);
  }
  int refused = 0;
  // 150 of the 160 places are taken, so of these twenty the first ten fit and ten are refused.
  for (int i = 0; i < 20; ++i)
    refused += nav.addBoxObstacle({45, 0, 75.0f - static_cast<float>(i)}, {0.2f, 1, 0.2f}) == 0;
  EXPECT_EQ(refused, 10) << "the pool holds 160 pieces";
  nav.flushObstacles();
  // The reach of 1.2 is longer than the box's half size of 1, so this also checks that the cut is
  // wider than the box.
  for (Vec3 c : centres) EXPECT_FALSE(nav.samplePosition(c, 1.2f, nullptr)) << c.x << "," << c.z;

  // The ten small boxes stay, so exactly 150 places come back, and the last loop needs every one
  // of them.
  for (NavObstacleId id : ids) nav.removeObstacle(id);
  nav.flushObstacles();
  for (Vec3 c : centres) EXPECT_TRUE(nav.samplePosition(c, 0.1f, nullptr)) << c.x << "," << c.z;
  for (int i = 0; i < 150; ++i) EXPECT_NE(nav.addBoxObstacle(centres[static_cast<size_t>(i)], {1, 1, 1}), 0u) << i;
}

TEST_F(NavTest, ObstacleRemovedBeforeItWasCutLeavesNoTrace) {
  const NavObstacleId id = nav.addBoxObstacle({0, 0, 10}, {3, 1, 1});
  // Removed before any step or flush, so the request to cut is still waiting when the removal
  // arrives.
  EXPECT_TRUE(nav.removeObstacle(id));
  nav.flushObstacles();
  EXPECT_TRUE(nav.samplePosition({0, 0, 10}, 0.1f, nullptr));
}

// ---------------------------------------------------------------- lifetime and capacity

TEST_F(NavTest, DestroyingAgentsMidWalkIsSafe) {
  std::vector<NavAgent*> agents;
  for (int i = 0; i < 4; ++i) agents.push_back(spawn({static_cast<float>(i) * 2, 0, 0}));
  w.step(kDt);
  for (NavAgent* a : agents) ASSERT_TRUE(a->setDestination(pos(a) + Vec3{0, 0, 20}));
  stepSeconds(1);
  w.destroy(agents[0]->gameObject());
  agents[1]->setDestination({5, 0, 5});  // same frame as another's destruction
  w.destroy(agents[1]);                  // the component alone
  // The agent can still be read here, because destruction takes effect with the next step. After
  // that step agents[1] must not be used, so its object is remembered now.
  GameObject* keeps = agents[1]->gameObject();
  w.step(kDt);
  // One agent went with its object and one by itself; both must have left the system's list and
  // the crowd.
  EXPECT_EQ(nav.agentCount(), 2u);
  EXPECT_EQ(nav.crowdAgentCount(), 2);
  const Vec3 left = keeps->transform.position();
  ASSERT_GT(stepUntil([&] { return !agents[2]->hasPath() && !agents[3]->hasPath(); }, 10), 0);
  EXPECT_EQ(keeps->transform.position(), left) << "an object without its agent stays put";
  // Left pending on purpose: the test ends with one agent waiting to be destroyed and another with
  // a fresh destination.
  w.destroy(agents[2]->gameObject());
  agents[3]->setDestination({10, 0, 30});
  // The world goes down with an agent walking.
}

TEST(NavInstallTest, AgentsEnabledBeforeInstallJoin) {
  // Does not use the fixture, which would install the navigation before the agent exists.
  World w;
  GameObject* o = w.createObject("unit");
  o->transform.setLocalPosition({3, 0, 3});
  auto* a = o->addComponent<NavAgent>();
  EXPECT_FALSE(a->isOnNavMesh());
  NavMeshSystem& nav = Navigation::install(w);
  EXPECT_EQ(&Navigation::install(w), &nav) << "installed once";
  EXPECT_TRUE(a->isOnNavMesh());
  EXPECT_TRUE(a->setDestination({3, 0, 8}));
}

TEST(NavInstallTest, UnusableSettingsAreRejected) {
  World w;
  // Starts from the default settings and spoils one value, so each rejection can be traced to that
  // value.
  auto bad = [](auto change) {
    NavFieldSettings s;
    change(s);
    return s;
  };
  EXPECT_THROW(Navigation::install(w, bad([](NavFieldSettings& s) { s.max = s.min; })), std::invalid_argument);
  EXPECT_THROW(Navigation::install(w, bad([](NavFieldSettings& s) { s.tileCells = 300; })), std::invalid_argument);
  EXPECT_THROW(Navigation::install(w, bad([](NavFieldSettings& s) { s.maxAgents = 0; })), std::invalid_argument);
  EXPECT_THROW(Navigation::install(w, bad([](NavFieldSettings& s) { s.cellSize = NAN; })), std::invalid_argument);
  // A failed installation leaves nothing behind, which is also why all four attempts can use the
  // same world.
  EXPECT_EQ(Navigation::system(), nullptr);
  EXPECT_EQ(Navigation::addBoxObstacle({0, 0, 0}, {1, 1, 1}), 0u) << "no navigation, no obstacle";
}

class TinyCrowdTest : public NavTest {
 protected:
  // Two places, so that the third agent spawned finds the crowd full.
  static NavFieldSettings tiny() {
    NavFieldSettings s;
    s.maxAgents = 2;
    return s;
  }
  TinyCrowdTest() : NavTest(tiny()) {}
};

TEST_F(TinyCrowdTest, AgentBeyondCapacityWaitsForRoom) {
  NavAgent* a = spawn({0, 0, 0});
  spawn({2, 0, 0});
  NavAgent* third = spawn({4, 0, 0});
  w.step(kDt);
  EXPECT_FALSE(third->isOnNavMesh());
  // Without a place in the crowd an agent takes no orders, so its destination must be set after it
  // has joined.
  EXPECT_FALSE(third->setDestination({4, 0, 10}));
  w.destroy(a->gameObject());
  // One step carries out the destruction, and a second gives the waiting agent the chance to take
  // the free place.
  w.step(kDt);
  w.step(kDt);
  EXPECT_TRUE(third->isOnNavMesh());
  ASSERT_TRUE(third->setDestination({4, 0, 10}));
  EXPECT_GT(stepUntil([&] { return !third->hasPath(); }, 10), 0);
}

// The crowd starts with room for 2048 and grows: every agent walks, and the ones it held
// keep their walks through the move to the larger crowd.
TEST_F(NavTest, TheCrowdGrowsWithItsAgentsAndAllOfThemWalk) {
  NavAgent* first = spawn({-20, 0, -20});
  w.step(kDt);
  // Sent on a long walk of 60 before the others arrive, so that it is under way when the crowd
  // grows.
  ASSERT_TRUE(first->setDestination({40, 0, -20}));
  std::vector<NavAgent*> agents;
  // 2100 agents in rows of seventy, one apart. With the first one that makes 2101, more than the
  // 2048 the crowd starts with.
  for (int i = 0; i < 2100; ++i)
    agents.push_back(spawn({-25 + static_cast<float>(i % 70), 0, 10 + static_cast<float>(i / 70)}));
  w.step(kDt);
  EXPECT_EQ(nav.crowdAgentCount(), 2101);
  EXPECT_TRUE(first->hasPath()) << "a walk survives the move to the larger crowd";
  for (NavAgent* a : agents) ASSERT_TRUE(a->setDestination(pos(a) + Vec3{0, 0, -5}));
  const Vec3 firstFrom = pos(first);
  std::vector<Vec3> from;
  for (NavAgent* a : agents) from.push_back(pos(a));
  // The crowd finds a few hundred paths a step.
  std::vector<bool> moved(agents.size());
  // Counts down the agents that have not yet moved 0.5. The flags in moved keep one agent from
  // being counted twice while it walks on.
  size_t still = agents.size();
  stepUntil([&] { return still == 0; }, 4,
            [&] {
              for (size_t i = 0; i < agents.size(); ++i)
                if (!moved[i] && flat(pos(agents[i]), from[i]) >= 0.5f) moved[i] = true, --still;
            });
  EXPECT_EQ(still, 0u);
  EXPECT_GT(stepUntil([&] { return flat(pos(first), firstFrom) > 2.0f; }, 2), 0) << "walks on";
}

TEST_F(NavTest, CopiesOfATemplateWalkOnTheirOwn) {
  GameObject* tpl = w.createTemplate("Prefabs/Unit");
  tpl->addComponent<NavAgent>()->speed = 5;
  GameObject* one = w.instantiate(*tpl, {0, 0, 0}, Quat::identity());
  GameObject* two = w.instantiate(*tpl, {10, 0, 0}, Quat::identity());
  auto* a = one->getComponent<NavAgent>();
  auto* b = two->getComponent<NavAgent>();
  // Two, not three: the template's own agent does not join the crowd.
  EXPECT_EQ(nav.crowdAgentCount(), 2);
  ASSERT_TRUE(a->setDestination({0, 0, 10}));
  // Opposite directions, so copies that shared a destination or a path could not both arrive.
  ASSERT_TRUE(b->setDestination({10, 0, -10}));
  ASSERT_GT(stepUntil([&] { return !a->hasPath() && !b->hasPath(); }, 10), 0);
  EXPECT_LE(flat(pos(a), {0, 0, 10}), 0.06f);
  EXPECT_LE(flat(pos(b), {10, 0, -10}), 0.06f);
}

TEST_F(NavTest, NonsenseParametersDoNotBreakTheCrowd) {
  NavAgent* a = spawn({0, 0, 0});
  // The speed counts as none until it is set to a real number below. radius and angularSpeed stay
  // nonsensical for the rest of the test, and the walk must still end at a finite position.
  a->speed = NAN;
  a->radius = -3;
  a->acceleration = INFINITY;
  a->angularSpeed = NAN;
  w.step(kDt);
  ASSERT_TRUE(a->setDestination({0, 0, 10}));
  stepSeconds(1);
  EXPECT_LT(flat(pos(a), {0, 0, 0}), 1e-3f) << "no speed, no walk";
  a->speed = 4;
  a->acceleration = 8;
  ASSERT_GT(stepUntil([&] { return !a->hasPath(); }, 10), 0);
  EXPECT_TRUE(std::isfinite(pos(a).x) && std::isfinite(pos(a).z));
}

// An agent turns to face its walk at most angularSpeed a second, upright or tilted to
// start with, and ends facing its way upright.
TEST_F(NavTest, AWalkingAgentTurnsToItsWayAtItsAngularSpeed) {
  for (const Quat start : {Quat::identity(), Quat::euler(10, 0, 0)}) {
    SCOPED_TRACE(start.x);
    NavAgent* a = spawn({0, 0, 0});
    a->transform().setRotation(start);
    a->angularSpeed = 90;
    w.step(kDt);
    ASSERT_TRUE(a->setDestination({20, 0, 0}));
    stepSeconds(0.5f);
    const float turned = Quat::angle(start, a->transform().rotation());
    EXPECT_GT(turned, 10.0f);
    // Half a second at 90 degrees a second is at most 45, with one degree of tolerance. For the
    // tilted start the angle includes the turn back to upright.
    EXPECT_LE(turned, 45.0f + 1.0f);
    stepSeconds(2);
    const Vec3 facing = a->transform().rotation() * Vec3::forward();
    // After 2.5 seconds the quarter turn is long done: the agent faces along x, and a y of 0 shows
    // that the tilt is gone.
    EXPECT_NEAR(facing.x, 1.0f, 2e-3f);
    EXPECT_NEAR(facing.y, 0.0f, 1e-3f);
    w.destroy(a->gameObject());
  }
}

}  // namespace

namespace {

TEST_F(NavTest, ObstacleComponentCarvesItsObjectAndFollowsIt) {
  GameObject* building = w.createObject("building");
  building->transform.setLocalPosition({5, 0, 20});
  building->transform.setLocalScale({2, 1, 2});
  building->addComponent<NavObstacle>();
  nav.flushObstacles();
  EXPECT_EQ(nav.obstacleCount(), 1u);
  EXPECT_FALSE(nav.samplePosition({5, 0, 20}, 0.05f, nullptr));

  // Moving the object is enough; the step notices it. The count must stay 1, so the old box is
  // given back and not left beside the new one.
  building->transform.setLocalPosition({15, 0, 20});
  w.step(kDt);
  nav.flushObstacles();
  EXPECT_EQ(nav.obstacleCount(), 1u);
  EXPECT_TRUE(nav.samplePosition({5, 0, 20}, 0.05f, nullptr)) << "the old place is free again";
  EXPECT_FALSE(nav.samplePosition({15, 0, 20}, 0.05f, nullptr));

  building->setActive(false);
  // Switching the object off or on changes the count at once, without a step. Destroying it,
  // below, takes effect with the next step.
  EXPECT_EQ(nav.obstacleCount(), 0u);
  building->setActive(true);
  EXPECT_EQ(nav.obstacleCount(), 1u);
  w.destroy(building);
  w.step(kDt);
  EXPECT_EQ(nav.obstacleCount(), 0u);
}

}  // namespace

// ---------------------------------------------------------------- large crowds

namespace {

// Crowds of more than four agents count as large here: the system steers them itself.
class LargeCrowdTest : public NavTest {
 protected:
  static NavFieldSettings largeFromFive() {
    NavFieldSettings s;
    // The limit is low so that five agents already bring in the other steering, which keeps these
    // tests quick.
    s.largeCrowd = 4;
    return s;
  }
  LargeCrowdTest() : NavTest(largeFromFive()) {}
  // Agents standing in a far corner, only to make the crowd large.
  std::vector<NavAgent*> bystanders(int n) {
    std::vector<NavAgent*> out;
    // They get no destination and stand at z 78, far from the walks below, so they count without
    // getting in the way.
    for (int i = 0; i < n; ++i) out.push_back(spawn({-28.0f + static_cast<float>(i) * 1.5f, 0, 78}));
    return out;
  }
};

// The wall stands before the walk starts, or is placed while they walk (its tiles are
// rebuilt under them).
TEST_F(LargeCrowdTest, WalksAroundAnObstacleToItsDestination) {
  const Box wall{{0, 0, 10}, {8, 1, 1}, 20};
  for (bool midWalk : {false, true}) {
    NavObstacleId id = 0;
    if (!midWalk) {
      id = nav.addBoxObstacle(wall.center, wall.half, wall.yDeg);
      nav.flushObstacles();
    }
    std::vector<NavAgent*> agents;
    // Spread over x from -5 to 5, while the turned wall reaches about 7.5 to either side, so none
    // of the six has a free straight way.
    for (int i = 0; i < 6; ++i) agents.push_back(spawn({-5.0f + static_cast<float>(i) * 2, 0, 0}, 5));
    w.step(kDt);
    // Makes sure that the steering under test is the one in use; otherwise the checks could pass
    // on the Detour crowd.
    ASSERT_TRUE(nav.steersLargeCrowd());
    for (NavAgent* a : agents) ASSERT_TRUE(a->setDestination(pos(a) + Vec3{0, 0, 20}));
    if (midWalk) {
      stepSeconds(0.4f);
      id = nav.addBoxObstacle(wall.center, wall.half, wall.yDeg);
    }
    std::vector<float> walked(agents.size(), 0);
    std::vector<Vec3> last;
    for (NavAgent* a : agents) last.push_back(pos(a));
    const float t = stepUntil(
        [&] { return std::none_of(agents.begin(), agents.end(), [](NavAgent* a) { return a->hasPath(); }); }, 30,
        [&] {
          for (size_t i = 0; i < agents.size(); ++i) {
            const Vec3 p = pos(agents[i]);
            ASSERT_FALSE(wall.contains(p, 0.3f)) << i << " inside the obstacle at " << p.x << "," << p.z;
            walked[i] += flat(p, last[i]);
            last[i] = p;
          }
        });
    ASSERT_GT(t, 0) << "not all arrived " << midWalk;
    for (size_t i = 0; i < agents.size(); ++i) {
      // Compared with the destination the agent reports, which is the point on the mesh it was
      // really sent to.
      EXPECT_LE(flat(pos(agents[i]), agents[i]->destination()), 0.06f) << i << " " << midWalk;
      EXPECT_EQ(agents[i]->remainingDistance(), 0) << i;
      EXPECT_GT(walked[i], 20.5f) << i << " went round, not through " << midWalk;
      w.destroy(agents[i]->gameObject());
    }
    // The second pass needs open ground at its start, since there the wall must first appear
    // during the walk.
    nav.removeObstacle(id);
    nav.flushObstacles();
    w.step(kDt);
  }
}

// Many agents sent to one point by the field's edge gather round it without piling up,
// and none is pushed off the field.
TEST_F(LargeCrowdTest, AgentsSentToOnePointStayApartAndOnTheField) {
  std::vector<NavAgent*> agents;
  // A block of eight by five, 1.5 apart. The farthest starts about 30.7 from the point, 8.8
  // seconds at the default 3.5, so ten seconds are enough to arrive and crowd together.
  for (int i = 0; i < 40; ++i)
    agents.push_back(spawn({20.0f + static_cast<float>(i % 8) * 1.5f, 0, -10.0f + static_cast<float>(i / 8) * 1.5f}));
  w.step(kDt);
  const Vec3 point{49, 0, 0};
  for (NavAgent* a : agents) ASSERT_TRUE(a->setDestination(point));
  const float edge = 50 - nav.settings().agentRadius;
  stepSeconds(10);
  float closest = 1e9f, farthest = 0;
  for (size_t i = 0; i < agents.size(); ++i) {
    const Vec3 p = pos(agents[i]);
    EXPECT_LE(p.x, edge + 0.05f) << i << " off the field";
    farthest = std::max(farthest, flat(p, point));
    // Starting at i + 1 looks at each pair once and never at an agent with itself.
    for (size_t j = i + 1; j < agents.size(); ++j) closest = std::min(closest, flat(p, pos(agents[j])));
  }
  // (The Detour crowd lets this crowd squeeze to a third of touching; the own steering
  // keeps them within a quarter of it.)
  const float touching = 2 * agents[0]->radius;
  // The agents' centres may come closer than two radii, but not closer than 0.7 of that.
  EXPECT_GT(closest, 0.7f * touching) << "agents pile into each other";
  EXPECT_LT(farthest, 7.0f) << "they gather round the point";
}

// Agents of a large crowd sent to a building's centre walk to the side facing them;
// agents coming from about the same way share one point, and the points follow the
// building when it is cut anew (a tower turning).
TEST_F(LargeCrowdTest, BuildingSidesFaceTheAgentsAndFollowANewCut) {
  const Vec3 centre{0, 0, 20};
  const float r = nav.settings().agentRadius;
  std::vector<NavAgent*> agents;
  // The first two start 0.3 apart and must get the same point. The others come from the right,
  // from behind at an angle, and from straight behind.
  for (const Vec3 from : {Vec3{0, 0, 8}, Vec3{0.3f, 0, 8}, Vec3{12, 0, 20}, Vec3{-9, 0, 29}, Vec3{0, 0, 33}})
    agents.push_back(spawn(from));
  w.step(kDt);
  ASSERT_TRUE(nav.steersLargeCrowd());
  for (float yDeg : {0.0f, 35.0f}) {
    const Box building{centre, {1.5f, 1, 1}, yDeg};
    const NavObstacleId id = nav.addBoxObstacle(building.center, building.half, yDeg);
    nav.flushObstacles();
    for (NavAgent* a : agents) {
      ASSERT_TRUE(a->setDestination(centre));
      const Vec3 d = a->destination(), from = pos(a);
      // The destination has to lie in a narrow ring round the box, between r - 0.15 and r + 0.3
      // from its faces: outside the cut, yet right at the building.
      EXPECT_FALSE(building.contains(d, r - 0.15f)) << yDeg << " inside the cut at " << d.x << "," << d.z;
      EXPECT_TRUE(building.contains(d, r + 0.3f)) << yDeg << " not at the building, at " << d.x << "," << d.z;
      // A positive product means that the destination and the agent lie on the same side of the
      // centre.
      EXPECT_GT((d.x - centre.x) * (from.x - centre.x) + (d.z - centre.z) * (from.z - centre.z), 0)
          << yDeg << " the side away from " << from.x << "," << from.z;
    }
    EXPECT_LT(flat(agents[0]->destination(), agents[1]->destination()), 1e-4f) << yDeg;
    // No flush here: the one in the next round handles this removal together with the new, turned
    // box. A point kept from the first angle would then fail the ring check.
    nav.removeObstacle(id);
  }
}

TEST_F(LargeCrowdTest, ArrivesWithinItsStoppingDistanceAndStays) {
  // Four bystanders and the walker make five, just above the limit. The callback checks this after
  // the step in which the walker has joined.
  bystanders(4);
  for (float sd : {0.0f, 1.4f, 4.2f}) expectStopsShortAndStays(sd, [&] { ASSERT_TRUE(nav.steersLargeCrowd()); });
}

TEST_F(LargeCrowdTest, StoppedAndWarpedAgentsKeepTheirWalk) {
  bystanders(4);
  NavAgent* a = spawn({0, 0, 0}, 4);
  w.step(kDt);
  ASSERT_TRUE(a->setDestination({0, 0, 20}));
  stepSeconds(1);
  a->isStopped = true;
  stepSeconds(1);
  EXPECT_LT(a->velocity().magnitude(), 0.05f);
  EXPECT_TRUE(a->hasPath());
  a->isStopped = false;
  // Moves the agent off its old path while it is still at rest, so the way to the kept destination
  // has to be found again from the new place.
  ASSERT_TRUE(a->warp({5, 0, 10}));
  ASSERT_GT(stepUntil([&] { return !a->hasPath(); }, 10), 0);
  EXPECT_LE(flat(pos(a), {0, 0, 20}), 0.06f);
}

// What code asks of an agent between steps (a new speed, the distance left, the end of
// its walk) reaches the large crowd's steering at once.
TEST_F(LargeCrowdTest, ChangesBetweenStepsReachItsWalk) {
  bystanders(4);
  NavAgent* a = spawn({0, 0, -20}, 2);
  w.step(kDt);
  ASSERT_TRUE(nav.steersLargeCrowd());
  ASSERT_TRUE(a->setDestination({0, 0, 70}));
  stepSeconds(1);
  EXPECT_NEAR(speedOverOneSecond(a), 2, 0.15f);
  // On open ground the path is one straight line, so the way left must equal the distance measured
  // on the ground.
  EXPECT_NEAR(a->remainingDistance(), flat(pos(a), {0, 0, 70}), 0.1f) << "a straight way";
  a->speed = 6;
  stepSeconds(1);
  EXPECT_NEAR(speedOverOneSecond(a), 6, 0.3f);
  // The reported velocity has to agree with the distance really covered, which was measured just
  // before.
  EXPECT_NEAR(a->velocity().magnitude(), 6, 0.3f);

  // Unlike isStopped this drops the destination, so the agent rests until it is sent again. It
  // still has to brake from speed 6, hence the second before the check.
  a->resetPath();
  stepSeconds(1);
  EXPECT_FALSE(a->hasPath());
  EXPECT_LT(a->velocity().magnitude(), 0.05f) << "braked to a halt";
  const Vec3 held = pos(a);
  stepSeconds(0.5f);
  EXPECT_LT(flat(pos(a), held), 0.01f);
  ASSERT_TRUE(a->setDestination({0, 0, 60}));
  stepSeconds(1);
  EXPECT_GT(flat(pos(a), held), 3.0f) << "and walks again when sent";
}

// A crowd growing past the line and shrinking back switches steering, with a margin so
// that it does not flip at the line; a walk goes on through both switches.
TEST_F(LargeCrowdTest, SwitchingSteeringKeepsTheWalk) {
  const Box block{{0, 0, 20}, {4, 1, 1}, 0};
  nav.addBoxObstacle(block.center, block.half, 0);
  nav.flushObstacles();
  NavAgent* walker = spawn({0, 0, -10}, 3);
  // Three bystanders and the walker are four, which is not more than largeCrowd, so the Detour
  // crowd steers at first.
  std::vector<NavAgent*> others = bystanders(3);
  w.step(kDt);
  EXPECT_FALSE(nav.steersLargeCrowd()) << "four agents";
  ASSERT_TRUE(walker->setDestination({0, 0, 40}));
  // Walks on for the given time and tells whether the walker kept its path and at least 80 percent
  // of its speed of 3: more than 2.4 in one second. It also checks on each frame that the walker
  // stays clear of the block.
  auto walks = [&](float seconds) {
    const Vec3 from = pos(walker);
    stepUntil([] { return false; }, seconds, [&] { ASSERT_FALSE(block.contains(pos(walker), 0.3f)); });
    return walker->hasPath() && flat(pos(walker), from) > 0.8f * 3 * seconds;
  };
  EXPECT_TRUE(walks(1));
  others.push_back(spawn({10, 0, 78}));
  w.step(kDt);
  EXPECT_TRUE(nav.steersLargeCrowd()) << "five agents";
  EXPECT_TRUE(walks(2));
  w.destroy(others.back()->gameObject());
  others.pop_back();
  // Two steps, so that the destruction is carried out and the system has a full step with the
  // smaller crowd before it is asked.
  w.step(kDt);
  w.step(kDt);
  // The number of agents that did not count as large at the start does now, because the way back
  // needs a smaller crowd than the way up.
  EXPECT_TRUE(nav.steersLargeCrowd()) << "four again: still large";
  EXPECT_TRUE(walks(1));
  w.destroy(others.back()->gameObject());
  others.pop_back();
  w.step(kDt);
  w.step(kDt);
  EXPECT_FALSE(nav.steersLargeCrowd()) << "three: back to the Detour crowd";
  ASSERT_GT(stepUntil([&] { return !walker->hasPath(); }, 20, [&] { ASSERT_FALSE(block.contains(pos(walker), 0.3f)); }),
            0);
  // The Detour crowd slows down towards the end and may stall a few centimetres short.
  EXPECT_LE(flat(pos(walker), {0, 0, 40}), 0.1f);
}

// The same agents with the same orders walk the same way, to the last bit.
TEST(LargeCrowdDeterminismTest, TheSameOrdersGiveTheSameWalk) {
  // Builds its own world each time, so the two runs have nothing in common but the orders.
  auto walk = [] {
    World w;
    NavFieldSettings s;
    s.largeCrowd = 4;
    NavMeshSystem& nav = Navigation::install(w, s);
    for (int i = 0; i < 6; ++i) nav.addBoxObstacle({static_cast<float>(i * 6 - 15), 0, 15}, {1.5f, 1, 1.5f});
    nav.flushObstacles();
    std::vector<NavAgent*> agents;
    for (int i = 0; i < 60; ++i) {
      GameObject* o = w.createObject("unit");
      o->transform.setLocalPosition({-15.0f + static_cast<float>(i % 12) * 1.2f, 0, static_cast<float>(i / 12) * 1.2f});
      agents.push_back(o->addComponent<NavAgent>());
    }
    w.step(kDt);
    // Sixty agents share five goals, at x -8, -4, 0, 4 and 8, so they meet and have to make way
    // for each other, where a dependence on order would show.
    for (size_t i = 0; i < agents.size(); ++i) agents[i]->setDestination({static_cast<float>(i % 5) * 4 - 8, 0, 30});
    std::vector<Vec3> track;
    for (int f = 0; f < 240; ++f) {
      w.step(kDt);
      // An agent leaving halfway makes the crowd close a gap, which has to happen the same way in
      // both runs.
      if (f == 120) {
        w.destroy(agents[7]->gameObject());
        // The loop below would otherwise read an agent that the next step destroys.
        agents[7] = nullptr;
      }
      // Samples six frames, 0 to 200: three with sixty agents and three with fifty-nine, 357
      // positions in all.
      if (f % 40 == 0)
        for (NavAgent* a : agents)
          if (a) track.push_back(a->transform().position());
    }
    return track;
  };
  const std::vector<Vec3> first = walk(), second = walk();
  ASSERT_EQ(first.size(), second.size());
  // Compared without tolerance, since even a difference in the last bit would grow over a longer
  // walk.
  for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], second[i]) << i;
}

}  // namespace
