/*
 * Narrows the base candidate test to objects with a Warrior component.
 */
#include "army/SearchWarrior.h"

bool SearchWarrior::acceptsCandidate(const GameObject& candidate) const {
  return Targetsearch::acceptsCandidate(candidate) && candidate.getComponent<Warrior>();
}
