#pragma once
// The hit handling of every projectile: notices when it meets something of the other
// side or the ground, shows a pooled impact effect, applies the ammunition's hit and
// removes the projectile. A projectile hits once.
#include <string>

#include "base/Field.h"
#include "platform/GameObject.h"

class Collider;
struct Collision;

class TalvorProjectileScript : public Component {
 public:
  KESTRUNE_COMPONENT(TalvorProjectileScript)

  Ref<GameObject> impactParticle;      // the pooled effect borrowed by the hit
  std::string impactParticleName;      // the name of the pooled effects it uses
  Ref<GameObject> projectileParticle;  // the flight effect; its copy once launched
  Ref<GameObject> muzzleParticle;      // the launch flash; its copy once launched

  static constexpr float kMuzzleLife = 1.5f;
  static constexpr float kEffectBusy = 3;
  static constexpr const char* kGround = field::kGroundName;

  // Handles a hit on hit (once).
  void collision(GameObject* hit);

  // Launch: the flight effect flies along, the flash stays where it was fired.
  void awake() override;
  void onTriggerEnter(Collider& other) override;
  void onCollisionEnter(const Collision& collision) override;

  bool hasCollidedYet() const { return hasCollided; }

 private:
  // Something of the other side that can be hit.
  bool isEnemyTarget(const GameObject& other) const;
  void showImpact(GameObject& effect, const GameObject* hit);

  bool hasCollided = false;
};
