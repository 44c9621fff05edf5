/*
 * Lobs a shell at the target. The launch point is found and tilted once in awake; each shot then
 * turns the weapon level towards the target, works out a launch speed from distance and height,
 * and gives it to the shell's physics body along the tilted launch point.
 */
#include "army/Mounted.h"

#include <cmath>

#include "army/Ammo.h"
#include "platform/Physics.h"
#include "platform/World.h"

namespace {
constexpr float kPi7 = 3.1415927f;  // as the throw was tuned

bool inTree(const GameObject* node, const GameObject* root) {
  for (; node; node = node->parent())
    if (node == root) return true;
  return false;
}
}  // namespace

Mounted::Mounted() : g(Physics::gravity.y) {}

void Mounted::awake() {
  // A launch point copied along from a template would belong to the template.
  if (!inTree(ammoSpawn.get(), gameObject())) ammoSpawn = gameObject()->find(kGunPath);
  if (GameObject* spawn = ammoSpawn.get()) spawn->transform.setLocalEulerAngles({angleInDegrees, 0, 0});
}

// Solves the ballistic arc for its speed: at 135 degrees with d = 10, h = 0 and g = -9.81 the
// denominator is 10 and v is the root of 98.1, about 9.9.
float Mounted::launchSpeed(float d, float h, float angleInDegrees, float g) {
  const float theta = angleInDegrees * kPi7 / 180;
  const float cosTheta = std::cos(theta);
  const float denominator = cosTheta * cosTheta * 2 * (h - d * std::tan(theta));
  if (std::fabs(denominator) < 1e-6f) return 0;
  const float v = std::sqrt(std::fabs(d * (d * g) / denominator));
  return std::isfinite(v) ? v : 0;
}

void Mounted::shot() {
  GameObject* aim = target.get();
  if (!aim) return;
  Transform& own = transform();
  const Vec3 from = own.position(), to = aim->transform.position();
  const Vec3 flat{to.x - from.x, 0, to.z - from.z};
  // A target straight above or below gives no heading, so the weapon keeps its rotation.
  if (flat.sqrMagnitude() > 1e-12f) own.setRotation(Quat::lookRotation(flat, Vec3::up()));

  const float v = launchSpeed(flat.magnitude(), to.y - from.y, angleInDegrees, g);
  const Ammo* tmpl = ammo.get();
  if (!tmpl) return;
  GameObject* copy = World::current().instantiate(*tmpl->gameObject(), launchPosition(), Quat::identity());
  if (Ammo* shell = copy->getComponent<Ammo>()) shell->start(aim, speed, damage, side());
  playShotSound();
  const GameObject* spawn = ammoSpawn.get();
  const Vec3 launchForward =
      spawn ? spawn->transform.forward() : own.rotation() * (Quat::euler(angleInDegrees, 0, 0) * Vec3::forward());
  // At 135 degrees forward points down and back, so the minus sign throws the shell up and towards
  // the target.
  if (Rigidbody* body = copy->getComponent<Rigidbody>()) body->velocity = launchForward * -v;
}
