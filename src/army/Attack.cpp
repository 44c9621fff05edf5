#include "army/Attack.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "army/Ammo.h"
#include "platform/Audio.h"
#include "platform/World.h"

namespace {

// A shot is heard by what it fires: "Shot" and the ammunition's name ("ShotArrow").
void playShot(const GameObject& ammoTemplate) {
  constexpr std::string_view kPrefix = "Shot";
  std::array<char, Audio::kNameSize> name{};
  const std::string_view ammo = ammoTemplate.name;
  const size_t length = std::min(name.size(), kPrefix.size() + ammo.size());
  std::copy(kPrefix.begin(), kPrefix.end(), name.begin());
  std::copy_n(ammo.begin(), length - kPrefix.size(), name.begin() + kPrefix.size());
  Audio::play({name.data(), length});
}

}  // namespace

void Attack::awake() { ammoSpawn = gameObject()->find(kLaunchPath); }

void Attack::update(float dt) {
  if (!target) return;
  reloadTime -= dt;
  if (reloadTime < 0) {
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
  playShot(*tmpl->gameObject());
}

Vec3 Attack::launchPosition() const {
  const GameObject* spawn = ammoSpawn.get();
  return spawn ? spawn->transform.position() : transform().position();
}

GameObject* Attack::side() const { return gameObject()->parent(); }
