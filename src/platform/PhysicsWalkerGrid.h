#pragma once
// Walking units in flat grids over the ground (the methods are in PhysicsEvents.cpp).
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace physics_detail {

struct BodyEntry;

// The walking units (small kinematic bodies with solid parts), found through flat grids
// over the ground instead of the layer trees: a unit moves nearly every frame, and each
// move of a leaf walks its tree from the root, deeper the larger the army. As with the
// trees there is one grid per layer (and one for bodies on several), so that a search
// sphere that skips its own side never reads it. A grid is laid afresh (a counting sort)
// the first time it is asked for after any of its units moved; what it finds is
// measured exactly by the caller, as a tree's leaves are.
class WalkerGrid {
 public:
  // Bounds larger than this across (in x or z) stay in the layer trees.
  static constexpr float kMaxWidth = 4.0f;
  // Kept this much larger than the body: moves without a turn shift the bounds, and
  // rounding must never lose a pair that touches.
  static constexpr float kMargin = 0.02f;

  // Enters, moves or resizes the body's bounds.
  void set(BodyEntry* b, const btVector3& lo, const btVector3& hi);  // b is in no other grid
  void shift(BodyEntry* b);  // the body moved without turning, or keeps its bounds (keeps)
  // Whether the body's bounds still hold after a turn: it stood upright when they were
  // set and still does (it turned about the vertical).
  bool keeps(const BodyEntry* b) const;
  // Its up axis is the vertical (within a millionth of a radian: what that tilt moves
  // stays well inside kMargin).
  static bool upright(const btTransform& pose) {
    const btMatrix3x3& m = pose.getBasis();
    return m[1][1] > 0 && std::fabs(m[0][1]) <= btScalar(1e-6) && std::fabs(m[2][1]) <= btScalar(1e-6);
  }
  void remove(BodyEntry* b);
  bool empty() const { return walkers_.empty(); }
  void bounds(btVector3& lo, btVector3& hi);  // of every walker; not empty

  // Calls visit(object) once for every walker whose bounds overlap [lo, hi].
  template <class F>
  void forEach(const btVector3& lo, const btVector3& hi, F&& visit) {
    if (walkers_.empty()) return;
    build();
    // A walker stands in the cell of its centre, at most reach from its edge.
    const int x0 = std::max(column(lo.x() - reachX_), 0), x1 = std::min(column(hi.x() + reachX_), cellsX_ - 1);
    const int z0 = std::max(row(lo.z() - reachZ_), 0), z1 = std::min(row(hi.z() + reachZ_), cellsZ_ - 1);
    if (x1 < x0) return;
    for (int z = z0; z <= z1; ++z) {
      // The cells of a row lie one after the other.
      const size_t first = static_cast<size_t>(z) * static_cast<size_t>(cellsX_);
      for (uint32_t k = cellStart_[first + static_cast<size_t>(x0)],
                    end = cellStart_[first + static_cast<size_t>(x1) + 1];
           k < end; ++k) {
        const Slot& s = slots_[k];
        if (s.lo[0] > hi.x() || s.hi[0] < lo.x() || s.lo[1] > hi.y() || s.hi[1] < lo.y() || s.lo[2] > hi.z() ||
            s.hi[2] < lo.z())
          continue;
        visit(s.object);
      }
    }
  }
  // The same along a segment, each walker once.
  template <class F>
  void forEachOnRay(const btVector3& rayFrom, const btVector3& rayTo, F&& visit);

 private:
  struct Walker {
    btVector3 lo, hi;
    btVector3 relLo, relHi;  // about the body's origin
    bool upright;            // they hold for any turn about the vertical
    BodyEntry* body;
    const btCollisionObject* object;
  };
  struct Slot {
    float lo[3], hi[3];
    uint32_t walker;
    const btCollisionObject* object;
  };
  static constexpr int kMaxCells = 4096;  // a side
  // Kept where the cast is sound (NaN: -1); callers clamp to the grid.
  static int cellOf(float v) { return v >= 1e6f ? 1000000 : (v > -1 ? static_cast<int>(v) : -1); }
  int column(float x) const { return cellOf((x - originX_) * inverseCell_); }
  int row(float z) const { return cellOf((z - originZ_) * inverseCell_); }
  void build();

  std::vector<Walker> walkers_;
  bool dirty_ = true;
  float originX_ = 0, originZ_ = 0, inverseCell_ = 1;
  float reachX_ = 0, reachZ_ = 0;  // the widest walker's half width
  int cellsX_ = 1, cellsZ_ = 1;
  btVector3 lo_, hi_;  // of every walker
  std::vector<uint32_t> cellStart_, fill_, cellOf_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> seen_;  // by walker: the ray walk that last met it
  uint32_t rayStamp_ = 0;
};

template <class F>
void WalkerGrid::forEachOnRay(const btVector3& rayFrom, const btVector3& rayTo, F&& visit) {
  if (walkers_.empty()) return;
  build();
  if (seen_.size() < walkers_.size()) seen_.resize(walkers_.size(), 0);
  ++rayStamp_;
  // Only the part of the segment over the grid (a cell wider all round) is walked.
  const float cell = 1.0f / inverseCell_;
  const float boxLo[2] = {originX_ - cell, originZ_ - cell};
  const float boxHi[2] = {originX_ + static_cast<float>(cellsX_ + 1) * cell,
                          originZ_ + static_cast<float>(cellsZ_ + 1) * cell};
  const float start[2] = {rayFrom.x(), rayFrom.z()}, along[2] = {rayTo.x() - rayFrom.x(), rayTo.z() - rayFrom.z()};
  float t0 = 0, t1 = 1;
  for (int i = 0; i < 2; ++i) {
    if (along[i] == 0) {
      if (start[i] < boxLo[i] || start[i] > boxHi[i]) return;
      continue;
    }
    float a = (boxLo[i] - start[i]) / along[i], b = (boxHi[i] - start[i]) / along[i];
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
    if (!(t0 <= t1)) return;
  }
  const btVector3 from = rayFrom + (rayTo - rayFrom) * t0, to = rayFrom + (rayTo - rayFrom) * t1;
  const btVector3 lo(std::min(from.x(), to.x()), std::min(from.y(), to.y()), std::min(from.z(), to.z()));
  const btVector3 hi(std::max(from.x(), to.x()), std::max(from.y(), to.y()), std::max(from.z(), to.z()));
  // The cells the segment crosses in x and z, one after the other, each with the ring
  // round it (a walker's centre lies within a cell of every point of it).
  const float dx = to.x() - from.x(), dz = to.z() - from.z();
  int x = column(from.x()), z = row(from.z());
  const int lastX = column(to.x()), lastZ = row(to.z());
  const int stepX = dx > 0 ? 1 : -1, stepZ = dz > 0 ? 1 : -1;
  const float inf = std::numeric_limits<float>::infinity();
  const float deltaX = dx != 0 ? std::fabs(cell / dx) : inf, deltaZ = dz != 0 ? std::fabs(cell / dz) : inf;
  const float edgeX = originX_ + static_cast<float>(x + (stepX > 0 ? 1 : 0)) * cell;
  const float edgeZ = originZ_ + static_cast<float>(z + (stepZ > 0 ? 1 : 0)) * cell;
  float nextX = dx != 0 ? (edgeX - from.x()) / dx : inf, nextZ = dz != 0 ? (edgeZ - from.z()) / dz : inf;
  const int steps = std::abs(lastX - x) + std::abs(lastZ - z);
  for (int i = 0; i <= steps; ++i) {
    for (int cz = std::max(z - 1, 0); cz <= std::min(z + 1, cellsZ_ - 1); ++cz)
      for (int cx = std::max(x - 1, 0); cx <= std::min(x + 1, cellsX_ - 1); ++cx) {
        const size_t c = static_cast<size_t>(cz) * static_cast<size_t>(cellsX_) + static_cast<size_t>(cx);
        for (uint32_t k = cellStart_[c], end = cellStart_[c + 1]; k < end; ++k) {
          const Slot& s = slots_[k];
          if (seen_[s.walker] == rayStamp_) continue;
          if (s.lo[0] > hi.x() || s.hi[0] < lo.x() || s.lo[1] > hi.y() || s.hi[1] < lo.y() || s.lo[2] > hi.z() ||
              s.hi[2] < lo.z())
            continue;
          seen_[s.walker] = rayStamp_;
          visit(s.object);
        }
      }
    if (nextX < nextZ) {
      nextX += deltaX;
      x += stepX;
    } else {
      nextZ += deltaZ;
      z += stepZ;
    }
  }
}

}  // namespace physics_detail
