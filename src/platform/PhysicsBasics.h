#pragma once
// The physics step's settings and small helpers: layers, constants, conversions between
// our types and Bullet's, world poses and shape sizes. Only the physics sources include it.
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

#include "platform/Physics.h"

namespace physics_detail {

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
inline bool excludes(uint32_t excludedByA, uint32_t layersB) {
  return excludedByA != 0 && (layersB & ~excludedByA) == 0;
}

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
inline bool finite(Quat q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}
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
  Pose p{t.localPosition(), t.localRotation(), t.localScale()};
  for (const GameObject* a = o.parent(); a; a = a->parent()) {
    const Transform& at = a->transform;
    // A container at the origin (a side's units, a building's parts) changes nothing.
    if (at.localPosition() == Vec3{} && at.localRotation() == Quat::identity() && at.localScale() == Vec3{1, 1, 1})
      continue;
    p.pos = at.localPosition() + at.localRotation() * scale(at.localScale(), p.pos);
    p.rot = at.localRotation() * p.rot;
    p.scale = scale(at.localScale(), p.scale);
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
    case Collider::Shape::Sphere: return {clean(static_cast<const SphereCollider&>(c).radius) * maxComponent(s), 0, 0};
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
inline Vec3 shapeParams(const Collider& c, Collider::Shape kind) {
  switch (kind) {
    case Collider::Shape::Box: return static_cast<const BoxCollider&>(c).size;
    case Collider::Shape::Sphere: return {static_cast<const SphereCollider&>(c).radius, 0, 0};
    case Collider::Shape::Capsule: {
      const auto& cap = static_cast<const CapsuleCollider&>(c);
      return {cap.radius, cap.height, static_cast<float>(cap.direction)};
    }
  }
  return {};
}
inline Vec3 shapeParams(const Collider& c) { return shapeParams(c, c.shape()); }

inline Vec3 axisVector(int axis) { return axis == 0 ? Vec3::right() : (axis == 2 ? Vec3::forward() : Vec3::up()); }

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

}  // namespace physics_detail
