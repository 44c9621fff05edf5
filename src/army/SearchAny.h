#pragma once
// Takes any object of the other side except projectiles: warriors, buildings, towers.
#include "army/Targetsearch.h"

class SearchAny : public Targetsearch {
 public:
  KESTRUNE_COMPONENT(SearchAny)
};
