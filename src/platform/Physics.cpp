#include "platform/Physics.h"

#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/Camera.h"
#include "platform/Input.h"

// ---------------------------------------------------------------- settings

namespace {

struct LayerMatrix {
  uint32_t masks[Physics::kLayers];
  uint32_t version = 1;
  LayerMatrix() { reset(); }
  void reset() {
    for (uint32_t& m : masks) m = ~0u;
    ++version;
  }
};

LayerMatrix& layerMatrix() {
  static LayerMatrix m;
  return m;
}

bool validLayer(int layer) { return layer >= 0 && layer < Physics::kLayers; }
// A layer outside 0..31 counts as layer 0 rather than shifting out of range.
int safeLayer(int layer) { return validLayer(layer) ? layer : 0; }
uint32_t layerBit(int layer) { return 1u << safeLayer(layer); }

// A side excludes the other when every layer the other stands on is in its exclusions.
bool excludes(uint32_t excludedByA, uint32_t layersB) { return excludedByA != 0 && (layersB & ~excludedByA) == 0; }

bool layersCollide(uint32_t bitsA, uint32_t bitsB) {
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

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool finite(Quat q) { return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w); }
Vec3 absv(Vec3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }
float maxComponent(Vec3 v) { return std::max(v.x, std::max(v.y, v.z)); }
float component(Vec3 v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

btVector3 bt(Vec3 v) { return {v.x, v.y, v.z}; }
btQuaternion bt(Quat q) { return {q.x, q.y, q.z, q.w}; }
Vec3 vec(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
Quat quat(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }
btTransform btPose(Vec3 p, Quat q) { return btTransform(bt(q.normalized()), bt(p)); }

// World position, rotation and lossy scale of an object in one walk up the tree.
struct Pose {
  Vec3 pos;
  Quat rot;
  Vec3 scale{1, 1, 1};
  bool operator==(const Pose&) const = default;
};

Pose worldPose(const GameObject& o) {
  const Transform& t = o.transform;
  Pose p{t.localPosition, t.localRotation, t.localScale};
  for (const GameObject* a = o.parent(); a; a = a->parent()) {
    const Transform& at = a->transform;
    p.pos = at.localPosition + at.localRotation * scale(at.localScale, p.pos);
    p.rot = at.localRotation * p.rot;
    p.scale = scale(at.localScale, p.scale);
  }
  return p;
}

// The world size of a collider's shape: box half extents; sphere radius in x;
// capsule radius in x, half the length of its straight part in y.
Vec3 shapeDims(const Collider& c, Vec3 lossyScale) {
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

Vec3 axisVector(int axis) {
  return axis == 0 ? Vec3::right() : (axis == 2 ? Vec3::forward() : Vec3::up());
}

float linearDamping(float drag) {
  if (!std::isfinite(drag) || drag <= 0) return 0;
  return std::clamp(1.0f - std::exp(-drag), 0.0f, 1.0f);
}

// Resizes a box in place; the margin shrinks with small boxes so that it never exceeds them.
void setBoxHalfExtents(btConvexInternalShape& box, const btVector3& half) {
  btScalar margin = std::min(btScalar(0.04), btScalar(0.1) * half[half.minAxis()]);
  box.setMargin(margin);
  box.setImplicitShapeDimensions(half - btVector3(margin, margin, margin));
}

template <class F>
void forEachActiveComponent(GameObject* o, F&& fn) {
  const size_t n = o->components().size();
  for (size_t i = 0; i < n && i < o->components().size(); ++i) {
    Component* c = o->components()[i].get();
    if (c->isActiveAndEnabled()) fn(*c);
  }
}

}  // namespace

// ---------------------------------------------------------------- bookkeeping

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
  Vec3 worldCenter;
  Quat worldRot;
  bool awake = false;  // a static collider woken for the next step after it moved
  // A trigger that excludes layers finds its pairs in the layer trees rather than in
  // Bullet's shared broadphase (see LayerTrees).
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
  bool inWorld = false;
  bool kinematic = false;
  bool needsRebuild = true;
  bool childrenMoved = false;
  uint32_t layerBits = 0;
  uint32_t excludeBits = 0;  // the layers every part of the compound excludes
  btDbvtNode* leaf = nullptr;  // in the layer trees, while in the world with parts
  int leafTree = -1;
  Pose pose;  // rotation and position of the body's object as the simulation knows it
  Vec3 lastVelocity, lastAngularVelocity;
  float mass = -1, drag = -1, angularDrag = -1;
  unsigned freezeBits = ~0u;
  bool useGravity = false;
  Vec3 gravity{NAN, NAN, NAN};
  Vec3 frameForce, frameTorque;
  Vec3 preStepVelocity;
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

}  // namespace physics_detail

using physics_detail::Access;
using physics_detail::BodyEntry;
using physics_detail::ColliderEntry;

namespace {

ColliderEntry* colliderOf(const btCollisionObject* o) {
  return o->getUserIndex() == physics_detail::kColliderObject ? static_cast<ColliderEntry*>(o->getUserPointer())
                                                              : nullptr;
}
BodyEntry* bodyOf(const btCollisionObject* o) {
  return o->getUserIndex() == physics_detail::kBodyObject ? static_cast<BodyEntry*>(o->getUserPointer()) : nullptr;
}

// The collider behind a collision object and, for a body, the part index.
ColliderEntry* resolve(const btCollisionObject* o, int part) {
  if (ColliderEntry* e = colliderOf(o)) return e;
  if (BodyEntry* b = bodyOf(o)) {
    if (b->direct) return b->children.empty() ? nullptr : b->children[0];
    if (part >= 0 && static_cast<size_t>(part) < b->children.size()) return b->children[static_cast<size_t>(part)];
  }
  return nullptr;
}

bool usable(const ColliderEntry* e) {
  return !e->retired && e->collider && !e->suspended && e->collider->alive() && (e->asChild || e->inWorld);
}

bool dynamicPart(const ColliderEntry* e) { return e->asChild && e->body && !e->body->kinematic; }

// The broadphase filter meets every pair of boxes that touch, most of them between a
// search sphere and its own side: the proxy itself carries what that test needs, so such
// a pair is turned away without reaching the entries. The filter group holds the layers
// the object stands on, the filter mask the layers it does not exclude. Our queries and
// the pair filter decide everything else, so Bullet's own use of the two is not needed.
int filterGroup(uint32_t layers) { return static_cast<int>(layers); }
int filterMask(uint32_t excluded) { return static_cast<int>(~excluded); }
bool excludedPair(const btBroadphaseProxy* a, const btBroadphaseProxy* b) {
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
    bool trigger = false;
    bool dynamic = false;
    uint32_t layers = 0;
    uint32_t excluded = 0;
  };
  static Side side(const btBroadphaseProxy* p) {
    const auto* o = static_cast<const btCollisionObject*>(p->m_clientObject);
    Side s;
    if (const ColliderEntry* e = colliderOf(o)) {
      s.body = e->body;
      s.trigger = e->trigger;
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
    if (excludedPair(p0, p1)) return false;
    Side a = side(p0), b = side(p1);
    if (a.body && a.body == b.body) return false;
    if (!layersCollide(a.layers, b.layers)) return false;
    if (excludes(a.excluded, b.layers) || excludes(b.excluded, a.layers)) return false;
    if (a.trigger || b.trigger) return a.body || b.body;
    return a.dynamic || b.dynamic;
  }
};

// ---- exact ray tests against the three shapes, in double precision

struct D3 {
  double x = 0, y = 0, z = 0;
  D3() = default;
  D3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  explicit D3(const btVector3& v) : x(v.x()), y(v.y()), z(v.z()) {}
  D3 operator+(D3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  D3 operator-(D3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  D3 operator*(double s) const { return {x * s, y * s, z * s}; }
  double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  btVector3 bt() const { return {float(x), float(y), float(z)}; }
};
double dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct RayHitResult {
  double t;
  D3 normal;
};

// The ray starts outside the sphere (callers check).
bool raySphere(D3 o, D3 d, D3 c, double r, double maxT, RayHitResult& out) {
  D3 oc = o - c;
  double b = dot(oc, d), cc = dot(oc, oc) - r * r;
  double disc = b * b - cc;
  if (disc < 0) return false;
  double t = -b - std::sqrt(disc);
  if (t < 0 || t > maxT) return false;
  D3 n = (o + d * t - c) * (r > 0 ? 1 / r : 0);
  out = {t, n};
  return true;
}

bool rayBox(const btTransform& pose, Vec3 half, D3 o, D3 d, double maxT, RayHitResult& out) {
  const btMatrix3x3& basis = pose.getBasis();
  D3 rel = o - D3(pose.getOrigin());
  D3 col[3];
  for (int i = 0; i < 3; ++i) col[i] = D3(basis.getColumn(i));
  D3 lo{dot(rel, col[0]), dot(rel, col[1]), dot(rel, col[2])};
  D3 ld{dot(d, col[0]), dot(d, col[1]), dot(d, col[2])};
  const double h[3] = {half.x, half.y, half.z};
  if (std::fabs(lo.x) <= h[0] && std::fabs(lo.y) <= h[1] && std::fabs(lo.z) <= h[2]) return false;
  double tmin = -INFINITY, tmax = INFINITY;
  int axis = -1;
  double sign = 0;
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(ld[i]) < 1e-12) {
      if (lo[i] < -h[i] || lo[i] > h[i]) return false;
      continue;
    }
    double t1 = (-h[i] - lo[i]) / ld[i], t2 = (h[i] - lo[i]) / ld[i], s = -1;
    if (t1 > t2) {
      std::swap(t1, t2);
      s = 1;
    }
    if (t1 > tmin) {
      tmin = t1;
      axis = i;
      sign = s;
    }
    tmax = std::min(tmax, t2);
    if (tmin > tmax) return false;
  }
  if (axis < 0 || tmin < 0 || tmin > maxT) return false;
  out = {tmin, col[axis] * sign};
  return true;
}

double segmentDistanceSq(D3 p, D3 a, D3 b) {
  D3 ab = b - a;
  double len = dot(ab, ab);
  double t = len > 0 ? std::clamp(dot(p - a, ab) / len, 0.0, 1.0) : 0.0;
  D3 q = a + ab * t - p;
  return dot(q, q);
}

bool rayCapsule(D3 pa, D3 pb, double r, D3 o, D3 d, double maxT, RayHitResult& out) {
  if (segmentDistanceSq(o, pa, pb) <= r * r) return false;
  bool found = false;
  RayHitResult best{maxT, {}}, h{};
  D3 ba = pb - pa, oa = o - pa;
  double baba = dot(ba, ba);
  if (baba > 0) {
    double bard = dot(ba, d), baoa = dot(ba, oa), rdoa = dot(d, oa), oaoa = dot(oa, oa);
    double a = baba - bard * bard;
    if (a > 1e-12 * baba) {
      double b = baba * rdoa - baoa * bard;
      double c = baba * oaoa - baoa * baoa - r * r * baba;
      double disc = b * b - a * c;
      if (disc >= 0) {
        double t = (-b - std::sqrt(disc)) / a;
        double y = baoa + t * bard;
        if (t >= 0 && t <= best.t && y > 0 && y < baba) {
          D3 axisPoint = pa + ba * (y / baba);
          best = {t, (o + d * t - axisPoint) * (1 / r)};
          found = true;
        }
      }
    }
  }
  if (raySphere(o, d, pa, r, best.t, h)) best = h, found = true;
  if (raySphere(o, d, pb, r, best.t, h)) best = h, found = true;
  if (found) out = best;
  return found;
}

bool rayShape(const ColliderEntry& e, const btTransform& pose, D3 o, D3 d, double maxT, RayHitResult& out) {
  switch (e.kind) {
    case Collider::Shape::Box:
      return rayBox(pose, e.dims, o, d, maxT, out);
    case Collider::Shape::Sphere: {
      D3 c(pose.getOrigin());
      double r = e.dims.x;
      if (dot(o - c, o - c) <= r * r) return false;
      return raySphere(o, d, c, r, maxT, out);
    }
    case Collider::Shape::Capsule: {
      D3 c(pose.getOrigin());
      D3 axis(pose.getBasis().getColumn(e.capsuleAxis));
      return rayCapsule(c - axis * e.dims.y, c + axis * e.dims.y, e.dims.x, o, d, maxT, out);
    }
  }
  return false;
}

// ---- exact distances between two collider shapes, for trigger overlaps
// Negative values are penetration depths (for box pairs, the least separating-axis overlap).

btScalar segmentPointDistance(const btVector3& a, const btVector3& b, const btVector3& p) {
  btVector3 ab = b - a;
  btScalar len = ab.length2();
  btScalar t = len > 0 ? btClamped((p - a).dot(ab) / len, btScalar(0), btScalar(1)) : btScalar(0);
  return (a + ab * t - p).length();
}

// Closest distance between segments p1-q1 and p2-q2.
btScalar segmentSegmentDistance(const btVector3& p1, const btVector3& q1, const btVector3& p2, const btVector3& q2) {
  btVector3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
  btScalar a = d1.length2(), e = d2.length2(), f = d2.dot(r);
  btScalar s = 0, t = 0;
  const btScalar eps = btScalar(1e-12);
  if (a <= eps && e <= eps) return r.length();
  if (a <= eps) {
    t = btClamped(f / e, btScalar(0), btScalar(1));
  } else {
    btScalar c = d1.dot(r);
    if (e <= eps) {
      s = btClamped(-c / a, btScalar(0), btScalar(1));
    } else {
      btScalar b = d1.dot(d2), denom = a * e - b * b;
      s = denom > eps ? btClamped((b * f - c * e) / denom, btScalar(0), btScalar(1)) : btScalar(0);
      t = (b * s + f) / e;
      if (t < 0) {
        t = 0;
        s = btClamped(-c / a, btScalar(0), btScalar(1));
      } else if (t > 1) {
        t = 1;
        s = btClamped((b - c) / a, btScalar(0), btScalar(1));
      }
    }
  }
  return ((p1 + d1 * s) - (p2 + d2 * t)).length();
}

void capsuleSegment(const ColliderEntry& e, const btTransform& t, btVector3& a, btVector3& b) {
  btVector3 axis = t.getBasis().getColumn(e.capsuleAxis) * e.dims.y;
  a = t.getOrigin() - axis;
  b = t.getOrigin() + axis;
}

btScalar sphereBoxDistance(const btVector3& c, btScalar r, const btTransform& box, const btVector3& half) {
  btVector3 p = box.invXform(c);
  btVector3 d(std::fabs(p.x()) - half.x(), std::fabs(p.y()) - half.y(), std::fabs(p.z()) - half.z());
  if (d.x() <= 0 && d.y() <= 0 && d.z() <= 0) return std::max(d.x(), std::max(d.y(), d.z())) - r;
  return btVector3(std::max(d.x(), btScalar(0)), std::max(d.y(), btScalar(0)), std::max(d.z(), btScalar(0))).length() - r;
}

btScalar boxBoxSeparation(const btTransform& ta, const btVector3& ha, const btTransform& tb, const btVector3& hb) {
  btVector3 a[3], b[3];
  for (int i = 0; i < 3; ++i) {
    a[i] = ta.getBasis().getColumn(i);
    b[i] = tb.getBasis().getColumn(i);
  }
  btVector3 between = tb.getOrigin() - ta.getOrigin();
  btScalar best = -BT_LARGE_FLOAT;
  auto test = [&](btVector3 axis) {
    btScalar len = axis.length();
    if (len < btScalar(1e-6)) return;
    axis /= len;
    btScalar ra = 0, rb = 0;
    for (int i = 0; i < 3; ++i) {
      ra += ha[i] * std::fabs(a[i].dot(axis));
      rb += hb[i] * std::fabs(b[i].dot(axis));
    }
    best = std::max(best, std::fabs(between.dot(axis)) - ra - rb);
  };
  for (int i = 0; i < 3; ++i) {
    test(a[i]);
    test(b[i]);
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) test(a[i].cross(b[j]));
  return best;
}

btScalar gjkDistance(const ColliderEntry& a, const btTransform& ta, const ColliderEntry& b, const btTransform& tb) {
  btVoronoiSimplexSolver simplex;
  btGjkEpaPenetrationDepthSolver epa;
  btGjkPairDetector gjk(a.shape.get(), b.shape.get(), &simplex, &epa);
  btDiscreteCollisionDetectorInterface::ClosestPointInput in;
  in.m_transformA = ta;
  in.m_transformB = tb;
  btPointCollector out;
  gjk.getClosestPoints(in, out, nullptr);
  return out.m_hasResult ? out.m_distance : BT_LARGE_FLOAT;
}

btScalar shapeDistance(const ColliderEntry& a, const btTransform& ta, const ColliderEntry& b, const btTransform& tb) {
  using S = Collider::Shape;
  if (b.kind == S::Sphere && a.kind != S::Sphere) return shapeDistance(b, tb, a, ta);
  if (b.kind == S::Capsule && a.kind == S::Box) return shapeDistance(b, tb, a, ta);
  btVector3 pa, qa, pb, qb;
  switch (a.kind) {
    case S::Sphere:
      switch (b.kind) {
        case S::Sphere: return ta.getOrigin().distance(tb.getOrigin()) - a.dims.x - b.dims.x;
        case S::Box: return sphereBoxDistance(ta.getOrigin(), a.dims.x, tb, bt(b.dims));
        case S::Capsule:
          capsuleSegment(b, tb, pb, qb);
          return segmentPointDistance(pb, qb, ta.getOrigin()) - a.dims.x - b.dims.x;
      }
      break;
    case S::Capsule:
      if (b.kind == S::Capsule) {
        capsuleSegment(a, ta, pa, qa);
        capsuleSegment(b, tb, pb, qb);
        return segmentSegmentDistance(pa, qa, pb, qb) - a.dims.x - b.dims.x;
      }
      return gjkDistance(a, ta, b, tb);  // capsule against box
    case S::Box:
      return boxBoxSeparation(ta, bt(a.dims), tb, bt(b.dims));
  }
  return BT_LARGE_FLOAT;
}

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

}  // namespace

// ---------------------------------------------------------------- the system

struct PhysicsSystem::Impl {
  explicit Impl(PhysicsSystem* owner) : self(owner) {
    // Walking units cross Bullet's default leaf margin (0.05) nearly every frame, and each
    // crossing walks the whole tree for new neighbours. Wider leaves are crossed about
    // once a second; the pairs they add are turned away by the filter or measured exactly.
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
      if (b->inWorld) world.removeRigidBody(b->body.get());
      if (b->rb) Access::entry(*b->rb) = nullptr;
    }
    for (auto& b : retiredBodies)
      if (b->inWorld) world.removeRigidBody(b->body.get());
  }

  static btDefaultCollisionConstructionInfo poolSizes() {
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = 8192;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 8192;
    return info;
  }

  // Trigger pairs skip Bullet's narrowphase: their exact overlap is measured here, so
  // that no contact points go stale and no penetration solver runs for them.
  struct Dispatcher : btCollisionDispatcher {
    Dispatcher(btCollisionConfiguration* c, Impl* owner) : btCollisionDispatcher(c), impl(owner) {
      setNearCallback(&nearCallback);
    }
    Impl* impl;
    static void nearCallback(btBroadphasePair& pair, btCollisionDispatcher& d, const btDispatcherInfo& info) {
      const auto* o0 = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
      const auto* o1 = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
      if (o0->hasContactResponse() && o1->hasContactResponse()) btCollisionDispatcher::defaultNearCallback(pair, d, info);
      else static_cast<Dispatcher&>(d).impl->testTriggerPair(o0, o1);
    }
  };

  PhysicsSystem* self;
  btDefaultCollisionConfiguration config{poolSizes()};
  Dispatcher dispatcher{&config, this};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  PairFilter filter;

  std::vector<std::unique_ptr<ColliderEntry>> colliders;
  std::vector<std::unique_ptr<BodyEntry>> bodies;
  std::vector<std::unique_ptr<ColliderEntry>> retiredColliders;
  std::vector<std::unique_ptr<BodyEntry>> retiredBodies;
  std::vector<ColliderEntry*> awakeStatics;
  PairTable pairs;
  // One tree of bounds per layer, and one for bodies on several layers. A trigger that
  // excludes layers (a unit's search sphere skips its own side) walks only the trees of
  // the layers it meets: in Bullet's shared tree a growing sphere would visit every
  // object of its own side inside it, every frame.
  static constexpr int kMixedTree = Physics::kLayers;
  btDbvt layerTrees[Physics::kLayers + 1];
  std::vector<ColliderEntry*> queryTriggers;
  btNodeStack treeStack;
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

  void add(Collider* c) {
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

  void remove(Collider* c) {
    ColliderEntry* e = Access::entry(*c);
    if (!e) return;
    Access::entry(*c) = nullptr;
    e->collider = nullptr;
    unplace(e);
    detachFromBody(e);
    e->retired = true;
    size_t i = e->index;
    std::swap(colliders[i], colliders.back());
    colliders[i]->index = i;
    retiredColliders.push_back(std::move(colliders.back()));
    colliders.pop_back();
  }

  void add(Rigidbody* rb) {
    if (Access::entry(*rb)) return;
    auto b = std::make_unique<BodyEntry>();
    b->system = self;
    b->rb = rb;
    b->index = bodies.size();
    b->lastVelocity = rb->velocity;
    b->lastAngularVelocity = rb->angularVelocity;
    b->pose = worldPose(*rb->gameObject());
    Access::entry(*rb) = b.get();
    bodies.push_back(std::move(b));
    // Colliders at and below the body's object may now move with it.
    rb->gameObject()->forEachInTree([](GameObject& o) {
      for (const auto& comp : o.components())
        if (auto* col = dynamic_cast<Collider*>(comp.get()))
          if (ColliderEntry* e = Access::entry(*col)) e->attachDirty = true;
    });
  }

  void remove(Rigidbody* rb) {
    BodyEntry* b = Access::entry(*rb);
    if (!b) return;
    Access::entry(*rb) = nullptr;
    b->rb = nullptr;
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
    b->retired = true;
    size_t i = b->index;
    std::swap(bodies[i], bodies.back());
    bodies[i]->index = i;
    retiredBodies.push_back(std::move(bodies.back()));
    bodies.pop_back();
  }

  // ---- placement of a collider in the collision world

  void unplace(ColliderEntry* e) {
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

  void detachFromBody(ColliderEntry* e) {
    if (!e->body) return;
    std::erase(e->body->attached, e);
    e->body = nullptr;
  }

  BodyEntry* nearestBody(const Collider& c) const {
    for (const GameObject* o = c.gameObject(); o; o = o->parent())
      for (const auto& comp : o->components())
        if (auto* rb = dynamic_cast<const Rigidbody*>(comp.get()))
          if (BodyEntry* b = Access::entry(*rb)) return b;
    return nullptr;
  }

  void standAlone(ColliderEntry* e) {
    int flags = btCollisionObject::CF_STATIC_OBJECT;
    if (e->trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    e->object.setCollisionFlags(flags);
    e->object.setCollisionShape(e->shape.get());
    e->object.setWorldTransform(btPose(e->worldCenter, e->worldRot));
    e->object.setInterpolationWorldTransform(e->object.getWorldTransform());
    e->inWorld = true;
    e->queries = e->trigger && e->excludes != 0;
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

  void dropQueryTrigger(ColliderEntry* e) {
    ColliderEntry* last = queryTriggers.back();
    queryTriggers[e->queryIndex] = last;
    last->queryIndex = e->queryIndex;
    queryTriggers.pop_back();
  }

  // ---- the layer trees

  // Leaves are kept this much larger than their object, so that a unit walking a
  // little does not move its leaf every frame.
  static constexpr btScalar kLeafMargin = 0.25f;

  static int treeOf(uint32_t layerBits) {
    return std::has_single_bit(layerBits) ? std::countr_zero(layerBits) : kMixedTree;
  }

  void setLeaf(btDbvtNode*& leaf, int& tree, int wanted, btCollisionObject* object, const btVector3& lo,
               const btVector3& hi) {
    btDbvtVolume volume = btDbvtVolume::FromMM(lo, hi);
    if (leaf && tree != wanted) dropLeaf(leaf, tree);
    if (!leaf) {
      volume.Expand(btVector3(kLeafMargin, kLeafMargin, kLeafMargin));
      leaf = layerTrees[wanted].insert(volume, object);
      tree = wanted;
      return;
    }
    layerTrees[tree].update(leaf, volume, kLeafMargin);
  }

  void dropLeaf(btDbvtNode*& leaf, int& tree) {
    if (leaf) layerTrees[tree].remove(leaf);
    leaf = nullptr;
    tree = -1;
  }

  // A collider standing alone, after it was placed or moved.
  void touchLeaf(ColliderEntry* e) {
    if (!e->inWorld || !e->shape) return;
    btVector3 lo, hi;
    e->shape->getAabb(e->object.getWorldTransform(), lo, hi);
    setLeaf(e->leaf, e->leafTree, e->layer, &e->object, lo, hi);
  }

  // A body, after it was rebuilt or moved; only bodies with solid parts can be met.
  void touchLeaf(BodyEntry* b) {
    if (!b->inWorld || b->children.empty()) {
      dropLeaf(b->leaf, b->leafTree);
      return;
    }
    btVector3 lo, hi;
    b->body->getCollisionShape()->getAabb(b->body->getWorldTransform(), lo, hi);
    setLeaf(b->leaf, b->leafTree, treeOf(b->layerBits), b->body.get(), lo, hi);
  }

  // Calls visit(object) for every object whose leaf overlaps volume, in the trees of
  // the given layers and in the mixed tree.
  template <class F>
  void forEachInTrees(const btDbvtVolume& volume, uint32_t layers, F&& visit) {
    struct Visitor : btDbvt::ICollide {
      F* fn;
      void Process(const btDbvtNode* n) override { (*fn)(static_cast<const btCollisionObject*>(n->data)); }
    } visitor;
    visitor.fn = &visit;
    for (int t = 0; t <= kMixedTree; ++t) {
      const btDbvt& tree = layerTrees[t];
      if (!tree.m_root || (t < kMixedTree && !(layers & (1u << t)))) continue;
      tree.collideTVNoStackAlloc(tree.m_root, volume, treeStack, visitor);
    }
  }

  // Every query trigger measured against what its bounds meet in the layers it pairs
  // with; the measurements join Bullet's own trigger tests of the substep.
  void queryTriggerPairs() {
    for (size_t i = 0; i < queryTriggers.size(); ++i) {
      ColliderEntry* q = queryTriggers[i];
      if (!usable(q)) continue;
      const btTransform& pose = q->object.getWorldTransform();
      btVector3 lo, hi;
      q->shape->getAabb(pose, lo, hi);
      const btVector3 reach(kContactOffset * 2, kContactOffset * 2, kContactOffset * 2);
      const btDbvtVolume volume = btDbvtVolume::FromMM(lo - reach, hi + reach);
      const uint32_t layers = Physics::collisionMask(q->layer) & ~q->excludes;
      forEachInTrees(volume, layers, [&](const btCollisionObject* o) {
        if (ColliderEntry* e = colliderOf(o)) {
          if (e == q || (q->body && e->body == q->body)) return;
          triggerTests.push_back({q, e, shapeDistance(*q, pose, *e, o->getWorldTransform())});
        } else if (const BodyEntry* b = bodyOf(o)) {
          if (b == q->body) return;
          for (ColliderEntry* part : b->children)
            triggerTests.push_back({q, part, shapeDistance(*q, pose, *part, o->getWorldTransform() * part->local)});
        }
      });
    }
  }

  void place(ColliderEntry* e) {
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
  void wakeStatic(ColliderEntry* e) {
    if (e->awake) return;
    e->object.forceActivationState(ACTIVE_TAG);
    e->awake = true;
    awakeStatics.push_back(e);
  }

  void sleepStatics() {
    for (ColliderEntry* e : awakeStatics) {
      e->awake = false;
      if (e->inWorld) e->object.forceActivationState(ISLAND_SLEEPING);
    }
    awakeStatics.clear();
  }

  // ---- shapes

  // Puts the world size into the Bullet shape; true when the shape object was replaced.
  bool applyDims(ColliderEntry* e, Vec3 dims, int capsuleAxis) {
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

  void removeBodyFromWorld(BodyEntry* b) {
    if (b->inWorld) {
      world.removeRigidBody(b->body.get());
      b->inWorld = false;
    }
    dropLeaf(b->leaf, b->leafTree);
  }

  void clearCompound(BodyEntry* b) {
    while (b->compound.getNumChildShapes() > 0) b->compound.removeChildShapeByIndex(b->compound.getNumChildShapes() - 1);
  }

  void rebuild(BodyEntry* b) {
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
      body.setCollisionFlags(body.getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT |
                                                          btCollisionObject::CF_KINEMATIC_OBJECT));
      body.setLinearVelocity(bt(b->lastVelocity));
      body.setAngularVelocity(bt(b->lastAngularVelocity));
      body.forceActivationState(ACTIVE_TAG);
      body.setDeactivationTime(0);
    }
    // A kinematic body without solid parts has nothing to push or be touched with.
    if (!b->kinematic || !b->children.empty()) {
      world.addRigidBody(&body, filterGroup(b->layerBits), filterMask(b->excludeBits));
      b->inWorld = true;
      if (!b->kinematic) body.setGravity(b->useGravity ? bt(b->gravity) : btVector3(0, 0, 0));
    }
    touchLeaf(b);
  }

  void applyParameters(BodyEntry* b) {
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
      body.setAngularFactor(btVector3(on(RigidbodyConstraints::FreezeRotationX), on(RigidbodyConstraints::FreezeRotationY),
                                      on(RigidbodyConstraints::FreezeRotationZ)));
    }
    if (massChanged || rb.useGravity != b->useGravity || !(g == b->gravity)) {
      b->useGravity = rb.useGravity;
      b->gravity = g;
      if (!b->kinematic) body.setGravity(rb.useGravity ? bt(g) : btVector3(0, 0, 0));
    }
  }

  // ---- keeping up with the scene

  void resolveAttachment(ColliderEntry* e) {
    e->attachDirty = false;
    BodyEntry* b = nearestBody(*e->collider);
    if (b == e->body) return;
    unplace(e);
    detachFromBody(e);
    e->body = b;
    if (b) b->attached.push_back(e);
    e->placed = false;
  }

  void syncBody(BodyEntry* b) {
    Rigidbody& rb = *b->rb;
    if (rb.isKinematic != b->kinematic && b->body) b->needsRebuild = true;
    Pose p = worldPose(*rb.gameObject());
    p.scale = {1, 1, 1};
    if (!finite(p.pos) || !finite(p.rot)) p = b->pose;  // keep the last sound placement
    bool moved = !(p == b->pose);
    b->pose = p;
    if (!b->body || b->needsRebuild) {
      b->lastVelocity = rb.velocity;
      b->lastAngularVelocity = rb.angularVelocity;
      return;  // the rebuild puts everything in
    }
    btRigidBody& body = *b->body;
    if (moved) {
      btTransform t = btPose(p.pos, p.rot);
      // Moving a transform teleports its body, as the usual engines do: a dynamic body
      // keeps its velocity, a kinematic one gets none from the jump (a base flipped to
      // the far side must not fling what it touches).
      body.setWorldTransform(t);
      body.setInterpolationWorldTransform(t);
      body.activate(true);
      if (b->inWorld) world.updateSingleAabb(&body);
      touchLeaf(b);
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

  void syncCollider(ColliderEntry* e) {
    Collider& c = *e->collider;
    GameObject& o = *c.gameObject();
    if (o.parent() != e->parentSeen) {
      e->parentSeen = o.parent();
      e->attachDirty = true;
    }
    if (e->attachDirty) resolveAttachment(e);

    Pose p = worldPose(o);
    Vec3 center = p.pos + p.rot * scale(p.scale, c.center);
    int capsuleAxis = e->kind == Collider::Shape::Capsule
                          ? std::clamp(static_cast<const CapsuleCollider&>(c).direction, 0, 2)
                          : 1;
    Vec3 dims = shapeDims(c, p.scale);
    bool suspended = !c.enabled || !finite(center) || !finite(p.rot) || !finite(dims);
    bool dimsChanged = !(dims == e->dims) || capsuleAxis != e->capsuleAxis;
    bool poseChanged = !(center == e->worldCenter) || !(p.rot == e->worldRot);
    bool replaced = false;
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
      e->object.setWorldTransform(btPose(center, p.rot));
      if (!e->queries) {
        world.updateSingleAabb(&e->object);
        wakeStatic(e);
      }
      touchLeaf(e);
    }
  }

  // A child's placement relative to its body.
  btTransform localPose(const ColliderEntry* e, const Pose& p, Vec3 center) const {
    const BodyEntry* b = e->body;
    if (e->collider->gameObject() == b->rb->gameObject())
      return btTransform(btQuaternion::getIdentity(), bt(scale(p.scale, e->collider->center)));
    Quat inv = b->pose.rot.normalized().inverse();
    return btPose(inv * (center - b->pose.pos), inv * p.rot);
  }

  void finishBodies() {
    for (auto& bp : bodies) {
      BodyEntry* b = bp.get();
      if (b->needsRebuild) {
        rebuild(b);
      } else if (b->childrenMoved) {
        b->compound.recalculateLocalAabb();
        applyParameters(b);
        b->childrenMoved = false;
        if (b->inWorld) world.updateSingleAabb(b->body.get());
        touchLeaf(b);
      }
    }
  }

  void freeRetired() {
    if (retiredColliders.empty() && retiredBodies.empty()) return;
    pairs.sweep([](const PairState& s) { return !s.a->retired && !s.b->retired; });
    std::erase_if(awakeStatics, [](ColliderEntry* e) { return e->retired; });
    retiredColliders.clear();
    retiredBodies.clear();
  }

  void sync() {
    if (layerVersion != Physics::layerMatrixVersion()) {
      layerVersion = Physics::layerMatrixVersion();
      refilterAll();
    }
    for (auto& b : bodies) syncBody(b.get());
    for (size_t i = 0; i < colliders.size(); ++i) syncCollider(colliders[i].get());
    finishBodies();
    freeRetired();
  }

  void followBodies() {
    for (auto& b : bodies) {
      if (b->kinematic || !b->inWorld) continue;
      for (size_t k = 0; k < b->attached.size(); ++k)
        if (!b->attached[k]->asChild) syncCollider(b->attached[k]);
    }
  }

  // The layer matrix changed: every object meets the broadphase again.
  void refilterAll() {
    for (auto& e : colliders)
      if (e->inWorld && !e->queries) {
        world.removeCollisionObject(&e->object);
        world.addCollisionObject(&e->object, filterGroup(layerBit(e->layer)), filterMask(e->excludes));
      }
    for (auto& b : bodies) b->needsRebuild = true;
  }

  // ---- the step

  void run(float dt) {
    if (!(dt > 0) || !std::isfinite(dt)) {
      sync();
      queryTriggerPairs();
      world.performDiscreteCollisionDetection();
      deriveEvents();
      sleepStatics();
    } else {
      int n = std::clamp(static_cast<int>(std::ceil(dt / kMaxSubstep - 1e-4f)), 1, kMaxSubsteps);
      float h = dt / static_cast<float>(n);
      for (int i = 0; i < n; ++i) {
        // No game code runs between substeps: after the first, only what rides on
        // dynamic bodies has moved.
        if (i == 0) sync();
        else followBodies();
        applyForces(i == 0);
        queryTriggerPairs();
        world.stepSimulation(h, 0);
        writeBack();
        deriveEvents();
        sleepStatics();
      }
    }
    deliver();
  }

  void applyForces(bool firstSubstep) {
    for (auto& bp : bodies) {
      BodyEntry* b = bp.get();
      Rigidbody& rb = *b->rb;
      if (firstSubstep) {
        b->frameForce = Access::pendingForce(rb);
        b->frameTorque = Access::pendingTorque(rb);
        Vec3 impulse = Access::pendingImpulse(rb), angular = Access::pendingAngularImpulse(rb);
        Access::pendingForce(rb) = Access::pendingTorque(rb) = {};
        Access::pendingImpulse(rb) = Access::pendingAngularImpulse(rb) = {};
        if (b->kinematic || !b->inWorld) {
          b->frameForce = b->frameTorque = {};
        } else if (!(impulse == Vec3{}) || !(angular == Vec3{})) {
          b->body->applyCentralImpulse(bt(impulse));
          b->body->applyTorqueImpulse(bt(angular));
          b->body->activate(true);
        }
      }
      if (!b->inWorld) continue;
      if (!(b->frameForce == Vec3{}) || !(b->frameTorque == Vec3{})) {
        b->body->applyCentralForce(bt(b->frameForce));
        b->body->applyTorque(bt(b->frameTorque));
        b->body->activate(true);
      }
      // A kinematic body's velocity is what the simulation derived from its last move.
      b->preStepVelocity = vec(b->body->getLinearVelocity());
    }
  }

  void writeBack() {
    for (auto& bp : bodies) {
      BodyEntry* b = bp.get();
      if (!b->inWorld || b->kinematic) continue;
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
      b->pose = {p.pos, p.rot, {1, 1, 1}};
      touchLeaf(b);
    }
  }

  // ---- events

  static uint64_t pairKey(const ColliderEntry* a, const ColliderEntry* b) {
    uint64_t x = a->id, y = b->id;
    return x < y ? (x << 32 | y) : (y << 32 | x);
  }

  static Vec3 velocityOf(const ColliderEntry* e) { return e->body ? e->body->preStepVelocity : Vec3{}; }

  // Runs inside the broadphase dispatch, with every shape where the step sees it.
  void testTriggerPair(const btCollisionObject* o0, const btCollisionObject* o1) {
    ColliderEntry* a = colliderOf(o0);
    ColliderEntry* b = colliderOf(o1);
    if (a && b) {
      triggerTests.push_back({a, b, shapeDistance(*a, o0->getWorldTransform(), *b, o1->getWorldTransform())});
      return;
    }
    ColliderEntry* single = a ? a : b;
    const btCollisionObject* other = a ? o1 : o0;
    const BodyEntry* body = bodyOf(other);
    if (!single || !body) return;
    const btTransform& singlePose = single->object.getWorldTransform();
    for (ColliderEntry* part : body->children)
      triggerTests.push_back({single, part, shapeDistance(*single, singlePose, *part, other->getWorldTransform() * part->local)});
  }

  void deriveEvents() {
    ++stamp;
    for (const TriggerTest& t : triggerTests) notePair(t.a, t.b, t.distance, nullptr);
    triggerTests.clear();
    const int n = dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
      const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
      const int points = m->getNumContacts();
      if (points == 0) continue;
      int best = 0;
      for (int p = 1; p < points; ++p)
        if (m->getContactPoint(p).getDistance() < m->getContactPoint(best).getDistance()) best = p;
      const btManifoldPoint& pt = m->getContactPoint(best);
      ColliderEntry* a = resolve(m->getBody0(), pt.m_index0);
      ColliderEntry* b = resolve(m->getBody1(), pt.m_index1);
      if (a && b) notePair(a, b, pt.getDistance(), &pt);
    }
    // Pairs that met in the same substep go out deepest first, then by their colliders'
    // ids: the order never depends on how the broadphase happened to find them.
    std::sort(fresh.begin(), fresh.end(), [](const FreshPair& x, const FreshPair& y) {
      return x.distance < y.distance || (!(y.distance < x.distance) && x.key < y.key);
    });
    for (const FreshPair& f : fresh) {
      pairs.find(f.key)->seq = ++pairSeq;
      events.push_back(f.event);
    }
    fresh.clear();
    pairs.sweep([this](const PairState& s) {
      if (s.stamp == stamp) return true;
      if (s.trigger && usable(s.a) && usable(s.b))
        exits.push_back({s.seq, {PendingEvent::TriggerExit, s.a->collider, s.b->collider, {}, {}, {}, {}}});
      return false;
    });
    std::sort(exits.begin(), exits.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (auto& e : exits) events.push_back(e.second);
    exits.clear();
  }

  // A measured pair: enters when it overlaps, stays until it parts by the contact offset.
  void notePair(ColliderEntry* a, ColliderEntry* b, btScalar d, const btManifoldPoint* contact) {
    if (!usable(a) || !usable(b) || a == b) return;
    if (a->body && a->body == b->body) return;
    if (!layersCollide(layerBit(a->layer), layerBit(b->layer))) return;
    if (excludes(a->excludes, layerBit(b->layer)) || excludes(b->excludes, layerBit(a->layer))) return;
    bool trigger = a->trigger || b->trigger;
    if (trigger ? !(a->body || b->body) : !(dynamicPart(a) || dynamicPart(b))) return;
    uint64_t key = pairKey(a, b);
    if (PairState* known = pairs.find(key)) {
      if (d < kContactOffset) known->stamp = stamp;
      return;
    }
    if (d >= (trigger ? -kOverlapSlop : kContactOffset)) return;
    pairs.insert(key, PairState{a, b, trigger, stamp, 0});
    // The lower id goes first, whichever side found the pair.
    if (b->id < a->id && !contact) std::swap(a, b);
    if (trigger) {
      fresh.push_back({d, key, {PendingEvent::TriggerEnter, a->collider, b->collider, {}, {}, {}, {}}});
    } else if (contact) {
      Vec3 point = (vec(contact->getPositionWorldOnA()) + vec(contact->getPositionWorldOnB())) * 0.5f;
      fresh.push_back({d, key, {PendingEvent::Contact, a->collider, b->collider, point, vec(contact->m_normalWorldOnB),
                                velocityOf(a), velocityOf(b)}});
    }
  }

  void deliver() {
    for (size_t i = 0; i < events.size(); ++i) {
      const PendingEvent ev = events[i];
      deliverSide(ev, ev.a, ev.b, false);
      deliverSide(ev, ev.b, ev.a, true);
    }
    events.clear();
  }

  static void deliverSide(const PendingEvent& ev, const Ref<Collider>& selfRef, const Ref<Collider>& otherRef,
                          bool isB) {
    Collider* self = selfRef.get();
    Collider* other = otherRef.get();
    if (!self || !other) return;
    GameObject* receivers[2] = {self->gameObject(), nullptr};
    if (Rigidbody* rb = self->attachedRigidbody(); rb && rb->gameObject() != receivers[0])
      receivers[1] = rb->gameObject();
    Collision collision;
    if (ev.kind == PendingEvent::Contact) {
      collision.collider = other;
      collision.gameObject = other->gameObject();
      collision.rigidbody = other->attachedRigidbody();
      collision.point = ev.point;
      collision.normal = isB ? -ev.normal : ev.normal;
      collision.relativeVelocity = isB ? ev.velocityA - ev.velocityB : ev.velocityB - ev.velocityA;
    }
    for (GameObject* r : receivers) {
      if (!r) continue;
      forEachActiveComponent(r, [&](Component& c) {
        // A handler may have destroyed either side meanwhile.
        if (!selfRef || !otherRef) return;
        switch (ev.kind) {
          case PendingEvent::TriggerEnter: c.onTriggerEnter(*other); break;
          case PendingEvent::TriggerExit: c.onTriggerExit(*other); break;
          case PendingEvent::Contact: c.onCollisionEnter(collision); break;
        }
      });
    }
  }

  // ---- queries

  bool passes(const ColliderEntry* e, int layerMask, bool triggers) const {
    if (!usable(e)) return false;
    if (e->trigger && !triggers) return false;
    return (static_cast<uint32_t>(layerMask) & layerBit(e->collider->gameObject()->layer)) != 0;
  }

  bool passesObject(const btCollisionObject* o, int layerMask) const {
    if (const ColliderEntry* e = colliderOf(o)) return usable(e);
    if (const BodyEntry* b = bodyOf(o)) return (b->layerBits & static_cast<uint32_t>(layerMask)) != 0;
    return false;
  }

  static bool includeTriggers(QueryTriggers t) {
    return t == QueryTriggers::Include || (t == QueryTriggers::UseGlobal && Physics::queriesHitTriggers);
  }

  void prepareQuery() {
    if (Physics::autoSyncTransforms) {
      sync();
    } else {
      finishBodies();
      freeRetired();
    }
  }

  bool raycast(const Ray& ray, float maxDistance, RaycastHit& hit, int layerMask, QueryTriggers triggers) {
    Vec3 dir = ray.direction.normalized();
    if (dir == Vec3{} || !finite(ray.origin) || !(maxDistance > 0)) return false;
    prepareQuery();
    // Clip the ray to the space that holds colliders, so that long rays stay precise.
    btVector3 lo, hi;
    broadphase.getBroadphaseAabb(lo, hi);
    double t0 = 0, t1 = std::isfinite(maxDistance) ? maxDistance : INFINITY;
    D3 o(bt(ray.origin)), d(bt(dir));
    for (int i = 0; i < 3; ++i) {
      double lmin = lo[i] - 1.0, lmax = hi[i] + 1.0;
      if (std::fabs(d[i]) < 1e-12) {
        if (o[i] < lmin || o[i] > lmax) return false;
        continue;
      }
      double a = (lmin - o[i]) / d[i], b = (lmax - o[i]) / d[i];
      if (a > b) std::swap(a, b);
      t0 = std::max(t0, a);
      t1 = std::min(t1, b);
      if (t0 > t1) return false;
    }
    if (!std::isfinite(t1)) return false;

    struct Callback : btBroadphaseRayCallback {
      const Impl* impl;
      D3 o, d;
      int mask;
      bool triggers;
      double best;
      const ColliderEntry* hitEntry = nullptr;
      D3 normal;
      bool process(const btBroadphaseProxy* proxy) override {
        const auto* obj = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (const ColliderEntry* e = colliderOf(obj)) {
          test(e, obj->getWorldTransform());
        } else if (const BodyEntry* b = bodyOf(obj)) {
          for (const ColliderEntry* e : b->children) test(e, obj->getWorldTransform() * e->local);
        }
        return true;
      }
      void test(const ColliderEntry* e, const btTransform& pose) {
        if (!impl->passes(e, mask, triggers)) return;
        RayHitResult r;
        if (rayShape(*e, pose, o, d, best, r) && (!hitEntry || r.t < best)) {
          best = r.t;
          hitEntry = e;
          normal = r.normal;
        }
      }
    } cb;
    cb.impl = this;
    cb.o = o;
    cb.d = d;
    cb.mask = layerMask;
    cb.triggers = includeTriggers(triggers);
    cb.best = std::min(static_cast<double>(maxDistance), t1);
    for (int i = 0; i < 3; ++i) {
      cb.m_rayDirectionInverse[i] = d[i] == 0 ? btScalar(BT_LARGE_FLOAT) : btScalar(1.0 / d[i]);
      cb.m_signs[i] = cb.m_rayDirectionInverse[i] < 0;
    }
    cb.m_lambda_max = static_cast<btScalar>(cb.best);
    broadphase.rayTest(bt(ray.origin), (o + d * cb.best).bt(), cb);
    // Query triggers stand outside Bullet's tree.
    if (cb.triggers)
      for (const ColliderEntry* e : queryTriggers) cb.test(e, e->object.getWorldTransform());
    if (!cb.hitEntry) return false;
    hit.distance = static_cast<float>(cb.best);
    hit.point = vec((o + d * cb.best).bt());
    hit.normal = vec(cb.normal.bt()).normalized();
    hit.collider = cb.hitEntry->collider;
    return true;
  }

  size_t overlap(btConvexShape& shape, const btTransform& pose, std::vector<Collider*>& results, int layerMask,
                 QueryTriggers triggers) {
    results.clear();
    prepareQuery();
    queryObject.setCollisionShape(&shape);
    queryObject.setWorldTransform(pose);
    struct Callback : btCollisionWorld::ContactResultCallback {
      Impl* impl;
      int mask;
      bool triggers;
      uint32_t stamp;
      std::vector<Collider*>* out;
      bool needsCollision(btBroadphaseProxy* proxy) const override {
        return impl->passesObject(static_cast<const btCollisionObject*>(proxy->m_clientObject), mask);
      }
      btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                               const btCollisionObjectWrapper* w1, int, int index1) override {
        if (cp.getDistance() >= -kOverlapSlop) return 0;
        bool firstIsQuery = w0->getCollisionObject() == &impl->queryObject;
        ColliderEntry* e = firstIsQuery ? resolve(w1->getCollisionObject(), index1)
                                        : resolve(w0->getCollisionObject(), index0);
        if (!e || e->queryStamp == stamp || !impl->passes(e, mask, triggers)) return 0;
        e->queryStamp = stamp;
        out->push_back(e->collider);
        return 0;
      }
    } cb;
    cb.impl = this;
    cb.mask = layerMask;
    cb.triggers = includeTriggers(triggers);
    cb.stamp = ++queryStamp;
    cb.out = &results;
    world.contactTest(&queryObject, cb);
    // Query triggers stand outside Bullet's tree.
    if (cb.triggers && !queryTriggers.empty()) {
      btVector3 lo, hi, elo, ehi;
      shape.getAabb(pose, lo, hi);
      for (size_t i = 0; i < queryTriggers.size(); ++i) {
        ColliderEntry* e = queryTriggers[i];
        e->shape->getAabb(e->object.getWorldTransform(), elo, ehi);
        if (TestAabbAgainstAabb2(lo, hi, elo, ehi) && passes(e, layerMask, true))
          world.contactPairTest(&queryObject, &e->object, cb);
      }
    }
    return results.size();
  }

  size_t overlapBox(Vec3 center, Vec3 halfExtents, Quat orientation, std::vector<Collider*>& results, int layerMask,
                    QueryTriggers triggers) {
    results.clear();
    if (!finite(center) || !finite(halfExtents) || !finite(orientation)) return 0;
    setBoxHalfExtents(queryBox, bt(absv(halfExtents)));
    return overlap(queryBox, btPose(center, orientation), results, layerMask, triggers);
  }

  size_t overlapSphere(Vec3 center, float radius, std::vector<Collider*>& results, int layerMask,
                       QueryTriggers triggers) {
    results.clear();
    if (!finite(center) || !std::isfinite(radius)) return 0;
    querySphere.setUnscaledRadius(std::fabs(radius));
    return overlap(querySphere, btPose(center, Quat::identity()), results, layerMask, triggers);
  }
};

// ---------------------------------------------------------------- PhysicsSystem

PhysicsSystem::PhysicsSystem() : impl_(std::make_unique<Impl>(this)) {}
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

bool PhysicsSystem::isSleeping(const Rigidbody* rb) const {
  const BodyEntry* b = Access::entry(*rb);
  return b && b->body && b->inWorld && !b->kinematic && b->body->getActivationState() == ISLAND_SLEEPING;
}

void PhysicsSystem::wakeUp(Rigidbody* rb) {
  BodyEntry* b = Access::entry(*rb);
  if (b && b->body) b->body->activate(true);
}

// ---------------------------------------------------------------- components

namespace {
PhysicsSystem* currentSystem() { return World::exists() ? World::current().system<PhysicsSystem>() : nullptr; }
}  // namespace

Collider::~Collider() {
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

Rigidbody* Collider::attachedRigidbody() const {
  for (const GameObject* o = gameObject(); o; o = o->parent())
    for (const auto& comp : o->components())
      if (auto* rb = dynamic_cast<Rigidbody*>(comp.get()))
        if (rb->isActiveAndEnabled()) return rb;
  return nullptr;
}

Vec3 Collider::worldCenter() const { return transform().transformPoint(center); }

Bounds BoxCollider::bounds() const {
  Vec3 half = scale(absv(size) * 0.5f, absv(transform().lossyScale()));
  Quat q = transform().rotation();
  Vec3 ax = absv(q * Vec3::right()), ay = absv(q * Vec3::up()), az = absv(q * Vec3::forward());
  return {worldCenter(), ax * half.x + ay * half.y + az * half.z};
}

Bounds SphereCollider::bounds() const {
  float r = std::fabs(radius) * maxComponent(absv(transform().lossyScale()));
  return {worldCenter(), {r, r, r}};
}

Bounds CapsuleCollider::bounds() const {
  Vec3 dims = shapeDims(*this, transform().lossyScale());
  Vec3 axis = absv(transform().rotation() * axisVector(std::clamp(direction, 0, 2)));
  return {worldCenter(), axis * dims.y + Vec3{dims.x, dims.x, dims.x}};
}

bool Bounds::contains(Vec3 p) const {
  Vec3 lo = min(), hi = max();
  return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

bool Bounds::intersects(const Bounds& o) const {
  Vec3 a = min(), b = max(), c = o.min(), d = o.max();
  return a.x <= d.x && b.x >= c.x && a.y <= d.y && b.y >= c.y && a.z <= d.z && b.z >= c.z;
}

GameObject* RaycastHit::gameObject() const { return collider ? collider->gameObject() : nullptr; }
Rigidbody* RaycastHit::rigidbody() const { return collider ? collider->attachedRigidbody() : nullptr; }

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
  if (!finite(force)) return;
  float m = std::isfinite(mass) ? std::max(mass, kMinMass) : 1.0f;
  switch (mode) {
    case ForceMode::Force: pendingForce_ += force; break;
    case ForceMode::Acceleration: pendingForce_ += force * m; break;
    case ForceMode::Impulse: pendingImpulse_ += force; break;
    case ForceMode::VelocityChange: pendingImpulse_ += force * m; break;
  }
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
}

void Rigidbody::addExplosionForce(float explosionForce, Vec3 explosionPosition, float explosionRadius,
                                  float upwardsModifier, ForceMode mode) {
  if (isKinematic || !std::isfinite(explosionForce) || !finite(explosionPosition)) return;
  Vec3 body = position();
  float dist = distance(body, explosionPosition);
  float falloff = 1;
  if (explosionRadius > 0) {
    if (dist > explosionRadius) return;
    falloff = 1 - dist / explosionRadius;
  }
  Vec3 from = explosionPosition - Vec3::up() * (std::isfinite(upwardsModifier) ? upwardsModifier : 0.0f);
  Vec3 dir = (body - from).normalized();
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
  if (PhysicsSystem* existing = world.system<PhysicsSystem>()) return *existing;
  PhysicsSystem* sys = world.addSystem(std::make_unique<PhysicsSystem>());
  if (!world.system<TouchSystem>()) world.addSystem(std::make_unique<TouchSystem>());
  // Whatever is already in the scene joins now.
  world.root().forEachInTree([sys](GameObject& o) {
    for (const auto& comp : o.components()) {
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
  constexpr int kMaxSkips = 16;
  constexpr float kStepPast = 1e-3f;
  float travelled = 0;
  for (int i = 0; i <= kMaxSkips; ++i) {
    if (!physics.raycast(ray, maxDistance - travelled, hit, layerMask, triggers)) return false;
    if (hit.collider && hit.collider->touchable) {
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
    pressed_.reset();
    Camera* cam = Camera::main();
    PhysicsSystem* physics = world.system<PhysicsSystem>();
    RaycastHit hit;
    if (cam && cam->isActiveAndEnabled() && physics &&
        touchRaycast(*physics, cam->screenPointToRay(Input::mousePosition()), cam->farClipPlane, hit)) {
      Rigidbody* rb = hit.rigidbody();
      GameObject* target = rb ? rb->gameObject() : hit.gameObject();
      pressed_ = target;
      forEachActiveComponent(target, [this](Component& c) {
        if (pressed_) c.onMouseDown();
      });
    }
  }
  if (up) {
    Ref<GameObject> target = pressed_;
    pressed_.reset();
    if (GameObject* o = target.get())
      forEachActiveComponent(o, [&target](Component& c) {
        if (target) c.onMouseUp();
      });
  }
}
