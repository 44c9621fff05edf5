#pragma once
// Pairs: the broadphase's filter, the states of pairs that met, and the events waiting
// to go out.
#include <bit>
#include <vector>

#include "platform/PhysicsEntries.h"

namespace physics_detail {

// Which pairs the broadphase keeps: the ones that can give an event or a push.
struct PairFilter : btOverlapFilterCallback {
  struct Side {
    const void* body = nullptr;
    bool dynamic = false;
    uint32_t layers = 0;
    uint32_t excluded = 0;
  };
  static Side side(const btBroadphaseProxy* p) {
    const auto* o = static_cast<const btCollisionObject*>(p->m_clientObject);
    Side s;
    if (const ColliderEntry* e = colliderOf(o)) {
      s.body = e->body;
      s.layers = layerBit(e->layer);
      s.excluded = e->excludes;
    } else if (const BodyEntry* b = bodyOf(o)) {
      s.body = b;
      s.dynamic = !b->kinematic;
      s.layers = b->layerBits;
      s.excluded = b->excludeBits;
    }
    return s;
  }
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    // Two solids that the simulation does not move (kinematic bodies near a dynamic one,
    // the fixed colliders) give neither contacts nor events: turned away from the objects'
    // flags alone.
    const auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
    const auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
    if (o0->isStaticOrKinematicObject() && o1->isStaticOrKinematicObject() && o0->hasContactResponse() &&
        o1->hasContactResponse())
      return false;
    if (excludedPair(p0, p1)) return false;
    Side a = side(p0), b = side(p1);
    if (a.body && a.body == b.body) return false;
    if (!layersCollide(a.layers, b.layers)) return false;
    if (excludes(a.excluded, b.layers) || excludes(b.excluded, a.layers)) return false;
    // Triggers never stand in Bullet's world (they walk the layer trees): what is left
    // are solids, which need a dynamic body between them.
    return a.dynamic || b.dynamic;
  }
};

struct TriggerTest {
  ColliderEntry* a;
  ColliderEntry* b;
  btScalar distance;
};

struct PairState {
  ColliderEntry* a = nullptr;
  ColliderEntry* b = nullptr;
  bool trigger = false;
  uint32_t stamp = 0;
  uint64_t seq = 0;  // order of meeting, so that exits come in a stable order
};

// Pair states in one flat open-addressing table: the diff looks up every measured pair
// each step, and chained hash buckets cost a cache miss per step each.
class PairTable {
 public:
  PairState* find(uint64_t key) {
    if (slots_.empty()) return nullptr;
    for (size_t i = home(key);; i = (i + 1) & mask_) {
      if (slots_[i].key == key) return &slots_[i].state;
      if (slots_[i].key == 0) return nullptr;
    }
  }
  void insert(uint64_t key, const PairState& state) {  // the key is not in the table
    if ((size_ + 1) * 2 > slots_.size()) grow();
    size_t i = home(key);
    while (slots_[i].key != 0) i = (i + 1) & mask_;
    slots_[i] = {key, state};
    ++size_;
  }
  // Calls keep(state) on every entry and erases those it refuses.
  template <class F>
  void sweep(F&& keep) {
    for (size_t i = 0; i < slots_.size();) {
      if (slots_[i].key != 0 && !keep(slots_[i].state)) {
        erase(i);  // a later entry may now sit at i: look again
        continue;
      }
      ++i;
    }
  }
  size_t size() const { return size_; }

 private:
  struct Slot {
    uint64_t key = 0;  // 0: empty (collider ids start at 1)
    PairState state{};
  };
  size_t home(uint64_t key) const { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_); }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    size_t cap = old.empty() ? 64 : old.size() * 2;
    slots_.assign(cap, {});
    mask_ = cap - 1;
    shift_ = 64 - static_cast<int>(std::countr_zero(cap));
    size_ = 0;
    for (const Slot& s : old)
      if (s.key) insert(s.key, s.state);
  }
  // Backward-shift deletion keeps every probe chain unbroken without tombstones.
  void erase(size_t hole) {
    slots_[hole].key = 0;
    --size_;
    for (size_t j = (hole + 1) & mask_; slots_[j].key != 0; j = (j + 1) & mask_) {
      size_t h = home(slots_[j].key);
      // Move j into the hole unless its home lies cyclically in (hole, j].
      bool stays = hole <= j ? (hole < h && h <= j) : (hole < h || h <= j);
      if (stays) continue;
      slots_[hole] = slots_[j];
      slots_[j].key = 0;
      hole = j;
    }
  }
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  int shift_ = 64;
  size_t size_ = 0;
};

struct PendingEvent {
  enum Kind : uint8_t { TriggerEnter, TriggerExit, Contact } kind;
  Ref<Collider> a, b;
  Vec3 point, normal;  // normal from b towards a
  Vec3 velocityA, velocityB;
};

}  // namespace physics_detail
