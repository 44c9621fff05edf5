#pragma once
// A perspective camera; the main one turns screen points into rays, also headless.
#include "platform/GameObject.h"

class Camera : public Component {
 public:
  KESTRUNE_COMPONENT(Camera)
  float fieldOfView = 60;  // vertical, degrees
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000;
  bool isMain = true;

  static Camera* main() { return main_.get(); }

  // Screen points are in pixels from the bottom-left corner.
  Ray screenPointToRay(Vec2 screen) const;
  // x, y in pixels, z the distance in front of the camera (negative behind it).
  Vec3 worldToScreenPoint(Vec3 world) const;

  void awake() override {
    if (isMain) main_ = this;
  }
  void onDestroy() override {
    if (main_.get() == this) main_.reset();
  }

 private:
  static inline Ref<Camera> main_;
};
