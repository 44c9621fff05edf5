// Contracts of the scene graph and the frame loop that game code relies on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/CachedComponent.h"
#include "platform/Camera.h"
#include "platform/Input.h"
#include "platform/World.h"

namespace {

// Global, so components and systems can write to it without knowing the fixture. The world may
// still run hooks while it is torn down after a test, which is why SetUp clears the log.
std::vector<std::string> g_log;

// Records its hooks as "<tag>.<hook>".
class Probe : public Component {
 public:
  KESTRUNE_COMPONENT(Probe)
  explicit Probe(std::string t = "p") : tag(std::move(t)) {}
  // Tells probes apart in the log, so the order across objects can be checked.
  std::string tag;
  void awake() override { g_log.push_back(tag + ".awake"); }
  void onEnable() override { g_log.push_back(tag + ".enable"); }
  void start() override { g_log.push_back(tag + ".start"); }
  void update(float) override { g_log.push_back(tag + ".update"); }
  void lateUpdate(float) override { g_log.push_back(tag + ".late"); }
  void onDisable() override { g_log.push_back(tag + ".disable"); }
  void onDestroy() override { g_log.push_back(tag + ".destroy"); }
};

// Keeps its counts in itself and writes nothing to g_log. It serves where a test needs component
// data or identity and not the order of hooks.
class Counter : public Component {
 public:
  KESTRUNE_COMPONENT(Counter)
  int updates = 0;
  // Plain data for the copy tests.
  int value = 0;
  void update(float) override { ++updates; }
};

// A late update a class has only through its base, and a class with neither update.
class LateOnly : public Component {
 public:
  void lateUpdate(float) override { g_log.push_back("base.late"); }
};
// Declares no late update of its own, so the frame loop must find the inherited one.
class FromBase : public LateOnly {
 public:
  KESTRUNE_COMPONENT(FromBase)
  void start() override { g_log.push_back("from-base.start"); }
};
// Has start and nothing else, so it must be started although it takes part in neither update pass.
class Quiet : public Component {
 public:
  KESTRUNE_COMPONENT(Quiet)
  void start() override { g_log.push_back("quiet.start"); }
};

// Records the phase it runs in.
class PhaseProbe : public WorldSystem {
 public:
  // The phase decides when the system runs; the tag is what it logs.
  PhaseProbe(Phase p, std::string t) : phase_(p), tag_(std::move(t)) {}
  Phase phase() const override { return phase_; }
  void run(World&, float) override { g_log.push_back(tag_); }

 private:
  Phase phase_;
  std::string tag_;
};

class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override { g_log.clear(); }
  World world;
};

TEST_F(WorldTest, LifeCycleRunsInEngineOrder) {
  GameObject* a = world.createObject("a");
  // On an active object awake and enable run inside addComponent, while start waits for the next
  // step.
  a->addComponent<Probe>("a");
  EXPECT_EQ(g_log, (std::vector<std::string>{"a.awake", "a.enable"}));
  g_log.clear();
  using P = WorldSystem::Phase;
  // Added in reverse, so the order in the log can come only from the phases and not from the order
  // of adding.
  for (auto [phase, tag] : {std::pair{P::Late, "late systems"},
                            {P::PostUpdate, "post-update systems"},
                            {P::Physics, "physics"},
                            {P::Input, "input"},
                            {P::Network, "network"}})
    world.addSystem(std::make_unique<PhaseProbe>(phase, tag));
  // A delay of zero falls due in the next step. Its place is after the post-update systems and
  // before the late updates.
  world.schedule(a, 0, [] { g_log.push_back("timer"); });
  world.step(0.1f);
  EXPECT_EQ(g_log, (std::vector<std::string>{"network", "input", "physics", "a.start", "a.update",
                                             "post-update systems", "timer", "a.late", "late systems"}));
  g_log.clear();
  world.destroy(a);
  EXPECT_TRUE(g_log.empty()) << "destruction waits for the end of the frame";
  // The destroyed object gets no update in this frame, yet its removal comes last, after the late
  // systems. Disable runs before destroy.
  world.step(0.1f);
  EXPECT_EQ(g_log, (std::vector<std::string>{"network", "input", "physics", "post-update systems", "late systems",
                                             "a.disable", "a.destroy"}));
}

// The frame loop skips what a class does not have, and nothing else: inherited hooks run,
// start runs without an update, and survivors keep their hooks when the scene compacts.
TEST_F(WorldTest, EveryHookAClassHasRunsWhereverItSitsInTheScene) {
  // Stands first in the scene, so its removal moves everything behind it forward.
  GameObject* doomed = world.createObject("doomed");
  doomed->addComponent<Quiet>();
  doomed->addComponent<Probe>("d");
  GameObject* a = world.createObject("a");
  a->addComponent<Quiet>();
  a->addComponent<FromBase>();
  a->addComponent<Probe>("a");
  g_log.clear();
  world.step(0.1f);
  // The passes run across the whole scene: every start comes before the first update, and every
  // update before the first late update.
  EXPECT_EQ(g_log, (std::vector<std::string>{"quiet.start", "d.start", "quiet.start", "from-base.start", "a.start",
                                             "d.update", "a.update", "d.late", "base.late", "a.late"}));
  world.destroy(doomed);
  // This step removes the doomed object and logs its last hooks; the log is cleared so that the
  // next step is seen alone. No start may show up in it again.
  world.step(0.1f);
  g_log.clear();
  world.step(0.1f);
  EXPECT_EQ(g_log, (std::vector<std::string>{"a.update", "base.late", "a.late"}));
  // Added after the list has closed up. It lands behind the older components, and in its first
  // frame it is started and then updated.
  a->addComponent<Probe>("new");
  g_log.clear();
  world.step(0.1f);
  EXPECT_EQ(g_log,
            (std::vector<std::string>{"new.start", "a.update", "new.update", "base.late", "a.late", "new.late"}));
}

TEST_F(WorldTest, SceneLoadWakesEverythingBeforeTheLoadedEvent) {
  world.onSceneLoaded([] { g_log.push_back("loaded"); });
  // Until endLoad the hooks are held back, so no awake can run against a half-built scene.
  // Afterwards each object gets awake and enable together, in creation order, and the loaded event
  // comes last.
  world.beginLoad();
  world.createObject("a")->addComponent<Probe>("a");
  world.createObject("b")->addComponent<Probe>("b");
  EXPECT_TRUE(g_log.empty());
  world.endLoad();
  EXPECT_EQ(g_log, (std::vector<std::string>{"a.awake", "a.enable", "b.awake", "b.enable", "loaded"}));
}

TEST_F(WorldTest, InactiveObjectsGetNoUpdateAndWakeWhenShown) {
  GameObject* parent = world.createObject("parent");
  GameObject* child = world.createObject("child", parent);
  // The child itself stays active. What counts is the whole chain of parents, so a component added
  // now does not even wake.
  parent->setActive(false);
  child->addComponent<Probe>("c");
  world.step(0.1f);
  EXPECT_TRUE(g_log.empty());
  parent->setActive(true);
  world.step(0.1f);
  EXPECT_EQ(g_log, (std::vector<std::string>{"c.awake", "c.enable", "c.start", "c.update", "c.late"}));
  g_log.clear();
  // Disable runs inside the setActive call and does not wait for a step.
  parent->setActive(false);
  EXPECT_EQ(g_log, (std::vector<std::string>{"c.disable"}));
}

TEST_F(WorldTest, RefTurnsNullFromTheDestroyCallAndStaysNullAfterSlotReuse) {
  GameObject* a = world.createObject("a");
  GameObject* child = world.createObject("child", a);
  Counter* c = child->addComponent<Counter>();
  Ref<GameObject> ra(a), rchild(child);
  Ref<Counter> rc(c);
  EXPECT_TRUE(ra && rchild && rc);
  // The objects exist until the end of the frame, but references to them read as null from here
  // on.
  world.destroy(a);
  EXPECT_FALSE(ra);
  EXPECT_FALSE(rchild) << "children go with their parent";
  EXPECT_FALSE(rc);
  world.step(0.1f);
  // New objects may take the places just freed. An old reference must not come to life again by
  // pointing at a newcomer.
  for (int i = 0; i < 10; ++i) world.createObject("new" + std::to_string(i))->addComponent<Counter>();
  EXPECT_FALSE(ra);
  EXPECT_FALSE(rc);
  EXPECT_EQ(world.find("a"), nullptr);
}

// Destroys its victim in every update. While the reference is empty this passes null, which
// destroy has to accept.
struct Killer : Component {
  KESTRUNE_COMPONENT(Killer)
  Ref<GameObject> victim;
  void update(float) override { World::current().destroy(victim.get()); }
};

TEST_F(WorldTest, DestroyedObjectIsNotUpdatedInTheSameFrame) {
  // Created before the victim, which makes it update first.
  Killer* killer = world.createObject("killer")->addComponent<Killer>();
  GameObject* victim = world.createObject("victim");
  Counter* c = victim->addComponent<Counter>();
  world.step(0.1f);
  EXPECT_EQ(c->updates, 1);
  killer->victim = victim;
  world.step(0.1f);  // the killer updates first, so the victim is already gone
  // The counter is not read again, since it went with its object at the end of that step.
  EXPECT_EQ(world.find("victim"), nullptr);
}

TEST_F(WorldTest, InstantiateDeepCopiesAndNamesTheClone) {
  GameObject* tmpl = world.createTemplate("Prefabs/Thing");
  tmpl->transform.setLocalScale({2, 3, 4});
  tmpl->addComponent<Counter>()->value = 7;
  // Built by hand and hung on the template, because objects made through createObject are live
  // parts of the scene and would wake.
  GameObject* part = new GameObject("Part");
  part->setParent(tmpl, false);
  part->transform.setLocalPosition({0, 1, 0});
  part->addComponent<Probe>("part");
  EXPECT_TRUE(g_log.empty()) << "templates run no life cycle";

  // The current world is the fixture's. A path without a template gives null and not an error.
  EXPECT_EQ(World::current().loadTemplate("Prefabs/Thing"), tmpl);
  EXPECT_EQ(Resources::load("Prefabs/Missing"), nullptr);

  GameObject* parent = world.createObject("My");
  GameObject* copy = world.instantiate(*tmpl, parent);
  // The name is the last part of the template's path plus the suffix.
  EXPECT_EQ(copy->name, "Thing(Clone)");
  EXPECT_EQ(copy->parent(), parent);
  ASSERT_NE(copy->find("Part"), nullptr);
  EXPECT_EQ(copy->find("Part")->name, "Part") << "only the top object gets the suffix";
  EXPECT_EQ(copy->getComponent<Counter>()->value, 7);
  EXPECT_NE(copy->getComponent<Counter>(), tmpl->getComponent<Counter>());
  EXPECT_EQ(copy->transform.localScale(), (Vec3{2, 3, 4}));
  // One pair of hooks, from the clone's part: the copy wakes while the template stays silent.
  EXPECT_EQ(g_log, (std::vector<std::string>{"part.awake", "part.enable"}));

  // A change in the copy must not reach the template, or later copies would start from it.
  copy->getComponent<Counter>()->value = 9;
  EXPECT_EQ(tmpl->getComponent<Counter>()->value, 7);
}

TEST_F(WorldTest, InstantiateAtAPlaceUnderARotatedParent) {
  GameObject* tmpl = world.createTemplate("T");
  GameObject* parent = world.createObject("P");
  parent->transform.setLocalPosition({10, 0, 0});
  parent->transform.setLocalRotation(Quat::euler(0, 90, 0));
  // The place is given in world space. With the parent at x = 10 and turned by 90 degrees, the
  // copy's local position has to become (-3, 2, -9) for it to stand at (1, 2, 3).
  GameObject* copy = world.instantiate(*tmpl, Vec3{1, 2, 3}, Quat::identity(), parent);
  Vec3 p = copy->transform.position();
  EXPECT_NEAR(p.x, 1, 1e-4);
  EXPECT_NEAR(p.y, 2, 1e-4);
  EXPECT_NEAR(p.z, 3, 1e-4);
}

TEST_F(WorldTest, ComponentAddedDuringUpdateStartsNextFrame) {
  struct Spawner : Component {
    KESTRUNE_COMPONENT(Spawner)
    bool done = false;
    // Creates one object in its first update. The flag keeps later frames from adding more and
    // blurring the log.
    void update(float) override {
      if (done) return;
      done = true;
      World::current().createObject("spawned")->addComponent<Probe>("s");
    }
  };
  world.createObject("spawner")->addComponent<Spawner>();
  world.step(0.1f);
  // Awake and enable ran inside the update that made the object, but its start and update wait for
  // the next frame, even though the update pass was still going on.
  EXPECT_EQ(g_log, (std::vector<std::string>{"s.awake", "s.enable"}));
  world.step(0.1f);
  EXPECT_EQ(g_log, (std::vector<std::string>{"s.awake", "s.enable", "s.start", "s.update", "s.late"}));
}

TEST_F(WorldTest, TimersFireAtTheFirstFrameWhoseTimeHasPassed) {
  GameObject* a = world.createObject("a");
  std::vector<double> fired;
  // The name makes the timer answer to isScheduled and cancel; the one below has none.
  a->after(
      0.05, [&] { fired.push_back(world.time()); }, "short");
  a->after(0.1, [&] { fired.push_back(world.time()); });
  EXPECT_TRUE(a->isScheduled("short"));
  world.step(0.04f);
  EXPECT_TRUE(fired.empty());
  world.step(0.04f);
  ASSERT_EQ(fired.size(), 1u);
  // The callback sees the time of the frame that ran it, 0.08, and not the 0.05 it asked for.
  EXPECT_NEAR(fired[0], 0.08, 1e-6);
  // The steps are floats and their sum may fall a hair short of 0.1, so the test for being due
  // must leave room for rounding.
  world.step(0.02f);  // exactly 0.1: due
  EXPECT_EQ(fired.size(), 2u);
  // A name is free again once its timer has fired.
  EXPECT_FALSE(a->isScheduled("short"));
}

TEST_F(WorldTest, TimersDieWithTheirObjectAndCanBeCancelledByName) {
  GameObject* a = world.createObject("a");
  GameObject* b = world.createObject("b");
  int fired = 0;
  a->after(0.1, [&] { ++fired; });
  b->after(
      0.1, [&] { ++fired; }, "named");
  b->cancel("named");
  // The timer must die with the destroy call, although the object itself is removed only at the
  // end of the step that would have fired it.
  world.destroy(a);
  // Well past both delays, so a timer that survived would show.
  world.step(0.2f);
  EXPECT_EQ(fired, 0);
}

TEST_F(WorldTest, RoutineChainsWaitFromWhenEachStepStarted) {
  // A routine: wait 0.1, then wait 0.1 again.
  GameObject* a = world.createObject("a");
  std::vector<long> frames;
  // At 60 frames a second 0.1 s is six frames. The inner wait counts from the frame that runs the
  // outer callback, so it ends at frame 12.
  a->after(0.1, [&] {
    frames.push_back(world.frameCount());
    a->after(0.1, [&] { frames.push_back(world.frameCount()); });
  });
  for (int i = 0; i < 30; ++i) world.step(1.0f / 60);
  EXPECT_EQ(frames, (std::vector<long>{6, 12}));
}

TEST_F(WorldTest, TimersDueTogetherRunByDueTimeThenByScheduling) {
  GameObject* a = world.createObject("a");
  std::vector<std::string> fired;
  // Scheduled out of order on purpose: the due time decides, and equal times keep the order of
  // scheduling.
  a->after(0.3, [&] { fired.push_back("late"); });
  a->after(0.1, [&] { fired.push_back("first"); });
  a->after(
      0.2, [&] { fired.push_back("third"); }, "third");
  a->after(0.1, [&] {
    fired.push_back("second");
    a->after(0, [&] { fired.push_back("at once"); });  // still in this frame, after what is due
    // By now the third timer is due in this very frame. Cancelling must still stop it, so what is
    // due cannot simply be copied out and run.
    a->cancel("third");
  });
  a->after(0.2, [&] { fired.push_back("fourth"); });
  // The time is now 0.25. The zero delay set during the frame falls due at 0.25, behind the fourth
  // at 0.2; the one at 0.3 has to wait.
  world.step(0.25f);
  EXPECT_EQ(fired, (std::vector<std::string>{"first", "second", "fourth", "at once"}));
  world.step(0.1f);
  EXPECT_EQ(fired.back(), "late");
}

TEST_F(WorldTest, UpdateOrderSurvivesManyDestructionsAndTheClosingUp) {
  // Destroying most of the scene over several frames (the component list closes up its
  // gaps now and then, not every frame) leaves the rest updating once a frame, in order.
  std::vector<GameObject*> objects;
  for (int i = 0; i < 40; ++i) objects.push_back(world.createObject("o" + std::to_string(i)));
  for (int i = 0; i < 40; ++i) objects[static_cast<size_t>(i)]->addComponent<Probe>(std::to_string(i));
  world.step(0.1f);
  for (int frame = 0; frame < 4; ++frame) {
    // Each frame takes every fourth object from its own offset and spares the multiples of 8. That
    // removes 35 of the 40 and leaves 0, 8, 16, 24 and 32.
    for (int i = frame; i < 40; i += 4)
      if (i % 8 != 0) world.destroy(objects[static_cast<size_t>(i)]);
    world.step(0.1f);
  }
  world.createObject("new")->addComponent<Probe>("new");
  // Gets the start of the new probe out of the way before the log is cleared for the frame that
  // counts.
  world.step(0.1f);
  g_log.clear();
  world.step(0.1f);
  std::vector<std::string> updates;
  for (const std::string& entry : g_log)
    if (entry.ends_with(".update")) updates.push_back(entry);
  EXPECT_EQ(updates,
            (std::vector<std::string>{"0.update", "8.update", "16.update", "24.update", "32.update", "new.update"}));
}

TEST_F(WorldTest, CachedComponentFollowsWhatGetComponentWouldFind) {
  GameObject* a = world.createObject("a");
  CachedComponent<Counter> cache;
  // A miss must not be remembered, or the component added next would stay unseen.
  EXPECT_EQ(cache.get(*a), nullptr);
  Counter* first = a->addComponent<Counter>();
  EXPECT_EQ(cache.get(*a), first) << "one added later is found";
  Counter* second = a->addComponent<Counter>();
  EXPECT_EQ(cache.get(*a), first) << "the first stays the first";
  // Removal waits for the end of the frame. Until then the cache and getComponent must give the
  // same answer, and afterwards the cache may not hand out the old pointer.
  a->removeComponent(first);
  EXPECT_EQ(cache.get(*a), a->getComponent<Counter>()) << "until the frame ends, as getComponent";
  world.step(0.1f);
  EXPECT_EQ(cache.get(*a), second) << "then the next one";

  // A holder copied with its object must not keep the template's entry.
  struct Holder : Component {
    KESTRUNE_COMPONENT(Holder)
    CachedComponent<Counter> counter;
  };
  Holder* holder = a->addComponent<Holder>();
  // Fills the cache before the copy is made, so a cache copied as it stands would point into the
  // original object.
  ASSERT_EQ(holder->counter.get(*a), second);
  GameObject* copy = world.instantiate(*a);
  // The entry has to belong to the object it is asked about, so the copy finds its own counter.
  EXPECT_EQ(copy->getComponent<Holder>()->counter.get(*copy), copy->getComponent<Counter>());
}

TEST_F(WorldTest, DelayedDestroy) {
  GameObject* a = world.createObject("a");
  Ref<GameObject> ra(a);
  world.destroy(a, 0.2);
  // After 0.1 of the 0.2 seconds the reference still holds; the next step brings the time to 0.21
  // and ends it.
  world.step(0.1f);
  EXPECT_TRUE(ra);
  world.step(0.11f);
  EXPECT_FALSE(ra);
}

TEST_F(WorldTest, FindByNameAndPath) {
  GameObject* canvas = world.createObject("Canvas");
  GameObject* panel = world.createObject("AllPanel", canvas);
  GameObject* hidden = world.createObject("Hidden", canvas);
  hidden->setActive(false);
  EXPECT_EQ(world.find("AllPanel"), panel);
  EXPECT_EQ(world.find("Canvas/AllPanel"), panel);
  // Search from an object looks among what lies under it, so the name needs no path.
  EXPECT_EQ(canvas->find("AllPanel"), panel);
  EXPECT_EQ(world.find("Hidden"), nullptr) << "search by name sees active objects only";
  EXPECT_EQ(world.find("Canvas/Hidden"), hidden) << "a path reaches inactive objects";
  EXPECT_EQ(canvas->find("Nope"), nullptr);
  EXPECT_EQ(panel->path(), "Canvas/AllPanel");
  EXPECT_EQ(panel->parent(), canvas);
  EXPECT_EQ(canvas->parent(), nullptr);
}

TEST_F(WorldTest, GetComponentFindsDerivedKinds) {
  struct Base : Component {
    KESTRUNE_COMPONENT(Base)
  };
  struct Derived : Base {
    KESTRUNE_COMPONENT(Derived)
  };
  GameObject* a = world.createObject("a");
  // A component of another kind stands first, so the search has to pass over it and not take
  // whatever comes first.
  a->addComponent<Counter>();
  Derived* d = a->addComponent<Derived>();
  // Asking for a base kind finds a component of a kind derived from it.
  EXPECT_EQ(a->getComponent<Base>(), d);
  EXPECT_EQ(a->getComponent<Derived>(), d);
}

TEST_F(WorldTest, ReparentKeepsWorldPlacement) {
  GameObject* a = world.createObject("a");
  a->transform.setLocalPosition({5, 0, 0});
  GameObject* b = world.createObject("b");
  b->transform.setLocalPosition({1, 0, 0});
  // Without a second argument the world position is kept, so the local one becomes 1 - 5 = -4.
  b->setParent(a);
  EXPECT_NEAR(b->transform.position().x, 1, 1e-5);
  EXPECT_NEAR(b->transform.localPosition().x, -4, 1e-5);
  // Accepting this would close a loop of parents, and a walk up to the root would never end.
  a->setParent(b);  // under its own child: refused
  EXPECT_EQ(a->parent(), nullptr);
}

// The one-walk pose is what the two walks give, to the bit (turns and fights rely on it),
// through a moved, turned and scaled parent and a container at the origin.
TEST_F(WorldTest, WorldPoseIsPositionAndRotationToTheBit) {
  GameObject* base = world.createObject("base");
  base->transform.setLocalPosition({3, 1, -2});
  base->transform.setLocalRotation(Quat::euler({10, 35, -5}));
  base->transform.setLocalScale({2, 0.5f, 1.5f});
  GameObject* container = world.createObject("container");
  // With false the local pose is kept and not the world pose, so the container takes over the
  // placement of the base.
  container->setParent(base, false);
  GameObject* unit = world.createObject("unit");
  unit->setParent(container, false);
  unit->transform.setLocalPosition({0.3f, -1.7f, 4.1f});
  unit->transform.setLocalRotation(Quat::euler({0, 71, 0}));
  for (GameObject* o : {base, container, unit}) {
    Vec3 p;
    Quat q;
    o->transform.worldPose(p, q);
    // Compared exactly and not within a tolerance, so worldPose has to do the same arithmetic in
    // the same order as the two separate walks.
    EXPECT_EQ(p, o->transform.position()) << o->name;
    EXPECT_EQ(q, o->transform.rotation()) << o->name;
  }
}

TEST(MathTest, EulerRoundTripsAndForward) {
  struct Case {
    Vec3 euler;
    Vec3 forward;
  };
  // These fix the conventions: forward is +z, a yaw of 90 turns it to +x, and a pitch of 90 points
  // it straight down.
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 1}},    {{0, 90, 0}, {1, 0, 0}},  {{0, 180, 0}, {0, 0, -1}},
      {{0, 270, 0}, {-1, 0, 0}}, {{90, 0, 0}, {0, -1, 0}},
  };
  for (const auto& c : cases) {
    Quat q = Quat::euler(c.euler);
    Vec3 f = q * Vec3::forward();
    EXPECT_NEAR(f.x, c.forward.x, 1e-5);
    EXPECT_NEAR(f.y, c.forward.y, 1e-5);
    EXPECT_NEAR(f.z, c.forward.z, 1e-5);
    Vec3 back = q.eulerAngles();
    // The angles are compared as turns, not as numbers: several triples describe one rotation,
    // above all at a pitch of 90, where yaw and roll act about the same axis.
    Quat q2 = Quat::euler(back);
    EXPECT_LT(Quat::angle(q, q2), 0.1f);
  }
  // Away from that pole the same three numbers must come back.
  Vec3 e = Quat::euler(30, 45, 10).eulerAngles();
  EXPECT_NEAR(e.x, 30, 1e-3);
  EXPECT_NEAR(e.y, 45, 1e-3);
  EXPECT_NEAR(e.z, 10, 1e-3);
}

TEST(MathTest, LookRotationAndRotateTowards) {
  Quat q = Quat::lookRotation({1, 0, 0});
  Vec3 f = q * Vec3::forward();
  EXPECT_NEAR(f.x, 1, 1e-5);
  EXPECT_NEAR(q.eulerAngles().y, 90, 1e-3);
  // The whole turn is 90 degrees: a limit of 30 stops part way, and 120 gives the target itself
  // without overshooting.
  Quat step = Quat::rotateTowards(Quat::identity(), q, 30);
  EXPECT_NEAR(Quat::angle(Quat::identity(), step), 30, 1e-2);
  EXPECT_EQ(Quat::rotateTowards(Quat::identity(), q, 120), q);
  // The same rule for points: 3 of the 10 units, and a stop at the target when it is nearer than
  // the step.
  EXPECT_EQ(moveTowards(Vec3{0, 0, 0}, Vec3{10, 0, 0}, 3), (Vec3{3, 0, 0}));
  EXPECT_EQ(moveTowards(Vec3{0, 0, 0}, Vec3{1, 0, 0}, 3), (Vec3{1, 0, 0}));
}

TEST(MathTest, TurnAboutVerticalIsTheGeneralTurnForAYaw) {
  struct Case {
    float fromYaw;
    Vec3 direction;
    float maxDegrees;
  };
  const Case cases[] = {
      {0, {1, 0, 1}, 200},         // within the limit: faces the direction
      {0, {1, 0, 0}, 30},          // capped, turning right
      {10, {-1, 0, 0.2f}, 12},     // capped, turning left
      {170, {-0.3f, 0, -1}, 50},   // the short way through 180
      {-90, {0.5f, 0.7f, -2}, 5},  // a direction with a vertical part
      {45, {0, 0, 1}, 0},          // no turn allowed
      {200, {0.1f, 0, 1}, 30},     // from a rotation written with w < 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fromYaw);
    const Quat from = Quat::angleAxis(c.fromYaw, Vec3::up());
    // Height is dropped after normalizing, so a direction with a vertical part is shorter than one
    // here. turnAboutVertical must not count on unit length.
    Vec3 flat = c.direction.normalized();
    flat.y = 0;
    const Quat general = Quat::rotateTowards(from, Quat::lookRotation(flat), c.maxDegrees);
    const Quat cheap = Quat::turnAboutVertical(from, flat, c.maxDegrees);
    // Exactly zero, so repeated turns cannot creep out of the vertical axis.
    EXPECT_EQ(cheap.x, 0);
    EXPECT_EQ(cheap.z, 0);
    // The two ways round differently, so they are compared by the angle between them.
    EXPECT_LT(Quat::angle(general, cheap), 0.01f);
  }
  // Facing the opposite way, it turns by the limit, one way or the other.
  const Quat back = Quat::turnAboutVertical(Quat::identity(), {0, 0, -1}, 40);
  // Left and right are equally short here, so the size of the turn is checked and not its side.
  EXPECT_NEAR(Quat::angle(Quat::identity(), back), 40, 1e-2);
}

// The turn tells within-the-limit without the arc tangent where it can; the turn it
// gives must be the arc tangent's to the bit (one seed, one fight), also at the limit.
TEST(MathTest, TurnAboutVerticalDecidesAsTheArcTangentDoes) {
  // The plain way to make the turn, which turnAboutVertical must match. It finds the present
  // facing and the signed angle to the target, then turns by that angle or by the limit.
  const auto reference = [](const Quat& from, Vec3 direction, float maxDegrees) {
    const float len = std::sqrt(direction.x * direction.x + direction.z * direction.z);
    const float tx = direction.x / len, tz = direction.z / len;
    const float n = from.y * from.y + from.w * from.w;
    // The facing by the double-angle formulas: sine of the yaw in x, cosine in z. Dividing by n
    // makes it hold for a quaternion that is not quite of unit length.
    const float fx = 2 * from.y * from.w / n, fz = (from.w * from.w - from.y * from.y) / n;
    // Cross product over dot product, so the sign tells the side: from facing +z to a target at +x
    // gives +90 degrees.
    const float turn = std::atan2(fz * tx - fx * tz, fx * tx + fz * tz);
    const float limit = std::max(maxDegrees, 0.0f) * kDeg2Rad;
    // Within the limit the target direction itself is used, which spares the rounding of turning
    // the facing by an angle.
    if (std::fabs(turn) <= limit) return Quat::aboutVertical(tx, tz);
    // The step has the size of the limit and the sign of the turn. A negative limit counted as
    // zero above.
    const float step = std::copysign(limit, turn), c = std::cos(step), s = std::sin(step);
    return Quat::aboutVertical(fx * c + fz * s, fz * c - fx * s);
  };
  // Two full turns, so the starting quaternions come with both signs of w.
  for (float yaw = -180; yaw < 540; yaw += 7.3f)
    for (float limit : {0.0f, 1e-4f, 3.0f, 6.0f, 45.0f, 179.0f, 180.0f, 400.0f})
      // Targets at and around the limit either way, straight ahead and straight behind.
      for (float off : {0.0f, limit, -limit, limit * 0.9995f, limit * 1.0005f, -limit * 1.0005f, 1e-5f, -1e-5f, 90.0f,
                        180.0f, -180.0f, 179.99f}) {
        const Quat from = Quat::angleAxis(yaw, Vec3::up());
        const float a = (yaw + off) * kDeg2Rad;
        const Vec3 direction{std::sin(a), 0, std::cos(a)};
        const Quat want = reference(from, direction, limit), got = Quat::turnAboutVertical(from, direction, limit);
        // Stops at the first mismatch and names the inputs, since one wrong comparison could
        // otherwise fail thousands of times.
        ASSERT_TRUE(want == got) << "yaw " << yaw << " limit " << limit << " off " << off;
      }
}

TEST_F(WorldTest, CameraRayThroughTheScreenCentreIsItsForward) {
  GameObject* cam = world.createObject("Camera");
  cam->transform.setLocalPosition({0, 10, -10});
  cam->transform.setLocalRotation(Quat::euler(45, 0, 0));
  Camera* c = cam->addComponent<Camera>();
  // The sole camera in the scene has to be the main one.
  ASSERT_EQ(Camera::main(), c);
  Ray r = c->screenPointToRay({Screen::width / 2.0f, Screen::height / 2.0f});
  Vec3 f = cam->transform.forward();
  EXPECT_NEAR(r.direction.x, f.x, 1e-5);
  EXPECT_NEAR(r.direction.y, f.y, 1e-5);
  EXPECT_NEAR(r.direction.z, f.z, 1e-5);
  // A ground point goes to the screen and back. The ray meets y = 0 at t = -origin.y /
  // direction.y, and that spot must be the point again, so both conversions have to agree with
  // each other.
  Vec3 target{2, 0, 3};
  Vec3 screen = c->worldToScreenPoint(target);
  Ray back = c->screenPointToRay({screen.x, screen.y});
  float t = -back.origin.y / back.direction.y;
  Vec3 hit = back.getPoint(t);
  EXPECT_NEAR(hit.x, 2, 1e-3);
  EXPECT_NEAR(hit.z, 3, 1e-3);
}

}  // namespace
