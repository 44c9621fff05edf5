// How own buildings and the opponent's copies leave the game, and the building records
// of an online match.
#include <string>

#include "army/Hp.h"
#include "army/WarriorMain.h"
#include "base/BuildingBuilder.h"
#include "base/BuildingsMain.h"
#include "core/Building.h"
#include "core/Main.h"
#include "core/Match.h"
#include "economy/Parade.h"
#include "economy/Storage.h"
#include "platform/Render.h"
#include "platform/World.h"

namespace {

constexpr const char* kSpawnKind = "buildingSpawn";
constexpr const char* kDestroyKind = "buildingDestroy";

void destroyObject(GameObject* obj) {
  if (obj) World::current().destroy(obj);
}

// How long the rubble of a lost building lies after its collapse.
constexpr float kRubbleTime = 2.5f;

// A lost building leaves its look behind for a moment, collapsing into rubble (the view
// plays the collapse from the hints); nothing of the game sees it.
void leaveRuins(const GameObject& building) {
  const MeshRenderer* look = building.getComponent<MeshRenderer>();
  if (!look || look->model.empty()) return;
  World& world = World::current();
  GameObject* ruins = world.createObject("Ruins");
  ruins->transform.setPosition(building.transform.position());
  ruins->transform.setRotation(building.transform.rotation());
  ruins->transform.setLocalScale(building.transform.lossyScale());
  MeshRenderer* copy = ruins->addComponent<MeshRenderer>(*look);
  copy->hints.collapseAt = world.time();
  copy->hints.working = false;
  copy->hints.highlight = false;
  world.destroy(ruins, copy->hints.collapseDuration + kRubbleTime);
}

// The health bar goes with its building: bars live under their own container.
void destroyWithBar(GameObject& building) {
  if (Hp* hp = building.getComponent<Hp>()) destroyObject(hp->hpBar.get());
  destroyObject(&building);
}

// The match has already been ended here (its end panel is up); records still arrive
// until the player goes home, and they must not end it a second time.
bool matchAlreadyEnded() { return Match::endedHere(); }

void endMatch(bool checkWin) {
  if (matchAlreadyEnded()) return;
  if (Main* main = Main::M) main->endMatch(checkWin);
}

}  // namespace

// ---------------------------------------------------------------- records

Json BuildingsMain::buildingRecord(const GameObject& building, int sendType, bool withHpMax) {
  const Building* record = building.getComponent<Building>();
  const Hp* hp = building.getComponent<Hp>();
  const Vec3 p = building.transform.position();
  Json out = Json::object();
  out["id"] = record ? record->id : std::string();
  // Both flags would make the receiver treat the record as an upgrade.
  if (sendType == 1) out["up"] = "1";
  else if (sendType == 2) out["position"] = "1";
  out["hp"] = fltText(hp ? hp->count : 0);
  if (withHpMax) out["hpMax"] = fltText(hp ? hp->countMax : 0);
  out["name"] = building.name;
  out["pos"] = Json{{"x", fltText(p.x)}, {"y", "0"}, {"z", fltText(p.z)}};
  return out;
}

Json BuildingsMain::destroyNotice(const std::string& name, bool demolished) {
  Json out{{"name", name}};
  if (demolished) out["enemy"] = "true";
  return out;
}

void BuildingsMain::sendSelectBuilding(int sendType) {
  GameObject* building = selectBuilding.get();
  if (!Match::running() || !building) return;
  Match::queue(buildingRecord(*building, sendType, true), kSpawnKind);
}

void BuildingsMain::sendAllBuildings() {
  if (!Match::running()) return;
  for (const auto& [name, ref] : buildings)
    if (GameObject* building = ref.get()) Match::queue(buildingRecord(*building, 0, false), kSpawnKind);
}

// ---------------------------------------------------------------- losses

void BuildingsMain::buildDestroyMy() {
  GameObject* building = selectBuilding.get();
  // Only a building of the own registry can be demolished (and reported as such).
  const Ref<GameObject>* entry = building ? buildings.get(building->name) : nullptr;
  if (!entry || entry->get() != building) return;
  const std::string name = building->name;
  if (Match::running()) Match::queue(destroyNotice(name, true), kDestroyKind);
  buildDestoroy(destroyNotice(name, false));
  buildingViewClose();
}

void BuildingsMain::buildDestoroy(const Json& obj) {
  if (!obj.is_object() || !obj.contains("name")) return;
  if (obj.contains("enemy")) {
    buildDestroyEnemy(obj);
    return;
  }
  const std::string name = getStr(obj["name"]);
  const Ref<GameObject>* entry = buildings.get(name);
  GameObject* building = entry ? entry->get() : nullptr;
  if (!building) return;
  if (Building* record = building->getComponent<Building>()) {
    if (record->hasF("warriorsCapacity"))
      if (Parade* parade = Main::parade) parade->minusParade(*record);
    if (record->hasF("storageCapacity"))
      if (Storage* storage = Main::storage.get()) storage->destroyStorage(*record);
    // The main building can be built again; the building limit stays as it was.
    if (record->hasS("main"))
      if (GameObject* button = mainBuildingButton.get()) button->setActive(true);
  }
  leaveRuins(*building);
  destroyWithBar(*building);
  buildings.erase(name);
  changeCountBuilding(-1);
  saveUnlessSessionBattle();
  if (buildings.empty()) endMatch(false);
}

void BuildingsMain::buildDestroyEnemy(const Json& obj) {
  if (!obj.is_object() || !obj.contains("name")) return;
  const std::string name = getStr(obj["name"]);
  const Ref<GameObject>* entry = buildingsEnemy.get(name);
  if (!entry) return;
  if (GameObject* copy = entry->get()) {
    leaveRuins(*copy);
    destroyWithBar(*copy);
  }
  buildingsEnemy.erase(name);
  if (buildingsEnemy.empty()) endMatch(true);
}

void BuildingsMain::outInMatch() {
  for (const auto& [name, ref] : buildingsEnemy)
    if (GameObject* copy = ref.get()) destroyWithBar(*copy);
  WarriorMain* army = WarriorMain::WM;
  if (army)
    for (const auto& [name, ref] : army->warriorsEnemy) destroyObject(ref.get());
  if (BuildingBuilder* builder = BuildingBuilder::BB) destroy(builder->enemyParent.get());
  buildingsEnemy.clear();
  if (army) army->warriorsEnemy.clear();
  if (twoPositionCheck == -1) twoPosition();
}
