#pragma once
// A small canvas that stands in the world: each frame the rectangles of its children are
// put over the screen point of the object's own position, so a control beside a building
// stays beside it as the camera moves. Children keep the offsets they were given.
#include <vector>

#include "platform/GameObject.h"
#include "platform/Math.h"

class RectTransform;

class FollowOnScreen : public Component {
 public:
  KESTRUNE_COMPONENT(FollowOnScreen)
  FollowOnScreen() = default;
  // A copy learns its own children's offsets.
  FollowOnScreen(const FollowOnScreen& other) : Component(other) {}

  void start() override;
  void lateUpdate(float dt) override;

  // The screen point the children are placed around; off screen when the point is behind
  // the camera or there is no main camera.
  Vec2 screenPoint() const;

 private:
  struct Placed {
    Ref<RectTransform> rect;
    Vec2 offset;
  };
  void learnOffsets();
  std::vector<Placed> placed_;
};
