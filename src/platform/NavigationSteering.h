#pragma once
// The steering of a large crowd, much cheaper than the Detour crowd's: each agent walks a
// few path corners found once per destination (a straight line when the way is clear),
// keeps apart from its nearest neighbours through a uniform grid rebuilt each step, and
// moves within its mesh polygon, sliding along the mesh's edges when it leaves it. No
// velocity sampling, no corridor upkeep. Used by NavMeshSystem only; the agents keep
// their places in the Detour crowd (position, velocity, movement request, corners), so
// a crowd can hand them over in either direction and they walk on.

#include <DetourCrowd.h>

#include <cstdint>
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
    float x, z, r;   // where the step starts
    float vx, vz;    // the velocity it starts with
    float nx, nz;    // where it ends, before the mesh has its say
    int neighbours;  // of neis_
  };

  void buildGrid();
  int cellX(float x) const;  // the field's cell column of x
  int cellZ(float z) const;
  void findNeighbours(size_t k);
  void plan(Mover& m);
  void steer(Mover& m, float dt);
  // The movers' state the neighbour loops read, packed in the movers' order so that a
  // neighbour costs one small load instead of a line of its Mover.
  struct Start {
    float x, z, vx, vz;  // where the step starts, the velocity it starts with
  };
  struct End {
    float x, z, r, pad;  // where it ends (nx, nz), its radius
  };
  struct Near {
    int other;        // of movers_
    float nx, nz, d;  // direction to it, distance
  };
  void yieldToNeighbours(const Mover& m, const Near* near, int count, float* dvx, float* dvz) const;
  void separate(int iterations);
  void moveOnMesh(Mover& m, float dt);
  struct FreeDisc {
    float x = 0, z = 0, r2 = 0;  // within it, the agent is in its polygon
  };
  bool inPolygon(dtPolyRef ref, float x, float z, FreeDisc* free) const;

  const NavField& field_;
  NavFieldSettings settings_;
  std::vector<dtPolyRef> poly_;  // by slot: the polygon the agent stands on
  std::vector<FreeDisc> free_;   // by slot: a disc round the agent inside its polygon
  std::vector<float> stuck_;     // by slot: seconds without progress on a walk
  std::vector<int> nearSlots_;   // by slot: kNeighbours slots of its nearest neighbours
  std::vector<unsigned char> nearCount_;
  std::vector<uint64_t> listedAt_;  // by slot: the step its neighbours were found
  std::vector<int> slotMover_;      // by slot: its mover this step, else -1
  uint64_t steps_ = 0;
  size_t planCursor_ = 0;  // where the fair queue of path searches goes on

  // Scratch of one step, kept between steps.
  std::vector<Mover> movers_;
  std::vector<int> neis_;  // kNeighbours per mover, nearest first
  std::vector<int> cellOf_, cellRow_, cellStart_, byCell_;
  std::vector<float> cellX_, cellZ_;  // the movers' positions in byCell_'s order
  std::vector<Start> starts_;
  std::vector<End> ends_;
  std::vector<float> pushX_, pushZ_;
  float cell_ = 1;
  int fieldCellsX_ = 1, fieldCellsZ_ = 1;  // the whole field's
  int gridX0_ = 0, gridZ0_ = 0;            // the grid's first cell in the field's
  int cellsX_ = 1, cellsZ_ = 1;            // the grid's
};
