#pragma once
// A straight flyer that explodes: a small splash and a light push.
#include "army/Ammo.h"

class RocketAmmo : public Ammo {
 public:
  KESTRUNE_COMPONENT(RocketAmmo)

  static constexpr float kSplashRadius = 1;
  static constexpr float kPushForce = 4;
  static constexpr float kPushRadius = 1.5f;

  void boom(GameObject* hit) override;
  void update(float dt) override;
};
