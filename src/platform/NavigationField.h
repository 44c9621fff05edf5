#pragma once
// The navigation mesh of the field and its obstacles: Recast builds one compressed
// layer per tile at start, Detour's tile cache turns them into mesh tiles and re-cuts
// the tiles an obstacle touches. Used by NavMeshSystem only.

#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <DetourTileCache.h>
#include <DetourTileCacheBuilder.h>

#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/Navigation.h"

class NavField {
 public:
  static constexpr unsigned short kWalkFlag = 1;

  // Throws std::runtime_error when a library step fails.
  explicit NavField(const NavFieldSettings& settings);
  ~NavField();
  NavField(const NavField&) = delete;
  NavField& operator=(const NavField&) = delete;

  dtNavMesh* mesh() { return mesh_; }
  const dtNavMesh* mesh() const { return mesh_; }
  // Searches over the mesh (paths, rays, moves along it), for the system's own steering.
  const dtNavMeshQuery& query() const { return *query_; }
  const dtQueryFilter& filter() const { return filter_; }

  // The mesh point nearest to p within `reach` horizontally.
  bool nearest(Vec3 p, float reach, dtPolyRef* ref, Vec3* out) const;
  // As nearest(), but for a point off the mesh (inside an obstacle) it prefers the side
  // facing `from`, so that an agent is not sent round a building to its far side.
  // With a snap, the first search's answer is remembered there and reused while p,
  // reach and the mesh stay as they were; `fromFree` tells whether the answer did not
  // depend on `from` (p lies on the mesh or next to it).
  // bySide (large crowds): `from` counts only by which of kSides directions from p it
  // lies nearest to, so that every agent coming from about the same way shares one
  // answer, kept for the field's off-mesh points until a tile it read is rebuilt.
  bool nearestFacing(Vec3 p, Vec3 from, float reach, dtPolyRef* ref, Vec3* out, NavSnap* snap = nullptr,
                     bool* fromFree = nullptr, bool bySide = false) const;
  static constexpr int kSides = 16;
  // The snap still answers nearest(p, reach): it was worked out for them, and no tile
  // its search could read has been rebuilt since.
  bool holds(const NavSnap& snap, Vec3 p, float reach) const;
  // Counts the changes to the mesh (tile rebuilds); never 0.
  uint32_t version() const { return version_; }

  NavObstacleId addBox(Vec3 center, Vec3 halfExtents, float yRotationDeg);
  bool remove(NavObstacleId id);
  // Hands queued requests to the tile cache and rebuilds at most maxRebuilds tiles.
  void update(int maxRebuilds);
  bool upToDate() const { return cacheIdle_ && queue_.empty(); }
  size_t obstacleCount() const { return obstacles_.size(); }

 private:
  // A part of an obstacle small enough for the tile cache (it touches at most 4 tiles).
  // Mesh tiles by their grid coordinates, both ends included.
  struct TileSpan {
    int x0 = 0, z0 = 0, x1 = -1, z1 = -1;
  };
  struct Piece {
    Vec3 center, half;  // half extents already widened by the agent radius
    float yRadians = 0;
    bool oriented = false;
    int touched = 0;      // tiles it overlaps
    TileSpan span;        // the mesh tiles its cut may rebuild
    bool pending = true;  // its add request has not reached the tile cache yet
    dtObstacleRef ref = 0;
  };
  struct Obstacle {
    std::vector<Piece> pieces;
  };
  struct Request {
    bool add;
    NavObstacleId owner;  // for an add
    size_t piece;         // for an add
    dtObstacleRef ref;    // for a remove
    int touched;          // for a remove
    TileSpan span;        // for a remove
  };

  void release();
  void buildTiles(const NavFieldSettings& s);
  void rasterizeTile(const NavFieldSettings& s, int tx, int ty);
  void cutPieces(Vec3 center, Vec3 half, float yRotationDeg, std::vector<Piece>* out) const;
  int touchedTiles(const Piece& p) const;
  TileSpan spanOf(const Piece& p) const;
  TileSpan spanAround(Vec3 p, float reach) const;
  struct SidePoint {
    uint32_t version = 0;  // 0: not worked out
    bool found = false;
    dtPolyRef ref = 0;
    Vec3 hit;
  };
  // An off-mesh point (a building's centre): its nearest mesh point and its side points.
  struct SideEntry {
    NavSnap base;
    SidePoint sides[kSides];
  };
  size_t sideSlot(Vec3 p, float reach) const;
  SideEntry* findSide(Vec3 p, float reach) const;
  SideEntry& claimSide(Vec3 p, float reach) const;
  bool probeSide(Vec3 p, Vec3 probe, float offDist, float reach, dtPolyRef* ref, Vec3* out) const;
  void markDirty(const TileSpan& span);
  void stampDirty();
  dtStatus submitAdd(Piece& p);
  void submitRequests();
  void settleRemovals();

  dtNavMesh* mesh_ = nullptr;
  dtTileCache* cache_ = nullptr;
  dtNavMeshQuery* query_ = nullptr;
  dtQueryFilter filter_;
  std::unique_ptr<dtTileCacheAlloc> alloc_;
  std::unique_ptr<dtTileCacheCompressor> compressor_;
  std::unique_ptr<dtTileCacheMeshProcess> meshProcess_;

  float groundY_ = 0, agentRadius_ = 0, agentHeight_ = 0, tileWorld_ = 0, cellSize_ = 0;
  int maxPieces_ = 0;
  int piecesHeld_ = 0;        // tile-cache obstacle slots in use or about to be
  int removalsInFlight_ = 0;  // slots freed once the tile cache is idle again
  bool cacheIdle_ = true;
  std::unordered_map<NavObstacleId, Obstacle> obstacles_;
  std::deque<Request> queue_;
  NavObstacleId nextId_ = 1;
  uint32_t version_ = 1;
  // By tile (x + z * tilesX_): the version at which the tile was last rebuilt, and the
  // tiles the requests in the tile cache's hands may rebuild.
  int tilesX_ = 0, tilesZ_ = 0;
  std::vector<uint32_t> tileVersions_;
  std::vector<unsigned char> dirty_;
  std::vector<int> dirtyList_;
  // Open addressing over the points' bits; emptied when three quarters full (its answers
  // do not depend on what it held).
  mutable std::vector<SideEntry> sideTable_;
  mutable size_t sideCount_ = 0;
};
