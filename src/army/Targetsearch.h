#pragma once
// The common base of the two target searches: the candidate test run when another
// collider enters the search sphere. The searches differ only in what they accept.
#include "army/Behaviour.h"

class Collider;

class Targetsearch : public Behaviour {
 public:
  KESTRUNE_COMPONENT(Targetsearch)

  void onTriggerEnter(Collider& other) override;

 protected:
  // A direct child of targetParent that is no projectile; subclasses narrow it.
  virtual bool acceptsCandidate(const GameObject& candidate) const;

 private:
  // Whether other really reaches into the search sphere: this object's body also
  // meets other triggers, whose events arrive here all the same.
  bool insideSearchSphere(const Collider& other) const;
};
