#pragma once
// The mind of every fighting unit, warrior or tower: finds a target with a growing
// trigger sphere, walks a mobile unit to it, hands it to the weapon once it is within
// reach, turns the unit to face it, and sends own warriors home under the stay order.
#include "army/Warrior.h"
#include "platform/CachedComponent.h"

class SphereCollider;
class Attack;

class Behaviour : public Warrior {
 public:
  KESTRUNE_COMPONENT(Behaviour)

  // What the unit is after: an enemy object, or its rest point; none makes it look again.
  Ref<GameObject> target;
  bool moveable = false;         // walks (warriors); towers stand
  float moveSpeed = 0;           // as set at spawning; reported to the opponent
  Ref<GameObject> targetParent;  // the other side's container ("Enemy" for own units, "My" for enemies)
  Ref<SphereCollider> trigger;   // the search sphere
  bool searchStart = false;      // the search sphere is growing

  static constexpr float kDecisionPeriod = 0.3f;
  static constexpr float kSearchGrowth = 0.9f;  // radius added per frame while searching
  static constexpr float kSearchStartRadius = 0.5f;
  static constexpr float kTurnSpeed = 200;     // degrees per second
  static constexpr float kReachFactor = 0.4f;  // reach is range + 0.4 range
  static constexpr float kForceTime = 1.5f;    // seconds a push frees the unit from its agent

  // One decision (every 0.3 s).
  void check();
  // Starts or stops the search sphere and falls back to the rest point.
  virtual void search();
  // The target is within 1.4 times the weapon's range.
  bool checkDistance() const;
  // Turns towards the target by at most 200 degrees per second of dt.
  void turnToTarget(float dt);
  // A splash hit: the agent lets go for 1.5 s so the push can move the unit.
  void addForce();
  void removeForce();

  // The barrack's object, or the rally point in front of the base.
  GameObject* restPoint() const;
  // The weapon on the same object, or nullptr.
  Attack* weapon() const;

  void awake() override;
  void update(float dt) override;

 protected:
  // The search accepts other: it becomes the target and the sphere stops.
  void acceptTarget(GameObject& other);

 private:
  bool underContainer(const char* name) const;
  bool otherSideHasObjects() const;
  bool isRestPoint(const GameObject* obj) const;
  void stopSearching();
  void startSearching();
  // The body follows the agent while it walks and physics while it is pushed.
  void setBodyFree(bool free);

  float timeCheck = 0;
  CachedComponent<Attack> weapon_;
};
