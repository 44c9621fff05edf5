#pragma once
// Scrolls the base: a finger dragged up or down the screen moves the camera rig (the
// parent of this object) along the base. Presses that start on the interface, on the
// building being placed, or in the first tutorial steps do not drag.
#include "platform/GameObject.h"
#include "platform/Math.h"

class CameraControl : public Component {
 public:
  KESTRUNE_COMPONENT(CameraControl)

  Vec3 startpoint{};    // ray origin where the current drag step started
  Vec3 endpoint{};      // ray origin at the current frame of a drag
  float startAngle = 0;  // ray origin x where the secondary button went down
  float endAngle = 0;    // ray origin x at the current frame of a rotation
  bool drag = false;
  bool rotate = false;  // nothing sets it; the secondary button's release clears it

  static constexpr float kDragSpeed = 90;
  static constexpr float kMinZ = -8;
  static constexpr float kMaxZ = 100;
  static constexpr float kRotateSpeed = 180;
  // The camera does not move while the tutorial is before this step.
  static constexpr int kFirstFreeTutorialStep = 8;

  void update(float dt) override;

  // The point of the main camera's near plane under the pointer.
  static Vec3 rayOrigin();

 private:
  static bool pressBlocked();
};
