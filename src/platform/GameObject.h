#pragma once
// The scene graph: objects with a transform, ordered children and components.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/Math.h"
#include "platform/Object.h"

class GameObject;
class Component;
class Collider;
class World;
struct Collision;

class Transform {
 public:
  // The local placement, written only through the setters: one place sees every move.
  const Vec3& localPosition() const { return localPosition_; }
  const Quat& localRotation() const { return localRotation_; }
  const Vec3& localScale() const { return localScale_; }
  void setLocalPosition(Vec3 p) { localPosition_ = p; }
  void setLocalRotation(Quat q) { localRotation_ = q; }
  void setLocalScale(Vec3 s) { localScale_ = s; }

  Vec3 position() const;
  void setPosition(Vec3 world);
  Quat rotation() const;
  // Both at once, in one walk up the tree: the same values as position() and rotation().
  void worldPose(Vec3& position, Quat& rotation) const;
  void setRotation(Quat world);
  Vec3 eulerAngles() const { return rotation().eulerAngles(); }
  void setEulerAngles(Vec3 e) { setRotation(Quat::euler(e)); }
  Vec3 localEulerAngles() const { return localRotation_.eulerAngles(); }
  void setLocalEulerAngles(Vec3 e) { setLocalRotation(Quat::euler(e)); }
  Vec3 lossyScale() const;
  Vec3 forward() const { return rotation() * Vec3::forward(); }
  Vec3 right() const { return rotation() * Vec3::right(); }
  Vec3 up() const { return rotation() * Vec3::up(); }
  Vec3 transformPoint(Vec3 local) const;
  Vec3 inverseTransformPoint(Vec3 world) const;
  Vec3 transformDirection(Vec3 local) const { return rotation() * local; }
  void lookAt(Vec3 worldTarget);
  void translate(Vec3 worldDelta) { setPosition(position() + worldDelta); }

  GameObject& gameObject() const { return *owner_; }

 private:
  friend class GameObject;
  static const GameObject* movingAncestor(const GameObject* parent);
  Vec3 localPosition_{};
  Quat localRotation_{};
  Vec3 localScale_{1, 1, 1};
  GameObject* owner_ = nullptr;
};

// Base of every behaviour and engine part attached to an object. Hooks run in the
// frame order of World::step.
class Component : public Object {
 public:
  Component() = default;
  Component(const Component& o) : Object(o), enabled(o.enabled) {}
  ~Component() override = default;

  virtual std::unique_ptr<Component> clone() const = 0;

  GameObject* gameObject() const { return owner_; }
  Transform& transform() const;
  World& world() const;
  bool isActiveAndEnabled() const;
  void setEnabled(bool on);

  virtual void awake() {}
  virtual void onEnable() {}
  virtual void start() {}
  virtual void update(float dt) {}
  virtual void lateUpdate(float dt) {}
  virtual void onDisable() {}
  virtual void onDestroy() {}
  virtual void onApplicationFocus(bool hasFocus) {}
  // Touch on this object's collider: the press, and the release of that same press.
  virtual void onMouseDown() {}
  virtual void onMouseUp() {}
  // Physics events.
  virtual void onTriggerEnter(Collider& other) {}
  virtual void onTriggerExit(Collider& other) {}
  virtual void onCollisionEnter(const Collision& collision) {}

  bool enabled = true;

  // Whether a class has its own update and lateUpdate, and its own physics event
  // handlers (FrameHook bits): the frame loop and the event delivery skip the others.
  // KESTRUNE_COMPONENT fills it in; a class without it is taken to have them all.
  enum FrameHook : uint8_t {
    kHasUpdate = 1,
    kHasLateUpdate = 2,
    kHasTriggerEnter = 4,
    kHasTriggerExit = 8,
    kHasCollisionEnter = 16,
    kAllHooks = 31
  };
  virtual uint8_t frameHooks() const { return kAllHooks; }
  template <class Update, class LateUpdate, class TriggerEnter, class TriggerExit, class CollisionEnter>
  static constexpr uint8_t hooksOf() {
    return (std::is_same_v<Update, void (Component::*)(float)> ? 0 : kHasUpdate) |
           (std::is_same_v<LateUpdate, void (Component::*)(float)> ? 0 : kHasLateUpdate) |
           (std::is_same_v<TriggerEnter, void (Component::*)(Collider&)> ? 0 : kHasTriggerEnter) |
           (std::is_same_v<TriggerExit, void (Component::*)(Collider&)> ? 0 : kHasTriggerExit) |
           (std::is_same_v<CollisionEnter, void (Component::*)(const Collision&)> ? 0 : kHasCollisionEnter);
  }

 private:
  friend class GameObject;
  friend class World;
  GameObject* owner_ = nullptr;
  bool awoken_ = false;
  bool started_ = false;
  bool enabledCalled_ = false;
  int sceneIndex_ = -1;
};

// Gives a component its clone and its frame hooks; put inside every concrete component
// class.
#define KESTRUNE_COMPONENT(T)                                                                               \
  std::unique_ptr<Component> clone() const override { return std::make_unique<T>(*this); }                  \
  uint8_t frameHooks() const override {                                                                     \
    return Component::hooksOf<decltype(&T::update), decltype(&T::lateUpdate), decltype(&T::onTriggerEnter), \
                              decltype(&T::onTriggerExit), decltype(&T::onCollisionEnter)>();               \
  }

class GameObject : public Object {
 public:
  explicit GameObject(std::string name = "GameObject");
  ~GameObject() override;
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  std::string name;
  int layer = 0;
  Transform transform;

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void setActive(bool on);
  bool inScene() const { return inScene_; }
  bool destroyed() const { return !alive(); }

  // The parent object, or nullptr for an object at the top of the scene.
  GameObject* parent() const { return parent_ && parent_->parent_ ? parent_ : nullptr; }
  // Moves this object under another parent (nullptr: the scene root), keeping its
  // world placement unless told otherwise.
  void setParent(GameObject* newParent, bool worldPositionStays = true);
  size_t childCount() const { return children_.size(); }
  GameObject* child(size_t index) const { return index < children_.size() ? children_[index].get() : nullptr; }
  // A direct child by exact name, or a path of such names joined by "/".
  GameObject* find(std::string_view path) const;
  size_t siblingIndex() const;
  void setSiblingIndex(size_t index);
  // Objects below this one, depth first, this one included.
  void forEachInTree(const std::function<void(GameObject&)>& fn);
  std::string path() const;

  template <class T, class... Args>
  T* addComponent(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = c.get();
    attach(std::move(c));
    return raw;
  }
  template <class T>
  T* getComponent() const {
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> getComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }
  template <class T>
  T* getComponentInChildren(bool includeInactive = false) const {
    if (auto* t = getComponent<T>()) return t;
    for (const auto& ch : children_)
      if (includeInactive || ch->activeSelf())
        if (auto* t = ch->getComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
  // Removes a component at the end of the frame.
  void removeComponent(Component* c);

  // Calls fn after `seconds` of game time unless this object is destroyed first.
  // A name lets the call be cancelled or tested for.
  void after(double seconds, std::function<void()> fn, std::string name = {});
  void cancel(const std::string& name);
  bool isScheduled(const std::string& name) const;

 private:
  friend class World;
  friend class Component;
  friend class Transform;
  void attach(std::unique_ptr<Component> c);
  void updateActiveInHierarchy(bool parentActive);
  void setInSceneRecursive(bool on);

  GameObject* parent_ = nullptr;
  std::vector<std::unique_ptr<GameObject>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool inScene_ = false;
  bool pendingDestroy_ = false;
};
