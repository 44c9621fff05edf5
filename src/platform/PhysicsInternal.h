#pragma once
// The physics step's own parts, shared by its sources: Physics.cpp (the components and
// the Physics calls), PhysicsBodies.cpp (bodies and colliders in Bullet's world),
// PhysicsEvents.cpp (the step, the layer trees, trigger and contact events) and
// PhysicsQueries.cpp (rays and overlaps). Nothing outside them includes it.
#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "platform/Physics.h"

namespace physics_detail {

// ---------------------------------------------------------------- settings


struct LayerMatrix {
  uint32_t masks[Physics::kLayers];
  uint32_t version = 1;
  LayerMatrix() { reset(); }
  void reset() {
    for (uint32_t& m : masks) m = ~0u;
    ++version;
  }
};

inline LayerMatrix& layerMatrix() {
  static LayerMatrix m;
  return m;
}

inline bool validLayer(int layer) { return layer >= 0 && layer < Physics::kLayers; }
// A layer outside 0..31 counts as layer 0 rather than shifting out of range.
inline int safeLayer(int layer) { return validLayer(layer) ? layer : 0; }
inline uint32_t layerBit(int layer) { return 1u << safeLayer(layer); }

// A side excludes the other when every layer the other stands on is in its exclusions.
inline bool excludes(uint32_t excludedByA, uint32_t layersB) { return excludedByA != 0 && (layersB & ~excludedByA) == 0; }

inline bool layersCollide(uint32_t bitsA, uint32_t bitsB) {
  const LayerMatrix& m = layerMatrix();
  for (int l = 0; bitsA; ++l, bitsA >>= 1)
    if ((bitsA & 1u) && (m.masks[l] & bitsB)) return true;
  return false;
}

// Surfaces closer than this do not overlap (shared faces of grid neighbours).
constexpr float kOverlapSlop = 1e-4f;
// A pair that overlaps stays so until its surfaces part by this much; contacts begin
// within it. Keeps events from flickering where surfaces just touch.
constexpr float kContactOffset = 0.01f;
constexpr float kBroadphaseMargin = 0.5f;
constexpr float kMaxSubstep = 1.0f / 50;
constexpr int kMaxSubsteps = 50;  // a whole second at the fixed rate; longer frames take longer steps
constexpr float kMinMass = 1e-4f;
// A kinematic body whose bounds come this near a dynamic body's bounds joins Bullet's
// world, far beyond the distance at which contact points begin (Bullet's breaking
// threshold, a few hundredths for a unit), and stays this many substeps after the last
// time one came near, so that a body passing by is not taken in and out every substep.
constexpr float kNearReach = 0.5f;
constexpr uint32_t kNearSubsteps = 50;

inline bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
inline bool finite(Quat q) { return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w); }
inline Vec3 absv(Vec3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }
inline float maxComponent(Vec3 v) { return std::max(v.x, std::max(v.y, v.z)); }
inline float component(Vec3 v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

inline btVector3 bt(Vec3 v) { return {v.x, v.y, v.z}; }
inline btQuaternion bt(Quat q) { return {q.x, q.y, q.z, q.w}; }
inline Vec3 vec(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline Quat quat(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }
inline btTransform btPose(Vec3 p, Quat q) { return btTransform(bt(q.normalized()), bt(p)); }

// World position, rotation and lossy scale of an object in one walk up the tree.
struct Pose {
  Vec3 pos;
  Quat rot;
  Vec3 scale{1, 1, 1};
  bool operator==(const Pose&) const = default;
};

inline Pose worldPose(const GameObject& o) {
  const Transform& t = o.transform;
  Pose p{t.localPosition, t.localRotation, t.localScale};
  for (const GameObject* a = o.parent(); a; a = a->parent()) {
    const Transform& at = a->transform;
    // A container at the origin (a side's units, a building's parts) changes nothing.
    if (at.localPosition == Vec3{} && at.localRotation == Quat::identity() && at.localScale == Vec3{1, 1, 1})
      continue;
    p.pos = at.localPosition + at.localRotation * scale(at.localScale, p.pos);
    p.rot = at.localRotation * p.rot;
    p.scale = scale(at.localScale, p.scale);
  }
  return p;
}

// The world size of a collider's shape: box half extents; sphere radius in x;
// capsule radius in x, half the length of its straight part in y.
inline Vec3 shapeDims(const Collider& c, Vec3 lossyScale) {
  Vec3 s = absv(lossyScale);
  auto clean = [](float f) { return std::isfinite(f) ? std::fabs(f) : 0.0f; };
  switch (c.shape()) {
    case Collider::Shape::Box: {
      const auto& box = static_cast<const BoxCollider&>(c);
      return scale(Vec3{clean(box.size.x), clean(box.size.y), clean(box.size.z)} * 0.5f, s);
    }
    case Collider::Shape::Sphere:
      return {clean(static_cast<const SphereCollider&>(c).radius) * maxComponent(s), 0, 0};
    case Collider::Shape::Capsule: {
      const auto& cap = static_cast<const CapsuleCollider&>(c);
      int axis = std::clamp(cap.direction, 0, 2);
      float axisScale = component(s, axis);
      float radiusScale = std::max(component(s, (axis + 1) % 3), component(s, (axis + 2) % 3));
      float r = clean(cap.radius) * radiusScale;
      float half = std::max(clean(cap.height) * axisScale * 0.5f - r, 0.0f);
      return {r, half, 0};
    }
  }
  return {};
}

// The collider's own size fields (box size; sphere radius; capsule radius, height and
// direction), as they stand.
inline Vec3 shapeParams(const Collider& c) {
  switch (c.shape()) {
    case Collider::Shape::Box: return static_cast<const BoxCollider&>(c).size;
    case Collider::Shape::Sphere: return {static_cast<const SphereCollider&>(c).radius, 0, 0};
    case Collider::Shape::Capsule: {
      const auto& cap = static_cast<const CapsuleCollider&>(c);
      return {cap.radius, cap.height, static_cast<float>(cap.direction)};
    }
  }
  return {};
}

inline Vec3 axisVector(int axis) {
  return axis == 0 ? Vec3::right() : (axis == 2 ? Vec3::forward() : Vec3::up());
}

inline float linearDamping(float drag) {
  if (!std::isfinite(drag) || drag <= 0) return 0;
  return std::clamp(1.0f - std::exp(-drag), 0.0f, 1.0f);
}

// Resizes a box in place; the margin shrinks with small boxes so that it never exceeds them.
inline void setBoxHalfExtents(btConvexInternalShape& box, const btVector3& half) {
  btScalar margin = std::min(btScalar(0.04), btScalar(0.1) * half[half.minAxis()]);
  box.setMargin(margin);
  box.setImplicitShapeDimensions(half - btVector3(margin, margin, margin));
}

// Every active component of the object; with a hook (FrameHook bits), only those whose
// class has that event handler (a class without one would be called for nothing).
template <class F>
inline void forEachActiveComponent(GameObject* o, uint8_t hook, F&& fn) {
  const size_t n = o->components().size();
  for (size_t i = 0; i < n && i < o->components().size(); ++i) {
    Component* c = o->components()[i].get();
    if ((!hook || (c->frameHooks() & hook)) && c->isActiveAndEnabled()) fn(*c);
  }
}
template <class F>
inline void forEachActiveComponent(GameObject* o, F&& fn) {
  forEachActiveComponent(o, 0, std::forward<F>(fn));
}

// ---------------------------------------------------------------- bookkeeping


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
  bool inWorld = false;       // standing alone in the collision world
  bool suspended = false;     // disabled through the field, or placed at no finite point
  bool retired = false;
  bool attachDirty = true;
  bool placed = false;        // went through placement once
  bool trigger = false;       // as placed
  int layer = 0;              // as placed
  uint32_t excludes = 0;      // the collider's excludeLayers, as placed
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
  btCollisionObject object;  // last: the sync reads the fields above for every collider
};

struct BodyEntry {
  PhysicsSystem* system = nullptr;
  Rigidbody* rb = nullptr;
  uint32_t id = 0;  // in the order bodies joined
  const GameObject* object = nullptr;  // the body's own object
  // Its object's world pose as the last sync read it (poseStamp), for the colliders on
  // the same object: the walk up the tree is made once.
  Pose objectPose;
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
  double movedAt = 0;  // simulated time of the last move, for its rest when it joins Bullet
  bool forced = false;  // in forcedBodies: forces wait on the component
  bool kinematic = false;
  bool needsRebuild = true;
  bool childrenMoved = false;
  uint32_t layerBits = 0;
  uint32_t excludeBits = 0;  // the layers every part of the compound excludes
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

// Which pairs the broadphase keeps: the ones that can give an event or a push.
struct PairFilter : btOverlapFilterCallback {
  struct Side {
    const void* body = nullptr;
    bool dynamic = false;
    uint32_t layers = 0;
    uint32_t excluded = 0;
  };
  static Side side(const btBroadphaseProxy* p) {
    const auto* o = static_cast<const btCollisionObject*>(p->m_clientObject);
    Side s;
    if (const ColliderEntry* e = colliderOf(o)) {
      s.body = e->body;
      s.layers = layerBit(e->layer);
      s.excluded = e->excludes;
    } else if (const BodyEntry* b = bodyOf(o)) {
      s.body = b;
      s.dynamic = !b->kinematic;
      s.layers = b->layerBits;
      s.excluded = b->excludeBits;
    }
    return s;
  }
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    // Two solids that the simulation does not move (kinematic bodies near a dynamic one,
    // the fixed colliders) give neither contacts nor events: turned away from the objects'
    // flags alone.
    const auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
    const auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
    if (o0->isStaticOrKinematicObject() && o1->isStaticOrKinematicObject() && o0->hasContactResponse() &&
        o1->hasContactResponse())
      return false;
    if (excludedPair(p0, p1)) return false;
    Side a = side(p0), b = side(p1);
    if (a.body && a.body == b.body) return false;
    if (!layersCollide(a.layers, b.layers)) return false;
    if (excludes(a.excluded, b.layers) || excludes(b.excluded, a.layers)) return false;
    // Triggers never stand in Bullet's world (they walk the layer trees): what is left
    // are solids, which need a dynamic body between them.
    return a.dynamic || b.dynamic;
  }
};

struct TriggerTest {
  ColliderEntry* a;
  ColliderEntry* b;
  btScalar distance;
};

struct PairState {
  ColliderEntry* a = nullptr;
  ColliderEntry* b = nullptr;
  bool trigger = false;
  uint32_t stamp = 0;
  uint64_t seq = 0;  // order of meeting, so that exits come in a stable order
};

// The walking units (small kinematic bodies with solid parts), found through flat grids
// over the ground instead of the layer trees: a unit moves nearly every frame, and each
// move of a leaf walks its tree from the root, deeper the larger the army. As with the
// trees there is one grid per layer (and one for bodies on several), so that a search
// sphere that skips its own side never reads it. A grid is laid afresh (a counting sort)
// the first time it is asked for after any of its units moved; what it finds is
// measured exactly by the caller, as a tree's leaves are.
class WalkerGrid {
 public:
  // Bounds larger than this across (in x or z) stay in the layer trees.
  static constexpr float kMaxWidth = 4.0f;
  // Kept this much larger than the body: moves without a turn shift the bounds, and
  // rounding must never lose a pair that touches.
  static constexpr float kMargin = 0.02f;

  // Enters, moves or resizes the body's bounds.
  void set(BodyEntry* b, const btVector3& lo, const btVector3& hi);  // b is in no other grid
  void shift(BodyEntry* b);  // the body moved without turning, or keeps its bounds (keeps)
  // Whether the body's bounds still hold after a turn: it stood upright when they were
  // set and still does (it turned about the vertical).
  bool keeps(const BodyEntry* b) const;
  // Its up axis is the vertical (within a millionth of a radian: what that tilt moves
  // stays well inside kMargin).
  static bool upright(const btTransform& pose) {
    const btMatrix3x3& m = pose.getBasis();
    return m[1][1] > 0 && std::fabs(m[0][1]) <= btScalar(1e-6) && std::fabs(m[2][1]) <= btScalar(1e-6);
  }
  void remove(BodyEntry* b);
  bool empty() const { return walkers_.empty(); }
  void bounds(btVector3& lo, btVector3& hi);  // of every walker; not empty

  // Calls visit(object) once for every walker whose bounds overlap [lo, hi].
  template <class F>
  void forEach(const btVector3& lo, const btVector3& hi, F&& visit) {
    if (walkers_.empty()) return;
    build();
    // A walker stands in the cell of its centre, at most reach from its edge.
    const int x0 = std::max(column(lo.x() - reachX_), 0), x1 = std::min(column(hi.x() + reachX_), cellsX_ - 1);
    const int z0 = std::max(row(lo.z() - reachZ_), 0), z1 = std::min(row(hi.z() + reachZ_), cellsZ_ - 1);
    if (x1 < x0) return;
    for (int z = z0; z <= z1; ++z) {
      // The cells of a row lie one after the other.
      const size_t first = static_cast<size_t>(z) * static_cast<size_t>(cellsX_);
      for (uint32_t k = cellStart_[first + static_cast<size_t>(x0)], end = cellStart_[first + static_cast<size_t>(x1) + 1];
           k < end; ++k) {
        const Slot& s = slots_[k];
        if (s.lo[0] > hi.x() || s.hi[0] < lo.x() || s.lo[1] > hi.y() || s.hi[1] < lo.y() || s.lo[2] > hi.z() ||
            s.hi[2] < lo.z())
          continue;
        visit(s.object);
      }
    }
  }
  // The same along a segment, each walker once.
  template <class F>
  void forEachOnRay(const btVector3& rayFrom, const btVector3& rayTo, F&& visit);

 private:
  struct Walker {
    btVector3 lo, hi;
    btVector3 relLo, relHi;  // about the body's origin
    bool upright;            // they hold for any turn about the vertical
    BodyEntry* body;
    const btCollisionObject* object;
  };
  struct Slot {
    float lo[3], hi[3];
    uint32_t walker;
    const btCollisionObject* object;
  };
  static constexpr int kMaxCells = 4096;  // a side
  // Kept where the cast is sound (NaN: -1); callers clamp to the grid.
  static int cellOf(float v) { return v >= 1e6f ? 1000000 : (v > -1 ? static_cast<int>(v) : -1); }
  int column(float x) const { return cellOf((x - originX_) * inverseCell_); }
  int row(float z) const { return cellOf((z - originZ_) * inverseCell_); }
  void build();

  std::vector<Walker> walkers_;
  bool dirty_ = true;
  float originX_ = 0, originZ_ = 0, inverseCell_ = 1;
  float reachX_ = 0, reachZ_ = 0;  // the widest walker's half width
  int cellsX_ = 1, cellsZ_ = 1;
  btVector3 lo_, hi_;  // of every walker
  std::vector<uint32_t> cellStart_, fill_, cellOf_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> seen_;  // by walker: the ray walk that last met it
  uint32_t rayStamp_ = 0;
};

template <class F>
void WalkerGrid::forEachOnRay(const btVector3& rayFrom, const btVector3& rayTo, F&& visit) {
  if (walkers_.empty()) return;
  build();
  if (seen_.size() < walkers_.size()) seen_.resize(walkers_.size(), 0);
  ++rayStamp_;
  // Only the part of the segment over the grid (a cell wider all round) is walked.
  const float cell = 1.0f / inverseCell_;
  const float boxLo[2] = {originX_ - cell, originZ_ - cell};
  const float boxHi[2] = {originX_ + static_cast<float>(cellsX_ + 1) * cell,
                          originZ_ + static_cast<float>(cellsZ_ + 1) * cell};
  const float start[2] = {rayFrom.x(), rayFrom.z()}, along[2] = {rayTo.x() - rayFrom.x(), rayTo.z() - rayFrom.z()};
  float t0 = 0, t1 = 1;
  for (int i = 0; i < 2; ++i) {
    if (along[i] == 0) {
      if (start[i] < boxLo[i] || start[i] > boxHi[i]) return;
      continue;
    }
    float a = (boxLo[i] - start[i]) / along[i], b = (boxHi[i] - start[i]) / along[i];
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
    if (!(t0 <= t1)) return;
  }
  const btVector3 from = rayFrom + (rayTo - rayFrom) * t0, to = rayFrom + (rayTo - rayFrom) * t1;
  const btVector3 lo(std::min(from.x(), to.x()), std::min(from.y(), to.y()), std::min(from.z(), to.z()));
  const btVector3 hi(std::max(from.x(), to.x()), std::max(from.y(), to.y()), std::max(from.z(), to.z()));
  // The cells the segment crosses in x and z, one after the other, each with the ring
  // round it (a walker's centre lies within a cell of every point of it).
  const float dx = to.x() - from.x(), dz = to.z() - from.z();
  int x = column(from.x()), z = row(from.z());
  const int lastX = column(to.x()), lastZ = row(to.z());
  const int stepX = dx > 0 ? 1 : -1, stepZ = dz > 0 ? 1 : -1;
  const float inf = std::numeric_limits<float>::infinity();
  const float deltaX = dx != 0 ? std::fabs(cell / dx) : inf, deltaZ = dz != 0 ? std::fabs(cell / dz) : inf;
  const float edgeX = originX_ + static_cast<float>(x + (stepX > 0 ? 1 : 0)) * cell;
  const float edgeZ = originZ_ + static_cast<float>(z + (stepZ > 0 ? 1 : 0)) * cell;
  float nextX = dx != 0 ? (edgeX - from.x()) / dx : inf, nextZ = dz != 0 ? (edgeZ - from.z()) / dz : inf;
  const int steps = std::abs(lastX - x) + std::abs(lastZ - z);
  for (int i = 0; i <= steps; ++i) {
    for (int cz = std::max(z - 1, 0); cz <= std::min(z + 1, cellsZ_ - 1); ++cz)
      for (int cx = std::max(x - 1, 0); cx <= std::min(x + 1, cellsX_ - 1); ++cx) {
        const size_t c = static_cast<size_t>(cz) * static_cast<size_t>(cellsX_) + static_cast<size_t>(cx);
        for (uint32_t k = cellStart_[c], end = cellStart_[c + 1]; k < end; ++k) {
          const Slot& s = slots_[k];
          if (seen_[s.walker] == rayStamp_) continue;
          if (s.lo[0] > hi.x() || s.hi[0] < lo.x() || s.lo[1] > hi.y() || s.hi[1] < lo.y() || s.lo[2] > hi.z() ||
              s.hi[2] < lo.z())
            continue;
          seen_[s.walker] = rayStamp_;
          visit(s.object);
        }
      }
    if (nextX < nextZ) {
      nextX += deltaX;
      x += stepX;
    } else {
      nextZ += deltaZ;
      z += stepZ;
    }
  }
}

// Pair states in one flat open-addressing table: the diff looks up every measured pair
// each step, and chained hash buckets cost a cache miss per step each.
class PairTable {
 public:
  PairState* find(uint64_t key) {
    if (slots_.empty()) return nullptr;
    for (size_t i = home(key);; i = (i + 1) & mask_) {
      if (slots_[i].key == key) return &slots_[i].state;
      if (slots_[i].key == 0) return nullptr;
    }
  }
  void insert(uint64_t key, const PairState& state) {  // the key is not in the table
    if ((size_ + 1) * 2 > slots_.size()) grow();
    size_t i = home(key);
    while (slots_[i].key != 0) i = (i + 1) & mask_;
    slots_[i] = {key, state};
    ++size_;
  }
  // Calls keep(state) on every entry and erases those it refuses.
  template <class F>
  void sweep(F&& keep) {
    for (size_t i = 0; i < slots_.size();) {
      if (slots_[i].key != 0 && !keep(slots_[i].state)) {
        erase(i);  // a later entry may now sit at i: look again
        continue;
      }
      ++i;
    }
  }
  size_t size() const { return size_; }

 private:
  struct Slot {
    uint64_t key = 0;  // 0: empty (collider ids start at 1)
    PairState state{};
  };
  size_t home(uint64_t key) const { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_); }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    size_t cap = old.empty() ? 64 : old.size() * 2;
    slots_.assign(cap, {});
    mask_ = cap - 1;
    shift_ = 64 - static_cast<int>(std::countr_zero(cap));
    size_ = 0;
    for (const Slot& s : old)
      if (s.key) insert(s.key, s.state);
  }
  // Backward-shift deletion keeps every probe chain unbroken without tombstones.
  void erase(size_t hole) {
    slots_[hole].key = 0;
    --size_;
    for (size_t j = (hole + 1) & mask_; slots_[j].key != 0; j = (j + 1) & mask_) {
      size_t h = home(slots_[j].key);
      // Move j into the hole unless its home lies cyclically in (hole, j].
      bool stays = hole <= j ? (hole < h && h <= j) : (hole < h || h <= j);
      if (stays) continue;
      slots_[hole] = slots_[j];
      slots_[j].key = 0;
      hole = j;
    }
  }
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  int shift_ = 64;
  size_t size_ = 0;
};

struct PendingEvent {
  enum Kind : uint8_t { TriggerEnter, TriggerExit, Contact } kind;
  Ref<Collider> a, b;
  Vec3 point, normal;  // normal from b towards a
  Vec3 velocityA, velocityB;
};

}  // namespace physics_detail

using namespace physics_detail;

// ---------------------------------------------------------------- the system

struct PhysicsSystem::Impl {
  explicit Impl(PhysicsSystem* owner) : self(owner) {
    // A unit walking near a dynamic body would cross Bullet's default leaf margin (0.05)
    // nearly every frame, and each crossing walks the tree for new neighbours. Wider
    // leaves are crossed about once a second; the pairs they add are turned away by the
    // filter or measured exactly.
    gDbvtMargin = kBroadphaseMargin;
    world.setForceUpdateAllAabbs(false);
    world.setGravity(btVector3(0, 0, 0));
    broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
    queryObject.setCollisionShape(&queryBox);
  }
  ~Impl() {
    for (auto& e : colliders) {
      if (e->inWorld && !e->queries) world.removeCollisionObject(&e->object);
      if (e->collider) Access::entry(*e->collider) = nullptr;
    }
    for (auto& b : bodies) {
      if (b->inBullet) world.removeRigidBody(b->body.get());
      if (b->rb) Access::entry(*b->rb) = nullptr;
    }
    for (auto& b : retiredBodies)
      if (b->inBullet) world.removeRigidBody(b->body.get());
  }

  static btDefaultCollisionConstructionInfo poolSizes() {
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = 8192;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 8192;
    return info;
  }

  PhysicsSystem* self;
  btDefaultCollisionConfiguration config{poolSizes()};
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  PairFilter filter;

  std::vector<std::unique_ptr<ColliderEntry>> colliders;
  std::vector<std::unique_ptr<BodyEntry>> bodies;
  std::vector<std::unique_ptr<ColliderEntry>> retiredColliders;
  std::vector<std::unique_ptr<BodyEntry>> retiredBodies;
  std::vector<ColliderEntry*> awakeStatics;
  // Bodies in Bullet's world: the dynamic ones, and the kinematic ones near them.
  std::vector<BodyEntry*> dynamicBodies;
  std::vector<BodyEntry*> nearKinematics;
  std::vector<BodyEntry*> forcedBodies;  // forces or impulses added since the last step
  std::vector<BodyEntry*> joining;
  uint32_t nextBodyId = 1;
  uint32_t substep = 0;
  uint32_t syncStamp = 0;
  // Counts moves and rebuilds of kinematic bodies: a resting dynamic body need not look
  // for them again while it stands still.
  uint32_t kinematicMoves = 1;
  double simTime = 0;
  PairTable pairs;
  // One tree of bounds per layer, and one for bodies on several layers: every collider
  // standing alone and every body with solid parts has a leaf there. Triggers, queries
  // and the search for kinematic bodies near dynamic ones walk them; Bullet's own
  // broadphase holds only what the dynamics needs. A trigger that excludes layers (a
  // unit's search sphere skips its own side) walks only the trees of the layers it meets.
  static constexpr int kMixedTree = Physics::kLayers;
  btDbvt layerTrees[Physics::kLayers + 1];
  WalkerGrid walkers[Physics::kLayers + 1];  // the walking units, out of the trees
  // The layers whose tree, and whose grid, holds anything (the mixed ones aside).
  uint32_t treesInUse = 0, gridsInUse = 0;
  void dropWalker(BodyEntry* b) {
    if (b->walkerGrid < 0) return;
    WalkerGrid& grid = walkers[b->walkerGrid];
    grid.remove(b);
    if (grid.empty() && b->walkerGrid < kMixedTree) gridsInUse &= ~(1u << b->walkerGrid);
    b->walkerGrid = -1;
  }
  std::vector<ColliderEntry*> queryTriggers;  // every trigger standing alone
  btNodeStack treeStack;
  btAlignedObjectArray<const btDbvtNode*> rayStack;
  std::vector<PendingEvent> events;
  // Pairs that met in this substep, put in a fixed order before their events go out.
  struct FreshPair {
    btScalar distance;
    uint64_t key;
    PendingEvent event;
  };
  std::vector<FreshPair> fresh;
  std::vector<TriggerTest> triggerTests;
  std::vector<std::pair<uint64_t, PendingEvent>> exits;
  uint64_t pairSeq = 0;
  uint32_t nextId = 1;
  uint32_t stamp = 0;
  uint32_t queryStamp = 0;
  uint32_t layerVersion = 0;

  btCollisionObject queryObject;
  btBoxShape queryBox{btVector3(0.5f, 0.5f, 0.5f)};
  btSphereShape querySphere{0.5f};

  // ---- registration

  void add(Collider* c);
  void remove(Collider* c);
  void add(Rigidbody* rb);
  void remove(Rigidbody* rb);

  // ---- placement of a collider in the collision world

  void unplace(ColliderEntry* e);
  void detachFromBody(ColliderEntry* e);
  BodyEntry* nearestBody(const Collider& c) const;
  void standAlone(ColliderEntry* e);
  void dropQueryTrigger(ColliderEntry* e);

  // ---- the layer trees

  // Leaves are kept this much larger than their object, so that a unit walking a
  // little does not move its leaf every frame.
  static constexpr btScalar kLeafMargin = 0.25f;
  // A leaf that its object left is laid again this many frames ahead of the object's
  // last move or growth (at most kMaxLead): a walking unit then moves its leaf about
  // every dozen frames, a growing search sphere every ninth, rather than every few or
  // every frame (each move walks the tree from its root).
  static constexpr btScalar kLeadFrames = 8;
  static constexpr btScalar kMaxLead = 8;
  static int treeOf(uint32_t layerBits);
  void setLeaf(btDbvtNode*& leaf, int& tree, int wanted, btCollisionObject* object, const btVector3& lo,
               const btVector3& hi, const btVector3& moved, btScalar grown);
  void dropLeaf(btDbvtNode*& leaf, int& tree);

  // A collider standing alone, after it was placed, or moved by `moved` and grown by
  // `grown` since the last sync.
  void touchLeaf(ColliderEntry* e, const btVector3& moved = btVector3(0, 0, 0), btScalar grown = 0);

  // A body, after it was rebuilt or moved; only bodies with solid parts can be met.
  void touchLeaf(BodyEntry* b, const btVector3& moved = btVector3(0, 0, 0));

  // Calls visit(object) for every object whose leaf overlaps volume, in the trees of
  // the given layers and in the mixed tree.
  template <class F>
  void forEachInTrees(const btDbvtVolume& volume, uint32_t layers, F&& visit) {
    struct Visitor : btDbvt::ICollide {
      F* fn;
      void Process(const btDbvtNode* n) override { (*fn)(static_cast<const btCollisionObject*>(n->data)); }
    } visitor;
    visitor.fn = &visit;
    // Only the trees and grids that hold something: most of the 33 are empty.
    for (uint32_t bits = layers & treesInUse; bits; bits &= bits - 1) {
      const btDbvt& tree = layerTrees[std::countr_zero(bits)];
      tree.collideTVNoStackAlloc(tree.m_root, volume, treeStack, visitor);
    }
    if (const btDbvt& mixed = layerTrees[kMixedTree]; mixed.m_root)
      mixed.collideTVNoStackAlloc(mixed.m_root, volume, treeStack, visitor);
    for (uint32_t bits = layers & gridsInUse; bits; bits &= bits - 1)
      walkers[std::countr_zero(bits)].forEach(volume.Mins(), volume.Maxs(), visit);
    walkers[kMixedTree].forEach(volume.Mins(), volume.Maxs(), visit);
  }

  // Every trigger measured against what its bounds meet in the layers it pairs with.
  void queryTriggerPairs();
  // Calls visit(object) for every leaf the ray meets within maxLambda, in the trees of
  // the given layers and in the mixed tree.
  void rayInTrees(const btVector3& from, const btVector3& to, const btVector3& inverseDir, unsigned signs[3],
                  btScalar maxLambda, uint32_t layers, btDbvt::ICollide& visit);
  // The box around every leaf; false when there is none.
  bool treeBounds(btVector3& lo, btVector3& hi);
  void place(ColliderEntry* e);

  // Awake for the next step, so that it meets sleeping bodies it moved onto.
  void wakeStatic(ColliderEntry* e);
  void sleepStatics();

  // ---- shapes

  // Puts the world size into the Bullet shape; true when the shape object was replaced.
  bool applyDims(ColliderEntry* e, Vec3 dims, int capsuleAxis);

  // ---- bodies

  void removeBodyFromWorld(BodyEntry* b);
  // Into and out of Bullet's dynamics world (see BodyEntry::inBullet).
  void enterBullet(BodyEntry* b);
  void leaveBullet(BodyEntry* b);
  // Brings the kinematic bodies near a dynamic one into Bullet's world for this substep
  // and the next few, and lets the others go.
  void meetDynamicBodies();
  void noteForced(BodyEntry* b);
  void clearCompound(BodyEntry* b);
  void rebuild(BodyEntry* b);
  void applyParameters(BodyEntry* b);

  // ---- keeping up with the scene

  void resolveAttachment(ColliderEntry* e);
  void syncBody(BodyEntry* b);
  void syncCollider(ColliderEntry* e);
  // A solid part on its body's own object whose shape and place on the body did not
  // change (a unit's capsule, nearly every frame), told without its world pose.
  bool partUnchanged(const ColliderEntry* e, const Collider& c, const GameObject& o) const;

  // A child's placement relative to its body.
  btTransform localPose(const ColliderEntry* e, const Pose& p, Vec3 center) const;
  void finishBodies();
  void freeRetired();
  void sync();
  void followBodies();

  // The layer matrix changed: every object meets the broadphase again.
  void refilterAll();

  // ---- the step

  void run(float dt);
  void applyForces(bool firstSubstep);
  void writeBack();

  // ---- events

  static uint64_t pairKey(const ColliderEntry* a, const ColliderEntry* b);
  static Vec3 velocityOf(const ColliderEntry* e);

  void deriveEvents();

  static bool canPair(const ColliderEntry* a, const ColliderEntry* b);
  static bool pairAllowed(const ColliderEntry* a, const ColliderEntry* b);
  // A measured pair: enters when it overlaps, stays until it parts by the contact offset.
  void notePair(ColliderEntry* a, ColliderEntry* b, btScalar d, const btManifoldPoint* contact);
  // The same for a pair that canPair already let through.
  void noteMeasured(ColliderEntry* a, ColliderEntry* b, btScalar d, const btManifoldPoint* contact);
  void deliver();
  static void deliverSide(const PendingEvent& ev, const Ref<Collider>& selfRef, const Ref<Collider>& otherRef,
                          bool isB);

  // ---- queries

  bool passes(const ColliderEntry* e, int layerMask, bool triggers) const;
  bool passesObject(const btCollisionObject* o, int layerMask) const;
  static bool includeTriggers(QueryTriggers t);
  void prepareQuery();
  bool raycast(const Ray& ray, float maxDistance, RaycastHit& hit, int layerMask, QueryTriggers triggers);
  size_t overlap(btConvexShape& shape, const btTransform& pose, std::vector<Collider*>& results, int layerMask,
                 QueryTriggers triggers);
  size_t overlapBox(Vec3 center, Vec3 halfExtents, Quat orientation, std::vector<Collider*>& results, int layerMask,
                    QueryTriggers triggers);
  size_t overlapSphere(Vec3 center, float radius, std::vector<Collider*>& results, int layerMask,
                       QueryTriggers triggers);
};
