/*
 * Turns a projectile's first valid contact into one hit. Trigger and collision events are filtered
 * separately, then both end in collision, which shows a free pooled effect if there is one, lets
 * the Ammo on the same object apply its boom, and destroys the projectile.
 */
#include "army/TalvorProjectileScript.h"

#include "army/Ammo.h"
#include "army/Behaviour.h"
#include "army/Hp.h"
#include "army/PoolObjects.h"
#include "army/Sides.h"
#include "platform/Effects.h"
#include "platform/Physics.h"
#include "platform/World.h"

namespace {

// The rotation that turns from onto to (both unit length).
Quat fromToRotation(Vec3 from, Vec3 to) {
  const float d = dot(from, to);
  if (d > 0.999999f) return Quat::identity();
  // Opposite vectors have a zero cross product, so a half turn about an axis perpendicular to from
  // is used; forward steps in when from lies along right.
  if (d < -0.999999f) {
    Vec3 axis = cross(Vec3::right(), from);
    if (axis.sqrMagnitude() < 1e-6f) axis = cross(Vec3::forward(), from);
    return Quat::angleAxis(180, axis);
  }
  const Vec3 c = cross(from, to);
  // The cross product and 1 + cosine give the half-angle rotation once normalized: for a 90 degree
  // turn both parts have length 1 and w becomes 0.707.
  return Quat{c.x, c.y, c.z, 1 + d}.normalized();
}

// A unit's search volume is no part of its body.
bool isSearchSphere(const Collider& c) {
  const GameObject* obj = c.gameObject();
  const Behaviour* b = obj ? obj->getComponent<Behaviour>() : nullptr;
  return b && b->trigger.get() == &c;
}

}  // namespace

void TalvorProjectileScript::awake() {
  World& world = World::current();
  GameObject* self = gameObject();
  const Vec3 position = self->transform.position();
  const Quat rotation = self->transform.rotation();
  if (const GameObject* flight = projectileParticle.get())
    projectileParticle = world.instantiate(*flight, position, rotation, self);
  if (const GameObject* flash = muzzleParticle.get()) {
    GameObject* copy = world.instantiate(*flash, position, rotation);
    muzzleParticle = copy;
    world.destroy(copy, kMuzzleLife);
  }
}

bool TalvorProjectileScript::isEnemyTarget(const GameObject& other) const {
  return other.getComponent<Hp>() && sides::differ(other, *gameObject());
}

void TalvorProjectileScript::onTriggerEnter(Collider& other) {
  GameObject* obj = other.gameObject();
  // Without the sphere test a shot would burst at the edge of a unit's search range instead of at
  // its body.
  if (!obj || isSearchSphere(other) || !isEnemyTarget(*obj)) return;
  collision(obj);
}

void TalvorProjectileScript::onCollisionEnter(const Collision& contact) {
  GameObject* obj = contact.gameObject;
  if (!obj) return;
  if (isEnemyTarget(*obj) || obj->name == kGround) collision(obj);
}

void TalvorProjectileScript::collision(GameObject* hit) {
  if (hasCollided) return;
  // Set before boom runs, so a further contact during or after the hit does nothing.
  hasCollided = true;

  PoolObjects* pool = PoolObjects::PO;
  GameObject* effect = pool ? pool->freeEffect(impactParticleName) : nullptr;
  if (effect) showImpact(*effect, hit);

  if (Ammo* ammo = gameObject()->getComponent<Ammo>()) ammo->boom(hit);
  if (effect && pool) pool->deactivateCur(effect, kEffectBusy);
  World::current().destroy(gameObject());
}

void TalvorProjectileScript::showImpact(GameObject& effect, const GameObject* hit) {
  impactParticle = &effect;
  effect.transform.setPosition(transform().position());
  const Vec3 toHit = hit ? hit->transform.position().normalized() : Vec3::up();
  effect.transform.setRotation(fromToRotation(Vec3::up(), toHit.sqrMagnitude() > 0 ? toHit : Vec3::up()));
  // An active entry counts as taken, so no other hit borrows it until deactivateCur hides it.
  effect.setActive(true);
  if (ParticleEffect* particles = effect.getComponent<ParticleEffect>()) particles->play(true);
  if (SoundSpawner* sound = effect.getComponentInChildren<SoundSpawner>()) sound->play();
}
