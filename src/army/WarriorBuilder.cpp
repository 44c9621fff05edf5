#include "army/WarriorBuilder.h"

#include <optional>

#include "army/Ammo.h"
#include "army/Hp.h"
#include "army/Melee.h"
#include "army/Mounted.h"
#include "army/SearchAny.h"
#include "army/Shooting.h"
#include "army/Sides.h"
#include "army/WarriorMain.h"
#include "base/BuildingBuilder.h"
#include "core/Assembling.h"
#include "core/Main.h"
#include "online/Net.h"
#include "platform/Navigation.h"
#include "platform/Render.h"
#include "platform/World.h"

namespace {

// The values of a warrior record that spawning reads.
struct WarriorRecord {
  std::string prefab, enemySearch, type, ammo;
  float range = 0, reload = 0, damage = 0, moveSpeed = 0, speed = 0, hp = 0;
};

const Json& member(const Json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end()) throw FormatError(std::string("the warrior record lacks \"") + key + "\"");
  return *it;
}

std::optional<WarriorRecord> readRecord(const Json& record) {
  if (!record.is_object()) return std::nullopt;
  try {
    WarriorRecord r;
    r.prefab = getStr(member(record, "prefab"));
    r.enemySearch = getStr(member(record, "enemySearch"));
    r.type = getStr(member(record, "type"));
    r.ammo = getStr(member(record, "ammo"));
    r.range = getFlt(member(record, "range"));
    r.reload = getFlt(member(record, "reload"));
    r.damage = getFlt(member(record, "damage"));
    r.moveSpeed = getFlt(member(record, "moveSpeed"));
    r.speed = getFlt(member(record, "speed"));
    r.hp = getFlt(member(record, "hp"));
    return r;
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

// The record of warrior type id in table, or nullptr.
const Json* typeRecord(const Json& table, const std::string& id) {
  auto it = table.find(id);
  return it == table.end() ? nullptr : &*it;
}

const float* overrideValue(const OrderedMap<float>& warriorData, const char* key, bool overrides) {
  return overrides ? warriorData.get(key) : nullptr;
}

Attack* addWeapon(GameObject& obj, const std::string& type) {
  if (type == "Mounted") return obj.addComponent<Mounted>();
  if (type == "Melee") return obj.addComponent<Melee>();
  if (type == "Shooting") return obj.addComponent<Shooting>();
  return obj.getComponent<Attack>();  // a template that brings its own
}

void setMaterial(GameObject& obj, const std::string& material) {
  if (MeshRenderer* renderer = obj.getComponentInChildren<MeshRenderer>(true)) renderer->material = material;
}

}  // namespace

void WarriorBuilder::awake() {
  if (!WB) WB = this;
}

void WarriorBuilder::onDestroy() {
  if (WB == this) WB = nullptr;
}

GameObject* WarriorBuilder::spawnWarrior(const std::string& idProduct, Vec3 position, bool enemy,
                                         const std::string& name, const OrderedMap<float>& warriorData, bool load,
                                         const Json& warriorDataLoad) {
  // 1-2. The warrior type and the record to build from.
  const Product* product = Assembling::products.get(idProduct);
  if (!product || !product->warriorId) return nullptr;
  const std::string& warriorId = *product->warriorId;
  const bool match = Net::matchRunning();
  const Json* chosen = load ? &warriorDataLoad
                            : typeRecord(enemy && !match ? Assembling::warriorJsonMain : Assembling::warriorJson,
                                         warriorId);
  if (!chosen) return nullptr;
  const std::optional<WarriorRecord> record = readRecord(*chosen);
  if (!record) return nullptr;

  // The side, and the name that must not be listed yet.
  BuildingBuilder* bb = BuildingBuilder::BB;
  GameObject* own = bb ? bb->myParent.get() : nullptr;
  GameObject* other = bb ? bb->enemyParent.get() : nullptr;
  if (!own || !other) return nullptr;
  WarriorMain* wm = WarriorMain::WM;
  const std::string unitName = enemy ? name : std::to_string(warriorsCount);
  if (wm && (enemy ? wm->warriorsEnemy : wm->warriors).contains(unitName)) return nullptr;

  // 3. The copy, at height 0.35 whatever position says.
  const GameObject* tmpl = World::current().loadTemplate("Prefabs/" + record->prefab);
  if (!tmpl) return nullptr;
  GameObject* obj = World::current().instantiate(*tmpl, {position.x, kSpawnHeight, position.z}, Quat::identity(),
                                                 enemy ? other : own);

  // 4. The behaviour: the unit's Warrior and target search from here on.
  Behaviour* behaviour = nullptr;
  if (record->enemySearch == "SearchAny") {
    behaviour = obj->addComponent<SearchAny>();
    behaviour->moveable = true;
  } else {
    behaviour = obj->getComponent<Behaviour>();
  }
  if (!behaviour) {  // nothing to make a warrior of
    World::current().destroy(obj);
    return nullptr;
  }

  // 5-7. Moving speed and stopping distance, overrides included.
  const bool overrides = !warriorData.contains("false");
  float moveSpeed = record->moveSpeed;
  float stopping = record->range + record->range * kStopFactor;
  if (const float* v = overrideValue(warriorData, "moveSpeed", overrides)) moveSpeed = *v;
  if (const float* v = overrideValue(warriorData, "range", overrides)) stopping = *v + *v * kStopFactor;
  behaviour->moveSpeed = moveSpeed;
  NavAgent* nav = obj->getComponent<NavAgent>();
  behaviour->agent = nav;
  if (nav) {
    nav->stoppingDistance = stopping;
    nav->speed = moveSpeed;
  }
  behaviour->id = idProduct;

  // 8. Side, name and list.
  obj->name = unitName;
  sides::setSideLayer(*obj, enemy);
  if (enemy) {
    behaviour->targetParent = own;
    if (wm) wm->warriorsEnemy[unitName] = obj;
    if (match && nav) nav->stoppingDistance = kMatchStop;
    setMaterial(*obj, MaterialEnemy);
  } else {
    behaviour->targetParent = other;
    if (Parade* parade = Main::parade) parade->plusWarrior(*behaviour);
    if (wm) wm->warriors[unitName] = obj;
    warriorsCount += 1;
    setMaterial(*obj, MaterialMy);
  }

  // 9. The weapon.
  Attack* weapon = addWeapon(*obj, record->type);

  // 10. The values the saved game keeps.
  behaviour->dataF["range"] = record->range;
  behaviour->dataF["reload"] = record->reload;
  behaviour->dataF["damage"] = record->damage;
  behaviour->dataF["moveSpeed"] = moveSpeed;
  behaviour->dataF["speed"] = record->speed;
  behaviour->dataS["type"] = record->type;
  behaviour->dataS["enemySearch"] = record->enemySearch;
  behaviour->dataS["prefab"] = record->prefab;
  behaviour->dataS["ammo"] = record->ammo;

  // 11. Fighting values.
  float hp = record->hp, reload = record->reload, damage = record->damage;
  float range = record->range + record->range * kWeaponFactor;
  if (const float* v = overrideValue(warriorData, "hp", overrides)) hp = *v;
  if (const float* v = overrideValue(warriorData, "reload", overrides)) reload = *v;
  if (const float* v = overrideValue(warriorData, "damage", overrides)) damage = *v;
  if (const float* v = overrideValue(warriorData, "range", overrides)) range = *v + *v * kWeaponFactor;

  // 12. Hit points; a warrior has no bar and no maximum.
  Hp* health = obj->getComponent<Hp>();
  if (!health) health = obj->addComponent<Hp>();
  health->count = hp;

  // 13. The weapon's values.
  if (weapon) {
    weapon->reload = reload;
    weapon->range = range;
    weapon->damage = damage;
    Ammo* const* ammo = Assembling::ammos.get(record->ammo);
    weapon->ammo = ammo ? *ammo : nullptr;
    weapon->speed = record->speed;
  }
  return obj;
}

void WarriorBuilder::netBuilding(const Json& obj) {
  try {
    if (!obj.is_object()) return;
    const std::string idProduct = getStr(member(obj, "id"));
    const Json& pos = member(obj, "pos");
    const Vec3 position{getFlt(member(pos, "x")), getFlt(member(pos, "y")), getFlt(member(pos, "z"))};
    OrderedMap<float> warriorData;
    for (const char* key : {"hp", "range", "damage", "moveSpeed", "reload"})
      if (obj.contains(key)) warriorData[key] = getFlt(obj[key]);
    spawnWarrior(idProduct, position, true, getStr(member(obj, "name")), warriorData, false, Json());
  } catch (const FormatError&) {
    // A record that cannot be read spawns nothing.
  } catch (const Json::exception&) {
  }
}
