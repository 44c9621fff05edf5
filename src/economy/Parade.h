#pragma once
// The housing of the player's warriors: barracks give places, every own warrior holds
// one place in one barrack, and the casern trains only while a place is free.
#include <vector>

#include "platform/Object.h"

class Building;
class Warrior;

class Parade {
 public:
  // Barracks registered since the last reset, in the order new warriors are housed.
  std::vector<Ref<Building>> buildingStorages;
  float capacity = 0;      // places of all barracks
  float capacityFill = 0;  // places in use
  int storagesCount = 0;

  // Houses a new own warrior in the first barrack with a free place; a warrior for
  // whom no barrack has room stays without one.
  void plusWarrior(Warrior& warrior);
  // Frees the place of a warrior that died or was removed; outside a match the warrior
  // also leaves the own-warrior list.
  void minusWarrior(Warrior& warrior);
  // A lost barrack: its places go, and the warriors it housed lose their barrack.
  void minusParade(Building& parade);
  void changeCapasity(float count);
  void reset();

  // A new barrack: nothing of it in use yet, its places join the housing.
  void registerParade(Building& barrack);
  // A barrack upgrade: it and the housing gain increment places.
  void upgradeParade(Building& barrack, float increment);

  bool isRegistered(const Building& barrack) const;
  // Warriors housed in this barrack ("storageFill"), 0 when it has no such entry.
  static float housed(const Building& barrack);
};
