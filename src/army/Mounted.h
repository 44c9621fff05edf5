#pragma once
// The mortar's weapon: a ballistic shell thrown at a fixed launch angle with the speed
// that lands it on the target's spot.
#include "army/Attack.h"

class Mounted : public Attack {
 public:
  KESTRUNE_COMPONENT(Mounted)
  Mounted();

  // The launch angle about the launch point's own x axis.
  float angleInDegrees = 135;

  static constexpr const char* kGunPath = "Tower/Base/GunPoint";

  void shot() override;
  void awake() override;

  // The launch speed that lands a shell thrown at angleInDegrees from the weapon's
  // position d units short of the target and h below it, under vertical gravity g;
  // 0 when no throw at that angle reaches it.
  static float launchSpeed(float d, float h, float angleInDegrees, float g);

 private:
  float g;  // the vertical part of the physics gravity when the weapon was made
};
