/*
 * Keeps the object tree and derives world poses from it. Poses are stored relative to the parent,
 * so a world value is computed on each read by walking up the ancestors, and a world setter
 * converts back through them. Each parent owns its children, and activity is pushed down the tree
 * whenever a switch or a parent changes. The World is told to register, wake or disable components
 * as objects enter the scene or their effective activity flips, with registration coming before
 * waking.
 */
#include "platform/GameObject.h"

#include <algorithm>

#include "platform/World.h"

// ---------------------------------------------------------------- Transform

// The scene root never moves: the walks up the tree stop below it (the only object in
// the scene without a parent), and a top-level object's local placement is its world
// one. A tree outside the scene keeps its top.
#define KESTRUNE_PLACED(p) ((p) && ((p)->parent_ || !(p)->inScene_) ? (p) : nullptr)

namespace {
// An ancestor at the origin, unturned and unscaled changes no pose below it, to the bit:
// the walks pass over it. A side's container, holding thousands of units, is one.
bool addsNothing(const Transform& t) {
  return t.localPosition() == Vec3{} && t.localRotation() == Quat{} && t.localScale() == Vec3{1, 1, 1};
}
}  // namespace

// The nearest ancestor whose placement counts, or null when the local pose is the world one.
const GameObject* Transform::movingAncestor(const GameObject* p) {
  // The filter runs on the start and on every step, so the walk ends at the scene root as well as
  // at null. The body is empty because the loop header does all the work.
  for (p = KESTRUNE_PLACED(p); p && addsNothing(p->transform); p = KESTRUNE_PLACED(p->parent_)) {
  }
  return p;
}

// Folds the local position outward, one ancestor at a time: scale, then turn, then shift. A local
// (1, 0, 0) under an unturned parent at (10, 0, 0) with scale 2 gives (12, 0, 0).
Vec3 Transform::position() const {
  Vec3 pos = localPosition_;
  for (const GameObject* p = KESTRUNE_PLACED(owner_->parent_); p; p = KESTRUNE_PLACED(p->parent_))
    if (!addsNothing(p->transform))
      pos = p->transform.localPosition_ + p->transform.localRotation_ * scale(p->transform.localScale_, pos);
  return pos;
}

Quat Transform::rotation() const {
  Quat q = localRotation_;
  for (const GameObject* p = KESTRUNE_PLACED(owner_->parent_); p; p = KESTRUNE_PLACED(p->parent_))
    if (!addsNothing(p->transform)) q = p->transform.localRotation_ * q;
  return q;
}

// Gives the same pose as position() and rotation() together, but climbs the tree once.
void Transform::worldPose(Vec3& pos, Quat& q) const {
  pos = localPosition_;
  q = localRotation_;
  for (const GameObject* p = KESTRUNE_PLACED(owner_->parent_); p; p = KESTRUNE_PLACED(p->parent_))
    if (!addsNothing(p->transform)) {
      pos = p->transform.localPosition_ + p->transform.localRotation_ * scale(p->transform.localScale_, pos);
      q = p->transform.localRotation_ * q;
    }
}

// A plain product per axis; rotations between the levels are not taken into account.
Vec3 Transform::lossyScale() const {
  Vec3 s = localScale_;
  for (const GameObject* p = KESTRUNE_PLACED(owner_->parent_); p; p = KESTRUNE_PLACED(p->parent_))
    if (!addsNothing(p->transform)) s = scale(p->transform.localScale_, s);
  return s;
}

// An axis scaled to nearly zero yields 0 instead of infinity or NaN, so a flattened parent cannot
// spread such values into local positions.
static Vec3 safeDivide(Vec3 a, Vec3 b) {
  auto d = [](float x, float y) { return std::fabs(y) > 1e-9f ? x / y : 0.0f; };
  return {d(a.x, b.x), d(a.y, b.y), d(a.z, b.z)};
}

void Transform::setPosition(Vec3 world) {
  const GameObject* p = movingAncestor(owner_->parent_);
  setLocalPosition(p ? p->transform.inverseTransformPoint(world) : world);
}

// Cancels the ancestors' rotation from the left, since rotation() multiplies parents on that side.
// An object without a parent stores the value exactly as given, while the other branches normalize
// it.
void Transform::setRotation(Quat world) {
  const GameObject* p = owner_->parent_;
  if (!p) {
    setLocalRotation(world);
  } else if (const GameObject* moving = movingAncestor(p)) {
    setLocalRotation((moving->transform.rotation().inverse() * world).normalized());
  } else {
    setLocalRotation(world.normalized());  // under the scene root, as under any parent
  }
}
#undef KESTRUNE_PLACED

Vec3 Transform::transformPoint(Vec3 local) const { return position() + rotation() * scale(lossyScale(), local); }

// Undoes transformPoint in reverse order: shift, then turn, then scale.
Vec3 Transform::inverseTransformPoint(Vec3 world) const {
  return safeDivide(rotation().inverse() * (world - position()), lossyScale());
}

void Transform::lookAt(Vec3 worldTarget) {
  Vec3 d = worldTarget - position();
  // A target practically at the object's own position gives no direction, so the rotation stays.
  if (d.sqrMagnitude() > 1e-12f) setRotation(Quat::lookRotation(d));
}

// ---------------------------------------------------------------- Component

Transform& Component::transform() const { return owner_->transform; }
World& Component::world() const { return World::current(); }

bool Component::isActiveAndEnabled() const { return enabled && owner_ && owner_->activeInHierarchy_ && alive(); }

void Component::setEnabled(bool on) {
  if (enabled == on) return;
  enabled = on;
  // The flag is already stored at this point; a component not yet awoken, or on an inactive
  // object, just gets no callback now.
  if (!owner_ || !owner_->inScene_ || !owner_->activeInHierarchy_ || !awoken_) return;
  if (on) {
    // Set before the callback, so that an onEnable which disables its own component still gets the
    // matching onDisable.
    enabledCalled_ = true;
    onEnable();
  } else if (enabledCalled_) {
    enabledCalled_ = false;
    onDisable();
  }
}

// ---------------------------------------------------------------- GameObject

GameObject::GameObject(std::string n) : name(std::move(n)) { transform.owner_ = this; }

GameObject::~GameObject() {
  // Children first, then components, both in reverse order of creation.
  while (!children_.empty()) children_.pop_back();
  while (!components_.empty()) components_.pop_back();
}

void GameObject::attach(std::unique_ptr<Component> c) {
  Component* raw = c.get();
  raw->owner_ = this;
  components_.push_back(std::move(c));
  if (inScene_) {
    World& w = World::current();
    w.registerComponent(raw);
    if (activeInHierarchy_) w.wake(raw);
  }
}

void GameObject::removeComponent(Component* c) {
  if (World::exists()) World::current().destroy(c);
}

void GameObject::updateActiveInHierarchy(bool parentActive) {
  bool now = parentActive && activeSelf_;
  bool was = activeInHierarchy_;
  activeInHierarchy_ = now;
  // Components hear about changes of the effective state alone. Switching on a child of an
  // inactive parent gives false && true, the same as before, so nothing wakes.
  if (inScene_ && was != now) {
    World& w = World::current();
    for (auto& c : components_) {
      if (now) w.wake(c.get());
      else w.disableComponent(c.get());
    }
  }
  for (auto& ch : children_) ch->updateActiveInHierarchy(now);
}

void GameObject::setActive(bool on) {
  if (activeSelf_ == on) return;
  activeSelf_ = on;
  updateActiveInHierarchy(parent_ ? parent_->activeInHierarchy_ : true);
}

void GameObject::setInSceneRecursive(bool on) {
  inScene_ = on;
  if (on) {
    World& w = World::current();
    for (auto& c : components_) w.registerComponent(c.get());
  }
  for (auto& ch : children_) ch->setInSceneRecursive(on);
}

void GameObject::setParent(GameObject* newParent, bool worldPositionStays) {
  if (!World::exists()) return;
  World& w = World::current();
  if (!newParent) newParent = &w.root();
  if (newParent == parent_ || newParent == this) return;
  for (GameObject* p = newParent; p; p = p->parent_)
    if (p == this) return;  // never under its own descendant

  // Read before the parent changes, because both values are computed through the current parent_.
  Vec3 pos = transform.position();
  Quat rot = transform.rotation();
  std::unique_ptr<GameObject> self;
  if (parent_) {
    auto& sib = parent_->children_;
    auto it = std::find_if(sib.begin(), sib.end(), [this](auto& p) { return p.get() == this; });
    // Ownership is moved out first; erasing a filled slot would delete this very object.
    self = std::move(*it);
    sib.erase(it);
  } else {
    // A parentless object takes ownership of itself here, so no other owner may still hold it.
    self.reset(this);
  }
  bool wasInScene = inScene_;
  parent_ = newParent;
  newParent->children_.push_back(std::move(self));
  // Position and rotation are kept, but not the world scale, which follows the new parent. Without
  // the flag the local pose stays and the world pose shifts.
  if (worldPositionStays) {
    transform.setPosition(pos);
    transform.setRotation(rot);
  }
  if (!wasInScene && newParent->inScene_) {
    setInSceneRecursive(true);
    activeInHierarchy_ = false;  // so that the update below wakes the tree
    updateActiveInHierarchy(newParent->activeInHierarchy_);
  } else {
    updateActiveInHierarchy(newParent->activeInHierarchy_);
  }
}

// Descends one name per level, so "a/b" is b within the first child called a; a second a is not
// tried if that one lacks b. An empty path gives null.
GameObject* GameObject::find(std::string_view path) const {
  const GameObject* cur = this;
  while (!path.empty() && cur) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    const GameObject* next = nullptr;
    for (auto& ch : cur->children_)
      if (ch->name == part && !ch->pendingDestroy_) {
        next = ch.get();
        break;
      }
    cur = next;
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return const_cast<GameObject*>(cur == this ? nullptr : cur);
}

size_t GameObject::siblingIndex() const {
  if (!parent_) return 0;
  auto& sib = parent_->children_;
  for (size_t i = 0; i < sib.size(); ++i)
    if (sib[i].get() == this) return i;
  return 0;
}

// The index counts positions after the object is taken out, and a larger one means last: of 4
// siblings, moving one to 9 puts it at 3.
void GameObject::setSiblingIndex(size_t index) {
  if (!parent_) return;
  auto& sib = parent_->children_;
  size_t cur = siblingIndex();
  auto self = std::move(sib[cur]);
  sib.erase(sib.begin() + static_cast<long>(cur));
  index = std::min(index, sib.size());
  sib.insert(sib.begin() + static_cast<long>(index), std::move(self));
}

void GameObject::forEachInTree(const std::function<void(GameObject&)>& fn) {
  fn(*this);
  // Goes by index and rereads the size, so children that fn appends are visited too.
  for (size_t i = 0; i < children_.size(); ++i) children_[i]->forEachInTree(fn);
}

std::string GameObject::path() const {
  std::string p = name;
  // Stops before the topmost object, so C below root/A/B reads "A/B/C". Each step puts the slash
  // in front first, then the name before it.
  for (const GameObject* o = parent_; o && o->parent_; o = o->parent_) p.insert(0, 1, '/').insert(0, o->name);
  return p;
}

void GameObject::after(double seconds, std::function<void()> fn, std::string timerName) {
  if (World::exists()) World::current().schedule(this, seconds, std::move(fn), std::move(timerName));
}
void GameObject::cancel(const std::string& timerName) {
  if (World::exists()) World::current().cancel(this, timerName);
}
bool GameObject::isScheduled(const std::string& timerName) const {
  return World::exists() && World::current().isScheduled(this, timerName);
}
