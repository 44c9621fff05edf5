#pragma once
// Scrolls the base: a finger dragged up or down the screen moves the camera rig (the
// parent of this object) along the base. Presses that start on the interface, on the
// building being placed, or in the first tutorial steps do not drag. In a match the
// camera frames the own base with the opponent's above it, clear of the stock rows and
// the main buttons; a double tap on the field frames it again. The wheel and a pinch zoom.
#include "platform/GameObject.h"
#include "platform/Math.h"

class CameraControl : public Component {
 public:
  KESTRUNE_COMPONENT(CameraControl)

  Vec3 startpoint{};     // ray origin where the current drag step started
  Vec3 endpoint{};       // ray origin at the current frame of a drag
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

  // The screen band the framed bases keep to: above the two rows of main buttons, below
  // the stock rows, a margin from the sides.
  static constexpr float kBandBottom = 200;
  static constexpr float kBandTop = 1080;
  static constexpr float kBandSide = 16;
  static constexpr float kDoubleTapSeconds = 0.35f;
  static constexpr float kDoubleTapPixels = 40;
  // Moves the rig (along the field, and back from the field when they do not fit) so that
  // every own building, and in a match every copy of the opponent's, shows within the
  // band; the rig stays where it was when nothing fits. True when framed.
  bool frame();
  // The wheel brings the camera nearer (positive notches) or takes it back from the field,
  // between its usual height and kMaxBack units back along its view.
  void zoom(float notches);
  // Whether every building framed shows within the band now.
  bool framed() const;
  static constexpr float kZoomStep = 1.5f;
  static constexpr float kMaxBack = 40;
  // Two fingers moving apart bring the camera nearer, one wheel notch for so many pixels
  // of their distance; together they take it back. A pinch never pans, and a first
  // finger that went down on the interface (or the building being placed) keeps its
  // touch there: a second finger beside it does not zoom.
  static constexpr float kPinchPixelsPerNotch = 30;

  // The point of the main camera's near plane under the pointer.
  static Vec3 rayOrigin();

 private:
  static bool pressBlocked();
  void watchMatch();
  void watchDoubleTap(float dt);
  void watchPinch();
  void fitOnStart(float dt);
  static constexpr float kStartFitSeconds = 1;  // a loaded base may take a few frames
  bool wasInMatch_ = false;
  float startFitLeft_ = -1;   // seconds left to fit the base laid out at start; -1: not begun
  size_t framedCopies_ = 0;   // the opponent's copies the last match framing saw
  bool playerMoved_ = false;  // a drag since the last framing: no more framing on its own
  float sinceTap_ = 1e9f;     // game time since the last tap on the field
  Vec2 lastTap_{};
  Vec2 pressAt_{};
  float pinchApart_ = 0;     // the fingers' distance at the last frame of a pinch; 0: none
  bool pressTaken_ = false;  // the first finger went down where the camera does not drag
};
