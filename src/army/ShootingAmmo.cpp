/*
 * Moves an arrow towards endPos and deals its damage to one object of the other side.
 */
#include "army/ShootingAmmo.h"

#include "army/Hp.h"
#include "army/Sides.h"
#include "platform/World.h"

void ShootingAmmo::boom(GameObject* hit) {
  if (!hit) return;
  Hp* hp = hit->getComponent<Hp>();
  // A refused hit does nothing here; TalvorProjectileScript::collision destroys the projectile
  // anyway.
  if (!hp || sides::containerName(*hit) == sideName()) return;
  hp->takeDamage(damage);
  World::current().destroy(gameObject());
}

void ShootingAmmo::update(float dt) {
  Transform& t = transform();
  t.setPosition(moveTowards(t.position(), endPos, speed * dt));
}
