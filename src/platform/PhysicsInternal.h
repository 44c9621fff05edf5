#pragma once
// The physics step's own parts, shared by its sources: Physics.cpp (the components and
// the Physics calls), PhysicsBodies.cpp (bodies and colliders in Bullet's world),
// PhysicsEvents.cpp (the step, the layer trees, trigger and contact events) and
// PhysicsQueries.cpp (rays and overlaps). Nothing outside them includes it, nor the
// headers below, one a type: PhysicsBasics.h, PhysicsEntries.h, PhysicsWalkerGrid.h and
// PhysicsPairs.h.
#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <btBulletDynamicsCommon.h>

#include <bit>
#include <memory>
#include <vector>

#include "platform/PhysicsBasics.h"
#include "platform/PhysicsEntries.h"
#include "platform/PhysicsPairs.h"
#include "platform/PhysicsWalkerGrid.h"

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
