#pragma once
// What the renderer draws an object as: a primitive mesh and a material by name. The
// game swaps materials (the two sides' colours) without knowing how they look.
#include <string>

#include "platform/GameObject.h"

class MeshRenderer : public Component {
 public:
  KESTRUNE_COMPONENT(MeshRenderer)

  std::string mesh = "Cube";  // "Cube", "Sphere", "Capsule", "Cylinder"
  std::string material;       // the material's name
};
