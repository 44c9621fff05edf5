#pragma once
// A weapon without projectile: each shot lowers the target's hit points at once.
#include "army/Attack.h"

class Melee : public Attack {
 public:
  KESTRUNE_COMPONENT(Melee)

  void shot() override;
};
