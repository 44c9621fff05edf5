#pragma once
// The projectile component of an ammunition template and of every shot copied from it.
// The base kind neither flies nor hurts; its kinds do (straight flight, physical
// throw; single hit, splash).
#include <string>
#include <vector>

#include "platform/GameObject.h"
#include "platform/Math.h"

class Collider;

class Ammo : public Component {
 public:
  KESTRUNE_COMPONENT(Ammo)

  float speed = 0;  // world units per second
  Vec3 endPos{};    // the aim point
  float damage = 0;

  static constexpr float kLifeTime = 3;     // a projectile is removed this long after launch
  static constexpr float kAimRaise = 0.1f;  // the aim point sits this far above the target

  // Launches this copy at target: the aim point, the damage, the side (parent), and the
  // removal after 3 s whatever happens. speed is the weapon's and is not used: the
  // projectile keeps the flight speed of its template.
  void start(GameObject* target, float speed, float damage, GameObject* parent);
  // The hit, found by the projectile's hit handling; the base does nothing.
  virtual void boom(GameObject* hit);

 protected:
  // Damage with fall-off and an explosion push for every unit and tower of the other
  // side within radius of the projectile.
  void splash(float radius, float pushForce, float pushRadius);
  // The projectile's container's name: its side.
  const std::string& sideName() const;

 private:
  using Component::start;  // the engine's hook stays reachable under its own name
};
