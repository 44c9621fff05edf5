#pragma once
// The running scene: objects, the frame loop, timers, templates and engine systems.
//
// Frame order (each step):
//   1. network systems (socket.io events and HTTP answers received since the last frame,
//      delivered in arrival order)
//   2. input systems (touch on colliders, UI pointer events)
//   3. physics systems (step, trigger and contact events)
//   4. start() of components not yet started, then update(dt) of every active component
//   5. post-update systems (navigation)
//   6. due timers and routines
//   7. lateUpdate(dt)
//   8. late systems (UI layout)
//   9. end-of-frame destruction
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/GameObject.h"

class World;

class WorldSystem {
 public:
  enum class Phase { Network, Input, Physics, PostUpdate, Late };
  virtual ~WorldSystem() = default;
  virtual Phase phase() const = 0;
  virtual void run(World& world, float dt) = 0;
};

// Wall-clock seconds a frame spent in each part of the loop, summed over the frames
// stepped while a World holds it (benchmarks).
struct FrameTimes {
  double network = 0, input = 0, physics = 0, updates = 0, postUpdate = 0, timers = 0, late = 0, destruction = 0;
  double total() const { return network + input + physics + updates + postUpdate + timers + late + destruction; }
};

// A picture by resource path; the renderer draws it by name.
struct Sprite {
  std::string name;
};

class World {
 public:
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // The world being played; exactly one exists at a time.
  static World& current();
  static bool exists();

  // --- objects
  GameObject* createObject(std::string name, GameObject* parent = nullptr);
  GameObject* instantiate(const GameObject& original, GameObject* parent = nullptr);
  GameObject* instantiate(const GameObject& original, Vec3 position, Quat rotation, GameObject* parent = nullptr);
  void destroy(GameObject* obj, double delay = 0);
  void destroy(Component* c);
  // A scene object by path from the root ("Canvas/AllPanel"), or by name anywhere
  // among active objects when the text has no "/".
  GameObject* find(std::string_view nameOrPath) const;
  GameObject& root() { return *root_; }
  size_t objectCount() const;

  // --- templates and pictures
  GameObject* createTemplate(const std::string& path, std::string name = {});
  GameObject* loadTemplate(const std::string& path) const;
  const Sprite* addSprite(const std::string& path);
  const Sprite* sprite(const std::string& path) const;
  const std::map<std::string, std::unique_ptr<Sprite>>& sprites() const { return sprites_; }
  const std::map<std::string, GameObject*>& templates() const { return templatesByPath_; }

  // --- scene loading: objects added between begin and end are woken together,
  // then the scene-loaded callbacks run.
  void beginLoad();
  void endLoad();
  void onSceneLoaded(std::function<void()> fn) { sceneLoaded_.push_back(std::move(fn)); }
  void setFocus(bool hasFocus);
  bool hasFocus() const { return focus_; }

  // --- the frame
  void step(float dt);
  double time() const { return time_; }
  float deltaTime() const { return dt_; }
  long frameCount() const { return frames_; }
  // While set, every step adds its times to *sink; null stops it.
  void setFrameTimes(FrameTimes* sink) { frameTimes_ = sink; }

  // --- timers (GameObject::after forwards here)
  struct TimerId {
    uint64_t seq = 0;
  };
  TimerId schedule(GameObject* owner, double delay, std::function<void()> fn, std::string name = {});
  void cancel(GameObject* owner, const std::string& name);
  bool isScheduled(const GameObject* owner, const std::string& name) const;

  // --- engine systems
  template <class T>
  T* addSystem(std::unique_ptr<T> sys) {
    T* raw = sys.get();
    systemsByType_[std::type_index(typeid(T))] = raw;
    systems_.push_back(std::move(sys));
    return raw;
  }
  template <class T>
  T* system() const {
    auto it = systemsByType_.find(std::type_index(typeid(T)));
    return it == systemsByType_.end() ? nullptr : static_cast<T*>(it->second);
  }

  // Called by GameObject and Component; not for game code.
  void registerComponent(Component* c);
  void wake(Component* c);
  void disableComponent(Component* c);

 private:
  struct Timer {
    double due;
    uint64_t seq;
    Ref<GameObject> owner;
    bool hasOwner;
    std::function<void()> fn;
    std::string name;
  };
  void runSystems(WorldSystem::Phase phase, float dt);
  // Calls call on every started, enabled, active component of entries below count.
  template <class Call>
  void runHook(const std::vector<uint32_t>& entries, size_t count, Call call);
  void runTimers();
  static bool dueLater(const Timer& a, const Timer& b);
  void finishDestruction();
  // Takes a component out of the frame loop; its entry stays empty until the next
  // compaction.
  void vacate(Component* c);
  void compactComponents();
  // Lists the entry in the hook lists its frameHooks_ bits name.
  void listHooks(uint32_t index);
  void tearDown(GameObject* obj);
  std::unique_ptr<GameObject> cloneTree(const GameObject& original, bool isRoot) const;
  void adopt(std::unique_ptr<GameObject> obj, GameObject* parent);

  std::unique_ptr<GameObject> root_;
  std::unique_ptr<GameObject> templateRoot_;
  std::map<std::string, GameObject*> templatesByPath_;
  std::map<std::string, std::unique_ptr<Sprite>> sprites_;
  std::vector<Component*> components_;
  // Beside each entry of components_: the hooks the frame loop calls on it, its
  // frameHooks() and kWaitsForStart until it has started.
  static constexpr uint8_t kWaitsForStart = 0x80;
  std::vector<uint8_t> frameHooks_;
  // The entries waiting to start, with an update and with a late update, in order. An
  // entry emptied since the last compaction may still be listed.
  std::vector<uint32_t> waiting_;
  std::vector<uint32_t> updaters_;
  std::vector<uint32_t> lateUpdaters_;
  std::vector<Component*> wakeQueue_;
  std::vector<GameObject*> pendingDestroy_;
  std::vector<Component*> pendingComponentRemoval_;
  // A heap, the timer falling due first (then the first scheduled) at the front.
  std::vector<Timer> timers_;
  std::vector<std::function<void()>> sceneLoaded_;
  std::vector<std::unique_ptr<WorldSystem>> systems_;
  std::unordered_map<std::type_index, WorldSystem*> systemsByType_;
  double time_ = 0;
  float dt_ = 0;
  long frames_ = 0;
  uint64_t timerSeq_ = 0;
  bool loading_ = false;
  bool focus_ = true;
  // Empty entries of components_ and the first of them. The list is closed up once a
  // quarter of it is empty, not every frame: closing up touches every component after
  // the first gap.
  size_t vacant_ = 0;
  size_t firstVacant_ = 0;
  bool tearingDown_ = false;
  FrameTimes* frameTimes_ = nullptr;
};

// Shorthands in the engine's usual spelling.
inline GameObject* instantiate(const GameObject& original, GameObject* parent = nullptr) {
  return World::current().instantiate(original, parent);
}
inline void destroy(GameObject* obj, double delay = 0) { World::current().destroy(obj, delay); }

namespace Resources {
inline GameObject* load(const std::string& path) { return World::current().loadTemplate(path); }
inline const Sprite* loadSprite(const std::string& path) { return World::current().sprite(path); }
}  // namespace Resources
