#pragma once
// Marks the enemy container, the scene object named "Enemy": wave enemies and the
// copies of an opponent's objects live under it.
#include "platform/GameObject.h"

class Enemys : public Component {
 public:
  KESTRUNE_COMPONENT(Enemys)

  static inline Ref<GameObject> enemyParent;

  void awake() override;
  void onDestroy() override;
};
