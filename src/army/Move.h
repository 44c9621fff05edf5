#pragma once
// A plain behaviour without a search of its own, for templates that want one.
#include "army/Behaviour.h"

class Move : public Behaviour {
 public:
  KESTRUNE_COMPONENT(Move)
};
