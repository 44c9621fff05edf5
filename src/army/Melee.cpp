#include "army/Melee.h"

#include "army/Hp.h"

void Melee::shot() {
  GameObject* aim = target.get();
  if (Hp* hp = aim ? aim->getComponent<Hp>() : nullptr) hp->takeDamage(damage);
}
