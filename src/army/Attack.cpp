/*
 * Turns a target set from outside into timed shots. Each frame with a target runs the reload
 * count-down; when it passes zero the range is tested again, and then a copy of the ammunition
 * template is launched and a sound played. A target out of range is dropped, and the weapon stays
 * silent until it is given another.
 */
#include "army/Attack.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "army/Ammo.h"
#include "army/Warrior.h"
#include "core/Assembling.h"
#include "core/Building.h"
#include "platform/Audio.h"
#include "platform/World.h"

void Attack::awake() { ammoSpawn = gameObject()->find(kLaunchPath); }

void Attack::update(float dt) {
  if (!target) return;
  // Without a target the count-down stands still, so idle time does not reload the weapon.
  reloadTime -= dt;
  if (reloadTime < 0) {
    // Set anew, not added to, so the overshoot is lost: with reload 1 and frames of 0.3 s, shots
    // come 1.2 s apart.
    reloadTime = reload;
    checkShoot();
  }
}

void Attack::checkShoot() {
  const GameObject* aim = target.get();
  if (!aim) return;
  // Measured in the plane of x and y: the z coordinates are left out.
  const Vec3 a = transform().position(), b = aim->transform.position();
  if (std::hypot(a.x - b.x, a.y - b.y) > kFireFactor * range) {
    target.reset();
    return;
  }
  shot();
}

void Attack::shot() {
  const Ammo* tmpl = ammo.get();
  GameObject* aim = target.get();
  if (!tmpl || !aim) return;
  GameObject* copy = World::current().instantiate(*tmpl->gameObject(), launchPosition(), transform().rotation());
  if (Ammo* projectile = copy->getComponent<Ammo>()) projectile->start(aim, speed, damage, side());
  playShotSound();
}

Vec3 Attack::launchPosition() const {
  const GameObject* spawn = ammoSpawn.get();
  return spawn ? spawn->transform.position() : transform().position();
}

GameObject* Attack::side() const { return gameObject()->parent(); }

std::string_view Attack::shooterKind() const {
  // Building is asked first because a tower's behaviour is a Warrior too.
  if (const Building* b = gameObject()->getComponent<Building>()) {
    const Building* kind = Assembling::buildings.get(b->id);
    const std::string* prefab = kind ? kind->dataS.get("prefab") : nullptr;
    return prefab ? std::string_view(*prefab) : std::string_view{};
  }
  if (const Warrior* w = gameObject()->getComponent<Warrior>()) {
    const std::string* prefab = w->dataS.get("prefab");
    return prefab ? std::string_view(*prefab) : std::string_view{};
  }
  return {};
}

void Attack::playShotSound() const {
  constexpr std::string_view kPrefix = "Shot";
  std::array<char, Audio::kNameSize> name{};
  const std::string_view kind = shooterKind();
  // A long kind is cut to fit the buffer. There is no closing zero; the length travels with the
  // view.
  const size_t length = std::min(name.size(), kPrefix.size() + kind.size());
  std::copy(kPrefix.begin(), kPrefix.end(), name.begin());
  std::copy_n(kind.begin(), length - kPrefix.size(), name.begin() + kPrefix.size());
  Audio::play({name.data(), length});
}
