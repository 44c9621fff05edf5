#pragma once
// Identity of engine objects: every GameObject and Component holds a slot in one
// table, so a Ref can tell a live object from a destroyed one without owning it.
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

class Object;

class ObjectTable {
 public:
  struct Slot {
    Object* ptr = nullptr;
    uint32_t generation = 1;
    bool alive = false;
  };
  static uint32_t acquire(Object* obj);
  // The object tests as null from now on, but its memory lives until release.
  static void kill(uint32_t id);
  static void release(uint32_t id);
  static Object* resolve(uint32_t id, uint32_t generation) {
    auto& s = slots();
    if (id >= s.size()) return nullptr;
    const Slot& slot = s[id];
    return (slot.alive && slot.generation == generation) ? slot.ptr : nullptr;
  }
  static uint32_t generationOf(uint32_t id) { return slots()[id].generation; }
  static size_t liveCount();

 private:
  // In line, so that every handle resolves without a call (a vector is constant-initialised).
  static std::vector<Slot>& slots() { return slots_; }
  static inline std::vector<Slot> slots_;
  static std::vector<uint32_t>& freeList();
};

class Object {
 public:
  Object() : id_(ObjectTable::acquire(this)), generation_(ObjectTable::generationOf(id_)) {}
  Object(const Object&) : Object() {}
  Object& operator=(const Object&) { return *this; }
  virtual ~Object() { ObjectTable::release(id_); }

  uint32_t objectId() const { return id_; }
  uint32_t generation() const { return generation_; }
  bool alive() const { return ObjectTable::resolve(id_, generation_) == this; }

 private:
  uint32_t id_;
  uint32_t generation_;
};

// A weak handle that turns null when its object is destroyed.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p) {  // NOLINT: implicit on purpose, a Ref is made from what code holds
    if (p) {
      id_ = static_cast<const Object*>(p)->objectId();
      generation_ = static_cast<const Object*>(p)->generation();
    }
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.get())) {}

  T* get() const {
    if (!generation_) return nullptr;
    return static_cast<T*>(ObjectTable::resolve(id_, generation_));
  }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Ref& o) const { return get() == o.get(); }
  bool operator==(const T* p) const { return get() == p; }
  void reset() {
    id_ = 0;
    generation_ = 0;
  }

 private:
  uint32_t id_ = 0;
  uint32_t generation_ = 0;
};
