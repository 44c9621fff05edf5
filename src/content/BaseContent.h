#pragma once
// The base's part of the content: the building and health bar templates, and the scene
// objects of the base (ground, containers, camera rig, rally point, confirm control).
#include "army/Sides.h"  // the containers it lays out
#include "base/Field.h"
#include "platform/Math.h"

class World;
class UIElements;

// Grid-friendly footprints: with the grid cell 2, a building of x/z scale s tests a box of
// half-extent s against colliders of half-extent s/2, so neighbours one cell apart fit as
// long as s + s/2 < 2.
struct BuildingShape {
  const char* prefab;
  Vec3 scale;
  bool tower;  // carries the launch point "Tower/Base/GunPoint/Pos"
};
inline constexpr BuildingShape kBuildingShapes[] = {
    {"Goldmine", {1, 1.5f, 1}, false},
    {"Ironmine", {1, 1.5f, 1}, false},
    {"Goldwarehouse", {1, 2, 1}, false},
    {"Ironwarehouse", {1, 2, 1}, false},
    {"Cannon", {1, 2.5f, 1}, true},
    {"Rocket", {1, 2.5f, 1}, true},
    {"Mortar", {1, 2, 1}, true},
    {"Casern", {1.25f, 2, 1.25f}, false},
    {"Barrack", {1.25f, 1.5f, 1.25f}, false},
    {"Main", {1.25f, 3, 1.25f}, false},
    {"Laboratory", {1.2f, 2.5f, 1.2f}, false},
};

inline constexpr const char* kHpBarTemplate = "Prefabs/UI/HpBar";
using field::kGroundLayer;  // the renderer tells the ground by its layer

void registerBaseContent(World& world);
// Needs the interface built first: the building count sits on the base interface.
void buildBaseScene(World& world, UIElements& ui);
