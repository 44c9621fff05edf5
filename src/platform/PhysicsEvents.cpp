// The step: substeps, the layer trees that query triggers walk, exact trigger overlaps,
// contacts, and the enter/exit/contact events in a fixed order.
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include "platform/PhysicsInternal.h"

namespace {

// ---- exact distances between two collider shapes, for trigger overlaps

// Negative values are penetration depths (for box pairs, the least separating-axis overlap).

btScalar segmentPointDistance(const btVector3& a, const btVector3& b, const btVector3& p) {
  btVector3 ab = b - a;
  btScalar len = ab.length2();
  btScalar t = len > 0 ? btClamped((p - a).dot(ab) / len, btScalar(0), btScalar(1)) : btScalar(0);
  return (a + ab * t - p).length();
}

// Closest distance between segments p1-q1 and p2-q2.
btScalar segmentSegmentDistance(const btVector3& p1, const btVector3& q1, const btVector3& p2, const btVector3& q2) {
  btVector3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
  btScalar a = d1.length2(), e = d2.length2(), f = d2.dot(r);
  btScalar s = 0, t = 0;
  const btScalar eps = btScalar(1e-12);
  if (a <= eps && e <= eps) return r.length();
  if (a <= eps) {
    t = btClamped(f / e, btScalar(0), btScalar(1));
  } else {
    btScalar c = d1.dot(r);
    if (e <= eps) {
      s = btClamped(-c / a, btScalar(0), btScalar(1));
    } else {
      btScalar b = d1.dot(d2), denom = a * e - b * b;
      s = denom > eps ? btClamped((b * f - c * e) / denom, btScalar(0), btScalar(1)) : btScalar(0);
      t = (b * s + f) / e;
      if (t < 0) {
        t = 0;
        s = btClamped(-c / a, btScalar(0), btScalar(1));
      } else if (t > 1) {
        t = 1;
        s = btClamped((b - c) / a, btScalar(0), btScalar(1));
      }
    }
  }
  return ((p1 + d1 * s) - (p2 + d2 * t)).length();
}

void capsuleSegment(const ColliderEntry& e, const btTransform& t, btVector3& a, btVector3& b) {
  btVector3 axis = t.getBasis().getColumn(e.capsuleAxis) * e.dims.y;
  a = t.getOrigin() - axis;
  b = t.getOrigin() + axis;
}

btScalar sphereBoxDistance(const btVector3& c, btScalar r, const btTransform& box, const btVector3& half) {
  btVector3 p = box.invXform(c);
  btVector3 d(std::fabs(p.x()) - half.x(), std::fabs(p.y()) - half.y(), std::fabs(p.z()) - half.z());
  if (d.x() <= 0 && d.y() <= 0 && d.z() <= 0) return std::max(d.x(), std::max(d.y(), d.z())) - r;
  return btVector3(std::max(d.x(), btScalar(0)), std::max(d.y(), btScalar(0)), std::max(d.z(), btScalar(0))).length() -
         r;
}

btScalar boxBoxSeparation(const btTransform& ta, const btVector3& ha, const btTransform& tb, const btVector3& hb) {
  btVector3 a[3], b[3];
  for (int i = 0; i < 3; ++i) {
    a[i] = ta.getBasis().getColumn(i);
    b[i] = tb.getBasis().getColumn(i);
  }
  btVector3 between = tb.getOrigin() - ta.getOrigin();
  btScalar best = -BT_LARGE_FLOAT;
  auto test = [&](btVector3 axis) {
    btScalar len = axis.length();
    if (len < btScalar(1e-6)) return;
    axis /= len;
    btScalar ra = 0, rb = 0;
    for (int i = 0; i < 3; ++i) {
      ra += ha[i] * std::fabs(a[i].dot(axis));
      rb += hb[i] * std::fabs(b[i].dot(axis));
    }
    best = std::max(best, std::fabs(between.dot(axis)) - ra - rb);
  };
  for (int i = 0; i < 3; ++i) {
    test(a[i]);
    test(b[i]);
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) test(a[i].cross(b[j]));
  return best;
}

btScalar gjkDistance(const ColliderEntry& a, const btTransform& ta, const ColliderEntry& b, const btTransform& tb) {
  btVoronoiSimplexSolver simplex;
  btGjkEpaPenetrationDepthSolver epa;
  btGjkPairDetector gjk(a.shape.get(), b.shape.get(), &simplex, &epa);
  btDiscreteCollisionDetectorInterface::ClosestPointInput in;
  in.m_transformA = ta;
  in.m_transformB = tb;
  btPointCollector out;
  gjk.getClosestPoints(in, out, nullptr);
  return out.m_hasResult ? out.m_distance : BT_LARGE_FLOAT;
}

btScalar shapeDistance(const ColliderEntry& a, const btTransform& ta, const ColliderEntry& b, const btTransform& tb) {
  using S = Collider::Shape;
  if (b.kind == S::Sphere && a.kind != S::Sphere) return shapeDistance(b, tb, a, ta);
  if (b.kind == S::Capsule && a.kind == S::Box) return shapeDistance(b, tb, a, ta);
  btVector3 pa, qa, pb, qb;
  switch (a.kind) {
    case S::Sphere:
      switch (b.kind) {
        case S::Sphere: return ta.getOrigin().distance(tb.getOrigin()) - a.dims.x - b.dims.x;
        case S::Box: return sphereBoxDistance(ta.getOrigin(), a.dims.x, tb, bt(b.dims));
        case S::Capsule:
          capsuleSegment(b, tb, pb, qb);
          return segmentPointDistance(pb, qb, ta.getOrigin()) - a.dims.x - b.dims.x;
      }
      break;
    case S::Capsule:
      if (b.kind == S::Capsule) {
        capsuleSegment(a, ta, pa, qa);
        capsuleSegment(b, tb, pb, qb);
        return segmentSegmentDistance(pa, qa, pb, qb) - a.dims.x - b.dims.x;
      }
      return gjkDistance(a, ta, b, tb);  // capsule against box
    case S::Box: return boxBoxSeparation(ta, bt(a.dims), tb, bt(b.dims));
  }
  return BT_LARGE_FLOAT;
}

}  // namespace

// ---- the walker grid

void WalkerGrid::set(BodyEntry* b, const btVector3& lo, const btVector3& hi) {
  if (b->walker < 0) {
    b->walker = static_cast<int>(walkers_.size());
    walkers_.push_back({});
  }
  Walker& w = walkers_[static_cast<size_t>(b->walker)];
  const btVector3 pad(kMargin, kMargin, kMargin);
  const btTransform& pose = b->body->getWorldTransform();
  const btVector3& origin = pose.getOrigin();
  w.relLo = lo - pad - origin;
  w.relHi = hi + pad - origin;
  w.upright = upright(pose);
  if (w.upright) {
    // Bounds that hold whatever the turn about the vertical through the origin: a unit
    // turns every frame, and then needs no new bounds from its shape.
    const btScalar x = std::max(-w.relLo.x(), w.relHi.x()), z = std::max(-w.relLo.z(), w.relHi.z());
    const btScalar reach = std::sqrt(x * x + z * z);
    w.relLo.setX(-reach);
    w.relLo.setZ(-reach);
    w.relHi.setX(reach);
    w.relHi.setZ(reach);
  }
  w.lo = origin + w.relLo;
  w.hi = origin + w.relHi;
  w.body = b;
  w.object = b->body.get();
  dirty_ = true;
}

// A move without a turn, or a turn about the vertical of an upright body: the bounds go
// with the body's origin (never summed up, so that rounding does not creep).
void WalkerGrid::shift(BodyEntry* b) {
  Walker& w = walkers_[static_cast<size_t>(b->walker)];
  const btVector3 lo = b->body->getWorldTransform().getOrigin() + w.relLo;
  if (lo == w.lo) return;  // turned on the spot
  w.lo = lo;
  w.hi = b->body->getWorldTransform().getOrigin() + w.relHi;
  dirty_ = true;
}

bool WalkerGrid::keeps(const BodyEntry* b) const {
  return walkers_[static_cast<size_t>(b->walker)].upright && upright(b->body->getWorldTransform());
}

void WalkerGrid::remove(BodyEntry* b) {
  if (b->walker < 0) return;
  const auto i = static_cast<size_t>(b->walker);
  if (i + 1 != walkers_.size()) {
    walkers_[i] = walkers_.back();
    walkers_[i].body->walker = static_cast<int>(i);
  }
  walkers_.pop_back();
  b->walker = -1;
  dirty_ = true;
}

void WalkerGrid::bounds(btVector3& lo, btVector3& hi) {
  build();
  lo = lo_;
  hi = hi_;
}

void WalkerGrid::build() {
  if (!dirty_ || walkers_.empty()) return;
  dirty_ = false;
  lo_ = walkers_[0].lo;
  hi_ = walkers_[0].hi;
  float halfX = 0, halfZ = 0;
  for (const Walker& w : walkers_) {
    lo_.setMin(w.lo);
    hi_.setMax(w.hi);
    halfX = std::max(halfX, (w.hi.x() - w.lo.x()) * 0.5f);
    halfZ = std::max(halfZ, (w.hi.z() - w.lo.z()) * 0.5f);
  }
  reachX_ = halfX;
  reachZ_ = halfZ;
  const float spanX = hi_.x() - lo_.x(), spanZ = hi_.z() - lo_.z();
  // About one cell per walker, never narrower than a walker is wide (a walker's centre
  // then lies within one cell of every point of it) nor more than kMaxCells a side.
  float cell = std::max(kMaxWidth * 0.5f, std::sqrt(spanX * spanZ / static_cast<float>(walkers_.size())));
  cell = std::max({cell, spanX / (kMaxCells - 2), spanZ / (kMaxCells - 2)});
  inverseCell_ = 1.0f / cell;
  originX_ = lo_.x();
  originZ_ = lo_.z();
  cellsX_ = std::clamp(column(hi_.x()) + 1, 1, kMaxCells);
  cellsZ_ = std::clamp(row(hi_.z()) + 1, 1, kMaxCells);
  const size_t cells = static_cast<size_t>(cellsX_) * static_cast<size_t>(cellsZ_);
  cellStart_.assign(cells + 1, 0);
  cellOf_.resize(walkers_.size());
  for (size_t i = 0; i < walkers_.size(); ++i) {
    const Walker& w = walkers_[i];
    // Centres lie at or past the origin: the cast is the floor.
    const int x = std::clamp(column((w.lo.x() + w.hi.x()) * 0.5f), 0, cellsX_ - 1);
    const int z = std::clamp(row((w.lo.z() + w.hi.z()) * 0.5f), 0, cellsZ_ - 1);
    const uint32_t c = static_cast<uint32_t>(z) * static_cast<uint32_t>(cellsX_) + static_cast<uint32_t>(x);
    cellOf_[i] = c;
    ++cellStart_[c + 1];
  }
  for (size_t c = 0; c < cells; ++c) cellStart_[c + 1] += cellStart_[c];
  slots_.resize(walkers_.size());
  fill_.assign(cellStart_.begin(), cellStart_.end() - 1);
  for (size_t i = 0; i < walkers_.size(); ++i) {
    const Walker& w = walkers_[i];
    slots_[fill_[cellOf_[i]]++] = {
        {w.lo.x(), w.lo.y(), w.lo.z()}, {w.hi.x(), w.hi.y(), w.hi.z()}, static_cast<uint32_t>(i), w.object};
  }
}

// ---- the layer trees

int PhysicsSystem::Impl::treeOf(uint32_t layerBits) {
  return std::has_single_bit(layerBits) ? std::countr_zero(layerBits) : kMixedTree;
}

void PhysicsSystem::Impl::setLeaf(btDbvtNode*& leaf, int& tree, int wanted, btCollisionObject* object,
                                  const btVector3& lo, const btVector3& hi, const btVector3& moved, btScalar grown) {
  btDbvtVolume volume = btDbvtVolume::FromMM(lo, hi);
  if (leaf && tree != wanted) dropLeaf(leaf, tree);
  if (!leaf) {
    volume.Expand(btVector3(kLeafMargin, kLeafMargin, kLeafMargin));
    leaf = layerTrees[wanted].insert(volume, object);
    if (wanted < kMixedTree) treesInUse |= 1u << wanted;
    tree = wanted;
    return;
  }
  if (leaf->volume.Contain(volume)) return;
  btVector3 ahead = moved * kLeadFrames;
  ahead.setMax(btVector3(-kMaxLead, -kMaxLead, -kMaxLead));
  ahead.setMin(btVector3(kMaxLead, kMaxLead, kMaxLead));
  const btScalar margin = kLeafMargin + std::clamp(grown * kLeadFrames, btScalar(0), kMaxLead);
  layerTrees[tree].update(leaf, volume, ahead, margin);
}

void PhysicsSystem::Impl::dropLeaf(btDbvtNode*& leaf, int& tree) {
  if (leaf) {
    layerTrees[tree].remove(leaf);
    if (!layerTrees[tree].m_root && tree < kMixedTree) treesInUse &= ~(1u << tree);
  }
  leaf = nullptr;
  tree = -1;
}

// A collider standing alone, after it was placed or moved.
void PhysicsSystem::Impl::touchLeaf(ColliderEntry* e, const btVector3& moved, btScalar grown) {
  if (!e->inWorld || !e->shape) return;
  btVector3 lo, hi;
  e->shape->getAabb(e->object.getWorldTransform(), lo, hi);
  setLeaf(e->leaf, e->leafTree, e->layer, &e->object, lo, hi, moved, grown);
}

// A body, after it was rebuilt or moved; only bodies with solid parts can be met.
void PhysicsSystem::Impl::touchLeaf(BodyEntry* b, const btVector3& moved) {
  if (!b->inWorld || b->children.empty()) {
    dropLeaf(b->leaf, b->leafTree);
    dropWalker(b);
    return;
  }
  btVector3 lo, hi;
  b->body->getCollisionShape()->getAabb(b->body->getWorldTransform(), lo, hi);
  const int tree = treeOf(b->layerBits);
  if (b->kinematic && hi.x() - lo.x() <= WalkerGrid::kMaxWidth && hi.z() - lo.z() <= WalkerGrid::kMaxWidth) {
    dropLeaf(b->leaf, b->leafTree);
    if (b->walkerGrid != tree) dropWalker(b);
    b->walkerGrid = tree;
    walkers[tree].set(b, lo, hi);
    if (tree < kMixedTree) gridsInUse |= 1u << tree;
    return;
  }
  dropWalker(b);
  setLeaf(b->leaf, b->leafTree, treeOf(b->layerBits), b->body.get(), lo, hi, moved, 0);
  const btVector3 below = lo - b->leaf->volume.Mins(), above = b->leaf->volume.Maxs() - hi;
  b->leafRoom = std::min(below[below.minAxis()], above[above.minAxis()]) - btScalar(1e-4);
}

void PhysicsSystem::Impl::rayInTrees(const btVector3& from, const btVector3& to, const btVector3& inverseDir,
                                     unsigned signs[3], btScalar maxLambda, uint32_t layers, btDbvt::ICollide& visit) {
  const btVector3 none(0, 0, 0);
  for (int t = 0; t <= kMixedTree; ++t) {
    const btDbvt& tree = layerTrees[t];
    if (!tree.m_root || (t < kMixedTree && !(layers & (1u << t)))) continue;
    tree.rayTestInternal(tree.m_root, from, to, inverseDir, signs, maxLambda, none, none, rayStack, visit);
  }
  for (int t = 0; t <= kMixedTree; ++t) {
    if (t < kMixedTree && !(layers & (1u << t))) continue;
    walkers[t].forEachOnRay(from, to, [&](const btCollisionObject* o) {
      btDbvtNode leaf{};  // the callbacks read a leaf's object only
      leaf.data = const_cast<btCollisionObject*>(o);
      visit.Process(&leaf);
    });
  }
}

bool PhysicsSystem::Impl::treeBounds(btVector3& lo, btVector3& hi) {
  bool any = false;
  for (WalkerGrid& grid : walkers) {
    if (grid.empty()) continue;
    btVector3 glo, ghi;
    grid.bounds(glo, ghi);
    if (!any) {
      lo = glo;
      hi = ghi;
      any = true;
    } else {
      lo.setMin(glo);
      hi.setMax(ghi);
    }
  }
  for (const btDbvt& tree : layerTrees) {
    if (!tree.m_root) continue;
    const btDbvtVolume& v = tree.m_root->volume;
    if (!any) {
      lo = v.Mins();
      hi = v.Maxs();
      any = true;
    } else {
      lo.setMin(v.Mins());
      hi.setMax(v.Maxs());
    }
  }
  return any;
}

// Every trigger measured against what its bounds meet in the layers it pairs with.
void PhysicsSystem::Impl::queryTriggerPairs() {
  // A pair this far apart changes nothing (a known one parts, a new one does not meet),
  // and one that could never pair is refused here rather than when it is noted.
  auto test = [this](ColliderEntry* q, ColliderEntry* e, btScalar d) {
    if (d < kContactOffset && usable(e) && pairAllowed(q, e)) triggerTests.push_back({q, e, d});
  };
  for (size_t i = 0; i < queryTriggers.size(); ++i) {
    ColliderEntry* q = queryTriggers[i];
    if (!usable(q)) continue;
    const btTransform& pose = q->object.getWorldTransform();
    btVector3 lo, hi;
    q->shape->getAabb(pose, lo, hi);
    const btVector3 reach(kContactOffset * 2, kContactOffset * 2, kContactOffset * 2);
    const btDbvtVolume volume = btDbvtVolume::FromMM(lo - reach, hi + reach);
    const uint32_t layers = Physics::collisionMask(q->layer) & ~q->excludes;
    forEachInTrees(volume, layers, [&](const btCollisionObject* o) {
      if (ColliderEntry* e = colliderOf(o)) {
        if (e == q || (q->body && e->body == q->body)) return;
        // Two triggers find each other (the layer matrix goes both ways and a trigger
        // that excludes the other's layer never pairs with it): the lower id measures.
        if (e->queries && e->id < q->id) return;
        test(q, e, shapeDistance(*q, pose, *e, o->getWorldTransform()));
      } else if (const BodyEntry* b = bodyOf(o)) {
        if (b == q->body) return;
        for (ColliderEntry* part : b->children)
          test(q, part, shapeDistance(*q, pose, *part, o->getWorldTransform() * part->local));
      }
    });
  }
}

// ---- the step

void PhysicsSystem::Impl::run(float dt) {
  if (!(dt > 0) || !std::isfinite(dt)) {
    sync();
    queryTriggerPairs();
    meetDynamicBodies();
    world.performDiscreteCollisionDetection();
    deriveEvents();
    sleepStatics();
  } else {
    int n = std::clamp(static_cast<int>(std::ceil(dt / kMaxSubstep - 1e-4f)), 1, kMaxSubsteps);
    float h = dt / static_cast<float>(n);
    for (int i = 0; i < n; ++i) {
      // No game code runs between substeps: after the first, only what rides on
      // dynamic bodies has moved.
      if (i == 0) sync();
      else followBodies();
      applyForces(i == 0);
      queryTriggerPairs();
      meetDynamicBodies();
      world.stepSimulation(h, 0);
      simTime += h;
      writeBack();
      deriveEvents();
      sleepStatics();
    }
  }
  deliver();
}

// ---- events

uint64_t PhysicsSystem::Impl::pairKey(const ColliderEntry* a, const ColliderEntry* b) {
  uint64_t x = a->id, y = b->id;
  return x < y ? (x << 32 | y) : (y << 32 | x);
}

Vec3 PhysicsSystem::Impl::velocityOf(const ColliderEntry* e) { return e->body ? e->body->preStepVelocity : Vec3{}; }

void PhysicsSystem::Impl::deriveEvents() {
  ++stamp;
  // The trigger walks measured only pairs that can be noted.
  for (const TriggerTest& t : triggerTests) noteMeasured(t.a, t.b, t.distance, nullptr);
  triggerTests.clear();
  const int n = dispatcher.getNumManifolds();
  for (int i = 0; i < n; ++i) {
    const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
    const int points = m->getNumContacts();
    if (points == 0) continue;
    int best = 0;
    for (int p = 1; p < points; ++p)
      if (m->getContactPoint(p).getDistance() < m->getContactPoint(best).getDistance()) best = p;
    const btManifoldPoint& pt = m->getContactPoint(best);
    ColliderEntry* a = resolve(m->getBody0(), pt.m_index0);
    ColliderEntry* b = resolve(m->getBody1(), pt.m_index1);
    if (a && b) notePair(a, b, pt.getDistance(), &pt);
  }
  // Pairs that met in the same substep go out deepest first, then by their colliders'
  // ids: the order never depends on how the broadphase happened to find them.
  std::sort(fresh.begin(), fresh.end(), [](const FreshPair& x, const FreshPair& y) {
    return x.distance < y.distance || (!(y.distance < x.distance) && x.key < y.key);
  });
  for (const FreshPair& f : fresh) {
    pairs.find(f.key)->seq = ++pairSeq;
    events.push_back(f.event);
  }
  fresh.clear();
  pairs.sweep([this](const PairState& s) {
    if (s.stamp == stamp) return true;
    if (s.trigger && usable(s.a) && usable(s.b))
      exits.push_back({s.seq, {PendingEvent::TriggerExit, s.a->collider, s.b->collider, {}, {}, {}, {}}});
    return false;
  });
  std::sort(exits.begin(), exits.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  for (auto& e : exits) events.push_back(e.second);
  exits.clear();
  freeRetired();
}

// Whether two colliders can make a pair at all, whatever their distance.
bool PhysicsSystem::Impl::canPair(const ColliderEntry* a, const ColliderEntry* b) {
  return usable(a) && usable(b) && pairAllowed(a, b);
}

// The same for two usable colliders.
bool PhysicsSystem::Impl::pairAllowed(const ColliderEntry* a, const ColliderEntry* b) {
  if (a == b) return false;
  if (a->body && a->body == b->body) return false;
  // A collider stands on one layer: its row of the matrix says it all.
  if (!(layerMatrix().masks[safeLayer(a->layer)] & layerBit(b->layer))) return false;
  if (excludes(a->excludes, layerBit(b->layer)) || excludes(b->excludes, layerBit(a->layer))) return false;
  const bool trigger = a->trigger || b->trigger;
  return trigger ? (a->body || b->body) : (dynamicPart(a) || dynamicPart(b));
}

// A measured pair: enters when it overlaps, stays until it parts by the contact offset.
void PhysicsSystem::Impl::notePair(ColliderEntry* a, ColliderEntry* b, btScalar d, const btManifoldPoint* contact) {
  if (canPair(a, b)) noteMeasured(a, b, d, contact);
}

void PhysicsSystem::Impl::noteMeasured(ColliderEntry* a, ColliderEntry* b, btScalar d, const btManifoldPoint* contact) {
  const bool trigger = a->trigger || b->trigger;
  uint64_t key = pairKey(a, b);
  if (PairState* known = pairs.find(key)) {
    if (d < kContactOffset) known->stamp = stamp;
    return;
  }
  if (d >= (trigger ? -kOverlapSlop : kContactOffset)) return;
  pairs.insert(key, PairState{a, b, trigger, stamp, 0});
  // The lower id goes first, whichever side found the pair.
  if (b->id < a->id && !contact) std::swap(a, b);
  if (trigger) {
    fresh.push_back({d, key, {PendingEvent::TriggerEnter, a->collider, b->collider, {}, {}, {}, {}}});
  } else if (contact) {
    Vec3 point = (vec(contact->getPositionWorldOnA()) + vec(contact->getPositionWorldOnB())) * 0.5f;
    fresh.push_back({d,
                     key,
                     {PendingEvent::Contact, a->collider, b->collider, point, vec(contact->m_normalWorldOnB),
                      velocityOf(a), velocityOf(b)}});
  }
}

void PhysicsSystem::Impl::deliver() {
  for (size_t i = 0; i < events.size(); ++i) {
    const PendingEvent ev = events[i];
    deliverSide(ev, ev.a, ev.b, false);
    deliverSide(ev, ev.b, ev.a, true);
  }
  events.clear();
}

// The collider's body as the last sync attached it, unless a handler has since moved the
// collider or added a body above it; the search up the tree otherwise.
static Rigidbody* bodyOfCollider(const Collider& c) {
  const ColliderEntry* e = Access::entry(c);
  if (e && !e->attachDirty && c.gameObject()->parent() == e->parentSeen) return e->body ? e->body->rb : nullptr;
  return c.attachedRigidbody();
}

void PhysicsSystem::Impl::deliverSide(const PendingEvent& ev, const Ref<Collider>& selfRef,
                                      const Ref<Collider>& otherRef, bool isB) {
  Collider* self = selfRef.get();
  Collider* other = otherRef.get();
  if (!self || !other) return;
  GameObject* receivers[2] = {self->gameObject(), nullptr};
  if (Rigidbody* rb = bodyOfCollider(*self); rb && rb->gameObject() != receivers[0]) receivers[1] = rb->gameObject();
  Collision collision;
  if (ev.kind == PendingEvent::Contact) {
    collision.collider = other;
    collision.gameObject = other->gameObject();
    collision.rigidbody = bodyOfCollider(*other);
    collision.point = ev.point;
    collision.normal = isB ? -ev.normal : ev.normal;
    collision.relativeVelocity = isB ? ev.velocityA - ev.velocityB : ev.velocityB - ev.velocityA;
  }
  const uint8_t hook = ev.kind == PendingEvent::TriggerEnter  ? Component::kHasTriggerEnter
                       : ev.kind == PendingEvent::TriggerExit ? Component::kHasTriggerExit
                                                              : Component::kHasCollisionEnter;
  for (GameObject* r : receivers) {
    if (!r) continue;
    forEachActiveComponent(r, hook, [&](Component& c) {
      // A handler may have destroyed either side meanwhile.
      if (!selfRef || !otherRef) return;
      switch (ev.kind) {
        case PendingEvent::TriggerEnter: c.onTriggerEnter(*other); break;
        case PendingEvent::TriggerExit: c.onTriggerExit(*other); break;
        case PendingEvent::Contact: c.onCollisionEnter(collision); break;
      }
    });
  }
}
