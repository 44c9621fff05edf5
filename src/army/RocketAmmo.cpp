/*
 * Steps towards endPos without overshooting and bursts with a fixed splash.
 */
#include "army/RocketAmmo.h"

void RocketAmmo::boom(GameObject*) { splash(kSplashRadius, kPushForce, kPushRadius); }

void RocketAmmo::update(float dt) {
  Transform& t = transform();
  t.setPosition(moveTowards(t.position(), endPos, speed * dt));
}
