#pragma once
// What the renderer draws an object as: a model of the view's library by name, or a
// primitive mesh, with a material by name. The game swaps materials (the two sides'
// colours) without knowing how they look, and sets the animation hints below each frame:
// the view reads nothing else of the game's state.
#include <string>
#include <vector>

#include "platform/ActiveList.h"
#include "platform/GameObject.h"

// The state of an object that its model shows.
struct ModelHints {
  bool working = false;    // a mine's wheel or drill, the casern's drill dummy turn
  Vec3 aim{};              // world direction a gun points to; zero: the object's forward
  Vec3 heading{};          // world direction a walker or a projectile goes; zero: the object's forward
  float pace = 0;          // a walker's speed (world units per second): its legs swing
  int level = 0;           // a building's level: one band per level above the first
  float fill = 0;          // 0 to 1: how full a store is (the crates or ingots it shows)
  bool highlight = false;  // being placed: the model pulses
  float health = 1;        // 0 to 1: a unit below 1 shows a health bar over it
  // A building's collapse: game time it began, or below 0 for none; the model sinks and
  // breaks up over collapseDuration seconds and its rubble stays until the object goes.
  double collapseAt = -1;
  float collapseDuration = 1.2f;
};

class MeshRenderer : public Component {
 public:
  KESTRUNE_COMPONENT(MeshRenderer)
  // Every MeshRenderer enabled on an active object of the scene (ActiveList.h): what the
  // view draws, found without walking the scene.
  static const std::vector<MeshRenderer*>& active() { return ActiveList<MeshRenderer>::all(); }
  void onEnable() override { listed_.join(this); }
  void onDisable() override { listed_.leave(); }
  void onDestroy() override { listed_.leave(); }

  std::string model;          // a model of the view's library ("Goldmine", "Melee", "Arrow", ...)
  std::string mesh = "Cube";  // without a model: "Cube", "Sphere", "Capsule", "Cylinder"
  std::string material;       // the material's name; "...Enemy" ones are the opponent's colours
  // The model's box in the object's own space (before its scale): the view fits the
  // model into it and culls by it.
  Vec3 center{};
  Vec3 size{1, 1, 1};
  float grid = 0;  // a ground: grid lines of this cell size
  ModelHints hints;

 private:
  ActiveList<MeshRenderer> listed_;
};
