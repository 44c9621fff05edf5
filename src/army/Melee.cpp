/*
 * Damages the target instantly; a target without Hp causes no sound.
 */
#include "army/Melee.h"

#include "army/Hp.h"

void Melee::shot() {
  GameObject* aim = target.get();
  Hp* hp = aim ? aim->getComponent<Hp>() : nullptr;
  if (!hp) return;
  playShotSound();
  hp->takeDamage(damage);
}
