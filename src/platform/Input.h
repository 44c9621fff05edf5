#pragma once
// What the pointer did this frame, fed by the window or by the headless driver.
#include "platform/Math.h"

struct Screen {
  static int width;
  static int height;
};

class Input {
 public:
  static constexpr int kButtons = 2;  // 0 primary, 1 secondary

  static bool getMouseButtonDown(int b) { return valid(b) && down_[b]; }
  static bool getMouseButtonUp(int b) { return valid(b) && up_[b]; }
  static bool getMouseButton(int b) { return valid(b) && held_[b]; }
  static Vec2 mousePosition() { return pointer_; }
  // The wheel's turn this frame, in notches (positive: away from the player).
  static float wheel() { return wheel_; }
  static void scroll(float notches) { wheel_ += notches; }
  // A second finger on the screen besides the pointer's (touch screens only): whether it
  // is down, and where. The first finger is the pointer and its primary button.
  static bool secondTouch() { return secondHeld_; }
  static Vec2 secondTouchPosition() { return second_; }
  static void setSecondTouch(Vec2 screen) {
    second_ = screen;
    secondHeld_ = true;
  }
  static void liftSecondTouch() { secondHeld_ = false; }

  // Feeding: a press or release is seen by the next frame only.
  static void setPointer(Vec2 screen) { pointer_ = screen; }
  static void press(int b) {
    if (!valid(b)) return;
    down_[b] = true;
    held_[b] = true;
  }
  // The button is down without a press this frame (a finger that stays on the screen).
  static void hold(int b) {
    if (valid(b)) held_[b] = true;
  }
  static void release(int b) {
    if (!valid(b)) return;
    up_[b] = true;
    held_[b] = false;
  }
  // The whole state of a frame at once (a replay puts back what was recorded).
  struct Frame {
    Vec2 pointer{};
    bool down[kButtons] = {};
    bool up[kButtons] = {};
    bool held[kButtons] = {};
    float wheel = 0;
    bool secondHeld = false;
    Vec2 second{};
  };
  static Frame frame() {
    Frame f{pointer_, {}, {}, {}, wheel_, secondHeld_, second_};
    for (int b = 0; b < kButtons; ++b) {
      f.down[b] = down_[b];
      f.up[b] = up_[b];
      f.held[b] = held_[b];
    }
    return f;
  }
  static void setFrame(const Frame& f) {
    pointer_ = f.pointer;
    for (int b = 0; b < kButtons; ++b) {
      down_[b] = f.down[b];
      up_[b] = f.up[b];
      held_[b] = f.held[b];
    }
    wheel_ = f.wheel;
    secondHeld_ = f.secondHeld;
    second_ = f.second;
  }
  static void endFrame() {
    for (int b = 0; b < kButtons; ++b) down_[b] = up_[b] = false;
    wheel_ = 0;
  }
  static void reset() {
    endFrame();
    for (bool& h : held_) h = false;
    pointer_ = {};
    secondHeld_ = false;
    second_ = {};
  }

 private:
  static bool valid(int b) { return b >= 0 && b < kButtons; }
  static inline bool down_[kButtons] = {};
  static inline bool up_[kButtons] = {};
  static inline bool held_[kButtons] = {};
  static inline Vec2 pointer_{};
  static inline float wheel_ = 0;
  static inline bool secondHeld_ = false;
  static inline Vec2 second_{};
};
