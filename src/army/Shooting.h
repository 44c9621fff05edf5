#pragma once
// The warriors' straight-shooting weapon; fires as the base weapon does.
#include "army/Attack.h"

class Shooting : public Attack {
 public:
  KESTRUNE_COMPONENT(Shooting)
};
