#include "content/BaseContent.h"

#include <string>

#include "army/Sides.h"
#include "base/BuildingBuilder.h"
#include "base/BuildingMove.h"
#include "base/BuildingsMain.h"
#include "base/Field.h"
#include "base/FollowOnScreen.h"
#include "content/ModelLooks.h"
#include "content/UiLayout.h"
#include "online/Net.h"
#include "online/NetPhp.h"
#include "platform/Camera.h"
#include "platform/Navigation.h"
#include "platform/Physics.h"
#include "platform/Render.h"
#include "platform/UI.h"
#include "platform/World.h"
#include "save/DataSave.h"
#include "ui/Buttons.h"
#include "ui/UIElements.h"

namespace {

using ui_layout::addRect;

// The camera inside the rig, looking down at the base.
constexpr Vec3 kCameraOffset{0, 4, -3};
constexpr Vec3 kCameraAngles{50, 0, 0};
constexpr float kCameraFieldOfView = 65;
constexpr float kGroundGap = 0.05f;

// ---------------------------------------------------------------- templates

// A child chain, each a little above its parent: "Tower/Base/GunPoint/Pos".
void addLaunchPoint(World& world, GameObject& building) {
  GameObject* at = &building;
  for (const char* part : {"Tower", "Base", "GunPoint", "Pos"}) {
    at = world.createObject(part, at);
    at->transform.setLocalPosition({0, part == std::string("Tower") ? 0.5f : 0.25f, 0});
  }
  at->transform.setLocalPosition({0, 0, 0.5f});  // the muzzle, in front of the gun
}

void registerBuilding(World& world, const BuildingShape& shape) {
  GameObject* t = world.createTemplate(std::string("Prefabs/Buildings/") + shape.prefab);
  t->transform.setLocalScale(shape.scale);
  // One box, standing on the ground, serves as the building's collider and box collider.
  auto* box = t->addComponent<BoxCollider>();
  box->center = {0, 0.5f, 0};
  // A kinematic body lets the trigger volume of a building being placed hear of what
  // leaves it.
  auto* body = t->addComponent<Rigidbody>();
  body->isKinematic = true;
  body->useGravity = false;
  t->addComponent<BuildingMove>();
  // The view's model of the kind fills the same box; its look follows the building's state.
  auto* look = t->addComponent<MeshRenderer>();
  look->model = shape.prefab;
  look->center = box->center;
  look->material = kMaterialBuildingMy;
  t->addComponent<BuildingLook>();
  // Units walk around the building rather than through it.
  t->addComponent<NavObstacle>()->center = box->center;
  if (shape.tower) {
    addLaunchPoint(world, *t);
    // The target search grows this trigger sphere until something enters it.
    auto* search = t->addComponent<SphereCollider>();
    search->isTrigger = true;
  }
}

// The health bar: a slider on child 0 (the opponent's upgrades) and on child 1 (health).
void registerHpBar(World& world) {
  GameObject* bar = world.createTemplate(kHpBarTemplate);
  bar->transform.setLocalScale({1, 0.15f, 1});
  for (const char* part : {"Back", "Hp"}) world.createObject(part, bar)->addComponent<Slider>()->maxValue = 1;
}

// ---------------------------------------------------------------- scene

GameObject* buildGround(World& world) {
  GameObject* plane = world.createObject(field::kGroundName);
  plane->layer = field::kGroundLayer;
  plane->transform.setLocalPosition({7.5f, 0, 20});
  auto* box = plane->addComponent<BoxCollider>();
  box->size = {200, 1, 200};
  // Its top lies a hair below y 0, so buildings standing at y 0 do not touch it: a trigger
  // volume just touching the ground would keep entering and leaving it.
  box->center = {0, -0.5f - kGroundGap, 0};
  auto* look = plane->addComponent<MeshRenderer>();
  look->center = box->center;
  look->size = box->size;
  return plane;
}

BuildingsMain& buildCameraRig(World& world) {
  GameObject* rig = world.createObject("CameraRig");
  rig->transform.setLocalPosition(field::kRigNear);
  GameObject* cam = world.createObject("Main Camera", rig);
  cam->transform.setLocalPosition(kCameraOffset);
  cam->transform.setLocalEulerAngles(kCameraAngles);
  cam->addComponent<Camera>()->fieldOfView = kCameraFieldOfView;
  // The base manager sits inside the rig: flipping the base moves its parent.
  return *cam->addComponent<BuildingsMain>();
}

GameObject* addMarker(World& world, GameObject& parent, const char* name, Color color, bool shown) {
  GameObject* obj = world.createObject(name, &parent);
  addRect(*obj, {0, 0}, {0, 0}, {110, 110}, {0.5f, 0.5f}, {0, 60});
  obj->addComponent<Image>()->color = color;
  obj->setActive(shown);
  return obj;
}

// The confirm control beside a building being placed: "Ok" confirms, "Cansel" only shows.
GameObject* buildBuildingButtons(World& world, BuildingsMain& bm) {
  GameObject* control = world.createObject("buildingButtons");
  control->transform.setLocalEulerAngles({45, 0, 0});
  control->addComponent<Canvas>()->sortingOrder = 1;
  // Beside the building it confirms, above the two rows of main buttons.
  control->addComponent<FollowOnScreen>()->bottomReserve = 200;
  GameObject* ok = addMarker(world, *control, "Ok", {0.2f, 0.8f, 0.2f, 1}, true);
  ok->addComponent<UIButton>()->action = "buildBuildingOk";
  ok->addComponent<Buttons>();  // the pressed look, the tap guard and the action
  addMarker(world, *control, "Cansel", {0.85f, 0.2f, 0.2f, 1}, false);
  control->setActive(false);
  bm.buildingButtons = control;
  return control;
}

void buildCountText(World& world, UIElements& ui, BuildingsMain& bm) {
  GameObject* panel = ui.AllPanel.get();
  if (!panel) return;
  GameObject* obj = world.createObject("CountBuildings", panel);
  addRect(*obj, {1, 1}, {1, 1}, {220, 60}, {1, 1}, {-10, -10});
  auto* text = obj->addComponent<Text>();
  text->text = "0 / 0";
  text->alignment = Text::Align::Right;
  bm.counBuildingsUi = text;
}

}  // namespace

void registerBaseContent(World& world) {
  for (const BuildingShape& shape : kBuildingShapes) registerBuilding(world, shape);
  registerHpBar(world);
}

void buildBaseScene(World& world, UIElements& ui) {
  GameObject* ground = buildGround(world);
  GameObject* my = world.createObject(sides::kOwn);
  GameObject* enemy = world.createObject(sides::kEnemy);
  GameObject* bars = world.createObject("HpBars");

  BuildingsMain& bm = buildCameraRig(world);
  ground->getComponent<MeshRenderer>()->grid = bm.celSize;  // the grid the buildings snap to
  GameObject* rally = world.createObject("paradePosition");
  // In front of a base whose front row is at z 0; the base moves it as it grows.
  rally->transform.setLocalPosition({field::kRallyX, 0, field::kRallyOffset});
  bm.paradePosition = rally;
  buildBuildingButtons(world, bm);
  // The footprint under a building being placed: a flat slab without a collider.
  GameObject* footprint = world.createObject("Footprint");
  footprint->addComponent<MeshRenderer>()->material = BuildingsMain::kFootprintFree;
  footprint->setActive(false);
  bm.footprint = footprint;
  buildCountText(world, ui, bm);

  auto* builder = world.createObject("BuildingBuilder")->addComponent<BuildingBuilder>();
  builder->myParent = my;
  builder->enemyParent = enemy;
  builder->hpBar = world.loadTemplate(kHpBarTemplate);
  builder->hpBarParent = bars;

  world.createObject("Net")->addComponent<Net>();
  world.createObject("NetPhp")->addComponent<NetPhp>();
  world.createObject("DataSave")->addComponent<DataSave>();
}
