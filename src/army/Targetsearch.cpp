/*
 * Tests a collider whose trigger event arrives here and passes its object to acceptTarget when the
 * search is on, the collider reaches the search sphere and acceptsCandidate agrees.
 */
#include "army/Targetsearch.h"

#include <algorithm>

#include "army/Ammo.h"
#include "platform/Physics.h"

namespace {
// Trigger events may come a little before the shapes truly meet.
constexpr float kReachTolerance = 0.1f;
}  // namespace

void Targetsearch::onTriggerEnter(Collider& other) {
  if (!searchStart) return;
  GameObject* candidate = other.gameObject();
  if (!candidate || !insideSearchSphere(other) || !acceptsCandidate(*candidate)) return;
  acceptTarget(*candidate);
}

bool Targetsearch::acceptsCandidate(const GameObject& candidate) const {
  const GameObject* other = targetParent.get();
  return other && candidate.parent() == other && !candidate.getComponent<Ammo>();
}

bool Targetsearch::insideSearchSphere(const Collider& other) const {
  const SphereCollider* sphere = trigger.get();
  if (!sphere || !sphere->isActiveAndEnabled()) return false;
  const Bounds sphereBox = sphere->bounds();
  const Vec3 center = sphereBox.center;
  // A sphere's bounds are a cube, so half its width is the radius.
  const float radius = sphereBox.extents.x;
  const Bounds box = other.bounds();
  const Vec3 lo = box.min(), hi = box.max();
  // Clamping the centre into the box gives the box's closest point: on x, centre 0 and a box from
  // 4 to 6 give 4, within a radius of 5.
  const Vec3 nearest{std::clamp(center.x, lo.x, hi.x), std::clamp(center.y, lo.y, hi.y),
                     std::clamp(center.z, lo.z, hi.z)};
  return distance(center, nearest) <= radius + kReachTolerance;
}
