#pragma once
// A straight flyer that hits one object: arrows.
#include "army/Ammo.h"

class ShootingAmmo : public Ammo {
 public:
  KESTRUNE_COMPONENT(ShootingAmmo)

  // Hurts a hit object of the other side that has hit points, and goes.
  void boom(GameObject* hit) override;
  // Flies straight to the aim point and waits there.
  void update(float dt) override;
};
