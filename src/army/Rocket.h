/*
 * Takes its flight and explosion unchanged from RocketAmmo.
 */
#pragma once
// Ammunition "2".
#include "army/RocketAmmo.h"

class Rocket : public RocketAmmo {
 public:
  KESTRUNE_COMPONENT(Rocket)
};
