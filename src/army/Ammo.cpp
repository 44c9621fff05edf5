#include "army/Ammo.h"

#include "army/Behaviour.h"
#include "army/Hp.h"
#include "army/Sides.h"
#include "platform/Physics.h"
#include "platform/World.h"

namespace {
// Reused by every splash; swapped out while in use in case a hit sets off another.
std::vector<Collider*> g_splashHits;
}  // namespace

void Ammo::start(GameObject* target, float /*speed*/, float shotDamage, GameObject* parent) {
  GameObject* self = gameObject();
  endPos = (target ? target->transform.position() : self->transform.position()) + Vec3{0, kAimRaise, 0};
  damage = shotDamage;
  if (parent) self->setParent(parent);
  self->layer = sides::kProjectileLayer;
  // A flying trigger sets off nothing on its own side's units: it need not meet them. (A
  // solid shell still bounces off them.)
  for (Collider* c : self->getComponents<Collider>())
    if (c->isTrigger) c->excludeLayers = sides::ownSideLayerBits(*self);
  World::current().destroy(self, kLifeTime);
}

void Ammo::boom(GameObject*) {}

const std::string& Ammo::sideName() const { return sides::containerName(*gameObject()); }

void Ammo::splash(float radius, float pushForce, float pushRadius) {
  const Vec3 p = transform().position();
  std::vector<Collider*> hits;
  hits.swap(g_splashHits);
  // Search spheres are no bodies: only solid colliders are hit.
  Physics::overlapSphere(p, radius, hits, Physics::kAllLayers, QueryTriggers::Ignore);
  const std::string side = sideName();
  for (Collider* c : hits) {
    if (!c->alive()) continue;  // gone with an earlier victim of this blast
    GameObject* obj = c->gameObject();
    if (!obj || !obj->alive() || !obj->parent()) continue;
    Warrior* unit = obj->getComponent<Warrior>();
    if (!unit || obj->parent()->name == side) continue;
    const float d = distance(p, obj->transform.position());
    if (auto* behaviour = dynamic_cast<Behaviour*>(unit)) behaviour->addForce();
    if (Rigidbody* body = c->attachedRigidbody())
      body->addExplosionForce(pushForce, p, pushRadius, 1, ForceMode::Impulse);
    if (Hp* hp = obj->getComponent<Hp>()) hp->takeDamage(damage / (d + 1));
  }
  hits.clear();
  if (g_splashHits.capacity() < hits.capacity()) g_splashHits.swap(hits);
}
