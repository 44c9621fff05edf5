// The driver's view of the base: both building registries and the base manager's state.
#include "app/StateSections.h"
#include "army/Hp.h"
#include "base/BuildingsMain.h"
#include "core/Building.h"
#include "economy/Production.h"
#include "platform/Render.h"

namespace {

// An object without a Building or Hp still gets these keys, filled with "", 0 or an empty object
// instead of null, so an hp of 0 can also mean that there is no Hp component.
Json buildingJson(const GameObject& obj) {
  const Building* b = obj.getComponent<Building>();
  const Hp* hp = obj.getComponent<Hp>();
  Json out{{"id", b ? b->id : ""},
           {"lvl", b ? b->lvl : 0},
           {"pos", vec(obj.transform.position())},
           {"rot", vec(obj.transform.eulerAngles())},
           {"hp", hp ? hp->count : 0.0f},
           {"hpMax", hp ? hp->countMax : 0.0f},
           {"dataS", b ? mapJson(b->dataS) : Json::object()},
           {"dataF", b ? mapJson(b->dataF) : Json::object()}};
  // A dynamic_cast of a null pointer gives null, so b needs no check of its own; "state" appears
  // only for buildings that are a Production.
  if (const auto* production = dynamic_cast<const Production*>(b)) out["state"] = production->state;
  return out;
}

// Entries whose Ref yields no object are left out, so compare with countBuildings with care.
Json registryJson(const OrderedMap<Ref<GameObject>>& registry) {
  Json out = Json::object();
  for (const auto& [name, ref] : registry)
    if (const GameObject* obj = ref.get()) out[name] = buildingJson(*obj);
  return out;
}

}  // namespace

Json baseStateSnapshot() {
  Json out = Json::object();
  const BuildingsMain* bm = BuildingsMain::BM;
  // Without a base manager the whole section is an empty object: even "buildings" and "placement"
  // are absent.
  if (!bm) return out;
  out["buildings"] = registryJson(bm->buildings);
  out["buildingsEnemy"] = registryJson(bm->buildingsEnemy);
  const GameObject* selected = bm->selectBuilding.get();
  out["buildingsMain"] = Json{{"countBuildings", bm->countBuildings},
                              {"countBuildingsMax", bm->countBuildingsMax},
                              {"buildingMove", bm->buildingMove},
                              {"selectBuilding", selected ? Json(selected->name) : Json(nullptr)},
                              {"twoPositionCheck", bm->twoPositionCheck}};
  // The footprint shown on the grid while placing: where, and whether the building may stand there.
  Json placement{{"footprint", nullptr}, {"free", false}};
  // With no footprint, or an inactive one, the defaults above stand: null and false.
  if (const GameObject* f = bm->footprint.get(); f && f->activeSelf()) {
    const Vec3 p = f->transform.position();
    // The height is written as 0 whatever the object's own y is: a footprint at (4, 0.5, 7) gives
    // [4, 0, 7].
    placement["footprint"] = Json::array({p.x, 0, p.z});
    const auto* mesh = f->getComponent<MeshRenderer>();
    // Whether the spot is free is read back from the footprint's material, so code that changes
    // that material also changes this answer; without a MeshRenderer it is false.
    placement["free"] = mesh && mesh->material == BuildingsMain::kFootprintFree;
  }
  out["placement"] = std::move(placement);
  return out;
}
