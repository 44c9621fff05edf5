#pragma once
// The projectile component of an ammunition template and of every shot copied from it.
#include "platform/GameObject.h"
#include "platform/Math.h"

class Ammo : public Component {
 public:
  KESTRUNE_COMPONENT(Ammo)

  float speed = 0;   // world units per second
  Vec3 endPos{};     // the aim point
  float damage = 0;
};
