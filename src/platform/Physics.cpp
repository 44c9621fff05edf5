/*
 * Forwards engine-facing physics calls to an Impl and ties components to it. Colliders and bodies
 * join the current world's system when enabled, and leave through the system their entry names
 * when disabled or destroyed. Forces gather in pending sums on the body, and its system is told
 * that they are there. The static Physics calls look up the current world's system and report
 * nothing found without one. Touch handling casts a ray from the main camera on a mouse press and
 * remembers the pressed object until the release.
 */
#include "platform/Physics.h"

#include <algorithm>
#include <cmath>

#include "platform/Camera.h"
#include "platform/Input.h"
#include "platform/PhysicsInternal.h"

// ---------------------------------------------------------------- PhysicsSystem

PhysicsSystem::PhysicsSystem() : impl_(std::make_unique<Impl>(this)) {}
// Defaulted here, where Impl is a complete type, because unique_ptr needs that to delete it.
PhysicsSystem::~PhysicsSystem() = default;

void PhysicsSystem::run(World&, float dt) { impl_->run(dt); }
void PhysicsSystem::syncTransforms() { impl_->sync(); }
bool PhysicsSystem::raycast(const Ray& ray, float maxDistance, RaycastHit& hit, int layerMask, QueryTriggers triggers) {
  return impl_->raycast(ray, maxDistance, hit, layerMask, triggers);
}
size_t PhysicsSystem::overlapBox(Vec3 center, Vec3 halfExtents, Quat orientation, std::vector<Collider*>& results,
                                 int layerMask, QueryTriggers triggers) {
  return impl_->overlapBox(center, halfExtents, orientation, results, layerMask, triggers);
}
size_t PhysicsSystem::overlapSphere(Vec3 center, float radius, std::vector<Collider*>& results, int layerMask,
                                    QueryTriggers triggers) {
  return impl_->overlapSphere(center, radius, results, layerMask, triggers);
}
size_t PhysicsSystem::colliderCount() const { return impl_->colliders.size(); }
size_t PhysicsSystem::bodyCount() const { return impl_->bodies.size(); }
void PhysicsSystem::add(Collider* c) { impl_->add(c); }
void PhysicsSystem::remove(Collider* c) { impl_->remove(c); }
void PhysicsSystem::add(Rigidbody* rb) { impl_->add(rb); }
void PhysicsSystem::remove(Rigidbody* rb) { impl_->remove(rb); }

// False as well for a body without an entry, one that is not in the Bullet world, and a kinematic
// one, whatever activation state Bullet keeps for it.
bool PhysicsSystem::isSleeping(const Rigidbody* rb) const {
  const BodyEntry* b = Access::entry(*rb);
  return b && b->body && b->inBullet && !b->kinematic && b->body->getActivationState() == ISLAND_SLEEPING;
}

void PhysicsSystem::noteForced(Rigidbody* rb) {
  if (BodyEntry* b = Access::entry(*rb)) impl_->noteForced(b);
}

void PhysicsSystem::wakeUp(Rigidbody* rb) {
  BodyEntry* b = Access::entry(*rb);
  // The true forces activation even on static and kinematic bodies, which Bullet would otherwise
  // leave as they are, and restarts the body's countdown to sleep.
  if (b && b->body) b->body->activate(true);
}

// ---------------------------------------------------------------- components

namespace {
// Null when there is no world or the world has no physics system; callers then skip the work or
// report no hit.
PhysicsSystem* currentSystem() { return World::exists() ? World::current().system<PhysicsSystem>() : nullptr; }
}  // namespace

Collider::~Collider() {
  // Goes through the entry's own system rather than the current one, so leaving works even if
  // another world has become current. A collider that never joined has no entry.
  if (entry_) entry_->system->remove(this);
}

void Collider::onEnable() {
  if (PhysicsSystem* s = currentSystem()) s->add(this);
}
void Collider::onDisable() {
  if (entry_) entry_->system->remove(this);
}
void Collider::onDestroy() {
  if (entry_) entry_->system->remove(this);
}

// Searches from the collider's own object up through its parents and takes the first enabled body.
// A disabled body does not stop the search: an enabled one further up is still found.
Rigidbody* Collider::attachedRigidbody() const {
  for (const GameObject* o = gameObject(); o; o = o->parent())
    for (const auto& comp : o->components())
      if (auto* rb = dynamic_cast<Rigidbody*>(comp.get()))
        if (rb->isActiveAndEnabled()) return rb;
  return nullptr;
}

Vec3 Collider::worldCenter() const { return transform().transformPoint(center); }

Bounds BoxCollider::bounds() const {
  // The world box round a rotated box: each rotated axis, made absolute, is weighted by its half
  // extent and summed. With half extents of 1 and a turn of 45 degrees about up, x and z reach
  // 1.414 while y stays 1.
  Vec3 half = scale(absv(size) * 0.5f, absv(transform().lossyScale()));
  Quat q = transform().rotation();
  Vec3 ax = absv(q * Vec3::right()), ay = absv(q * Vec3::up()), az = absv(q * Vec3::forward());
  return {worldCenter(), ax * half.x + ay * half.y + az * half.z};
}

Bounds SphereCollider::bounds() const {
  // A sphere stays a sphere under uneven scale by taking the largest factor: radius 0.5 under
  // scale (1, -3, 2) gives 1.5.
  float r = std::fabs(radius) * maxComponent(absv(transform().lossyScale()));
  return {worldCenter(), {r, r, r}};
}

Bounds CapsuleCollider::bounds() const {
  Vec3 dims = shapeDims(*this, transform().lossyScale());
  Vec3 axis = absv(transform().rotation() * axisVector(std::clamp(direction, 0, 2)));
  // The segment's reach along the axis plus the radius on every side: upright with dims.x 0.5 and
  // dims.y 1, the half extents are (0.5, 1.5, 0.5).
  return {worldCenter(), axis * dims.y + Vec3{dims.x, dims.x, dims.x}};
}

bool Bounds::contains(Vec3 p) const {
  Vec3 lo = min(), hi = max();
  return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

bool Bounds::intersects(const Bounds& o) const {
  Vec3 a = min(), b = max(), c = o.min(), d = o.max();
  // Boxes that merely touch count as intersecting, since the comparisons include equality.
  return a.x <= d.x && b.x >= c.x && a.y <= d.y && b.y >= c.y && a.z <= d.z && b.z >= c.z;
}

GameObject* RaycastHit::gameObject() const { return collider ? collider->gameObject() : nullptr; }
Rigidbody* RaycastHit::rigidbody() const { return collider ? collider->attachedRigidbody() : nullptr; }

// Copies the settings and velocities but not the entry or the pending forces, so a copy does not
// share the original's place in the system. A new setting must be added to this list by hand.
Rigidbody::Rigidbody(const Rigidbody& o)
    : Component(o),
      mass(o.mass),
      drag(o.drag),
      angularDrag(o.angularDrag),
      useGravity(o.useGravity),
      isKinematic(o.isKinematic),
      freezeRotation(o.freezeRotation),
      constraints(o.constraints),
      velocity(o.velocity),
      angularVelocity(o.angularVelocity) {}

Rigidbody::~Rigidbody() {
  if (entry_) entry_->system->remove(this);
}

void Rigidbody::onEnable() {
  if (PhysicsSystem* s = currentSystem()) s->add(this);
}
void Rigidbody::onDisable() {
  if (entry_) entry_->system->remove(this);
}
void Rigidbody::onDestroy() {
  if (entry_) entry_->system->remove(this);
}

void Rigidbody::addForce(Vec3 force, ForceMode mode) {
  // One NaN or infinite push would spoil the whole pending sum, so it is dropped before it is
  // added.
  if (!finite(force)) return;
  // The mass-free modes are turned into mass units here: an Acceleration of 3 on a mass of 2 adds
  // 6. A mass below kMinMass is raised to it, and a non-finite one counts as 1.
  float m = std::isfinite(mass) ? std::max(mass, kMinMass) : 1.0f;
  switch (mode) {
    case ForceMode::Force: pendingForce_ += force; break;
    case ForceMode::Acceleration: pendingForce_ += force * m; break;
    case ForceMode::Impulse: pendingImpulse_ += force; break;
    case ForceMode::VelocityChange: pendingImpulse_ += force * m; break;
  }
  if (entry_) entry_->system->noteForced(this);
}

void Rigidbody::addTorque(Vec3 torque, ForceMode mode) {
  if (!finite(torque)) return;
  // Torque in mass units is taken as given; the mass-free modes act as if inertia were one.
  switch (mode) {
    case ForceMode::Force:
    case ForceMode::Acceleration: pendingTorque_ += torque; break;
    case ForceMode::Impulse:
    case ForceMode::VelocityChange: pendingAngularImpulse_ += torque; break;
  }
  if (entry_) entry_->system->noteForced(this);
}

void Rigidbody::addExplosionForce(float explosionForce, Vec3 explosionPosition, float explosionRadius,
                                  float upwardsModifier, ForceMode mode) {
  if (isKinematic || !std::isfinite(explosionForce) || !finite(explosionPosition)) return;
  Vec3 body = position();
  float dist = distance(body, explosionPosition);
  float falloff = 1;
  if (explosionRadius > 0) {
    if (dist > explosionRadius) return;
    // Linear falloff: force 100 with radius 10 at distance 4 gives 60. A radius of zero or less
    // skips this and pushes at full force from any distance.
    falloff = 1 - dist / explosionRadius;
  }
  // Lowering the origin tilts the push upwards. The falloff above still uses the real distance, so
  // the modifier changes only the direction.
  Vec3 from = explosionPosition - Vec3::up() * (std::isfinite(upwardsModifier) ? upwardsModifier : 0.0f);
  Vec3 dir = (body - from).normalized();
  // A body exactly at the lowered origin has no direction of its own, so it goes straight up.
  if (dir == Vec3{}) dir = Vec3::up();
  addForce(dir * (explosionForce * falloff), mode);
}

bool Rigidbody::isSleeping() const { return entry_ && entry_->system->isSleeping(this); }
void Rigidbody::wakeUp() {
  if (entry_) entry_->system->wakeUp(this);
}

// ---------------------------------------------------------------- Physics

void Physics::ignoreLayerCollision(int layer1, int layer2, bool ignore) {
  if (!validLayer(layer1) || !validLayer(layer2)) return;
  LayerMatrix& m = layerMatrix();
  // The matrix is kept symmetric: ignoring layers 3 and 5 clears bit 5 of mask 3 and bit 3 of mask
  // 5. The old masks are kept so that the version moves only on a real change.
  uint32_t before1 = m.masks[layer1], before2 = m.masks[layer2];
  if (ignore) {
    m.masks[layer1] &= ~(1u << layer2);
    m.masks[layer2] &= ~(1u << layer1);
  } else {
    m.masks[layer1] |= 1u << layer2;
    m.masks[layer2] |= 1u << layer1;
  }
  if (m.masks[layer1] != before1 || m.masks[layer2] != before2) ++m.version;
}

bool Physics::getIgnoreLayerCollision(int layer1, int layer2) {
  if (!validLayer(layer1) || !validLayer(layer2)) return false;
  return (layerMatrix().masks[layer1] & (1u << layer2)) == 0;
}

uint32_t Physics::collisionMask(int layer) { return layerMatrix().masks[safeLayer(layer)]; }
uint32_t Physics::layerMatrixVersion() { return layerMatrix().version; }

void Physics::resetSettings() {
  gravity = {0, -9.81f, 0};
  queriesHitTriggers = true;
  autoSyncTransforms = true;
  layerMatrix().reset();
}

PhysicsSystem& Physics::install(World& world) {
  // Calling it again returns the system already there and does not walk the scene a second time.
  if (PhysicsSystem* existing = world.system<PhysicsSystem>()) return *existing;
  PhysicsSystem* sys = world.addSystem(std::make_unique<PhysicsSystem>());
  if (!world.system<TouchSystem>()) world.addSystem(std::make_unique<TouchSystem>());
  // Whatever is already in the scene joins now.
  world.root().forEachInTree([sys](GameObject& o) {
    for (const auto& comp : o.components()) {
      // Inactive components are passed over; they join through onEnable once they become active.
      if (!comp->isActiveAndEnabled()) continue;
      if (auto* rb = dynamic_cast<Rigidbody*>(comp.get())) sys->add(rb);
      else if (auto* col = dynamic_cast<Collider*>(comp.get())) sys->add(col);
    }
  });
  return *sys;
}

void Physics::syncTransforms() {
  if (PhysicsSystem* s = currentSystem()) s->syncTransforms();
}

bool Physics::raycast(const Ray& ray, float maxDistance, RaycastHit& hit, int layerMask, QueryTriggers triggers) {
  PhysicsSystem* s = currentSystem();
  return s && s->raycast(ray, maxDistance, hit, layerMask, triggers);
}

std::vector<Collider*> Physics::overlapBox(Vec3 center, Vec3 halfExtents, Quat orientation, int layerMask,
                                           QueryTriggers triggers) {
  std::vector<Collider*> out;
  overlapBox(center, halfExtents, orientation, out, layerMask, triggers);
  return out;
}

std::vector<Collider*> Physics::overlapSphere(Vec3 center, float radius, int layerMask, QueryTriggers triggers) {
  std::vector<Collider*> out;
  overlapSphere(center, radius, out, layerMask, triggers);
  return out;
}

size_t Physics::overlapBox(Vec3 center, Vec3 halfExtents, Quat orientation, std::vector<Collider*>& results,
                           int layerMask, QueryTriggers triggers) {
  // Cleared before the system is looked up, so the caller's old results are gone even when there
  // is no system.
  results.clear();
  PhysicsSystem* s = currentSystem();
  return s ? s->overlapBox(center, halfExtents, orientation, results, layerMask, triggers) : 0;
}

size_t Physics::overlapSphere(Vec3 center, float radius, std::vector<Collider*>& results, int layerMask,
                              QueryTriggers triggers) {
  results.clear();
  PhysicsSystem* s = currentSystem();
  return s ? s->overlapSphere(center, radius, results, layerMask, triggers) : 0;
}

// ---------------------------------------------------------------- touch

// The first touchable collider along the ray: casts again from just past each one
// that is not (a ray starting inside a collider does not hit it).
bool TouchSystem::touchRaycast(PhysicsSystem& physics, Ray ray, float maxDistance, RaycastHit& hit) const {
  // Allows 17 casts in all, then gives up and returns false, leaving the last skipped collider in
  // hit.
  constexpr int kMaxSkips = 16;
  constexpr float kStepPast = 1e-3f;
  float travelled = 0;
  for (int i = 0; i <= kMaxSkips; ++i) {
    if (!physics.raycast(ray, maxDistance - travelled, hit, layerMask, triggers)) return false;
    if (hit.collider && hit.collider->touchable) {
      // Each cast measures from its own origin, so the stretch already covered is added back. With
      // an untouchable collider at 4 and a touchable one 2 past the restart at 4.001, the distance
      // reported is 6.001.
      hit.distance += travelled;
      return true;
    }
    travelled += hit.distance + kStepPast;
    ray.origin = ray.getPoint(hit.distance + kStepPast);
  }
  return false;
}

void TouchSystem::run(World& world, float) {
  const bool down = Input::getMouseButtonDown(0), up = Input::getMouseButtonUp(0);
  if (down) {
    // A new press forgets the previous target even when it hits nothing, so a later release cannot
    // reach an old object.
    pressed_.reset();
    Camera* cam = Camera::main();
    PhysicsSystem* physics = world.system<PhysicsSystem>();
    RaycastHit hit;
    if (cam && cam->isActiveAndEnabled() && physics &&
        touchRaycast(*physics, cam->screenPointToRay(Input::mousePosition()), cam->farClipPlane, hit)) {
      Rigidbody* rb = hit.rigidbody();
      // The press goes to the body's object when there is one, so a collider on a child reports to
      // the parent that carries the body.
      GameObject* target = rb ? rb->gameObject() : hit.gameObject();
      pressed_ = target;
      forEachActiveComponent(target, [this](Component& c) {
        // An earlier handler may destroy the target; the handle then turns null and the remaining
        // components are not called.
        if (pressed_) c.onMouseDown();
      });
    }
  }
  // Handled after the press, so a press and release seen in the same run deliver both calls. The
  // release goes to the pressed object wherever the pointer is now.
  if (up) {
    Ref<GameObject> target = pressed_;
    pressed_.reset();
    if (GameObject* o = target.get())
      forEachActiveComponent(o, [&target](Component& c) {
        if (target) c.onMouseUp();
      });
  }
}
