#pragma once
// The physics step's entry for every collider and body, and the lookups from Bullet's
// objects back to them.
#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "platform/PhysicsBasics.h"

namespace physics_detail {

enum ObjectKind : int { kColliderObject = 1, kBodyObject = 2 };

struct BodyEntry;

struct ColliderEntry {
  PhysicsSystem* system = nullptr;
  Collider* collider = nullptr;
  uint32_t id = 0;
  size_t index = 0;
  BodyEntry* body = nullptr;  // the body it moves with
  bool asChild = false;       // a solid part of its body's compound shape
  int childIndex = -1;
  bool inWorld = false;    // standing alone in the collision world
  bool suspended = false;  // disabled through the field, or placed at no finite point
  bool retired = false;
  bool attachDirty = true;
  bool placed = false;    // went through placement once
  bool trigger = false;   // as placed
  int layer = 0;          // as placed
  uint32_t excludes = 0;  // the collider's excludeLayers, as placed
  const GameObject* parentSeen = nullptr;
  Collider::Shape kind = Collider::Shape::Box;
  int capsuleAxis = 1;
  Vec3 dims{-1, -1, -1};
  // The lossy scale and the collider's own size fields dims was worked out from.
  Vec3 dimsScale{NAN, NAN, NAN};
  Vec3 dimsParams{NAN, NAN, NAN};
  Vec3 worldCenter;
  Quat worldRot;
  bool awake = false;  // a static collider woken for the next step after it moved
  // A trigger standing alone: it finds its pairs in the layer trees, never in Bullet's
  // broadphase (see layerTrees).
  bool queries = false;
  size_t queryIndex = 0;
  btDbvtNode* leaf = nullptr;  // in the layer trees, while placed
  int leafTree = -1;
  uint32_t queryStamp = 0;
  std::unique_ptr<btConvexInternalShape> shape;
  btTransform local = btTransform::getIdentity();  // relative to the body, when a child
  btCollisionObject object;                        // last: the sync reads the fields above for every collider
};

struct BodyEntry {
  PhysicsSystem* system = nullptr;
  Rigidbody* rb = nullptr;
  uint32_t id = 0;                     // in the order bodies joined
  const GameObject* object = nullptr;  // the body's own object
  // Its object's world pose as the last sync read it (poseStamp), for the colliders on
  // the same object: the walk up the tree is made once.
  Pose objectPose;
  bool objectPoseFinite = false;  // its position and rotation, for the parts' checks
  uint32_t poseStamp = 0;
  size_t index = 0;
  bool retired = false;
  std::unique_ptr<btRigidBody> body;
  btCompoundShape compound{true, 0};
  btEmptyShape empty;
  std::vector<ColliderEntry*> children;  // compound order after a rebuild
  // A body of one part centred on it takes that part's shape itself: Bullet's compound
  // algorithms cost several times the plain shape's.
  bool direct = false;
  std::vector<ColliderEntry*> attached;  // every collider moving with this body
  // Takes part: a dynamic body, or a kinematic one with solid parts. Its leaf in the
  // layer trees is where triggers and queries meet it.
  bool inWorld = false;
  // In Bullet's dynamics world: a dynamic body always; a kinematic one only while a
  // dynamic body is near (it has nothing else to touch there), until nearUntil.
  bool inBullet = false;
  size_t listIndex = 0;  // in dynamicBodies or nearKinematics, while in Bullet's world
  uint32_t nearUntil = 0;
  uint32_t nearSeen = 0;  // a dynamic body's last look for kinematic ones, by kinematicMoves
  double movedAt = 0;     // simulated time of the last move, for its rest when it joins Bullet
  bool forced = false;    // in forcedBodies: forces wait on the component
  bool kinematic = false;
  bool needsRebuild = true;
  bool childrenMoved = false;
  uint32_t layerBits = 0;
  uint32_t excludeBits = 0;    // the layers every part of the compound excludes
  btDbvtNode* leaf = nullptr;  // in the layer trees, while in the world with parts
  int leafTree = -1;
  // How far a kinematic body may still move without turning and stay inside its leaf:
  // most frames of a walking unit need no new bounds.
  float leafRoom = -1;
  // A small kinematic body (a walking unit) stands in a walker grid (the one of its
  // layer tree) instead of the layer trees: its grid and its place there, else -1.
  int walkerGrid = -1;
  int walker = -1;
  Pose pose;  // rotation and position of the body's object as the simulation knows it
  Vec3 lastVelocity, lastAngularVelocity;
  float mass = -1, drag = -1, angularDrag = -1;
  unsigned freezeBits = ~0u;
  bool useGravity = false;
  Vec3 gravity{NAN, NAN, NAN};
  Vec3 frameForce, frameTorque;
  Vec3 preStepVelocity;  // a kinematic body's is zero: a move gives it no velocity
};

struct Access {
  static ColliderEntry*& entry(Collider& c) { return c.entry_; }
  static BodyEntry*& entry(Rigidbody& rb) { return rb.entry_; }
  static ColliderEntry* entry(const Collider& c) { return c.entry_; }
  static BodyEntry* entry(const Rigidbody& rb) { return rb.entry_; }
  static Vec3& pendingForce(Rigidbody& rb) { return rb.pendingForce_; }
  static Vec3& pendingImpulse(Rigidbody& rb) { return rb.pendingImpulse_; }
  static Vec3& pendingTorque(Rigidbody& rb) { return rb.pendingTorque_; }
  static Vec3& pendingAngularImpulse(Rigidbody& rb) { return rb.pendingAngularImpulse_; }
};

inline ColliderEntry* colliderOf(const btCollisionObject* o) {
  return o->getUserIndex() == physics_detail::kColliderObject ? static_cast<ColliderEntry*>(o->getUserPointer())
                                                              : nullptr;
}
inline BodyEntry* bodyOf(const btCollisionObject* o) {
  return o->getUserIndex() == physics_detail::kBodyObject ? static_cast<BodyEntry*>(o->getUserPointer()) : nullptr;
}

// The collider behind a collision object and, for a body, the part index.
inline ColliderEntry* resolve(const btCollisionObject* o, int part) {
  if (ColliderEntry* e = colliderOf(o)) return e;
  if (BodyEntry* b = bodyOf(o)) {
    if (b->direct) return b->children.empty() ? nullptr : b->children[0];
    if (part >= 0 && static_cast<size_t>(part) < b->children.size()) return b->children[static_cast<size_t>(part)];
  }
  return nullptr;
}

inline bool usable(const ColliderEntry* e) {
  return !e->retired && e->collider && !e->suspended && e->collider->alive() && (e->asChild || e->inWorld);
}

inline bool dynamicPart(const ColliderEntry* e) { return e->asChild && e->body && !e->body->kinematic; }

// The broadphase filter meets every pair of boxes that touch: the proxy itself carries
// the layers, so an excluded pair is turned away without reaching the entries. The
// filter group holds the layers the object stands on, the filter mask the layers it does
// not exclude. Our queries and
// the pair filter decide everything else, so Bullet's own use of the two is not needed.
inline int filterGroup(uint32_t layers) { return static_cast<int>(layers); }
inline int filterMask(uint32_t excluded) { return static_cast<int>(~excluded); }
inline bool excludedPair(const btBroadphaseProxy* a, const btBroadphaseProxy* b) {
  const auto layersA = static_cast<uint32_t>(a->m_collisionFilterGroup);
  const auto keptA = static_cast<uint32_t>(a->m_collisionFilterMask);
  const auto layersB = static_cast<uint32_t>(b->m_collisionFilterGroup);
  const auto keptB = static_cast<uint32_t>(b->m_collisionFilterMask);
  return (~keptA != 0 && (layersB & keptA) == 0) || (~keptB != 0 && (layersA & keptB) == 0);
}

}  // namespace physics_detail
