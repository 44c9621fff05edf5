#include "army/Melee.h"

#include "army/Hp.h"
#include "platform/Audio.h"

void Melee::shot() {
  GameObject* aim = target.get();
  Hp* hp = aim ? aim->getComponent<Hp>() : nullptr;
  if (!hp) return;
  Audio::play(kShotSound);
  hp->takeDamage(damage);
}
