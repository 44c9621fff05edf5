#include "army/Behaviour.h"

#include <algorithm>

#include "army/Attack.h"
#include "army/Sides.h"
#include "army/WarriorMain.h"
#include "base/BuildingsMain.h"
#include "core/Building.h"
#include "core/Match.h"
#include "platform/Navigation.h"
#include "platform/Physics.h"

namespace {
// Past any field; keeps a search that never finds anything from swelling without end.
constexpr float kMaxSearchRadius = 500;
}  // namespace

void Behaviour::awake() {
  // The search sphere is the object's trigger sphere; a template may carry none yet.
  for (SphereCollider* sphere : gameObject()->getComponents<SphereCollider>())
    if (sphere->isTrigger) {
      trigger = sphere;
      sphere->touchable = false;
      return;
    }
  trigger = gameObject()->getComponent<SphereCollider>();
  if (SphereCollider* sphere = trigger.get()) sphere->touchable = false;
}

void Behaviour::update(float dt) {
  timeCheck -= dt;
  if (timeCheck < 0) {
    timeCheck = kDecisionPeriod;
    check();
  }
  turnToTarget(dt);
  if (searchStart)
    if (SphereCollider* sphere = trigger.get())
      sphere->radius = std::min(sphere->radius + kSearchGrowth, kMaxSearchRadius);
}

void Behaviour::check() {
  // Stay order: own walkers go home and hold fire.
  const bool attackOrder = WarriorMain::WM && WarriorMain::WM->atackCheck;
  if (!attackOrder && moveable && underContainer(sides::kOwn)) {
    GameObject* rest = restPoint();
    if (target.get() == rest) return;
    target = rest;
    if (Attack* w = weapon()) w->target.reset();
    NavAgent* nav = agent.get();
    if (rest && nav && nav->enabled) nav->setDestination(rest->transform.position());
    return;
  }

  GameObject* aim = target.get();
  if (!aim) {
    search();
  } else if (checkDistance()) {
    // A rest point is within reach too, but it is nothing to fire at.
    if (aim->parent() && aim->parent() == targetParent.get())
      if (Attack* w = weapon()) w->target = aim;
  } else if (moveable) {
    // In a match an enemy copy walks only where the opponent reports it.
    if (!(Match::running() && underContainer(sides::kEnemy))) {
      NavAgent* nav = agent.get();
      if (nav && nav->isActiveAndEnabled()) nav->setDestination(aim->transform.position());
    }
  } else {
    target.reset();  // a tower lets go of what is out of its reach
  }

  if (!underContainer(sides::kEnemy) && moveable && otherSideHasObjects()) search();
}

void Behaviour::search() {
  if (!target) {
    if (otherSideHasObjects()) startSearching();
  } else if (moveable && isRestPoint(target.get())) {
    startSearching();  // a resting unit keeps looking
  } else {
    stopSearching();
  }
  if (Match::running() && underContainer(sides::kEnemy)) return;
  if (!target && moveable) target = restPoint();
}

bool Behaviour::checkDistance() const {
  const GameObject* aim = target.get();
  const Attack* w = weapon();
  if (!aim || !w) return false;
  const float range = w->range;
  return distance(transform().position(), aim->transform.position()) - range * kReachFactor <= range;
}

void Behaviour::turnToTarget(float dt) {
  const GameObject* aim = target.get();
  if (!aim) return;
  Transform& t = transform();
  Vec3 position;
  Quat rotation;
  t.worldPose(position, rotation);  // every frame of every unit: one walk, not two
  Vec3 direction = (aim->transform.position() - position).normalized();
  direction.y = 0;
  if (direction.sqrMagnitude() < 1e-8f) return;
  // Units only ever turn about the vertical: the cheap turn serves every frame of a fight.
  t.setRotation(Quat::turnToFace(rotation, direction, kTurnSpeed * dt));
}

void Behaviour::addForce() {
  if (NavAgent* nav = agent.get()) {
    nav->setEnabled(false);
    setBodyFree(true);
  }
  Ref<Behaviour> self(this);
  gameObject()->after(
      kForceTime,
      [self] {
        if (Behaviour* b = self.get()) b->removeForce();
      },
      "removeForce");
}

void Behaviour::removeForce() {
  if (NavAgent* nav = agent.get()) {
    setBodyFree(false);
    nav->setEnabled(true);
  }
}

void Behaviour::setBodyFree(bool free) {
  Rigidbody* body = gameObject()->getComponent<Rigidbody>();
  if (!body) return;
  if (!free) {
    body->velocity = {};
    body->angularVelocity = {};
  }
  body->isKinematic = !free;
}

GameObject* Behaviour::restPoint() const {
  if (Building* barrack = parade.get()) return barrack->gameObject();
  BuildingsMain* bm = BuildingsMain::BM;
  return bm ? bm->paradePosition.get() : nullptr;
}

bool Behaviour::isRestPoint(const GameObject* obj) const {
  if (!obj) return false;
  if (Building* barrack = parade.get(); barrack && barrack->gameObject() == obj) return true;
  BuildingsMain* bm = BuildingsMain::BM;
  return bm && bm->paradePosition.get() == obj;
}

Attack* Behaviour::weapon() const { return weapon_.get(*gameObject()); }

void Behaviour::acceptTarget(GameObject& other) {
  stopSearching();
  target = &other;
}

bool Behaviour::underContainer(const char* name) const { return sides::containerName(*gameObject()) == name; }

bool Behaviour::otherSideHasObjects() const {
  const GameObject* other = targetParent.get();
  return other && other->childCount() > 0;
}

void Behaviour::startSearching() {
  SphereCollider* sphere = trigger.get();
  if (!sphere) {
    sphere = gameObject()->addComponent<SphereCollider>();
    sphere->isTrigger = true;
    sphere->touchable = false;
    sphere->radius = kSearchStartRadius;
    trigger = sphere;
  }
  // Nothing of the own side and no projectile is ever a target: keep those pairs out of
  // physics altogether.
  sphere->excludeLayers = sides::searchExcludedLayers(*gameObject());
  sphere->setEnabled(true);
  searchStart = true;
}

void Behaviour::stopSearching() {
  searchStart = false;
  if (SphereCollider* sphere = trigger.get()) {
    sphere->radius = kSearchStartRadius;
    sphere->setEnabled(false);
  }
}
