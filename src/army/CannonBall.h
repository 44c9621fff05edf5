#pragma once
// Ammunition "0": the mortar's shell.
#include "army/MountedAmmo.h"

class CannonBall : public MountedAmmo {
 public:
  KESTRUNE_COMPONENT(CannonBall)
};
