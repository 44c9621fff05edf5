#include "platform/NavigationField.h"

#include <DetourAlloc.h>
#include <DetourCommon.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

constexpr int kLayersPerTile = 4;     // a flat field has one; room for odd geometry
constexpr float kBelowGround = 1.0f;  // vertical room of the heightfield around the ground
constexpr float kAboveGround = 1.0f;
constexpr float kMaxClimb = 0.4f;
constexpr float kMaxSlopeDeg = 45.0f;
constexpr int kQueryNodes = 2048;
// The boxes a nearest-point search tries before its whole reach: most points lie on the
// mesh or next to it, a building's centre a metre or two inside its cut.
constexpr float kNearReaches[] = {0.5f, 2.0f};
constexpr int kMaxRequestsPerBatch = 64;  // the tile cache's request buffer
constexpr int kMaxTilesPerBatch = 64;     // the tile cache's rebuild list
constexpr int kMaxPiecesPerObstacle = 1024;

// The layers are small; storing them as they are costs less than compressing them.
struct PlainCompressor : dtTileCacheCompressor {
  int maxCompressedSize(const int bufferSize) override { return bufferSize; }
  dtStatus compress(const unsigned char* buffer, const int bufferSize, unsigned char* compressed,
                    const int maxCompressedSize, int* compressedSize) override {
    if (bufferSize > maxCompressedSize) return DT_FAILURE | DT_BUFFER_TOO_SMALL;
    std::memcpy(compressed, buffer, static_cast<size_t>(bufferSize));
    *compressedSize = bufferSize;
    return DT_SUCCESS;
  }
  dtStatus decompress(const unsigned char* compressed, const int compressedSize, unsigned char* buffer,
                      const int maxBufferSize, int* bufferSize) override {
    if (compressedSize > maxBufferSize) return DT_FAILURE | DT_BUFFER_TOO_SMALL;
    std::memcpy(buffer, compressed, static_cast<size_t>(compressedSize));
    *bufferSize = compressedSize;
    return DT_SUCCESS;
  }
};

// Detour's default query filter rejects polygons without flags: every ground polygon
// gets the walk flag.
struct GroundPolygons : dtTileCacheMeshProcess {
  void process(dtNavMeshCreateParams* params, unsigned char* polyAreas, unsigned short* polyFlags) override {
    for (int i = 0; i < params->polyCount; ++i) {
      polyAreas[i] = 0;
      polyFlags[i] = NavField::kWalkFlag;
    }
  }
};

struct HeightfieldFree {
  void operator()(rcHeightfield* p) const { rcFreeHeightField(p); }
};
struct CompactFree {
  void operator()(rcCompactHeightfield* p) const { rcFreeCompactHeightfield(p); }
};
struct LayerSetFree {
  void operator()(rcHeightfieldLayerSet* p) const { rcFreeHeightfieldLayerSet(p); }
};

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("navigation: " + what); }

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

NavField::NavField(const NavFieldSettings& s)
    : alloc_(std::make_unique<dtTileCacheAlloc>()),
      compressor_(std::make_unique<PlainCompressor>()),
      meshProcess_(std::make_unique<GroundPolygons>()),
      groundY_(s.groundY),
      agentRadius_(s.agentRadius),
      agentHeight_(s.agentHeight),
      tileWorld_(static_cast<float>(s.tileCells) * s.cellSize),
      cellSize_(s.cellSize),
      maxPieces_(s.maxObstacles) {
  filter_.setIncludeFlags(kWalkFlag);
  filter_.setExcludeFlags(0);
  try {
    buildTiles(s);
  } catch (...) {
    release();
    throw;
  }
}

NavField::~NavField() { release(); }

void NavField::release() {
  dtFreeNavMeshQuery(query_);
  query_ = nullptr;
  dtFreeTileCache(cache_);
  cache_ = nullptr;
  dtFreeNavMesh(mesh_);
  mesh_ = nullptr;
}

void NavField::buildTiles(const NavFieldSettings& s) {
  const int gridW = static_cast<int>(std::ceil((s.max.x - s.min.x) / s.cellSize));
  const int gridH = static_cast<int>(std::ceil((s.max.y - s.min.y) / s.cellSize));
  const int tilesX = (gridW + s.tileCells - 1) / s.tileCells;
  const int tilesZ = (gridH + s.tileCells - 1) / s.tileCells;
  const int maxTiles = tilesX * tilesZ * kLayersPerTile;
  const int tileBits = static_cast<int>(dtIlog2(dtNextPow2(static_cast<unsigned>(maxTiles))));
  if (tileBits > 14) fail("the field has too many tiles; raise cellSize or tileCells");

  dtTileCacheParams tcp{};
  tcp.orig[0] = s.min.x;
  tcp.orig[1] = s.groundY - kBelowGround;
  tcp.orig[2] = s.min.y;
  tcp.cs = s.cellSize;
  tcp.ch = s.cellHeight;
  tcp.width = s.tileCells;
  tcp.height = s.tileCells;
  tcp.walkableHeight = s.agentHeight;
  tcp.walkableRadius = s.agentRadius;
  tcp.walkableClimb = kMaxClimb;
  tcp.maxSimplificationError = 1.3f;
  tcp.maxTiles = maxTiles;
  tcp.maxObstacles = s.maxObstacles;
  cache_ = dtAllocTileCache();
  if (!cache_ || dtStatusFailed(cache_->init(&tcp, alloc_.get(), compressor_.get(), meshProcess_.get())))
    fail("tile cache init");

  dtNavMeshParams mp{};
  mp.orig[0] = tcp.orig[0];
  mp.orig[1] = tcp.orig[1];
  mp.orig[2] = tcp.orig[2];
  mp.tileWidth = tileWorld_;
  mp.tileHeight = tileWorld_;
  mp.maxTiles = maxTiles;
  mp.maxPolys = 1 << (22 - tileBits);  // 32-bit poly refs: tile and poly bits share 22
  mesh_ = dtAllocNavMesh();
  if (!mesh_ || dtStatusFailed(mesh_->init(&mp))) fail("nav mesh init");

  query_ = dtAllocNavMeshQuery();
  if (!query_ || dtStatusFailed(query_->init(mesh_, kQueryNodes))) fail("query init");

  sideTable_.resize(256);
  tilesX_ = tilesX;
  tilesZ_ = tilesZ;
  tileVersions_.assign(static_cast<size_t>(tilesX) * static_cast<size_t>(tilesZ), 0);
  dirty_.assign(tileVersions_.size(), 0);
  for (int tz = 0; tz < tilesZ; ++tz)
    for (int tx = 0; tx < tilesX; ++tx) rasterizeTile(s, tx, tz);
  for (int tz = 0; tz < tilesZ; ++tz)
    for (int tx = 0; tx < tilesX; ++tx)
      if (dtStatusFailed(cache_->buildNavMeshTilesAt(tx, tz, mesh_))) fail("tile build");
}

// Rasterizes the ground under one tile (plus a border, so that erosion near the tile's
// edges sees its neighbours) and stores its walkable layers in the tile cache.
void NavField::rasterizeTile(const NavFieldSettings& s, int tx, int tz) {
  rcConfig cfg{};
  cfg.cs = s.cellSize;
  cfg.ch = s.cellHeight;
  cfg.walkableSlopeAngle = kMaxSlopeDeg;
  cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / cfg.ch));
  cfg.walkableClimb = static_cast<int>(std::floor(kMaxClimb / cfg.ch));
  cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / cfg.cs));
  cfg.tileSize = s.tileCells;
  cfg.borderSize = cfg.walkableRadius + 3;
  cfg.width = cfg.tileSize + cfg.borderSize * 2;
  cfg.height = cfg.tileSize + cfg.borderSize * 2;
  cfg.bmin[0] = s.min.x + static_cast<float>(tx) * tileWorld_ - static_cast<float>(cfg.borderSize) * cfg.cs;
  cfg.bmin[1] = s.groundY - kBelowGround;
  cfg.bmin[2] = s.min.y + static_cast<float>(tz) * tileWorld_ - static_cast<float>(cfg.borderSize) * cfg.cs;
  cfg.bmax[0] = cfg.bmin[0] + static_cast<float>(cfg.width) * cfg.cs;
  cfg.bmax[1] = s.groundY + kAboveGround;
  cfg.bmax[2] = cfg.bmin[2] + static_cast<float>(cfg.height) * cfg.cs;

  // The ground: two triangles over the whole field, facing up.
  const float g = s.groundY;
  const float verts[] = {s.min.x, g, s.min.y, s.min.x, g, s.max.y, s.max.x, g, s.max.y, s.max.x, g, s.min.y};
  const int tris[] = {0, 1, 2, 0, 2, 3};
  unsigned char areas[2] = {0, 0};

  rcContext ctx(false);
  std::unique_ptr<rcHeightfield, HeightfieldFree> solid(rcAllocHeightfield());
  if (!solid || !rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
    fail("heightfield");
  rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts, 4, tris, 2, areas);
  if (!rcRasterizeTriangles(&ctx, verts, 4, tris, areas, 2, *solid, cfg.walkableClimb)) fail("rasterize");

  std::unique_ptr<rcCompactHeightfield, CompactFree> chf(rcAllocCompactHeightfield());
  if (!chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf))
    fail("compact heightfield");
  if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf)) fail("erode");

  std::unique_ptr<rcHeightfieldLayerSet, LayerSetFree> layers(rcAllocHeightfieldLayerSet());
  if (!layers || !rcBuildHeightfieldLayers(&ctx, *chf, cfg.borderSize, cfg.walkableHeight, *layers)) fail("layers");

  for (int i = 0; i < std::min(layers->nlayers, kLayersPerTile); ++i) {
    const rcHeightfieldLayer& layer = layers->layers[i];
    dtTileCacheLayerHeader header{};
    header.magic = DT_TILECACHE_MAGIC;
    header.version = DT_TILECACHE_VERSION;
    header.tx = tx;
    header.ty = tz;
    header.tlayer = i;
    dtVcopy(header.bmin, layer.bmin);
    dtVcopy(header.bmax, layer.bmax);
    header.width = static_cast<unsigned char>(layer.width);
    header.height = static_cast<unsigned char>(layer.height);
    header.minx = static_cast<unsigned char>(layer.minx);
    header.maxx = static_cast<unsigned char>(layer.maxx);
    header.miny = static_cast<unsigned char>(layer.miny);
    header.maxy = static_cast<unsigned char>(layer.maxy);
    header.hmin = static_cast<unsigned short>(layer.hmin);
    header.hmax = static_cast<unsigned short>(layer.hmax);
    unsigned char* data = nullptr;
    int size = 0;
    if (dtStatusFailed(
            dtBuildTileCacheLayer(compressor_.get(), &header, layer.heights, layer.areas, layer.cons, &data, &size)))
      fail("tile layer");
    if (dtStatusFailed(cache_->addTile(data, size, DT_COMPRESSEDTILE_FREE_DATA, nullptr))) {
      dtFree(data);
      fail("tile cache add");
    }
  }
}

bool NavField::nearest(Vec3 p, float reach, dtPolyRef* ref, Vec3* out) const {
  if (!finite(p) || !(reach >= 0)) return false;
  const float center[3] = {p.x, groundY_, p.z};
  float hit[3];
  dtPolyRef found = 0;
  // Smaller boxes first. A polygon a box misses is farther than the box's half width from
  // p, so a hit within that is the nearest of the whole reach; it is the very polygon the
  // whole reach would give, ties included, since a smaller box visits a subset of the
  // polygons in the same order.
  bool nearHit = false;
  for (const float near : kNearReaches) {
    if (!(near < reach)) break;
    const float nearExtents[3] = {near, agentHeight_ * 2, near};
    found = 0;
    nearHit = dtStatusSucceed(query_->findNearestPoly(center, nearExtents, &filter_, &found, hit)) && found &&
              dtVdistSqr(hit, center) <= near * near;
    if (nearHit) break;
  }
  if (!nearHit) {
    const float extents[3] = {reach, agentHeight_ * 2, reach};
    found = 0;
    if (dtStatusFailed(query_->findNearestPoly(center, extents, &filter_, &found, hit)) || !found) return false;
  }
  const float dx = hit[0] - p.x, dz = hit[2] - p.z;
  if (dx * dx + dz * dz > reach * reach) return false;
  if (ref) *ref = found;
  if (out) *out = {hit[0], groundY_, hit[2]};
  return true;
}

bool NavField::nearestFacing(Vec3 p, Vec3 from, float reach, dtPolyRef* ref, Vec3* out, NavSnap* snap, bool* fromFree,
                             bool bySide) const {
  dtPolyRef found = 0;
  Vec3 hit;
  SideEntry* entry = bySide ? findSide(p, reach) : nullptr;
  if (entry && !holds(entry->base, p, reach)) entry = nullptr;
  if (snap && holds(*snap, p, reach)) {
    if (!snap->found) return false;
    found = static_cast<dtPolyRef>(snap->ref);
    hit = snap->hit;
  } else if (entry) {
    found = static_cast<dtPolyRef>(entry->base.ref);
    hit = entry->base.hit;
    if (snap) *snap = entry->base;
  } else {
    const bool any = nearest(p, reach, &found, &hit);
    if (snap) *snap = {p.x, p.z, reach, version_, any, static_cast<uint64_t>(found), hit};
    if (!any) return false;
  }
  const Vec3 off{hit.x - p.x, 0, hit.z - p.z};
  const Vec3 toFrom{from.x - p.x, 0, from.z - p.z};
  const float offDist = off.magnitude(), fromDist = toFrom.magnitude();
  if (fromFree) *fromFree = !(offDist > 0.05f);
  if (!(offDist > 0.05f && fromDist > 1e-3f && std::isfinite(fromDist))) {
    if (ref) *ref = found;
    if (out) *out = hit;
    return true;
  }
  if (bySide && fromDist >= offDist * 0.9f) {
    // Only off-mesh points take a place: walking targets would fill the table.
    if (!entry) {
      entry = &claimSide(p, reach);
      entry->base = {p.x, p.z, reach, version_, true, static_cast<uint64_t>(found), hit};
    }
    const float turns = std::atan2(toFrom.z, toFrom.x) * (static_cast<float>(kSides) / (2 * kPi));
    const int i = (static_cast<int>(std::lround(turns)) % kSides + kSides) % kSides;
    SidePoint& side = entry->sides[i];
    const float angle = static_cast<float>(i) * (2 * kPi / static_cast<float>(kSides));
    const Vec3 probe = p + Vec3{std::cos(angle), 0, std::sin(angle)} * (offDist * 0.9f);
    bool valid = side.version != 0 && side.version >= entry->base.version;
    if (valid && side.version != version_) {
      const TileSpan span = spanAround(probe, reach);
      for (int z = span.z0; z <= span.z1 && valid; ++z)
        for (int x = span.x0; x <= span.x1 && valid; ++x)
          valid = tileVersions_[static_cast<size_t>(x + z * tilesX_)] <= side.version;
    }
    if (!valid) {
      side.version = version_;
      side.found = probeSide(p, probe, offDist, reach, &side.ref, &side.hit);
    }
    if (side.found) {
      found = side.ref;
      hit = side.hit;
    }
  } else {
    // Probe from just inside the near side: its nearest mesh point faces `from`.
    const Vec3 probe = p + toFrom * (std::min(offDist * 0.9f, fromDist) / fromDist);
    dtPolyRef probeRef = 0;
    Vec3 probeHit;
    if (probeSide(p, probe, offDist, reach, &probeRef, &probeHit)) {
      found = probeRef;
      hit = probeHit;
    }
  }
  if (ref) *ref = found;
  if (out) *out = hit;
  return true;
}

// The probe's nearest mesh point, when it lies on the side of p's own (not round a corner
// or across a gap).
bool NavField::probeSide(Vec3 p, Vec3 probe, float offDist, float reach, dtPolyRef* ref, Vec3* out) const {
  return nearest(probe, reach, ref, out) && Vec3(out->x - p.x, 0, out->z - p.z).magnitude() <= offDist * 1.5f;
}

size_t NavField::sideSlot(Vec3 p, float reach) const {
  const size_t mask = sideTable_.size() - 1;
  uint32_t bx = 0, bz = 0;
  std::memcpy(&bx, &p.x, sizeof bx);
  std::memcpy(&bz, &p.z, sizeof bz);
  size_t i = ((static_cast<size_t>(bx) * 0x9E3779B1u) ^ (static_cast<size_t>(bz) * 0x85EBCA77u)) & mask;
  for (;; i = (i + 1) & mask) {
    const SideEntry& e = sideTable_[i];
    if (e.base.version == 0 || (e.base.x == p.x && e.base.z == p.z && e.base.reach == reach)) return i;
  }
}

NavField::SideEntry* NavField::findSide(Vec3 p, float reach) const {
  SideEntry& e = sideTable_[sideSlot(p, reach)];
  return e.base.version != 0 ? &e : nullptr;
}

// A fresh place for p; its sides are not worked out yet.
NavField::SideEntry& NavField::claimSide(Vec3 p, float reach) const {
  size_t i = sideSlot(p, reach);
  if (sideTable_[i].base.version == 0) {
    if ((sideCount_ + 1) * 4 > sideTable_.size() * 3) {
      for (SideEntry& e : sideTable_) e.base.version = 0;
      sideCount_ = 0;
      i = sideSlot(p, reach);
    }
    ++sideCount_;
  }
  SideEntry& e = sideTable_[i];
  for (SidePoint& side : e.sides) side.version = 0;
  return e;
}

// nearest() reads p's ground position only, and only the tiles its largest box touches.
bool NavField::holds(const NavSnap& snap, Vec3 p, float reach) const {
  if (snap.version == 0 || !(snap.x == p.x && snap.z == p.z && snap.reach == reach)) return false;
  if (snap.version == version_) return true;
  const TileSpan span = spanAround(p, reach);
  for (int z = span.z0; z <= span.z1; ++z)
    for (int x = span.x0; x <= span.x1; ++x)
      if (tileVersions_[static_cast<size_t>(x + z * tilesX_)] > snap.version) return false;
  return true;
}

// The tiles a search box round p reaches, found as Detour's query finds them, clamped
// to the field (there are no others).
NavField::TileSpan NavField::spanAround(Vec3 p, float reach) const {
  const float center[3] = {p.x, groundY_, p.z};
  const float extents[3] = {reach, agentHeight_ * 2, reach};
  float bmin[3], bmax[3];
  dtVsub(bmin, center, extents);
  dtVadd(bmax, center, extents);
  TileSpan span;
  mesh_->calcTileLoc(bmin, &span.x0, &span.z0);
  mesh_->calcTileLoc(bmax, &span.x1, &span.z1);
  span.x0 = std::max(span.x0, 0);
  span.z0 = std::max(span.z0, 0);
  span.x1 = std::min(span.x1, tilesX_ - 1);
  span.z1 = std::min(span.z1, tilesZ_ - 1);
  return span;
}

// ---------------------------------------------------------------- obstacles

// Splits a box (widened by the agent radius) into pieces that each touch at most four
// tiles, since the tile cache remembers at most eight tiles per obstacle.
void NavField::cutPieces(Vec3 center, Vec3 half, float yRotationDeg, std::vector<Piece>* out) const {
  float hx = std::fabs(half.x) + agentRadius_;
  float hz = std::fabs(half.z) + agentRadius_;
  const float bottom = center.y - std::fabs(half.y), top = center.y + std::fabs(half.y);
  // A box buried under the ground or floating above the agents' heads leaves the ground free.
  if (top < groundY_ - 0.01f || bottom > groundY_ + agentHeight_) return;
  const float low = groundY_ - kBelowGround, high = std::max(top, groundY_ + kAboveGround);

  float deg = std::fmod(yRotationDeg, 360.0f);
  if (deg < 0) deg += 360.0f;
  const float quarters = std::round(deg / 90.0f);
  const bool aligned = std::fabs(deg - quarters * 90.0f) < 0.01f;
  if (aligned && static_cast<int>(quarters) % 2 == 1) std::swap(hx, hz);
  const float theta = aligned ? 0.0f : deg * kDeg2Rad;

  // A turned piece's bounds are a square of side 2 * 1.41 * its larger half extent.
  const float limit = (aligned ? tileWorld_ / 2.0f : tileWorld_ / 2.82f) * 0.95f;
  const int nx = std::max(1, static_cast<int>(std::ceil(hx / limit)));
  const int nz = std::max(1, static_cast<int>(std::ceil(hz / limit)));
  if (nx * nz > kMaxPiecesPerObstacle) return;
  const float px = hx / static_cast<float>(nx), pz = hz / static_cast<float>(nz);
  const float c = std::cos(theta), s = std::sin(theta);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < nz; ++j) {
      // Local offset of the piece, turned as the engine turns about y (z towards x).
      const float lx = -hx + px * static_cast<float>(2 * i + 1);
      const float lz = -hz + pz * static_cast<float>(2 * j + 1);
      Piece p;
      p.center = {center.x + c * lx + s * lz, (low + high) / 2, center.z - s * lx + c * lz};
      p.half = {px, (high - low) / 2, pz};
      p.yRadians = theta;
      p.oriented = !aligned;
      p.touched = touchedTiles(p);
      p.span = spanOf(p);
      if (p.touched > 0) out->push_back(p);
    }
}

int NavField::touchedTiles(const Piece& p) const {
  const float r = p.oriented ? 1.41f * std::max(p.half.x, p.half.z) : 0;
  const float hx = p.oriented ? r : p.half.x, hz = p.oriented ? r : p.half.z;
  const float bmin[3] = {p.center.x - hx, p.center.y - p.half.y, p.center.z - hz};
  const float bmax[3] = {p.center.x + hx, p.center.y + p.half.y, p.center.z + hz};
  dtCompressedTileRef tiles[DT_MAX_TOUCHED_TILES];
  int n = 0;
  cache_->queryTiles(bmin, bmax, tiles, &n, DT_MAX_TOUCHED_TILES);
  return n;
}

// The tile cache rebuilds the tiles whose bounds meet the obstacle's; every one of them
// lies within the tiles under the piece's own bounds (never smaller than what the tile
// cache is handed), with a cell to spare.
NavField::TileSpan NavField::spanOf(const Piece& p) const {
  const float r = p.oriented ? 1.41f * std::max(p.half.x, p.half.z) : 0;
  const float hx = (p.oriented ? r : p.half.x) + cellSize_, hz = (p.oriented ? r : p.half.z) + cellSize_;
  TileSpan span = spanAround({p.center.x - hx, groundY_, p.center.z - hz}, 0);
  const TileSpan high = spanAround({p.center.x + hx, groundY_, p.center.z + hz}, 0);
  span.x1 = high.x1;
  span.z1 = high.z1;
  return span;
}

void NavField::markDirty(const TileSpan& span) {
  for (int z = span.z0; z <= span.z1; ++z)
    for (int x = span.x0; x <= span.x1; ++x) {
      const int i = x + z * tilesX_;
      if (dirty_[static_cast<size_t>(i)]) continue;
      dirty_[static_cast<size_t>(i)] = 1;
      dirtyList_.push_back(i);
    }
}

// After a tile-cache step: every tile it may have rebuilt carries the new version.
void NavField::stampDirty() {
  for (const int i : dirtyList_) tileVersions_[static_cast<size_t>(i)] = version_;
  if (!cacheIdle_) return;
  for (const int i : dirtyList_) dirty_[static_cast<size_t>(i)] = 0;
  dirtyList_.clear();
}

NavObstacleId NavField::addBox(Vec3 center, Vec3 halfExtents, float yRotationDeg) {
  if (!finite(center) || !finite(halfExtents) || !std::isfinite(yRotationDeg)) return 0;
  Obstacle ob;
  cutPieces(center, halfExtents, yRotationDeg, &ob.pieces);
  const int n = static_cast<int>(ob.pieces.size());
  if (piecesHeld_ + n > maxPieces_) return 0;
  NavObstacleId id = 0;
  while (id == 0 || obstacles_.count(id)) id = nextId_++;
  piecesHeld_ += n;
  for (size_t i = 0; i < ob.pieces.size(); ++i) queue_.push_back({true, id, i, 0, 0, {}});
  obstacles_.emplace(id, std::move(ob));
  return id;
}

bool NavField::remove(NavObstacleId id) {
  auto it = obstacles_.find(id);
  if (it == obstacles_.end()) return false;
  for (const Piece& p : it->second.pieces) {
    if (p.pending) --piecesHeld_;  // its add is still queued and will be skipped
    else if (p.ref) queue_.push_back({false, 0, 0, p.ref, p.touched, p.span});
  }
  obstacles_.erase(it);
  return true;
}

// The tile cache marks the cells a box touches with a bias of half a cell (towards +x and
// +z for turned boxes, one extra cell at the far edge for straight ones). The box handed
// over is adjusted so that exactly the cells whose centres lie inside the piece are cut.
dtStatus NavField::submitAdd(Piece& p) {
  const float half = cellSize_ * 0.5f;
  if (p.oriented) {
    const float c[3] = {p.center.x - half, p.center.y, p.center.z - half};
    const float h[3] = {std::max(0.0f, p.half.x - half), p.half.y, std::max(0.0f, p.half.z - half)};
    return cache_->addBoxObstacle(c, h, p.yRadians, &p.ref);
  }
  const float nudge = cellSize_ * 1e-3f;
  const float bmin[3] = {p.center.x - p.half.x + half - nudge, p.center.y - p.half.y,
                         p.center.z - p.half.z + half - nudge};
  const float bmax[3] = {p.center.x + p.half.x - half, p.center.y + p.half.y, p.center.z + p.half.z - half};
  return cache_->addBoxObstacle(bmin, bmax, &p.ref);
}

// Requests go to the tile cache in batches it can take whole: it processes all queued
// requests at once and silently drops tiles beyond its rebuild list.
void NavField::submitRequests() {
  int requests = 0, tiles = 0;
  while (!queue_.empty()) {
    const Request r = queue_.front();
    if (r.add) {
      auto it = obstacles_.find(r.owner);
      if (it == obstacles_.end()) {
        queue_.pop_front();
        continue;
      }
      Piece& p = it->second.pieces[r.piece];
      if (requests + 1 > kMaxRequestsPerBatch || tiles + p.touched > kMaxTilesPerBatch) break;
      const dtStatus st = submitAdd(p);
      p.pending = false;
      if (dtStatusFailed(st)) {
        p.ref = 0;
        --piecesHeld_;
      } else {
        ++requests;
        tiles += p.touched;
        markDirty(p.span);
      }
    } else {
      if (requests + 1 > kMaxRequestsPerBatch || tiles + r.touched > kMaxTilesPerBatch) break;
      if (dtStatusSucceed(cache_->removeObstacle(r.ref))) {
        ++requests;
        tiles += r.touched;
        ++removalsInFlight_;
        markDirty(r.span);
      } else {
        --piecesHeld_;
      }
    }
    queue_.pop_front();
  }
  if (requests > 0) cacheIdle_ = false;
}

// A removed obstacle's slot returns to the pool once its tiles are rebuilt.
void NavField::settleRemovals() {
  piecesHeld_ -= removalsInFlight_;
  removalsInFlight_ = 0;
}

void NavField::update(int maxRebuilds) {
  for (int i = 0; i < maxRebuilds; ++i) {
    if (cacheIdle_) {
      settleRemovals();
      if (queue_.empty()) return;
      submitRequests();
      if (cacheIdle_) continue;
    }
    bool done = false;
    cache_->update(0, mesh_, &done);
    ++version_;
    cacheIdle_ = done;
    stampDirty();
  }
  if (cacheIdle_) settleRemovals();
}
