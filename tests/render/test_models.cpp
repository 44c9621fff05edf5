// The view's models and the frame it gathers, without OpenGL: every model the content
// names is built, the meshes wind outwards (the back faces are culled), instances group
// by mesh so draw calls stay flat, what is off the screen is culled, and the hints move
// the parts they should.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "content/BaseContent.h"
#include "content/Content.h"
#include "platform/Camera.h"
#include "platform/Input.h"
#include "platform/Render.h"
#include "platform/World.h"
#include "render/Meshes.h"
#include "render/Models.h"
#include "render/SceneList.h"
#include "render/SceneRenderer.h"

namespace {

TEST(Models, EveryModelTheContentNamesIsBuiltAndEveryBuildingKindHasItsOwn) {
  World world;
  registerContent(world);
  std::set<std::string> named;
  for (const auto& [path, tmpl] : world.templates())
    tmpl->forEachInTree([&, &where = path](GameObject& o) {
      for (MeshRenderer* mesh : o.getComponents<MeshRenderer>())
        if (!mesh->model.empty()) {
          named.insert(mesh->model);
          EXPECT_NE(findModel(mesh->model), nullptr) << where << " names the model " << mesh->model;
        }
    });
  for (const BuildingShape& shape : kBuildingShapes) {
    const GameObject* tmpl = world.loadTemplate(std::string("Prefabs/Buildings/") + shape.prefab);
    ASSERT_NE(tmpl, nullptr) << shape.prefab;
    const MeshRenderer* mesh = tmpl->getComponent<MeshRenderer>();
    ASSERT_NE(mesh, nullptr) << shape.prefab << " has no look";
    EXPECT_EQ(mesh->model, shape.prefab);
    const Model* model = findModel(mesh->model);
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->building) << shape.prefab;
    EXPECT_GE(model->parts.size(), 8u) << shape.prefab << " is hardly more than a box";
  }
  for (const char* unit : {"Melee", "Archer", "CannonBall", "Arrow", "RocketShot"})
    EXPECT_TRUE(named.contains(unit)) << unit << " is drawn as no model";
}

TEST(Models, TheMainBuildingIsTheTallestAndNoTwoKindsShareAShape) {
  float mainTop = 0, otherTop = 0;
  // A shape by what it is made of: how many of each primitive, and what moves.
  std::set<std::vector<size_t>> shapes;
  for (const BuildingShape& shape : kBuildingShapes) {
    const Model* model = findModel(shape.prefab);
    ASSERT_NE(model, nullptr);
    float top = 0;
    std::vector<size_t> made(kPrimCount + 1);
    for (const Part& p : model->parts) {
      top = std::max(top, p.pos.y + p.size.y / 2);
      ++made[static_cast<size_t>(p.prim)];
    }
    made[kPrimCount] = model->groups.size();
    float& best = std::string(shape.prefab) == "Main" ? mainTop : otherTop;
    best = std::max(best, top);
    EXPECT_TRUE(shapes.insert(made).second) << shape.prefab << " is made like another kind";
  }
  EXPECT_GT(mainTop, otherTop * 1.3f);
}

// A triangle seen from outside winds so that the cross product of its edges points out:
// the renderer culls the others as back faces.
TEST(Meshes, EveryTriangleOfEveryMeshFacesOutwards) {
  auto check = [](const MeshData& m, Vec3 inside, const std::string& what) {
    ASSERT_EQ(m.idx.size() % 3, 0u) << what;
    for (size_t i = 0; i < m.idx.size(); i += 3) {
      Vec3 c[3];
      for (int k = 0; k < 3; ++k) {
        const float* f = &m.v[m.idx[i + k] * MeshData::kFloatsPerVertex];
        c[k] = {f[0], f[1], f[2]};
      }
      const Vec3 n = cross(c[1] - c[0], c[2] - c[0]);
      if (n.sqrMagnitude() < 1e-12f) continue;  // a sliver at a pole
      const Vec3 centroid = (c[0] + c[1] + c[2]) / 3;
      EXPECT_GT(dot(n, centroid - inside), 0) << what << " triangle " << i / 3;
    }
  };
  for (size_t p = 0; p < kPrimCount; ++p)
    check(primitiveMesh(static_cast<Prim>(p)), {0, 0, 0}, "primitive " + std::to_string(p));
}

// ---------------------------------------------------------------- the gathered frame

class SceneListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Screen::width = 720;
    Screen::height = 1280;
    GameObject* cam = world.createObject("Main Camera");
    cam->transform.setLocalPosition({0, 10, -10});
    cam->transform.setLocalEulerAngles({45, 0, 0});
    camera = cam->addComponent<Camera>();
    camera->fieldOfView = 65;
  }
  GameObject* unit(const char* model, Vec3 at, const char* material = "WarriorMy") {
    GameObject* o = world.createObject(model);
    o->transform.setLocalPosition(at);
    auto* mesh = o->addComponent<MeshRenderer>();
    mesh->model = model;
    mesh->material = material;
    mesh->size = {0.7f, 0.7f, 0.7f};
    return o;
  }
  GameObject* building(const char* model, Vec3 at) {
    GameObject* o = world.createObject(model);
    o->transform.setLocalPosition(at);
    auto* mesh = o->addComponent<MeshRenderer>();
    mesh->model = model;
    mesh->center = {0, 0.5f, 0};
    return o;
  }
  void collect(double time = 0) {
    list.collect(world.root(), SceneRenderer::viewProjection(*camera, 720.0f / 1280.0f), time);
  }
  World world;
  Camera* camera = nullptr;
  SceneList list;
};

TEST_F(SceneListTest, InstancesGroupByMeshSoDrawCallsStayFlatAsUnitsGrow) {
  building("Main", {0, 0, 5});
  for (int i = 0; i < 10; ++i) unit(i % 2 ? "Melee" : "Archer", {static_cast<float>(i % 5) - 2, 0.35f, 2.0f + i / 5});
  collect();
  const size_t calls = list.models().batchCount(), instances = list.models().instanceCount();
  for (int i = 10; i < 1000; ++i)
    unit(i % 2 ? "Melee" : "Archer", {static_cast<float>(i % 40) * 0.3f - 6, 0.35f, 2.0f + (i / 40) * 0.3f},
         i % 4 < 2 ? "WarriorMy" : "WarriorEnemy");
  collect();
  EXPECT_EQ(list.objectsDrawn(), 1001u);
  EXPECT_EQ(list.models().batchCount(), calls) << "the two sides' units share their meshes";
  EXPECT_GT(list.models().instanceCount(), instances * 50);
  EXPECT_LE(list.models().instanceCount(), 1000u * 6 + 40) << "a unit is a handful of instances";
}

TEST_F(SceneListTest, ADamagedUnitGetsAHealthBarAndAnUnhurtOneNone) {
  GameObject* hurt = unit("Melee", {0, 0.35f, 5});
  unit("Archer", {1, 0.35f, 5});
  hurt->getComponent<MeshRenderer>()->hints.health = 0.4f;
  collect();
  ASSERT_EQ(list.unitBars().size(), 1u);
  EXPECT_FLOAT_EQ(list.unitBars()[0].health, 0.4f);
  EXPECT_GT(list.unitBars()[0].top.y, 0.35f) << "over the unit";
}

TEST_F(SceneListTest, ABuildingAboveTheFirstLevelShowsItsLevel) {
  building("Main", {0, 0, 5})->getComponent<MeshRenderer>()->hints.level = 1;
  building("Goldmine", {2, 0, 5})->getComponent<MeshRenderer>()->hints.level = 17;
  collect();
  ASSERT_EQ(list.levelBadges().size(), 1u) << "a first-level building shows no number";
  EXPECT_EQ(list.levelBadges()[0].level, 17) << "beyond what the studs can show";
}

TEST_F(SceneListTest, CullingDropsWhatIsOffTheScreenAndKeepsWhatReachesIntoIt) {
  struct Case {
    Vec3 at;
    bool seen;
  } cases[] = {
      {{0, 0.35f, 5}, true},     // before the camera
      {{0, 0.35f, -20}, false},  // behind it
      {{60, 0.35f, 5}, false},   // far to the side
      {{0, 0.35f, 500}, false},  // beyond the far plane
  };
  for (const Case& c : cases) {
    GameObject* u = unit("Melee", c.at);
    collect();
    EXPECT_EQ(list.objectsDrawn(), c.seen ? 1u : 0u) << c.at.x << "," << c.at.z;
    EXPECT_EQ(list.objectsCulled(), c.seen ? 0u : 1u);
    world.destroy(u);
    world.step(0.01f);
  }
  // A building whose centre lies just off the left edge still shows its side.
  GameObject* b = building("Main", {0, 0, 5});
  for (float x = 0; x > -40 && camera->worldToScreenPoint({x, 1, 5}).x > -5; x -= 0.25f)
    b->transform.setLocalPosition({x - 0.25f, 0, 5});
  collect();
  EXPECT_EQ(list.objectsDrawn(), 1u) << "a building reaching into the view was culled";
}

TEST_F(SceneListTest, HintsMoveThePartsTheyShould) {
  GameObject* mine = building("Goldmine", {0, 0, 5});
  MeshRenderer* look = mine->getComponent<MeshRenderer>();
  auto frame = [&](double time) {
    collect(time);
    std::vector<float> all;
    for (size_t m = 0; m < meshCount(); ++m)
      for (const Instance& in : list.models().batch(m))
        for (const auto& row : in.row) all.insert(all.end(), std::begin(row), std::end(row));
    return all;
  };
  EXPECT_EQ(frame(0.5), frame(1.5)) << "an idle mine moves";
  look->hints.working = true;
  EXPECT_NE(frame(0.5), frame(1.5)) << "a working mine stands still";

  // A tower's gun turns to its aim; its base does not.
  GameObject* tower = building("Cannon", {4, 0, 5});
  MeshRenderer* gun = tower->getComponent<MeshRenderer>();
  world.destroy(mine);
  world.step(0.01f);
  const std::vector<float> ahead = frame(0);
  gun->hints.aim = {1, 0, 0};
  const std::vector<float> right = frame(0);
  EXPECT_NE(ahead, right);
  EXPECT_EQ(ahead.size(), right.size());

  // The building being placed glows.
  gun->hints.highlight = true;
  frame(0);
  EXPECT_GT(list.models().batch(static_cast<size_t>(findModel("Cannon")->groups[0].mesh)).front().color[3], 0.05f);
  gun->hints.highlight = false;

  // A building's level shows as studs; its collapse throws out rubble and sinks it.
  const size_t plain = list.models().instanceCount();
  gun->hints.level = 4;
  frame(0);
  EXPECT_EQ(list.models().instanceCount(), plain + 3);
  gun->hints.collapseAt = 0;
  frame(0.6);
  EXPECT_GT(list.models().instanceCount(), plain + 3);
}

// The view draws from the lists of active renderers and sliders, not from a walk: after
// every change the renderer list must hold exactly what a walk of the scene finds enabled
// on active objects, and the frame draws exactly those and finds the bars still shown.
TEST_F(SceneListTest, TheListsFollowObjectsAndComponentsAsTheyComeAndGo) {
  GameObject* side = world.createObject("Side");
  GameObject* shelf = world.createObject("Shelf");
  shelf->setActive(false);
  std::vector<GameObject*> units;
  for (int i = 0; i < 4; ++i) {
    units.push_back(unit(i % 2 ? "Melee" : "Archer", {static_cast<float>(i) - 2, 0.35f, 4}));
    units.back()->setParent(side);
  }
  GameObject* loose = unit("Melee", {2, 0.35f, 6});
  // Health bars: two sliders under a world object; the same under a canvas is the interface's.
  auto bar = [&](GameObject* parent) {
    GameObject* b = world.createObject("Bar", parent);
    for (const char* part : {"Back", "Hp"}) world.createObject(part, b)->addComponent<Slider>();
    return b;
  };
  GameObject* canvas = world.createObject("Canvas");
  canvas->addComponent<Canvas>();
  bar(canvas);
  GameObject* sideBar = bar(side);
  GameObject* looseBar = bar(nullptr);
  auto walked = [&] {
    std::multiset<const MeshRenderer*> found;
    world.root().forEachInTree([&](GameObject& o) {
      for (MeshRenderer* m : o.getComponents<MeshRenderer>())
        if (m->isActiveAndEnabled() && !o.destroyed()) found.insert(m);
    });
    return found;
  };
  auto check = [&](const char* step, size_t drawn, size_t bars) {
    std::multiset<const MeshRenderer*> listed;
    for (const MeshRenderer* m : MeshRenderer::active())
      if (!m->gameObject()->destroyed()) listed.insert(m);
    EXPECT_EQ(listed, walked()) << step;
    collect();
    EXPECT_EQ(list.objectsDrawn(), drawn) << step;
    EXPECT_EQ(list.hpBars().size(), bars) << step;
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    size_t drawn, bars;
  };
  MeshRenderer* first = units[0]->getComponent<MeshRenderer>();
  const Step steps[] = {
      {"at the start", [] {}, 5, 2},
      {"a renderer disabled", [&] { first->setEnabled(false); }, 4, 2},
      {"and enabled again", [&] { first->setEnabled(true); }, 5, 2},
      {"the side deactivated", [&] { side->setActive(false); }, 1, 1},
      {"and activated again", [&] { side->setActive(true); }, 5, 2},
      {"a unit and a bar moved under an inactive parent",
       [&] {
         units[1]->setParent(shelf);
         looseBar->setParent(shelf);
       },
       4, 1},
      {"and back",
       [&] {
         units[1]->setParent(side);
         looseBar->setParent(nullptr);
       },
       5, 2},
      {"a bar moved under the canvas", [&] { sideBar->setParent(canvas); }, 5, 1},
      {"and back", [&] { sideBar->setParent(side); }, 5, 2},
      {"a copy made",
       [&] {
         world.instantiate(*loose, {0, 0.35f, 8}, Quat::identity());
       },
       6, 2},
      {"a unit destroyed, the frame not yet over", [&] { world.destroy(units[2]); }, 5, 2},
      {"and the frame over", [&] { world.step(0.01f); }, 5, 2},
      {"a renderer removed",
       [&] {
         units[3]->removeComponent(units[3]->getComponent<MeshRenderer>());
         world.step(0.01f);
       },
       4, 2},
      {"a second renderer on one object", [&] { loose->addComponent<MeshRenderer>()->model = "Archer"; }, 5, 2},
      {"the side destroyed",
       [&] {
         world.destroy(side);
         world.step(0.01f);
       },
       3, 1},
  };
  for (const Step& s : steps) {
    s.change();
    check(s.what, s.drawn, s.bars);
  }
}

// Small on the screen a unit is drawn as its kind's far model, a dozen or so triangles,
// and close up as its own; each kind keeps a far model of its own.
TEST_F(SceneListTest, EachUnitKindTurnsToItsOwnFewTriangleFarModelWhenSmallOnTheScreen) {
  auto triangles = [](const Model& m) { return posedMesh(m, 0).idx.size() / 3; };
  std::set<std::string_view> farModels;
  for (const char* kind : {"Melee", "Archer"}) {
    const Model* near = findModel(kind);
    ASSERT_NE(near, nullptr);
    const Model* far = findModel(near->far);
    ASSERT_NE(far, nullptr) << kind << " has no far model";
    EXPECT_TRUE(farModels.insert(far->name).second) << kind << " shares its far model";
    EXPECT_LE(triangles(*far), 20u) << kind;
    EXPECT_GE(triangles(*near), 3 * triangles(*far)) << kind;

    ViewEye eye;
    eye.position = camera->transform().position();
    eye.pixelsPerUnit = 1280 * 0.5f / std::tan(camera->fieldOfView * 0.5f * kDeg2Rad);
    auto drawnAs = [&](Vec3 at) {
      GameObject* u = unit(kind, at);
      list.collect(world.root(), SceneRenderer::viewProjection(*camera, 720.0f / 1280.0f), 0, eye);
      world.destroy(u);
      world.step(0.01f);
      for (size_t m = 0; m < meshCount(); ++m)
        if (!list.models().batch(m).empty()) return static_cast<int>(m);
      return -1;
    };
    const int close = drawnAs({0, 0.35f, -6}), away = drawnAs({0, 0.35f, 30});
    EXPECT_GE(close, near->poseMesh) << kind << " close up";
    EXPECT_LT(close, near->poseMesh + kPoses) << kind << " close up";
    EXPECT_GE(away, far->poseMesh) << kind << " far away";
    EXPECT_LT(away, far->poseMesh + kPoses) << kind << " far away";
  }
}

// A unit is one instance of a baked pose: a walker strides through them, a unit at rest keeps one.
TEST_F(SceneListTest, AWalkingUnitStridesAndOneAtRestStandsStill) {
  GameObject* u = unit("Melee", {0, 0.35f, 4});
  MeshRenderer* look = u->getComponent<MeshRenderer>();
  auto poseAt = [&](double time) {
    collect(time);
    for (size_t m = 0; m < meshCount(); ++m)
      if (!list.models().batch(m).empty()) return m;
    return meshCount();
  };
  std::set<size_t> resting, walking;
  for (double t = 0; t < 2; t += 0.05) resting.insert(poseAt(t));
  look->hints.pace = 4;
  look->hints.heading = {1, 0, 0};
  for (double t = 0; t < 2; t += 0.05) walking.insert(poseAt(t));
  EXPECT_EQ(resting.size(), 1u);
  EXPECT_GE(walking.size(), 4u) << "the legs hardly move";
  EXPECT_EQ(list.models().instanceCount(), 1u);
  // It faces where it goes: the instance's forward column points along +x.
  const Instance& in = list.models().batch(*walking.begin()).front();
  EXPECT_GT(in.row[0][2], 0.5f * std::fabs(in.row[2][2]) + 0.1f);
}

}  // namespace
