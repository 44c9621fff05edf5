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
#include "core/Match.h"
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

// The record to build from: the saved one when loading, else the warrior type of the
// product, from the player's types, or for a wave enemy outside a match from the
// catalogue's own.
std::optional<WarriorRecord> readType(const std::string& idProduct, bool enemy, bool load, const Json& saved) {
  const Product* product = Assembling::products.get(idProduct);
  if (!product || !product->warriorId) return std::nullopt;
  const Json& types = enemy && !Match::running() ? Assembling::warriorJsonMain : Assembling::warriorJson;
  const Json* chosen = load ? &saved : typeRecord(types, *product->warriorId);
  if (!chosen) return std::nullopt;
  return readRecord(*chosen);
}

// The values a spawn call puts over the record's; none when warriorData holds "false".
class Overrides {
 public:
  explicit Overrides(const OrderedMap<float>& data) : data_(data), on_(!data.contains("false")) {}
  float value(const char* key, float fromRecord) const {
    const float* v = on_ ? data_.get(key) : nullptr;
    return v ? *v : fromRecord;
  }

 private:
  const OrderedMap<float>& data_;
  bool on_;
};

// What the unit moves and fights with, overrides applied.
struct FightingValues {
  float moveSpeed, stopping, hp, reload, damage, range;
};

FightingValues fightingValues(const WarriorRecord& r, const Overrides& overrides) {
  const float range = overrides.value("range", r.range);
  return {
      .moveSpeed = overrides.value("moveSpeed", r.moveSpeed),
      .stopping = range + range * WarriorBuilder::kStopFactor,
      .hp = overrides.value("hp", r.hp),
      .reload = overrides.value("reload", r.reload),
      .damage = overrides.value("damage", r.damage),
      .range = range + range * WarriorBuilder::kWeaponFactor,
  };
}

// The copy of the record's template under parent, at the spawn height whatever the
// position's y says.
GameObject* copyTemplate(const WarriorRecord& record, Vec3 position, GameObject* parent) {
  const GameObject* tmpl = World::current().loadTemplate("Prefabs/" + record.prefab);
  if (!tmpl) return nullptr;
  const Vec3 at{position.x, WarriorBuilder::kSpawnHeight, position.z};
  return World::current().instantiate(*tmpl, at, Quat::identity(), parent);
}

// The unit's Warrior and target search from here on: a searching behaviour the record
// names, or the one the template brings; nullptr when there is neither.
Behaviour* attachBehaviour(GameObject& obj, const WarriorRecord& record) {
  if (record.enemySearch != "SearchAny") return obj.getComponent<Behaviour>();
  Behaviour* behaviour = obj.addComponent<SearchAny>();
  behaviour->moveable = true;
  return behaviour;
}

void setMovement(GameObject& obj, Behaviour& behaviour, const FightingValues& values) {
  behaviour.moveSpeed = values.moveSpeed;
  NavAgent* nav = obj.getComponent<NavAgent>();
  behaviour.agent = nav;
  if (nav) {
    nav->stoppingDistance = values.stopping;
    nav->speed = values.moveSpeed;
  }
}

Attack* armWeapon(GameObject& obj, const std::string& type) {
  if (type == "Mounted") return obj.addComponent<Mounted>();
  if (type == "Melee") return obj.addComponent<Melee>();
  if (type == "Shooting") return obj.addComponent<Shooting>();
  return obj.getComponent<Attack>();  // a template that brings its own
}

// The values the saved game keeps: the record's, with the moving speed as spawned.
void keepSavedValues(Behaviour& behaviour, const WarriorRecord& record, float moveSpeed) {
  behaviour.dataF["range"] = record.range;
  behaviour.dataF["reload"] = record.reload;
  behaviour.dataF["damage"] = record.damage;
  behaviour.dataF["moveSpeed"] = moveSpeed;
  behaviour.dataF["speed"] = record.speed;
  behaviour.dataS["type"] = record.type;
  behaviour.dataS["enemySearch"] = record.enemySearch;
  behaviour.dataS["prefab"] = record.prefab;
  behaviour.dataS["ammo"] = record.ammo;
}

// Hit points (a warrior has no bar and no maximum) and the weapon's values.
void applyFightingValues(GameObject& obj, Attack* weapon, const WarriorRecord& record, const FightingValues& values) {
  Hp* health = obj.getComponent<Hp>();
  if (!health) health = obj.addComponent<Hp>();
  health->count = values.hp;
  if (!weapon) return;
  weapon->reload = values.reload;
  weapon->range = values.range;
  weapon->damage = values.damage;
  Ammo* const* ammo = Assembling::ammos.get(record.ammo);
  weapon->ammo = ammo ? *ammo : nullptr;
  weapon->speed = record.speed;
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
  const std::optional<WarriorRecord> record = readType(idProduct, enemy, load, warriorDataLoad);
  if (!record) return nullptr;
  const std::optional<Containers> parents = containers();
  if (!parents) return nullptr;
  const std::string unitName = enemy ? name : std::to_string(warriorsCount);
  if (listed(unitName, enemy)) return nullptr;

  GameObject* obj = copyTemplate(*record, position, enemy ? parents->enemy : parents->own);
  if (!obj) return nullptr;
  Behaviour* behaviour = attachBehaviour(*obj, *record);
  if (!behaviour) {  // nothing to make a warrior of
    World::current().destroy(obj);
    return nullptr;
  }
  const FightingValues values = fightingValues(*record, Overrides(warriorData));
  setMovement(*obj, *behaviour, values);
  behaviour->id = idProduct;
  listOnSide(*obj, *behaviour, unitName, enemy, *parents);
  Attack* weapon = armWeapon(*obj, record->type);
  keepSavedValues(*behaviour, *record, values.moveSpeed);
  applyFightingValues(*obj, weapon, *record, values);
  return obj;
}

std::optional<WarriorBuilder::Containers> WarriorBuilder::containers() {
  BuildingBuilder* bb = BuildingBuilder::BB;
  GameObject* own = bb ? bb->myParent.get() : nullptr;
  GameObject* enemy = bb ? bb->enemyParent.get() : nullptr;
  if (!own || !enemy) return std::nullopt;
  return Containers{own, enemy};
}

bool WarriorBuilder::listed(const std::string& unitName, bool enemy) {
  const WarriorMain* wm = WarriorMain::WM;
  return wm && (enemy ? wm->warriorsEnemy : wm->warriors).contains(unitName);
}

// The unit's name, layer and target side; its place in the army's list and, for an own
// warrior, in a barrack; its side's look.
void WarriorBuilder::listOnSide(GameObject& obj, Behaviour& behaviour, const std::string& unitName, bool enemy,
                                const Containers& parents) {
  WarriorMain* wm = WarriorMain::WM;
  obj.name = unitName;
  sides::setSideLayer(obj, enemy);
  if (enemy) {
    behaviour.targetParent = parents.own;
    if (wm) wm->warriorsEnemy[unitName] = &obj;
    // An opponent's copy walks exactly to the spots its owner reports.
    NavAgent* nav = behaviour.agent.get();
    if (Match::running() && nav) nav->stoppingDistance = kMatchStop;
    setMaterial(obj, MaterialEnemy);
  } else {
    behaviour.targetParent = parents.enemy;
    if (Parade* parade = Main::parade) parade->plusWarrior(behaviour);
    if (wm) wm->warriors[unitName] = &obj;
    warriorsCount += 1;
    setMaterial(obj, MaterialMy);
  }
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
    spawnWarrior(idProduct, position, kEnemySide, getStr(member(obj, "name")), warriorData, kFromType, Json());
  } catch (const FormatError&) {
    // A record that cannot be read spawns nothing.
  } catch (const Json::exception&) {
  }
}
