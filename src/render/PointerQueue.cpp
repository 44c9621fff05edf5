/*
 * Maps window points to the game's screen, trims typed text, and carries pointer events to Input.
 * press and release check down_ and append to a bounded ring; deliver drains it, so down_ runs
 * ahead of what Input has been told.
 */
#include "render/PointerQueue.h"

#include <algorithm>

Viewport fitViewport(float windowWidth, float windowHeight) {
  const float sw = static_cast<float>(Screen::width), sh = static_cast<float>(Screen::height);
  // Written as a negation so that NaN sizes are caught too.
  if (!(windowWidth > 0 && windowHeight > 0 && sw > 0 && sh > 0)) return {0, 0, sw, sh};
  // The smaller ratio makes both sides fit; the space left over is split evenly as bars.
  const float scale = std::min(windowWidth / sw, windowHeight / sh);
  const float w = sw * scale, h = sh * scale;
  return {(windowWidth - w) / 2, (windowHeight - h) / 2, w, h};
}

Vec2 windowToScreen(Vec2 window, const Viewport& viewport) {
  const float sw = static_cast<float>(Screen::width), sh = static_cast<float>(Screen::height);
  if (!(viewport.width > 0 && viewport.height > 0)) return {0, 0};
  float x = (window.x - viewport.x) / viewport.width * sw;
  // Flips y, since the window counts down and the screen up. Points on the bars clamp to the
  // nearest edge.
  float y = sh - (window.y - viewport.y) / viewport.height * sh;
  return {std::clamp(x, 0.0f, sw), std::clamp(y, 0.0f, sh)};
}

void eraseLastCharacter(std::string& text) {
  if (text.empty()) return;
  size_t start = text.size() - 1;
  // Step back over continuation bytes, at most three, to the lead byte.
  while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  const auto lead = static_cast<unsigned char>(text[start]);
  // The length the lead byte announces; 0 marks a byte that cannot lead and matches no length. For
  // 61 C3 A9, start is 1 and two bytes are expected, so both go.
  const size_t expected = lead < 0x80           ? 1
                          : (lead >> 5) == 0x6  ? 2
                          : (lead >> 4) == 0xE  ? 3
                          : (lead >> 3) == 0x1E ? 4
                                                : 0;
  // A lead byte that does not own exactly the bytes after it: only the last byte goes.
  if (expected != text.size() - start) start = text.size() - 1;
  text.erase(start);
}

bool PointerQueue::push(const Event& e) {
  // Only neighbouring moves merge; one before a press stays, keeping the order.
  if (e.kind == Kind::Move && count_ > 0 && at(count_ - 1).kind == Kind::Move) {
    at(count_ - 1) = e;
    return true;
  }
  if (count_ == events_.size()) return false;
  at(count_++) = e;
  return true;
}

void PointerQueue::move(Vec2 screen) { push({Kind::Move, 0, screen}); }

void PointerQueue::press(int button, Vec2 screen) {
  if (button < 0 || button >= Input::kButtons || down_[button]) return;
  // Marked down only if queued, so a dropped press has its release ignored as well.
  if (push({Kind::Press, button, screen})) down_[button] = true;
}

void PointerQueue::release(int button, Vec2 screen) {
  if (button < 0 || button >= Input::kButtons || !down_[button]) return;
  if (push({Kind::Release, button, screen})) down_[button] = false;
}

void PointerQueue::releaseAll(Vec2 screen) {
  for (int b = 0; b < Input::kButtons; ++b) release(b, screen);
}

void PointerQueue::deliver(const std::function<void(int, Vec2)>& onPress) {
  std::array<bool, Input::kButtons> changed{};
  while (count_ > 0) {
    const Event e = at(0);
    // The event stays at the head for the next call, and later ones wait behind it, moves
    // included.
    if (e.kind != Kind::Move && changed[e.button]) break;
    // Taken off the ring before the handlers run; e is a copy, so onPress may queue more events.
    head_ = (head_ + 1) % events_.size();
    --count_;
    Input::setPointer(e.screen);
    if (e.kind == Kind::Move) continue;
    changed[e.button] = true;
    if (e.kind == Kind::Press) {
      Input::press(e.button);
      if (onPress) onPress(e.button, e.screen);
    } else {
      Input::release(e.button);
    }
  }
}
