#pragma once
// Takes only units of the other side; a tower's behaviour is a Warrior, so enemy
// towers count as units too.
#include "army/Targetsearch.h"

class SearchWarrior : public Targetsearch {
 public:
  KESTRUNE_COMPONENT(SearchWarrior)

 protected:
  bool acceptsCandidate(const GameObject& candidate) const override;
};
