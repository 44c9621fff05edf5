#pragma once
// A small canvas that stands in the world: each frame the rectangles of its children are
// put over the screen point of the object's own position, so a control beside a building
// stays beside it as the camera moves. Children keep the offsets they were given, unless
// the control stands beside an object (`beside`): then they stand next to that object's
// box as the screen shows it, never over it, and within the screen.
#include <vector>

#include "platform/GameObject.h"
#include "platform/Math.h"
#include "platform/UI.h"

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

  // The object the control confirms (the building being placed); none: the own point.
  Ref<GameObject> beside;
  // The band at the bottom of the screen the control keeps clear of (the main buttons).
  float bottomReserve = 0;
  static constexpr float kGap = 14;  // between the object's box and the control

  // The screen rectangle of an object's solid box; empty when any corner is behind the
  // camera.
  static Rect screenBox(const GameObject& obj);
  // Where the middle of a control of size `size` goes beside `box` on a screen of
  // `screen`: right of it, else left of it, else above it; within the screen and above
  // `bottom`.
  static Vec2 besideBox(const Rect& box, Vec2 size, Vec2 screen, float bottom);

 private:
  struct Placed {
    Ref<RectTransform> rect;
    Vec2 offset;
  };
  void learnOffsets();
  std::vector<Placed> placed_;
};
