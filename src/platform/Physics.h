#pragma once
// Physics over Bullet: colliders that follow their object, rigid bodies, layer
// filtering, ray and overlap queries, trigger and contact events, and touch on
// colliders. The game sees only engine types here; Bullet stays in the Physics sources
// (PhysicsInternal.h and the files it names).
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "platform/GameObject.h"
#include "platform/World.h"

class Collider;
class Rigidbody;
class PhysicsSystem;
namespace physics_detail {
struct ColliderEntry;
struct BodyEntry;
struct Access;
}  // namespace physics_detail

// What a solid collider touching another one reports, from the receiver's side.
struct Collision {
  Collider* collider = nullptr;      // the other collider
  GameObject* gameObject = nullptr;  // the other collider's object
  Vec3 point;                        // a point of the contact, in world space
  Vec3 normal;                       // from the other collider towards the receiver
  Vec3 relativeVelocity;             // the other's velocity minus the receiver's, before the hit
  Rigidbody* rigidbody = nullptr;    // the other collider's body, if any
};

// A world-space axis-aligned box.
struct Bounds {
  Vec3 center;
  Vec3 extents;  // half the size
  Vec3 min() const { return center - extents; }
  Vec3 max() const { return center + extents; }
  Vec3 size() const { return extents * 2.0f; }
  bool contains(Vec3 p) const;
  bool intersects(const Bounds& o) const;
};

struct RaycastHit {
  Vec3 point;
  Vec3 normal;
  float distance = 0;
  Collider* collider = nullptr;
  GameObject* gameObject() const;
  Rigidbody* rigidbody() const;
};

// Whether a query reports trigger colliders. UseGlobal follows Physics::queriesHitTriggers.
enum class QueryTriggers { UseGlobal, Include, Ignore };

enum class ForceMode {
  Force,          // continuous, in mass units: spread over the next frame's step
  Acceleration,   // continuous, ignoring mass
  Impulse,        // instant, in mass units
  VelocityChange  // instant, ignoring mass
};

// Base of the collider kinds. A collider takes part in physics while its component is
// enabled and its object active; it follows its object's world position, rotation and
// lossy scale at every step and before every query. Subclasses that override
// onEnable/onDisable/onDestroy must call these.
class Collider : public Component {
 public:
  enum class Shape { Box, Sphere, Capsule };

  Collider() = default;
  Collider(const Collider& o)
      : Component(o),
        isTrigger(o.isTrigger),
        touchable(o.touchable),
        excludeLayers(o.excludeLayers),
        center(o.center) {}
  Collider& operator=(const Collider&) = delete;
  ~Collider() override;

  bool isTrigger = false;
  // Whether a touch can land on it; a unit's search sphere must not catch taps meant
  // for what stands inside it.
  bool touchable = true;
  // Layers (bit mask) this collider never meets, on top of the layer matrix: such pairs
  // never reach the broadphase's pair cache and give no events and no push. Queries
  // ignore it.
  uint32_t excludeLayers = 0;
  Vec3 center{};  // in the object's local space

  virtual Shape shape() const = 0;
  // The body this collider moves with: its own object's, else the nearest parent's.
  Rigidbody* attachedRigidbody() const;
  // The world-space box around the collider as its object stands now.
  virtual Bounds bounds() const = 0;
  // The collider's centre in world space.
  Vec3 worldCenter() const;

  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;

 private:
  friend struct physics_detail::Access;
  physics_detail::ColliderEntry* entry_ = nullptr;
};

class BoxCollider : public Collider {
 public:
  KESTRUNE_COMPONENT(BoxCollider)
  Vec3 size{1, 1, 1};  // local
  Shape shape() const override { return Shape::Box; }
  Bounds bounds() const override;
};

class SphereCollider : public Collider {
 public:
  KESTRUNE_COMPONENT(SphereCollider)
  float radius = 0.5f;  // local; scaled by the largest axis of the lossy scale; may change every frame
  Shape shape() const override { return Shape::Sphere; }
  Bounds bounds() const override;
};

class CapsuleCollider : public Collider {
 public:
  KESTRUNE_COMPONENT(CapsuleCollider)
  float radius = 0.5f;
  float height = 2;   // end to end, caps included
  int direction = 1;  // the long axis: 0 x, 1 y, 2 z
  Shape shape() const override { return Shape::Capsule; }
  Bounds bounds() const override;
};

// Freezes, as bits of Rigidbody::constraints.
namespace RigidbodyConstraints {
enum : unsigned {
  None = 0,
  FreezePositionX = 1u << 1,
  FreezePositionY = 1u << 2,
  FreezePositionZ = 1u << 3,
  FreezeRotationX = 1u << 4,
  FreezeRotationY = 1u << 5,
  FreezeRotationZ = 1u << 6,
  FreezePosition = FreezePositionX | FreezePositionY | FreezePositionZ,
  FreezeRotation = FreezeRotationX | FreezeRotationY | FreezeRotationZ,
  FreezeAll = FreezePosition | FreezeRotation,
};
}

// A body simulated by physics (dynamic) or moved by its transform (kinematic). The
// colliders on its object and below it (down to another body) move with it; its centre
// of mass is its object's origin. A dynamic body writes its object's world position and
// rotation after each step. Moving the transform from code teleports the body: a dynamic
// one keeps its velocity, a kinematic one gets none from the jump and pushes dynamic
// bodies only out of its way.
class Rigidbody : public Component {
 public:
  KESTRUNE_COMPONENT(Rigidbody)
  Rigidbody() = default;
  Rigidbody(const Rigidbody& o);
  Rigidbody& operator=(const Rigidbody&) = delete;
  ~Rigidbody() override;

  float mass = 1;
  float drag = 0;             // per second, as the usual engines: 0 none
  float angularDrag = 0.05f;  // per second
  bool useGravity = true;
  bool isKinematic = false;
  bool freezeRotation = false;  // all three rotation axes
  unsigned constraints = RigidbodyConstraints::None;
  // Read: the simulated velocity after the last step. Write: the body takes it before
  // the next step. A kinematic body keeps what is written and is not moved by it.
  Vec3 velocity{};
  Vec3 angularVelocity{};  // radians per second about the world axes

  void addForce(Vec3 force, ForceMode mode = ForceMode::Force);
  void addTorque(Vec3 torque, ForceMode mode = ForceMode::Force);
  // The push of an explosion: along the line from the explosion point (lowered by
  // upwardsModifier) to the body's centre, scaled by 1 - distance / radius from the
  // true explosion point; nothing beyond the radius; a radius of 0 pushes at full
  // force at any distance. Kinematic bodies ignore it.
  void addExplosionForce(float explosionForce, Vec3 explosionPosition, float explosionRadius, float upwardsModifier = 0,
                         ForceMode mode = ForceMode::Force);
  // The body's centre: its object's world position.
  Vec3 position() const { return transform().position(); }
  bool isSleeping() const;
  void wakeUp();

  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;

 private:
  friend struct physics_detail::Access;
  physics_detail::BodyEntry* entry_ = nullptr;
  Vec3 pendingForce_{};  // mass units, applied over the next frame's step
  Vec3 pendingImpulse_{};
  Vec3 pendingTorque_{};
  Vec3 pendingAngularImpulse_{};
};

class Physics {
 public:
  static constexpr int kLayers = 32;
  static constexpr int kIgnoreRaycastLayer = 2;
  static constexpr int kAllLayers = ~0;
  static constexpr int kDefaultRaycastLayers = ~(1 << kIgnoreRaycastLayer);

  // Settings shared by every world, as an engine's project settings are.
  static inline Vec3 gravity{0, -9.81f, 0};
  static inline bool queriesHitTriggers = true;
  // Queries bring colliders up to date with their transforms first. Turning this off
  // saves that work where code batches many queries; syncTransforms() then does it.
  static inline bool autoSyncTransforms = true;

  static void ignoreLayerCollision(int layer1, int layer2, bool ignore = true);
  static bool getIgnoreLayerCollision(int layer1, int layer2);
  // Gravity, the layer matrix and the query flags back to their defaults.
  static void resetSettings();

  // Adds the physics step and the touch on colliders to a world; returns the step.
  static PhysicsSystem& install(World& world);

  static void syncTransforms();

  // The nearest collider along the ray within maxDistance. A collider the ray starts
  // inside is not hit.
  static bool raycast(const Ray& ray, float maxDistance, RaycastHit& hit, int layerMask = kAllLayers,
                      QueryTriggers triggers = QueryTriggers::UseGlobal);
  // Colliders whose shape overlaps the box or sphere; surfaces that only touch do not count.
  static std::vector<Collider*> overlapBox(Vec3 center, Vec3 halfExtents, Quat orientation = Quat::identity(),
                                           int layerMask = kAllLayers,
                                           QueryTriggers triggers = QueryTriggers::UseGlobal);
  static std::vector<Collider*> overlapSphere(Vec3 center, float radius, int layerMask = kAllLayers,
                                              QueryTriggers triggers = QueryTriggers::UseGlobal);
  // The same into a caller's vector (cleared first), for hot paths; return the count.
  static size_t overlapBox(Vec3 center, Vec3 halfExtents, Quat orientation, std::vector<Collider*>& results,
                           int layerMask = kAllLayers, QueryTriggers triggers = QueryTriggers::UseGlobal);
  static size_t overlapSphere(Vec3 center, float radius, std::vector<Collider*>& results, int layerMask = kAllLayers,
                              QueryTriggers triggers = QueryTriggers::UseGlobal);

  // Bit mask of the layers a layer collides with.
  static uint32_t collisionMask(int layer);
  static uint32_t layerMatrixVersion();
};

// The physics step of a world (Phase::Physics). Each frame it brings colliders and
// bodies to their transforms, steps the simulation in equal substeps of at most 1/50 s
// (a frame of 1/60 s is one substep, a frame of 0.1 s five; at most 50), writes dynamic
// bodies back to their transforms, and after each substep derives trigger enter/exit by
// diffing the pairs whose shapes overlap exactly and contact enter from the contact
// manifolds. The events are collected and delivered after the whole step, before the
// frame's updates, to the active components of the collider's object and of its body's
// object. A frame of 0 s steps nothing but still measures overlaps and sends events.
//
// Events follow the usual engines: trigger events need a body on at least one side;
// contacts need a dynamic body and two solid colliders; colliders of one body never meet.
// A collider that is disabled, made inactive or destroyed leaves its pairs without exit
// events; one destroyed earlier in the frame gets and causes no events.
class PhysicsSystem : public WorldSystem {
 public:
  PhysicsSystem();
  ~PhysicsSystem() override;
  Phase phase() const override { return Phase::Physics; }
  void run(World& world, float dt) override;

  void syncTransforms();
  bool raycast(const Ray& ray, float maxDistance, RaycastHit& hit, int layerMask, QueryTriggers triggers);
  size_t overlapBox(Vec3 center, Vec3 halfExtents, Quat orientation, std::vector<Collider*>& results, int layerMask,
                    QueryTriggers triggers);
  size_t overlapSphere(Vec3 center, float radius, std::vector<Collider*>& results, int layerMask,
                       QueryTriggers triggers);

  size_t colliderCount() const;
  size_t bodyCount() const;

  // Called by the components; not for game code.
  void add(Collider* c);
  void remove(Collider* c);
  void add(Rigidbody* rb);
  void remove(Rigidbody* rb);
  bool isSleeping(const Rigidbody* rb) const;
  void wakeUp(Rigidbody* rb);
  void noteForced(Rigidbody* rb);  // a force or impulse waits for the next step

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Touch on colliders (Phase::Input): the primary button going down casts a ray from the
// main camera through the pointer; the object hit (its body's object when the collider
// has one) gets onMouseDown, and the release of that press goes to that same object
// wherever the pointer is then, if it still exists. UI does not block it.
class TouchSystem : public WorldSystem {
 public:
  Phase phase() const override { return Phase::Input; }
  void run(World& world, float dt) override;

  // Trigger colliders take touches too (a building being placed is a trigger); the
  // "Ignore Raycast" layer does not.
  int layerMask = Physics::kDefaultRaycastLayers;
  QueryTriggers triggers = QueryTriggers::Include;

  GameObject* pressed() const { return pressed_.get(); }

 private:
  bool touchRaycast(PhysicsSystem& physics, Ray ray, float maxDistance, RaycastHit& hit) const;
  Ref<GameObject> pressed_;
};
