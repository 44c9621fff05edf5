// Bodies and colliders in Bullet's world: registration, placement, shapes, bodies, and
// keeping up with the scene's transforms.
#include "platform/PhysicsInternal.h"

// ---- registration

namespace {
// Takes an entry off its live list (the last one fills its place); it waits among the
// retired until the step is done with it.
template <class Entry>
void retire(Entry* e, std::vector<std::unique_ptr<Entry>>& live, std::vector<std::unique_ptr<Entry>>& retired) {
  e->retired = true;
  const size_t i = e->index;
  std::swap(live[i], live.back());
  live[i]->index = i;
  retired.push_back(std::move(live.back()));
  live.pop_back();
}
}  // namespace

void PhysicsSystem::Impl::add(Collider* c) {
  if (Access::entry(*c)) return;
  auto e = std::make_unique<ColliderEntry>();
  e->system = self;
  e->collider = c;
  e->id = nextId++;
  if (nextId == 0) nextId = 1;  // 0 marks an empty pair slot
  e->index = colliders.size();
  e->kind = c->shape();
  e->object.setUserIndex(physics_detail::kColliderObject);
  e->object.setUserPointer(e.get());
  Access::entry(*c) = e.get();
  colliders.push_back(std::move(e));
}

void PhysicsSystem::Impl::remove(Collider* c) {
  ColliderEntry* e = Access::entry(*c);
  if (!e) return;
  Access::entry(*c) = nullptr;
  e->collider = nullptr;
  unplace(e);
  detachFromBody(e);
  retire(e, colliders, retiredColliders);
}

void PhysicsSystem::Impl::add(Rigidbody* rb) {
  if (Access::entry(*rb)) return;
  auto b = std::make_unique<BodyEntry>();
  b->system = self;
  b->rb = rb;
  b->id = nextBodyId++;
  b->object = rb->gameObject();
  b->index = bodies.size();
  b->lastVelocity = rb->velocity;
  b->lastAngularVelocity = rb->angularVelocity;
  b->pose = worldPose(*rb->gameObject());
  b->movedAt = simTime;
  Access::entry(*rb) = b.get();
  BodyEntry* entry = b.get();
  bodies.push_back(std::move(b));
  // Forces added while it stood outside physics push it at its first step.
  if (!(Access::pendingForce(*rb) == Vec3{}) || !(Access::pendingImpulse(*rb) == Vec3{}) ||
      !(Access::pendingTorque(*rb) == Vec3{}) || !(Access::pendingAngularImpulse(*rb) == Vec3{}))
    noteForced(entry);
  // Colliders at and below the body's object may now move with it.
  rb->gameObject()->forEachInTree([](GameObject& o) {
    for (const auto& comp : o.components())
      if (auto* col = dynamic_cast<Collider*>(comp.get()))
        if (ColliderEntry* e = Access::entry(*col)) e->attachDirty = true;
  });
}

void PhysicsSystem::Impl::remove(Rigidbody* rb) {
  BodyEntry* b = Access::entry(*rb);
  if (!b) return;
  Access::entry(*rb) = nullptr;
  b->rb = nullptr;
  if (b->forced) std::erase(forcedBodies, b);
  std::vector<ColliderEntry*> attached;
  attached.swap(b->attached);
  for (ColliderEntry* e : attached) {
    unplace(e);
    e->body = nullptr;
    e->attachDirty = true;  // to a body further up, or standing alone
    e->placed = false;
  }
  b->children.clear();
  removeBodyFromWorld(b);
  clearCompound(b);
  retire(b, bodies, retiredBodies);
}

// ---- placement of a collider in the collision world

void PhysicsSystem::Impl::unplace(ColliderEntry* e) {
  if (e->inWorld) {
    if (e->queries) dropQueryTrigger(e);
    else world.removeCollisionObject(&e->object);
    dropLeaf(e->leaf, e->leafTree);
    e->inWorld = false;
  }
  if (e->asChild) {
    BodyEntry* b = e->body;
    std::erase(b->children, e);
    b->needsRebuild = true;
    e->asChild = false;
    e->childIndex = -1;
  }
}

void PhysicsSystem::Impl::detachFromBody(ColliderEntry* e) {
  if (!e->body) return;
  std::erase(e->body->attached, e);
  e->body = nullptr;
}

BodyEntry* PhysicsSystem::Impl::nearestBody(const Collider& c) const {
  for (const GameObject* o = c.gameObject(); o; o = o->parent())
    for (const auto& comp : o->components())
      if (auto* rb = dynamic_cast<const Rigidbody*>(comp.get()))
        if (BodyEntry* b = Access::entry(*rb)) return b;
  return nullptr;
}

void PhysicsSystem::Impl::standAlone(ColliderEntry* e) {
  int flags = btCollisionObject::CF_STATIC_OBJECT;
  if (e->trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  e->object.setCollisionFlags(flags);
  e->object.setCollisionShape(e->shape.get());
  e->object.setWorldTransform(btPose(e->worldCenter, e->worldRot));
  e->object.setInterpolationWorldTransform(e->object.getWorldTransform());
  e->inWorld = true;
  // Triggers find their pairs in the layer trees, never in Bullet's broadphase.
  e->queries = e->trigger;
  if (e->queries) {
    e->queryIndex = queryTriggers.size();
    queryTriggers.push_back(e);
  } else {
    // A collider standing alone sleeps unless it moved: Bullet then leaves its bounds
    // alone and the broadphase keeps it among the fixed ones.
    e->object.forceActivationState(ISLAND_SLEEPING);
    world.addCollisionObject(&e->object, filterGroup(layerBit(e->layer)), filterMask(e->excludes));
    wakeStatic(e);
  }
  touchLeaf(e);
}

void PhysicsSystem::Impl::dropQueryTrigger(ColliderEntry* e) {
  ColliderEntry* last = queryTriggers.back();
  queryTriggers[e->queryIndex] = last;
  last->queryIndex = e->queryIndex;
  queryTriggers.pop_back();
}

void PhysicsSystem::Impl::place(ColliderEntry* e) {
  unplace(e);
  e->placed = true;
  e->trigger = e->collider->isTrigger;
  e->layer = safeLayer(e->collider->gameObject()->layer);
  e->excludes = e->collider->excludeLayers;
  if (e->suspended) return;
  if (e->body && !e->trigger) {
    e->asChild = true;
    e->body->children.push_back(e);
    e->body->needsRebuild = true;
  } else {
    standAlone(e);
  }
}

// Awake for the next step, so that it meets sleeping bodies it moved onto.
void PhysicsSystem::Impl::wakeStatic(ColliderEntry* e) {
  if (e->awake) return;
  e->object.forceActivationState(ACTIVE_TAG);
  e->awake = true;
  awakeStatics.push_back(e);
}

void PhysicsSystem::Impl::sleepStatics() {
  for (ColliderEntry* e : awakeStatics) {
    e->awake = false;
    if (e->inWorld) e->object.forceActivationState(ISLAND_SLEEPING);
  }
  awakeStatics.clear();
}

// ---- shapes

// Puts the world size into the Bullet shape; true when the shape object was replaced.
bool PhysicsSystem::Impl::applyDims(ColliderEntry* e, Vec3 dims, int capsuleAxis) {
  bool replaced = false;
  switch (e->kind) {
    case Collider::Shape::Box: {
      if (!e->shape) {
        e->shape = std::make_unique<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f));
        replaced = true;
      }
      setBoxHalfExtents(*e->shape, bt(dims));
      break;
    }
    case Collider::Shape::Sphere:
      if (!e->shape) {
        e->shape = std::make_unique<btSphereShape>(dims.x);
        replaced = true;
      } else {
        static_cast<btSphereShape*>(e->shape.get())->setUnscaledRadius(dims.x);
      }
      break;
    case Collider::Shape::Capsule:
      // A capsule's margin is its radius and cannot be changed in place.
      if (capsuleAxis == 0) e->shape = std::make_unique<btCapsuleShapeX>(dims.x, dims.y * 2);
      else if (capsuleAxis == 2) e->shape = std::make_unique<btCapsuleShapeZ>(dims.x, dims.y * 2);
      else e->shape = std::make_unique<btCapsuleShape>(dims.x, dims.y * 2);
      replaced = true;
      break;
  }
  e->dims = dims;
  e->capsuleAxis = capsuleAxis;
  return replaced;
}

// ---- bodies

void PhysicsSystem::Impl::removeBodyFromWorld(BodyEntry* b) {
  if (b->inBullet) leaveBullet(b);
  b->inWorld = false;
  dropLeaf(b->leaf, b->leafTree);
  dropWalker(b);
}

void PhysicsSystem::Impl::enterBullet(BodyEntry* b) {
  btRigidBody& body = *b->body;
  world.addRigidBody(&body, filterGroup(b->layerBits), filterMask(b->excludeBits));
  b->inBullet = true;
  std::vector<BodyEntry*>& list = b->kinematic ? nearKinematics : dynamicBodies;
  b->listIndex = list.size();
  list.push_back(b);
  if (!b->kinematic) {
    body.setGravity(b->useGravity ? bt(b->gravity) : btVector3(0, 0, 0));
    return;
  }
  // Bullet lets a kinematic body rest once it has stood still for a while (a resting one
  // no longer wakes what it touches); it joins as rested as it would have been there.
  const auto still = static_cast<btScalar>(simTime - b->movedAt);
  body.forceActivationState(still > gDeactivationTime ? ISLAND_SLEEPING : ACTIVE_TAG);
  body.setDeactivationTime(still);
}

void PhysicsSystem::Impl::leaveBullet(BodyEntry* b) {
  world.removeRigidBody(b->body.get());
  b->inBullet = false;
  std::vector<BodyEntry*>& list = b->kinematic ? nearKinematics : dynamicBodies;
  BodyEntry* last = list.back();
  list[b->listIndex] = last;
  last->listIndex = b->listIndex;
  list.pop_back();
}

// Which kinematic bodies join, and in what order, depends only on where the bodies
// stand, never on how the trees happen to be laid out: Bullet's results depend on the
// order its objects came in.
void PhysicsSystem::Impl::meetDynamicBodies() {
  ++substep;
  const uint32_t until = substep + kNearSubsteps;
  const btVector3 reach(kNearReach, kNearReach, kNearReach);
  for (size_t i = 0; i < dynamicBodies.size(); ++i) {
    BodyEntry* d = dynamicBodies[i];
    if (d->children.empty()) continue;
    // A resting body has not moved; if no kinematic body has either, what it found last
    // time still stands (and a kinematic body that left Bullet's world meanwhile had
    // rested too: it would wake nothing).
    const bool resting = d->body->getActivationState() == ISLAND_SLEEPING;
    if (resting && d->nearSeen == kinematicMoves) continue;
    d->nearSeen = kinematicMoves;
    btVector3 lo, hi;
    d->body->getCollisionShape()->getAabb(d->body->getWorldTransform(), lo, hi);
    lo -= reach;
    hi += reach;
    uint32_t layers = 0;
    for (uint32_t bits = d->layerBits; bits; bits &= bits - 1) layers |= Physics::collisionMask(std::countr_zero(bits));
    forEachInTrees(btDbvtVolume::FromMM(lo, hi), layers & ~d->excludeBits, [&](const btCollisionObject* o) {
      BodyEntry* k = bodyOf(o);
      if (!k || !k->kinematic || k->nearUntil == until) return;
      btVector3 klo, khi;  // its own bounds, not its leaf's
      o->getCollisionShape()->getAabb(o->getWorldTransform(), klo, khi);
      if (!TestAabbAgainstAabb2(lo, hi, klo, khi)) return;
      k->nearUntil = until;
      if (!k->inBullet) joining.push_back(k);
    });
  }
  std::sort(joining.begin(), joining.end(), [](const BodyEntry* x, const BodyEntry* y) { return x->id < y->id; });
  for (BodyEntry* k : joining) enterBullet(k);
  joining.clear();
  for (size_t i = 0; i < nearKinematics.size();) {
    BodyEntry* k = nearKinematics[i];
    if (k->nearUntil < substep) leaveBullet(k);  // the last one now stands at i
    else ++i;
  }
}

void PhysicsSystem::Impl::noteForced(BodyEntry* b) {
  if (b->forced) return;
  b->forced = true;
  forcedBodies.push_back(b);
}

void PhysicsSystem::Impl::clearCompound(BodyEntry* b) {
  while (b->compound.getNumChildShapes() > 0) b->compound.removeChildShapeByIndex(b->compound.getNumChildShapes() - 1);
}

void PhysicsSystem::Impl::rebuild(BodyEntry* b) {
  b->needsRebuild = false;
  b->childrenMoved = false;
  removeBodyFromWorld(b);
  clearCompound(b);
  b->layerBits = 0;
  b->excludeBits = b->children.empty() ? 0 : ~0u;
  for (size_t i = 0; i < b->children.size(); ++i) {
    ColliderEntry* e = b->children[i];
    e->childIndex = static_cast<int>(i);
    b->compound.addChildShape(e->local, e->shape.get());
    b->layerBits |= layerBit(e->layer);
    b->excludeBits &= e->excludes;
  }
  b->compound.recalculateLocalAabb();
  Rigidbody& rb = *b->rb;
  b->kinematic = rb.isKinematic;
  if (b->kinematic) b->preStepVelocity = {};
  b->movedAt = simTime;  // a rebuilt body starts awake
  if (b->kinematic) ++kinematicMoves;
  b->direct = b->children.size() == 1 && b->children[0]->local == btTransform::getIdentity();
  btCollisionShape* shape = b->children.empty() ? static_cast<btCollisionShape*>(&b->empty)
                            : b->direct         ? static_cast<btCollisionShape*>(b->children[0]->shape.get())
                                                : &b->compound;
  if (!b->body) {
    btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, shape);
    b->body = std::make_unique<btRigidBody>(info);
    b->body->setUserIndex(physics_detail::kBodyObject);
    b->body->setUserPointer(b);
    b->body->setFlags(b->body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
  } else {
    b->body->setCollisionShape(shape);
  }
  btRigidBody& body = *b->body;
  btTransform t = btPose(b->pose.pos, b->pose.rot);
  body.setWorldTransform(t);
  body.setInterpolationWorldTransform(t);
  b->mass = -1;  // parameters go in afresh
  applyParameters(b);
  if (b->kinematic) {
    body.setMassProps(0, btVector3(0, 0, 0));
    body.setCollisionFlags((body.getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                           btCollisionObject::CF_KINEMATIC_OBJECT);
    body.setLinearVelocity(btVector3(0, 0, 0));
    body.setAngularVelocity(btVector3(0, 0, 0));
    // Bullet lets a kinematic body sleep once it has stood still for a while; every
    // move wakes it again.
    body.forceActivationState(ACTIVE_TAG);
    body.setDeactivationTime(0);
  } else {
    body.setCollisionFlags(body.getCollisionFlags() &
                           ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT));
    body.setLinearVelocity(bt(b->lastVelocity));
    body.setAngularVelocity(bt(b->lastAngularVelocity));
    body.forceActivationState(ACTIVE_TAG);
    body.setDeactivationTime(0);
  }
  // A kinematic body without solid parts has nothing to push or be touched with; one
  // with parts waits outside Bullet's world until a dynamic body comes near.
  b->inWorld = !b->kinematic || !b->children.empty();
  if (!b->kinematic) enterBullet(b);
  touchLeaf(b);
}

void PhysicsSystem::Impl::applyParameters(BodyEntry* b) {
  Rigidbody& rb = *b->rb;
  btRigidBody& body = *b->body;
  float mass = std::isfinite(rb.mass) ? std::max(rb.mass, kMinMass) : 1.0f;
  unsigned freeze = rb.constraints | (rb.freezeRotation ? unsigned(RigidbodyConstraints::FreezeRotation) : 0u);
  Vec3 g = finite(Physics::gravity) ? Physics::gravity : Vec3{};
  bool massChanged = mass != b->mass || b->childrenMoved;
  if (massChanged) {
    b->mass = mass;
    // A kinematic body keeps the zero mass its rebuild gave it.
    if (!b->kinematic) {
      btVector3 inertia(mass / 6, mass / 6, mass / 6);
      if (!b->children.empty()) b->body->getCollisionShape()->calculateLocalInertia(mass, inertia);
      body.setMassProps(mass, inertia);
      body.updateInertiaTensor();
    }
  }
  if (rb.drag != b->drag || rb.angularDrag != b->angularDrag) {
    b->drag = rb.drag;
    b->angularDrag = rb.angularDrag;
    body.setDamping(linearDamping(rb.drag), linearDamping(rb.angularDrag));
  }
  if (freeze != b->freezeBits) {
    b->freezeBits = freeze;
    auto on = [freeze](unsigned bit) { return (freeze & bit) ? 0.0f : 1.0f; };
    body.setLinearFactor(btVector3(on(RigidbodyConstraints::FreezePositionX), on(RigidbodyConstraints::FreezePositionY),
                                   on(RigidbodyConstraints::FreezePositionZ)));
    body.setAngularFactor(btVector3(on(RigidbodyConstraints::FreezeRotationX),
                                    on(RigidbodyConstraints::FreezeRotationY),
                                    on(RigidbodyConstraints::FreezeRotationZ)));
  }
  if (massChanged || rb.useGravity != b->useGravity || !(g == b->gravity)) {
    b->useGravity = rb.useGravity;
    b->gravity = g;
    if (!b->kinematic) body.setGravity(rb.useGravity ? bt(g) : btVector3(0, 0, 0));
  }
}

// ---- keeping up with the scene

void PhysicsSystem::Impl::resolveAttachment(ColliderEntry* e) {
  e->attachDirty = false;
  BodyEntry* b = nearestBody(*e->collider);
  if (b == e->body) return;
  unplace(e);
  detachFromBody(e);
  e->body = b;
  if (b) b->attached.push_back(e);
  e->placed = false;
}

void PhysicsSystem::Impl::syncBody(BodyEntry* b) {
  Rigidbody& rb = *b->rb;
  if (rb.isKinematic != b->kinematic && b->body) b->needsRebuild = true;
  b->objectPose = worldPose(*b->object);
  b->objectPoseFinite = finite(b->objectPose.pos) && finite(b->objectPose.rot);
  b->poseStamp = syncStamp;
  Pose p = b->objectPose;
  p.scale = {1, 1, 1};
  if (!b->objectPoseFinite) p = b->pose;  // keep the last sound placement
  bool moved = !(p == b->pose);
  const bool turned = !(p.rot == b->pose.rot);
  const Vec3 step = p.pos - b->pose.pos;
  b->pose = p;
  if (moved) {
    b->movedAt = simTime;
    if (b->kinematic) ++kinematicMoves;
  }
  if (!b->body || b->needsRebuild) {
    b->lastVelocity = rb.velocity;
    b->lastAngularVelocity = rb.angularVelocity;
    return;  // the rebuild puts everything in
  }
  btRigidBody& body = *b->body;
  if (moved) {
    // Moving a transform teleports its body, as the usual engines do: a dynamic body
    // keeps its velocity, a kinematic one gets none from the jump (a base flipped to
    // the far side must not fling what it touches).
    if (b->kinematic && !turned) {
      // Only the simulation moves a body otherwise: its turn is still the last pose's.
      body.getWorldTransform().setOrigin(bt(p.pos));
      body.getInterpolationWorldTransform().setOrigin(bt(p.pos));
    } else {
      btTransform t = btPose(p.pos, p.rot);
      body.setWorldTransform(t);
      body.setInterpolationWorldTransform(t);
    }
    if (b->inBullet) {
      body.activate(true);
      world.updateSingleAabb(&body);
    }
    const float travel = maxComponent(absv(step));
    if (b->kinematic && b->walkerGrid >= 0 && (!turned || walkers[b->walkerGrid].keeps(b)))
      walkers[b->walkerGrid].shift(b);
    else if (b->kinematic && !turned && b->leaf && travel < b->leafRoom) b->leafRoom -= travel;
    else touchLeaf(b, bt(step));
  }
  applyParameters(b);
  if (!b->kinematic) {
    if (!(rb.velocity == b->lastVelocity) && finite(rb.velocity)) {
      body.setLinearVelocity(bt(rb.velocity));
      body.activate(true);
    }
    if (!(rb.angularVelocity == b->lastAngularVelocity) && finite(rb.angularVelocity)) {
      body.setAngularVelocity(bt(rb.angularVelocity));
      body.activate(true);
    }
  }
  b->lastVelocity = rb.velocity;
  b->lastAngularVelocity = rb.angularVelocity;
}

void PhysicsSystem::Impl::syncCollider(ColliderEntry* e) {
  Collider& c = *e->collider;
  GameObject& o = *c.gameObject();
  if (o.parent() != e->parentSeen) {
    e->parentSeen = o.parent();
    e->attachDirty = true;
  }
  if (e->attachDirty) resolveAttachment(e);
  if (e->asChild && e->body->object == &o && e->body->poseStamp == syncStamp && partUnchanged(e, c, o)) return;

  Pose own;
  const bool onBodyObject = e->body && e->body->object == &o;
  if (!onBodyObject || e->body->poseStamp != syncStamp) own = worldPose(o);
  const Pose& p = onBodyObject && e->body->poseStamp == syncStamp ? e->body->objectPose : own;
  Vec3 center = p.pos + p.rot * scale(p.scale, c.center);
  int capsuleAxis =
      e->kind == Collider::Shape::Capsule ? std::clamp(static_cast<const CapsuleCollider&>(c).direction, 0, 2) : 1;
  Vec3 dims = shapeDims(c, p.scale);
  bool suspended = !c.enabled || !finite(center) || !finite(p.rot) || !finite(dims);
  bool dimsChanged = !(dims == e->dims) || capsuleAxis != e->capsuleAxis;
  bool poseChanged = !(center == e->worldCenter) || !(p.rot == e->worldRot);
  if (!suspended) {
    e->dimsScale = p.scale;
    e->dimsParams = shapeParams(c);
  }
  bool replaced = false;
  const Vec3 moved = center - e->worldCenter;
  const float grown = dimsChanged && e->placed ? maxComponent(dims - e->dims) : 0.0f;
  if (dimsChanged && !suspended) replaced = applyDims(e, dims, capsuleAxis);
  e->worldCenter = center;
  e->worldRot = p.rot;

  if (!e->placed || suspended != e->suspended || c.isTrigger != e->trigger || safeLayer(o.layer) != e->layer ||
      c.excludeLayers != e->excludes) {
    e->suspended = suspended;
    if (e->body) e->local = localPose(e, p, center);
    place(e);
    return;
  }
  if (suspended) return;
  if (e->asChild) {
    if (!dimsChanged && !poseChanged) return;
    if (replaced) {
      e->body->needsRebuild = true;
      e->local = localPose(e, p, center);
      return;
    }
    btTransform local = localPose(e, p, center);
    if (dimsChanged && e->body->direct && local == e->local) {
      e->body->childrenMoved = true;  // resized in place
      return;
    }
    if (dimsChanged || !(local == e->local)) {
      e->local = local;
      if (e->body->direct) {
        e->body->needsRebuild = true;  // no longer centred: it needs the compound
      } else if (!e->body->needsRebuild) {
        e->body->compound.updateChildTransform(e->childIndex, local, false);
        e->body->childrenMoved = true;
      }
    }
    return;
  }
  if (e->inWorld && (dimsChanged || poseChanged)) {
    if (replaced) {
      e->object.setCollisionShape(e->shape.get());
      if (!e->queries)
        world.getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(e->object.getBroadphaseHandle(),
                                                                              &dispatcher);
    }
    if (e->queries && e->kind == Collider::Shape::Sphere) {
      // A trigger sphere's turn reaches nothing (its bounds, its distances and rays
      // read its centre alone): a unit's search sphere turns with it every frame.
      e->object.getWorldTransform().setOrigin(bt(center));
    } else {
      e->object.setWorldTransform(btPose(center, p.rot));
    }
    if (!e->queries) {
      world.updateSingleAabb(&e->object);
      wakeStatic(e);
    }
    touchLeaf(e, bt(moved), grown);
  }
}

bool PhysicsSystem::Impl::partUnchanged(const ColliderEntry* e, const Collider& c, const GameObject& o) const {
  if (!c.enabled || c.isTrigger != e->trigger || safeLayer(o.layer) != e->layer || c.excludeLayers != e->excludes)
    return false;
  if (!e->body->objectPoseFinite) return false;
  const Pose& p = e->body->objectPose;
  // Sizes as they were when the shape took them (NaN never matches); the entry knows
  // the shape's kind, so no virtual call for it.
  if (!(p.scale == e->dimsScale) || !(shapeParams(c, e->kind) == e->dimsParams)) return false;
  static const btMatrix3x3 unturned = btMatrix3x3::getIdentity();
  const btVector3 offset = bt(scale(p.scale, c.center));
  return e->local.getOrigin() == offset && e->local.getBasis() == unturned && finite(vec(offset));
}

// A child's placement relative to its body.
btTransform PhysicsSystem::Impl::localPose(const ColliderEntry* e, const Pose& p, Vec3 center) const {
  const BodyEntry* b = e->body;
  if (e->collider->gameObject() == b->object)
    return btTransform(btMatrix3x3::getIdentity(), bt(scale(p.scale, e->collider->center)));
  Quat inv = b->pose.rot.normalized().inverse();
  return btPose(inv * (center - b->pose.pos), inv * p.rot);
}

void PhysicsSystem::Impl::finishBodies() {
  for (auto& bp : bodies) {
    BodyEntry* b = bp.get();
    if (b->needsRebuild) {
      rebuild(b);
    } else if (b->childrenMoved) {
      if (b->kinematic) ++kinematicMoves;  // its parts changed shape or place
      b->compound.recalculateLocalAabb();
      applyParameters(b);
      b->childrenMoved = false;
      if (b->inBullet) world.updateSingleAabb(b->body.get());
      touchLeaf(b);
    }
  }
}

// After the pairs' sweep of a substep, which drops every pair with a side gone: no pair
// can be kept by a collider that is not usable.
void PhysicsSystem::Impl::freeRetired() {
  if (retiredColliders.empty() && retiredBodies.empty()) return;
  std::erase_if(awakeStatics, [](ColliderEntry* e) { return e->retired; });
  retiredColliders.clear();
  retiredBodies.clear();
}

void PhysicsSystem::Impl::sync() {
  if (layerVersion != Physics::layerMatrixVersion()) {
    layerVersion = Physics::layerMatrixVersion();
    refilterAll();
  }
  ++syncStamp;
  // Each entry leads to a component, an object and Bullet's body, all apart in memory:
  // asking for the ones a few entries ahead hides most of the waiting.
  constexpr size_t kAhead = 4;
  for (size_t i = 0; i < bodies.size(); ++i) {
    if (i + 2 * kAhead < bodies.size()) __builtin_prefetch(bodies[i + 2 * kAhead].get());
    if (i + kAhead < bodies.size()) {
      const BodyEntry* next = bodies[i + kAhead].get();
      __builtin_prefetch(next->rb);
      __builtin_prefetch(&next->object->transform);
      __builtin_prefetch(next->body.get());
    }
    syncBody(bodies[i].get());
  }
  for (size_t i = 0; i < colliders.size(); ++i) {
    if (i + 2 * kAhead < colliders.size()) __builtin_prefetch(colliders[i + 2 * kAhead].get());
    if (i + kAhead < colliders.size()) {
      const ColliderEntry* next = colliders[i + kAhead].get();
      __builtin_prefetch(next->collider);
      __builtin_prefetch(next->body);
    }
    syncCollider(colliders[i].get());
  }
  finishBodies();
}

void PhysicsSystem::Impl::followBodies() {
  for (BodyEntry* b : dynamicBodies) {
    for (size_t k = 0; k < b->attached.size(); ++k)
      if (!b->attached[k]->asChild) syncCollider(b->attached[k]);
  }
}

// The layer matrix changed: every object meets the broadphase again.
void PhysicsSystem::Impl::refilterAll() {
  for (auto& e : colliders)
    if (e->inWorld && !e->queries) {
      world.removeCollisionObject(&e->object);
      world.addCollisionObject(&e->object, filterGroup(layerBit(e->layer)), filterMask(e->excludes));
    }
  for (auto& b : bodies) b->needsRebuild = true;
}

void PhysicsSystem::Impl::applyForces(bool firstSubstep) {
  if (firstSubstep) {
    for (BodyEntry* b : dynamicBodies) b->frameForce = b->frameTorque = {};
    for (BodyEntry* b : forcedBodies) {
      b->forced = false;
      Rigidbody& rb = *b->rb;
      Vec3 force = Access::pendingForce(rb), torque = Access::pendingTorque(rb);
      Vec3 impulse = Access::pendingImpulse(rb), angular = Access::pendingAngularImpulse(rb);
      Access::pendingForce(rb) = Access::pendingTorque(rb) = {};
      Access::pendingImpulse(rb) = Access::pendingAngularImpulse(rb) = {};
      if (b->kinematic || !b->inBullet) continue;  // nothing moves it: the forces lapse
      b->frameForce = force;
      b->frameTorque = torque;
      if (!(impulse == Vec3{}) || !(angular == Vec3{})) {
        b->body->applyCentralImpulse(bt(impulse));
        b->body->applyTorqueImpulse(bt(angular));
        b->body->activate(true);
      }
    }
    forcedBodies.clear();
  }
  for (BodyEntry* b : dynamicBodies) {
    if (!(b->frameForce == Vec3{}) || !(b->frameTorque == Vec3{})) {
      b->body->applyCentralForce(bt(b->frameForce));
      b->body->applyTorque(bt(b->frameTorque));
      b->body->activate(true);
    }
    b->preStepVelocity = vec(b->body->getLinearVelocity());
  }
}

void PhysicsSystem::Impl::writeBack() {
  for (BodyEntry* b : dynamicBodies) {
    Rigidbody& rb = *b->rb;
    const btRigidBody& body = *b->body;
    rb.velocity = b->lastVelocity = vec(body.getLinearVelocity());
    rb.angularVelocity = b->lastAngularVelocity = vec(body.getAngularVelocity());
    if (body.getActivationState() == ISLAND_SLEEPING) continue;
    const btTransform& t = body.getWorldTransform();
    Transform& tr = rb.gameObject()->transform;
    tr.setPosition(vec(t.getOrigin()));
    tr.setRotation(quat(t.getRotation()).normalized());
    Pose p = worldPose(*rb.gameObject());
    b->objectPose = p;
    b->objectPoseFinite = finite(p.pos) && finite(p.rot);
    const Vec3 step = p.pos - b->pose.pos;
    b->pose = {p.pos, p.rot, {1, 1, 1}};
    touchLeaf(b, bt(step));
  }
}
