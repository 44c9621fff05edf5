#pragma once
// Sides are told apart by the name of the container an object sits under: "My" for
// the player's own objects, anything else ("Enemy") for the other side.
#include <cstdint>
#include <string>

#include "platform/GameObject.h"

namespace sides {

inline constexpr const char* kOwn = "My";
inline constexpr const char* kEnemy = "Enemy";

// The name of obj's container; empty for an object at the top of the scene.
inline const std::string& containerName(const GameObject& obj) {
  static const std::string none;
  const GameObject* parent = obj.parent();
  return parent ? parent->name : none;
}

inline bool isOwn(const GameObject& obj) { return containerName(obj) == kOwn; }

// The physics layers of the two sides' units. A search sphere excludes its own side's
// layer, so a clump of one side costs the broadphase nothing while it looks for the other.
inline constexpr int kOwnLayer = 8;
inline constexpr int kEnemyLayer = 9;

// Projectiles fly on a layer of their own: no search sphere ever takes one, so the
// spheres do not meet them at all.
inline constexpr int kProjectileLayer = 11;

inline void setSideLayer(GameObject& obj, bool enemy) { obj.layer = enemy ? kEnemyLayer : kOwnLayer; }

// The layer bit of obj's own side, or 0 when it sits under neither container.
inline uint32_t ownSideLayerBits(const GameObject& obj) {
  const std::string& container = containerName(obj);
  if (container == kOwn) return 1u << kOwnLayer;
  if (container == kEnemy) return 1u << kEnemyLayer;
  return 0;
}

// What a search sphere never meets: its own side and projectiles.
inline uint32_t searchExcludedLayers(const GameObject& obj) { return ownSideLayerBits(obj) | 1u << kProjectileLayer; }

// a and b sit under containers of different names.
inline bool differ(const GameObject& a, const GameObject& b) { return containerName(a) != containerName(b); }

}  // namespace sides
