/*
 * Keeps the two sides' view of the armies in step during a match and carries out army-wide orders.
 * Going out, update's count-down turns the own list into one positions record, while
 * sendAllWarriors queues a spawn record per warrior. Coming in, the roles are swapped: positions
 * steer entries of warriorsEnemy, but the targets and kill notices they bring name this player's
 * own objects. Object names join the two sides, so a report finds nothing until a copy is listed
 * under that name. A list entry can outlive its object, which is why lookups also check the
 * reference.
 */
#include "army/WarriorMain.h"

#include <cmath>

#include "army/Attack.h"
#include "army/Behaviour.h"
#include "army/Hp.h"
#include "army/WarriorBuilder.h"
#include "base/BuildingsMain.h"
#include "core/Building.h"
#include "core/Main.h"
#include "core/Match.h"
#include "economy/Parade.h"
#include "platform/Navigation.h"
#include "platform/UI.h"
#include "platform/World.h"
#include "ui/Translate.h"

namespace {

constexpr const char* kSpawnKind = "warriorSpawn";
constexpr const char* kPositionsKind = "warriors";

const Ref<GameObject>* entryOf(const OrderedMap<Ref<GameObject>>& list, const std::string& name) {
  return list.get(name);
}

// Null covers both an unknown name and an entry whose object is gone, so callers need one test.
GameObject* liveEntry(const OrderedMap<Ref<GameObject>>& list, const std::string& name) {
  const Ref<GameObject>* ref = entryOf(list, name);
  return ref ? ref->get() : nullptr;
}

Json positionMember(const GameObject& obj) {
  const Attack* weapon = obj.getComponent<Attack>();
  const GameObject* target = weapon ? weapon->target.get() : nullptr;
  const Vec3 p = obj.transform.position();
  Json m = Json::object();
  m["name"] = obj.name;
  m["target"] = target ? target->name : std::string();
  // Names are looked up per kind on the other side, so the kind travels with the name: "b" for an
  // object with a Building record, "w" for anything else, "null" without a target.
  m["typeTarget"] = !target ? "null" : target->getComponent<Building>() ? "b" : "w";
  m["x"] = fltText(p.x);
  m["y"] = fltText(p.y);
  m["z"] = fltText(p.z);
  m["r"] = fltText(obj.transform.eulerAngles().y);
  return m;
}

void setActive(GameObject* obj, bool on) {
  if (obj) obj->setActive(on);
}

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

void WarriorMain::awake() {
  if (!WM) WM = this;
}

void WarriorMain::onDestroy() {
  if (WM == this) WM = nullptr;
}

void WarriorMain::update(float dt) {
  if (!Match::running()) return;
  time -= dt;
  // Exactly 0 still waits: with timeMax 1 and steps of 0.25 the report goes out on the fifth step,
  // at -0.25. As time starts at 0, the first step of positive length in a match reports at once.
  if (time >= 0) return;
  time = timeMax;
  setWarriorsPosition();
}

// ---------------------------------------------------------------- records sent

Json WarriorMain::warriorsPositionRecord() const {
  Json record = Json::object();
  for (const auto& [name, ref] : warriors)
    if (const GameObject* obj = ref.get()) record[name] = positionMember(*obj);
  return record;
}

Json WarriorMain::warriorSpawnRecord(const GameObject& warrior) {
  const Warrior* unit = warrior.getComponent<Warrior>();
  const Behaviour* behaviour = warrior.getComponent<Behaviour>();
  const Attack* weapon = warrior.getComponent<Attack>();
  const Hp* hp = warrior.getComponent<Hp>();
  const Vec3 p = warrior.transform.position();
  Json out = Json::object();
  // A missing component yields an empty id or 0 instead of a missing member, so the record has the
  // same members for every warrior.
  out["id"] = unit ? unit->id : std::string();
  out["range"] = fltText(weapon ? weapon->range : 0);
  out["damage"] = fltText(weapon ? weapon->damage : 0);
  out["moveSpeed"] = fltText(behaviour ? behaviour->moveSpeed : 0);
  out["reload"] = fltText(weapon ? weapon->reload : 0);
  out["hp"] = fltText(hp ? hp->count : 0);
  out["name"] = warrior.name;
  out["pos"] = Json{{"x", fltText(p.x)}, {"y", fltText(p.y)}, {"z", fltText(p.z)}};
  return out;
}

void WarriorMain::setWarriorsPosition() {
  if (!Match::M) return;
  Json record = warriorsPositionRecord();
  if (record.empty()) return;
  Match::queue(record, kPositionsKind);
}

void WarriorMain::sendAllWarriors() {
  if (!Match::M) return;
  for (const auto& [name, ref] : warriors)
    if (const GameObject* obj = ref.get()) Match::queue(warriorSpawnRecord(*obj), kSpawnKind);
}

// ---------------------------------------------------------------- records received

void WarriorMain::getWarriorsPosition(const Json& obj) {
  if (!obj.is_object()) return;
  // A member that cannot be read stops the record there; what came before stays.
  try {
    for (const auto& [key, member] : obj.items()) applyPosition(member);
  } catch (const FormatError&) {
  } catch (const Json::exception&) {
  }
}

void WarriorMain::applyPosition(const Json& member) {
  // All members are read before anything is changed, so an unreadable one leaves this copy as it
  // was.
  const std::string name = getStr(member.at("name"));
  const std::string typeTarget = getStr(member.at("typeTarget"));
  const std::string target = getStr(member.at("target"));
  const Vec3 p{getFlt(member.at("x")), getFlt(member.at("y")), getFlt(member.at("z"))};
  if (member.contains("r")) (void)getFlt(member["r"]);  // read and not applied
  GameObject* copy = liveEntry(warriorsEnemy, name);
  if (!copy) return;
  Behaviour* behaviour = copy->getComponent<Behaviour>();
  Warrior* unit = copy->getComponent<Warrior>();
  if (NavAgent* agent = unit ? unit->agent.get() : nullptr; agent && agent->isActiveAndEnabled() && finite(p))
    agent->setDestination(p);
  GameObject* aim = typeTarget == "null" ? nullptr : reportedTarget(typeTarget, target);
  // A null aim is stored too: a target that was dropped, or can't be found here, clears the old
  // one instead of leaving the copy fighting it.
  if (Attack* weapon = copy->getComponent<Attack>()) weapon->target = aim;
  if (behaviour) behaviour->target = aim;
}

GameObject* WarriorMain::reportedTarget(const std::string& typeTarget, const std::string& name) const {
  // The reporter's enemies are this player's own units, hence the search in warriors and
  // buildings, not in the enemy lists.
  if (typeTarget == "w") return liveEntry(warriors, name);
  if (typeTarget == "b")
    if (const BuildingsMain* bm = BuildingsMain::BM) return liveEntry(bm->buildings, name);
  return nullptr;
}

void WarriorMain::warriorDestoroy(const Json& obj) {
  if (!obj.is_object() || !obj.contains("name")) return;
  const std::string name = getStr(obj["name"]);
  const Ref<GameObject>* entry = entryOf(warriors, name);
  if (!entry) return;
  if (GameObject* warrior = entry->get()) {
    // The parade gives up the warrior's place while its Warrior component can still be read, so
    // this comes before the destroy.
    if (Warrior* unit = warrior->getComponent<Warrior>())
      if (Parade* parade = Main::parade) parade->minusWarrior(*unit);
    World::current().destroy(warrior);
  }
  // Runs for an entry whose object is already gone as well, which frees the name.
  warriors.erase(name);
}

// ---------------------------------------------------------------- army order

void WarriorMain::toAttack(GameObject* button) {
  if (!button) return;
  // The button's name holds the state, not atackCheck: pressing "1" gives "0", shows child 0,
  // hides child 1 and sets stay. Any other name counts as stay and switches to attack.
  const bool attacking = button->name == "1";
  button->name = attacking ? "0" : "1";
  setActive(button->child(0), attacking);
  setActive(button->child(1), !attacking);
  if (GameObject* label = button->child(2))
    if (Text* text = label->getComponent<Text>()) text->text = Translate::get(attacking ? "stay" : "atack");
  atackCheck = !attacking;
}

void WarriorMain::reset() {
  World& world = World::current();
  for (const auto& [name, ref] : warriors) world.destroy(ref.get());
  for (const auto& [name, ref] : warriorsEnemy) world.destroy(ref.get());
  if (Parade* parade = Main::parade) parade->reset();
  warriors.clear();
  warriorsEnemy.clear();
  // Own names start again from 0, which works because the lists were emptied first; a name still
  // listed would make spawnWarrior refuse. The wave counter is left alone.
  if (WarriorBuilder* builder = WarriorBuilder::WB) builder->warriorsCount = 0;
}
