#pragma once
// The mind of every fighting unit: finds a target, walks to it and hands it to the
// weapon.
#include "army/Warrior.h"

class Behaviour : public Warrior {
 public:
  KESTRUNE_COMPONENT(Behaviour)

  // What the unit is after: an enemy object, or its rest point; none makes it look again.
  Ref<GameObject> target;
  // seam: the decision timer, the search sphere and turning come with the army.
};
