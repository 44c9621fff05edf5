#include "economy/Parade.h"

#include <algorithm>

#include "army/Behaviour.h"
#include "army/Warrior.h"
#include "army/WarriorMain.h"
#include "core/Building.h"
#include "core/Match.h"

namespace {

float freePlaces(const Building& barrack) { return barrack.dataFOr("warriorsCapacity") - Parade::housed(barrack); }

}  // namespace

void Parade::plusWarrior(Warrior& warrior) {
  // Booking the same warrior twice would hold two places for one.
  if (warrior.parade) return;
  for (const Ref<Building>& ref : buildingStorages) {
    Building* barrack = ref.get();
    if (!barrack || freePlaces(*barrack) <= 0) continue;
    barrack->dataF["storageFill"] += 1;
    capacityFill += 1;
    warrior.parade = barrack;
    return;
  }
}

void Parade::minusWarrior(Warrior& warrior) {
  if (Building* barrack = warrior.parade.get()) {
    if (float* fill = barrack->dataF.get("storageFill")) *fill -= 1;
    capacityFill -= 1;
    // The place is free now; a second report of the same death must not free it again.
    warrior.parade.reset();
  }
  if (Match::running()) return;  // in a match the caller takes it off the list
  if (WarriorMain* wm = WarriorMain::WM; wm && warrior.gameObject()) wm->warriors.erase(warrior.gameObject()->name);
}

void Parade::minusParade(Building& parade) {
  // Only a counted barrack has places to take away; a second call would take them twice.
  if (!isRegistered(parade)) return;
  capacity -= parade.dataFOr("warriorsCapacity");
  if (WarriorMain* wm = WarriorMain::WM) {
    for (auto& [name, ref] : wm->warriors) {
      GameObject* obj = ref.get();
      Warrior* warrior = obj ? obj->getComponent<Warrior>() : nullptr;
      if (!warrior || warrior->parade.get() != &parade) continue;
      warrior->parade.reset();
      if (auto* behaviour = dynamic_cast<Behaviour*>(warrior)) behaviour->target.reset();
      capacityFill -= 1;
    }
  }
  std::erase_if(buildingStorages, [&parade](const Ref<Building>& r) { return r.get() == &parade; });
}

void Parade::changeCapasity(float count) { capacity += count; }

void Parade::reset() {
  buildingStorages.clear();
  capacity = 0;
  capacityFill = 0;
  storagesCount = 0;
}

void Parade::registerParade(Building& barrack) {
  if (isRegistered(barrack)) return;
  barrack.dataF["storageFill"] = 0;
  buildingStorages.emplace_back(&barrack);
  changeCapasity(barrack.dataFOr("warriorsCapacity"));
  storagesCount += 1;
}

void Parade::upgradeParade(Building& barrack, float increment) {
  if (!isRegistered(barrack)) return;
  capacity += increment;
  barrack.dataF["warriorsCapacity"] += increment;
}

bool Parade::isRegistered(const Building& barrack) const {
  return std::any_of(buildingStorages.begin(), buildingStorages.end(),
                     [&barrack](const Ref<Building>& r) { return r.get() == &barrack; });
}

float Parade::housed(const Building& barrack) { return barrack.dataFOr("storageFill"); }
