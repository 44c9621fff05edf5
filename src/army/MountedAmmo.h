#pragma once
// A shell thrown under gravity by its physics body; explodes with a wide splash and a
// strong push.
#include "army/Ammo.h"

class MountedAmmo : public Ammo {
 public:
  KESTRUNE_COMPONENT(MountedAmmo)

  static constexpr float kSplashRadius = 1.4f;
  static constexpr float kPushForce = 7;
  static constexpr float kPushRadius = 3;

  void boom(GameObject* hit) override;
};
