#pragma once
// The steering of a large crowd, much cheaper than the Detour crowd's: each agent walks a
// few path corners found once per destination (a straight line when the way is clear),
// keeps apart from its nearest neighbours through a uniform grid rebuilt each step, and
// moves within its mesh polygon, sliding along the mesh's edges when it leaves it. No
// velocity sampling, no corridor upkeep. Used by NavMeshSystem only; the agents keep
// their places in the Detour crowd (position, velocity, movement request, corners), so
// a crowd can hand them over in either direction and they walk on.

#include <DetourCrowd.h>

#include <vector>

#include "platform/Navigation.h"

class NavField;

class NavSteering {
 public:
  NavSteering(const NavField& field, const NavFieldSettings& settings);

  // Takes over the agent of a crowd slot as it stands, walking on along its corners.
  void join(int slot, dtCrowdAgent& agent);
  // A walk under way whose path ends near `point` (the agent's own distance to it
  // considered) moves its end there and keeps its path; false when it needs a search.
  bool keepsPath(dtCrowdAgent& agent, Vec3 point) const;
  // One step of the agents of these crowd slots, in this order.
  void step(dtCrowd& crowd, const std::vector<int>& slots, float dt);

 private:
  static constexpr int kNeighbours = 6;
  struct Mover {
    dtCrowdAgent* agent;
    int slot;
    float x, z, r;    // where the step starts
    float nx, nz;     // where it ends, before the mesh has its say
    int neighbours;   // of neis_
  };

  void buildGrid();
  void findNeighbours(size_t k);
  void plan(Mover& m);
  void steer(Mover& m, float dt);
  void separate(int iterations);
  void moveOnMesh(Mover& m, float dt);
  bool inPolygon(dtPolyRef ref, float x, float z) const;

  const NavField& field_;
  NavFieldSettings settings_;
  std::vector<dtPolyRef> poly_;  // by slot: the polygon the agent stands on
  std::vector<float> stuck_;     // by slot: seconds without progress on a walk
  size_t planCursor_ = 0;        // where the fair queue of path searches goes on

  // Scratch of one step, kept between steps.
  std::vector<Mover> movers_;
  std::vector<int> neis_;  // kNeighbours per mover, nearest first
  std::vector<int> cellOf_, cellStart_, byCell_;
  std::vector<float> pushX_, pushZ_;
  float cell_ = 1;
  int cellsX_ = 1, cellsZ_ = 1;
};
