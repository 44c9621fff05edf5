/*
 * Hands each engine object a slot id and recycles released ids, the last released going out first,
 * before the table grows.
 */
#include "platform/Object.h"

// Built on first call, so an object constructed during another file's static initialisation still
// finds a working list.
std::vector<uint32_t>& ObjectTable::freeList() {
  static std::vector<uint32_t> f;
  return f;
}

uint32_t ObjectTable::acquire(Object* obj) {
  auto& s = slots();
  auto& f = freeList();
  uint32_t id;
  if (!f.empty()) {
    id = f.back();
    f.pop_back();
  } else {
    id = static_cast<uint32_t>(s.size());
    s.push_back({});
  }
  s[id].ptr = obj;
  s[id].alive = true;
  return id;
}

void ObjectTable::kill(uint32_t id) {
  auto& s = slots();
  if (id < s.size()) s[id].alive = false;
}

void ObjectTable::release(uint32_t id) {
  auto& s = slots();
  if (id >= s.size()) return;
  s[id].ptr = nullptr;
  s[id].alive = false;
  // A new generation so that old handles never see the slot's next tenant.
  if (++s[id].generation == 0) s[id].generation = 1;
  // Queued only after the generation has moved on, so the next acquire reads the new one.
  freeList().push_back(id);
}

size_t ObjectTable::liveCount() {
  size_t n = 0;
  for (const auto& slot : slots()) n += slot.alive ? 1 : 0;
  return n;
}
