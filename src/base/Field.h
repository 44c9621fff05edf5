#pragma once
// The field the bases stand on: the facts of the scene that the content lays out and the
// rules rely on, in one place so that content, rules, driver and renderer read the same
// numbers. Which side an object is on (the "My" and "Enemy" containers and the units'
// layers) is in army/Sides.h.
#include "platform/Math.h"

namespace field {

// The ground, the only collider on its layer: a placement ray looks for it alone, and a
// projectile that reaches it has missed.
inline constexpr const char* kGroundName = "Plane";
inline constexpr int kGroundLayer = 10;
inline constexpr int kGroundLayerMask = 1 << kGroundLayer;

// The camera rig on each side of the field; the base is turned around on the far side.
inline constexpr Vec3 kRigNear{7.73f, 12, -5};
inline constexpr Vec3 kRigFar{7.73f, 12, 40};

// The army's rally point: on this x, this far in front of the base's front row.
inline constexpr float kRallyX = 7.5f;
inline constexpr float kRallyOffset = 1.5f;

// The mirror of the base onto the far side: (kMirrorX - x, 0, h - z + kMirrorZ), where h
// is the span of the base's rows.
inline constexpr float kMirrorX = 16;
inline constexpr float kMirrorZ = 25;

}  // namespace field
