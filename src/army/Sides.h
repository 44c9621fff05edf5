#pragma once
// Sides are told apart by the name of the container an object sits under: "My" for
// the player's own objects, anything else ("Enemy") for the other side.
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

// a and b sit under containers of different names.
inline bool differ(const GameObject& a, const GameObject& b) { return containerName(a) != containerName(b); }

}  // namespace sides
