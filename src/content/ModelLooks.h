#pragma once
// What the view shows of the game's objects: each frame these components copy the rule
// state the models animate by (a mine working, a tower's aim, a building's level and
// fill, the building being placed, how a unit or projectile moves) onto the object's
// MeshRenderer, so the view reads nothing of the rules.
#include "platform/CachedComponent.h"
#include "platform/GameObject.h"

class Attack;
class Building;
class Hp;
class MeshRenderer;

class BuildingLook : public Component {
 public:
  KESTRUNE_COMPONENT(BuildingLook)
  void lateUpdate(float dt) override;

 private:
  CachedComponent<MeshRenderer> look_;
  CachedComponent<Building> building_;
  CachedComponent<Attack> weapon_;
};

// Heading and pace from the way the object moved since the last frame.
class MotionLook : public Component {
 public:
  KESTRUNE_COMPONENT(MotionLook)
  void lateUpdate(float dt) override;

 private:
  CachedComponent<MeshRenderer> look_;
  CachedComponent<Hp> hp_;
  float fullHealth_ = 0;
  Vec3 last_{};
  bool hasLast_ = false;
};

// The materials the content gives the two sides' buildings.
inline constexpr const char* kMaterialBuildingMy = "BuildingMy";
inline constexpr const char* kMaterialBuildingEnemy = "BuildingEnemy";
