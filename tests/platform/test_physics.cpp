// Contracts of the physics layer that the game's placement, targeting and projectile
// rules rely on: queries, trigger and contact events, bodies, and touch on colliders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/Camera.h"
#include "platform/Input.h"
#include "platform/Physics.h"
#include "platform/World.h"

namespace {

// Small scenes are built from named boxes, spheres and capsules, stepped where time must pass, and
// then checked through queries, transforms or the text lines an event recorder has kept. One
// fixture owns a fresh world with physics installed in it and offers the helpers that build
// objects. The touch fixture extends it with a camera and simulated presses. Gravity, the trigger
// default and the ignored layer pairs are global, so the fixture resets the settings around each
// test and the tests can change them freely. Events arrive during a step, while queries answer at
// once, so several tests query straight after a move on purpose.
constexpr float kFrame = 1.0f / 60;

// Records the physics and touch events its object receives.
class EventLog : public Component {
 public:
  KESTRUNE_COMPONENT(EventLog)
  std::vector<std::string> log;
  std::vector<std::string>* sink = nullptr;  // a copy that outlives the component
  // Kept beside the text so that tests can check point, normal and velocity. The entries hold
  // pointers into the world, so read them only while the objects they name still exist.
  std::vector<Collision> contacts;
  void onTriggerEnter(Collider& other) override { note("enter " + other.gameObject()->name); }
  void onTriggerExit(Collider& other) override { note("exit " + other.gameObject()->name); }
  void onCollisionEnter(const Collision& c) override {
    note("contact " + c.gameObject->name);
    contacts.push_back(c);
  }
  void onMouseDown() override { note("down"); }
  void onMouseUp() override { note("up"); }

 private:
  void note(std::string s) {
    // The sink gets its copy first, because the next statement moves the string away.
    if (sink) sink->push_back(s);
    log.push_back(std::move(s));
  }
};

class PhysicsTest : public ::testing::Test {
 protected:
  // Member initialisers run before this body, so the world exists and physics is installed in it
  // by the time the settings are reset.
  PhysicsTest() { Physics::resetSettings(); }
  ~PhysicsTest() override { Physics::resetSettings(); }

  // The size is given in full edge lengths: a box at z 5 with size 2 spans z 4 to 6. Without a
  // body added later the box is static. The world owns the object, and the returned pointer is
  // only borrowed.
  GameObject* box(const std::string& name, Vec3 pos, Vec3 size = {1, 1, 1}, bool trigger = false) {
    GameObject* o = world.createObject(name);
    o->transform.setLocalPosition(pos);
    auto* c = o->addComponent<BoxCollider>();
    c->size = size;
    c->isTrigger = trigger;
    return o;
  }
  GameObject* sphere(const std::string& name, Vec3 pos, float radius, bool trigger = false) {
    GameObject* o = world.createObject(name);
    o->transform.setLocalPosition(pos);
    auto* c = o->addComponent<SphereCollider>();
    c->radius = radius;
    c->isTrigger = trigger;
    return o;
  }
  // Adds only the body, so its shape comes from the colliders on the object and its children. A
  // body made with kinematic false falls unless the test also turns useGravity off.
  static Rigidbody* body(GameObject* o, bool kinematic) {
    auto* rb = o->addComponent<Rigidbody>();
    rb->isKinematic = kinematic;
    return rb;
  }
  // Sorts, so that callers compare which colliders were found and not in which order. Entries must
  // not be null, since every pointer is followed.
  static std::vector<std::string> names(const std::vector<Collider*>& cs) {
    std::vector<std::string> out;
    for (Collider* c : cs) out.push_back(c->gameObject()->name);
    std::sort(out.begin(), out.end());
    return out;
  }

  // Must stay declared before physics: members are initialised in this order, and the installation
  // needs a finished world.
  World world;
  PhysicsSystem& physics = Physics::install(world);
};

// ---------------------------------------------------------------- raycast

TEST_F(PhysicsTest, RaycastHitsTheNearestColliderWithPointNormalAndDistance) {
  // The farther box is created first, so returning the first collider made would fail. The near
  // box has edge 2, which puts its front face at 5 - 1 = 4, the distance expected below.
  box("far", {0, 0, 10});
  box("near", {0, 0, 5}, {2, 2, 2});
  RaycastHit hit;
  ASSERT_TRUE(Physics::raycast({{0, 0, 0}, {0, 0, 1}}, 100, hit));
  EXPECT_EQ(hit.gameObject()->name, "near");
  EXPECT_NEAR(hit.distance, 4.0f, 1e-4f);
  EXPECT_NEAR(hit.point.z, 4.0f, 1e-4f);
  EXPECT_NEAR(hit.normal.z, -1.0f, 1e-4f);
  // The face lies at 4.0, so a limit of 3.9 ends just short of it.
  EXPECT_FALSE(Physics::raycast({{0, 0, 0}, {0, 0, 1}}, 3.9f, hit)) << "beyond maxDistance";
  EXPECT_FALSE(Physics::raycast({{0, 0, 0}, {0, 0, -1}}, 100, hit)) << "behind the origin";
}

TEST_F(PhysicsTest, RaycastRespectsLayerMaskAndTriggerFlag) {
  // Along the ray stand the trigger at z 3, this box on layer 3 at z 5 and the plane on layer 10
  // at z 10. Each query below removes nearer candidates by flag or by mask.
  GameObject* nearBox = box("near", {0, 0, 5});
  nearBox->layer = 3;
  box("trigger", {0, 0, 3}, {1, 1, 1}, true);
  GameObject* ground = box("Plane", {0, 0, 10});
  ground->layer = 10;
  RaycastHit hit;
  Ray ray{{0, 0, 0}, {0, 0, 1}};
  ASSERT_TRUE(Physics::raycast(ray, 100, hit));
  EXPECT_EQ(hit.gameObject()->name, "trigger") << "queries include triggers unless asked";
  ASSERT_TRUE(Physics::raycast(ray, 100, hit, Physics::kAllLayers, QueryTriggers::Ignore));
  EXPECT_EQ(hit.gameObject()->name, "near");
  // The mask has one bit per layer, so 1 << 10 admits layer 10 alone and the ray passes the two
  // nearer boxes. The plane's front face is at 10 - 0.5 = 9.5.
  ASSERT_TRUE(Physics::raycast(ray, 100000, hit, 1 << 10));
  EXPECT_EQ(hit.gameObject()->name, "Plane");
  EXPECT_NEAR(hit.distance, 9.5f, 1e-3f);
  // This call passes no trigger choice of its own, so the global flag decides. The fixture's
  // destructor puts the flag back for the next test.
  Physics::queriesHitTriggers = false;
  ASSERT_TRUE(Physics::raycast(ray, 100, hit));
  EXPECT_EQ(hit.gameObject()->name, "near") << "the global setting decides by default";
}

TEST_F(PhysicsTest, RaycastIsExactForEachShape) {
  struct Case {
    const char* what;
    Ray ray;
    float distance;
    Vec3 normal;
  };
  // A unit sphere at z 10, a capsule lying along x at z 20, a box turned 45 degrees at z 30.
  sphere("sphere", {0, 0, 10}, 1);
  GameObject* cap = world.createObject("capsule");
  cap->transform.setLocalPosition({0, 0, 20});
  auto* cc = cap->addComponent<CapsuleCollider>();
  cc->radius = 0.5f;
  // The height includes both round caps, so the capsule spans x -2 to 2 and a ray starting at x -4
  // meets the cap after 2. Across its axis it is 0.5 thick, so from z 15 the surface at 19.5 is
  // 4.5 away.
  cc->height = 4;
  cc->direction = 0;
  GameObject* turned = box("turned", {0, 0, 30}, {2, 2, 2});
  turned->transform.setLocalRotation(Quat::euler(0, 45, 0));
  // Half the diagonal of the turned box's 2 by 2 section. Its nearest edge is at z 30 - 1.414, and
  // on a face at 45 degrees a shift of 0.3 in x moves the hit 0.3 deeper. From z 25 that gives 5 -
  // 1.414 + 0.3 = 3.886.
  const float s2 = std::sqrt(2.0f);
  // For the side hit on the unit sphere, an offset of 0.6 leaves a depth of sqrt(1 - 0.36) = 0.8.
  // The surface is therefore at z 9.2, and the normal is (0.6, 0, -0.8).
  const Case cases[] = {
      {"sphere front", {{0, 0, 0}, {0, 0, 1}}, 9, {0, 0, -1}},
      {"sphere side", {{0.6f, 0, 0}, {0, 0, 1}}, 10 - 0.8f, {0.6f, 0, -0.8f}},
      {"capsule body", {{1, 0, 15}, {0, 0, 1}}, 4.5f, {0, 0, -1}},
      {"capsule cap", {{-4, 0, 20}, {1, 0, 0}}, 2, {-1, 0, 0}},
      {"turned box face", {{0.3f, 0, 25}, {0, 0, 1}}, 5 - s2 + 0.3f, {1 / s2, 0, -1 / s2}},
  };
  for (const Case& c : cases) {
    RaycastHit hit;
    ASSERT_TRUE(Physics::raycast(c.ray, 100, hit)) << c.what;
    EXPECT_NEAR(hit.distance, c.distance, 1e-3f) << c.what;
    // The absolute value lets a normal and its opposite pass alike, so this compares only the line
    // the normal lies on. The sign is covered by the first raycast test.
    EXPECT_NEAR(std::fabs(dot(hit.normal, c.normal.normalized())), 1.0f, 1e-3f) << c.what;
  }
  RaycastHit hit;
  // The ray runs 1.27 from the sphere's axis, outside radius 1 but within the box that bounds it.
  // The limit of 11 ends the ray at the far side of the sphere, well before the capsule at z 20.
  EXPECT_FALSE(Physics::raycast({{0.9f, 0.9f, 0}, {0, 0, 1}}, 11, hit))
      << "inside the sphere's box, outside the sphere";
  // The ray starts at the sphere's centre and its limit reaches z 11.5, past the surface at z 11,
  // so leaving a shape is not reported as a hit either.
  EXPECT_FALSE(Physics::raycast({{0, 0, 10}, {0, 0, 1}}, 1.5f, hit)) << "a ray starting inside a collider misses it";
}

TEST_F(PhysicsTest, RaycastWithoutEndStaysPrecise) {
  // Centred at y -0.5 and 1 thick, so the top face lies exactly at y 0.
  box("Plane", {5, -0.5f, 5}, {100, 1, 100})->layer = 10;
  RaycastHit hit;
  // For each unit it drops, the ray moves 0.3 along x, and normalizing keeps that ratio. From
  // height 12 it meets the ground at x 3.6.
  Vec3 dir = Vec3{0.3f, -1, 0.4f}.normalized();
  ASSERT_TRUE(Physics::raycast({{0, 12, -5}, dir}, std::numeric_limits<float>::infinity(), hit, 1 << 10));
  EXPECT_NEAR(hit.point.y, 0.0f, 1e-4f);
  EXPECT_NEAR(hit.point.x, 12 * 0.3f, 1e-3f);
}

TEST_F(PhysicsTest, QueriesSeeCollidersMovedOrCreatedThisFrame) {
  GameObject* b = box("b", {0, 0, 5});
  world.step(kFrame);
  // No step follows this move. The ray below would still hit b at z 5 if queries used the places
  // known at the last step.
  b->transform.setLocalPosition({0, 0, 50});
  box("new", {0, 0, 20});
  RaycastHit hit;
  ASSERT_TRUE(Physics::raycast({{0, 0, 0}, {0, 0, 1}}, 100, hit));
  EXPECT_EQ(hit.gameObject()->name, "new");
  EXPECT_TRUE(Physics::overlapSphere({0, 0, 5}, 1).empty());
  b->transform.setLocalScale({1, 1, 40});  // now reaches from z 30 to 70
  EXPECT_EQ(names(Physics::overlapSphere({0, 0, 31}, 0.5f)), std::vector<std::string>{"b"});
}

// Covers the three ways out of the queries: an inactive object, a disabled collider and a
// destroyed object. No step runs anywhere in this test, so each change has to take effect by the
// next query.
TEST_F(PhysicsTest, InactiveOrDisabledCollidersAreNotThere) {
  GameObject* a = box("a", {0, 0, 5});
  GameObject* b = box("b", {0, 0, 8});
  a->setActive(false);
  b->getComponent<BoxCollider>()->setEnabled(false);
  RaycastHit hit;
  EXPECT_FALSE(Physics::raycast({{0, 0, 0}, {0, 0, 1}}, 100, hit));
  a->setActive(true);
  ASSERT_TRUE(Physics::raycast({{0, 0, 0}, {0, 0, 1}}, 100, hit));
  EXPECT_EQ(hit.gameObject()->name, "a");
  // b is still disabled here, so an empty result shows that a itself has gone.
  world.destroy(a);
  EXPECT_FALSE(Physics::raycast({{0, 0, 0}, {0, 0, 1}}, 100, hit)) << "a destroyed object is gone at once";
  b->getComponent<BoxCollider>()->setEnabled(true);
  ASSERT_TRUE(Physics::raycast({{0, 0, 0}, {0, 0, 1}}, 100, hit));
  EXPECT_EQ(hit.gameObject()->name, "b");
}

// ---------------------------------------------------------------- overlaps

TEST_F(PhysicsTest, OverlapBoxFindsOverlappingShapesOnly) {
  box("overlapping", {1.4f, 0, 0});
  box("neighbour", {2, 0, 0});  // shares a face with the unturned query box
  box("distant", {5, 0, 0});
  sphere("cornerSphere", {1.35f, 1.35f, 0}, 0.25f);  // within the turned box's bounds, not its shape
  // The second argument holds half extents, so this box reaches 1.5 from its centre along each
  // axis. The neighbour spans x 1.5 to 2.5 and only touches it.
  EXPECT_EQ(names(Physics::overlapBox({0, 0, 0}, {1.5f, 1.5f, 1.5f})),
            (std::vector<std::string>{"cornerSphere", "overlapping"}))
      << "touching faces do not overlap";
  // Turned by 45 degrees, the box's corner reaches x 2.12 and enters the neighbour. The sphere's
  // centre is now 1.91 from the middle along the face's normal, which is 0.41 outside the face and
  // more than its radius of 0.25.
  EXPECT_EQ(names(Physics::overlapBox({0, 0, 0}, {1.5f, 1.5f, 1.5f}, Quat::euler(0, 0, 45))),
            (std::vector<std::string>{"neighbour", "overlapping"}));
}

TEST_F(PhysicsTest, OverlapSphereFiltersByLayerAndTriggers) {
  box("solid", {1, 0, 0});
  box("trigger", {-1, 0, 0}, {1, 1, 1}, true);
  box("other layer", {0, 1, 0})->layer = 5;
  box("far", {0, 0, 3});
  EXPECT_EQ(names(Physics::overlapSphere({0, 0, 0}, 1)), (std::vector<std::string>{"other layer", "solid", "trigger"}));
  // The inverted mask admits every layer but 5, and Ignore drops the trigger, so each filter
  // removes one of the three found above.
  EXPECT_EQ(names(Physics::overlapSphere({0, 0, 0}, 1, ~(1 << 5), QueryTriggers::Ignore)),
            std::vector<std::string>{"solid"});
  // Starts with two null entries: if the query appended to them, names would follow a null pointer
  // and the size would not match the returned count.
  std::vector<Collider*> out{nullptr, nullptr};
  EXPECT_EQ(Physics::overlapSphere({0, 0, 3}, 0.6f, out), 1u);
  EXPECT_EQ(names(out), std::vector<std::string>{"far"}) << "the caller's vector is cleared";
}

TEST_F(PhysicsTest, OverlapReportsEachPartOfABodyOnce) {
  GameObject* unit = world.createObject("unit");
  // The body is added before any collider, so the object's own box and the child's sphere must
  // both join a body that already exists.
  body(unit, false)->useGravity = false;
  unit->addComponent<BoxCollider>();
  GameObject* arm = world.createObject("arm", unit);
  arm->transform.setLocalPosition({3, 0, 0});
  arm->addComponent<SphereCollider>()->radius = 0.5f;
  world.step(kFrame);
  EXPECT_EQ(names(Physics::overlapSphere({3, 0, 0}, 0.2f)), std::vector<std::string>{"arm"});
  // Half extents of 2 around x 1.5 span -0.5 to 3.5 and reach both parts. They share one body, yet
  // each collider is listed under its own object.
  EXPECT_EQ(names(Physics::overlapBox({1.5f, 0, 0}, {2, 0.2f, 0.2f})), (std::vector<std::string>{"arm", "unit"}));
  RaycastHit hit;
  ASSERT_TRUE(Physics::raycast({{3, 5, 0}, {0, -1, 0}}, 10, hit));
  EXPECT_EQ(hit.gameObject()->name, "arm");
  // The hit names the child that was struck, while its body is found on the parent.
  EXPECT_EQ(hit.rigidbody(), unit->getComponent<Rigidbody>());
}

// ---------------------------------------------------------------- triggers

TEST_F(PhysicsTest, TriggerEnterOnceExitOnLeaving) {
  GameObject* wall = box("wall", {0, 0, 5}, {2, 2, 2});
  auto* wallLog = wall->addComponent<EventLog>();
  GameObject* probe = sphere("probe", {0, 0, 0}, 0.5f, true);
  body(probe, true);
  auto* probeLog = probe->addComponent<EventLog>();
  // A step while the two are apart shows that an enter comes from a new overlap and not from the
  // objects being created.
  world.step(kFrame);
  EXPECT_TRUE(probeLog->log.empty());
  probe->transform.setLocalPosition({0, 0, 4});
  world.step(kFrame);
  EXPECT_EQ(probeLog->log, std::vector<std::string>{"enter wall"});
  EXPECT_EQ(wallLog->log, std::vector<std::string>{"enter probe"});
  // The wall spans z 4 to 6. At 5.0 the probe is wholly inside it and at 5.8 it crosses the far
  // face, and neither counts as a new meeting.
  for (float z : {4.2f, 4.5f, 5.0f, 5.8f}) {
    probe->transform.setLocalPosition({0, 0, z});
    world.step(kFrame);
  }
  EXPECT_EQ(probeLog->log.size(), 1u) << "no events while staying inside";
  probe->transform.setLocalPosition({0, 0, 9});
  world.step(kFrame);
  EXPECT_EQ(probeLog->log, (std::vector<std::string>{"enter wall", "exit wall"}));
  EXPECT_EQ(wallLog->log, (std::vector<std::string>{"enter probe", "exit probe"}));
}

// The delivery skips classes without the event's handler: a handler a class inherits
// counts, and a class with one handler gets only that event.
class ExitOnly : public Component {
 public:
  KESTRUNE_COMPONENT(ExitOnly)
  std::vector<std::string> log;
  void onTriggerExit(Collider& other) override { log.push_back("exit " + other.gameObject()->name); }
};
// Declares no handler of its own, so events reach it only if the check for handlers also sees
// those of the base class.
class InheritedLog : public EventLog {
 public:
  KESTRUNE_COMPONENT(InheritedLog)
};

TEST_F(PhysicsTest, EventsReachInheritedHandlersAndClassesWithOneHandler) {
  GameObject* wall = box("wall", {0, 0, 5}, {2, 2, 2});
  auto* inherited = wall->addComponent<InheritedLog>();
  auto* exitOnly = wall->addComponent<ExitOnly>();
  // Compares the whole mask, so a stray bit for any other handler would fail here as well.
  EXPECT_EQ(exitOnly->frameHooks(), Component::kHasTriggerExit);
  GameObject* probe = sphere("probe", {0, 0, 0}, 0.5f, true);
  body(probe, true);
  world.step(kFrame);
  probe->transform.setLocalPosition({0, 0, 4.5f});
  world.step(kFrame);
  probe->transform.setLocalPosition({0, 0, 9});
  world.step(kFrame);
  EXPECT_EQ(inherited->log, (std::vector<std::string>{"enter probe", "exit probe"}));
  EXPECT_EQ(exitOnly->log, std::vector<std::string>{"exit probe"});
}

TEST_F(PhysicsTest, TriggerEventsNeedABodyOnOneSide) {
  // Lies inside the search sphere from the start. The final log must still hold the warrior alone,
  // so the building also stays silent after a body has come near.
  box("building", {0, 0, 0});
  GameObject* search = sphere("search", {0, 0, 0}, 3, true);
  auto* log = search->addComponent<EventLog>();
  world.step(kFrame);
  EXPECT_TRUE(log->log.empty()) << "two static colliders never meet";
  GameObject* warrior = box("warrior", {1.5f, 0, 1});
  body(warrior, false)->useGravity = false;
  world.step(kFrame);
  EXPECT_EQ(log->log, std::vector<std::string>{"enter warrior"});
}

// Both sides are triggers with bodies, so the pair could be found from either side, and each
// object must still hear of it only once.
TEST_F(PhysicsTest, TwoTriggersMeetOnceAndPartOnce) {
  GameObject* a = sphere("a", {0, 0, 0}, 1, true);
  body(a, true);
  auto* aLog = a->addComponent<EventLog>();
  GameObject* b = sphere("b", {5, 0, 0}, 1, true);
  body(b, true);
  auto* bLog = b->addComponent<EventLog>();
  world.step(kFrame);
  // The radii add up to 2, so the spheres overlap at all three distances and only the first of
  // them is a new meeting.
  for (float x : {1.5f, 1.2f, 1.9f}) {
    b->transform.setLocalPosition({x, 0, 0});
    world.step(kFrame);
  }
  EXPECT_EQ(aLog->log, std::vector<std::string>{"enter b"});
  EXPECT_EQ(bLog->log, std::vector<std::string>{"enter a"});
  // This time the other object moves away, so the exit does not depend on which side caused the
  // parting.
  a->transform.setLocalPosition({-3, 0, 0});
  world.step(kFrame);
  EXPECT_EQ(aLog->log, (std::vector<std::string>{"enter b", "exit b"}));
  EXPECT_EQ(bLog->log, (std::vector<std::string>{"enter a", "exit a"}));
}

TEST_F(PhysicsTest, GrowingSearchSphereFindsNearestFirst) {
  // A tower without a body looks for resting warriors with bodies, as the targeting does.
  GameObject* tower = sphere("tower", {0, 0, 0}, 0.5f, true);
  auto* log = tower->addComponent<EventLog>();
  for (auto [name, x] : {std::pair{"far", 9.0f}, std::pair{"near", 4.0f}}) {
    GameObject* w = box(name, {x, 0, 0});
    body(w, false)->useGravity = false;
  }
  // 200 frames are a little over three seconds without any motion. The bodies have to be asleep,
  // since the test is about a resized trigger finding bodies that do not move.
  for (int i = 0; i < 200; ++i) world.step(kFrame);  // the warriors fall asleep
  ASSERT_TRUE(world.find("near")->getComponent<Rigidbody>()->isSleeping());
  auto* trigger = tower->getComponent<SphereCollider>();
  std::vector<float> radiusAtEnter;
  for (int i = 0; i < 12 && log->log.size() < 2; ++i) {
    // The faces stand at x 3.5 and 8.5. From 0.5 the radius grows through 1.4, 2.3 and 3.2 to 4.1,
    // the first value past the near face, and five steps later 8.6 is the first past the far one.
    // Each enter is expected in the same step as the growth that caused it.
    trigger->radius += 0.9f;
    size_t before = log->log.size();
    world.step(kFrame);
    if (log->log.size() > before) radiusAtEnter.push_back(trigger->radius);
  }
  EXPECT_EQ(log->log, (std::vector<std::string>{"enter near", "enter far"}));
  ASSERT_EQ(radiusAtEnter.size(), 2u);
  EXPECT_NEAR(radiusAtEnter[0], 4.1f, 1e-4f);
  EXPECT_NEAR(radiusAtEnter[1], 8.6f, 1e-4f);
  for (int i = 0; i < 30; ++i) world.step(kFrame);
  EXPECT_EQ(log->log.size(), 2u) << "a still sphere and sleeping bodies stay overlapping";
  // Less than the 3.5 to the nearer face, so both warriors are dropped in a single step.
  trigger->radius = 2;
  world.step(kFrame);
  EXPECT_EQ(log->log, (std::vector<std::string>{"enter near", "enter far", "exit near", "exit far"}))
      << "a shrinking sphere lets go of what it no longer reaches";
}

TEST_F(PhysicsTest, DisabledTriggerLeavesSilentlyAndEntersAgainWhenEnabled) {
  GameObject* unit = box("unit", {0, 0, 0});
  body(unit, false)->useGravity = false;
  // The sphere reaches from x 2 back to 0, past the unit's face at 0.5. At radius 0.5 it ends at x
  // 1.5 and misses the unit, and at radius 3 it reaches x -1.
  GameObject* search = sphere("search", {2, 0, 0}, 2, true);
  auto* log = search->addComponent<EventLog>();
  world.step(kFrame);
  ASSERT_EQ(log->log, std::vector<std::string>{"enter unit"});
  auto* trigger = search->getComponent<SphereCollider>();
  // Disabling forgets the overlap without an exit. That is why a second enter can later follow the
  // first with no exit between them, and code that counts enters against exits has to allow for
  // it.
  trigger->setEnabled(false);
  world.step(kFrame);
  trigger->radius = 0.5f;
  trigger->setEnabled(true);
  world.step(kFrame);
  EXPECT_EQ(log->log, std::vector<std::string>{"enter unit"}) << "no exit on disable, nothing at radius 0.5";
  trigger->radius = 3;
  world.step(kFrame);
  EXPECT_EQ(log->log, (std::vector<std::string>{"enter unit", "enter unit"}));
}

TEST_F(PhysicsTest, IgnoredLayersNeverMeet) {
  Physics::ignoreLayerCollision(8, 9);
  // Asked with the layers swapped: the setting belongs to the pair, not to an order.
  EXPECT_TRUE(Physics::getIgnoreLayerCollision(9, 8));
  GameObject* a = sphere("a", {0, 0, 0}, 1, true);
  a->layer = 8;
  auto* log = a->addComponent<EventLog>();
  GameObject* b = box("b", {0, 0, 0});
  b->layer = 9;
  body(b, true);
  world.step(kFrame);
  EXPECT_TRUE(log->log.empty());
  // Nothing moves after this. An overlap that was ignored until now must still be reported as new
  // in the next step.
  Physics::ignoreLayerCollision(8, 9, false);
  world.step(kFrame);
  EXPECT_EQ(log->log, std::vector<std::string>{"enter b"});
}

// A search sphere that excludes its own side's layer meets only the other side, and
// meets its own side again once the exclusion is lifted.
TEST_F(PhysicsTest, ExcludedLayersNeverMeetUntilTheExclusionIsLifted) {
  GameObject* ownUnit = box("own", {1, 0, 0});
  ownUnit->layer = 8;
  body(ownUnit, true);
  GameObject* enemyUnit = box("enemy", {-1, 0, 0});
  enemyUnit->layer = 9;
  body(enemyUnit, true);
  GameObject* search = sphere("search", {0, 0, 0}, 2, true);
  search->layer = 8;
  auto* trigger = search->getComponent<SphereCollider>();
  // One bit per layer. The sphere itself stands on layer 8 as well, so it leaves out its own side,
  // while the enemy on layer 9 is still met.
  trigger->excludeLayers = 1u << 8;
  auto* log = search->addComponent<EventLog>();
  auto* ownLog = ownUnit->addComponent<EventLog>();
  world.step(kFrame);
  EXPECT_EQ(log->log, std::vector<std::string>{"enter enemy"});
  EXPECT_TRUE(ownLog->log.empty()) << "neither side hears of an excluded pair";
  EXPECT_EQ(names(Physics::overlapSphere({0, 0, 0}, 2)), (std::vector<std::string>{"enemy", "own", "search"}))
      << "queries ignore the exclusion";

  // Both units have overlapped the sphere all along, so only the pair that was held back may
  // produce an enter now.
  trigger->excludeLayers = 0;
  world.step(kFrame);
  EXPECT_EQ(log->log, (std::vector<std::string>{"enter enemy", "enter own"}));
  EXPECT_EQ(ownLog->log, std::vector<std::string>{"enter search"});
}

// Several objects entering in one frame are told deepest first, whichever was made first
// and whichever way the pair was found (Bullet's broadphase, or the layer trees of a
// trigger that excludes layers).
TEST_F(PhysicsTest, SameFrameEntriesComeDeepestFirst) {
  struct Case {
    uint32_t excluded;
    float z;
    SphereCollider* trigger = nullptr;
    EventLog* log = nullptr;
  };
  // The two scenes are 50 apart in z, so they cannot meet. The second excludes layer 8, which none
  // of its objects stands on: that only selects the other search path, and the expected order is
  // the same.
  Case cases[] = {{0u, 0}, {1u << 8, 50}};
  for (Case& c : cases) {
    GameObject* search = sphere("search", {0, 0, c.z}, 0.5f, true);
    c.trigger = search->getComponent<SphereCollider>();
    c.trigger->excludeLayers = c.excluded;
    body(search, true);
    c.log = search->addComponent<EventLog>();
    // Created in the order far, mid, near, the reverse of what is expected. The nearest faces are
    // at 2.9, 2.5 and 2.1, so a radius of 4 overlaps them by 1.1, 1.5 and 1.9.
    for (auto [name, x] : {std::pair{"far", 3.4f}, std::pair{"mid", -3.0f}, std::pair{"near", 2.6f}})
      box(name, {x, 0, c.z});
  }
  // At radius 0.5 nothing is reached yet, which makes all three entries fall into the next step.
  world.step(kFrame);
  for (Case& c : cases) {
    ASSERT_TRUE(c.log->log.empty());
    c.trigger->radius = 4;
  }
  world.step(kFrame);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.excluded);
    EXPECT_EQ(c.log->log, (std::vector<std::string>{"enter near", "enter mid", "enter far"}));
    RaycastHit hit;
    // Straight down through the sphere's centre, where no box stands, so the trigger is the only
    // collider on the ray.
    EXPECT_TRUE(Physics::raycast({{0, 10, c.z}, {0, -1, 0}}, 20, hit, Physics::kAllLayers, QueryTriggers::Include));
    EXPECT_EQ(hit.collider, c.trigger) << "queries see the trigger on either path";
  }
}

// A body is left out only where all of its parts stand on excluded layers.
TEST_F(PhysicsTest, AnExcludedPartDoesNotHideTheRestOfItsBody) {
  GameObject* cart = box("cart", {0, 0, 0});
  cart->layer = 8;
  body(cart, true);
  GameObject* part = box("part", {0, 0, 0});
  part->setParent(cart, false);
  part->transform.setLocalPosition({1.5f, 0, 0});
  // The sphere reaches back to x -1 and overlaps both boxes. The cart is on the excluded layer, so
  // the enter has to name the child part.
  GameObject* search = sphere("search", {3, 0, 0}, 4, true);
  search->getComponent<SphereCollider>()->excludeLayers = 1u << 8;
  auto* log = search->addComponent<EventLog>();
  world.step(kFrame);
  EXPECT_EQ(log->log, std::vector<std::string>{"enter part"});
}

// Destroys things from inside its handlers.
class Destroyer : public Component {
 public:
  KESTRUNE_COMPONENT(Destroyer)
  Destroyer(bool self, int* counter) : destroySelf(self), enters(counter) {}
  bool destroySelf;
  // Lives in the test and not in the component, so the count can still be read after the object
  // has been destroyed.
  int* enters;  // outlives the component
  void onTriggerEnter(Collider& other) override {
    ++*enters;
    // The lines below go on using this object even when it has just destroyed itself. Destroying
    // may stop further events at once, but the memory has to last until the handler returns.
    world().destroy(destroySelf ? gameObject() : other.gameObject());
    // Queries and radius changes inside a handler are allowed too.
    Physics::overlapSphere(transform().position(), 5);
    // Shrinks the trigger in the middle of delivery. The hunter below still has to hear of all
    // three prey, the last of which lies outside radius 0.5, so the entries must not depend on the
    // radius at the moment they are delivered.
    if (auto* s = gameObject()->getComponent<SphereCollider>()) s->radius = 0.5f;
  }
};

TEST_F(PhysicsTest, HandlersMayDestroyEitherSideDuringDelivery) {
  GameObject* projectile = sphere("projectile", {0, 0, 0}, 0.3f, true);
  body(projectile, true);
  int projectileEnters = 0, hunterEnters = 0;
  // Added before the recorder below, so this handler runs first and the recorder on the same
  // object must then hear nothing.
  projectile->addComponent<Destroyer>(true, &projectileEnters);
  std::vector<std::string> afterwards;
  projectile->addComponent<EventLog>()->sink = &afterwards;
  // Both boxes overlap the projectile in the same step, so one more enter is waiting when the
  // projectile destroys itself on the first.
  auto* targetLog = box("target", {0, 0, 0})->addComponent<EventLog>();
  auto* secondLog = box("second", {0.2f, 0, 0})->addComponent<EventLog>();
  world.step(kFrame);
  EXPECT_EQ(projectileEnters, 1) << "a destroyed object hears nothing more";
  EXPECT_TRUE(afterwards.empty()) << "nor do its other components";
  EXPECT_LE(targetLog->log.size() + secondLog->log.size(), 1u)
      << "only a side delivered before the projectile's own handler hears of it";
  world.step(kFrame);
  EXPECT_EQ(world.find("projectile"), nullptr);

  GameObject* hunter = sphere("hunter", {10, 0, 0}, 3, true);
  body(hunter, true);
  hunter->addComponent<Destroyer>(false, &hunterEnters);
  std::vector<std::string> hunterHeard;
  hunter->addComponent<EventLog>()->sink = &hunterHeard;
  // At z 0, 1 and 2, all within the hunter's radius of 3 when the step begins.
  for (int i = 0; i < 3; ++i) box("prey" + std::to_string(i), {10, 0, float(i)});
  world.step(kFrame);
  EXPECT_EQ(hunterEnters, 3);
  EXPECT_TRUE(hunterHeard.empty()) << "each prey was destroyed before the next component heard of it";
  // Destroyed objects are gone after a further step. Running it also shows that the removal brings
  // neither an exit nor another enter.
  world.step(kFrame);
  EXPECT_EQ(world.find("prey0"), nullptr);
  EXPECT_EQ(hunterEnters, 3) << "the destroyed prey left without an exit and no enter came again";
}

// ---------------------------------------------------------------- bodies

TEST_F(PhysicsTest, DynamicBodiesFallUnderGravityKinematicOnesStay) {
  GameObject* falling = sphere("falling", {0, 100, 0}, 0.5f);
  Rigidbody* rb = body(falling, false);
  GameObject* held = sphere("held", {5, 100, 0}, 0.5f);
  body(held, true);
  GameObject* floating = sphere("floating", {10, 100, 0}, 0.5f);
  body(floating, false)->useGravity = false;
  // Sixty frames make one second, so the speed is 9.81 and the exact drop 4.905. Adding gravity in
  // frame steps can give a slightly different drop, for example 4.987 when the velocity is updated
  // before the position, and the tolerance of 0.1 leaves room for that.
  for (int i = 0; i < 60; ++i) world.step(kFrame);
  EXPECT_NEAR(rb->velocity.y, -9.81f, 1e-3f);
  EXPECT_NEAR(falling->transform.position().y, 100 - 0.5f * 9.81f, 0.1f);
  EXPECT_EQ(held->transform.position(), (Vec3{5, 100, 0}));
  EXPECT_NEAR(floating->transform.position().y, 100, 1e-4f);
  Physics::gravity = {0, 0, 0};
  Vec3 v = rb->velocity;
  world.step(kFrame);
  EXPECT_NEAR(rb->velocity.y, v.y, 1e-4f) << "gravity is read every step";
}

TEST_F(PhysicsTest, VelocityWrittenByCodeIsTakenAndTeleportKeepsIt) {
  GameObject* shell = sphere("shell", {0, 0, 0}, 0.1f);
  Rigidbody* rb = body(shell, false);
  rb->useGravity = false;
  rb->velocity = {0, 0, 6};
  world.step(0.5f);
  EXPECT_NEAR(shell->transform.position().z, 3, 1e-3f);
  // Moves the body through its transform and leaves the velocity alone. Half a second at speed 6
  // again adds 3 along z, now starting from the new place.
  shell->transform.setLocalPosition({20, 0, 0});
  world.step(0.5f);
  EXPECT_NEAR(shell->transform.position().x, 20, 1e-3f);
  EXPECT_NEAR(shell->transform.position().z, 3, 1e-3f);
  EXPECT_NEAR(rb->velocity.z, 6, 1e-3f);
}

TEST_F(PhysicsTest, BallisticShellLandsWhereTheFormulaSays) {
  // Launch at 45 degrees with v = sqrt(g * d): the range on flat ground is d.
  GameObject* shell = sphere("shell", {0, 0, 0}, 0.05f, true);
  Rigidbody* rb = body(shell, false);
  const float d = 10, v = std::sqrt(9.81f * d);
  rb->velocity = Vec3{0, 1, 1}.normalized() * v;
  float lastZ = 0;
  // Ends once the shell is below its launch height and falling. The flight lasts about 1.43
  // seconds, or 86 frames, so the limit of 300 only stops a shell that fails to come down.
  for (int i = 0; i < 300 && !(shell->transform.position().y < 0 && rb->velocity.y < 0); ++i) {
    // Read before the step, so it keeps the last place before the shell went below the ground. One
    // frame covers about 0.12 along z, which the tolerance of 0.25 allows for.
    lastZ = shell->transform.position().z;
    world.step(kFrame);
  }
  EXPECT_NEAR(lastZ, d, 0.25f);
}

TEST_F(PhysicsTest, ContactEventWhenADynamicBallHitsAStaticBox) {
  GameObject* ground = box("Plane", {0, -0.5f, 0}, {20, 1, 20});
  auto* groundLog = ground->addComponent<EventLog>();
  GameObject* ball = sphere("ball", {0, 2, 0}, 0.5f);
  body(ball, false);
  auto* ballLog = ball->addComponent<EventLog>();
  for (int i = 0; i < 120; ++i) world.step(kFrame);
  EXPECT_EQ(ballLog->log, std::vector<std::string>{"contact Plane"}) << "once, while it rests";
  EXPECT_EQ(groundLog->log, std::vector<std::string>{"contact ball"});
  // Asserted rather than expected, because the lines below read the first entry.
  ASSERT_EQ(ballLog->contacts.size(), 1u);
  const Collision& c = ballLog->contacts[0];
  EXPECT_EQ(c.gameObject, ground);
  EXPECT_EQ(c.collider, ground->getComponent<BoxCollider>());
  EXPECT_NEAR(c.normal.y, 1, 1e-3f) << "from the ground towards the ball";
  EXPECT_NEAR(c.point.y, 0, 0.05f);
  // The ball's underside falls 1.5, which gives about 5.4 on impact. The ball moves down and the
  // ground stands, so ground minus ball is positive.
  EXPECT_GT(c.relativeVelocity.y, 4.5f) << "the ground's velocity minus the falling ball's";
  EXPECT_NEAR(groundLog->contacts[0].normal.y, -1, 1e-3f);
  EXPECT_NEAR(ball->transform.position().y, 0.5f, 0.05f) << "it rests on the ground";
}

TEST_F(PhysicsTest, LongFramesAreCutIntoSubsteps) {
  box("Plane", {0, -0.5f, 0}, {20, 1, 20});
  GameObject* ball = sphere("ball", {0, 2, 0}, 0.5f);
  body(ball, false);
  auto* log = ball->addComponent<EventLog>();
  // Taken in one piece, a second of free fall covers 4.9 and would carry the ball past ground that
  // is only 1 thick.
  for (int i = 0; i < 3; ++i) world.step(1.0f);
  EXPECT_NEAR(ball->transform.position().y, 0.5f, 0.05f) << "it did not fall through the ground";
  EXPECT_EQ(log->log, std::vector<std::string>{"contact Plane"});
}

TEST_F(PhysicsTest, ContactNamesThePartOfABodyThatTouched) {
  GameObject* post = box("post", {3, 0, 0});
  auto* postLog = post->addComponent<EventLog>();
  GameObject* cart = box("cart", {0, 3, 0});
  body(cart, false);
  auto* cartLog = cart->addComponent<EventLog>();
  GameObject* wheel = world.createObject("wheel", cart);
  // Places the wheel at (3, 2, 0), directly above the post. It has to fall 1 to touch, while the
  // cart's own box hangs higher and to the side, so the wheel makes the first contact.
  wheel->transform.setLocalPosition({3, -1, 0});
  wheel->addComponent<SphereCollider>()->radius = 0.5f;
  // Stops at the first contact, about 27 frames in, before the cart can tip over and touch with
  // another part.
  for (int i = 0; i < 40 && postLog->contacts.empty(); ++i) world.step(kFrame);
  ASSERT_EQ(postLog->contacts.size(), 1u);
  EXPECT_EQ(postLog->contacts[0].collider, wheel->getComponent<SphereCollider>());
  EXPECT_EQ(postLog->contacts[0].rigidbody, cart->getComponent<Rigidbody>());
  EXPECT_EQ(cartLog->log, std::vector<std::string>{"contact post"}) << "the body's object hears of its parts";
}

// Kinematic bodies stand outside the simulation until a dynamic body comes near them.
GameObject* unit(World& world, const std::string& name, Vec3 pos) {
  GameObject* o = world.createObject(name);
  o->transform.setLocalPosition(pos);
  auto* capsule = o->addComponent<CapsuleCollider>();
  capsule->radius = 0.4f;
  // The total height with its caps, so the inner segment reaches 0.6 above and below the centre. A
  // unit placed at y 1 has its lowest point at y 0.
  capsule->height = 2;
  auto* rb = o->addComponent<Rigidbody>();
  rb->isKinematic = true;
  rb->freezeRotation = true;
  return o;
}

TEST_F(PhysicsTest, ADynamicBallHitsAKinematicBodyThatStoodAloneAndBouncesBack) {
  GameObject* guard = unit(world, "guard", {0, 1, 0});
  auto* guardLog = guard->addComponent<EventLog>();
  for (int i = 0; i < 150; ++i) world.step(kFrame);  // long still, far from anything dynamic
  GameObject* ball = sphere("ball", {-20, 1, 0}, 0.3f);
  Rigidbody* rb = body(ball, false);
  rb->useGravity = false;
  rb->velocity = {12, 0, 0};
  auto* ballLog = ball->addComponent<EventLog>();
  float nearest = -20;
  // The surfaces meet when the centres are 0.3 + 0.4 = 0.7 apart. From x -20 at speed 12 that
  // takes about 97 frames, well within the limit.
  for (int i = 0; i < 150 && ballLog->contacts.empty(); ++i) {
    world.step(kFrame);
    // Keeps the farthest point reached, because the ball may already have bounced back when the
    // loop ends. Contact is at x -0.7, so the check against -0.5 allows less than 0.2 of sinking
    // in.
    nearest = std::max(nearest, ball->transform.position().x);
  }
  ASSERT_EQ(ballLog->log, std::vector<std::string>{"contact guard"});
  EXPECT_EQ(guardLog->log, std::vector<std::string>{"contact ball"});
  EXPECT_NEAR(ballLog->contacts[0].normal.x, -1, 1e-2f) << "from the guard towards the ball";
  // The other object's velocity minus the ball's own: 0 - 12.
  EXPECT_NEAR(ballLog->contacts[0].relativeVelocity.x, -12, 0.1f) << "the guard stands: it gave no velocity";
  for (int i = 0; i < 30; ++i) world.step(kFrame);
  EXPECT_LT(rb->velocity.x, 0) << "it bounced off";
  EXPECT_LT(nearest, -0.5f) << "and never went far into the guard";
  EXPECT_EQ(guard->transform.position(), (Vec3{0, 1, 0}));
}

TEST_F(PhysicsTest, AKinematicBodyWalkingIntoARestingBallPushesIt) {
  box("Plane", {0, -0.5f, 0}, {40, 1, 40});
  GameObject* ball = sphere("ball", {0, 0.5f, 0}, 0.5f);
  Rigidbody* rb = body(ball, false);
  GameObject* walker = unit(world, "walker", {-8, 1, 0});
  for (int i = 0; i < 240; ++i) world.step(kFrame);
  ASSERT_TRUE(rb->isSleeping()) << "the ball came to rest while the walker stood still";
  for (int i = 0; i < 240; ++i) {
    // The walker moves by its transform alone, 0.05 a frame or 3 a second, and goes from x -8 to
    // 4. It reaches the ball after about 142 frames and pushes it for the rest of the loop.
    walker->transform.setLocalPosition(walker->transform.localPosition() + Vec3{0.05f, 0, 0});
    world.step(kFrame);
  }
  EXPECT_GT(ball->transform.position().x, walker->transform.position().x + 0.5f)
      << "the ball was woken and pushed ahead of the walker";
  EXPECT_NEAR(ball->transform.position().z, 0, 0.1f);
}

TEST_F(PhysicsTest, QueriesAndTriggersMeetKinematicBodiesOutsideTheSimulation) {
  GameObject* guard = unit(world, "guard", {0, 1, 5});
  GameObject* area = box("area", {0, 1, 20}, {4, 4, 4}, true);
  auto* areaLog = area->addComponent<EventLog>();
  for (int i = 0; i < 10; ++i) world.step(kFrame);
  RaycastHit hit;
  ASSERT_TRUE(Physics::raycast({{0, 1, 0}, {0, 0, 1}}, 100, hit));
  EXPECT_EQ(hit.gameObject(), guard);
  // The capsule's surface is its radius of 0.4 in front of its centre at z 5.
  EXPECT_NEAR(hit.distance, 4.6f, 1e-4f);
  EXPECT_EQ(hit.rigidbody(), guard->getComponent<Rigidbody>());
  EXPECT_EQ(names(Physics::overlapSphere({0.5f, 1, 5}, 0.2f)), std::vector<std::string>{"guard"});
  guard->transform.setLocalPosition({0, 1, 19});
  world.step(kFrame);
  EXPECT_EQ(areaLog->log, std::vector<std::string>{"enter guard"}) << "a trigger that excludes nothing";
  // Ignore is needed because the ray would otherwise stop at the area's own face at z 18. The
  // guard's surface is at 19 - 0.4 = 18.6.
  ASSERT_TRUE(Physics::raycast({{0, 1, 0}, {0, 0, 1}}, 100, hit, Physics::kAllLayers, QueryTriggers::Ignore));
  EXPECT_NEAR(hit.distance, 18.6f, 1e-4f) << "the move is seen at once";
}

TEST_F(PhysicsTest, ObjectsMovedByTheirParentAreFollowed) {
  GameObject* squad = world.createObject("squad");
  GameObject* member = unit(world, "member", {0, 0, 0});
  member->setParent(squad);
  GameObject* flag = world.createObject("flag", member);
  flag->transform.setLocalPosition({0, 2, 0});
  flag->addComponent<BoxCollider>()->size = {0.2f, 0.2f, 0.2f};  // a part of the member's body
  GameObject* probe = sphere("probe", {10, 0, 0}, 0.5f, true);
  auto* log = probe->addComponent<EventLog>();
  world.step(kFrame);
  EXPECT_TRUE(log->log.empty());
  // Only the grandparent is changed, so the member and its flag have to follow through the tree
  // without being touched themselves.
  squad->transform.setLocalPosition({10, 0, 0});
  squad->transform.setLocalRotation(Quat::euler(0, 0, 90));  // the flag now points along -x
  world.step(kFrame);
  EXPECT_EQ(log->log, std::vector<std::string>{"enter member"});
  EXPECT_EQ(names(Physics::overlapSphere({8, 0, 0}, 0.2f)), std::vector<std::string>{"flag"});
  // The flag would be here if the parent's move were followed but its turn were not.
  EXPECT_TRUE(Physics::overlapSphere({10, 2, 0}, 0.2f).empty());
}

// Physics keeps each object's world pose until something on its way up the tree moves:
// every way a pose can change must reach the collider, and nothing else may.
TEST_F(PhysicsTest, CollidersFollowEveryChangeOfTheirWorldPose) {
  // A tiny probe, so a result names only what stands at the point itself.
  auto at = [](Vec3 p) { return names(Physics::overlapSphere(p, 0.1f)); };
  using Names = std::vector<std::string>;
  GameObject* rack = world.createObject("rack");  // no body: its parts stand alone
  GameObject* shelf = box("shelf", {0, 1, 0});
  shelf->setParent(rack, false);
  GameObject* crate = box("crate", {0, 0, 10});
  GameObject* cart = world.createObject("cart");
  cart->transform.setLocalPosition({0, 0, 30});
  GameObject* stored = box("stored", {0, 0, -30});
  GameObject* ball = sphere("ball", {40, 50, 0}, 0.5f);
  body(ball, false);
  // A child without a body of its own, so it belongs to the falling ball and has to follow poses
  // that physics writes, not only those set by the test.
  GameObject* tag = box("tag", {0, 2, 0}, {0.2f, 0.2f, 0.2f});
  tag->setParent(ball, false);
  world.step(kFrame);
  ASSERT_EQ(at({0, 1, 0}), Names{"shelf"});

  // Turned by 90 degrees about z, the shelf's offset (0, 1, 0) becomes (-1, 0, 0), so it ends up
  // at x 19.
  rack->transform.setLocalPosition({20, 0, 0});
  rack->transform.setLocalRotation(Quat::euler(0, 0, 90));  // the shelf now sticks out along -x
  crate->setParent(cart, false);                            // the same local place, a new parent
  stored->setActive(false);
  stored->transform.setLocalPosition({0, 0, -40});  // moved while out of the world
  stored->setActive(true);
  // Half a second drops the ball by more than 1. That carries the tag clear of its first place,
  // which must be empty afterwards.
  for (int i = 0; i < 30; ++i) world.step(kFrame);

  EXPECT_EQ(at({19, 0, 0}), Names{"shelf"});
  EXPECT_TRUE(at({0, 1, 0}).empty());
  EXPECT_EQ(at({0, 0, 40}), Names{"crate"});
  EXPECT_TRUE(at({0, 0, 10}).empty());
  EXPECT_EQ(at({0, 0, -40}), Names{"stored"});
  EXPECT_TRUE(at({0, 0, -30}).empty());
  const Vec3 fell = ball->transform.position();
  ASSERT_LT(fell.y, 49) << "the body fell and wrote its pose back";
  EXPECT_EQ(at(fell + Vec3{0, 2, 0}), Names{"tag"});
  EXPECT_TRUE(at({40, 52, 0}).empty());

  ball->transform.setPosition({40, 0, 0});  // the game teleports what physics last wrote
  // Asked without a step in between, so the query itself has to notice that the ball was moved.
  EXPECT_EQ(at({40, 2, 0}), Names{"tag"});
  rack->transform.setLocalRotation(Quat::identity());
  EXPECT_EQ(at({20, 1, 0}), Names{"shelf"}) << "a query between steps sees the move";
}

// Walking units are found through flat grids rather than the layer trees: wherever they
// walk, turn or leave, queries from inside and far outside the crowd and the triggers
// find exactly what an exhaustive check finds.
TEST_F(PhysicsTest, AWalkingCrowdIsFoundWhereverItsUnitsStand) {
  struct Walker {
    GameObject* object;
    Vec3 velocity;
  };
  std::vector<Walker> crowd;
  for (int i = 0; i < 300; ++i) {
    // Two sides on their own layers, spread unevenly (a dense block and stragglers).
    const float x = i < 200 ? static_cast<float>(i % 20) * 0.9f : static_cast<float>(i * 37 % 90) - 45;
    // The first 200 units form 20 columns and 10 rows, 0.9 apart, which leaves 0.1 between
    // capsules of radius 0.4. The others are scattered by remainders, so every run gets the same
    // crowd.
    const float z = i < 200 ? static_cast<float>(i / 20) * 0.9f : static_cast<float>(i * 53 % 70) - 20;
    GameObject* o = unit(world, "w" + std::to_string(i), {x, 1, z});
    o->layer = i % 3 == 0 ? 9 : 8;
    crowd.push_back({o, {std::sin(static_cast<float>(i)) * 3, 0, std::cos(static_cast<float>(i) * 1.7f) * 3}});
  }
  GameObject* gate = sphere("gate", {9, 1, 4}, 3, true);
  auto* gateLog = gate->addComponent<EventLog>();
  // The reference check: it takes the point of the upright segment nearest to the probe and
  // compares the distance with both radii. It holds because units are turned only about the
  // vertical axis.
  const auto within = [](const GameObject* o, Vec3 c, float r) {  // the capsule's segment, radius 0.4
    const Vec3 p = o->transform.position();
    const float y = std::clamp(c.y, p.y - 0.6f, p.y + 0.6f);
    const Vec3 d{c.x - p.x, c.y - y, c.z - p.z};
    return d.magnitude() < r + 0.4f;
  };
  std::vector<Collider*> found;
  int hits = 0, insideGate = 0;
  for (int frame = 0; frame < 90; ++frame) {
    for (size_t i = 0; i < crowd.size(); ++i) {
      Transform& t = crowd[i].object->transform;
      t.setLocalPosition(t.localPosition() + crowd[i].velocity * kFrame);
      if (i % 4 == 0) t.setLocalRotation(Quat::euler(0, static_cast<float>(frame * 7 + i), 0));  // bounds recomputed
    }
    if (frame == 30)  // units leave the grid: the others keep their places in it
      for (size_t i = 0; i < crowd.size(); i += 7) {
        world.destroy(crowd[i].object);
        // Cleared at once, because the step may free the object. The entry itself is erased only
        // after the step.
        crowd[i].object = nullptr;
      }
    world.step(kFrame);
    std::erase_if(crowd, [](const Walker& w) { return w.object == nullptr; });
    const Vec3 probes[] = {{8, 1, 4}, {0, 1, 0}, {-30, 1, 10}, {40, 0.5f, 40}, {9, 2.4f, 9}};
    for (const Vec3& c : probes) {
      const float r = 1.5f + static_cast<float>(frame % 5);
      std::vector<std::string> expect;
      for (const Walker& w : crowd)
        if (within(w.object, c, r)) expect.push_back(w.object->name);
      std::sort(expect.begin(), expect.end());
      // Ignore keeps the gate out of the result, since the expected list holds only units.
      Physics::overlapSphere(c, r, found, Physics::kAllLayers, QueryTriggers::Ignore);
      ASSERT_EQ(names(found), expect) << "frame " << frame << " at " << c.x << ", " << c.z;
    }
    // A ray from far outside the crowd (a camera high up and behind) to every fifth unit
    // hits the first unit on its way.
    for (size_t i = frame % 5; i < crowd.size(); i += 5) {
      const Vec3 from{-200, 60, -150};
      const Vec3 dir = (crowd[i].object->transform.position() - from).normalized();
      RaycastHit hit;
      ASSERT_TRUE(Physics::raycast({from, dir}, 1000, hit, Physics::kAllLayers, QueryTriggers::Ignore));
      ++hits;
      // No unit the ray plainly runs through comes before the hit.
      for (const Walker& w : crowd) {
        const Vec3 p = w.object->transform.position();
        // How far along the ray it passes closest to the unit's centre; q is that point, and off
        // is its gap to the capsule's segment.
        const float along = dot(p - from, dir);
        const Vec3 q = from + dir * along;
        const Vec3 off{q.x - p.x, q.y - std::clamp(q.y, p.y - 0.6f, p.y + 0.6f), q.z - p.z};
        // Stricter than the capsule's radius of 0.4, so near misses and rounding do not count. A
        // ray this close enters the capsule before that point, so the reported hit cannot be
        // farther than along.
        if (off.magnitude() < 0.3f) {
          ASSERT_LE(hit.distance, along) << w.object->name << " frame " << frame;
        }
      }
    }
    // Started afresh every frame, so after the loop it holds the count for the last frame. The
    // radius is reduced by 0.02 to leave out units right at the edge.
    insideGate = 0;
    for (const Walker& w : crowd) insideGate += within(w.object, gate->transform.position(), 3 - 0.02f) ? 1 : 0;
  }
  EXPECT_GT(hits, 1000);
  int entered = 0, left = 0;
  // Matching at position 0 tests how the line begins, and every other line counts as an exit.
  for (const std::string& e : gateLog->log) (e.rfind("enter", 0) == 0 ? entered : left) += 1;
  EXPECT_GT(entered, 10) << "units walked through the gate";
  // At least, not equal: units destroyed inside the gate leave without an exit and remain in the
  // difference.
  EXPECT_GE(entered - left, insideGate) << "every unit inside has entered and not left";

  // Units sent beyond any field (so far apart that their distance overflows) leave the
  // others where they are found.
  crowd[0].object->transform.setLocalPosition({3e38f, 1, -3e38f});
  crowd[2].object->transform.setLocalPosition({-3e38f, 1, 3e38f});
  world.step(kFrame);
  // This unit was not sent away, so the probe just beside its axis must still find it, and it
  // alone.
  const Vec3 near = crowd[1].object->transform.position();
  EXPECT_EQ(names(Physics::overlapSphere(near + Vec3{0.3f, 0, 0}, 0.05f, Physics::kAllLayers, QueryTriggers::Ignore)),
            std::vector<std::string>{crowd[1].object->name});
  RaycastHit hit;
  EXPECT_TRUE(
      Physics::raycast({near + Vec3{0, 5, 0}, {0, -1, 0}}, 10, hit, Physics::kAllLayers, QueryTriggers::Ignore));
}

TEST_F(PhysicsTest, OverlapsListCollidersInTheOrderTheyJoined) {
  std::vector<std::string> order;
  for (int i = 0; i < 8; ++i) {
    // Spread so that the trees would give another order.
    const float x = static_cast<float>((i * 5) % 8) * 0.3f - 1.2f;
    // 5 and 8 share no factor, so the eight boxes get eight different places. Their x values begin
    // -1.2, 0.3, -0.6, 0.9, which is unlike the order they were made in.
    order.push_back(box("b" + std::to_string(i), {x, 0, 0}, {0.2f, 0.2f, 0.2f})->name);
  }
  std::vector<std::string> got;
  // Collected by hand, because the names helper sorts and would hide the order under test.
  for (Collider* c : Physics::overlapSphere({0, 0, 0}, 3)) got.push_back(c->gameObject()->name);
  EXPECT_EQ(got, order);
}

TEST_F(PhysicsTest, TriggerProjectileUnderGravityStillFalls) {
  // A shell whose only collider is a trigger flies by its body and reports entries.
  box("Plane", {0, -5, 0}, {20, 10, 20});
  GameObject* shell = sphere("shell", {0, 1, 0}, 0.2f, true);
  body(shell, false);
  auto* log = shell->addComponent<EventLog>();
  // Forty frames drop the shell about 2.2, from y 1 to inside the plane's 10 deep box. It has not
  // come out again, so no exit is expected.
  for (int i = 0; i < 40; ++i) world.step(kFrame);
  EXPECT_LT(shell->transform.position().y, 0) << "a trigger does not rest on the ground";
  EXPECT_EQ(log->log, std::vector<std::string>{"enter Plane"});
}

TEST_F(PhysicsTest, ExplosionForceFallsOffLinearlyAndEndsAtTheRadius) {
  struct Case {
    Vec3 at;
    float upwards;
    Vec3 expected;  // velocity after one impulse on a body of mass 2
  };
  const float force = 8, radius = 4;
  // The impulse is force * (1 - distance / radius), then divided by the mass: at distance 1 that
  // is 8 * 0.75 / 2 = 3. With an upward shift of 2 the push comes from 2 below, which tilts it to
  // 45 degrees, while the falloff still uses the true distance of 2.
  const Case cases[] = {
      {{1, 0, 0}, 0, Vec3{1, 0, 0} * (force * 0.75f / 2)},
      {{3, 0, 0}, 0, Vec3{1, 0, 0} * (force * 0.25f / 2)},
      {{0, 0, 2}, 0, Vec3{0, 0, 1} * (force * 0.5f / 2)},
      {{2, 0, 0}, 2, Vec3{1, 1, 0}.normalized() * (force * 0.5f / 2)},
      {{5, 0, 0}, 0, {}},
  };
  for (const Case& c : cases) {
    GameObject* o = sphere("unit", c.at, 0.5f);
    Rigidbody* rb = body(o, false);
    rb->useGravity = false;
    rb->mass = 2;
    rb->addExplosionForce(force, {0, 0, 0}, radius, c.upwards, ForceMode::Impulse);
    // The velocity is read after this step, since the impulse takes effect in it.
    world.step(kFrame);
    EXPECT_NEAR(rb->velocity.x, c.expected.x, 1e-4f);
    EXPECT_NEAR(rb->velocity.y, c.expected.y, 1e-4f);
    EXPECT_NEAR(rb->velocity.z, c.expected.z, 1e-4f);
    world.destroy(o);
    // Lets the destroyed body leave the world before the next case is set up.
    world.step(kFrame);
  }
}

TEST_F(PhysicsTest, ForceModesScaleWithMassAndTime) {
  GameObject* o = sphere("unit", {0, 0, 0}, 0.5f);
  Rigidbody* rb = body(o, false);
  rb->useGravity = false;
  rb->mass = 4;
  rb->addForce({4, 0, 0}, ForceMode::Impulse);         // +1
  rb->addForce({0, 2, 0}, ForceMode::VelocityChange);  // +2
  rb->addForce({0, 0, 40}, ForceMode::Force);          // 40 / 4 * 0.1 = +1
  rb->addForce({-10, 0, 0}, ForceMode::Acceleration);  // -10 * 0.1 = -1
  world.step(0.1f);
  EXPECT_NEAR(rb->velocity.x, 0, 1e-4f);
  EXPECT_NEAR(rb->velocity.y, 2, 1e-4f);
  EXPECT_NEAR(rb->velocity.z, 1, 1e-4f);
  // If the force of 40 were still acting, this step would raise z to 2.
  world.step(0.1f);
  EXPECT_NEAR(rb->velocity.z, 1, 1e-4f) << "a force lasts one frame";
}

TEST_F(PhysicsTest, CollidersOutliveTheirBodyAndJoinANewOne) {
  GameObject* unit = box("unit", {0, 0, 0});
  Rigidbody* rb = body(unit, true);
  GameObject* search = sphere("search", {0, 0, 0}, 2, true);
  auto* log = search->addComponent<EventLog>();
  world.step(kFrame);
  ASSERT_EQ(log->log, std::vector<std::string>{"enter unit"});
  // Without its body the unit is a static collider, and so is the search sphere. Such a pair
  // cannot meet, so the overlap ends with an exit although nothing has moved.
  rb->setEnabled(false);
  world.step(kFrame);
  EXPECT_EQ(log->log, (std::vector<std::string>{"enter unit", "exit unit"})) << "two static colliders part";
  RaycastHit hit;
  ASSERT_TRUE(Physics::raycast({{0, 0, -5}, {0, 0, 1}}, 10, hit, Physics::kAllLayers, QueryTriggers::Ignore));
  EXPECT_EQ(hit.gameObject(), unit) << "the collider stays without its body";
  EXPECT_EQ(hit.rigidbody(), nullptr);
  // The disabled body is still on the object. The collider has to join the enabled one, which the
  // ray below confirms.
  Rigidbody* second = unit->addComponent<Rigidbody>();
  second->useGravity = false;
  world.step(kFrame);
  EXPECT_EQ(log->log.back(), "enter unit");
  ASSERT_TRUE(Physics::raycast({{0, 0, -5}, {0, 0, 1}}, 10, hit, Physics::kAllLayers, QueryTriggers::Ignore));
  EXPECT_EQ(hit.rigidbody(), second);
}

TEST_F(PhysicsTest, CopiesOfATemplateGetTheirOwnBodies) {
  GameObject* tmpl = world.createTemplate("Prefabs/Ball");
  tmpl->addComponent<SphereCollider>()->radius = 0.5f;
  tmpl->addComponent<Rigidbody>()->useGravity = false;
  GameObject* a = world.instantiate(*tmpl, {0, 0, 0}, Quat::identity());
  GameObject* b = world.instantiate(*tmpl, {5, 0, 0}, Quat::identity());
  a->getComponent<Rigidbody>()->velocity = {1, 0, 0};
  world.step(1);
  EXPECT_NEAR(a->transform.position().x, 1, 1e-3f);
  EXPECT_NEAR(b->transform.position().x, 5, 1e-3f);
  // Two and not three, because the template is not part of the simulation. The counts drop again
  // only after the step that follows a destroy.
  EXPECT_EQ(physics.colliderCount(), 2u);
  EXPECT_EQ(physics.bodyCount(), 2u);
  world.destroy(a);
  world.step(kFrame);
  EXPECT_EQ(physics.colliderCount(), 1u);
  EXPECT_EQ(physics.bodyCount(), 1u);
}

// ---------------------------------------------------------------- touch

class TouchTest : public PhysicsTest {
 protected:
  TouchTest() {
    GameObject* cam = world.createObject("Camera");
    cam->transform.setLocalPosition({0, 10, 0});
    // From above the origin, the middle of the screen therefore looks down on whatever stands at
    // (0, 0, 0).
    cam->transform.setLocalRotation(Quat::euler(90, 0, 0));  // looking straight down
    cam->addComponent<Camera>();
  }
  // Press and release fall into separate steps, so the press is handled before the pointer moves
  // on to the place of the release.
  void tap(Vec2 downAt, Vec2 upAt) {
    Input::setPointer(downAt);
    Input::press(0);
    world.step(kFrame);
    Input::setPointer(upAt);
    Input::release(0);
    world.step(kFrame);
  }
  static Vec2 center() { return {Screen::width / 2.0f, Screen::height / 2.0f}; }
};

TEST_F(TouchTest, PressGoesToTheColliderHitAndReleaseToTheSameObject) {
  GameObject* building = box("building", {0, 0, 0}, {2, 2, 2});
  auto* log = building->addComponent<EventLog>();
  GameObject* other = box("other", {100, 0, 0});
  auto* otherLog = other->addComponent<EventLog>();
  // The pointer is at the screen's corner, off the building, when it is released. The release
  // still goes to the object that took the press.
  tap(center(), {0, 0});
  EXPECT_EQ(log->log, (std::vector<std::string>{"down", "up"}));
  EXPECT_TRUE(otherLog->log.empty());
  tap({0, 0}, center());
  EXPECT_EQ(log->log.size(), 2u) << "a press on nothing sends nothing";
}

TEST_F(TouchTest, TriggerCollidersTakeTouchesAndDestroyedPressTargetsGetNoRelease) {
  GameObject* placing = box("placing", {0, 0, 0}, {2, 2, 2}, true);
  auto* log = placing->addComponent<EventLog>();
  Input::setPointer(center());
  Input::press(0);
  world.step(kFrame);
  EXPECT_EQ(log->log, std::vector<std::string>{"down"});
  world.destroy(placing);
  // Runs while the pointer is still held, so the touch system has to drop its target before the
  // release comes.
  world.step(kFrame);
  Input::release(0);
  world.step(kFrame);  // must not touch the destroyed object
  EXPECT_EQ(world.system<TouchSystem>()->pressed(), nullptr);
}

TEST_F(TouchTest, TouchOnAChildColliderGoesToItsBody) {
  GameObject* unit = world.createObject("unit");
  body(unit, true);
  auto* log = unit->addComponent<EventLog>();
  // The collider sits on a child without handlers, so the events have to be passed on to the
  // object that carries the body.
  world.createObject("mesh", unit)->addComponent<BoxCollider>()->size = {2, 2, 2};
  tap(center(), center());
  EXPECT_EQ(log->log, (std::vector<std::string>{"down", "up"}));
}

TEST_F(TouchTest, UntouchableCollidersLetTheTouchThroughToWhatIsInside) {
  GameObject* tower = world.createObject("tower");
  tower->transform.setLocalPosition({3, 0, 0});
  auto* search = tower->addComponent<SphereCollider>();
  search->isTrigger = true;
  // The camera is about 10.4 from the tower's centre and so outside the sphere. The ray meets the
  // sphere at a height of about 7.4, well before the building's top at 1.
  search->radius = 8;  // covers the building
  search->touchable = false;
  auto* towerLog = tower->addComponent<EventLog>();
  GameObject* building = box("building", {0, 0, 0}, {2, 2, 2});
  auto* log = building->addComponent<EventLog>();
  tap(center(), center());
  EXPECT_EQ(log->log, (std::vector<std::string>{"down", "up"}));
  EXPECT_TRUE(towerLog->log.empty());
}

}  // namespace
