#pragma once
// Navigation over the flat field: a navigation mesh built with Recast when the system
// is installed, box obstacles (buildings) cut into it at run time through Detour's tile
// cache, and agents that walk it in a Detour crowd.
//
// Each frame, after every update(), the system feeds pending obstacle requests to the
// tile cache and rebuilds a few tiles, picks up what code did to the agents (changed
// parameters, objects moved by hand), steps the crowd and writes the agents' positions
// and rotations back to their objects.

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/GameObject.h"
#include "platform/World.h"

class dtCrowd;
struct dtCrowdAgent;
class NavField;
class NavSteering;
class NavMeshSystem;
struct NavFieldSettings;
namespace Navigation {
NavMeshSystem& install(World& world, NavFieldSettings settings);
}

// How hard agents of the crowd try to steer around each other. Avoidance is the crowd's
// most expensive step; separation (always on) keeps agents apart without it.
enum class NavAvoidance { None, Low, Medium, High };

struct NavFieldSettings {
  // The walkable ground: a plane at groundY over x in [min.x, max.x], z in [min.y, max.y].
  Vec2 min{-30, -30};
  Vec2 max{50, 80};
  float groundY = 0;

  // Clearance every agent keeps from the field's edge and from obstacles (obstacles
  // are widened by it, so an agent's centre stays this far from a building's box).
  float agentRadius = 0.5f;
  float agentHeight = 2.0f;

  // Resolution of the mesh and the size of a tile (in cells) of the tile cache.
  float cellSize = 0.25f;
  float cellHeight = 0.2f;
  int tileCells = 48;

  int maxObstacles = 2048;  // tile-cache pieces; a large obstacle uses several
  int maxTileRebuildsPerFrame = 8;

  // The most agents that walk at once (at most 16383); more wait for room. The crowd
  // starts smaller and grows as agents come.
  int maxAgents = 16383;
  float maxAgentRadius = 1.5f;  // larger agent radii are clamped to this
  // With avoidance on, agents also keep their own radius from the mesh's edges.
  NavAvoidance avoidance = NavAvoidance::Low;
  float separationWeight = 2.0f;
  // More agents than this make a large crowd: the system steers them itself (a few path
  // corners per walk, separation from the nearest neighbours, moves kept on the mesh)
  // instead of the Detour crowd, whose avoidance and corridor upkeep are the dearest part
  // of a large fight's frame. A large crowd steps every other frame (over both frames'
  // time); its agents coast along their velocity on the frames between. It goes back to
  // the Detour crowd once it has fallen to three quarters of this, so that a crowd near
  // the line does not flip every frame. A real wave of a few hundred enemies already
  // walks here: in the Detour crowd it cost twice the frame.
  int largeCrowd = 128;

  // How far a point may lie off the mesh (inside an obstacle, beyond the edge) and
  // still be moved onto it, for agents being placed and for destinations.
  float snapDistance = 8.0f;
};

// A box obstacle; 0 is none.
using NavObstacleId = uint32_t;

// A target's nearest mesh point, remembered with what it was worked out from.
struct NavSnap {
  float x = NAN, z = NAN, reach = NAN;  // the target's ground position and the reach
  uint32_t version = 0;                 // of the mesh; 0: nothing remembered
  bool found = false;
  uint64_t ref = 0;
  Vec3 hit;
};

// An agent of the crowd. Enabled (and on an active object) it walks its object over the
// mesh: world position (y on the ground plus baseOffset) and, with updateRotation, its
// facing. Disabled, it leaves the object to physics or other code. Re-enabled, it joins
// again at the object's current position, snapped to the mesh, and walks on to the
// destination it still has. Moving the object by code while the agent is enabled is a
// warp. Use setEnabled() (not the bare field) to switch it.
class NavAgent : public Component {
 public:
  KESTRUNE_COMPONENT(NavAgent)

  // Read every frame; changes take effect at once.
  float speed = 3.5f;
  float stoppingDistance = 0;
  float radius = 0.5f;
  float acceleration = 8;
  float angularSpeed = 120;  // degrees per second
  bool updateRotation = true;
  float baseOffset = 0;  // height of the object's origin above the ground
  // Holds the agent where it is (it brakes) while keeping its destination.
  bool isStopped = false;

  // Starts a walk to the point of the mesh nearest to target (within snapDistance; for
  // a point inside an obstacle, the nearest point on the side facing the agent). False,
  // and nothing changes, when the agent is disabled, not on the mesh, or the point is
  // too far from any walkable ground. The walk ends (the agent stops dead) when the
  // path left plus the gap from the path's end to target is within stoppingDistance; at
  // the path's end when target cannot be reached; or when the agent stalls within its
  // radius of the end (avoidance keeps it a radius from edges, other agents may stand
  // there).
  bool setDestination(Vec3 target);
  // The point the agent walks (or walked) to; its own position if it never had one.
  Vec3 destination() const;
  // A walk is under way (not yet arrived, not given up).
  bool hasPath() const;
  // The path of the current walk is still being searched.
  bool pathPending() const;
  // Distance along the path to its end; 0 without a walk.
  float remainingDistance() const;
  // Ends the current walk; the agent brakes to a halt.
  void resetPath();
  Vec3 velocity() const;
  // Moves the agent and its object to the mesh point nearest to position, keeping its
  // walk. False (nothing moves) when the agent is disabled or the point is off the mesh.
  bool warp(Vec3 position);
  bool isOnNavMesh() const;

  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;

 private:
  friend class NavMeshSystem;
  // The agent's place in the crowd; a copy of the component starts unplaced.
  struct Link {
    Link() = default;
    Link(const Link&) {}
    Link& operator=(const Link&) { return *this; }

    NavMeshSystem* system = nullptr;
    int crowdIndex = -1;
    size_t listIndex = 0;
    bool walking = false;  // has a walk that has not ended
    bool everHadDestination = false;
    float stalled = 0;  // seconds spent barely moving just short of the end
    Vec3 requested;     // what setDestination was given
    Vec3 target;        // the mesh point walked to
    Vec3 written;       // position last given to the object
    float appliedSpeed = -1, appliedRadius = -1, appliedAcceleration = -1;
    bool appliedStopped = false;
    // The mesh point nearest to the last target, while the mesh stands as it was: a
    // unit re-sends the same target (a standing enemy, a building) every decision.
    NavSnap snap;
    bool snapFromFree = false;  // the snap's point did not depend on where the agent stood
  };
  Link link_;
};

class NavMeshSystem : public WorldSystem {
 public:
  // Builds the mesh and the crowd; throws std::invalid_argument for unusable settings
  // and std::runtime_error when Recast or Detour fail.
  explicit NavMeshSystem(const NavFieldSettings& settings);
  ~NavMeshSystem() override;
  NavMeshSystem(const NavMeshSystem&) = delete;
  NavMeshSystem& operator=(const NavMeshSystem&) = delete;

  Phase phase() const override { return Phase::PostUpdate; }
  void run(World& world, float dt) override;

  const NavFieldSettings& settings() const { return settings_; }

  // A box standing on the ground, turned yRotationDeg about y; it is cut out of the mesh
  // over the next frames. Returns 0 when the obstacle pool is full or the box is not
  // finite.
  NavObstacleId addBoxObstacle(Vec3 center, Vec3 halfExtents, float yRotationDeg = 0);
  // False for an unknown (or already removed) id.
  bool removeObstacle(NavObstacleId id);
  // Every obstacle added or removed so far is in the mesh.
  bool obstaclesUpToDate() const;
  // Processes obstacle requests now, until the mesh is up to date.
  void flushObstacles();
  size_t obstacleCount() const;

  // The nearest point of the mesh within maxDistance (horizontally) of p.
  bool samplePosition(Vec3 p, float maxDistance, Vec3* hit) const;

  // Agents enabled in the scene, and how many of them hold a place in the crowd.
  size_t agentCount() const { return agents_.size(); }
  int crowdAgentCount() const { return crowdCapacity_ - freeSlots_; }
  // The agents are a large crowd, steered by the system itself.
  bool steersLargeCrowd() const { return steering_ != nullptr; }

 private:
  friend class NavAgent;
  friend NavMeshSystem& Navigation::install(World&, NavFieldSettings);
  static constexpr int kFirstCrowdSize = 2048;
  // Detour's neighbour grid links its items (four per agent) with 16-bit indices.
  static constexpr int kLargestCrowd = 16383;
  dtCrowd* makeCrowd(int capacity) const;
  bool growCrowd();
  void attach(NavAgent& agent);
  void detach(NavAgent& agent);
  void place(NavAgent& agent, Vec3 position);
  bool requestWalk(NavAgent& agent);
  bool moveTarget(NavAgent& agent, uint64_t ref, Vec3 point);  // ref: a dtPolyRef
  void chooseSteering();
  void applyParams(NavAgent& agent);
  bool readAgent(NavAgent& agent);
  // Both for an agent readAgent found walking this frame (nothing else runs between).
  void writeAgent(NavAgent& agent, float dt);
  void writeAgents(float dt);
  void coastAgent(NavAgent& agent, float dt);
  void stopAt(NavAgent& agent);
  const dtCrowdAgent* crowdAgent(const NavAgent& agent) const;
  float pathRemaining(const NavAgent& agent) const;
  Vec3 pathEnd(const dtCrowdAgent& ag) const;
  Vec3 onGround(Vec3 p, float baseOffset) const { return {p.x, settings_.groundY + baseOffset, p.z}; }

  NavFieldSettings settings_;
  std::unique_ptr<NavField> field_;
  dtCrowd* crowd_ = nullptr;
  std::vector<NavAgent*> agents_;
  int crowdCapacity_ = 0;
  int freeSlots_ = 0;
  std::unique_ptr<NavSteering> steering_;  // while the agents are a large crowd
  std::vector<int> steered_;               // the crowd slots it steers this frame
  std::vector<unsigned char> walks_;       // by agents_: readAgent's answer this frame
  float unsteppedTime_ = 0;                // frame time the large crowd has not stepped yet
  bool coasted_ = false;                   // the last frame coasted
};

// Carves its object's footprint out of the navigation mesh while it is active, so
// agents walk around it; follows the object when it is moved or turned.
class NavObstacle : public Component {
 public:
  KESTRUNE_COMPONENT(NavObstacle)
  NavObstacle() = default;
  NavObstacle(const NavObstacle& o) : Component(o), size(o.size), center(o.center) {}
  ~NavObstacle() override;

  Vec3 size{1, 1, 1};  // local, scaled by the object's scale
  Vec3 center{};       // local

  void onEnable() override { carve(); }
  void onDisable() override { release(); }
  void onDestroy() override { release(); }
  void lateUpdate(float) override;
  NavObstacleId obstacle() const { return id_; }

 private:
  void carve();
  void release();
  NavObstacleId id_ = 0;
  Vec3 carvedAt_{};
  float carvedYaw_ = 0;
};

namespace Navigation {
// Builds the navigation of a world; a second call returns the system already there.
// Agents already enabled in the scene join it.
NavMeshSystem& install(World& world, NavFieldSettings settings = {});
// The current world's system, or null.
NavMeshSystem* system();
// Forward to the current world's system; 0 / false when there is none.
NavObstacleId addBoxObstacle(Vec3 center, Vec3 halfExtents, float yRotationDeg = 0);
bool removeObstacle(NavObstacleId id);
bool samplePosition(Vec3 p, float maxDistance, Vec3* hit);
}  // namespace Navigation
