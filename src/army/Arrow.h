#pragma once
// Ammunition "1": a single hit.
#include "army/ShootingAmmo.h"

class Arrow : public ShootingAmmo {
 public:
  KESTRUNE_COMPONENT(Arrow)
};
