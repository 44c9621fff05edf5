// The driver's view of the two armies.
#include "app/StateSections.h"
#include "army/Attack.h"
#include "army/Behaviour.h"
#include "army/Hp.h"
#include "army/WarriorMain.h"
#include "core/Building.h"
#include "platform/Navigation.h"

namespace {

// A missing agent becomes JSON null rather than an object of zeros, so a reader can tell "no
// agent" from "agent standing still".
Json agentJson(const NavAgent* nav) {
  if (!nav) return nullptr;
  return Json{{"enabled", nav->enabled}, {"speed", nav->speed}, {"stoppingDistance", nav->stoppingDistance}};
}

Json weaponJson(const Attack* w) {
  if (!w) return nullptr;
  return Json{
      {"range", w->range}, {"damage", w->damage}, {"reload", w->reload}, {"target", nameOrNull(w->target.get())}};
}

// Each component is looked up on its own and may be missing, yet the set of keys stays the same:
// id, hp, agent and weapon turn null, while dataF and dataS turn into empty objects.
Json warriorJson(const GameObject& obj) {
  const Warrior* warrior = obj.getComponent<Warrior>();
  const Behaviour* behaviour = obj.getComponent<Behaviour>();
  const Hp* hp = obj.getComponent<Hp>();
  const Building* parade = warrior ? warrior->parade.get() : nullptr;
  Json out = Json::object();
  out["id"] = warrior ? Json(warrior->id) : Json(nullptr);
  out["pos"] = vec(obj.transform.position());
  out["hp"] = hp ? Json(hp->count) : Json(nullptr);
  out["dataF"] = warrior ? mapJson(warrior->dataF) : Json::object();
  out["dataS"] = warrior ? mapJson(warrior->dataS) : Json::object();
  out["parade"] = nameOrNull(parade ? parade->gameObject() : nullptr);
  out["target"] = nameOrNull(behaviour ? behaviour->target.get() : nullptr);
  out["agent"] = agentJson(warrior ? warrior->agent.get() : nullptr);
  out["weapon"] = weaponJson(obj.getComponent<Attack>());
  return out;
}

// Keys are the registry's names, not the warriors' ids. A Ref that no longer yields an object is
// skipped, so the result can hold fewer entries than the list.
Json listJson(const OrderedMap<Ref<GameObject>>& list) {
  Json out = Json::object();
  for (const auto& [name, ref] : list)
    if (const GameObject* obj = ref.get()) out[name] = warriorJson(*obj);
  return out;
}

}  // namespace

// Without a WarriorMain both keys are still written, as empty objects, so readers need not check
// for them.
Json armyStateSnapshot() {
  Json out = Json::object();
  const WarriorMain* wm = WarriorMain::WM;
  out["warriors"] = wm ? listJson(wm->warriors) : Json::object();
  out["warriorsEnemy"] = wm ? listJson(wm->warriorsEnemy) : Json::object();
  return out;
}
