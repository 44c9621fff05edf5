#pragma once
// From window events to the game's Input: window points to screen points, and the
// pointer's presses and releases handed over a frame at a time, as a finger's are.
#include <array>
#include <cstddef>
#include <functional>
#include <string>

#include "platform/Input.h"
#include "platform/Math.h"

// Where the game's screen sits in a window: the largest rectangle of the screen's aspect
// (Screen::width by Screen::height), centred; x, y from the window's top-left corner.
struct Viewport {
  float x = 0, y = 0, width = 0, height = 0;
  // Drawable pixels (or window points) per game screen pixel.
  float scale() const { return Screen::width > 0 ? width / static_cast<float>(Screen::width) : 1.0f; }
};
Viewport fitViewport(float windowWidth, float windowHeight);

// A window point (top-left origin, window units) as a game screen point (bottom-left
// origin, screen pixels), kept inside the screen.
Vec2 windowToScreen(Vec2 window, const Viewport& viewport);

// Removes the last UTF-8 character (a malformed byte counts as one).
void eraseLastCharacter(std::string& text);

// Pointer events in arrival order. Each frame they go to Input until a button would go
// down and up (or up and down) within one frame: the game sees a press and its release
// in different frames, as with a finger, and a quick click is not lost. What is left
// waits for the next frame.
class PointerQueue {
 public:
  void move(Vec2 screen);
  void press(int button, Vec2 screen);
  void release(int button, Vec2 screen);
  // Releases every button that is down, or will be once the queue is delivered (the
  // window lost the pointer and will not report the release).
  void releaseAll(Vec2 screen);

  // Hands events to Input for this frame; `onPress` hears of each press handed over,
  // after the pointer has moved to it.
  void deliver(const std::function<void(int button, Vec2 screen)>& onPress = {});
  size_t pending() const { return count_; }

 private:
  enum class Kind { Move, Press, Release };
  struct Event {
    Kind kind = Kind::Move;
    int button = 0;
    Vec2 screen;
  };
  bool push(const Event& e);  // false when the ring is full
  Event& at(size_t i) { return events_[(head_ + i) % events_.size()]; }

  // A bounded ring: moves coalesce, so only presses and releases take room; a burst of
  // clicks beyond it is dropped rather than grown without end.
  std::array<Event, 128> events_{};
  size_t head_ = 0;
  size_t count_ = 0;
  std::array<bool, Input::kButtons> down_{};  // as it will be once everything queued is delivered
};
