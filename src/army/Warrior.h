#pragma once
// The per-unit record of a warrior: which warrior product it was made from, the barrack
// that houses it, its navigation agent and the values it fights with. The unit
// behaviour and the target searches derive from it, so a tower with a search also
// counts as a Warrior.
#include <string>

#include "core/OrderedMap.h"
#include "platform/GameObject.h"

class Building;
class NavAgent;

class Warrior : public Component {
 public:
  KESTRUNE_COMPONENT(Warrior)

  std::string id;                 // the warrior product it was made from ("3", "4")
  Ref<Building> parade;           // the barrack that houses it; own units only
  Ref<NavAgent> agent;            // its navigation agent
  OrderedMap<float> dataF;        // "range", "reload", "damage", "moveSpeed", "speed"
  OrderedMap<std::string> dataS;  // "type", "enemySearch", "prefab", "ammo"
};
