/*
 * Owns the scene tree, a separate tree of templates, the timers and the engine systems, and drives
 * them one frame at a time. New objects enter through adopt, which activates them; their
 * components land in components_ and, by index, in the hook lists that step walks. Destruction has
 * two halves: destroy marks and queues, and finishDestruction runs the callbacks and frees memory
 * at the end of the frame, so raw pointers stay usable while the hooks run. Game callbacks may add
 * objects, timers or components at almost any point, which is why the loops fix their length
 * beforehand, read by index or work on a swapped-out list.
 */
#include "platform/World.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <stdexcept>

#include "platform/Input.h"
#include "platform/Tape.h"

namespace {
// Set by the constructor and cleared as the destructor's last act; World::current() throws while
// it is null.
World* g_current = nullptr;
// Frame times are floats: a timer due at 0.1 s fires on the frame that sums to 0.1.
constexpr double kTimeEpsilon = 1e-6;
}  // namespace

// A second World throws before it touches g_current, so the first one stays current. The template
// root is inactive and not marked as in the scene, which keeps templates out of play.
World::World() {
  if (g_current) throw std::logic_error("only one World at a time");
  g_current = this;
  root_ = std::make_unique<GameObject>("<scene>");
  root_->inScene_ = true;
  templateRoot_ = std::make_unique<GameObject>("<templates>");
  templateRoot_->activeSelf_ = false;
  templateRoot_->activeInHierarchy_ = false;
  Input::reset();
}

// The order matters. Timers go first, so their closures are dropped while the objects still exist.
// Systems go after the objects, so an onDestroy can still look one up, and g_current is cleared
// last so that callbacks can still call World::current().
World::~World() {
  tearingDown_ = true;
  timers_.clear();
  // Scene objects get their onDestroy, as at the end of play.
  for (size_t i = root_->children_.size(); i-- > 0;) tearDown(root_->children_[i].get());
  root_.reset();
  templateRoot_.reset();
  systems_.clear();
  systemsByType_.clear();
  g_current = nullptr;
}

World& World::current() {
  if (!g_current) throw std::logic_error("no World");
  return *g_current;
}
bool World::exists() { return g_current != nullptr; }

// ---------------------------------------------------------------- objects

GameObject* World::createObject(std::string name, GameObject* parent) {
  auto obj = std::make_unique<GameObject>(std::move(name));
  GameObject* raw = obj.get();
  adopt(std::move(obj), parent ? parent : root_.get());
  return raw;
}

// Builds a detached deep copy and runs no callbacks; adopt does that later. Only the top object
// gets the "(Clone)" suffix, children keep their names.
std::unique_ptr<GameObject> World::cloneTree(const GameObject& original, bool isRoot) const {
  auto copy = std::make_unique<GameObject>(isRoot ? original.name + "(Clone)" : original.name);
  copy->layer = original.layer;
  copy->transform.setLocalPosition(original.transform.localPosition());
  copy->transform.setLocalRotation(original.transform.localRotation());
  copy->transform.setLocalScale(original.transform.localScale());
  copy->activeSelf_ = original.activeSelf_;
  copy->activeInHierarchy_ = false;
  for (const auto& c : original.components_) {
    auto cc = c->clone();
    cc->owner_ = copy.get();
    // The copy has to go through its own life cycle: with awoken_ carried over, wake would skip
    // awake().
    cc->awoken_ = cc->started_ = cc->enabledCalled_ = false;
    // A negative index means not registered. A copied index would make registerComponent return
    // early and leave the clone out of the frame loop.
    cc->sceneIndex_ = -1;
    copy->components_.push_back(std::move(cc));
  }
  for (const auto& ch : original.children_) {
    auto cc = cloneTree(*ch, false);
    cc->parent_ = copy.get();
    copy->children_.push_back(std::move(cc));
  }
  return copy;
}

// Puts a tree that is not yet in any parent under `parent` and runs its life cycle.
void World::adopt(std::unique_ptr<GameObject> obj, GameObject* parent) {
  GameObject* raw = obj.get();
  raw->parent_ = parent;
  raw->activeInHierarchy_ = false;
  parent->children_.push_back(std::move(obj));
  // Membership comes from the parent, so a tree adopted under a template does not join the scene.
  if (parent->inScene_) raw->setInSceneRecursive(true);
  raw->updateActiveInHierarchy(parent->activeInHierarchy_);
}

GameObject* World::instantiate(const GameObject& original, GameObject* parent) {
  auto copy = cloneTree(original, true);
  GameObject* raw = copy.get();
  adopt(std::move(copy), parent ? parent : root_.get());
  return raw;
}

GameObject* World::instantiate(const GameObject& original, Vec3 position, Quat rotation, GameObject* parent) {
  auto copy = cloneTree(original, true);
  GameObject* raw = copy.get();
  GameObject* p = parent ? parent : root_.get();
  // Placed before its life cycle runs, so awake already sees the position.
  raw->parent_ = p;
  raw->transform.setPosition(position);
  raw->transform.setRotation(rotation);
  // The link was only lent to the two setters. adopt takes a tree without a parent and sets the
  // link again together with the children_ entry.
  raw->parent_ = nullptr;
  adopt(std::move(copy), p);
  return raw;
}

// Kills the ids of the tree's objects and components at once; nothing is freed and no callback
// runs here.
static void killTree(GameObject& obj) {
  obj.forEachInTree([](GameObject& o) {
    ObjectTable::kill(o.objectId());
    for (auto& c : o.components()) ObjectTable::kill(c->objectId());
  });
}

// Ignores null, the scene root and objects already dead. A delayed call becomes a timer without an
// owner that holds a Ref, so it does nothing if the object has gone by the time it fires.
void World::destroy(GameObject* obj, double delay) {
  if (!obj || obj == root_.get() || !obj->alive()) return;
  if (delay > 0) {
    Ref<GameObject> ref(obj);
    schedule(nullptr, delay, [this, ref] {
      if (GameObject* o = ref.get()) destroy(o, 0);
    });
    return;
  }
  killTree(*obj);
  // The whole tree is flagged, not just its top, because runHook and find test the flag on the
  // single object they look at.
  obj->forEachInTree([](GameObject& o) { o.pendingDestroy_ = true; });
  pendingDestroy_.push_back(obj);
}

// Only queues the component: its last callbacks and its removal from the owner wait for
// finishDestruction.
void World::destroy(Component* c) {
  if (!c || !c->alive()) return;
  ObjectTable::kill(c->objectId());
  pendingComponentRemoval_.push_back(c);
}

GameObject* World::find(std::string_view nameOrPath) const {
  if (nameOrPath.find('/') != std::string_view::npos) {
    if (nameOrPath.front() == '/') nameOrPath.remove_prefix(1);
    return root_->find(nameOrPath);
  }
  // Breadth first, active objects only, as the usual engines do.
  std::vector<GameObject*> level{root_.get()};
  while (!level.empty()) {
    std::vector<GameObject*> next;
    for (GameObject* o : level)
      for (auto& ch : o->children_) {
        // A skipped object is not put in the next level either, so its whole subtree is left out
        // of the search.
        if (!ch->activeInHierarchy_ || ch->pendingDestroy_) continue;
        if (ch->name == nameOrPath) return ch.get();
        next.push_back(ch.get());
      }
    level.swap(next);
  }
  return nullptr;
}

// Counts inactive objects and those awaiting destruction too; the one taken off is the root
// itself.
size_t World::objectCount() const {
  size_t n = 0;
  root_->forEachInTree([&n](GameObject&) { ++n; });
  return n - 1;
}

// ---------------------------------------------------------------- templates

GameObject* World::createTemplate(const std::string& path, std::string name) {
  if (name.empty()) {
    // Without a name the last part of the path serves: "units/Archer" gives "Archer", and a path
    // with no slash is used whole.
    size_t slash = path.rfind('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  auto obj = std::make_unique<GameObject>(std::move(name));
  GameObject* raw = obj.get();
  // Linked by hand instead of through adopt, so no life cycle runs on a template.
  raw->parent_ = templateRoot_.get();
  raw->activeInHierarchy_ = false;
  templateRoot_->children_.push_back(std::move(obj));
  // Adding the same path again points it at the newer template; the older one stays owned by
  // templateRoot_.
  templatesByPath_[path] = raw;
  return raw;
}

GameObject* World::loadTemplate(const std::string& path) const {
  auto it = templatesByPath_.find(path);
  return it == templatesByPath_.end() ? nullptr : it->second;
}

const Sprite* World::addSprite(const std::string& path) {
  // A new path gets an empty slot here, filled on the next line. A known path returns the existing
  // sprite, so pointers handed out earlier stay valid.
  auto& s = sprites_[path];
  if (!s) s = std::make_unique<Sprite>(Sprite{path});
  return s.get();
}

const Sprite* World::sprite(const std::string& path) const {
  auto it = sprites_.find(path);
  return it == sprites_.end() ? nullptr : it->second.get();
}

// ---------------------------------------------------------------- life cycle

void World::registerComponent(Component* c) {
  // A second registration would list the component twice and call its hooks twice a frame.
  if (c->sceneIndex_ >= 0) return;
  c->sceneIndex_ = static_cast<int>(components_.size());
  components_.push_back(c);
  frameHooks_.push_back(static_cast<uint8_t>(c->frameHooks() | kWaitsForStart));
  listHooks(static_cast<uint32_t>(c->sceneIndex_));
}

// Indices are appended in rising order, by registration as by compaction. runHook relies on that
// when it trims entries from the back.
void World::listHooks(uint32_t index) {
  const uint8_t hooks = frameHooks_[index];
  if (hooks & kWaitsForStart) waiting_.push_back(index);
  if (hooks & Component::kHasUpdate) updaters_.push_back(index);
  if (hooks & Component::kHasLateUpdate) lateUpdaters_.push_back(index);
}

// Brings a component to awake and enabled as far as its state allows. It can be called repeatedly:
// awoken_ limits awake() to once, and enabledCalled_ pairs each onEnable with one onDisable.
void World::wake(Component* c) {
  if (loading_) {
    wakeQueue_.push_back(c);
    return;
  }
  if (!c->alive() || !c->owner_->activeInHierarchy_) return;
  if (!c->awoken_) {
    // Set before the call, so a wake triggered from inside awake() does not run it again.
    c->awoken_ = true;
    c->awake();
  }
  // Everything is tested anew because awake() may have disabled or destroyed the component or
  // deactivated its owner.
  if (c->enabled && !c->enabledCalled_ && c->alive() && c->owner_->activeInHierarchy_) {
    c->enabledCalled_ = true;
    c->onEnable();
  }
}

void World::disableComponent(Component* c) {
  if (c->enabledCalled_) {
    c->enabledCalled_ = false;
    c->onDisable();
  }
}

void World::beginLoad() { loading_ = true; }

void World::endLoad() {
  // Must be cleared before the queue runs, or wake would only queue the components again.
  loading_ = false;
  std::vector<Component*> queue;
  queue.swap(wakeQueue_);
  for (Component* c : queue) wake(c);
  // Runs on a copy, so a callback may register another without disturbing the loop; the new one is
  // first called after the next load. Callbacks stay registered for later loads.
  auto callbacks = sceneLoaded_;
  for (auto& fn : callbacks) fn();
}

void World::setFocus(bool hasFocus) {
  if (tape::listener) tape::listener->focus(hasFocus);
  focus_ = hasFocus;
  size_t n = components_.size();
  // Goes by index up to a fixed count: a callback may add components and so reallocate the vector,
  // and those added are not told. Vacated entries are null.
  for (size_t i = 0; i < n; ++i) {
    Component* c = components_[i];
    if (c && c->isActiveAndEnabled()) c->onApplicationFocus(hasFocus);
  }
}

// ---------------------------------------------------------------- frame

namespace {
// Asks the memory for an object a few calls before it is needed: the frame loop visits
// thousands of components and objects scattered over the heap, and would otherwise wait
// for each of them in turn.
void prefetchObject(const void* p, size_t bytes) {
  const char* at = static_cast<const char*>(p);
  // One prefetch per 64-byte line: 192 bytes touch offsets 0, 64 and 128.
  for (size_t offset = 0; offset < bytes; offset += 64) __builtin_prefetch(at + offset);
}
constexpr size_t kPrefetchAhead = 16;   // calls: components this far ahead, their objects half as far
constexpr size_t kPrefetchBytes = 192;  // three cache lines: most of a unit's behaviour or of its object
}  // namespace

template <class Call>
void World::runHook(const std::vector<uint32_t>& entries, size_t count, Call call) {
  // Entries added while the loop runs come after count: they wait for the next frame.
  size_t total = entries.size();
  while (total > 0 && entries[total - 1] >= count) --total;
  for (size_t k = 0; k < total; ++k) {
    if (k + kPrefetchAhead < total)
      if (const Component* ahead = components_[entries[k + kPrefetchAhead]]) prefetchObject(ahead, kPrefetchBytes);
    // At call k the component at k + 16 is requested, and the owner of the one at k + 8. That
    // component was itself requested eight calls earlier, so reading its owner_ should no longer
    // stall.
    if (k + kPrefetchAhead / 2 < total)
      if (const Component* ahead = components_[entries[k + kPrefetchAhead / 2]])
        prefetchObject(ahead->owner_, kPrefetchBytes);
    Component* c = components_[entries[k]];
    // Tested right before the call, so a component disabled or destroyed by an earlier one in the
    // same pass is skipped.
    if (c && c->started_ && c->enabled && c->owner_->activeInHierarchy_ && !c->owner_->pendingDestroy_) call(*c);
  }
}

void World::runSystems(WorldSystem::Phase phase, float dt) {
  for (auto& s : systems_)
    if (s->phase() == phase) s->run(*this, dt);
}

void World::step(float dt) {
  dt_ = dt;
  time_ += dt;
  ++frames_;

  // Splits the frame's time into its parts when a benchmark asks for it.
  FrameTimes* times = frameTimes_;
  // The sink is read once per step, so changing it mid-frame takes effect from the next step.
  // Without a sink the clock is not read at all.
  auto mark = times ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  auto lap = [&](double FrameTimes::*part) {
    if (!times) return;
    const auto now = std::chrono::steady_clock::now();
    times->*part += std::chrono::duration<double>(now - mark).count();
    mark = now;
  };

  runSystems(WorldSystem::Phase::Network, dt);
  lap(&FrameTimes::network);
  runSystems(WorldSystem::Phase::Input, dt);
  lap(&FrameTimes::input);
  runSystems(WorldSystem::Phase::Physics, dt);
  lap(&FrameTimes::physics);

  // Components added during this frame start and update from the next one.
  const size_t n = components_.size();
  // Both counts are taken after the physics systems, so components those earlier phases added can
  // still start this frame, while ones added by a start() wait.
  const size_t waiting = waiting_.size();
  for (size_t k = 0; k < waiting; ++k) {
    const size_t i = waiting_[k];
    if (i >= n || !(frameHooks_[i] & kWaitsForStart)) continue;
    Component* c = components_[i];
    // A component that is inactive or not yet awake keeps its waiting bit and is tried again next
    // frame.
    if (c && !c->started_ && c->awoken_ && c->isActiveAndEnabled()) {
      c->started_ = true;
      frameHooks_[i] &= static_cast<uint8_t>(~kWaitsForStart);
      c->start();
    }
  }
  // Drops started entries and vacated ones, whose bits are zero. It has to wait until the loop
  // above has finished with waiting_.
  std::erase_if(waiting_, [this](uint32_t i) { return !(frameHooks_[i] & kWaitsForStart); });
  runHook(updaters_, n, [dt](Component& c) { c.update(dt); });
  lap(&FrameTimes::updates);
  runSystems(WorldSystem::Phase::PostUpdate, dt);
  lap(&FrameTimes::postUpdate);
  runTimers();
  lap(&FrameTimes::timers);
  // The fresh count may take in components added since the start loop, but they are not started_
  // yet, so runHook passes over them.
  runHook(lateUpdaters_, components_.size(), [dt](Component& c) { c.lateUpdate(dt); });
  runSystems(WorldSystem::Phase::Late, dt);
  lap(&FrameTimes::late);
  finishDestruction();
  Input::endFrame();
  lap(&FrameTimes::destruction);
}

World::TimerId World::schedule(GameObject* owner, double delay, std::function<void()> fn, std::string name) {
  // A negative delay counts as zero. The owner != nullptr flag is kept apart from the Ref so that
  // runTimers can tell a timer that never had an owner from one whose owner is gone.
  Timer t{time_ + std::max(0.0, delay),
          ++timerSeq_,
          Ref<GameObject>(owner),
          owner != nullptr,
          std::move(fn),
          std::move(name)};
  timers_.push_back(std::move(t));
  std::push_heap(timers_.begin(), timers_.end(), dueLater);
  return {timerSeq_};
}

// The standard heap keeps its greatest element in front, so comparing by "later" puts the earliest
// there. With equal times the sequence decides: due 2.0 with seq 5 runs before due 2.0 with seq 7.
bool World::dueLater(const Timer& a, const Timer& b) { return a.due > b.due || (a.due == b.due && a.seq > b.seq); }

void World::cancel(GameObject* owner, const std::string& name) {
  // Erasing from the middle breaks the heap order, so the heap is rebuilt, but only if something
  // was removed.
  if (std::erase_if(timers_, [&](const Timer& t) { return t.hasOwner && t.owner.get() == owner && t.name == name; }))
    std::make_heap(timers_.begin(), timers_.end(), dueLater);
}

bool World::isScheduled(const GameObject* owner, const std::string& name) const {
  return std::any_of(timers_.begin(), timers_.end(),
                     [&](const Timer& t) { return t.hasOwner && t.owner.get() == owner && t.name == name; });
}

void World::runTimers() {
  // Timers due now run in the order they fall due; a timer that schedules another
  // one due at once sees it run in this same pass.
  while (!timers_.empty() && timers_.front().due <= time_ + kTimeEpsilon) {
    // The timer is moved out and removed before its function runs, because that function may
    // schedule or cancel and so change timers_.
    std::pop_heap(timers_.begin(), timers_.end(), dueLater);
    Timer t = std::move(timers_.back());
    timers_.pop_back();
    if (t.hasOwner && !t.owner) continue;  // its object is gone
    t.fn();
  }
}

void World::tearDown(GameObject* obj) {
  // Components of the tree hear of their end, deepest objects last.
  obj->forEachInTree([this](GameObject& o) {
    for (auto& c : o.components_) {
      // A component that was never awake leaves without callbacks.
      if (c->awoken_) {
        if (c->enabledCalled_) {
          c->enabledCalled_ = false;
          c->onDisable();
        }
        c->onDestroy();
      }
      // The frame loop holds raw pointers, so the entry has to be emptied before the object is
      // freed below.
      vacate(c.get());
    }
  });
  GameObject* parent = obj->parent_;
  if (parent) {
    // From the back: what dies is most often what came last (projectiles under a side
    // with thousands of units).
    auto& sib = parent->children_;
    auto it = std::find_if(sib.rbegin(), sib.rend(), [obj](auto& p) { return p.get() == obj; });
    if (it != sib.rend()) {
      auto owned = std::move(*it);
      // base() of a reverse iterator points one element further on, so it is advanced first. For
      // the last child, next(rbegin).base() is end - 1, that child itself. Ownership was moved out
      // beforehand, so the object dies only after the list is whole again.
      sib.erase(std::next(it).base());
      owned.reset();
    }
  }
}

// Components go before objects, since removing one needs its owner alive. Both loops repeat until
// their queue is empty because an onDestroy may queue more; the swap keeps those additions out of
// the list being walked.
void World::finishDestruction() {
  while (!pendingComponentRemoval_.empty()) {
    std::vector<Component*> list;
    list.swap(pendingComponentRemoval_);
    for (Component* c : list) {
      GameObject* o = c->owner_;
      if (c->awoken_) {
        if (c->enabledCalled_) c->onDisable();
        c->onDestroy();
      }
      vacate(c);
      std::erase_if(o->components_, [c](auto& p) { return p.get() == c; });
    }
  }
  while (!pendingDestroy_.empty()) {
    std::vector<GameObject*> list;
    list.swap(pendingDestroy_);
    // Only the tops of the destroyed trees are torn down: they take their children.
    std::vector<GameObject*> tops;
    for (GameObject* obj : list) {
      bool underPending = false;
      // Looks for a queued ancestor. With a shell and the tank above it both queued, only the tank
      // is kept: tearing it down frees the shell, and a second tearDown would touch freed memory.
      for (GameObject* p = obj->parent_; p && !underPending; p = p->parent_)
        underPending = std::find(list.begin(), list.end(), p) != list.end();
      if (!underPending && std::find(tops.begin(), tops.end(), obj) == tops.end()) tops.push_back(obj);
    }
    for (GameObject* obj : tops) tearDown(obj);
  }
  // With 100 entries, 25 empty ones trigger it (25 * 4 = 100) and 24 do not. It renumbers entries,
  // so it must not run while a hook loop is using the indices.
  if (vacant_ > 0 && vacant_ * 4 >= components_.size()) compactComponents();
}

void World::vacate(Component* c) {
  if (c->sceneIndex_ < 0) return;
  const auto index = static_cast<size_t>(c->sceneIndex_);
  components_[index] = nullptr;
  frameHooks_[index] = 0;  // no longer waits to start
  c->sceneIndex_ = -1;
  // With no gaps the stored firstVacant_ means nothing, so the index replaces it instead of being
  // compared with it.
  firstVacant_ = vacant_ == 0 ? index : std::min(firstVacant_, index);
  ++vacant_;
}

// Slides live entries down over the gaps and keeps their order. For A, empty, B, empty, C it
// starts at 1, moves B to 1 and C to 2, and cuts the list to 3.
void World::compactComponents() {
  size_t j = firstVacant_;
  for (size_t i = firstVacant_; i < components_.size(); ++i) {
    Component* c = components_[i];
    if (!c) continue;
    c->sceneIndex_ = static_cast<int>(j);
    frameHooks_[j] = frameHooks_[i];
    components_[j++] = c;
  }
  components_.resize(j);
  frameHooks_.resize(j);
  // The hook lists hold old indices, so they are rebuilt from the moved bits. Started components
  // have lost kWaitsForStart and do not return to waiting_.
  waiting_.clear();
  updaters_.clear();
  lateUpdaters_.clear();
  for (size_t i = 0; i < j; ++i) listHooks(static_cast<uint32_t>(i));
  vacant_ = 0;
  firstVacant_ = 0;
}
