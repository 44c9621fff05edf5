#pragma once
// The pool of impact effects: hidden copies of the effect templates, one more for every
// tower built. A hit borrows a free one for 3 seconds instead of creating an effect.
#include <string>
#include <vector>

#include "platform/GameObject.h"

class PoolObjects : public Component {
 public:
  KESTRUNE_COMPONENT(PoolObjects)

  static inline PoolObjects* PO = nullptr;

  std::vector<Ref<GameObject>> impactParticles;  // in the order they were added; hidden = free
  Ref<GameObject> BulletExplosionRed;            // for ammunition "1" (arrows)
  Ref<GameObject> GrenadeExplosionBlue;          // for ammunition "0" (shells)
  Ref<GameObject> RocketExplosionRed;            // for ammunition "2" (rockets)

  static constexpr float kFarAway = 1000;

  // Adds one effect for ammunition id type; an unknown id adds nothing.
  void addEffects(const std::string& type);
  // Hides obj after time seconds.
  void deactivate(GameObject* obj, float time);
  void deactivateCur(GameObject* obj, float time);
  // The first free entry named name, or nullptr.
  GameObject* freeEffect(const std::string& name) const;

  void awake() override;
  void onDestroy() override;

 private:
  GameObject* effectTemplate(const std::string& type) const;
};
