#include "platform/NavigationSteering.h"

#include <DetourCommon.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "platform/NavigationField.h"

namespace {

// An agent heeds its nearest neighbours within this many of its radii; the grid's cells
// are as wide, and an agent looks in the 2 x 2 cells nearest to it: every neighbour
// within half the reach, and on the sides it is nearer to, the whole reach. (Cells of
// twice the width would see the whole reach on every side; measured, the crowd then
// packed closer with the same weights, so the tuning stays with this grid. The Detour
// crowd looks 8 radii far, but only at the 6 nearest, nearer in a dense crowd.)
constexpr float kNeighbourRadii = 3;
// Each agent's neighbours are looked for every this many steps.
constexpr uint64_t kListSteps = 2;
// Separation fades out at this many radii.
constexpr float kSeparationRadii = 4;
// As the Detour crowd: overlaps are resolved by this share, over a few rounds (three,
// since a large crowd steps only every other frame).
constexpr float kCollisionResolve = 0.7f;
constexpr int kCollisionRounds = 3;
// A neighbour closer than contact plus this many radii is yielded to (see
// yieldToNeighbours); the speed taken off turns sideways by this share.
constexpr float kYieldRadii = 1.0f;
constexpr float kYieldSideways = 0.5f;
// A corner this close (in radii) is passed: the agent turns towards the next one.
constexpr float kCornerReach = 1.0f;
// Agents slow down within this many radii of the end of their path.
constexpr float kSlowDownRadii = 2;
// Path searches per step: this many, plus one for every kAgentsPerSearch agents.
constexpr int kSearchesPerStep = 16;
constexpr int kAgentsPerSearch = 32;
constexpr int kMaxPathPolys = 256;
// A walk that barely moves for this long (far from its end) searches its path again.
constexpr float kStuckSeconds = 1.0f;
constexpr float kStuckSpeed = 0.1f;  // of its speed
// A new destination this near the path's end (as a share of the agent's distance to it)
// only moves the end.
constexpr float kRetargetShare = 0.2f;

Vec3 vec(const float* p) { return {p[0], p[1], p[2]}; }

float dist2(float ax, float az, float bx, float bz) {
  const float dx = ax - bx, dz = az - bz;
  return dx * dx + dz * dz;
}

}  // namespace

NavSteering::NavSteering(const NavField& field, const NavFieldSettings& settings)
    : field_(field), settings_(settings) {}

void NavSteering::join(int slot, dtCrowdAgent& agent) {
  const size_t s = static_cast<size_t>(slot);
  if (s >= poly_.size()) {
    poly_.resize(s + 1, 0);
    free_.resize(s + 1);
    stuck_.resize(s + 1, 0);
    nearSlots_.resize((s + 1) * kNeighbours, 0);
    nearCount_.resize(s + 1, 0);
    listedAt_.resize(s + 1, 0);
    slotMover_.resize(s + 1, -1);
  }
  poly_[s] = agent.corridor.getFirstPoly();
  free_[s] = {};
  stuck_[s] = 0;
  nearCount_[s] = 0;
  listedAt_[s] = 0;
  // A search the crowd had under way starts again here.
  if (agent.targetState == DT_CROWDAGENT_TARGET_REQUESTING ||
      agent.targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE ||
      agent.targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_PATH)
    agent.targetState = DT_CROWDAGENT_TARGET_REQUESTING;
}

bool NavSteering::keepsPath(dtCrowdAgent& agent, Vec3 point) const {
  if (agent.targetState != DT_CROWDAGENT_TARGET_VALID || agent.ncorners == 0) return false;
  const int last = agent.ncorners - 1;
  if (!(agent.cornerFlags[last] & DT_STRAIGHTPATH_END)) return false;
  float* end = &agent.cornerVerts[last * 3];
  const float moved2 = dist2(end[0], end[2], point.x, point.z);
  const float away2 = dist2(agent.npos[0], agent.npos[2], point.x, point.z);
  if (moved2 > kRetargetShare * kRetargetShare * away2) return false;
  dtVset(end, point.x, point.y, point.z);
  return true;
}

// ---------------------------------------------------------------- the step

void NavSteering::step(dtCrowd& crowd, const std::vector<int>& slots, float dt) {
  const size_t n = slots.size();
  movers_.resize(n);
  neis_.resize(n * kNeighbours);
  pushX_.resize(n);
  pushZ_.resize(n);
  starts_.resize(n);
  ends_.resize(n);
  float largest = 0;
  for (size_t k = 0; k < n; ++k) {
    dtCrowdAgent* ag = crowd.getEditableAgent(slots[k]);
    const float r = ag->params.radius;
    movers_[k] = {ag, slots[k], ag->npos[0], ag->npos[2], r, ag->vel[0], ag->vel[2], ag->npos[0], ag->npos[2], 0};
    starts_[k] = {ag->npos[0], ag->npos[2], ag->vel[0], ag->vel[2]};
    ends_[k].r = r;
    largest = std::max(largest, r);
  }
  cell_ = std::max(kNeighbourRadii * largest, 0.5f);
  buildGrid();
  // Half the agents look for their neighbours afresh each step (they move a few
  // centimetres a step); the others keep the ones they found the step before. (Every
  // third step lets a dense crowd squeeze closer together.)
  ++steps_;
  for (size_t k = 0; k < n; ++k) slotMover_[static_cast<size_t>(movers_[k].slot)] = static_cast<int>(k);
  for (size_t k = 0; k < n; ++k) {
    const size_t slot = static_cast<size_t>(movers_[k].slot);
    int* mine = &nearSlots_[slot * kNeighbours];
    int* out = &neis_[k * kNeighbours];
    if ((slot + steps_) % kListSteps == 0 || listedAt_[slot] + kListSteps <= steps_) {
      findNeighbours(k);
      for (int i = 0; i < movers_[k].neighbours; ++i) mine[i] = movers_[static_cast<size_t>(out[i])].slot;
      nearCount_[slot] = static_cast<unsigned char>(movers_[k].neighbours);
      listedAt_[slot] = steps_;
      continue;
    }
    int count = 0;
    for (int i = 0; i < nearCount_[slot]; ++i) {
      const int j = slotMover_[static_cast<size_t>(mine[i])];
      if (j >= 0 && static_cast<size_t>(j) != k) out[count++] = j;
    }
    movers_[k].neighbours = count;
  }

  // The fair queue: searches go round the agents from where the last step stopped.
  int budget = kSearchesPerStep + static_cast<int>(n) / kAgentsPerSearch;
  size_t looked = 0;
  for (; looked < n && budget > 0; ++looked) {
    Mover& m = movers_[(planCursor_ + looked) % n];
    if (m.agent->targetState != DT_CROWDAGENT_TARGET_REQUESTING) continue;
    plan(m);
    --budget;
  }
  planCursor_ = n ? (planCursor_ + looked) % n : 0;

  for (Mover& m : movers_) steer(m, dt);
  for (size_t k = 0; k < n; ++k) {
    ends_[k].x = movers_[k].nx;
    ends_[k].z = movers_[k].nz;
  }
  separate(kCollisionRounds);
  for (size_t k = 0; k < n; ++k) {
    movers_[k].nx = ends_[k].x;
    movers_[k].nz = ends_[k].z;
  }
  for (Mover& m : movers_) moveOnMesh(m, dt);
  for (const Mover& m : movers_) slotMover_[static_cast<size_t>(m.slot)] = -1;
}

int NavSteering::cellX(float x) const {
  return std::clamp(static_cast<int>((x - settings_.min.x) / cell_), 0, fieldCellsX_ - 1);
}

int NavSteering::cellZ(float z) const {
  return std::clamp(static_cast<int>((z - settings_.min.y) / cell_), 0, fieldCellsZ_ - 1);
}

// Counting sort of the movers by cell: byCell_ lists them cell after cell, each cell's
// movers in the movers' order. The grid spans only the field's cells the movers stand in
// (a crowd rarely covers the field), so its upkeep follows the crowd, not the field.
void NavSteering::buildGrid() {
  const float w = settings_.max.x - settings_.min.x, h = settings_.max.y - settings_.min.y;
  fieldCellsX_ = std::max(1, static_cast<int>(std::ceil(w / cell_)));
  fieldCellsZ_ = std::max(1, static_cast<int>(std::ceil(h / cell_)));
  const size_t n = movers_.size();
  cellOf_.resize(n);
  cellRow_.resize(n);
  int x0 = fieldCellsX_ - 1, x1 = 0, z0 = fieldCellsZ_ - 1, z1 = 0;
  for (size_t k = 0; k < n; ++k) {
    const int cx = cellX(movers_[k].x), cz = cellZ(movers_[k].z);
    cellOf_[k] = cx;
    cellRow_[k] = cz;
    x0 = std::min(x0, cx);
    x1 = std::max(x1, cx);
    z0 = std::min(z0, cz);
    z1 = std::max(z1, cz);
  }
  if (n == 0) x0 = x1 = z0 = z1 = 0;
  gridX0_ = x0;
  gridZ0_ = z0;
  cellsX_ = x1 - x0 + 1;
  cellsZ_ = z1 - z0 + 1;
  const size_t cells = static_cast<size_t>(cellsX_) * static_cast<size_t>(cellsZ_);
  cellStart_.assign(cells + 1, 0);
  byCell_.resize(n);
  cellX_.resize(n);
  cellZ_.resize(n);
  for (size_t k = 0; k < n; ++k) {
    cellOf_[k] = (cellRow_[k] - z0) * cellsX_ + (cellOf_[k] - x0);
    ++cellStart_[static_cast<size_t>(cellOf_[k]) + 1];
  }
  for (size_t c = 0; c < cells; ++c) cellStart_[c + 1] += cellStart_[c];
  // cellStart_[c] is where cell c begins; filling moves it on to where c + 1 begins,
  // so the starts are shifted back afterwards.
  for (size_t k = 0; k < movers_.size(); ++k) {
    const size_t at = static_cast<size_t>(cellStart_[static_cast<size_t>(cellOf_[k])]++);
    byCell_[at] = static_cast<int>(k);
    cellX_[at] = movers_[k].x;
    cellZ_[at] = movers_[k].z;
  }
  for (size_t c = cells; c > 0; --c) cellStart_[c] = cellStart_[c - 1];
  cellStart_[0] = 0;
}

// The kNeighbours nearest movers within reach, from the 2 x 2 cells around the mover.
void NavSteering::findNeighbours(size_t k) {
  Mover& m = movers_[k];
  const float fx = (m.x - settings_.min.x) / cell_, fz = (m.z - settings_.min.y) / cell_;
  const int cx = std::clamp(static_cast<int>(fx), 0, fieldCellsX_ - 1);
  const int cz = std::clamp(static_cast<int>(fz), 0, fieldCellsZ_ - 1);
  const int x0 = fx - static_cast<float>(cx) < 0.5f ? cx - 1 : cx;
  const int z0 = fz - static_cast<float>(cz) < 0.5f ? cz - 1 : cz;
  const float reach = kNeighbourRadii * m.r;
  float best[kNeighbours];
  int* out = &neis_[k * kNeighbours];
  int count = 0;
  // Cells outside the grid hold no mover.
  for (int z = std::max(z0, gridZ0_); z <= std::min(z0 + 1, gridZ0_ + cellsZ_ - 1); ++z)
    for (int x = std::max(x0, gridX0_); x <= std::min(x0 + 1, gridX0_ + cellsX_ - 1); ++x) {
      const size_t c = static_cast<size_t>((z - gridZ0_) * cellsX_ + (x - gridX0_));
      for (size_t i = static_cast<size_t>(cellStart_[c]); i < static_cast<size_t>(cellStart_[c + 1]); ++i) {
        const float d2 = dist2(m.x, m.z, cellX_[i], cellZ_[i]);
        if (d2 >= reach * reach) continue;
        const int j = byCell_[i];
        if (static_cast<size_t>(j) == k) continue;
        if (count == kNeighbours && d2 >= best[kNeighbours - 1]) continue;
        int at = count < kNeighbours ? count++ : kNeighbours - 1;
        while (at > 0 && best[at - 1] > d2) {
          best[at] = best[at - 1];
          out[at] = out[at - 1];
          --at;
        }
        best[at] = d2;
        out[at] = j;
      }
    }
  m.neighbours = count;
}

// A path for the agent's movement request: the straight line when nothing is in the
// way, else the first corners of the shortest path (to the nearest reachable point).
void NavSteering::plan(Mover& m) {
  dtCrowdAgent& ag = *m.agent;
  const dtNavMeshQuery& query = field_.query();
  const dtQueryFilter* filter = &field_.filter();
  const dtPolyRef start = poly_[static_cast<size_t>(m.slot)];
  stuck_[static_cast<size_t>(m.slot)] = 0;
  ag.ncorners = 0;
  // A polygon whose tile was rebuilt (an obstacle came or went) is gone: the agent's own
  // is found again by its move this step, the target's here.
  if (!start || !field_.mesh()->isValidPolyRef(start)) return;
  if (!field_.mesh()->isValidPolyRef(ag.targetRef)) {
    Vec3 at;
    if (!field_.nearest(vec(ag.targetPos), settings_.snapDistance, &ag.targetRef, &at)) {
      ag.targetState = DT_CROWDAGENT_TARGET_FAILED;
      return;
    }
    dtVset(ag.targetPos, at.x, at.y, at.z);
  }
  float t = 0, normal[3];
  if (dtStatusSucceed(query.raycast(start, ag.npos, ag.targetPos, filter, &t, normal, nullptr, nullptr, 0)) &&
      t >= 0.999f) {
    dtVcopy(ag.cornerVerts, ag.targetPos);
    ag.cornerFlags[0] = DT_STRAIGHTPATH_END;
    ag.cornerPolys[0] = ag.targetRef;
    ag.ncorners = 1;
    ag.targetState = DT_CROWDAGENT_TARGET_VALID;
    return;
  }
  dtPolyRef path[kMaxPathPolys];
  int polys = 0;
  const dtStatus found =
      query.findPath(start, ag.targetRef, ag.npos, ag.targetPos, filter, path, &polys, kMaxPathPolys);
  if (dtStatusFailed(found) || polys == 0) {
    ag.targetState = DT_CROWDAGENT_TARGET_FAILED;
    return;
  }
  float end[3];
  dtVcopy(end, ag.targetPos);
  if (path[polys - 1] != ag.targetRef) query.closestPointOnPoly(path[polys - 1], ag.targetPos, end, nullptr);
  constexpr int kPoints = DT_CROWDAGENT_MAX_CORNERS + 1;  // the first is where the agent stands
  float points[kPoints * 3];
  unsigned char flags[kPoints];
  dtPolyRef refs[kPoints];
  int count = 0;
  query.findStraightPath(ag.npos, end, path, polys, points, flags, refs, &count, kPoints);
  int first = 0;
  while (first < count && !(flags[first] & DT_STRAIGHTPATH_END) &&
         dist2(points[first * 3], points[first * 3 + 2], ag.npos[0], ag.npos[2]) < 1e-4f)
    ++first;
  for (int i = first; i < count && ag.ncorners < DT_CROWDAGENT_MAX_CORNERS; ++i, ++ag.ncorners) {
    dtVcopy(&ag.cornerVerts[ag.ncorners * 3], &points[i * 3]);
    ag.cornerFlags[ag.ncorners] = flags[i];
    ag.cornerPolys[ag.ncorners] = refs[i];
  }
  if (ag.ncorners == 0) {
    dtVcopy(ag.cornerVerts, end);
    ag.cornerFlags[0] = DT_STRAIGHTPATH_END;
    ag.cornerPolys[0] = path[polys - 1];
    ag.ncorners = 1;
  }
  ag.targetState = DT_CROWDAGENT_TARGET_VALID;
}

// The desired velocity (towards the next corner, away from the neighbours) and the
// velocity it brings within the agent's acceleration; the agent's move before collisions.
void NavSteering::steer(Mover& m, float dt) {
  dtCrowdAgent& ag = *m.agent;
  float dvx = 0, dvz = 0;
  bool steering = true;
  float desiredSpeed = 0;
  switch (ag.targetState) {
    case DT_CROWDAGENT_TARGET_VELOCITY:
      dvx = ag.targetPos[0];
      dvz = ag.targetPos[2];
      desiredSpeed = std::sqrt(dvx * dvx + dvz * dvz);
      break;
    case DT_CROWDAGENT_TARGET_VALID:
    case DT_CROWDAGENT_TARGET_REQUESTING: {
      const float reach = kCornerReach * m.r;
      if (ag.targetState == DT_CROWDAGENT_TARGET_VALID) {
        while (ag.ncorners > 0 && !(ag.cornerFlags[0] & DT_STRAIGHTPATH_END) &&
               dist2(m.x, m.z, ag.cornerVerts[0], ag.cornerVerts[2]) < reach * reach) {
          --ag.ncorners;
          std::memmove(ag.cornerVerts, ag.cornerVerts + 3, sizeof(float) * 3 * static_cast<size_t>(ag.ncorners));
          std::memmove(ag.cornerFlags, ag.cornerFlags + 1, static_cast<size_t>(ag.ncorners));
          std::memmove(ag.cornerPolys, ag.cornerPolys + 1, sizeof(dtPolyRef) * static_cast<size_t>(ag.ncorners));
        }
        if (ag.ncorners == 0) ag.targetState = DT_CROWDAGENT_TARGET_REQUESTING;  // the corners ran out
      }
      // Waiting for its search, an agent heads straight for its target.
      const bool onPath = ag.targetState == DT_CROWDAGENT_TARGET_VALID;
      const float gx = onPath ? ag.cornerVerts[0] : ag.targetPos[0];
      const float gz = onPath ? ag.cornerVerts[2] : ag.targetPos[2];
      const bool end = !onPath || (ag.cornerFlags[0] & DT_STRAIGHTPATH_END);
      const float d = std::sqrt(dist2(m.x, m.z, gx, gz));
      desiredSpeed = ag.params.maxSpeed;
      if (end) desiredSpeed *= std::min(1.0f, d / (kSlowDownRadii * m.r));
      if (d > 1e-4f) {
        dvx = (gx - m.x) / d * desiredSpeed;
        dvz = (gz - m.z) / d * desiredSpeed;
      }
      break;
    }
    default: steering = false;  // no walk: the agent brakes to a halt
  }

  if (steering && m.neighbours > 0) {
    // Directions and distances to the neighbours, shared by separation and yielding.
    Near near[kNeighbours];
    int count = 0;
    const int* nei = &neis_[static_cast<size_t>(&m - movers_.data()) * kNeighbours];
    for (int i = 0; i < m.neighbours; ++i) {
      const Start& o = starts_[static_cast<size_t>(nei[i])];
      const float dx = o.x - m.x, dz = o.z - m.z, d2 = dx * dx + dz * dz;
      if (d2 < 1e-5f) continue;
      const float d = std::sqrt(d2), inv = 1.0f / d;
      near[count++] = {nei[i], dx * inv, dz * inv, d};
    }
    if (count > 0 && settings_.separationWeight > 0) {
      const float range = kSeparationRadii * m.r, invRange2 = 1.0f / (range * range);
      float px = 0, pz = 0;
      for (int i = 0; i < count; ++i) {
        const float weight = settings_.separationWeight * std::max(0.0f, 1.0f - near[i].d * near[i].d * invRange2);
        px -= near[i].nx * weight;
        pz -= near[i].nz * weight;
      }
      dvx += px / static_cast<float>(m.neighbours);
      dvz += pz / static_cast<float>(m.neighbours);
      const float s2 = dvx * dvx + dvz * dvz, want2 = desiredSpeed * desiredSpeed;
      if (s2 > want2 && s2 > 0) {
        const float scale = want2 / s2;  // as the Detour crowd clamps it
        dvx *= scale;
        dvz *= scale;
      }
    }
    yieldToNeighbours(m, near, count, &dvx, &dvz);
  }
  ag.dvel[0] = dvx;
  ag.dvel[1] = 0;
  ag.dvel[2] = dvz;
  dtVcopy(ag.nvel, ag.dvel);

  float ax = dvx - ag.vel[0], az = dvz - ag.vel[2];
  const float change = std::sqrt(ax * ax + az * az), most = ag.params.maxAcceleration * dt;
  if (change > most) {
    ax *= most / change;
    az *= most / change;
  }
  ag.vel[0] += ax;
  ag.vel[1] = 0;
  ag.vel[2] += az;
  if (ag.vel[0] * ag.vel[0] + ag.vel[2] * ag.vel[2] < 1e-8f) dtVset(ag.vel, 0, 0, 0);
  m.nx = m.x + ag.vel[0] * dt;
  m.nz = m.z + ag.vel[2] * dt;
}

// An agent does not walk into a neighbour just ahead faster than that one walks away:
// the part of its desired velocity towards the neighbour turns to its right instead, so
// that a crowd behind a standing group queues and flows round it rather than piling into
// it, and two agents meeting head on pass each other.
void NavSteering::yieldToNeighbours(const Mover& m, const Near* near, int count, float* dvx, float* dvz) const {
  const float margin = kYieldRadii * m.r;
  for (int i = 0; i < count; ++i) {
    const Near& n = near[i];
    const float contact = m.r + ends_[static_cast<size_t>(n.other)].r;
    if (n.d >= contact + margin) continue;
    const Start& o = starts_[static_cast<size_t>(n.other)];
    const float away = std::max(0.0f, o.vx * n.nx + o.vz * n.nz);
    const float excess = *dvx * n.nx + *dvz * n.nz - away;
    if (excess <= 0) continue;
    const float cut = n.d <= contact ? excess : excess * (contact + margin - n.d) / margin;
    // The right of the direction (nx, nz), looking down on the field.
    *dvx += -n.nx * cut - n.nz * cut * kYieldSideways;
    *dvz += -n.nz * cut + n.nx * cut * kYieldSideways;
  }
}

// Overlapping neighbours push each other apart, as the Detour crowd's collision step.
void NavSteering::separate(int rounds) {
  const size_t n = movers_.size();
  for (int round = 0; round < rounds; ++round) {
    for (size_t k = 0; k < n; ++k) {
      const End& m = ends_[k];
      float px = 0, pz = 0;
      const int* nei = &neis_[k * kNeighbours];
      const int neighbours = movers_[k].neighbours;
      for (int i = 0; i < neighbours; ++i) {
        const size_t j = static_cast<size_t>(nei[i]);
        const End& o = ends_[j];
        float dx = m.x - o.x, dz = m.z - o.z;
        const float both = m.r + o.r, d2 = dx * dx + dz * dz;
        if (d2 > both * both) continue;
        const float d = std::sqrt(d2);
        float pen;
        if (d < 1e-4f) {
          // On top of each other: part sideways to their walks, each its own way.
          const float* v = movers_[k].agent->dvel;
          const float sign = k > j ? -1.0f : 1.0f;
          dx = v[0] * v[0] + v[2] * v[2] > 0 ? sign * v[2] : sign;
          dz = v[0] * v[0] + v[2] * v[2] > 0 ? -sign * v[0] : 0;
          pen = 0.01f;
        } else {
          pen = (both - d) * 0.5f * kCollisionResolve / d;
        }
        px += dx * pen;
        pz += dz * pen;
      }
      // Each pair does its share (unlike the Detour crowd's average, which lets a dense
      // crowd squeeze together), within half a radius a round.
      const float p2 = px * px + pz * pz, most = 0.5f * m.r;
      const float scale = p2 > most * most ? most / std::sqrt(p2) : 1.0f;
      pushX_[k] = px * scale;
      pushZ_[k] = pz * scale;
    }
    for (size_t k = 0; k < n; ++k) {
      ends_[k].x += pushX_[k];
      ends_[k].z += pushZ_[k];
    }
  }
}

// Whether (x, z) lies in the polygon; if so, `free` becomes the largest disc round it
// inside the polygon, which later moves test first.
bool NavSteering::inPolygon(dtPolyRef ref, float x, float z, FreeDisc* free) const {
  const dtMeshTile* tile = nullptr;
  const dtPoly* poly = nullptr;
  field_.mesh()->getTileAndPolyByRefUnsafe(ref, &tile, &poly);
  float verts[DT_VERTS_PER_POLYGON * 3];
  const int n = poly->vertCount;
  for (int i = 0; i < n; ++i) dtVcopy(&verts[i * 3], &tile->verts[poly->verts[i] * 3]);
  const float p[3] = {x, 0, z};
  float edgeDist2[DT_VERTS_PER_POLYGON], along[DT_VERTS_PER_POLYGON];
  if (!dtDistancePtPolyEdgesSqr(p, verts, n, edgeDist2, along)) return false;
  *free = {x, z, *std::min_element(edgeDist2, edgeDist2 + n)};
  return true;
}

// The move stays on the mesh: within the agent's polygon it is taken as it is, else it
// slides along the mesh's edges from where the agent stood. An agent whose polygon was
// cut away (an obstacle came, or its tile was rebuilt) steps onto the nearest ground.
void NavSteering::moveOnMesh(Mover& m, float dt) {
  dtCrowdAgent& ag = *m.agent;
  const size_t s = static_cast<size_t>(m.slot);
  dtPolyRef& poly = poly_[s];
  FreeDisc& free = free_[s];
  const float groundY = settings_.groundY;
  if (!poly || !field_.mesh()->isValidPolyRef(poly)) {
    free = {};
    Vec3 at;
    if (!field_.nearest({m.x, groundY, m.z}, settings_.snapDistance, &poly, &at)) {
      ag.state = DT_CROWDAGENT_STATE_INVALID;
      poly = 0;
      return;
    }
    dtVset(ag.npos, at.x, groundY, at.z);
    if (ag.targetState == DT_CROWDAGENT_TARGET_VALID) ag.targetState = DT_CROWDAGENT_TARGET_REQUESTING;
    return;
  }
  float x = m.nx, z = m.nz;
  if (dist2(x, z, free.x, free.z) >= free.r2 && !inPolygon(poly, x, z, &free)) {
    const float from[3] = {m.x, groundY, m.z}, to[3] = {x, groundY, z};
    float result[3];
    dtPolyRef visited[16];
    int count = 0;
    if (dtStatusSucceed(
            field_.query().moveAlongSurface(poly, from, to, &field_.filter(), result, visited, &count, 16)) &&
        count > 0) {
      poly = visited[count - 1];
      x = result[0];
      z = result[2];
      free = {};
    } else {
      x = m.x;
      z = m.z;
    }
  }

  // Progress on a walk: one that barely moves, short of its end, searches again.
  if (ag.targetState == DT_CROWDAGENT_TARGET_VALID) {
    const float slow = kStuckSpeed * ag.params.maxSpeed * dt, near = kSlowDownRadii * m.r;
    const bool nearEnd = (ag.cornerFlags[0] & DT_STRAIGHTPATH_END) &&
                         dist2(m.x, m.z, ag.cornerVerts[0], ag.cornerVerts[2]) < near * near;
    // Held back by the mesh's edges, not by other agents: it meant to move.
    const float meant2 = (ag.vel[0] * ag.vel[0] + ag.vel[2] * ag.vel[2]) * dt * dt;
    stuck_[s] = !nearEnd && meant2 >= slow * slow && dist2(x, z, m.x, m.z) < slow * slow ? stuck_[s] + dt : 0;
    if (stuck_[s] >= kStuckSeconds) ag.targetState = DT_CROWDAGENT_TARGET_REQUESTING;
  }
  dtVset(ag.npos, x, groundY, z);
}
