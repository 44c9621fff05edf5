// Ray and overlap queries.
#include "platform/PhysicsInternal.h"

namespace {

// ---- exact ray tests against the three shapes, in double precision

struct D3 {
  // Doubles keep the roots below precise where a float would lose digits, as when a ray starts far
  // from a small shape.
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

// t counts along the ray in world units, which holds because raycast passes a direction of unit
// length. The normal points out of the shape.
struct RayHitResult {
  double t;
  D3 normal;
};

// The ray starts outside the sphere (callers check).
bool raySphere(D3 o, D3 d, D3 c, double r, double maxT, RayHitResult& out) {
  // With d of unit length the quadratic is t² + 2bt + cc = 0. From (-5,0,0) along +x at a unit
  // sphere in the origin, b = -5, cc = 24, disc = 1, so t = 5 - 1 = 4.
  D3 oc = o - c;
  double b = dot(oc, d), cc = dot(oc, oc) - r * r;
  double disc = b * b - cc;
  if (disc < 0) return false;
  double t = -b - std::sqrt(disc);
  // From outside, both roots have the same sign, so a negative near root means the sphere lies
  // behind the start.
  if (t < 0 || t > maxT) return false;
  D3 n = (o + d * t - c) * (r > 0 ? 1 / r : 0);
  out = {t, n};
  return true;
}

// Slab test in the box's own axes: the ray is inside the box from the last entry into a pair of
// faces (tmin) to the first exit (tmax). A start inside or on the surface gives no hit.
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
    // Nearly parallel to this pair of faces: dividing would blow up, and the ray either misses
    // outright or is not limited by this axis.
    if (std::fabs(ld[i]) < 1e-12) {
      if (lo[i] < -h[i] || lo[i] > h[i]) return false;
      continue;
    }
    // s is the side of the face entered: -1 for the low face, +1 once the swap shows the ray
    // coming from the high side. With h = 1, lo = -3 and ld = 1, t1 = 2, t2 = 4 and the normal
    // points to -axis.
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

// The projection is clamped to the segment's ends; a segment of no length counts as the point a.
double segmentDistanceSq(D3 p, D3 a, D3 b) {
  D3 ab = b - a;
  double len = dot(ab, ab);
  double t = len > 0 ? std::clamp(dot(p - a, ab) / len, 0.0, 1.0) : 0.0;
  D3 q = a + ab * t - p;
  return dot(q, q);
}

// The capsule is the side of a cylinder plus a sphere at each end, and the nearest hit of the
// three wins. The distance check up front also gives raySphere the outside start it needs.
bool rayCapsule(D3 pa, D3 pb, double r, D3 o, D3 d, double maxT, RayHitResult& out) {
  if (segmentDistanceSq(o, pa, pb) <= r * r) return false;
  bool found = false;
  RayHitResult best{maxT, {}}, h{};
  D3 ba = pb - pa, oa = o - pa;
  double baba = dot(ba, ba);
  if (baba > 0) {
    double bard = dot(ba, d), baoa = dot(ba, oa), rdoa = dot(d, oa), oaoa = dot(oa, oa);
    double a = baba - bard * bard;
    // A ray almost along the axis has no usable cylinder root; the end spheres decide alone.
    if (a > 1e-12 * baba) {
      double b = baba * rdoa - baoa * bard;
      double c = baba * oaoa - baoa * baoa - r * r * baba;
      double disc = b * b - a * c;
      // The quadratic is scaled by baba to avoid a root for the axis length. For pa = (0,0,0), pb
      // = (0,2,0), r = 1 and a ray from (-5,1,0) along +x: a = 4, b = -20, c = 96, disc = 16, t =
      // 4.
      if (disc >= 0) {
        double t = (-b - std::sqrt(disc)) / a;
        double y = baoa + t * bard;
        // y is the place along the axis times baba, so 0 < y < baba keeps the hit between the two
        // ends; beyond them the spheres take over.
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

// What dims holds depends on the kind: half extents for a box, the radius in x for a sphere, the
// radius in x and half the inner segment in y for a capsule.
bool rayShape(const ColliderEntry& e, const btTransform& pose, D3 o, D3 d, double maxT, RayHitResult& out) {
  switch (e.kind) {
    case Collider::Shape::Box: return rayBox(pose, e.dims, o, d, maxT, out);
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

}  // namespace

// ---- queries

bool PhysicsSystem::Impl::passes(const ColliderEntry* e, int layerMask, bool triggers) const {
  if (!usable(e)) return false;
  if (e->trigger && !triggers) return false;
  // The layer is read from the game object at the time of the query, not from the entry's copy.
  return (static_cast<uint32_t>(layerMask) & layerBit(e->collider->gameObject()->layer)) != 0;
}

// A coarse filter before the exact test: a body gets through if any of its layers is in the mask,
// so its parts must still go through passes one by one.
bool PhysicsSystem::Impl::passesObject(const btCollisionObject* o, int layerMask) const {
  if (const ColliderEntry* e = colliderOf(o)) return usable(e);
  if (const BodyEntry* b = bodyOf(o)) return (b->layerBits & static_cast<uint32_t>(layerMask)) != 0;
  return false;
}

bool PhysicsSystem::Impl::includeTriggers(QueryTriggers t) {
  return t == QueryTriggers::Include || (t == QueryTriggers::UseGlobal && Physics::queriesHitTriggers);
}

// Without automatic sync, transforms changed since the last sync are not picked up here.
void PhysicsSystem::Impl::prepareQuery() {
  if (Physics::autoSyncTransforms) {
    sync();
  } else {
    finishBodies();
  }
}

bool PhysicsSystem::Impl::raycast(const Ray& ray, float maxDistance, RaycastHit& hit, int layerMask,
                                  QueryTriggers triggers) {
  Vec3 dir = ray.direction.normalized();
  // Written as a negated comparison so that a NaN distance is refused too; an infinite one is
  // allowed and clipped below.
  if (dir == Vec3{} || !finite(ray.origin) || !(maxDistance > 0)) return false;
  prepareQuery();
  // Clip the ray to the space that holds colliders, so that long rays stay precise.
  btVector3 lo, hi;
  if (!treeBounds(lo, hi)) return false;
  double t0 = 0, t1 = std::isfinite(maxDistance) ? maxDistance : INFINITY;
  D3 o(bt(ray.origin)), d(bt(dir));
  // With bounds 0 to 10 on x, a start at -5 and direction +x, the widened slab -1 to 11 gives t0 =
  // 4 and t1 = 16. t0 only serves to reject; the ray is still measured from its origin.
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

  struct Callback : btDbvt::ICollide {
    const Impl* impl;
    D3 o, d;
    int mask;
    bool triggers;
    // Shrinks with every hit and is the limit handed to rayShape, so farther shapes drop out
    // early.
    double best;
    const ColliderEntry* hitEntry = nullptr;
    D3 normal;
    void Process(const btDbvtNode* leaf) override {
      const auto* obj = static_cast<const btCollisionObject*>(leaf->data);
      if (const ColliderEntry* e = colliderOf(obj)) {
        test(e, obj->getWorldTransform());
      } else if (const BodyEntry* b = bodyOf(obj)) {
        // A body has one leaf for all its parts, so each is tested at the body's pose times its
        // local one.
        for (const ColliderEntry* e : b->children) test(e, obj->getWorldTransform() * e->local);
      }
    }
    void test(const ColliderEntry* e, const btTransform& pose) {
      if (!impl->passes(e, mask, triggers)) return;
      RayHitResult r;
      // At an equal distance the lower id wins, whatever order the trees give.
      if (rayShape(*e, pose, o, d, best, r) && (!hitEntry || r.t < best || (r.t == best && e->id < hitEntry->id))) {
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
  btVector3 inverse;
  unsigned signs[3];
  for (int i = 0; i < 3; ++i) {
    // A zero component gets a huge inverse instead of a division by zero; the signs tell the box
    // test which face comes first.
    inverse[i] = d[i] == 0 ? btScalar(BT_LARGE_FLOAT) : btScalar(1.0 / d[i]);
    signs[i] = inverse[i] < 0;
  }
  rayInTrees(bt(ray.origin), (o + d * cb.best).bt(), inverse, signs, static_cast<btScalar>(cb.best),
             static_cast<uint32_t>(layerMask), cb);
  // On a miss, hit is left untouched.
  if (!cb.hitEntry) return false;
  hit.distance = static_cast<float>(cb.best);
  hit.point = vec((o + d * cb.best).bt());
  hit.normal = vec(cb.normal.bt()).normalized();
  hit.collider = cb.hitEntry->collider;
  return true;
}

size_t PhysicsSystem::Impl::overlap(btConvexShape& shape, const btTransform& pose, std::vector<Collider*>& results,
                                    int layerMask, QueryTriggers triggers) {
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
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                             const btCollisionObjectWrapper* w1, int, int index1) override {
      // Bullet's distance is negative when shapes penetrate; mere touching, within the slop, is no
      // overlap.
      if (cp.getDistance() >= -kOverlapSlop) return 0;
      // Bullet may hand over the two objects in either order; the index beside the other one lets
      // resolve find the part of a body.
      bool firstIsQuery = w0->getCollisionObject() == &impl->queryObject;
      ColliderEntry* e =
          firstIsQuery ? resolve(w1->getCollisionObject(), index1) : resolve(w0->getCollisionObject(), index0);
      // One collider can give several contact points; the stamp lets it into the results once.
      if (!e || e->queryStamp == stamp || !impl->passes(e, mask, triggers)) return 0;
      e->queryStamp = stamp;
      out->push_back(e->collider);
      return 0;
    }
  } cb;
  cb.impl = this;
  cb.mask = layerMask;
  cb.triggers = includeTriggers(triggers);
  // A new stamp per query makes all older marks stale without clearing them.
  cb.stamp = ++queryStamp;
  cb.out = &results;
  btVector3 lo, hi;
  shape.getAabb(pose, lo, hi);
  forEachInTrees(btDbvtVolume::FromMM(lo, hi), static_cast<uint32_t>(layerMask), [&](const btCollisionObject* o) {
    if (const ColliderEntry* e = colliderOf(o)) {
      if (!passes(e, layerMask, cb.triggers)) return;
    } else if (!passesObject(o, layerMask)) {
      return;
    }
    world.contactPairTest(&queryObject, const_cast<btCollisionObject*>(o), cb);
  });
  // In the colliders' order, whatever order the trees give.
  std::sort(results.begin(), results.end(),
            [](Collider* a, Collider* b) { return Access::entry(*a)->id < Access::entry(*b)->id; });
  return results.size();
}

size_t PhysicsSystem::Impl::overlapBox(Vec3 center, Vec3 halfExtents, Quat orientation, std::vector<Collider*>& results,
                                       int layerMask, QueryTriggers triggers) {
  // Cleared before the checks, so that refused input also leaves an empty list.
  results.clear();
  if (!finite(center) || !finite(halfExtents) || !finite(orientation)) return 0;
  // Negative extents count by their size: (-1, 2, 3) becomes (1, 2, 3). The query shapes and
  // object are shared members, so overlaps must not run at the same time.
  setBoxHalfExtents(queryBox, bt(absv(halfExtents)));
  return overlap(queryBox, btPose(center, orientation), results, layerMask, triggers);
}

size_t PhysicsSystem::Impl::overlapSphere(Vec3 center, float radius, std::vector<Collider*>& results, int layerMask,
                                          QueryTriggers triggers) {
  results.clear();
  if (!finite(center) || !std::isfinite(radius)) return 0;
  querySphere.setUnscaledRadius(std::fabs(radius));
  return overlap(querySphere, btPose(center, Quat::identity()), results, layerMask, triggers);
}
